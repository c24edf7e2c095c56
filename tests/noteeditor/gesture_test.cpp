// Scripted gestures on a New document with the start view: x pixels are 55·x samples and key k
// is drawn on rows 8·(83−k) .. +7. Each step checks the notes, the selection and the history.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "noteeditor/support/editor_harness.h"
#include "support/note_editor_door.h"

namespace {

constexpr uint32_t Audible = TNoteFlags::DefaultFlags;
constexpr uint32_t AudibleSelected = Audible | TNoteFlags::Selected;
constexpr uint32_t Muted = TNoteFlags::Visible;
constexpr int32_t DefaultLevel = -624;

NoteValues N(uint32_t start, uint32_t end, int key, uint32_t flags = Audible,
             int32_t level = DefaultLevel) {
    return {start, end, key, level, 0, 1, 1, flags};
}

using Notes = std::vector<NoteValues>;

struct Gestures : ::testing::Test {
    EditorHarness H;
    TNoteEditor& E = *H.Editor;
    static int32_t Row(int k) { return EditorHarness::Row(k); }

    // Three notes made by New Note clicks, then the Edit tool.
    void SetupS1() {
        E.SetEditorMode(TEditorMode::NewNote);
        H.Click(200, Row(60));
        H.Click(400, Row(62));
        H.Click(600, Row(64));
        E.SetEditorMode(TEditorMode::Edit);
        ASSERT_EQ(H.Snapshot(),
                  (Notes{N(11000, 15410, 60), N(22000, 26410, 62), N(33000, 37410, 64)}));
    }
};

TEST_F(Gestures, NewNoteClickCreatesDefaultNoteAtPressTime) {
    H.Doc->Saved = 1;
    E.SetEditorMode(TEditorMode::NewNote);
    H.Click(200, Row(60));
    EXPECT_EQ(H.Snapshot(), (Notes{N(11000, 15410, 60)}));
    EXPECT_TRUE(H.Group().Empty());
    EXPECT_EQ(H.Doc->Saved, 0);
    EXPECT_EQ(E.EditorMode(), TEditorMode::NewNote);
    E.UndoStep();
    EXPECT_TRUE(H.Snapshot().empty());
    E.RedoStep();
    EXPECT_EQ(H.Snapshot(), (Notes{N(11000, 15410, 60, AudibleSelected)}));
}

TEST_F(Gestures, NewNoteDragsRightAndLeft) {
    E.SetEditorMode(TEditorMode::NewNote);
    H.Press(200, Row(60));
    H.Move(300, Row(60));
    H.Release(300, Row(60));
    EXPECT_EQ(H.Snapshot(), (Notes{N(11000, 16501, 60)}));
    H.Press(500, Row(61));
    H.Move(400, Row(61));
    H.Release(400, Row(61));
    EXPECT_EQ(H.Snapshot(), (Notes{N(11000, 16501, 60), N(22001, 27500, 61)}));
}

// A click in the right margin of the view still makes the note at the press time.
TEST_F(Gestures, NewNoteClickInViewMarginLandsAtPress) {
    E.SetEditorMode(TEditorMode::NewNote);
    H.Click(996, Row(60)); // 996·55 = 54780, beyond the last time a drag may reach (993·55)
    H.Click(2, Row(61));
    EXPECT_EQ(H.Snapshot(), (Notes{N(110, 4520, 61), N(54780, 59190, 60)}));
}

TEST_F(Gestures, NewNoteClickNearPieceEndMayRunPastIt) {
    EditorHarness small(1.0); // 22050 samples: x 399 is the last pixel inside the piece
    small.Editor->SetEditorMode(TEditorMode::NewNote);
    small.Click(399, Row(60));
    small.Click(400, Row(61)); // outside the piece: not a press in the note area
    EXPECT_EQ(small.Snapshot(), (Notes{N(21945, 26355, 60)}));
}

TEST_F(Gestures, MoveDragWithOneMoveEvent) {
    SetupS1();
    H.Press(240, Row(60));
    H.Move(340, Row(62));
    H.Release(340, Row(62));
    EXPECT_EQ(H.Snapshot(), (Notes{N(16500, 20910, 62, AudibleSelected), N(22000, 26410, 62),
                                   N(33000, 37410, 64)}));
    EXPECT_EQ(H.Selection(), (Notes{N(16500, 20910, 62, AudibleSelected)}));
    E.UndoStep();
    EXPECT_EQ(H.Snapshot(), (Notes{N(11000, 15410, 60, AudibleSelected), N(22000, 26410, 62),
                                   N(33000, 37410, 64)}));
}

TEST_F(Gestures, MoveDroppedOutsideIsCancelledWithoutTrace) {
    SetupS1();
    H.Press(240, Row(60));
    H.Move(340, Row(62));
    H.Move(-20, Row(62));
    H.Release(-20, Row(62));
    EXPECT_EQ(H.Snapshot(), (Notes{N(11000, 15410, 60, AudibleSelected), N(22000, 26410, 62),
                                   N(33000, 37410, 64)}));
    EXPECT_EQ(H.Selection(), (Notes{N(11000, 15410, 60, AudibleSelected)}));
    E.UndoStep(); // no step was recorded: this undoes the creation of C
    EXPECT_EQ(H.Snapshot().size(), 2u);
    EXPECT_EQ(H.Snapshot()[1].Start, 22000u);
}

TEST_F(Gestures, ResizeEndThenOnsetOfSingleNote) {
    SetupS1();
    H.Click(240, Row(60));
    H.Press(278, Row(60));
    H.Move(400, Row(60));
    H.Release(400, Row(60));
    EXPECT_EQ(H.Snapshot()[0], N(11000, 22120, 60, AudibleSelected));
    H.Press(202, Row(60));
    H.Move(150, Row(60));
    H.Release(150, Row(60));
    EXPECT_EQ(H.Snapshot()[0], N(8140, 22120, 60, AudibleSelected));
    E.UndoStep();
    E.UndoStep();
    EXPECT_EQ(H.Snapshot()[0], N(11000, 15410, 60, AudibleSelected));
}

TEST_F(Gestures, EdgeOfMultiSelectionMovesAll) {
    SetupS1();
    E.SelectAll();
    H.Press(278, Row(60));
    H.Move(378, Row(60));
    H.Release(378, Row(60));
    EXPECT_EQ(H.Snapshot(),
              (Notes{N(16500, 20910, 60, AudibleSelected), N(27500, 31910, 62, AudibleSelected),
                     N(38500, 42910, 64, AudibleSelected)}));
    // Select All fixed the edges at 0 and the piece length; a move shifts fixed edges.
    EXPECT_EQ(H.Group().LeftEdge.Value(), 5500);
    EXPECT_EQ(H.Group().RightEdge.Value(), 661500); // clipped to the piece at commit
}

TEST_F(Gestures, DeleteToolSweepRecordsOneStepPerNote) {
    SetupS1();
    E.SetEditorMode(TEditorMode::Delete);
    H.Press(240, Row(60));
    H.Move(440, Row(62));
    H.Release(440, Row(62));
    EXPECT_EQ(H.Snapshot(), (Notes{N(33000, 37410, 64)}));
    E.UndoStep();
    EXPECT_EQ(H.Snapshot(), (Notes{N(22000, 26410, 62, AudibleSelected), N(33000, 37410, 64)}));
    E.UndoStep();
    EXPECT_EQ(H.Snapshot().size(), 3u);
    EXPECT_EQ(H.Snapshot()[0], N(11000, 15410, 60, AudibleSelected));
}

// A command that empties the slot in between does not stop the Delete tool.
TEST_F(Gestures, DeleteToolWorksAfterCommandEmptiedSlot) {
    SetupS1();
    E.SetEditorMode(TEditorMode::Delete);
    E.MuteSelectedNotes(); // empty selection: a step of edge marks, the slot emptied
    ASSERT_EQ(Door(E).CurrentOperation(), nullptr);
    H.Press(240, Row(60));
    H.Release(240, Row(60));
    EXPECT_EQ(H.Snapshot().size(), 2u);
}

TEST_F(Gestures, MuteTogglesEachNote) {
    SetupS1();
    H.Click(240, Row(60));
    E.MuteSelectedNotes();
    EXPECT_EQ(H.Snapshot()[0].Flags, Muted | TNoteFlags::Selected);
    E.SelectAll();
    E.MuteSelectedNotes();
    EXPECT_EQ(H.Snapshot(), (Notes{N(11000, 15410, 60, AudibleSelected),
                                   N(22000, 26410, 62, Muted | TNoteFlags::Selected),
                                   N(33000, 37410, 64, Muted | TNoteFlags::Selected)}));
}

TEST_F(Gestures, GlueModeMergesDraggedNoteAndUndoesInTwoSteps) {
    E.SetEditorMode(TEditorMode::NewNote);
    H.Click(200, Row(60));
    H.Click(400, Row(60));
    E.SetEditorMode(TEditorMode::Edit);
    E.ToggleGlueMode();
    H.Press(440, Row(60));
    H.Move(290, Row(60));
    H.Release(290, Row(60));
    EXPECT_EQ(H.Snapshot(), (Notes{N(11000, 18160, 60, AudibleSelected)}));
    E.UndoStep();
    EXPECT_EQ(H.Snapshot(), (Notes{N(11000, 15410, 60), N(13750, 18160, 60, AudibleSelected)}));
    E.UndoStep();
    EXPECT_EQ(H.Snapshot(), (Notes{N(11000, 15410, 60), N(22000, 26410, 60, AudibleSelected)}));
}

TEST_F(Gestures, ClickSelectsAndClickOnEmptyAreaClears) {
    SetupS1();
    H.Click(240, Row(60));
    EXPECT_EQ(H.Selection().size(), 1u);
    E.SelectAll();
    H.Click(440, Row(62)); // a click on one note of a larger selection narrows it
    EXPECT_EQ(H.Selection(), (Notes{N(22000, 26410, 62, AudibleSelected)}));
    H.Click(800, Row(70));
    EXPECT_TRUE(H.Group().Empty());
    EXPECT_EQ(H.Snapshot()[1].Flags, Audible);
}

TEST_F(Gestures, CursorFollowsNotePartAndSelection) {
    SetupS1();
    struct Case {
        int32_t x;
        int key;
        TEditorCursor cursor;
    };
    // Nothing selected: a note's edges can be resized.
    for (Case c : {Case{202, 60, TEditorCursor::SizeWE}, Case{240, 60, TEditorCursor::Drag},
                   Case{278, 60, TEditorCursor::SizeWE}, Case{800, 70, TEditorCursor::Default}}) {
        H.Move(c.x, Row(c.key), 0);
        EXPECT_EQ(H.Window.Cursor, c.cursor) << c.x;
    }
    // Two selected: an edge only moves.
    E.SelectAll();
    H.Move(278, Row(60), 0);
    EXPECT_EQ(Door(E).CursorState(), TCursorState::Body);
    H.Move(-5, Row(60), 0);
    EXPECT_EQ(H.Window.Cursor, TEditorCursor::No);
}

// A note's edges are a quarter of its width, limited to 1..10 pixels: below 40 pixels they narrow
// with the note, and a note of one pixel or less is grabbed at its end from two pixels either side
// (its body, near the piece end). Each note starts at x 100 on key 60.
TEST_F(Gestures, EdgesOfNotesNarrowerThanFortyPixels) {
    struct Case {
        int32_t width;
        std::vector<std::pair<int32_t, TNotePart>> parts; // x relative to the note's start
    };
    const Case cases[] = {
        {40,
         {{-1, PartOnset},
          {9, PartOnset},
          {10, PartBody},
          {30, PartBody},
          {31, PartEnd},
          {40, PartEnd}}},
        {39,
         {{-2, PartNone},
          {-1, PartOnset},
          {8, PartOnset},
          {9, PartBody},
          {30, PartBody},
          {31, PartEnd},
          {39, PartEnd},
          {40, PartNone}}},
        {20,
         {{4, PartOnset},
          {5, PartBody},
          {15, PartBody},
          {16, PartEnd},
          {20, PartEnd},
          {21, PartNone}}},
        {8, {{1, PartOnset}, {2, PartBody}, {6, PartBody}, {7, PartEnd}}},
        {7, {{0, PartOnset}, {1, PartBody}, {6, PartBody}, {7, PartEnd}}},
        {3,
         {{-1, PartOnset},
          {0, PartOnset},
          {1, PartBody},
          {2, PartBody},
          {3, PartEnd},
          {4, PartNone}}},
        {2,
         {{-2, PartNone},
          {-1, PartOnset},
          {0, PartOnset},
          {1, PartBody},
          {2, PartEnd},
          {3, PartNone}}},
        {1,
         {{-3, PartNone}, {-1, PartEnd}, {0, PartEnd}, {1, PartEnd}, {3, PartEnd}, {4, PartNone}}},
        {0, {{-3, PartNone}, {-2, PartEnd}, {0, PartEnd}, {2, PartEnd}, {3, PartNone}}},
    };
    for (const Case& c : cases) {
        EditorHarness h;
        const TNote* note = h.Add(55 * 100, 55 * (100 + c.width) + (c.width == 0 ? 10 : 0), 60);
        for (const auto& [dx, part] : c.parts)
            EXPECT_EQ(Door(*h.Editor).NotePartAt(note, 100 + dx, Row(60)), part)
                << "width " << c.width << " at +" << dx;
        EXPECT_EQ(Door(*h.Editor).NotePartAt(note, 100, Row(61)), PartNone)
            << "width " << c.width << ", another key";
    }
    // A one-pixel note within five pixels of the piece end is moved, not resized, from its end.
    EditorHarness small(1.0); // 22050 samples: the piece ends at x 400
    const TNote* last = small.Add(55 * 395, 55 * 396, 60);
    EXPECT_EQ(Door(*small.Editor).NotePartAt(last, 396, Row(60)), PartBody);
    const TNote* earlier = small.Add(55 * 393, 55 * 394, 62);
    EXPECT_EQ(Door(*small.Editor).NotePartAt(earlier, 394, Row(62)), PartEnd);
}

// Undo while a press on a note's edge waits for its first movement: the drag is forgotten, the
// movement changes nothing and nothing crashes.
TEST_F(Gestures, UndoDuringPendingDragForgetsTheDrag) {
    SetupS1();
    H.Click(240, Row(60));
    H.Press(278, Row(60));
    E.UndoStep(); // undoes the creation of C
    H.Move(400, Row(60));
    H.Release(400, Row(60));
    // The undone step's selection (none) came back; A stayed where it was.
    EXPECT_EQ(H.Snapshot(), (Notes{N(11000, 15410, 60), N(22000, 26410, 62)}));
}

// S1's A spans x 200..280 on key 60, B 400..480 on key 62, C 600..680 on key 64.
TEST_F(Gestures, RubberBandSelectsNotesWhollyInside) {
    SetupS1();
    struct Case {
        int32_t x0, y0, x1, y1;
        size_t selected;
    };
    const Case cases[] = {
        {190, Row(63), 490, Row(59), 2}, // A and B
        {490, Row(59), 190, Row(63), 2}, // the same band drawn the other way
        {210, Row(63), 490, Row(59), 1}, // touches A only: B
        {190, Row(61), 490, Row(59), 1}, // key rows 59..61: A
    };
    for (const Case& c : cases) {
        H.Press(c.x0, c.y0);
        EXPECT_EQ(E.EditorMode(), TEditorMode::RubberBand);
        H.Move(c.x1, c.y1);
        H.Release(c.x1, c.y1);
        EXPECT_EQ(E.EditorMode(), TEditorMode::Edit);
        EXPECT_EQ(H.Selection().size(), c.selected) << c.x0 << " " << c.x1;
    }
    // A note-area band binds the edges to the selection's first and last-ending copies.
    EXPECT_EQ(H.Group().LeftEdge.Value(), 11000);
    EXPECT_EQ(H.Group().RightEdge.Value(), 15410);
}

TEST_F(Gestures, ZeroWidthBandClearsInReplaceModeAndKeepsInAddMode) {
    SetupS1();
    E.SelectAll();
    H.Click(800, Row(70));
    EXPECT_TRUE(H.Group().Empty());
    EXPECT_EQ(H.Group().RightEdge.Value(), 0);
    E.SelectAll();
    E.SetSelectionMode(TSelectionMode::Add);
    H.Click(800, Row(70));
    EXPECT_EQ(H.Group().Size(), 3u);
    EXPECT_EQ(H.Group().RightEdge.Value(), 661500); // the edges saved at the band's start
    // In add mode a click on a selected note deselects it.
    H.Click(240, Row(60));
    EXPECT_EQ(H.Group().Size(), 2u);
}

TEST_F(Gestures, RightPressDuringDragCommitsIt) {
    SetupS1();
    H.Press(240, Row(60));
    H.Move(340, Row(62));
    E.MainPaintBoxMouseDown(ButtonRight, RightButton | LeftButton, 340, Row(62));
    EXPECT_EQ(E.EditorMode(), TEditorMode::Edit);
    EXPECT_EQ(H.Snapshot()[0], N(16500, 20910, 62, AudibleSelected));
    H.Release(340, Row(62)); // the late release changes nothing more
    EXPECT_EQ(H.Snapshot()[0], N(16500, 20910, 62, AudibleSelected));
}

// A scroll during a note drag applies the move again: the copies follow the view.
TEST_F(Gestures, ScrollDuringDragMovesTheCopiesAlong) {
    SetupS1();
    H.Press(240, Row(60));
    H.Move(340, Row(60));
    E.ScrollTo(10, 0); // ten units (2200 samples) later
    H.Release(340, Row(60));
    EXPECT_EQ(H.Snapshot()[0], N(16500 + 2200, 20910 + 2200, 60, AudibleSelected));
}

TEST_F(Gestures, AutoScrollWhileDraggingBeyondTheEdge) {
    SetupS1();
    H.Press(240, Row(60));
    H.Move(1010, Row(60)); // 10 px beyond the right edge
    EXPECT_EQ(H.Window.TimerInterval, 97);
    H.Move(1239, Row(60));
    EXPECT_EQ(H.Window.TimerInterval, 21);
    H.Move(1300, Row(60));
    EXPECT_EQ(H.Window.TimerInterval, 20);
    E.AutoScrollTimerTimer(); // one step: 250 / 15 = 16 units
    EXPECT_EQ(E.ViewState().ScrollX, 16);
    H.Move(990, Row(60)); // back inside: the timer stops
    EXPECT_EQ(H.Window.TimerInterval, 0);
    H.Release(990, Row(60));
    // Dragged from 240 px to 990 px of a view moved by 16 units: 750·55 + 16·220 samples.
    EXPECT_EQ(H.Selection(),
              (Notes{N(11000 + 41250 + 3520, 15410 + 41250 + 3520, 60, AudibleSelected)}));
}

TEST_F(Gestures, DragOnEmptyGroupDoesNothing) {
    SetupS1();
    H.Press(278, Row(60)); // selects A, arms the drag
    H.Group().Reset();     // the group went empty (as after an undo of the selection)
    H.Move(400, Row(60));
    H.Release(400, Row(60));
    EXPECT_EQ(H.Snapshot(), (Notes{N(11000, 15410, 60), N(22000, 26410, 62), N(33000, 37410, 64)}));
    EXPECT_EQ(E.EditorMode(), TEditorMode::Edit);
}

} // namespace
