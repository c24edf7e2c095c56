// Operations driven through the editor's slot with the mouse set directly on the view state.
// The start view: x pixels are 55·x samples; the visible range for a resize is 385..54615.

#include <gtest/gtest.h>

#include "noteeditor/support/editor_harness.h"
#include "support/note_editor_door.h"

namespace {

constexpr uint32_t Audible = TNoteFlags::DefaultFlags;
constexpr uint32_t Sel = TNoteFlags::Selected;

// The references are bound in order, each from the one before, so the members must stay in this
// order.
struct Ops : ::testing::Test {
    EditorHarness H;
    TNoteEditor& E = *H.Editor;
    TNECurrentState& S = E.ViewState();
    TNoteGroup& G = E.SelectionGroup();

    // Writes the pointer position straight into the view state. No mouse event is handled, so the
    // test itself decides when an operation begins, applies and commits.
    void Mouse(int32_t x, int key) {
        S.MouseX = x;
        S.MouseY = EditorHarness::Row(key);
    }
    // Sets the whole press, including its time, because Begin and the drag distance are worked out
    // from it. Call it before BeginCurrentOperation.
    void PressAt(int32_t x, int key) {
        Mouse(x, key);
        S.PressX = x;
        S.PressY = S.MouseY;
        S.PressTime = E.TimeAtX(x);
    }
    // Operations change the selection's copies, and the notes follow at the commit. Tests read the
    // copy to see the state in between.
    TSimpleNote& Copy() { return *G.Order.front(); }
};

TEST_F(Ops, DefaultCommitRecordsOnlyAfterAChangingApply) {
    TNote* a = H.Add(1000, 2000, 40);
    G.AddNote(a);
    Door(E).NewMoveOperation();
    PressAt(100, 40);
    ASSERT_TRUE(Door(E).BeginCurrentOperation());
    Door(E).CommitCurrentOperation(); // no Apply: status 2, nothing recorded
    EXPECT_EQ(Door(E).CurrentOperation()->Status, OperationStatus::Ready);
    EXPECT_FALSE(E.UndoManager().CanUndo());
    // The new operation replaces the move in the slot. Run applies and commits it, so here there
    // is a change to record.
    Door(E).NewMuteSelectedOperation();
    Door(E).RunCurrentOperation();
    EXPECT_EQ(Door(E).CurrentOperation()->Status, OperationStatus::Recorded);
    EXPECT_TRUE(E.UndoManager().CanUndo());
}

TEST_F(Ops, ShiftKeepsLengthsAndWrapsKeys) {
    TNoteGroup::OrderList copies;
    // The list holds pointers into this vector, so the vector gets its full size first and must
    // not grow afterwards.
    std::vector<TSimpleNote> values(2);
    values[0].Init(1000, 2000, 83, 0, 0, 1, 1);
    values[1].Init(100, 600, 0, 0, 0, 1, 1);
    for (auto& v : values)
        copies.push_back(&v);
    ShiftNotes(copies, 1, -300); // key 83 → 84, key 0 → 1; the second note runs before 0
    EXPECT_EQ(values[0].Key, 84);
    EXPECT_EQ(values[0].Time(), 700u);
    EXPECT_EQ(values[0].Length(), 1000u);
    // Times are unsigned, so 100 - 300 is stored wrapped and read back as signed. The length is
    // still right because the subtraction wraps the same way.
    EXPECT_EQ(static_cast<int32_t>(values[1].Time()), -200);
    EXPECT_EQ(values[1].Length(), 500u); // the length survives running past 0
    ShiftNotes(copies, -2, 300);
    EXPECT_EQ(values[1].Key, 255); // the key byte wraps; clipping decides
    EXPECT_EQ(values[1].Time(), 100u);
}

// While the drag runs, copies and edges may lie outside the piece. Clipping waits for the commit,
// so dragging back loses nothing.
TEST_F(Ops, MoveShiftsCopiesAndFixedEdgesAndClipsAtCommit) {
    TNote* a = H.Add(1000, 5000, 40);
    G.AddNote(a);
    G.LeftEdge.SetTime(500);
    G.RightEdge.SetTime(9000);
    Door(E).NewMoveOperation();
    PressAt(100, 40); // 5500
    ASSERT_TRUE(Door(E).BeginCurrentOperation());
    Mouse(50, 42); // dt −2750, dk +2
    Door(E).ApplyCurrentOperation();
    // 1000 - 2750 = -1750, and the fixed edges shift by the same amount: 500 to -2250 and 9000 to
    // 6250. The commit then cuts the note and the left edge at 0.
    EXPECT_EQ(static_cast<int32_t>(Copy().Time()), -1750);
    EXPECT_EQ(Copy().Key, 42);
    EXPECT_EQ(G.LeftEdge.Value(), -2250);
    EXPECT_EQ(G.RightEdge.Value(), 6250);
    Door(E).CommitCurrentOperation();
    EXPECT_EQ(H.Snapshot(), (std::vector<NoteValues>{{0, 2250, 42, -624, 0, 1, 1, Audible | Sel}}));
    EXPECT_EQ(G.LeftEdge.Value(), 0);
    EXPECT_EQ(G.RightEdge.Value(), 6250);
}

TEST_F(Ops, MoveOfNoteFarBelowPieceStartIsDeleted) {
    TNote* a = H.Add(1000, 2000, 40);
    G.AddNote(a);
    Door(E).NewMoveOperation();
    // From 33000 back to 550 is a shift of -32450. The note would end at -30450, wholly before the
    // piece, so nothing is left to clip.
    PressAt(600, 40);
    Door(E).BeginCurrentOperation();
    Mouse(10, 40);
    Door(E).ApplyCurrentOperation();
    Door(E).CommitCurrentOperation();
    EXPECT_TRUE(H.Snapshot().empty());
}

TEST_F(Ops, MoveCancelledOutsideRestoresCopiesAndEdges) {
    TNote* a = H.Add(1000, 5000, 40);
    G.AddNote(a);
    G.RightEdge.SetTime(9000);
    Door(E).NewMoveOperation();
    PressAt(100, 40);
    Door(E).BeginCurrentOperation();
    Mouse(300, 50);
    Door(E).ApplyCurrentOperation();
    // The pointer leaves the rows only after a real change was applied, so the commit has to undo
    // that change in the copies and in the fixed edge.
    S.MouseY = 700; // below the 84 rows
    Door(E).CommitCurrentOperation();
    EXPECT_EQ(H.Selection(),
              (std::vector<NoteValues>{{1000, 5000, 40, -624, 0, 1, 1, Audible | Sel}}));
    EXPECT_EQ(G.RightEdge.Value(), 9000);
    EXPECT_FALSE(E.UndoManager().CanUndo());
}

// Resize of one note 1000..5000 dragged from its end (grab offset 0 at x such that 55x = 5005).
TEST_F(Ops, ResizeTable) {
    struct Case {
        const char* name;
        TDragKind dragKind;
        int32_t pressX, moveX;
        uint32_t start, end; // after the release
    };
    // The distance between press and edge is kept. Pressing at 5005 for the end at 5000 gives 5,
    // so x 200 yields 11000 - 5 = 10995. Pressing at 990 for the onset at 1000 gives -10, so x 50
    // yields 2750 + 10 = 2760. After a flip the old opposite edge stays put: x 10 gives 545..1000.
    const Case cases[] = {
        {"end later", TDragKind::End, 91, 200, 1000, 10995},
        {"end clamped to the view", TDragKind::End, 91, 1200, 1000, 54610},
        {"end dragged before the start flips to onset", TDragKind::End, 91, 10, 545, 1000},
        {"onset later", TDragKind::Onset, 18, 50, 2760, 5000},
        {"onset past the end flips to an end drag", TDragKind::Onset, 18, 200, 5000, 11010},
        {"onset close to the end", TDragKind::Onset, 18, 90, 4960, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorHarness h;
        TNoteEditor& e = *h.Editor;
        TNote* a = h.Add(1000, 5000, 40);
        e.SelectionGroup().AddNote(a);
        Door(e).NewResizeOperation(c.dragKind);
        // Mouse and press start at the same place, so Begin sees no movement yet and the distance
        // to the edge is the one at the press.
        e.ViewState().PressX = e.ViewState().MouseX = c.pressX;
        e.ViewState().PressY = e.ViewState().MouseY = EditorHarness::Row(40);
        e.ViewState().PressTime = e.TimeAtX(c.pressX);
        ASSERT_TRUE(Door(e).BeginCurrentOperation());
        e.ViewState().MouseX = c.moveX;
        Door(e).ApplyCurrentOperation();
        Door(e).CommitCurrentOperation();
        ASSERT_EQ(h.Snapshot().size(), 1u);
        EXPECT_EQ(h.Snapshot()[0].Start, c.start);
        EXPECT_EQ(h.Snapshot()[0].End, c.end);
    }
}

TEST_F(Ops, ResizeOnsetToExactlyTheEndGivesOneSample) {
    TNote* a = H.Add(1100, 5500, 40);
    G.AddNote(a);
    Door(E).NewResizeOperation(TDragKind::Onset);
    PressAt(20, 40); // grab offset 0
    Door(E).BeginCurrentOperation();
    Mouse(100, 40); // 5500 = the end: no flip, a zero-length copy
    Door(E).ApplyCurrentOperation();
    EXPECT_EQ(Copy().Length(), 0u);
    // The commit widens the empty copy to one sample, so no note of length 0 reaches the piece.
    Door(E).CommitCurrentOperation();
    EXPECT_EQ(H.Snapshot()[0].Start, 5500u);
    EXPECT_EQ(H.Snapshot()[0].End, 5501u);
}

// Two ways to refuse a resize: a target beyond the piece end, and a selection of more than one
// note. Both leave the status at Ready, so a commit has nothing to record.
TEST_F(Ops, ResizeRejectedMovesAndSeveralCopiesChangeNothing) {
    EditorHarness shortPiece(0.3); // 6615 samples
    TNoteEditor& e = *shortPiece.Editor;
    TNote* a = shortPiece.Add(1000, 5000, 40);
    e.SelectionGroup().AddNote(a);
    Door(e).NewResizeOperation(TDragKind::End);
    e.ViewState().PressX = e.ViewState().MouseX = 91;
    e.ViewState().PressY = e.ViewState().MouseY = EditorHarness::Row(40);
    e.ViewState().PressTime = e.TimeAtX(91);
    Door(e).BeginCurrentOperation();
    e.ViewState().MouseX = 200; // 11000: beyond the piece end, rejected
    Door(e).ApplyCurrentOperation();
    EXPECT_EQ(Door(e).CurrentOperation()->Status, OperationStatus::Ready);
    Door(e).CommitCurrentOperation();
    EXPECT_FALSE(e.UndoManager().CanUndo());

    TNote* b = H.Add(1000, 5000, 40);
    TNote* c = H.Add(6000, 7000, 41);
    G.AddNote(b);
    G.AddNote(c);
    Door(E).NewResizeOperation(TDragKind::End);
    PressAt(91, 40);
    Door(E).BeginCurrentOperation();
    Mouse(200, 40);
    EXPECT_FALSE(Door(E).ApplyCurrentOperation());
    EXPECT_EQ(Door(E).CurrentOperation()->Status, OperationStatus::Ready);
}

// A flip whose move is then rejected changed the copy without an accepted Apply: after the
// commit that recorded nothing the copy equals its note again.
TEST_F(Ops, CommitThatRecordedNothingReloadsTheCopies) {
    TNote* a = H.Add(1000, 5000, 40);
    G.AddNote(a);
    Door(E).NewResizeOperation(TDragKind::Onset);
    PressAt(18, 40); // grab offset −10
    Door(E).BeginCurrentOperation();
    // Onset dragged past the end, to an end beyond the piece: the flip happens, the move not.
    E.Document().Length = 6000;
    // The end would go to 22000 + 10 = 22010, far beyond the shortened piece of 6000.
    Mouse(400, 40);
    Door(E).ApplyCurrentOperation();
    Door(E).CommitCurrentOperation();
    EXPECT_TRUE(TSimpleNote::SameValues(Copy(), *a));
    // The mute commits the copies as they are. If the flipped copy had not been reloaded, its
    // wrong times would be written to the note here.
    Door(E).NewMuteSelectedOperation();
    Door(E).RunCurrentOperation();
    EXPECT_EQ(H.Snapshot()[0].Start, 1000u);
    EXPECT_EQ(H.Snapshot()[0].End, 5000u);
}

// A commit that records nothing and finds every copy equal to its note (a dialog cancelled)
// keeps the selection as it was: its order, which the clipboard and the dialogs follow.
TEST_F(Ops, CommitThatRecordedNothingKeepsAMatchingSelection) {
    TNote* a = H.Add(1000, 2000, 40);
    TNote* b = H.Add(3000, 4000, 41);
    // The later note is added first, so a selection rebuilt in time order would show up as a
    // changed front.
    G.AddNote(b);
    G.AddNote(a);
    // The base operation stands for one that makes no change when applied.
    Door(E).ReplaceOperation(std::make_unique<TNEOperation>(&S));
    Door(E).RunCurrentOperation();
    ASSERT_EQ(G.Order.size(), 2u);
    EXPECT_EQ(G.Order.front()->Time(), 3000u);
    EXPECT_EQ(G.LeftEdge.Note(), G.Order.back());
    EXPECT_EQ(G.RightEdge.Note(), G.Order.front());
}

TEST_F(Ops, CreateTable) {
    struct Case {
        const char* name;
        int32_t pressX, releaseX;
        std::vector<int32_t> moves;
        int key;
        uint32_t start, end;
        int resultKey;
    };
    // A click gives the default length of 4410 samples: 11000 + 4410 = 15410. In a drag the moving
    // side lands one sample after the pointer's time, so x 300 ends at 16501 and x 400 starts at
    // 22001. Crossing the press point swaps the sides.
    const Case cases[] = {
        {"click", 200, 200, {}, 60, 11000, 15410, 60},
        {"drag right", 200, 300, {300}, 60, 11000, 16501, 60},
        {"drag left", 500, 400, {400}, 61, 22001, 27500, 61},
        {"drag left of the start and back", 500, 600, {400, 600}, 61, 27500, 33001, 61},
        {"tiny drag within 9 samples is a click", 200, 200, {200}, 0, 11000, 15410, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorHarness h;
        h.Editor->SetEditorMode(TEditorMode::NewNote);
        h.Press(c.pressX, EditorHarness::Row(c.key));
        for (int32_t x : c.moves)
            h.Move(x, EditorHarness::Row(c.key));
        h.Release(c.releaseX, EditorHarness::Row(c.key));
        ASSERT_EQ(h.Snapshot().size(), 1u);
        EXPECT_EQ(h.Snapshot()[0],
                  (NoteValues{c.start, c.end, c.resultKey, -624, 0, 1, 1, Audible}));
        // The new note is left unselected and the tool stays active, so the next press can create
        // another note.
        EXPECT_TRUE(h.Editor->SelectionGroup().Empty());
        EXPECT_EQ(h.Editor->EditorMode(), TEditorMode::NewNote);
    }
}

// Begin still succeeds here. The refusal comes later and leaves neither a note nor an undo step.
TEST_F(Ops, CreateAtOrAfterThePieceEndMakesNothing) {
    E.Document().Length = 11001;
    Door(E).NewCreateOperation();
    PressAt(200, 60); // 11000: the one-sample note would end at the piece end
    ASSERT_TRUE(Door(E).BeginCurrentOperation());
    Door(E).ApplyCurrentOperation();
    Door(E).CommitCurrentOperation();
    EXPECT_TRUE(H.Snapshot().empty());
    EXPECT_FALSE(E.UndoManager().CanUndo());
}

// Velocity 127 becomes level 0, and a duration of 1.0 is 22050 samples, so the note ends at 11000
// + 22050 = 33050.
TEST_F(Ops, CreateUsesTheDefaultAttributes) {
    TNEDefaultNoteValues d;
    d.Velocity = 127;
    d.Duration = 1.0;
    d.Channel = 10;
    d.Track = 3;
    d.Patch = 42;
    E.SetDefaultNoteValues(d);
    E.SetEditorMode(TEditorMode::NewNote);
    H.Click(200, EditorHarness::Row(83));
    EXPECT_EQ(H.Snapshot(), (std::vector<NoteValues>{{11000, 33050, 83, 0, 42, 3, 10, Audible}}));
}

// Each note's own state is inverted, so a mixed selection stays mixed. The editor's command also
// empties the slot when it is done.
TEST_F(Ops, MuteSwapsAMixedSelectionNoteByNote) {
    TNote* a = H.Add(1000, 2000, 40);
    TNote* b = H.Add(3000, 4000, 40);
    a->ClearFlags(TNoteFlags::Sound);
    G.AddNote(a);
    G.AddNote(b);
    E.MuteSelectedNotes();
    EXPECT_TRUE(a->HasFlags(TNoteFlags::Sound));
    EXPECT_FALSE(b->HasFlags(TNoteFlags::Sound));
    EXPECT_EQ(Door(E).CurrentOperation(), nullptr);
}

// The delete counts as a recorded change even with nothing selected: the note stays, but the
// document is marked unsaved.
TEST_F(Ops, DeleteOnEmptySelectionRecordsAndMarksUnsaved) {
    H.Add(1000, 2000, 40);
    H.Doc->Saved = 1;
    E.DeleteSelectedNotes();
    EXPECT_EQ(H.Snapshot().size(), 1u);
    EXPECT_EQ(H.Doc->Saved, 0);
    EXPECT_TRUE(E.UndoManager().CanUndo());
}

// A stand-in for the dialog operations: sets every copy's level.
struct SetLevel : TNEOperation {
    // The counter belongs to the test, because the operation is owned by the editor and may be
    // gone when the test checks it.
    SetLevel(TNECurrentState* s, int32_t level, int* begun)
        : TNEOperation(s), Level(level), Begun(begun) {}
    bool Begin() override {
        ++*Begun;
        return TNEOperation::Begin();
    }
    // The level is written to the copies alone. Setting the status to Changed is what makes the
    // commit carry it over to the notes.
    bool Apply() override {
        for (TSimpleNote* c : State->Group().Order)
            c->Level = Level;
        Status = OperationStatus::Changed;
        return true;
    }
    int32_t Level;
    int* Begun;
};

TEST_F(Ops, DialogCommandsRunTheirOperationInTheSlot) {
    TNote* a = H.Add(1000, 2000, 40);
    TNote* b = H.Add(3000, 4000, 40);
    G.AddNote(a);
    int begun = 0;
    E.TransposeSelection(std::make_unique<SetLevel>(&S, -5, &begun));
    EXPECT_EQ(a->Level, -5);
    EXPECT_EQ(begun, 0); // commands run without Begin
    EXPECT_EQ(Door(E).CurrentOperation(), nullptr);
    // Note properties on an unselected note selects it alone first.
    E.SetEditorMode(TEditorMode::Delete);
    E.EditNoteProperties(b, std::make_unique<SetLevel>(&S, -7, &begun));
    EXPECT_EQ(begun, 1);
    EXPECT_EQ(b->Level, -7);
    // The first note kept its level, so it was no longer selected when the second operation ran.
    EXPECT_EQ(a->Level, -5);
    // The Delete tool got its operation back.
    EXPECT_NE(dynamic_cast<TNEDelete_Operation*>(Door(E).CurrentOperation()), nullptr);
    // Without a note the command ends before Begin, so the count stays at 1.
    E.EditNoteProperties(nullptr, std::make_unique<SetLevel>(&S, -9, &begun));
    EXPECT_EQ(begun, 1);
}

TEST_F(Ops, BadCursorStateMakesNoOperation) {
    TNote* a = H.Add(1000, 5000, 40);
    E.ViewState().NoteUnderMouse = a;
    ASSERT_EQ(Door(E).CursorState(), TCursorState::Idle);
    // An operation is put in the slot first, to show that the failed start clears it rather than
    // leaving it to run.
    Door(E).NewDeleteOperation();
    Door(E).StartDrag();
    EXPECT_EQ(Door(E).CurrentOperation(), nullptr);
    EXPECT_EQ(H.Window.Errors, (std::vector<std::string>{"Bad Cursor State"}));
    EXPECT_EQ(E.EditorMode(), TEditorMode::NoteDrag);
    // The mode changed to NoteDrag although no operation was made, so finishing the drag has to
    // cope with an empty slot and return to Edit.
    Door(E).FinishDrag();
    EXPECT_EQ(E.EditorMode(), TEditorMode::Edit);
    EXPECT_FALSE(E.UndoManager().CanUndo());
}

} // namespace
