// General options: the "wGenData" record and the load and save roads.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/algorithm_settings.h"
#include "core/folders.h"
#include "core/general_options.h"
#include "core/plugin_store.h"
#include "core/registry_store.h"
#include "platform/message_box.h"
#include "platform/registry.h"
#include "support/memory_registry.h"

namespace {

using platform::TMemoryRegistry;
using Bytes = std::vector<uint8_t>;

// Copies the characters without the terminating zero, so a name inside a record ends where its
// length prefix says.
Bytes Text(const char* s) {
    return Bytes(s, s + std::strlen(s));
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Builds a string field as a four-byte length, high byte first, followed by the characters. Only
// the lowest length byte is filled in, so the text must be shorter than 256 characters. "MIDI
// Mapper" becomes 0, 0, 0, 11 and then its 11 bytes.
Bytes Str(const char* s) {
    const auto n = static_cast<uint8_t>(std::strlen(s));
    return Cat({Bytes{0, 0, 0, n}, Text(s)});
}

// The default record, in record order.
const Bytes DefaultRecord = Cat({
    Text("wGenData"),
    {0, 0, 0, 1},
    {1, 0, 1, 1, 1, 1, 0, 1, 1, 0, 1}, // AutoSaveOptions .. SpareFlagF
    Str("MIDI Mapper"),
    Str("WAVE Mapper"),
    Str("WAVE Mapper"),
    {1, 1, 1, 1, 1},          // SpareFlagH .. PadShortFirstBar
    {0, 0, 0, 0},             // WorkFolder ""
    {1},                      // SpareFlagG
    {0, 0, 0, 0, 0, 0, 0, 0}, // WaveLatency, MIDILatency
    {1, 0, 0, 1, 1, 0, 0, 0},
    {0, 0, 0, 0x32}, // focus .. LoopPlayback, SlowSpeed 50
    {1, 0, 0, 1, 1},
    {0, 0, 0, 0x1E}, // ShowBarGrid .. ShowPositionBar, NewFileLength 30
    {1, 1, 1},
    {0, 0, 0, 0x20}, // ThickNoteBorder .. ShowTimeRuler, SpareValue 32
});

// Byte offsets in a record whose strings are the defaults.
constexpr size_t AutoSaveAt = 12, StoreAlgAt = 13, SpareFlagFAt = 22, DeviceAt = 23;

Bytes RecordOf(wGenData& g) {
    Bytes out;
    TMemStream s(out);
    g.Write(s);
    return out;
}

// A plugin whose whole state is one 32-bit number, so its stored form is four bytes. Its name is
// also the name of the registry value the tests look for, and the counter shows whether a save
// told it to prepare.
struct Plugin : TPlugin {
    struct State : TSerial {
        uint32_t v = 0;
        void Write(TBaseStream& s) override { WriteUInt32(s, v); }
        void Read(TBaseStream& s) override { ReadUInt32(s, v); }
    } state;
    std::string Name() const override { return "Sonavera Editor"; }
    void StateRestored() override {}
    void StateSaving() override { ++saving; }
    TSerial& State() override { return state; }
    int saving = 0;
};

// The plugin is static because registration outlasts a single test, and the flag keeps it from
// being registered twice in one process. Its state and its counter therefore carry over between
// tests, so a test must compare the counter with a value taken beforehand.
Plugin& EditorPlugin() {
    static Plugin plugin;
    static bool registered = false;
    if (!registered) PluginDataStore.RegisterEditorPlugin(plugin);
    registered = true;
    return plugin;
}

class GeneralOptionsTest : public ::testing::Test {
protected:
    // The options are process-wide globals, so each test starts by putting them back to defaults.
    // The read flag starts out true so that a failed load has to clear it visibly.
    void SetUp() override {
        GlobalGenData() = wGenData();
        GlobalAlgData().ResetDefaults();
        OptionsWereRead = true;
    }

    // Writes a value in the form the loader accepts: the bytes, plus a companion integer named
    // with " Size" that holds their count. Cases that need a bad or absent companion overwrite it
    // or call SetValue directly.
    void Store(const char* name, const Bytes& bytes) {
        mem->SetValue(ProgramRegistryKey, name, bytes);
        mem->SetValue(ProgramRegistryKey, std::string(name) + " Size",
                      static_cast<int32_t>(bytes.size()));
    }
    // Returns the bytes of a value after checking that its companion agrees with their count. A
    // value that does not exist gives an empty result, which is how the save tests show that
    // nothing was stored.
    Bytes Stored(const char* name) {
        const auto values = mem->KeyValues(ProgramRegistryKey);
        const auto it = values.find(name);
        if (it == values.end()) return {};
        EXPECT_EQ(std::get<int32_t>(values.at(std::string(name) + " Size")),
                  static_cast<int32_t>(std::get<Bytes>(it->second).size()));
        return std::get<Bytes>(it->second);
    }
    // Serializes default algorithm settings and patches the tempo in the bytes, so that a tempo
    // the loader must refuse can be written too.
    Bytes SettingsWithTempo(int32_t tempo) {
        halgdat a;
        Bytes out;
        TMemStream s(out);
        a.Write(s);
        const size_t tempoAt = 11 + 17 * 4;
        // Stores the tempo high byte first at offsets 79 to 82: 200 becomes 0, 0, 0, 0xC8.
        for (int i = 0; i < 4; ++i)
            out[tempoAt + static_cast<size_t>(i)] = static_cast<uint8_t>(tempo >> (24 - 8 * i));
        return out;
    }

    // Must stay declared before mem, whose initializer reads it; members are initialized in
    // declaration order.
    ScopedMemoryRegistry scoped;
    std::shared_ptr<TMemoryRegistry> mem = scoped.mem;
};

TEST_F(GeneralOptionsTest, DefaultRecordIs114BytesAndRoundTrips) {
    wGenData g;
    ASSERT_EQ(DefaultRecord.size(), 114u);
    EXPECT_EQ(RecordOf(g), DefaultRecord);

    wGenData changed;
    changed.MIDIOutDevice = "Synth";
    changed.WorkFolder = "/tmp/";
    changed.SpareFlagG = false;
    // A negative latency checks that the sign survives the four-byte form.
    changed.MIDILatency = -40;
    changed.EditorOptions.NewFileLength = 600;
    changed.EditorOptions.ShowTimeRuler = false;
    Bytes bytes = RecordOf(changed);
    wGenData back;
    TMemStream s(bytes);
    back.Read(s);
    EXPECT_TRUE(back == changed);
    // Nothing may be left over: the reader has to consume exactly what the writer produced, with
    // the longer folder and shorter device name included.
    EXPECT_TRUE(s.AtEnd());
}

TEST_F(GeneralOptionsTest, AnyNonZeroFlagReadsAsOneAndVersionZeroReadsAlike) {
    Bytes bytes = DefaultRecord;
    bytes[11] = 0;                  // version 0
    bytes[StoreAlgAt] = 2;          // StoreAlgorithmSettings
    bytes[bytes.size() - 5] = 0xFF; // ShowTimeRuler
    wGenData g;
    // Set against the record's value, so the later check passes only if the flag was really read.
    g.EditorOptions.ShowTimeRuler = false;
    TMemStream s(bytes);
    g.Read(s);
    EXPECT_TRUE(g.StoreAlgorithmSettings);
    EXPECT_TRUE(g.EditorOptions.ShowTimeRuler);
    // Writing normalizes: the version byte goes from 0 to 1, and the flags read from 2 and 0xFF
    // come back as 1. The rest of the record must be unchanged.
    bytes[11] = 1; // written as the current version
    bytes[StoreAlgAt] = 1;
    bytes[bytes.size() - 5] = 1;
    EXPECT_EQ(RecordOf(g), bytes);
}

TEST_F(GeneralOptionsTest, FullRecordIsTakenAndDirSetsTheProgramFolder) {
    wGenData stored;
    stored.MIDIOutDevice = "Synth";
    stored.UseHForSi = false;
    stored.EditorOptions.LoopPlayback = true;
    stored.WorkFolder = "/work/";
    Store("Options", RecordOf(stored));
    mem->SetValue(ProgramRegistryKey, "Dir", std::string("/opt/tavo-data"));
    LoadProgramOptions();
    EXPECT_TRUE(OptionsWereRead);
    EXPECT_TRUE(GlobalGenData() == stored);
    EXPECT_EQ(ProgramFolder(), "/opt/tavo-data");
    // Loading leaves the registry object positioned on the program key.
    EXPECT_EQ(ProgramRegistry.KeyPath(), ProgramRegistryKey);
}

TEST_F(GeneralOptionsTest, UnreadableOptionsLeaveDefaultsAndClearTheFlag) {
    Bytes version2 = DefaultRecord;
    version2[11] = 2;
    // Changes the first letter of the device name, so a record that was partly taken despite its
    // version would differ from the defaults.
    version2[DeviceAt + 4] = 'X';
    // Store gives this 113-byte record a companion of 113, so the size check agrees and the
    // refusal has to come from reading the record itself.
    Bytes cut(DefaultRecord.begin(), DefaultRecord.end() - 1);
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"no key", [] {}},
        {"version 2", [&] { Store("Options", version2); }},
        {"cut short", [&] { Store("Options", cut); }},
        {"size companion wrong",
         [&] {
             Store("Options", DefaultRecord);
             mem->SetValue(ProgramRegistryKey, "Options Size", int32_t{1});
         }},
    };
    for (const auto& [what, setup] : cases) {
        SCOPED_TRACE(what);
        mem->RemoveKey(ProgramRegistryKey);
        setup();
        // Both globals are made non-default first; otherwise a load that did nothing would pass as
        // one that restored the defaults.
        GlobalGenData().MIDILatency = 99;
        GlobalAlgData().SetParameter(AlgParamMidiTempo, 200);
        OptionsWereRead = true;
        LoadProgramOptions();
        EXPECT_FALSE(OptionsWereRead);
        EXPECT_TRUE(GlobalGenData() == wGenData());
        EXPECT_TRUE(GlobalAlgData() == halgdat());
    }
}

