/*
 * Passes message text to the current sink and manages the screen cursor; the box functions all end
 * in the string overload of ShowMessageBox, which alone reaches the sink.
 */
#include "core/message_box.h"

#include "platform/message_box.h"

void ShowMessageBox(const std::string& caption, const std::string& text) {
    platform::CurrentMessageSink().ShowMessage(caption, text);
}

void ShowMessageBox(const char* caption, const char* text) {
    // A std::string must not be built from a null pointer, and the explicit strings select the
    // other overload.
    ShowMessageBox(std::string(caption ? caption : ""), std::string(text ? text : ""));
}

void ShowExceptionMessage(const std::string& caption, const std::exception& e) {
    const char* what = e.what();
    ShowMessageBox(caption, std::string(what ? what : ""));
}

void ShowErrorText(const std::string& text) {
    ShowMessageBox(std::string("Error"), text);
}

void ShowError(const std::exception& e) {
    ShowExceptionMessage("Error", e);
}

void ShowUnknownError(const std::string& caption) {
    ShowMessageBox(caption, std::string("Unknown Error"));
}

void ReportInternalError(const std::string&) {}

std::string AskOpenFileName() {
    return platform::AskOpenFileQuestion();
}

// FSaved is read before the body changes the cursor, so nested guards unwind to the outermost
// shape.
TWaitCursor::TWaitCursor() : FSaved(platform::ScreenCursor()) {
    platform::SetScreenCursor(platform::TCursorShape::HourGlass);
}

TWaitCursor::~TWaitCursor() {
    platform::SetScreenCursor(FSaved);
}

void ResetScreenCursor() {
    platform::SetScreenCursor(platform::TCursorShape::Arrow);
    platform::SetScreenCursor(platform::TCursorShape::Default);
}
