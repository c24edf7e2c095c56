#pragma once

#include <functional>
#include <string>
#include <vector>

// Where the program's modal message boxes and its open-file question go. The application
// installs its window-system versions; tests install a recorder; with nothing installed,
// messages go to standard error and the open-file question is answered "cancelled".
namespace platform {

// One modal box with a single OK button.
class TMessageSink {
public:
    virtual ~TMessageSink() = default;
    virtual void ShowMessage(const std::string& caption, const std::string& text) = 0;
};

// Installs the sink (not owned); null returns to the standard-error fallback.
void SetMessageSink(TMessageSink* sink);
// The installed sink, or the fallback: never null.
TMessageSink& CurrentMessageSink();

// Keeps every message it is shown, in order.
class TRecordingMessageSink : public TMessageSink {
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
class TScopedMessageSink {
public:
    explicit TScopedMessageSink(TMessageSink& sink);
    ~TScopedMessageSink();
    TScopedMessageSink(const TScopedMessageSink&) = delete;
    TScopedMessageSink& operator=(const TScopedMessageSink&) = delete;

private:
    TMessageSink* FPrevious;
};

// The open-file question: returns the chosen file name, or an empty string on cancel.
using TOpenFileQuestion = std::function<std::string()>;
// Installs the question; an empty function makes every question answer "cancelled".
void SetOpenFileQuestion(TOpenFileQuestion question);
std::string AskOpenFileQuestion();

} // namespace platform
