// The in-memory settings store and the store interface's rules.

#include <gtest/gtest.h>

#include <type_traits>

#include "platform/registry.h"

namespace {

using platform::TMemoryRegistry;
using platform::TRegistryError;

// Because of this, a catch of std::exception cannot swallow a store error by accident; callers
// have to catch TRegistryError itself.
static_assert(!std::is_base_of_v<std::exception, TRegistryError>,
              "store errors must stay apart from the standard exceptions");

// Turns a throw into a comparable string. Only TRegistryError is caught, so an exception of
// another type escapes and fails the test.
std::string StoreErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const TRegistryError& e) {
        return e.Message();
    }
    return "<no error>";
}

TEST(KeyPath, NormalFormDropsEmptyParts) {
    EXPECT_EQ(platform::NormalizeKeyPath("\\Software\\Cantabel\\Tavo MIDI Editor 1.32"),
              "Software\\Cantabel\\Tavo MIDI Editor 1.32");
    // Leading, doubled and trailing separators each leave an empty part, and dropping those leaves
    // just A and B. A lone separator has no parts at all and gives the empty path.
    EXPECT_EQ(platform::NormalizeKeyPath("\\\\A\\\\B\\"), "A\\B");
    EXPECT_EQ(platform::NormalizeKeyPath("\\"), "");
}

TEST(TMemoryRegistry, OpensWithAndWithoutCreate) {
    TMemoryRegistry reg;
    EXPECT_EQ(reg.OpenKey("\\K", false), nullptr);
    EXPECT_FALSE(reg.KeyExists("\\K"));
    // An empty path names no key, so even create yields null.
    EXPECT_EQ(reg.OpenKey("", true), nullptr);
    ASSERT_NE(reg.OpenKey("\\K", true), nullptr);
    // Both spellings normalize to K, so they reach the same key.
    EXPECT_TRUE(reg.KeyExists("K\\"));
    EXPECT_NE(reg.OpenKey("\\K", false), nullptr);
    reg.SetFailCreate(true);
    EXPECT_EQ(reg.OpenKey("\\Other", true), nullptr);
    EXPECT_NE(reg.OpenKey("\\K", true), nullptr); // an existing key still opens
}

TEST(TMemoryRegistry, ValuesKeepTheirTypes) {
    TMemoryRegistry reg;
    auto key = reg.OpenKey("\\K", true);
    key->WriteInteger("Count", -7);
    key->WriteBinaryData("Blob", {1, 2, 3});
    key->WriteString("Name", "text");
    EXPECT_TRUE(key->ValueExists("Count"));
    EXPECT_FALSE(key->ValueExists("count"));
    EXPECT_EQ(key->ReadInteger("Count"), -7);
    EXPECT_EQ(key->ReadBinaryData("Blob"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(key->ReadString("Name"), "text");
    // A missing string reads as empty, whereas a missing integer throws. ValueExists is what tells
    // a missing string from a stored empty one.
    EXPECT_EQ(key->ReadString("Missing"), "");

    EXPECT_EQ(StoreErrorOf([&] { key->ReadInteger("Missing"); }),
              "Registry value Missing does not exist");
    EXPECT_EQ(StoreErrorOf([&] { key->ReadInteger("Blob"); }),
              "Registry value Blob is not an integer");
    EXPECT_EQ(StoreErrorOf([&] { key->ReadBinaryData("Name"); }),
              "Registry value Name is not binary data");
    EXPECT_EQ(StoreErrorOf([&] { key->ReadString("Count"); }),
              "Registry value Count is not a string");

    // The switch also affects a key that is already open, and a refused write leaves the old
    // value, -7, in place.
    reg.SetFailWrites(true);
    EXPECT_NE(StoreErrorOf([&] { key->WriteInteger("Count", 1); }), "<no error>");
    EXPECT_EQ(key->ReadInteger("Count"), -7);
}

TEST(InstalledRegistry, InstallSwapsAndNullRestoresAMemoryStore) {
    auto mine = std::make_shared<TMemoryRegistry>();
    // InstallRegistry hands back the store it replaces. Keeping it lets the last line put it back,
    // so that other tests in the process don't run on this one's store.
    auto before = platform::InstallRegistry(mine);
    EXPECT_EQ(&platform::Registry(), mine.get());
    auto back = platform::InstallRegistry(nullptr);
    EXPECT_EQ(back, mine);
    EXPECT_NE(&platform::Registry(), mine.get());
    EXPECT_NE(dynamic_cast<TMemoryRegistry*>(&platform::Registry()), nullptr);
    platform::InstallRegistry(before);
}

} // namespace
