#pragma once

// Web and mail links go through this, so tests can record them instead of starting a browser.

#include <string>
#include <vector>

namespace platform {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Hands the address to the desktop (QDesktopServices); the result is not reported.
    virtual void OpenUrl(const std::string& url) = 0;
};

UrlOpener& CurrentUrlOpener();  // the desktop's, unless another is installed
void SetUrlOpener(UrlOpener* opener);  // not owned; null: back to the desktop's

class RecordingUrlOpener : public UrlOpener {
public:
    void OpenUrl(const std::string& url) override { Urls.push_back(url); }
    std::vector<std::string> Urls;
};

}  // namespace platform
