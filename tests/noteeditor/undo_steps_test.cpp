// The window's Undo and Redo steps with their focusing rules. The view shows 0..55220 samples;
// a note at 300000 is out of view.

#include <gtest/gtest.h>

#include "noteeditor/support/editor_harness.h"
#include "support/note_editor_door.h"

namespace {

struct UndoSteps : ::testing::Test {
    EditorHarness H;
    TNoteEditor& E = *H.Editor;

    // One recorded step that moved a far note by 1000 samples.
    TNote* FarEdit() {
        TNote* n = H.Add(300000, 304410, 40);
        E.SelectionGroup().AddNote(n);
        E.SelectionGroup().Order.front()->SetTime(301000);
        E.ViewState().CommitEdit(true);
        E.SelectionGroup().Reset();
        return n;
    }
};

TEST_F(UndoSteps, FocusBeforeUndoFirstMovesTheViewThenUndoes) {
    TNote* n = FarEdit();
    H.Doc->Saved = 1;
    ASSERT_FALSE(E.IsNoteVisible(n));
    E.UndoStep();
    EXPECT_TRUE(E.IsNoteVisible(n));
    EXPECT_EQ(n->Time(), 301000u); // not undone yet
    EXPECT_EQ(H.Doc->Saved, 1);
    EXPECT_TRUE(E.UndoManager().CanUndo());
    E.UndoStep();
    EXPECT_EQ(n->Time(), 300000u);
    EXPECT_EQ(H.Doc->Saved, 0);

    // Redo: the step is in view now, so one press redoes.
    E.RedoStep();
    EXPECT_EQ(n->Time(), 301000u);
}

TEST_F(UndoSteps, FocusOptionsTable) {
    struct Case {
        bool focusOnUndo, focusBefore;
        bool movesView, undoneByFirstPress;
    };
    const Case cases[] = {
        {false, true, false, true},
        {false, false, false, true},
        {true, false, true, true},
        {true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.focusOnUndo << c.focusBefore);
        EditorHarness h;
        h.Options.FocusOnUndo = c.focusOnUndo;
        h.Options.FocusBeforeUndo = c.focusBefore;
        TNoteEditor& e = *h.Editor;
        TNote* n = h.Add(300000, 304410, 40);
        e.SelectionGroup().AddNote(n);
        e.SelectionGroup().Order.front()->SetTime(301000);
        e.ViewState().CommitEdit(true);
        e.SelectionGroup().Reset();
        e.UndoStep();
        EXPECT_EQ(e.ViewState().ScrollX != 0, c.movesView);
        EXPECT_EQ(n->Time() == 300000u, c.undoneByFirstPress);
    }
}

// A step with nothing to focus on (only edge marks) is undone at once: the view does not move,
// so the press goes on.
TEST_F(UndoSteps, StepWithoutNotesNeverBlocks) {
    H.Add(300000, 304410, 40);
    E.SelectionGroup().LeftEdge.SetTime(1000);
    E.ViewState().CommitEdit(true); // empty group: edge marks only
    ASSERT_FALSE(E.UndoManager().IsUndoInFocus());
    E.UndoStep();
    EXPECT_FALSE(E.UndoManager().CanUndo());
    E.RedoStep();
    EXPECT_FALSE(E.UndoManager().CanRedo());
}

// A redo step of selection records out of view: the redo focus looks only at changed notes, so
// focusing moves nothing and the press redoes.
TEST_F(UndoSteps, RedoOfSelectionOnlyStepNeverBlocks) {
    TNote* n = H.Add(300000, 304410, 40);
    E.SelectionGroup().AddNote(n);
    E.ViewState().CommitEdit(true);
    E.ScrollTo(0, 0);
    E.UndoStep(); // focuses first (the selection record names the note)
    E.UndoStep();
    ASSERT_FALSE(E.UndoManager().CanUndo());
    E.ScrollTo(0, 0);
    ASSERT_FALSE(E.UndoManager().IsRedoInFocus());
    E.RedoStep();
    EXPECT_FALSE(E.UndoManager().CanRedo());
}

TEST_F(UndoSteps, UndoRefreshesWhatTheViewStatePointsAt) {
    E.SetEditorMode(TEditorMode::NewNote);
    H.Click(200, EditorHarness::Row(60));
    E.SetEditorMode(TEditorMode::Edit);
    H.Move(240, EditorHarness::Row(60), 0);
    ASSERT_NE(E.ViewState().NoteUnderMouse, nullptr);
    const int panel = H.Window.TrackPanelRebuilt;
    E.UndoStep();
    EXPECT_EQ(E.ViewState().NoteUnderMouse, nullptr);
    EXPECT_TRUE(E.ViewState().VisibleNotes.empty());
    EXPECT_GT(H.Window.TrackPanelRebuilt, panel);
    E.RedoStep();
    EXPECT_NE(E.ViewState().NoteUnderMouse, nullptr);
    EXPECT_EQ(E.ViewState().VisibleNotes.size(), 1u);
}

TEST_F(UndoSteps, ClearUndoHistoriesEmptiesEveryHistory) {
    FarEdit();
    bool othersCleared = false;
    E.OnClearOtherHistories([&] { othersCleared = true; });
    Door(E).ClearUndoHistories();
    EXPECT_TRUE(othersCleared);
    EXPECT_FALSE(E.UndoManager().CanUndo());
    EXPECT_FALSE(E.Processor().CanUndo());
    EXPECT_TRUE(E.Processor().GetJournal().empty());
}

} // namespace
