#pragma once

// Every message box, question and file dialog of the window layer goes through one interface.
// The program installs QtUserPrompts (real dialogs); tests install ScriptedUserPrompts, which
// answers from a script and records every call, so no test ever waits for a person.
//
// Texts are UTF-8; file names are the file system's bytes (converted with QFile::encodeName /
// decodeName at the Qt edge), so names that are not UTF-8 survive.

#include <deque>
#include <string>
#include <vector>

#include "platform/message_box.h"

class QWidget;

namespace platform {

// The close question's answers, in the order its buttons show.
enum class SaveQuestionAnswer { Yes, No, Cancel, NoToAll };

struct FileDialogOptions {
    std::string Caption;                // window title; empty: the dialog's own
    std::string StartName;              // file name or path the dialog starts on
    std::vector<std::string> Filters;   // Qt form, e.g. "MIDI Files (*.mid)"
    std::string SelectedFilter;         // one of filters; empty: the first
    std::string DefaultSuffix;          // without the dot
    // Saving: the chosen filter's first extension becomes the default suffix, so picking
    // "MIDI Files" and typing "x" gives x.mid.
    bool SuffixFollowsFilter = true;
};

class UserPrompts {
public:
    virtual ~UserPrompts() = default;
    // One modal box with an OK button.
    virtual void ShowMessage(const std::string& caption, const std::string& text) = 0;
    // "Save <caption> ?" with Yes, No, Cancel and No to All; helpContext for F1 (0: none).
    virtual SaveQuestionAnswer AskSaveChanges(const std::string& text, int helpContext) = 0;
    // A question with Yes and No; true for Yes.
    virtual bool AskYesNo(const std::string& caption, const std::string& text) = 0;
    // The chosen existing file, or empty when cancelled.
    virtual std::string AskOpenFileName(const FileDialogOptions& options) = 0;
    // The chosen target (overwriting confirmed inside the dialog), or empty when cancelled.
    virtual std::string AskSaveFileName(const FileDialogOptions& options) = 0;
};

// The installed prompts (not owned); with none installed, a silent fallback that writes
// messages to standard error and answers every question "cancel" / "no".
UserPrompts& CurrentUserPrompts();
void SetUserPrompts(UserPrompts* prompts);

class ScopedUserPrompts {
public:
    explicit ScopedUserPrompts(UserPrompts& prompts);
    ~ScopedUserPrompts();
    ScopedUserPrompts(const ScopedUserPrompts&) = delete;
    ScopedUserPrompts& operator=(const ScopedUserPrompts&) = delete;

private:
    UserPrompts* FPrevious;
};

// Sends the core's message boxes (platform::MessageSink) to the current prompts.
class PromptsMessageSink : public MessageSink {
public:
    void ShowMessage(const std::string& caption, const std::string& text) override;
};

// Real dialogs, parented to the active window. While a dialog is up the arrow cursor shows,
// even inside a wait-cursor guard.
class QtUserPrompts : public UserPrompts {
public:
    void ShowMessage(const std::string& caption, const std::string& text) override;
    SaveQuestionAnswer AskSaveChanges(const std::string& text, int helpContext) override;
    bool AskYesNo(const std::string& caption, const std::string& text) override;
    std::string AskOpenFileName(const FileDialogOptions& options) override;
    std::string AskSaveFileName(const FileDialogOptions& options) override;
};

// Answers from queues filled by a test and records every call. An empty queue answers Cancel,
// No or "" and counts the call in `unanswered`.
class ScriptedUserPrompts : public UserPrompts {
public:
    enum class Kind { Message, SaveQuestion, YesNo, OpenFile, SaveFile };
    struct Call {
        ScriptedUserPrompts::Kind Kind;
        std::string Caption;
        std::string Text;
        int HelpContext = 0;
        FileDialogOptions File;
    };

    void ShowMessage(const std::string& caption, const std::string& text) override;
    SaveQuestionAnswer AskSaveChanges(const std::string& text, int helpContext) override;
    bool AskYesNo(const std::string& caption, const std::string& text) override;
    std::string AskOpenFileName(const FileDialogOptions& options) override;
    std::string AskSaveFileName(const FileDialogOptions& options) override;

    // The calls of one kind, in order.
    std::vector<Call> CallsOf(Kind kind) const;
    // Caption and text of every message box shown, in order.
    std::vector<RecordingMessageSink::Message> Messages() const;

    std::deque<SaveQuestionAnswer> SaveAnswers;
    std::deque<bool> YesNoAnswers;
    std::deque<std::string> OpenFileNames;
    std::deque<std::string> SaveFileNames;
    std::vector<Call> Calls;
    int Unanswered = 0;
};

// Installs scripted prompts and routes the core's message boxes to them for the guard's life.
class ScopedScriptedPrompts {
public:
    explicit ScopedScriptedPrompts(ScriptedUserPrompts& prompts) : FPrompts(prompts), FMessages(FSink) {}

private:
    ScopedUserPrompts FPrompts;
    PromptsMessageSink FSink;
    ScopedMessageSink FMessages;
};

}  // namespace platform
