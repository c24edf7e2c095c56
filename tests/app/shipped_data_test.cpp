// The data folder the build writes beside the program (and installs): every file is the output
// of the records' own writers, byte for byte, reads back through the program's readers, and
// seeds a new user's preset folders.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "app/preset_store.h"
#include "core/folders.h"
#include "core/serial.h"
#include "noteeditor/color_scheme.h"
#include "noteeditor/note_filter.h"
#include "noteeditor/shipped_presets.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

template <class Record> std::vector<uint8_t> Rewritten(const fs::path& path) {
    Record record;
    std::string text;
    EXPECT_TRUE(LoadPresetInto(path.string(), record, text)) << path << ": " << text;
    std::vector<uint8_t> bytes;
    TMemStream stream(bytes);
    record.Write(stream);
    return bytes;
}

const fs::path Data = TAVO_BUILD_DIR;

} // namespace

TEST(ShippedData, EveryFileIsOurWritersOutputAndReadsBack) {
    const std::vector<TShippedFile> files = ShippedDataFiles();
    ASSERT_GE(files.size(), 6u);
    std::set<std::string> names;
    for (const TShippedFile& file : files) {
        SCOPED_TRACE(file.Path);
        const fs::path path = Data / file.Path;
        ASSERT_TRUE(fs::is_regular_file(path)) << "not written by the build";
        EXPECT_EQ(FileBytes(path), file.Bytes);
        if (path.extension() == ".vqec") {
            EXPECT_EQ(file.Bytes.size(), size_t{NEColorStructure::RecordSize});
            EXPECT_EQ(Rewritten<NEColorStructure>(path), file.Bytes);
        } else {
            ASSERT_EQ(path.extension(), ".vqef");
            EXPECT_EQ(file.Bytes.size(), size_t{NENoteFilterSettings::RecordSize});
            EXPECT_EQ(Rewritten<NENoteFilterSettings>(path), file.Bytes);
        }
        names.insert(file.Path);
    }
    // The start-up scheme is the built-in one.
    NEColorStructure scheme;
    std::string text;
    ASSERT_TRUE(LoadPresetInto((Data / "default.vqec").string(), scheme, text)) << text;
    EXPECT_TRUE(scheme == DefaultColorScheme());
    // Nothing else lies in the preset folders.
    for (const char* folder : {"NE Color Scheme", "NE Filters"})
        for (const auto& entry : fs::directory_iterator(Data / folder))
            EXPECT_TRUE(names.count(std::string(folder) + "/" + entry.path().filename().string()))
                << entry.path();
}

// A user's first start: both preset folders are made and filled from the program's.
TEST(ShippedData, SeedANewUsersPresetFolders) {
    const fs::path home = fs::temp_directory_path() / ("shipped_" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    SetProgramFolder(Data.string());
    for (const auto& [folder, extension] :
         {std::pair{"NE Color Scheme", "vqec"}, std::pair{"NE Filters", "vqef"}}) {
        TPresetStore store;
        store.SetExtension(extension);
        store.SetFolder(std::string("/Cantabel/Tavo MIDI Editor 1.32/") + folder);
        size_t shipped = 0;
        for (const TShippedFile& file : ShippedDataFiles())
            if (file.Path.rfind(std::string(folder) + "/", 0) == 0) ++shipped;
        EXPECT_EQ(store.List().size(), shipped) << folder;
        EXPECT_GE(shipped, 3u) << folder;
    }
    SetProgramFolder("");
    fs::remove_all(home);
}
