#include "platform/qt/url_opener.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform {
namespace {

class DesktopUrlOpener : public UrlOpener {
public:
    void OpenUrl(const std::string& url) override {
        QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
    }
};

DesktopUrlOpener desktopOpener;
UrlOpener* installedOpener = nullptr;

}  // namespace

UrlOpener& CurrentUrlOpener() { return installedOpener ? *installedOpener : desktopOpener; }

void SetUrlOpener(UrlOpener* opener) { installedOpener = opener; }

}  // namespace platform
