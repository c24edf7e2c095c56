#pragma once

// Every message box, question and file dialog of the window layer goes through one interface.
// The program installs TQtUserPrompts (real dialogs); tests install TScriptedUserPrompts, which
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
enum class TSaveQuestionAnswer { Yes, No, Cancel, NoToAll };

struct TFileDialogOptions {
    std::string Caption;              // window title; empty: the dialog's own
    std::string StartName;            // file name or path the dialog starts on
    std::vector<std::string> Filters; // Qt form, e.g. "MIDI Files (*.mid)"
    std::string SelectedFilter;       // one of filters; empty: the first
    std::string DefaultSuffix;        // without the dot
    // Saving: the chosen filter's first extension becomes the default suffix, so picking
    // "MIDI Files" and typing "x" gives x.mid.
    bool SuffixFollowsFilter = true;
};

class TUserPrompts {
public:
    virtual ~TUserPrompts() = default;
    // One modal box with an OK button.
    virtual void ShowMessage(const std::string& caption, const std::string& text) = 0;
    // "Save <caption> ?" with Yes, No, Cancel and No to All; helpContext for F1 (0: none).
    virtual TSaveQuestionAnswer AskSaveChanges(const std::string& text, int helpContext) = 0;
    // A question with Yes and No; true for Yes. Enter answers Yes, or No when noIsDefault (a
    // question whose Yes loses something).
    virtual bool AskYesNo(const std::string& caption, const std::string& text,
                          bool noIsDefault) = 0;
    bool AskYesNo(const std::string& caption, const std::string& text) {
        return AskYesNo(caption, text, false);
    }
    // The chosen existing file, or empty when cancelled.
    virtual std::string AskOpenFileName(const TFileDialogOptions& options) = 0;
    // The chosen target (overwriting confirmed inside the dialog), or empty when cancelled.
    virtual std::string AskSaveFileName(const TFileDialogOptions& options) = 0;
};

// The installed prompts (not owned); with none installed, a silent fallback that writes
// messages to standard error and answers every question "cancel" / "no".
TUserPrompts& CurrentUserPrompts();
void SetUserPrompts(TUserPrompts* prompts);

class TScopedUserPrompts {
public:
    explicit TScopedUserPrompts(TUserPrompts& prompts);
    ~TScopedUserPrompts();
    TScopedUserPrompts(const TScopedUserPrompts&) = delete;
    TScopedUserPrompts& operator=(const TScopedUserPrompts&) = delete;

private:
    TUserPrompts* FPrevious;
};

// Sends the core's message boxes (platform::TMessageSink) to the current prompts.
class TPromptsMessageSink : public TMessageSink {
public:
    void ShowMessage(const std::string& caption, const std::string& text) override;
};

// Real dialogs, parented to the active window. While a dialog is up the arrow cursor shows,
// even inside a wait-cursor guard.
class TQtUserPrompts : public TUserPrompts {
public:
    void ShowMessage(const std::string& caption, const std::string& text) override;
    TSaveQuestionAnswer AskSaveChanges(const std::string& text, int helpContext) override;
    using TUserPrompts::AskYesNo;
    bool AskYesNo(const std::string& caption, const std::string& text, bool noIsDefault) override;
    std::string AskOpenFileName(const TFileDialogOptions& options) override;
    std::string AskSaveFileName(const TFileDialogOptions& options) override;
};

// Answers from queues filled by a test and records every call. An empty queue answers Cancel,
// No or "" and counts the call in `unanswered`.
class TScriptedUserPrompts : public TUserPrompts {
public:
    enum class Kind { Message, SaveQuestion, YesNo, OpenFile, SaveFile };
    struct Call {
        TScriptedUserPrompts::Kind Kind;
        std::string Caption;
        std::string Text;
        int HelpContext = 0;
        TFileDialogOptions File;
        bool NoIsDefault = false; // a Yes/No question's default
    };

    void ShowMessage(const std::string& caption, const std::string& text) override;
    TSaveQuestionAnswer AskSaveChanges(const std::string& text, int helpContext) override;
    using TUserPrompts::AskYesNo;
    bool AskYesNo(const std::string& caption, const std::string& text, bool noIsDefault) override;
    std::string AskOpenFileName(const TFileDialogOptions& options) override;
    std::string AskSaveFileName(const TFileDialogOptions& options) override;

    // The calls of one kind, in order.
    std::vector<Call> CallsOf(Kind kind) const;
    // Caption and text of every message box shown, in order.
    std::vector<TRecordingMessageSink::Message> Messages() const;

    std::deque<TSaveQuestionAnswer> SaveAnswers;
    std::deque<bool> YesNoAnswers;
    std::deque<std::string> OpenFileNames;
    std::deque<std::string> SaveFileNames;
    std::vector<Call> Calls;
    int Unanswered = 0;
};

// Installs scripted prompts and routes the core's message boxes to them for the guard's life.
class TScopedScriptedPrompts {
public:
    explicit TScopedScriptedPrompts(TScriptedUserPrompts& prompts)
        : FPrompts(prompts), FMessages(FSink) {}

private:
    TScopedUserPrompts FPrompts;
    TPromptsMessageSink FSink;
    TScopedMessageSink FMessages;
};

} // namespace platform