TEST_F(GeneralOptionsTest, WithoutAutoSaveOnlyThreeFlagsAreTakenAndSettingsAreRead) {
    wGenData stored;
    stored.AutoSaveOptions = false;
    stored.StoreAlgorithmSettings = true;
    stored.SpareFlagF = false;
    stored.MIDIOutDevice = "X";
    // The device and the latency differ from the defaults only to show that they are ignored when
    // automatic saving is off.
    stored.MIDILatency = 12;
    Store("Options", RecordOf(stored));
    // These settings are still read, because their own flag is among the three that are taken.
    Store("Settings", SettingsWithTempo(200));
    LoadProgramOptions();
    EXPECT_TRUE(OptionsWereRead);
    wGenData expected;
    expected.AutoSaveOptions = false;
    expected.StoreAlgorithmSettings = true;
    expected.SpareFlagF = false;
    EXPECT_TRUE(GlobalGenData() == expected);
    EXPECT_EQ(GlobalGenData().MIDIOutDevice, "MIDI Mapper");
    EXPECT_EQ(GlobalAlgData().Parameter(AlgParamMidiTempo), 200);
}

TEST_F(GeneralOptionsTest, BadOrMissingSettingsResetOnlyTheAlgorithmSettings) {
    wGenData stored;
    stored.StoreAlgorithmSettings = true;
    stored.MIDILatency = 25;
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"tempo out of range", [&] { Store("Settings", SettingsWithTempo(251)); }},
        {"value missing", [] {}},
        {"companion missing",
         [&] { mem->SetValue(ProgramRegistryKey, "Settings", SettingsWithTempo(100)); }},
    };
    for (const auto& [what, setup] : cases) {
        SCOPED_TRACE(what);
        mem->RemoveKey(ProgramRegistryKey);
        Store("Options", RecordOf(stored));
        setup();
        // A changed key makes the reset visible in every case, while the latency of 25 shows that
        // the options record itself was kept.
        GlobalAlgData().SetParameter(AlgParamMidiKey, 3);
        LoadProgramOptions();
        EXPECT_TRUE(OptionsWereRead);
        EXPECT_TRUE(GlobalAlgData() == halgdat());
        EXPECT_EQ(GlobalGenData().MIDILatency, 25);
    }
}

