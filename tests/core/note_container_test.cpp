// The note container: orders, queries, copies and the index-preserving steps.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/note_container.h"

namespace {

// Puts TNotes through its public calls and checks what the container reports afterwards. One
// change has to show up in several linked views: the ordered note list, the start and end events,
// the sounding set after each event, the map of each key and the track counts. Tests share no
// state, since each builds its own containers. Collect starts from an empty array because
// CollectNotes appends to the one it is given.
TNoteArray Collect(const TNoteMap& map, uint32_t t1, uint32_t t2) {
    TNoteArray out;
    map.CollectNotes(out, t1, t2);
    return out;
}

TEST(NoteContainer, AddNoteMakesEndAfterStart) {
    TNotes notes;
    // The values after the two times are key, level, program, track and channel. An end at or
    // before the start becomes start + 1, so 100..100 gives 100..101 and 300..200 gives 300..301.
    TNote* same = notes.AddNote(100, 100, 0, 0, 0, 0, 1);
    TNote* before = notes.AddNote(300, 200, 0, 0, 0, 0, 1);
    // No 32-bit end fits after a start of 0xFFFFFFFF, so the start steps back by one to leave room
    // for the end.
    TNote* last = notes.AddNote(0xFFFFFFFFu, 0, 0, 0, 0, 0, 1);
    EXPECT_EQ(same->Time(), 100u);
    EXPECT_EQ(same->EndTime(), 101u);
    EXPECT_EQ(before->Time(), 300u);
    EXPECT_EQ(before->EndTime(), 301u);
    EXPECT_EQ(last->Time(), 0xFFFFFFFEu);
    EXPECT_EQ(last->EndTime(), 0xFFFFFFFFu);
}

TEST(NoteContainer, EqualStartsAreOrderedByIdentityAndPositionsFollow) {
    TNotes notes;
    TNote* a = notes.AddNote(100, 300, 5, 0, 0, 0, 1);
    TNote* b = notes.AddNote(100, 200, 5, 0, 0, 0, 1);
    TNote* c = notes.AddNote(50, 400, 5, 0, 0, 0, 1);
    ASSERT_EQ(notes.Notes().Size(), 3);
    EXPECT_EQ(notes.Notes()[0], c);
    EXPECT_EQ(notes.Notes()[1], a);
    EXPECT_EQ(notes.Notes()[2], b);
    // Detaching hands the note back to the caller, who deletes it. b then has to report index 1
    // instead of 2.
    notes.DetachNote(a);
    delete a;
    EXPECT_EQ(c->Position(0), 0);
    EXPECT_EQ(b->Position(0), 1);
    EXPECT_EQ(b->Position(1), 1);
    EXPECT_EQ(notes.KeyMap(5).Notes().Size(), 2);
}

TEST(NoteContainer, EventsOrderEndsBeforeStartsAtEqualTimes) {
    TNotes notes;
    TNote* first = notes.AddNote(0, 100, 0, 0, 0, 0, 1);
    TNote* second = notes.AddNote(100, 200, 1, 0, 0, 0, 1);
    const auto& ev = notes.Events();
    ASSERT_EQ(ev.Size(), 4);
    EXPECT_EQ(ev[0], &first->StartEvent);
    EXPECT_EQ(ev[1], &first->EndEvent);
    EXPECT_EQ(ev[2], &second->StartEvent);
    EXPECT_EQ(ev[3], &second->EndEvent);
    // The last event at a time: the start after the end.
    EXPECT_EQ(notes.FindEventBefore(100), 2);
    // Events at the given time count too. At 99 just the start at 0 qualifies; -1 means that no
    // event is that early.
    EXPECT_EQ(notes.FindEventBefore(99), 0);
    EXPECT_EQ(notes.FindEventBefore(5000), 3);
    TNotes empty;
    EXPECT_EQ(empty.FindEventBefore(0), -1);
    TNotes later;
    later.AddNote(10, 20, 0, 0, 0, 0, 1);
    EXPECT_EQ(later.FindEventBefore(9), -1);
}

TEST(NoteContainer, SoundingSetsListWhatSoundsAfterEachEvent) {
    TNotes notes;
    TNote* a = notes.AddNote(0, 100, 0, 0, 0, 0, 1);
    TNote* b = notes.AddNote(50, 150, 1, 0, 0, 0, 1);
    // Events: a.start 0, b.start 50, a.end 100, b.end 150.
    EXPECT_EQ(notes.Sounding(0), (TNoteArray{a}));
    EXPECT_EQ(notes.Sounding(1), (TNoteArray{a, b}));
    EXPECT_EQ(notes.Sounding(2), (TNoteArray{b}));
    EXPECT_TRUE(notes.Sounding(3).empty());
    // A key map numbers its own events: b's start is event 0 here but event 1 in the whole
    // container.
    EXPECT_EQ(notes.KeyMap(1).Sounding(0), (TNoteArray{b}));
}

TEST(NoteContainer, CollectNotesRangeEdges) {
    TNotes notes;
    // Ends are exclusive: this note ends at 100 and so no longer sounds there.
    TNote* endsAtT1 = notes.AddNote(0, 100, 0, 0, 0, 0, 1);
    TNote* late = notes.AddNote(150, 400, 0, 0, 0, 0, 1);
    TNote* spans = notes.AddNote(10, 500, 0, 0, 0, 0, 1); // older start, newer identity
    TNote* atT1 = notes.AddNote(100, 120, 0, 0, 0, 0, 1);
    TNote* atT2 = notes.AddNote(200, 300, 0, 0, 0, 0, 1);
    TNote* after = notes.AddNote(201, 300, 0, 0, 0, 0, 1);
    (void)endsAtT1;
    (void)after;
    // Sounding at 100 in identity order, then starting in (100, 200] by start.
    const TNoteArray expected{spans, atT1, late, atT2};
    // late is older than spans but follows atT1, because it starts inside the range and belongs to
    // the second group. The start at 200 counts, the one at 201 does not.
    EXPECT_EQ(Collect(notes, 100, 200), expected);
    EXPECT_EQ(Collect(notes, 200, 100), expected);
    EXPECT_EQ(Collect(notes.KeyMap(0), 100, 200), expected);
    // Before the first event, after the last, and on an empty map.
    TNotes small;
    small.AddNote(100, 200, 0, 0, 0, 0, 1);
    EXPECT_TRUE(Collect(small, 0, 99).empty());
    EXPECT_TRUE(Collect(small, 200, 1000).empty());
    EXPECT_TRUE(Collect(TNotes(), 0, 1000).empty());
    // out is appended to, not emptied.
    TNoteArray out{nullptr};
    small.CollectNotes(out, 0, 100);
    EXPECT_EQ(out.size(), 2u);
}

TEST(NoteContainer, EndTimeFollowsTheLargestEnd) {
    TNotes notes;
    EXPECT_EQ(notes.EndTime(), 0u);
    // The first note to start is the last to end, so taking the end of the last note in order,
    // 300, would give the wrong answer.
    TNote* a = notes.AddNote(0, 500, 0, 0, 0, 0, 1);
    notes.AddNote(100, 300, 0, 0, 0, 0, 1);
    EXPECT_EQ(notes.EndTime(), 500u);
    notes.DetachNote(a);
    delete a;
    EXPECT_EQ(notes.EndTime(), 300u);
}

TEST(NoteContainer, KeyRangeCoversBothOrdersAndTheTopKey) {
    TNotes notes;
    // 3 and 7 are the bounds of the range asked for below and must be included; 0, 254 and 255
    // fall outside it.
    for (int k : {0, 3, 4, 7, 254, 255})
        notes.AddNote(10, 20, static_cast<uint8_t>(k), 0, 0, 0, 1);
    TNoteArray up, down, top;
    notes.CollectNotesInKeyRange(up, 3, 7, 0, 100);
    notes.CollectNotesInKeyRange(down, 7, 3, 0, 100);
    // 255 is the largest uint8_t, so a key counter of that type would wrap to 0 instead of passing
    // the bound.
    notes.CollectNotesInKeyRange(top, 255, 255, 0, 100);
    ASSERT_EQ(up.size(), 3u);
    EXPECT_EQ(up, down);
    EXPECT_EQ(up[0]->Key, 3);
    EXPECT_EQ(up[2]->Key, 7);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0]->Key, 255);
}

