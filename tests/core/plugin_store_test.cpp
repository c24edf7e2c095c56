// The plug-in state store: registry reads and writes, snapshots and defaults.

#include <gtest/gtest.h>

#include "core/plugin_store.h"
#include "platform/registry.h"
#include "support/error_text.h"
#include "support/memory_registry.h"

namespace {

using platform::TMemoryRegistry;
using Bytes = std::vector<uint8_t>;

// Runs the plug-in state store against an in-memory registry. A plug-in's state goes out through
// its Write into a binary value named after the plug-in, beside a size companion, and comes back
// through Read. The hook counters show when the store announces a save or a restore. Failed reads
// and failed writes each surface as one fixed text, while a refused registration throws
// std::logic_error. Snapshots and defaults bring back earlier states without going through these
// registry checks.
struct State : TSerial {
    uint32_t a = 1;
    std::string b = "one";
    void Write(TBaseStream& s) override {
        WriteSignature(s, "State");
        WriteVersion(s, 0);
        WriteUInt32(s, a);
        WriteString(s, b);
    }
    // Fields are assigned as they are read, so when b fails, a has already changed. The damaged
    // record below depends on this.
    void Read(TBaseStream& s) override {
        ReadSignature(s, "State");
        ReadVersion(s, 0);
        ReadUInt32(s, a);
        ReadString(s, b);
    }
};

struct Plugin : TPlugin {
    explicit Plugin(std::string n) : name(std::move(n)) {}
    std::string Name() const override { return name; }
    void StateRestored() override { ++restored; }
    void StateSaving() override { ++saving; }
    // Inside the struct this method's name hides the type, which is why the field is declared as
    // ::State.
    TSerial& State() override { return state; }
    std::string name;
    ::State state;
    int restored = 0, saving = 0;
};

class PluginStoreTest : public ::testing::Test {
protected:
    void SetUp() override { reg.SetProgramKey(); }

