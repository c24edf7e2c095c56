// The settings file store: file place, layout, types, and the options roads
// through it.  ctest points XDG_CONFIG_HOME at a private folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QSettings>
#include <QStandardPaths>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/algorithm_settings.h"
#include "core/general_options.h"
#include "core/registry_store.h"
#include "platform/qt/settings_registry.h"

namespace fs = std::filesystem;
using platform::TRegistryError;
using platform::TSettingsRegistry;
using Bytes = std::vector<uint8_t>;

namespace {

// Checks a settings store backed by an INI file: values written through keys opened by registry
// path stay in memory until Flush merges them into the file. Results are read back through a fresh
// store, through QSettings as an independent reader, or as raw text with FileText. The fixture
// gives each test its own file path, so no test sees another's values. Tests that go through
// TQuorReg or the program options first install their store with InstallRegistry. That
// registration is shared by the whole process, so they put the previous store back at the end.
std::string FileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class SettingsRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that ctest runs side by side out of each
        // other's folders.
        folder = fs::temp_directory_path() /
                 ("settings_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Only clears the place and makes nothing, so a test that does not build the folders
        // itself also checks that Flush creates "Cantabel" on the way to the file.
        fs::remove_all(folder);
        path = (folder / "Cantabel" / "Tavo MIDI Editor 1.32.ini").string();
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
    std::string path;
};

TEST(SettingsFilePlace, DefaultFileIsInTheConfigFolder) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Without the variable there is no known folder to compare with, and an empty value counts as
    // unset.
    if (!config || !*config) GTEST_SKIP() << "XDG_CONFIG_HOME not set (run through ctest)";
    EXPECT_EQ(TSettingsRegistry::DefaultFilePath(),
              std::string(config) + "/Cantabel/Tavo MIDI Editor 1.32.ini");
}

TEST(SettingsFilePlace, KeyPathsMapToGroups) {
    // The program's own key is the top of the file, so its values belong to no group, and deeper
    // keys are named relative to it.
    EXPECT_EQ(TSettingsRegistry::GroupOf("\\Software\\Cantabel\\Tavo MIDI Editor 1.32"), "");
    EXPECT_EQ(
        TSettingsRegistry::GroupOf("\\Software\\Cantabel\\Tavo MIDI Editor 1.32\\Main Toolbar"),
        "Main Toolbar");
    // The leading backslash is optional, and each further level is joined with a slash: A\B
    // becomes A/B.
    EXPECT_EQ(TSettingsRegistry::GroupOf("Software\\Cantabel\\Tavo MIDI Editor 1.32\\A\\B"), "A/B");
    // A key outside the program's own keeps its full path, so it cannot be mistaken for one of the
    // program's groups.
    EXPECT_EQ(TSettingsRegistry::GroupOf("\\Software\\Other"), "Software/Other");
}

TEST_F(SettingsRegistryTest, BlobsReachTheFileAtTheFlushAndReadBack) {
    auto store = std::make_shared<TSettingsRegistry>(path);
    auto previous = platform::InstallRegistry(store);
    TQuorReg reg;
    reg.SetProgramKey();
    Bytes out = {7};
    EXPECT_FALSE(reg.ReadRegistryBlob("Options", out)); // no file, no key
    // A failed read must leave the caller's buffer as it was, here the single byte 7.
    EXPECT_EQ(out, Bytes{7});

    // Seven bytes chosen to be awkward in a text format: a zero, a byte that is not valid UTF-8, a
    // line break, the key separator and a trailing space.
    const Bytes blob = {0, 1, 2, 0xFF, '\n', '=', ' '};
    ASSERT_TRUE(reg.WriteRegistryBlob("Options", blob));
    EXPECT_FALSE(fs::exists(path)) << "written before the flush";
    // Values not yet flushed must already be visible to reads through the same store.
    ASSERT_TRUE(reg.ReadRegistryBlob("Options", out));
    EXPECT_EQ(out, blob);
    store->Flush();
    {
        // Another reader of the file sees it, with the types kept.
        QSettings file(QString::fromStdString(path), QSettings::IniFormat);
        EXPECT_EQ(file.value("Options Size").toInt(), 7);
        EXPECT_EQ(file.value("Options").typeId(), QMetaType::QByteArray);
    }

    // A second store (another running instance) writes meanwhile: each flush keeps the other's
    // values, and what both wrote is the later one's.
    auto secondStore = std::make_shared<TSettingsRegistry>(path);
    // The key is not set again on reg: its reads and writes are expected to follow whichever store
    // is installed.
    platform::InstallRegistry(secondStore);
    ASSERT_TRUE(reg.WriteRegistryBlob("Settings", {5, 6}));
    ASSERT_TRUE(reg.WriteRegistryBlob("Sonavera Editor", {1}));
    secondStore->Flush();
    platform::InstallRegistry(store);
    // The first store never wrote "Settings", so its flush must merge into the file as it is now.
    // The file ends with "Options" from the first store, "Settings" {5, 6} from the second, and
    // "Sonavera Editor" {2}, which replaces {1}.
    ASSERT_TRUE(reg.WriteRegistryBlob("Sonavera Editor", {2}));
    store->Flush();
    // A fresh store has nothing in memory, so these reads can only come from the file.
    platform::InstallRegistry(std::make_shared<TSettingsRegistry>(path));
    ASSERT_TRUE(reg.ReadRegistryBlob("Options", out));
    EXPECT_EQ(out, blob);
    ASSERT_TRUE(reg.ReadRegistryBlob("Settings", out));
    EXPECT_EQ(out, (Bytes{5, 6}));
    ASSERT_TRUE(reg.ReadRegistryBlob("Sonavera Editor", out));
    EXPECT_EQ(out, (Bytes{2}));
    platform::InstallRegistry(previous);
}

