/*
 * Picks a test program's exit code from gtest's result and counts.
 */
#pragma once
// How a test program ends: see test_main.cpp.

#include <gtest/gtest.h>

constexpr int TestsAllSkippedCode = 77;

inline int TestsEndCode(int result, const testing::UnitTest& unit) {
    // A filter that matches no test leaves the skipped count 0, so result stands.
    const bool allSkipped = result == 0 && unit.failed_test_count() == 0 &&
                            unit.successful_test_count() == 0 && unit.skipped_test_count() > 0;
    return allSkipped ? TestsAllSkippedCode : result;
}
