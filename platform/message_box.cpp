#include "platform/message_box.h"

#include <cstdio>
#include <utility>

namespace platform {
namespace {

// Without a window system the user still sees what went wrong.
class StderrMessageSink : public MessageSink {
public:
    void ShowMessage(const std::string& caption, const std::string& text) override {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
};

StderrMessageSink fallbackSink;
MessageSink* installedSink = nullptr;
OpenFileQuestion openFileQuestion;

}  // namespace

void SetMessageSink(MessageSink* sink) { installedSink = sink; }

MessageSink& CurrentMessageSink() { return installedSink ? *installedSink : fallbackSink; }

void RecordingMessageSink::ShowMessage(const std::string& caption, const std::string& text) {
    Messages.push_back({caption, text});
}

ScopedMessageSink::ScopedMessageSink(MessageSink& sink) : FPrevious(installedSink) {
    installedSink = &sink;
}

ScopedMessageSink::~ScopedMessageSink() { installedSink = FPrevious; }

void SetOpenFileQuestion(OpenFileQuestion question) { openFileQuestion = std::move(question); }

std::string AskOpenFileQuestion() { return openFileQuestion ? openFileQuestion() : std::string(); }

}  // namespace platform
