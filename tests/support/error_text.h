#pragma once
// The text of the standard exception a call throws, for tests that check the program's messages.

#include <exception>
#include <functional>
#include <string>

inline std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}
