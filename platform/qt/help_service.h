#pragma once

// Help requests: every F1 and Help button asks the installed service for a topic by its context
// number. The program installs its help viewer; tests install a recorder. With nothing
// installed, requests are ignored.

#include <vector>

namespace platform {

class HelpService {
public:
    virtual ~HelpService() = default;
    // The topic of a context; an unknown number (0 included) shows the contents.
    virtual void showContext(int context) = 0;
    virtual void showContents() = 0;
    // Closes every help window (at exit).
    virtual void closeAll() = 0;
};

HelpService& currentHelpService();
void setHelpService(HelpService* service);  // not owned; null: ignore requests

// Keeps the requests: a context number, or -1 for the contents.
class RecordingHelpService : public HelpService {
public:
    void showContext(int context) override { requests.push_back(context); }
    void showContents() override { requests.push_back(-1); }
    void closeAll() override { ++closeAllCalls; }
    std::vector<int> requests;
    int closeAllCalls = 0;
};

}  // namespace platform
