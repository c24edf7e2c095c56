#pragma once

#include <exception>
#include <memory>
#include <string>

#include "platform/wait_cursor.h"

// Message boxes (one modal box with an OK button each), the open-file question, the wait
// cursor and a scoped heap array. The boxes go to the installed platform::TMessageSink.

void ShowMessageBox(const std::string& caption, const std::string& text);
void ShowMessageBox(const char* caption, const char* text); // null counts as empty
void ShowExceptionMessage(const std::string& caption, const std::exception& e);
void ShowErrorText(const std::string& text);       // caption "Error"
void ShowError(const std::exception& e);           // caption "Error"
void ShowUnknownError(const std::string& caption); // text "Unknown Error"

// A state that cannot occur ("Bad Cursor State", "Bad Play Mode", ...): deliberately silent.
void ReportInternalError(const std::string& text);

// The main window's open-file question: the chosen name, or empty when cancelled.
std::string AskOpenFileName();

// Shows the window when there is one.
template <class Form> void ShowForm(Form* form) {
    if (form) form->show();
}

// Sets the hourglass cursor for its lifetime; each guard restores the shape it found.
class TWaitCursor {
public:
    TWaitCursor();
    ~TWaitCursor();
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;

private:
    platform::TCursorShape FSaved;
};

// Sets the arrow and then the default cursor, so the window system shows the cursor afresh.
void ResetScreenCursor();

// Owns an array made with new[] and frees it as an array.
template <class T> class TAutoArray {
public:
    explicit TAutoArray(T* array = nullptr) : FArray(array) {}
    T* Get() const { return FArray.get(); }
    T& operator[](std::size_t i) const { return FArray[i]; }

private:
    std::unique_ptr<T[]> FArray;
};
