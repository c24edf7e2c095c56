// Binary values with their " Size" companions below the program key.

#include <gtest/gtest.h>

#include "core/registry_store.h"
#include "platform/registry.h"
#include "support/memory_registry.h"

namespace {

using platform::TMemoryRegistry;
using Bytes = std::vector<uint8_t>;

// Checks how binary values and strings pass through TQuorReg, setting up and inspecting the
// in-memory registry behind it directly. A blob is stored as two values, the bytes and an integer
// companion with their count, and on reading both must be present and agree. A missing key is an
// ordinary false answer, whereas a broken pair throws TRegistryError; either way the caller's
// output keeps its old contents.
class RegistryStoreTest : public ::testing::Test {
protected:
    void SetUp() override { reg.SetProgramKey(); }

    ScopedMemoryRegistry scoped;
    std::shared_ptr<TMemoryRegistry> mem = scoped.mem;
    TQuorReg reg;
};

TEST_F(RegistryStoreTest, WriteCreatesTheKeyWithTheSizeCompanion) {
    EXPECT_EQ(reg.KeyPath(), "\\Software\\Cantabel\\Tavo MIDI Editor 1.32");
    const Bytes blob(114, 0xA5);
    ASSERT_TRUE(reg.WriteRegistryBlob("Options", blob));
    const auto values = mem->KeyValues(ProgramRegistryKey);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(std::get<int32_t>(values.at("Options Size")), 114);
    EXPECT_EQ(std::get<Bytes>(values.at("Options")), blob);

    Bytes out;
    ASSERT_TRUE(reg.ReadRegistryBlob("Options", out));
    EXPECT_EQ(out, blob);
}

TEST_F(RegistryStoreTest, MissingKeyAnswersFalseAndLeavesTheOutput) {
    Bytes out = {1, 2};
    EXPECT_FALSE(reg.ReadRegistryBlob("Options", out));
    EXPECT_EQ(out, (Bytes{1, 2}));
    std::string dir = "kept";
    EXPECT_FALSE(reg.ReadRegistryString("Dir", dir));
    EXPECT_EQ(dir, "kept");

    // The key still does not exist here, so the write has to create it, and it reports the refusal
    // as false rather than by throwing.
    mem->SetFailCreate(true);
    EXPECT_FALSE(reg.WriteRegistryBlob("Options", {1}));

    TQuorReg unset; // no key path yet
    EXPECT_FALSE(unset.ReadRegistryBlob("Options", out));
}

TEST_F(RegistryStoreTest, BrokenCompanionsAreStoreErrors) {
    struct Case {
        const char* what;
        std::function<void()> setup;
    } cases[] = {
        {"companion missing",
         [&] {
             mem->SetValue(ProgramRegistryKey, "Options", Bytes{1, 2, 3});
         }},
        {"value missing", [&] { mem->SetValue(ProgramRegistryKey, "Options Size", int32_t{3}); }},
        {"companion larger",
         [&] {
             mem->SetValue(ProgramRegistryKey, "Options", Bytes{1, 2, 3});
             mem->SetValue(ProgramRegistryKey, "Options Size", int32_t{1000});
         }},
        {"companion negative",
         [&] {
             mem->SetValue(ProgramRegistryKey, "Options", Bytes{1, 2, 3});
             mem->SetValue(ProgramRegistryKey, "Options Size", int32_t{-1});
         }},
        {"companion not an integer",
         [&] {
             // The text spells the right number, so only the companion's type is wrong.
             mem->SetValue(ProgramRegistryKey, "Options", Bytes{1, 2, 3});
             mem->SetValue(ProgramRegistryKey, "Options Size", std::string("3"));
         }},
        {"value not binary",
         [&] {
             // Three characters agree with the companion's 3, which leaves the value's type as the
             // only fault.
             mem->SetValue(ProgramRegistryKey, "Options", std::string("abc"));
             mem->SetValue(ProgramRegistryKey, "Options Size", int32_t{3});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, the 3 bytes left by the first case and the companion of 3 set by the
        // second would form a valid pair, and the read would succeed.
        mem->RemoveKey(ProgramRegistryKey);
        c.setup();
        Bytes out = {9};
        EXPECT_THROW(reg.ReadRegistryBlob("Options", out), platform::TRegistryError);
        EXPECT_EQ(out, (Bytes{9}));
    }
}

TEST_F(RegistryStoreTest, StringValueIsRead) {
    // A string needs no size companion: this one value is enough for the read.
    mem->SetValue(ProgramRegistryKey, "Dir", std::string("/opt/tavo"));
    std::string dir;
    ASSERT_TRUE(reg.ReadRegistryString("Dir", dir));
    EXPECT_EQ(dir, "/opt/tavo");
}

} // namespace
