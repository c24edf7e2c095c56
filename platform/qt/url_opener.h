#pragma once

// Web and mail links go through this, so tests can record them instead of starting a browser.

#include <string>
#include <vector>

namespace platform {

class TUrlOpener {
public:
    virtual ~TUrlOpener() = default;
    // Hands the address to the desktop (QDesktopServices); false when nothing could be started
    // to open it.
    virtual bool OpenUrl(const std::string& url) = 0;
};

TUrlOpener& CurrentUrlOpener();        // the desktop's, unless another is installed
void SetUrlOpener(TUrlOpener* opener); // not owned; null: back to the desktop's

// Opens a web or mail address; where nothing can be started to open it, a message box says so.
void OpenWebAddress(const std::string& url);
constexpr const char* NoBrowserCaption = "Tavo MIDI Editor";
std::string NoBrowserText(const std::string& url);

class TRecordingUrlOpener : public TUrlOpener {
public:
    bool OpenUrl(const std::string& url) override {
        Urls.push_back(url);
        return Opens;
    }
    std::vector<std::string> Urls;
    bool Opens = true; // what the desktop answers
};

} // namespace platform
