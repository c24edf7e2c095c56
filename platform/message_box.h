#pragma once

#include <functional>
#include <string>
#include <vector>

// Where the program's modal message boxes and its open-file question go. The application
// installs its window-system versions; tests install a recorder; with nothing installed,
// messages go to standard error and the open-file question is answered "cancelled".
namespace platform {

// One modal box with a single OK button.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void ShowMessage(const std::string& caption, const std::string& text) = 0;
};

// Installs the sink (not owned); null returns to the standard-error fallback.
void SetMessageSink(MessageSink* sink);
// The installed sink, or the fallback: never null.
MessageSink& CurrentMessageSink();

// Keeps every message it is shown, in order.
class RecordingMessageSink : public MessageSink {
public:
    struct Message {
        std::string Caption;
        std::string Text;
        bool operator==(const Message&) const = default;
    };
    void ShowMessage(const std::string& caption, const std::string& text) override;
    std::vector<Message> Messages;
};

// Installs a sink for the lifetime of the guard and restores the previous one after it.
class ScopedMessageSink {
public:
    explicit ScopedMessageSink(MessageSink& sink);
    ~ScopedMessageSink();
    ScopedMessageSink(const ScopedMessageSink&) = delete;
    ScopedMessageSink& operator=(const ScopedMessageSink&) = delete;

private:
    MessageSink* FPrevious;
};

// The open-file question: returns the chosen file name, or an empty string on cancel.
using OpenFileQuestion = std::function<std::string()>;
// Installs the question; an empty function makes every question answer "cancelled".
void SetOpenFileQuestion(OpenFileQuestion question);
std::string AskOpenFileQuestion();

}  // namespace platform
