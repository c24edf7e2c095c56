// The track list: counting, trimming and its stored form.

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "core/note_container.h"
#include "core/serial.h"
#include "core/tracks.h"

namespace {

std::vector<int32_t> Counts(const TTracks& t) {
    std::vector<int32_t> v;
    for (const auto& e : t)
        v.push_back(e.Count);
    return v;
}

TEST(Tracks, NoteOnTrackFiveGrowsTheList) {
    TNotes notes;
    ASSERT_EQ(notes.Tracks.size(), 1u);
    // The sixth argument is the track, so a one-entry list has to grow to six; the entries passed
    // over on the way stay at 0.
    TNote* n = notes.AddNote(0, 10, 0, 0, 0, 5, 1);
    EXPECT_EQ(Counts(notes.Tracks), (std::vector<int32_t>{0, 0, 0, 0, 0, 1}));
    // Detaching takes the note off track 5 but leaves it allocated, so the test deletes it. The
    // count falls from 1 to 0 and the idle tail goes.
    notes.DetachNote(n);
    delete n;
    EXPECT_EQ(notes.Tracks.size(), 1u);
}

TEST(Tracks, TrimmingKeepsNamedTracksAndEntryZero) {
    TTracks t;
    t.CountNote(5);
    t[3].Name = "Bass";
    // Trimming works from the end: idle entries 5 and 4 go, and named entry 3 stops it. Entries 1
    // and 2 are idle too but stay, since removing them would renumber track 3.
    t.UncountNote(5);
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[3].Name, "Bass");

    TTracks single;
    single.TrimIdle();
    EXPECT_EQ(single.size(), 1u);

    // Trimming happens only when a count drops from 1 to 0.
    TTracks two;
    two.CountNote(2);
    two.CountNote(2);
    two.UncountNote(2);
    EXPECT_EQ(two.size(), 3u);
    two.UncountNote(2);
    EXPECT_EQ(two.size(), 1u);
}

TEST(Tracks, WriteStoresNamesOnly) {
    TTracks t;
    t.CountNote(1);
    t[1].Name = "Hi";
    std::vector<uint8_t> data;
    TMemStream s(data);
    t.Write(s);
    // A big-endian count of 2, then a length and text for each name: length 0 for entry 0, length
    // 2 and "Hi" for entry 1. The note count of 1 is not stored.
    const std::vector<uint8_t> expected = {0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 2, 'H', 'i'};
    EXPECT_EQ(data, expected);
}

TEST(Tracks, ReadNamesIntoAListCountedByNotes) {
    TNotes notes;
    notes.AddNote(0, 10, 0, 0, 0, 1, 1); // tracks 0..1 in use
    std::vector<uint8_t> data = {0, 0, 0, 3, 0, 0, 0, 1, 'A', 0, 0, 0, 1, 'B', 0, 0, 0, 1, 'C'};
    TMemStream s(data);
    notes.Tracks.Read(s);
    ASSERT_EQ(notes.Tracks.size(), 4u);
    EXPECT_EQ(notes.Tracks[0].Name, "A");
    EXPECT_EQ(notes.Tracks[2].Name, "C");
    EXPECT_EQ(notes.Tracks[3].Name, "");
    // Reading names leaves the count made by AddNote alone.
    EXPECT_EQ(notes.Tracks[1].Count, 1);

    // Entries beyond the stored names keep theirs.
    TTracks longer;
    longer.CountNote(4);
    longer[4].Name = "Kept";
    std::vector<uint8_t> one = {0, 0, 0, 1, 0, 0, 0, 1, 'X'};
    TMemStream s1(one);
    longer.Read(s1);
    ASSERT_EQ(longer.size(), 5u);
    EXPECT_EQ(longer[0].Name, "X");
    EXPECT_EQ(longer[4].Name, "Kept");
}

TEST(Tracks, HugeCountInShortDataFailsWithoutGrowing) {
    // The count claims 4,294,967,295 names, but the four bytes after it hold only one empty name.
    // The next length has nothing to read.
    std::vector<uint8_t> data = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    TMemStream s(data);
    TTracks t;
    EXPECT_THROW(
        {
            try {
                t.Read(s);
            } catch (const std::runtime_error& e) {
                // The text is checked here; the rethrow is what lets EXPECT_THROW see the
                // exception.
                EXPECT_STREQ(e.what(), "Can't read byte from stream.");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_EQ(t.size(), 1u);
}

} // namespace
