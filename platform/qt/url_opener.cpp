/*
 * Opens web and mail addresses through a replaceable opener and reports a failure through the
 * current user prompts. The desktop's opener serves whenever the installed pointer is null, so
 * CurrentUrlOpener() has an object to return.
 */
#include "platform/qt/url_opener.h"

#include <QDesktopServices>
#include <QUrl>

#include "platform/qt/user_prompts.h"

namespace platform {
namespace {

class TDesktopUrlOpener : public TUrlOpener {
public:
    bool OpenUrl(const std::string& url) override {
        return QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
    }
};

TDesktopUrlOpener desktopOpener;
TUrlOpener* installedOpener = nullptr;

} // namespace

TUrlOpener& CurrentUrlOpener() {
    return installedOpener ? *installedOpener : desktopOpener;
}

void SetUrlOpener(TUrlOpener* opener) {
    installedOpener = opener;
}

std::string NoBrowserText(const std::string& url) {
    // Only a prefix at position 0 counts; its seven characters are cut, so "mailto:someone" is
    // reported as "someone".
    const bool mail = url.rfind("mailto:", 0) == 0;
    return std::string(mail ? "No mail program could be started to write to "
                            : "No web browser could be started to open ") +
           (mail ? url.substr(7) : url) + ".";
}

void OpenWebAddress(const std::string& url) {
    if (!CurrentUrlOpener().OpenUrl(url))
        CurrentUserPrompts().ShowMessage(NoBrowserCaption, NoBrowserText(url));
}

} // namespace platform
