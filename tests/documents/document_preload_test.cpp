/*
 * Checks that a MIDI file read ahead in the background gives the same document as loading it
 * directly. SequenceFile builds the bytes, the fixture writes them to a temporary folder, Start
 * begins the reading of a path and Take hands its notes out for that path. NEDataOfMidiNotes then
 * makes a document of them, which is compared with the one from LoadNEData. The other tests cover
 * refused paths, a file changed between Start and Take, errors held back until Take, and a reading
 * dropped or never taken.
 */
#include "documents/document_preload.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/folders.h"
#include "core/note_container.h"
#include "documents/ne_data.h"

namespace fs = std::filesystem;

namespace {

// A format-0 file of `count` notes, one after the other on keys 48..71 of two channels: above
// 1 MiB at 140,000 notes, where the reading decodes on a thread of its own as well.
std::vector<uint8_t> SequenceFile(int count) {
    std::vector<uint8_t> track;
    for (int i = 0; i < count; ++i) {
        const uint8_t key = static_cast<uint8_t>(48 + i % 24);
        const uint8_t channel = static_cast<uint8_t>(i % 3 == 0 ? 1 : 0);
        // A zero delta for every third note, so that equal starts keep their order of making.
        track.insert(track.end(), {static_cast<uint8_t>(i % 3 == 0 ? 0 : 10),
                                   static_cast<uint8_t>(0x90 | channel), key, 0x40});
        // The note ends 48 ticks after its start. Each event takes four bytes, so a note takes
        // eight: 150,000 notes make 1,200,000 bytes, past the 1,048,576 of 1 MiB.
        track.insert(track.end(), {0x30, static_cast<uint8_t>(0x80 | channel), key, 0x00});
    }
    // clang-format off
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                                 'M', 'T', 'r', 'k'};
    // clang-format on
    const size_t n = track.size();
    // The chunk length is big-endian and is known only once the track is complete. Ten notes and
    // the end event give 84, stored as 0, 0, 0, 84.
    for (int shift : {24, 16, 8, 0})
        file.push_back(static_cast<uint8_t>(n >> shift));
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

class ReadingAhead : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty TMPDIR counts as unset.
        const char* tmp = std::getenv("TMPDIR");
        Dir =
            fs::path(tmp && *tmp ? tmp : fs::temp_directory_path().string()) / "tavo-preload-test";
        fs::create_directories(Dir);
    }
    void TearDown() override {
        // With an error code, a failed removal does not throw out of the teardown.
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }
    // Writing a name again replaces the file's contents, which the changed-file test relies on.
    // The path returned is the long form of the name.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = LongPathName((Dir / name).string());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    fs::path Dir;
};

using TValues = std::tuple<uint32_t, uint32_t, int, int, int, int, int, uint32_t>;

// The two documents hold different note objects, so notes are compared by value and in list order,
// not by pointer.
std::vector<TValues> ValuesOf(const TNotes& notes) {
    std::vector<TValues> out;
    for (const TNote* n : notes.Notes())
        out.emplace_back(n->Time(), n->EndTime(), n->Key, n->Level, n->Program, n->Track,
                         n->Channel, n->FlagWord());
    return out;
}

TEST_F(ReadingAhead, GivesTheDocumentThatLoadingTheFileGives) {
    for (const int count : {20, 150000}) {
        SCOPED_TRACE(count);
        const std::string path = Write("song.mid", SequenceFile(count));
        TDocumentPreload preload;
        ASSERT_TRUE(preload.Start(path));
        // Notes made here while the file is read there, as the window's start-up may.
        TNotes beside;
        {
            TNotes::TBulkAdd bulk(beside);
            for (int i = 0; i < 5000; ++i)
                beside.AddNote(static_cast<uint32_t>(i * 7), static_cast<uint32_t>(i * 7 + 30),
                               static_cast<uint8_t>(i % 84), 64, 0, 1, 1);
            bulk.Finish();
        }
        // The reading may still be under way here; Take must give the complete notes all the same.
        TPtr<TNotes> notes = preload.Take(path);
        ASSERT_TRUE(notes);
        const TPtr<TNEData> ahead = NEDataOfMidiNotes(path, notes);
        const TPtr<TNEData> loaded = LoadNEData(path);
        // Checked against the number written, so that two equally short lists cannot pass as
        // equal.
        ASSERT_EQ(ahead->Notes->NoteCount(), count);
        EXPECT_EQ(ValuesOf(*ahead->Notes), ValuesOf(*loaded->Notes));
        // Equal starts tie by the order of making, here as there.
        for (int k = 0; k < 2; ++k) {
            const TNotes& n = k == 0 ? *ahead->Notes : *loaded->Notes;
            for (int i = 1; i < n.NoteCount(); ++i) {
                // Serials are compared only between neighbours with the same start; across
                // different starts no order of making is asked for.
                if (n.Notes()[i - 1]->Time() == n.Notes()[i]->Time()) {
                    ASSERT_LT(n.Notes()[i - 1]->Serial(), n.Notes()[i]->Serial());
                }
            }
        }
        EXPECT_EQ(ahead->Path, loaded->Path);
        EXPECT_EQ(ahead->Length, loaded->Length);
        EXPECT_EQ(ahead->Notes->Tracks.size(), loaded->Notes->Tracks.size());
        EXPECT_EQ(ahead->Notes->Bars.size(), loaded->Notes->Bars.size());
        // Key 48 falls to every 24th note: one of 20, and 6,250 of 150,000.
        EXPECT_EQ(ahead->Notes->KeyMap(48).Notes().Size(),
                  loaded->Notes->KeyMap(48).Notes().Size());
        // Handed out once.
        EXPECT_FALSE(preload.Take(path));
    }
}