TEST(NoteContainer, SetKeyMovesBetweenKeyMapsOnly) {
    TNotes notes;
    TNote* n = notes.AddNote(10, 20, 3, 0, 0, 0, 1);
    n->SetKey(200);
    EXPECT_TRUE(notes.KeyMap(3).Notes().Empty());
    ASSERT_EQ(notes.KeyMap(200).Notes().Size(), 1);
    EXPECT_EQ(notes.KeyMap(200).Events().Size(), 2);
    EXPECT_EQ(notes.Notes().Size(), 1);
}

TEST(NoteContainer, MovingAcrossManyNotesKeepsSoundingSets) {
    TNotes notes;
    std::vector<TNote*> all;
    for (uint32_t i = 0; i < 40; ++i)
        all.push_back(notes.AddNote(i * 10, i * 10 + 25, 1, 0, 0, 0, 1));
    TNote* mover = all[3];
    mover->SetTime(350);
    mover->SetTime(5);
    mover->SetTime(200);
    // At 210 the notes starting at 190, 200 and 210 and the mover sound.
    TNoteArray at;
    notes.AppendSoundingAt(at, 210);
    // all[18] runs 180..205 and has ended by 210, while all[19] runs 190..215 and still sounds.
    EXPECT_EQ(at, (TNoteArray{mover, all[19], all[20], all[21]}));
    // Before the other note starting at 200, whose identity is newer.
    EXPECT_EQ(mover->Position(0), 19);
    EXPECT_EQ(notes.Notes()[20], all[20]);
}

