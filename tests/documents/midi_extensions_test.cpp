// ".midi" and ".kar" files are Standard MIDI Files by common use: they open as MIDI, as ".mid"
// files do, and a document saved under such a name is written as one.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/document.h"
#include "core/note_container.h"
#include "documents/ne_data.h"
#include "support/hex_bytes.h"

namespace fs = std::filesystem;

namespace {

// Format 0, one track: middle C for a quarter note (96 ticks per quarter).
const char* const OneNote = "4D 54 68 64 00 00 00 06 00 00 00 01 00 60"
                            "4D 54 72 6B 00 00 00 0C 00 90 3C 40 60 80 3C 00 00 FF 2F 00";

// The process id keeps test programs that run at the same time apart. Both tests that use the
// folder delete it when they finish.
fs::path Folder() {
    const fs::path folder =
        fs::temp_directory_path() / ("midi_extensions_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    return folder;
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(MidiExtensions, MidiAndKarFilesOpenAsMidi) {
    const fs::path folder = Folder();
    for (const char* name : {"song.mid", "song.midi", "song.kar", "SONG.KAR", "Song.Midi"}) {
        SCOPED_TRACE(name);
        // Checked before the file is written, so the kind here comes from the name alone.
        EXPECT_EQ(hFileInfo(hfile((folder / name).string())).Kind, MidiFileKind);
        WriteFile(folder / name, hexbytes::Hex(OneNote));
        const TPtr<TNEData> document = LoadNEData((folder / name).string());
        // Stops the test before the first note is accessed if the import found none.
        ASSERT_EQ(document->Notes->NoteCount(), 1);
        // The file holds MIDI key 0x3C, which is 60. Stored keys count from MIDI key 24, so the
        // note gets 36.
        EXPECT_EQ(document->Notes->Notes()[0]->Key, 60 - 24);
        EXPECT_EQ(document->Path, (folder / name).string());
    }
    fs::remove_all(folder);
}

TEST(MidiExtensions, ADocumentSavedAsKarIsAStandardMidiFile) {
    const fs::path folder = Folder();
    WriteFile(folder / "in.mid", hexbytes::Hex(OneNote));
    const TPtr<TNEData> document = LoadNEData((folder / "in.mid").string());
    // One document is saved under both names, so any difference between the files could come only
    // from the extension.
    document->SaveToFile((folder / "out.kar").string());
    document->SaveToFile((folder / "out.mid").string());
    const std::vector<uint8_t> kar = FileBytes(folder / "out.kar");
    ASSERT_GE(kar.size(), 4u);
    // In the editor's own format the file would begin with "hNEData" instead.
    EXPECT_EQ(std::string(kar.begin(), kar.begin() + 4), "MThd");
    EXPECT_EQ(kar, FileBytes(folder / "out.mid"));
    fs::remove_all(folder);
}

TEST(MidiExtensions, TheListStartsWithTheExtensionTheProgramWrites) {
    // Only the first entry's position matters; the loop below accepts the rest in any order.
    EXPECT_EQ(MidiFileExtensions.front(), ".mid");
    // Ties the list to the classifier: an extension added to the list but not recognised as MIDI
    // fails here.
    for (std::string_view extension : MidiFileExtensions)
        EXPECT_EQ(hFileInfo::ClassifyFileByExtension(std::string(extension)), MidiFileKind)
            << extension;
}
