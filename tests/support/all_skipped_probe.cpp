// A test program for the test main's end code: Skips skips itself, Passes passes, and Fails fails
// when TAVO_PROBE_FAIL is set; tests/support/end_codes_test.sh runs it with filters.

#include <gtest/gtest.h>

#include <cstdlib>

TEST(Probe, Skips) {
    GTEST_SKIP() << "skipped on purpose";
}

TEST(Probe, SkipsToo) {
    GTEST_SKIP() << "skipped on purpose";
}

TEST(Probe, Passes) {
    EXPECT_TRUE(true);
}

TEST(Probe, Fails) {
    if (!std::getenv("TAVO_PROBE_FAIL")) GTEST_SKIP() << "fails only when asked";
    ADD_FAILURE() << "failed on purpose";
}
