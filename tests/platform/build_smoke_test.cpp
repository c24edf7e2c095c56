#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// The test environment must never point at the user's real settings or data.
TEST(TestEnvironment, UsesPrivateFolders) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(config, nullptr);
    ASSERT_NE(data, nullptr);
    EXPECT_NE(std::string(config).find("test-home"), std::string::npos);
    EXPECT_NE(std::string(data).find("test-home"), std::string::npos);
}
