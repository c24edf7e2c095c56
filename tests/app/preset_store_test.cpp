// The preset store on temporary folders: seeding once, listing, names and paths, and the
// rollback of a failed load.

#include "app/preset_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/support/preset_files.h"
#include "core/folders.h"
#include "core/serial.h"

namespace fs = std::filesystem;

namespace {

// Exercises the preset store and its file helpers on a fresh temporary tree with separate data and
// program folders. SetFolder creates the preset folder under the data folder and seeds it from the
// program folder; listing also needs SetExtension. The load test bypasses the store and calls the
// save and load functions directly. Both roots are set before a test makes its first store,
// because SetFolder depends on them.
class PresetStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("presets_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        // Just the data root is made; the preset folder itself stays absent, since its absence is
        // what sets off the seeding.
        fs::create_directories(root / "data");
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        SetProgramFolder((root / "program").string());
    }
    void TearDown() override {
        SetProgramFolder("");
        fs::remove_all(root);
    }
    fs::path root;
    // The leading slash lets it be appended to the data folder, and its last part is also the name
    // of the program's subfolder with the seed files.
    const std::string sub = "/Cantabel/Tavo MIDI Editor 1.32/NE Color Scheme";
};

} // namespace

TEST_F(PresetStoreTest, AMissingFolderIsCreatedAndSeededOnce) {
    WriteFile(root / "program/NE Color Scheme/Warm.vqec", "warm");
    // A file one level down shows that seeding copies subfolders too.
    WriteFile(root / "program/NE Color Scheme/more/Deep.vqec", "deep");
    TPresetStore store;
    store.SetFolder(sub);
    const fs::path folder = root / "data/Cantabel/Tavo MIDI Editor 1.32/NE Color Scheme";
    EXPECT_EQ(store.Folder(), folder.string() + "/");
    EXPECT_EQ(ReadFile(folder / "Warm.vqec"), "warm");
    EXPECT_EQ(ReadFile(folder / "more/Deep.vqec"), "deep");

    // A later start copies nothing again, even after a deletion ...
    fs::remove(folder / "Warm.vqec");
    // A new store on the same folder plays the part of the next program start.
    TPresetStore again;
    again.SetFolder(sub);
    EXPECT_FALSE(fs::exists(folder / "Warm.vqec"));

    // ... only a missing folder is seeded.
    fs::remove_all(folder);
    TPresetStore third;
    third.SetFolder(sub);
    EXPECT_EQ(ReadFile(folder / "Warm.vqec"), "warm");
}

TEST_F(PresetStoreTest, ListingIsSortedAndOnlyOfTheExtension) {
    TPresetStore store;
    EXPECT_TRUE(store.List().empty()); // no folder yet
    store.SetFolder(sub);
    const fs::path folder = store.Folder();
    // Just three of these qualify: "c.vqef" has another extension, "d.vqec.bak" ends in a
    // different one, and "e.VQEC" fails because case counts. Plain character order then gives "A",
    // "a", "b".
    for (const char* name : {"b.vqec", "A.vqec", "c.vqef", "d.vqec.bak", "e.VQEC", "a.vqec"})
        WriteFile(folder / name, "");
    // A folder whose name ends in the extension must not be listed as a preset.
    fs::create_directories(folder / "dir.vqec");
    EXPECT_TRUE(store.List().empty()); // no extension yet
    store.SetExtension("vqec");
    EXPECT_EQ(store.List(), (std::vector<std::string>{"A", "a", "b"}));
}

TEST_F(PresetStoreTest, NamesAndPaths) {
    TPresetStore store;
    store.SetFolder(sub);
    store.SetExtension("vqec");
    EXPECT_EQ(store.PathOfName("a.b"), store.Folder() + "a.vqec");
    EXPECT_EQ(store.PathOfName("plain"), store.Folder() + "plain.vqec");
    // An empty name still yields a path, the bare extension, which IsValidPresetFileName then
    // turns down.
    EXPECT_EQ(store.PathOfName(""), store.Folder() + ".vqec");
    EXPECT_FALSE(IsValidPresetFileName(store.PathOfName("")));
    EXPECT_TRUE(IsValidPresetFileName(store.PathOfName("x")));
    EXPECT_EQ(InvalidPresetFileNameText("/p/.vqec"), "\"/p/.vqec\" is not a valid filename.");
    EXPECT_FALSE(IsSafePresetName("../../x"));
    EXPECT_FALSE(IsSafePresetName("a\\b"));
    EXPECT_TRUE(IsSafePresetName("Warm 2"));
    // The dot in the folder name "d.x" is not taken for the start of an extension; only the last
    // path part counts.
    EXPECT_EQ(ChangeFileExtension("/d.x/name", ".vqec"), "/d.x/name.vqec");
    EXPECT_EQ(PresetNameOfPath("/d/foo.txt"), "foo");
}

// The broken file has a proper signature and version and runs out inside the string, so the load
// fails after reading has begun. The record must still hold "live" then, and a good file must load
// into the same record afterwards.
TEST_F(PresetStoreTest, AFailedLoadLeavesTheRecordAsItWas) {
    Tiny good;
    good.Text = "saved";
    std::string text;
    ASSERT_TRUE(SaveSerialToFile((root / "good.vqec").string(), good, text));
    // "tiny", version 0, a string of 9 bytes of which only 3 are there.
    WriteFile(root / "broken.vqec", std::string("tiny\0\0\0\0\0\0\0\x09"
                                                "abc",
                                                15));

    Tiny record;
    record.Text = "live";
    EXPECT_FALSE(LoadPresetInto((root / "broken.vqec").string(), record, text));
    EXPECT_EQ(record.Text, "live");
    EXPECT_NE(text.find("Can't read byte from stream."), std::string::npos) << text;
    EXPECT_TRUE(LoadPresetInto((root / "good.vqec").string(), record, text));
    EXPECT_EQ(record.Text, "saved");
}
