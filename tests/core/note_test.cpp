// Note values: flags, copies, velocity, key names and the setters of a note
// inside a container.

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "core/note.h"
#include "core/note_container.h"

namespace {

// The largest time a 32-bit position can hold, where the setters below must stop instead of
// wrapping round.
constexpr uint32_t MaxTime = 0xFFFFFFFFu;

TEST(NoteValue, FreshValueIsAudibleVisibleUntagged) {
    TSimpleNote v;
    // Only the two top bits are set in a fresh flag word, for a bare value and for a note made by
    // AddNote alike.
    EXPECT_EQ(v.FlagWord(), 0xC0000000u);
    EXPECT_EQ(v.Tag, 0u);
    TNotes notes;
    TNote* n = notes.AddNote(0, 10, 0, 0, 0, 0, 1);
    EXPECT_EQ(n->FlagWord(), 0xC0000000u);
    EXPECT_EQ(n->Tag, 0u);
}

TEST(NoteValue, AssignCopiesFlagsButNotTagWhileCopyCopiesBoth) {
    TSimpleNote src;
    src.Init(100, 200, 5, -40, 7, 3, 9);
    src.Tag = 5;
    // Selected is not among the default bits, so the equal flag words below cannot come from the
    // target's own initial flags.
    src.SetFlagWord(TNoteFlags::Selected | TNoteFlags::MarkA | TNoteFlags::Sounding);

    TSimpleNote assigned;
    assigned.Assign(src);
    EXPECT_EQ(assigned.Tag, 0u);
    EXPECT_EQ(assigned.FlagWord(), src.FlagWord());
    EXPECT_TRUE(TSimpleNote::SameValues(assigned, src));

    TSimpleNote copied(src);
    EXPECT_EQ(copied.Tag, 5u);
    EXPECT_EQ(copied.FlagWord(), src.FlagWord());
}

TEST(NoteValue, AssignReadsTimesThroughGetters) {
    TNotes notes;
    // The arguments are start, end, key, level, program, track and channel, as the checks below
    // read them back.
    TNote* n = notes.AddNote(1000, 5410, 36, -3, 4, 2, 1);
    TSimpleNote v;
    // A note in a container answers its times from its two events, so Assign must ask the getters;
    // copying the plain Start and End fields could miss the real times.
    v.Assign(*n);
    EXPECT_EQ(v.Start, 1000u);
    EXPECT_EQ(v.End, 5410u);
    EXPECT_EQ(v.Key, 36);
    EXPECT_EQ(v.Level, -3);
    EXPECT_EQ(v.Program, 4);
    EXPECT_EQ(v.Track, 2);
    EXPECT_EQ(v.Channel, 1);
    EXPECT_TRUE(TSimpleNote::SameValues(v, *n));
}

TEST(NoteValue, SameValuesComparesFlagWordNotTag) {
    TSimpleNote a, b;
    a.Init(1, 2, 3, 4, 5, 6, 7);
    b.Init(1, 2, 3, 4, 5, 6, 7);
    b.Tag = 9;
    EXPECT_TRUE(TSimpleNote::SameValues(a, b));
    b.SetFlags(TNoteFlags::Selected);
    EXPECT_FALSE(TSimpleNote::SameValues(a, b));
    // Taking the flag away again leaves Level as the only difference, so the last check cannot
    // pass because of the flags.
    b.ClearFlags(TNoteFlags::Selected);
    b.Level = 5;
    EXPECT_FALSE(TSimpleNote::SameValues(a, b));
}

TEST(NoteValue, VelocityFromLevel) {
    struct Case {
        int32_t level;
        int velocity;
    };
    // Between the ends the velocity drops by one for about every 23 units of level: -1548 costs 67
    // and gives 60. Levels above 0 stay at 127 and very low ones at 0, and the extreme integers
    // must clamp in the same way rather than overflow.
    const Case cases[] = {{0, 127},    {-11, 127},     {-12, 126},       {-1548, 60},
                          {-2922, 1},  {-2923, 0},     {-100000, 0},     {1, 127},
                          {5000, 127}, {INT32_MIN, 0}, {INT32_MAX, 127}, {71582789, 127}};
    for (const Case& c : cases) {
        EXPECT_EQ(VelocityFromLevel(c.level), c.velocity) << "level " << c.level;
        TSimpleNote v;
        v.Level = c.level;
        EXPECT_EQ(v.Velocity(), c.velocity);
    }
}

TEST(NoteValue, NoteNames) {
    struct Case {
        int key;
        const char* withH;
        const char* withoutH;
    };
    // Rows 232 and 255 show that the byte wraps before the name is taken: 232 + 24 = 256 becomes
    // 0, a C, while 232 % 12 = 4 would give E. Likewise 255 + 24 becomes 23, whose remainder 11 is
    // H or B.
    const Case cases[] = {{0, "C", "C"},   {1, "C#", "C#"}, {4, "E", "E"},  {9, "A", "A"},
                          {10, "B", "A#"}, {11, "H", "B"},  {83, "H", "B"}, {24, "C", "C"},
                          {232, "C", "C"}, {255, "H", "B"}, {84, "C", "C"}};
    for (const Case& c : cases) {
        EXPECT_EQ(NoteName(c.key, true), c.withH) << c.key;
        EXPECT_EQ(NoteName(c.key, false), c.withoutH) << c.key;
    }
}

// A key byte outside the 84 rows is named by its MIDI key (key index + 24, modulo 256), in the
// program's octaves: MIDI 60 is C-3, so MIDI 0 is C in octave -2; and a name and an octave give
// back the key byte.
TEST(NoteValue, NamesAndOctavesOfEveryMidiKey) {
    struct Case {
        int midi;
        const char* name;
    };
    const Case cases[] = {{0, "C--2"}, {11, "B--2"}, {12, "C--1"}, {23, "B--1"}, {24, "C-0"},
                          {60, "C-3"}, {107, "B-6"}, {108, "C-7"}, {127, "G-8"}, {255, "D#-19"}};
    for (const Case& c : cases) {
        // Adding 256 first keeps the left side of % from going negative: MIDI 0 gives 0 - 24 + 256
        // = 232, and MIDI 60 gives 292 % 256 = 36.
        const int key = (c.midi - LowestMidiKey + 256) % 256; // the byte a note holds
        EXPECT_EQ(MidiKeyOfByte(key), c.midi);
        EXPECT_EQ(NoteNameAndOctave(key, false), c.name) << c.midi;
        EXPECT_EQ(KeyOfNameAndOctave(c.midi % 12, OctaveOfKey(key)), key) << c.midi;
    }
    // Every byte value must survive the trip through name and octave, including those that wrap
    // past MIDI 255.
    for (int key = 0; key < 256; ++key)
        EXPECT_EQ(KeyOfNameAndOctave(MidiKeyOfByte(key) % 12, OctaveOfKey(key)), key);
    EXPECT_EQ(OctaveOfKey(0), 0);
    EXPECT_EQ(OctaveOfKey(TopKey), 6);
    // Past either end of the MIDI keys a name and octave stay at that end.
    EXPECT_EQ(MidiKeyOfByte(KeyOfNameAndOctave(11, HighestOctave)), 255);
    EXPECT_EQ(MidiKeyOfByte(KeyOfNameAndOctave(0, LowestOctave - 1)), 0);
}

TEST(NoteValue, PlainSetTimeKeepsLengthAndSaturates) {
    TSimpleNote v;
    v.Init(100, 150, 0, 0, 0, 0, 1);
    v.SetTime(1000);
    EXPECT_EQ(v.Start, 1000u);
    EXPECT_EQ(v.End, 1050u);
    // The length is 50, so the end would pass the limit by 40. It stops at MaxTime and the length
    // shrinks to 10, while the start goes where it was asked to.
    v.SetTime(MaxTime - 10);
    EXPECT_EQ(v.End, MaxTime); // not wrapped to 39
    EXPECT_EQ(v.Start, MaxTime - 10);
}

TEST(NoteValue, PlainOnsetIgnoresOverriddenTime) {
    // An export event reports its own time but still knows the note's start.
    struct Event : TSimpleNote {
        uint32_t at = 0;
        uint32_t Time() const override { return at; }
        void SetTime(uint32_t t) override { at = t; }
    } e;
    e.Init(300, 400, 0, 0, 0, 0, 1);
    // This changes only the event's own time; the Start and End set by Init stay at 300 and 400.
    e.SetTime(400);
    EXPECT_EQ(e.Time(), 400u);
    // GetStart follows the overridden Time, whereas OnsetTime and GetOnset answer from the stored
    // start.
    EXPECT_EQ(e.GetStart(), 400u);
    EXPECT_EQ(e.OnsetTime(), 300u);
    EXPECT_EQ(e.GetOnset(), 300u);
    EXPECT_EQ(e.GetEnd(), 400u);
}

TEST(IndexedNote, SetStartAndSetEndClampToOneSample) {
    TNotes notes;
    TNote* n = notes.AddNote(100, 200, 5, 0, 0, 0, 1);
    // The end being set gives way and the other stays put: a start of 500 against an end of 200
    // becomes 199, and an end of 50 against a start of 100 becomes 101.
    n->SetStart(500);
    EXPECT_EQ(n->Time(), 199u);
    EXPECT_EQ(n->EndTime(), 200u);
    n->SetStart(100);
    n->SetEnd(50);
    EXPECT_EQ(n->Time(), 100u);
    EXPECT_EQ(n->EndTime(), 101u);
    n->SetEnd(300);
    EXPECT_EQ(n->Length(), 200u);
    // The generic getters answer from the events too.
    const TSimpleNote& value = *n;
    EXPECT_EQ(value.GetStart(), 100u);
    EXPECT_EQ(value.GetEnd(), 300u);
    EXPECT_EQ(value.GetOnset(), 100u);
    EXPECT_EQ(value.GetLength(), 200u);
}

TEST(IndexedNote, SetTimeNeverWrapsAndKeepsStartBeforeEnd) {
    TNotes notes;
    TNote* n = notes.AddNote(100, 200, 5, 0, 0, 0, 1);
    n->SetTime(MaxTime - 50);
    EXPECT_EQ(n->EndTime(), MaxTime);
    EXPECT_EQ(n->Time(), MaxTime - 50);
    // With the end already at the limit, the start is pulled back by one so that the note keeps a
    // length of 1.
    n->SetTime(MaxTime);
    EXPECT_EQ(n->EndTime(), MaxTime);
    EXPECT_EQ(n->Time(), MaxTime - 1);
    EXPECT_EQ(notes.EndTime(), MaxTime);
    // The note keeps the length of 1 it was squeezed to, so it now ends at 1; the former length of
    // 100 does not come back.
    n->SetTime(0);
    EXPECT_EQ(n->Time(), 0u);
    EXPECT_EQ(n->EndTime(), 1u);
    EXPECT_EQ(notes.Events()[0], &n->StartEvent);
    EXPECT_EQ(notes.Events()[1], &n->EndEvent);
}

TEST(IndexedNote, SetValuesMovesKeyTrackAndFlags) {
    TNotes notes;
    TNote* n = notes.AddNote(100, 200, 5, 0, 0, 0, 1);
    n->Tag = 3;
    TSimpleNote v;
    v.Init(1000, 1500, 7, -20, 9, 4, 2);
    v.SetFlagWord(TNoteFlags::Visible | TNoteFlags::Selected);
    n->SetValues(v);
    EXPECT_TRUE(TSimpleNote::SameValues(*n, v));
    EXPECT_EQ(n->Tag, 3u);
    EXPECT_EQ(notes.KeyMap(5).Notes().Size(), 0);
    EXPECT_EQ(notes.KeyMap(7).Notes().Size(), 1);
    // Moving to track 4 extends the list to tracks 0 to 4. The track the note left keeps its
    // entry, with a count of 0.
    ASSERT_EQ(notes.Tracks.size(), 5u);
    EXPECT_EQ(notes.Tracks[0].Count, 0);
    EXPECT_EQ(notes.Tracks[4].Count, 1);
}

TEST(IndexedNote, MoveToKeepsTheObjectItsFlagsAndTag) {
    TNotes a, b;
    TNote* n = a.AddNote(10, 20, 3, -7, 1, 2, 3);
    n->Tag = 8;
    n->SetFlags(TNoteFlags::MarkB);
    const uint64_t id = n->Serial();
    n->MoveTo(b);
    EXPECT_TRUE(a.Notes().Empty());
    // Once the note from track 2 is gone, the emptied container is back to a single track entry.
    EXPECT_EQ(a.Tracks.size(), 1u);
    ASSERT_EQ(b.Notes().Size(), 1);
    // The same object changes containers, so pointers to the note stay valid after the move.
    EXPECT_EQ(b.Notes()[0], n);
    EXPECT_EQ(n->Owner, &b);
    EXPECT_EQ(n->Serial(), id);
    EXPECT_EQ(n->Tag, 8u);
    EXPECT_TRUE(n->HasFlags(TNoteFlags::MarkB));
    EXPECT_EQ(n->Time(), 10u);
    EXPECT_EQ(n->EndTime(), 20u);
    EXPECT_EQ(n->Level, -7);
    EXPECT_EQ(b.Tracks[2].Count, 1);
}

TEST(IndexedNote, DetachedNoteChangesOnlyItself) {
    TNotes notes;
    TNote* keep = notes.AddNote(0, 10, 1, 0, 0, 0, 1);
    TNote* n = notes.AddNote(5, 15, 1, 0, 0, 1, 1);
    notes.DetachNote(n);
    EXPECT_EQ(n->Owner, nullptr);
    EXPECT_EQ(n->Position(0), -1);
    // Without an owner the setters still work on the note itself, and its length of 10 is kept.
    // The container must not see any of this: its notes and its track list stay as the detach left
    // them.
    n->SetTime(100);
    n->SetKey(9);
    n->SetTrack(3);
    EXPECT_EQ(n->Time(), 100u);
    EXPECT_EQ(n->EndTime(), 110u);
    EXPECT_EQ(notes.Notes().Size(), 1);
    EXPECT_EQ(notes.Notes()[0], keep);
    EXPECT_EQ(notes.Tracks.size(), 1u);
    // A detached note belongs to whoever detached it, so the test has to delete it.
    delete n;
}

TEST(IndexedNote, IdentitiesAreUniqueAndIncreasing) {
    TNotes notes;
    TNote* a = notes.AddNote(0, 10, 0, 0, 0, 0, 1);
    TNote* b = notes.AddNote(0, 10, 0, 0, 0, 0, 1);
    EXPECT_LT(a->Serial(), b->Serial());
    EXPECT_EQ(a->StartEvent.Serial(), a->Serial());
    EXPECT_EQ(a->EndEvent.Serial(), a->Serial());
    TNoteIdentityLess less;
    // Null sorts before every note, and the order of two notes comes from their serials even when
    // all their values are equal.
    EXPECT_TRUE(less(nullptr, a));
    EXPECT_FALSE(less(a, nullptr));
    EXPECT_TRUE(less(a, b));
}

TEST(NoteFlags, ConcurrentBitChangesAreNotLost) {
    // The player thread toggles Sounding while the interface thread toggles
    // Selected on the same notes.
    TNotes notes;
    TNote* n = notes.AddNote(0, 10, 0, 0, 0, 0, 1);
    std::thread player([n] {
        for (int i = 0; i < 100000; ++i) {
            n->SetFlags(TNoteFlags::Sounding);
            n->ClearFlags(TNoteFlags::Sounding);
        }
    });
    for (int i = 0; i < 100000; ++i) {
        // Both operators must be atomic on the whole word: a separate read and write here could
        // put back an old Sounding bit or wipe out the other thread's change.
        n->Flags |= TNoteFlags::Selected;
        n->Flags &= ~TNoteFlags::Selected;
    }
    // The player may still be running, so a stale write from it would lose this bit.
    n->SetFlags(TNoteFlags::Selected);
    player.join();
    // The player's last step clears Sounding, so after the join the result does not depend on
    // timing.
    EXPECT_EQ(n->FlagWord(), 0xC0000000u | TNoteFlags::Selected);
}

TEST(NoteArray, SortedOperationsKeepIdentityOrder) {
    TNotes notes;
    TNote* a = notes.AddNote(50, 60, 0, 0, 0, 0, 1);
    TNote* b = notes.AddNote(10, 20, 0, 0, 0, 0, 1);
    TNote* c = notes.AddNote(30, 40, 0, 0, 0, 0, 1);
    TNoteArray arr;
    // The order is that of creation, a, b, c, and not of time, which would be b, c, a. Hence a
    // goes in front of c, and b lands between them at 1.
    EXPECT_EQ(arr.InsertSorted(c), 0);
    EXPECT_EQ(arr.InsertSorted(a), 0);
    EXPECT_EQ(arr.InsertSorted(b), 1);
    EXPECT_EQ(arr.InsertSorted(b), 1); // not twice
    EXPECT_EQ(arr, (TNoteArray{a, b, c}));
    EXPECT_EQ(arr.FindSorted(c), 2);
    EXPECT_TRUE(arr.EraseSorted(b));
    EXPECT_FALSE(arr.EraseSorted(b));
    EXPECT_EQ(arr.FindSorted(b), -1);
    EXPECT_EQ(arr, (TNoteArray{a, c}));
}

} // namespace
