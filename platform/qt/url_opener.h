#pragma once

// Web and mail links go through this, so tests can record them instead of starting a browser.

#include <string>
#include <vector>

namespace platform {

class TUrlOpener {
public:
    virtual ~TUrlOpener() = default;
    // Hands the address to the desktop (QDesktopServices); the result is not reported.
    virtual void OpenUrl(const std::string& url) = 0;
};

TUrlOpener& CurrentUrlOpener();        // the desktop's, unless another is installed
void SetUrlOpener(TUrlOpener* opener); // not owned; null: back to the desktop's

class TRecordingUrlOpener : public TUrlOpener {
public:
    void OpenUrl(const std::string& url) override { Urls.push_back(url); }
    std::vector<std::string> Urls;
};

} // namespace platform