    // Members are built in this order: mem copies from scoped and store is given reg, so neither
    // may move above its source.
    ScopedMemoryRegistry scoped;
    std::shared_ptr<TMemoryRegistry> mem = scoped.mem;
    TQuorReg reg;
    TAllPluginDataClass store{reg};
};

TEST_F(PluginStoreTest, StatesRoundTripThroughTheRegistry) {
    Plugin editor("Sonavera Editor"), other("Other");
    store.RegisterEditorPlugin(editor);
    store.RegisterEditorPlugin(other);
    editor.state.a = 42;
    editor.state.b = "changed";
    other.state.a = 7;
    store.WriteAllPluginData();
    EXPECT_EQ(editor.saving, 1);
    EXPECT_EQ(other.saving, 1);
    const auto values = mem->KeyValues(ProgramRegistryKey);
    // By the layout spelled out for the damaged record below, this state takes 5 + 4 + 4 + 4 + 7 =
    // 24 bytes: signature, version, a, string count, "changed".
    EXPECT_EQ(std::get<int32_t>(values.at("Sonavera Editor Size")),
              static_cast<int32_t>(std::get<Bytes>(values.at("Sonavera Editor")).size()));

    // Back to a = 1 and b = "one", so the values checked next can only come from the registry.
    editor.state = State();
    other.state = State();
    store.ReadAllPluginData();
    EXPECT_EQ(editor.state.a, 42u);
    EXPECT_EQ(editor.state.b, "changed");
    EXPECT_EQ(other.state.a, 7u);
    EXPECT_EQ(editor.restored, 1);
    EXPECT_EQ(other.restored, 1);
}

TEST_F(PluginStoreTest, ReadFailuresKeepTheLiveStateAndSkipTheNotification) {
    Plugin editor("Sonavera Editor");
    store.RegisterEditorPlugin(editor);
    editor.state.a = 5;
    editor.state.b = "live";

    // No key, then a missing value, then a damaged record: all the same text.
    EXPECT_EQ(ErrorOf([&] { store.ReadAllPluginData(); }), "Error reading Program Registry");
    // An unrelated value brings the key into being, so this read fails on the plug-in's own
    // missing value instead.
    mem->SetValue(ProgramRegistryKey, "Options", Bytes{});
    EXPECT_EQ(ErrorOf([&] { store.ReadAllPluginData(); }), "Error reading Program Registry");

    // "State", version 0, a = 9, then a string count of 100 with 2 bytes
    const Bytes damaged = {'S', 't', 'a', 't', 'e', 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 100, 'x', 'y'};
    mem->SetValue(ProgramRegistryKey, "Sonavera Editor", damaged);
    // The companion matches the 19 bytes, so it is the decoding that fails.
    mem->SetValue(ProgramRegistryKey, "Sonavera Editor Size", static_cast<int32_t>(damaged.size()));
    EXPECT_EQ(ErrorOf([&] { store.ReadAllPluginData(); }), "Error reading Program Registry");
    // The record's a = 9 decodes before the string fails, yet the live 5 must survive.
    EXPECT_EQ(editor.state.a, 5u);
    EXPECT_EQ(editor.state.b, "live");
    EXPECT_EQ(editor.restored, 0);

    // A size companion that disagrees with the value is refused the same way.
    mem->SetValue(ProgramRegistryKey, "Sonavera Editor Size", int32_t{4});
    EXPECT_EQ(ErrorOf([&] { store.ReadAllPluginData(); }), "Error reading Program Registry");
}

TEST_F(PluginStoreTest, WriteFailuresGiveTheWritingText) {
    Plugin editor("Sonavera Editor");
    store.RegisterEditorPlugin(editor);
    mem->SetFailCreate(true);
    EXPECT_EQ(ErrorOf([&] { store.WriteAllPluginData(); }), "Error writing to Program Registry");
    // Key creation has to work again, so that the second failure comes from storing a value.
    mem->SetFailCreate(false);
    mem->SetFailWrites(true);
    EXPECT_EQ(ErrorOf([&] { store.WriteAllPluginData(); }), "Error writing to Program Registry");
}

TEST_F(PluginStoreTest, SnapshotsAndDefaults) {
    Plugin editor("Sonavera Editor");
    // Both checks must come before the registration, which records the defaults.
    EXPECT_EQ(ErrorOf([&] { store.RestorePluginSnapshot(); }),
              "Trying to Restore plugin data that was not Saved");
    EXPECT_EQ(ErrorOf([&] { store.RestorePluginDefaults(); }),
              "Trying to set Default plugin data that was not Saved");

    editor.state.a = 10; // the state at registration is the default
    store.RegisterEditorPlugin(editor);
    editor.state.a = 20;
    store.SavePluginSnapshot();
    EXPECT_EQ(editor.saving, 1);
    editor.state.a = 30;
    store.RestorePluginSnapshot();
    EXPECT_EQ(editor.state.a, 20u);
    EXPECT_EQ(editor.restored, 1);
    editor.state.a = 40;
    store.RestorePluginSnapshot(); // every later restore gives the snapshot again
    EXPECT_EQ(editor.state.a, 20u);

    store.RestorePluginDefaults();
    EXPECT_EQ(editor.state.a, 10u);
    EXPECT_EQ(editor.restored, 2); // defaults run no notification
}

TEST_F(PluginStoreTest, AnEleventhPluginIsRefused) {
    // Held by pointer so that each plug-in keeps its address when the vector grows; the store
    // works on the registered object itself.
    std::vector<std::unique_ptr<Plugin>> plugins;
    for (int i = 0; i < 10; ++i) {
        plugins.push_back(std::make_unique<Plugin>("P" + std::to_string(i)));
        store.RegisterEditorPlugin(*plugins.back());
    }
    Plugin extra("Extra");
    EXPECT_THROW(store.RegisterEditorPlugin(extra), std::logic_error);
    EXPECT_EQ(store.Count(), 10);
}

} // namespace