TEST_F(GeneralOptionsTest, SaveWithoutAutoSaveStoresADefaultRecordAndNoPluginState) {
    Plugin& plugin = EditorPlugin();
    const int savingBefore = plugin.saving;
    // No load has run in this test, so the key that the save writes under is selected here.
    ProgramRegistry.SetProgramKey();
    wGenData& g = GlobalGenData();
    g.AutoSaveOptions = false;
    g.StoreAlgorithmSettings = true;
    g.MIDIOutDevice = "Changed";
    g.EditorOptions.SlowSpeed = 10;
    GlobalAlgData().SetParameter(AlgParamMidiTempo, 90);
    SaveProgramOptions();

    // Apart from the two flags at offsets 12 and 13, the stored record is the default one: the
    // changed device and slow speed must not reach it.
    Bytes expected = DefaultRecord;
    expected[AutoSaveAt] = 0;
    expected[StoreAlgAt] = 1;
    EXPECT_EQ(Stored("Options"), expected);
    EXPECT_EQ(Stored("Settings"), SettingsWithTempo(90));
    EXPECT_EQ(Stored("Sonavera Editor"), Bytes{});
    EXPECT_EQ(plugin.saving, savingBefore + 1); // told even when nothing is stored
}

TEST_F(GeneralOptionsTest, SaveWithAutoSaveStoresEverythingAndLoadsItBack) {
    Plugin& plugin = EditorPlugin();
    plugin.state.v = 0x01020304;
    ProgramRegistry.SetProgramKey();
    wGenData& g = GlobalGenData();
    g.MIDIOutDevice = "Synth";
    g.WorkFolder = "/var/tmp/";
    g.EditorOptions.FocusOnCut = true;
    // A copy is needed because g refers to the global, which is reset before loading.
    const wGenData saved = g;
    SaveProgramOptions();
    EXPECT_EQ(Stored("Sonavera Editor"), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(Stored("Settings"), Bytes{});                 // not asked for
    // The 11 letters of the default device give way to 5, and the empty folder gains 9, which
    // makes 117 bytes.
    EXPECT_EQ(Stored("Options").size(), 114u - 11 + 5 + 9); // device and folder names

    g = wGenData();
    LoadProgramOptions();
    EXPECT_TRUE(GlobalGenData() == saved);
}

} // namespace
