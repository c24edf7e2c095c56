/*
 * Holds the process-wide message sink and open-file question, and picks the fallback when none is
 * installed. The sink is a bare pointer, so whoever installs one must keep it alive until it is
 * replaced.
 */
#include "platform/message_box.h"

#include <cstdio>
#include <utility>

namespace platform {
namespace {

// Without a window system the user still sees what went wrong.
class TStderrMessageSink : public TMessageSink {
public:
    void ShowMessage(const std::string& caption, const std::string& text) override {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
};

TStderrMessageSink fallbackSink;
TMessageSink* installedSink = nullptr;
TOpenFileQuestion openFileQuestion;

} // namespace

void SetMessageSink(TMessageSink* sink) {
    installedSink = sink;
}

TMessageSink& CurrentMessageSink() {
    return installedSink ? *installedSink : fallbackSink;
}

void TRecordingMessageSink::ShowMessage(const std::string& caption, const std::string& text) {
    Messages.push_back({caption, text});
}

// The old pointer is saved before the body overwrites it, so nested guards must end in reverse
// order.
TScopedMessageSink::TScopedMessageSink(TMessageSink& sink) : FPrevious(installedSink) {
    installedSink = &sink;
}

TScopedMessageSink::~TScopedMessageSink() {
    installedSink = FPrevious;
}

void SetOpenFileQuestion(TOpenFileQuestion question) {
    openFileQuestion = std::move(question);
}

std::string AskOpenFileQuestion() {
    // Calling an empty std::function would throw, hence the test.
    return openFileQuestion ? openFileQuestion() : std::string();
}

} // namespace platform
