#include "platform/qt/url_opener.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform {
namespace {

class TDesktopUrlOpener : public TUrlOpener {
public:
    void OpenUrl(const std::string& url) override {
        QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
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

} // namespace platform
