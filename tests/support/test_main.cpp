// The main of every test program. A program whose tests all skipped themselves (the corpus
// folder or a device absent) ends with TestsAllSkippedCode, which ctest counts as skipped, so
// its summary does not report as passed what never ran. A failure, or one test that passed,
// gives gtest's own result.

#include <gtest/gtest.h>

#include "support/test_main.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    return TestsEndCode(result, *testing::UnitTest::GetInstance());
}