// Lists of strings (the recent files) keep their entries, one entry and none included.
TEST_F(SettingsRegistryTest, StringListsReadBackWhole) {
    // Cases that a text format could blur: no entries, one entry holding a comma that must not
    // split it, and an empty last entry that must not be dropped.
    const std::vector<std::vector<std::string>> lists = {
        {}, {"/a, b.mid"}, {"/one.mid", "/two three.mid", ""}};
    {
        TSettingsRegistry store(path);
        auto key = store.OpenKey("\\Software\\Cantabel\\Tavo MIDI Editor 1.32\\Main Window", true);
        for (size_t i = 0; i < lists.size(); ++i)
            key->WriteStringList("List" + std::to_string(i), lists[i]);
        key->WriteInteger("Number", 5);
        store.Flush();
    }
    TSettingsRegistry store(path);
    auto key = store.OpenKey("\\Software\\Cantabel\\Tavo MIDI Editor 1.32\\Main Window", false);
    ASSERT_NE(key, nullptr);
    for (size_t i = 0; i < lists.size(); ++i)
        EXPECT_EQ(key->ReadStringList("List" + std::to_string(i)), lists[i]) << i;
    // A missing list reads as an empty one, so a caller cannot tell the two apart by the result.
    EXPECT_EQ(key->ReadStringList("Missing"), std::vector<std::string>{});
    key->WriteBinaryData("Blob", {1});
    EXPECT_THROW(key->ReadStringList("Blob"), TRegistryError);
}

TEST_F(SettingsRegistryTest, SubKeysAreGroupsAndTypesAreChecked) {
    TSettingsRegistry store(path);
    {
        auto key =
            store.OpenKey("\\Software\\Cantabel\\Tavo MIDI Editor 1.32\\NE Main Window", true);
        ASSERT_NE(key, nullptr);
        key->WriteInteger("TrackEditorDockType", 3);
        key->WriteString("TrackEditorParent", "Dock, left");
    }
    EXPECT_TRUE(store.KeyExists("\\Software\\Cantabel\\Tavo MIDI Editor 1.32\\NE Main Window"));
    // The parent key holds no value of its own here; having a group below it is enough for it to
    // exist.
    EXPECT_TRUE(store.KeyExists("\\Software\\Cantabel\\Tavo MIDI Editor 1.32"));
    EXPECT_FALSE(store.KeyExists("\\Software\\Cantabel\\Tavo MIDI Editor 1.32\\Main Window"));
    // Opening without the create flag gives null for a missing key, so callers must check before
    // using it.
    EXPECT_EQ(store.OpenKey("\\Software\\Cantabel\\Tavo MIDI Editor 1.32\\Main Window", false),
              nullptr);
    store.Flush();
    // The INI format percent-encodes the space in a group name.
    EXPECT_NE(FileText(path).find("[NE%20Main%20Window]"), std::string::npos);

    auto key = store.OpenKey("\\Software\\Cantabel\\Tavo MIDI Editor 1.32\\NE Main Window", false);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->ReadInteger("TrackEditorDockType"), 3);
    EXPECT_EQ(key->ReadString("TrackEditorParent"), "Dock, left");
    // A missing string reads as empty, while a missing integer throws, since no number could stand
    // for "not there".
    EXPECT_EQ(key->ReadString("Missing"), "");
    key->WriteBinaryData("Blob", {1, 2});
    EXPECT_THROW(key->ReadInteger("Missing"), TRegistryError);
    EXPECT_THROW(key->ReadInteger("TrackEditorParent"), TRegistryError);
    EXPECT_THROW(key->ReadInteger("Blob"), TRegistryError);
    EXPECT_THROW(key->ReadBinaryData("TrackEditorDockType"), TRegistryError);
    EXPECT_THROW(key->ReadString("Blob"), TRegistryError);
}

