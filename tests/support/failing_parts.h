#pragma once
// While one lives, every walk's parts fail as they begin: on the helpers, or on the walk's own
// thread. The failure is an exception of its own text, for the tests to tell it from others.

#include <stdexcept>

#include "core/usable_cores.h"

class TFailingParts {
public:
    enum class TOn { Helper, Own };
    static constexpr const char* HelperText = "a helper's part failed";
    static constexpr const char* OwnText = "the walk's own part failed";

    explicit TFailingParts(TOn on) {
        THelperThreads::TestFailure.store(on == TOn::Helper ? &OnHelper : &OnOwn);
    }
    TFailingParts(const TFailingParts&) = delete;
    TFailingParts& operator=(const TFailingParts&) = delete;
    ~TFailingParts() { THelperThreads::TestFailure.store(nullptr); }

    static const char* TextOf(TOn on) { return on == TOn::Helper ? HelperText : OwnText; }

private:
    static void OnHelper(bool helper) {
        if (helper) throw std::runtime_error(HelperText);
    }
    static void OnOwn(bool helper) {
        if (!helper) throw std::runtime_error(OwnText);
    }
};