TEST(NoteContainer, ClearKeepsTracksAndSongValues) {
    TNotes notes;
    notes.AddNote(0, 10, 0, 0, 0, 2, 1);
    notes.Tracks[1].Name = "Piano";
    notes.Tempo = 90;
    notes.Bars.AddBar(0, 4);
    notes.Clear();
    EXPECT_TRUE(notes.Notes().Empty());
    EXPECT_TRUE(notes.Events().Empty());
    EXPECT_TRUE(notes.KeyMap(0).Notes().Empty());
    ASSERT_EQ(notes.Tracks.size(), 3u);
    EXPECT_EQ(notes.Tracks[1].Name, "Piano");
    EXPECT_EQ(notes.Tracks[2].Count, 1); // left as it was
    EXPECT_EQ(notes.Tempo, 90);
    EXPECT_EQ(notes.Bars.size(), 1u);
}

TEST(NoteContainer, AssignMakesAnEqualCopyWithNewNotes) {
    TNotes src;
    TNote* a = src.AddNote(0, 10, 3, -4, 5, 2, 6);
    a->Tag = 7;
    a->SetFlags(TNoteFlags::Selected | TNoteFlags::MarkA);
    src.AddNote(5, 50, 4, 0, 0, 1, 1);
    src.Tracks[0].Name = "Zero";
    src.Tracks[2].Name = "Two";
    src.Copyright = "(c)";
    src.Tempo = 133.5;
    src.Numerator = 3;
    src.DenominatorExponent = 3;
    src.KeySignature = -2;
    src.Minor = true;
    src.Bars.AddBar(0, 3);
    src.Bars.AddBar(20000, 3);

    TNotes copy;
    copy.AddNote(1, 2, 0, 0, 0, 0, 1); // replaced
    copy.Assign(src);
    ASSERT_EQ(copy.Notes().Size(), 2);
    for (int i = 0; i < 2; ++i) {
        TNote* o = src.Notes()[i];
        TNote* c = copy.Notes()[i];
        EXPECT_NE(o, c);
        EXPECT_EQ(c->Owner, &copy);
        EXPECT_TRUE(TSimpleNote::SameValues(*o, *c));
        EXPECT_EQ(o->Tag, c->Tag);
    }
    EXPECT_EQ(copy.Tracks, src.Tracks);
    EXPECT_EQ(copy.Bars, src.Bars);
    EXPECT_EQ(copy.Copyright, "(c)");
    EXPECT_EQ(copy.Tempo, 133.5);
    EXPECT_EQ(copy.Numerator, 3);
    EXPECT_EQ(copy.DenominatorExponent, 3);
    EXPECT_EQ(copy.KeySignature, -2);
    EXPECT_TRUE(copy.Minor);
}

TEST(NoteContainer, AssignToItselfKeepsEverything) {
    TNotes notes;
    notes.AddNote(0, 10, 3, 0, 0, 1, 1);
    notes.AddNote(5, 15, 4, 0, 0, 0, 1);
    // Emptying the target first would destroy the source here, as they are the same object.
    notes.Assign(notes);
    EXPECT_EQ(notes.Notes().Size(), 2);
    EXPECT_EQ(notes.Tracks[1].Count, 1);
}

TEST(NoteContainer, CopyNotesIntoItselfCopiesEachNoteOnce) {
    TNotes notes;
    notes.AddNote(0, 10, 3, 0, 0, 1, 1);
    notes.AddNote(5, 15, 4, 0, 0, 0, 1);
    // The copies land in the list being read. A walk that followed its growth would copy the
    // copies too, while the result must be 2 + 2 notes.
    notes.CopyNotesFrom(notes);
    ASSERT_EQ(notes.Notes().Size(), 4);
    // A copy has the start of its original and a newer identity, so it sits right behind it:
    // starts 0, 0, 5, 5.
    EXPECT_EQ(notes.Notes()[1]->Time(), 0u);
    EXPECT_EQ(notes.Notes()[3]->Time(), 5u);
    EXPECT_EQ(notes.Tracks[1].Count, 2);
}

TEST(NoteContainer, SetTrackRecountsAndTrims) {
    TNotes notes;
    TNote* n = notes.AddNote(0, 10, 0, 0, 0, 3, 1);
    ASSERT_EQ(notes.Tracks.size(), 4u);
    // The only note of the last track moves higher: trimmed, then grown again.
    n->SetTrack(6);
    ASSERT_EQ(notes.Tracks.size(), 7u);
    // Entry 3 lost its only note and is there just to fill the gap below 6.
    EXPECT_EQ(notes.Tracks[3].Count, 0);
    EXPECT_EQ(notes.Tracks[6].Count, 1);
    n->SetTrack(0);
    EXPECT_EQ(notes.Tracks.size(), 1u);
    EXPECT_EQ(notes.Tracks[0].Count, 1);
}

} // namespace