// What cannot be written fails the flush, and the values stay for a later one.
TEST_F(SettingsRegistryTest, UnwritableFileIsAStoreError) {
    // The settings folder's place is taken by a plain file: nothing can be made there.
    fs::create_directories(folder);
    std::ofstream(folder / "Cantabel") << "in the way";
    TSettingsRegistry store(path);
    auto key = store.OpenKey("\\Software\\Cantabel\\Tavo MIDI Editor 1.32", true);
    ASSERT_NE(key, nullptr);
    key->WriteInteger("A", 1);
    EXPECT_THROW(store.Flush(), TRegistryError);

    // The file's place is a folder: the write fails again; once it is free, the value arrives.
    fs::remove(folder / "Cantabel");
    // This makes a folder at the file's own path, not just its parents.
    fs::create_directories(path);
    EXPECT_THROW(store.Flush(), TRegistryError);
    // Works only on an empty folder, so it also relies on the failed flush having left nothing
    // inside.
    fs::remove(path);
    // Nothing is written again before this flush: the 1 must have survived both failures in
    // memory.
    store.Flush();
    QSettings file(QString::fromStdString(path), QSettings::IniFormat);
    EXPECT_EQ(file.value("A").toInt(), 1);
}

// A settings file that is a link reaching no file yet is written where the links lead, as a
// document saved through such a link is, and the links stay: an absolute link, a relative one,
// a link to a link, and one whose target's folder is a link too.
TEST_F(SettingsRegistryTest, ALinkToNoFileYetTakesTheWriteWhereItLeads) {
    const fs::path real = folder / "real";
    struct Case {
        const char* Name;
        std::function<fs::path()> Make; // makes the links at path, gives where the file lands
    };
    const Case cases[] = {
        {"absolute",
         [&] {
             fs::create_symlink(real / "a.ini", path);
             return real / "a.ini";
         }},
        {"relative",
         [&] {
             // A relative target counts from the link's own folder, so from "Cantabel" it leads to
             // real/b.ini.
             fs::create_symlink("../real/b.ini", path);
             return real / "b.ini";
         }},
        {"link to a link",
         [&] {
             fs::create_symlink(real / "c.ini", real / "middle.ini");
             fs::create_symlink(real / "middle.ini", path);
             return real / "c.ini";
         }},
        {"through a linked folder",
         [&] {
             fs::create_directories(folder / "elsewhere");
             fs::create_symlink(folder / "elsewhere", real / "linked");
             fs::create_symlink(real / "linked" / "d.ini", path);
             // The file is expected under its true folder, because real/linked is itself only a
             // link to it.
             return folder / "elsewhere" / "d.ini";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The previous case's link still sits at path, and making a new one over it would fail.
        fs::remove_all(folder);
        fs::create_directories(fs::path(path).parent_path());
        fs::create_directories(real);
        const fs::path lands = c.Make();
        {
            TSettingsRegistry store(path);
            store.OpenKey("\\Software\\Cantabel\\Tavo MIDI Editor 1.32", true)
                ->WriteInteger("A", 5);
            try {
                store.Flush();
            } catch (const TRegistryError& e) {
                // Recorded as a failure rather than left to escape, so the remaining cases still
                // run.
                ADD_FAILURE() << e.Message();
            }
        }
        // symlink_status looks at the link itself without following it. A write that put a new
        // file in place of path would leave a regular file here and fail the check.
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path)));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lands)));
        TSettingsRegistry again(path);
        EXPECT_EQ(
            again.OpenKey("\\Software\\Cantabel\\Tavo MIDI Editor 1.32", false)->ReadInteger("A"),
            5);
    }
}

TEST_F(SettingsRegistryTest, OptionsSurviveAnExitAndAStart) {
    auto previous = platform::InstallRegistry(std::make_shared<TSettingsRegistry>(path));
    GlobalGenData() = wGenData();
    GlobalGenData().MIDIOutDevice = "Synth";
    GlobalGenData().StoreAlgorithmSettings = true;
    GlobalGenData().EditorOptions.NewFileLength = 120;
    GlobalAlgData().SetParameter(AlgParamMidiTempo, 80);
    ProgramRegistry.SetProgramKey();
    SaveProgramOptions();

    // Back to defaults, so that the values checked below can only come from the store.
    GlobalGenData() = wGenData();
    GlobalAlgData().ResetDefaults();
    OptionsWereRead = true;
    LoadProgramOptions();
    EXPECT_TRUE(OptionsWereRead);
    EXPECT_EQ(GlobalGenData().MIDIOutDevice, "Synth");
    EXPECT_EQ(GlobalGenData().EditorOptions.NewFileLength, 120);
    EXPECT_EQ(GlobalAlgData().Parameter(AlgParamMidiTempo), 80);

    // The load above used the same store that took the save, so only this separate reader shows
    // that the exit really reached the file.
    QSettings file(QString::fromStdString(path), QSettings::IniFormat);
    // The size value holds the blob's byte count, 108 here, so a change in the stored record's
    // length shows up at this line.
    EXPECT_EQ(file.value("Options Size").toInt(), 114 - 11 + 5);
    platform::InstallRegistry(previous);
    GlobalGenData() = wGenData();
    GlobalAlgData().ResetDefaults();
}

} // namespace
