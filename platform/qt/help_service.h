#pragma once

// Help requests: every F1 and Help button asks the installed service for a topic by its context
// number. The program installs its help viewer; tests install a recorder. With nothing
// installed, requests are ignored.

#include <vector>

class QWidget;

namespace platform {

class THelpService {
public:
    virtual ~THelpService() = default;
    // The topic of a context; an unknown number (0 included) shows the contents.
    virtual void ShowContext(int context) = 0;
    virtual void ShowContents() = 0;
    // Closes every help window (at exit).
    virtual void CloseAll() = 0;
};

THelpService& CurrentHelpService();
void SetHelpService(THelpService* service); // not owned; null: ignore requests

// A widget's help context; F1 asks for that of the widget with the keyboard, or of the nearest
// widget around it in its window that has one.
void SetHelpContextOf(QWidget* widget, int context);
int HelpContextAt(const QWidget* widget);
// F1 in the window (a dialog, or a menu while it is open) shows the topic of the context there
// (nothing when there is none).
void InstallHelpKey(QWidget* window);

// Keeps the requests: a context number, or -1 for the contents.
class TRecordingHelpService : public THelpService {
public:
    void ShowContext(int context) override { Requests.push_back(context); }
    void ShowContents() override { Requests.push_back(-1); }
    void CloseAll() override { ++CloseAllCalls; }
    std::vector<int> Requests;
    int CloseAllCalls = 0;
};

} // namespace platform