TEST_F(ReadingAhead, ReadsOnlyRegularMidiFilesOnceAndHandsThemOnlyToTheirPath) {
    const std::string song = Write("song.mid", SequenceFile(10));
    const std::string other = Write("other.mid", SequenceFile(10));
    // The bytes are a valid MIDI file, so only the name can be the reason for refusing it.
    const std::string text = Write("notes.txt", SequenceFile(10));
    fs::create_directories(Dir / "folder.mid");
    TDocumentPreload preload;
    // These refused starts must not use up the single reading, since song.mid is still accepted
    // below.
    EXPECT_FALSE(preload.Start(text));
    EXPECT_FALSE(preload.Start((Dir / "folder.mid").string()));
    EXPECT_FALSE(preload.Start((Dir / "missing.mid").string()));
    // A path as given is read as its full name.
    const fs::path cwd = fs::current_path();
    fs::current_path(Dir);
    EXPECT_TRUE(preload.Start("./song.mid"));
    // The working folder is put back before Take, so the relative path must have been resolved
    // when Start was called.
    fs::current_path(cwd);
    EXPECT_FALSE(preload.Start(other)); // one file is read ahead
    // Asking for another path gives nothing and leaves the reading in place for song, which is
    // taken next.
    EXPECT_FALSE(preload.Take(other));
    EXPECT_TRUE(preload.Take(song));
    EXPECT_FALSE(preload.Start(other)); // and once
}

TEST_F(ReadingAhead, AFileChangedSinceItsReadingIsNotHandedOut) {
    const std::string path = Write("song.mid", SequenceFile(10));
    TDocumentPreload preload;
    ASSERT_TRUE(preload.Start(path));
    // Another size, so the change shows however coarse the file system's times are.
    Write("song.mid", SequenceFile(11));
    // The file had 106 bytes at Start (a 14-byte header, 8 of chunk header and 84 of track) and
    // has 114 now.
    EXPECT_FALSE(preload.Take(path));
    EXPECT_EQ(LoadNEData(path)->Notes->NoteCount(), 11);
}

TEST_F(ReadingAhead, AReadingErrorIsThrownWhereTheFileIsTaken) {
    std::vector<uint8_t> broken = SequenceFile(10);
    broken.resize(30); // the track chunk says more bytes than there are
    // This spoils the "MThd" signature at the start of the file as well.
    broken[0] = 'X';
    const std::string path = Write("broken.mid", broken);
    std::string loading;
    try {
        LoadNEData(path);
    } catch (const std::runtime_error& e) {
        loading = e.what();
    }
    // An empty text would mean that the direct load did not throw, leaving nothing to compare
    // with.
    ASSERT_FALSE(loading.empty());
    TDocumentPreload preload;
    // Start accepts the file although its contents are broken; the error waits for Take, with the
    // same text as a direct load.
    ASSERT_TRUE(preload.Start(path));
    try {
        preload.Take(path);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), loading);
    }
}

TEST_F(ReadingAhead, DroppedOrLeftReadingEndsWithItsOwner) {
    // A large file makes it likely that the reading is still running when it is dropped or its
    // owner is destroyed.
    const std::string path = Write("song.mid", SequenceFile(150000));
    {
        TDocumentPreload preload;
        ASSERT_TRUE(preload.Start(path));
        preload.Drop();
        EXPECT_FALSE(preload.Take(path));
    }
    {
        TDocumentPreload left;
        ASSERT_TRUE(left.Start(path)); // waited for by its destructor
    }
    SetDocumentPreload(nullptr);
    EXPECT_EQ(DocumentPreload(), nullptr);
}

} // namespace
