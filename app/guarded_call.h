#pragma once

// No exception may cross the event loop: slots run their work through GuardedCall, which shows
// any failure in a message box with the given caption.

#include <functional>
#include <string>

// Runs f; a std::exception shows its text, a store error its message, anything else
// "Unknown Error", each under the caption. True when f finished.
bool GuardedCall(const std::string& caption, const std::function<void()>& f);
