/*
 * Checks the attribute tables, which read and write a note's fields by index, and the editor's
 * current state: the defaults for new notes, the press-time test, the drag edge and the committing
 * of an edit. The table tests work on loose notes, while the state tests run an editor in a
 * harness and read results from the view state, the document and the window's counters. Drag
 * operations are started and finished through Door.
 */
#include "noteeditor/editor_state.h"

#include <gtest/gtest.h>

#include "noteeditor/support/editor_harness.h"
#include "support/note_editor_door.h"

namespace {

TSimpleNote Value(uint32_t start, uint32_t end, uint8_t key, int32_t level, uint8_t prog,
                  uint8_t track, uint8_t chan) {
    TSimpleNote v;
    v.Init(start, end, key, level, prog, track, chan);
    return v;
}

TEST(AttributeTables, ReadAndWriteInTableOrder) {
    auto longs = MakeLongAttributes();
    auto bytes = MakeByteAttributes();
    ASSERT_EQ(longs.Size(), 3u);
    ASSERT_EQ(bytes.Size(), 4u);
    TSimpleNote n = Value(1000, 1500, 40, -600, 5, 2, 3);
    EXPECT_EQ(longs.Table[LongStart].Get(n), 1000u);
    EXPECT_EQ(longs.Table[LongDuration].Get(n), 500u);
    EXPECT_EQ(longs.Table[LongLevel].Get(n), static_cast<uint32_t>(-600)); // bit pattern
    EXPECT_EQ(bytes.Table[ByteKey].Get(n), 40);
    EXPECT_EQ(bytes.Table[ByteChannel].Get(n), 3);
    EXPECT_EQ(bytes.Table[ByteTrack].Get(n), 2);
    EXPECT_EQ(bytes.Table[ByteProgram].Get(n), 5);
    longs.Table[LongStart].Set(n, 2000); // moves, keeps the length
    EXPECT_EQ(n.EndTime(), 2500u);
}

// Copying start and duration in table order gives the template's start and length; any other
// order gives another end.
TEST(AttributeTables, CopyAttributesUsesTableOrder) {
    auto longs = MakeLongAttributes();
    auto bytes = MakeByteAttributes();
    const TSimpleNote tmpl = Value(5000, 5300, 60, -100, 9, 4, 7);
    TSimpleNote a = Value(1000, 2000, 40, -600, 0, 1, 1);
    TSimpleNote b = Value(8000, 8100, 41, -700, 0, 1, 1);
    std::vector<TSimpleNote*> copies{&a, &b};
    // Flags follow the table: start, duration, level. Note a goes from 1000-2000 to 5000-6000 and
    // then, with the length 300, to 5000-5300.
    longs.CopyAttributes(copies, &tmpl, {true, true, false});
    // Here the flags select channel and program, entries 1 and 3 of the byte table, which is what
    // WorkingList holds afterwards.
    bytes.CopyAttributes(copies, &tmpl, {false, true, false, true});
    for (TSimpleNote* c : copies) {
        EXPECT_EQ(c->Time(), 5000u);
        EXPECT_EQ(c->EndTime(), 5300u);
        EXPECT_EQ(c->Channel, 7);
        EXPECT_EQ(c->Program, 9);
    }
    EXPECT_EQ(a.Level, -600);
    EXPECT_EQ(b.Key, 41);
    EXPECT_EQ(bytes.WorkingList, (std::vector<int>{1, 3}));

    // Duration first, then start: the old start's end is moved along, not the template's length.
    TSimpleNote c = Value(1000, 2000, 40, 0, 0, 1, 1);
    // 1000-2000 first shrinks to 1000-1300; setting the start then moves that length to 5000-5300.
    longs.Table[LongDuration].Set(c, longs.Table[LongDuration].Get(tmpl));
    longs.Table[LongStart].Set(c, longs.Table[LongStart].Get(tmpl));
    EXPECT_EQ(c.EndTime(), 5300u);
    TSimpleNote d = Value(1000, 2000, 40, 0, 0, 1, 1);
    longs.CopyAttributes(std::vector<TSimpleNote*>{&d}, &tmpl, {false, false, false});
    EXPECT_EQ(d.Time(), 1000u); // no flag set: nothing changes
}

TEST(CurrentState, DefaultsAndPressTime) {
    EditorHarness h;
    TNECurrentState& s = h.Editor->ViewState();
    struct {
        int velocity;
        int32_t level;
    } levels[] = {{100, -624}, {127, 0}, {0, -2934}};
    for (auto c : levels) {
        // A fresh value set per round changes the velocity alone, so the duration, channel, track
        // and patch checked below are still the defaults.
        TNEDefaultNoteValues d;
        d.Velocity = c.velocity;
        h.Editor->SetDefaultNoteValues(d);
        EXPECT_EQ(s.DefaultLevel(), c.level) << c.velocity;
    }
    EXPECT_EQ(s.DefaultDuration(), 4410);
    EXPECT_EQ(s.DefaultChannel(), 1);
    EXPECT_EQ(s.DefaultTrack(), 1);
    EXPECT_EQ(s.DefaultPatch(), 0);
    EXPECT_EQ(s.BarUnderMouse.Beats, 4);
    EXPECT_TRUE(s.ShiftToggleArmed);
    EXPECT_FALSE(s.PopupPaste);
    // At 55 samples a pixel these are columns 7 and 993.
    EXPECT_EQ(s.FirstVisibleTime(), 385);
    EXPECT_EQ(s.LastVisibleTime(), 993 * 55);

    s.MouseX = 100; // 5500
    // The mouse is at time 5500: a distance of 9 counts as near on both sides, 10 no longer does.
    s.PressTime = 5500 - 9;
    EXPECT_TRUE(s.IsNearPressTime());
    s.PressTime = 5500 + 9;
    EXPECT_TRUE(s.IsNearPressTime());
    s.PressTime = 5500 - 10;
    EXPECT_FALSE(s.IsNearPressTime());
}

TEST(CurrentState, DragEdgeFollowsDragKind) {
    EditorHarness h;
    TNoteEditor& e = *h.Editor;
    TNECurrentState& s = e.ViewState();
    struct {
        TDragKind kind;
        TDragKind edge;
    } cases[] = {{TDragKind::None, TDragKind::None},
                 {TDragKind::Move, TDragKind::None},
                 {TDragKind::Onset, TDragKind::Onset},
                 {TDragKind::End, TDragKind::End}};
    // The kind comes with the operation of the drag; the drag's end clears it.
    const auto drag = [&](TDragKind kind) {
        if (kind == TDragKind::None)
            Door(e).FinishDrag();
        else if (kind == TDragKind::Move)
            Door(e).NewMoveOperation();
        else
            Door(e).NewResizeOperation(kind);
    };
    // The cases share one editor, so Onset and End replace the drag before them without a
    // FinishDrag between. Move is a drag without an edge, which is why DragEdge gives None for it.
    for (auto c : cases) {
        drag(c.kind);
        EXPECT_EQ(s.DragEdge(), c.edge);
    }
    e.SetEditorMode(TEditorMode::NewNote);
    s.SetDragEdge(TDragKind::Onset);
    EXPECT_EQ(e.EditorMode(), TEditorMode::NoteDrag);
    EXPECT_EQ(Door(e).DragKind(), TDragKind::Onset);
    // The mode is already NoteDrag at this call, and that becomes the mode to go back to; NewNote
    // is forgotten.
    s.SetDragEdge(TDragKind::End);
    EXPECT_EQ(Door(e).DragKind(), TDragKind::End);
    s.SetDragEdge(TDragKind::None); // restores the mode, leaves the drag kind
    EXPECT_EQ(Door(e).DragKind(), TDragKind::End);
    EXPECT_EQ(e.EditorMode(), TEditorMode::NoteDrag); // the previous mode was the drag itself
    s.SetDragEdge(static_cast<TDragKind>(7));         // no edge: nothing
    EXPECT_EQ(Door(e).DragKind(), TDragKind::End);
}

TEST(CurrentState, CommitEditRecordsMarksUnsavedAndRefreshes) {
    EditorHarness h;
    TNoteEditor& e = *h.Editor;
    TNote* a = h.Add(1000, 2000, 60);
    e.SelectionGroup().AddNote(a);
    // Saved and the counters are fixed after the setup, so what changes later comes from the edit
    // and its commit.
    h.Doc->Saved = 1;
    const int rebuilt = h.Window.TrackPanelRebuilt;
    const int invalidated = h.Window.Invalidated;
    // The end is set on the group's entry, not on a itself; after CommitEdit a has to end at 3000.
    e.SelectionGroup().Order.front()->SetEnd(3000);
    EXPECT_TRUE(e.ViewState().CommitEdit(true));
    EXPECT_EQ(h.Doc->Saved, 0);
    EXPECT_EQ(a->EndTime(), 3000u);
    EXPECT_EQ(e.ViewState().VisibleNotes, (TNoteArray{a}));
    EXPECT_GT(h.Window.TrackPanelRebuilt, rebuilt);
    EXPECT_GT(h.Window.Invalidated, invalidated);
    // Without repaint the window is left alone.
    const int rebuilt2 = h.Window.TrackPanelRebuilt;
    // Nothing was edited since the last commit, yet the result is true.
    EXPECT_TRUE(e.ViewState().CommitEdit(false));
    EXPECT_EQ(h.Window.TrackPanelRebuilt, rebuilt2);
}

} // namespace
