// The note processor seen through the document, the group, the undo history and the
// processor's removed-notes list. Fixtures are a few notes on key 40.

#include <gtest/gtest.h>

#include "noteeditor/support/editor_harness.h"
#include "support/note_editor_door.h"

namespace {

constexpr uint32_t Audible = TNoteFlags::DefaultFlags;
constexpr uint32_t Sel = TNoteFlags::Selected;

NoteValues N(uint32_t start, uint32_t end, int32_t level, uint32_t flags = Audible, int key = 40) {
    return {start, end, key, level, 0, 1, 1, flags};
}
using Notes = std::vector<NoteValues>;

struct Processor : ::testing::Test {
    EditorHarness H;
    TNoteEditor& E = *H.Editor;
    TNoteProcessor& P = E.Processor();
    TNoteGroup& G = E.SelectionGroup();
    bool Commit() { return E.ViewState().CommitEdit(true); }
    std::size_t Removed() const { return static_cast<std::size_t>(P.RemovedNotes()->NoteCount()); }
    std::vector<TNoteProcessor::JournalKind> Kinds() const {
        std::vector<TNoteProcessor::JournalKind> k;
        for (auto& op : P.GetJournal())
            k.push_back(op.Kind);
        return k;
    }
};

TEST_F(Processor, CommitOfUnchangedCopiesRecordsSelectionAndEdges) {
    TNote* a = H.Add(1000, 5000, 40);
    TNote* b = H.Add(6000, 7000, 40);
    G.AddNote(a);
    G.AddNote(b);
    G.LeftEdge.SetTime(500);
    G.SavedLeftEdge = G.LeftEdge;
    G.SavedRightEdge = G.RightEdge;
    H.Doc->Saved = 1;
    EXPECT_TRUE(Commit());
    EXPECT_EQ(H.Doc->Saved, 0);
    using K = TNoteProcessor::JournalKind;
    EXPECT_EQ(Kinds(),
              (std::vector<K>{K::Separator, K::Selection, K::Selection, K::EdgeMark, K::EdgeMark}));
    EXPECT_TRUE(E.UndoManager().CanUndo());

    G.Reset();
    E.UndoStep();
    EXPECT_EQ(H.Selection(),
              (Notes{N(1000, 5000, -624, Audible | Sel), N(6000, 7000, -624, Audible | Sel)}));
    EXPECT_EQ(G.LeftEdge.Value(), 500); // the fixed edge came back
    EXPECT_FALSE(G.LeftEdge.IsBound());
    EXPECT_TRUE(G.RightEdge.IsBound());
}

TEST_F(Processor, DeletingTheSelectionIsOneStepBothWays) {
    H.Add(1000, 2000, 40);
    H.Add(3000, 4000, 41);
    H.Add(5000, 6000, 42);
    E.SelectAll();
    const Notes before = H.Snapshot();
    E.DeleteSelectedNotes();
    EXPECT_TRUE(H.Snapshot().empty());
    EXPECT_TRUE(G.Empty());
    EXPECT_EQ(Removed(), 3u);
    E.UndoStep();
    EXPECT_EQ(H.Snapshot(), before);
    EXPECT_EQ(G.Size(), 3u);
    EXPECT_EQ(G.LeftEdge.Value(), 0); // Select All's fixed edges
    EXPECT_EQ(G.RightEdge.Value(), 661500);
    E.RedoStep();
    EXPECT_TRUE(H.Snapshot().empty());
    EXPECT_FALSE(E.UndoManager().CanRedo());
}

// Deleted copies leave the group during the commit's walk: all of them empty it and fix both
// edges at 0; with a kept copy after them, the edges bound to deleted copies rebind to it.
TEST_F(Processor, DeletedCopiesLeaveTheGroupAsIfErasedOneByOne) {
    TNote* a = H.Add(1000, 2000, 40);
    TNote* b = H.Add(3000, 4000, 41);
    TNote* c = H.Add(5000, 6000, 42);
    const auto select = [&] {
        G.Reset();
        for (TNote* n : {a, b, c})
            G.AddNote(n);
        G.LeftEdge.SetNote(&G.Find(a)->second.Copy);
        G.RightEdge.SetNote(&G.Find(c)->second.Copy);
        G.SavedLeftEdge = G.LeftEdge;
        G.SavedRightEdge = G.RightEdge;
    };
    const auto mark = [&](TNote* n) { G.Find(n)->second.Copy.SetFlags(TNoteFlags::Deleted); };

    select();
    for (TNote* n : {a, b, c})
        mark(n);
    EXPECT_TRUE(Commit());
    EXPECT_TRUE(G.Empty());
    EXPECT_TRUE(H.Snapshot().empty());
    EXPECT_FALSE(G.LeftEdge.IsBound());
    EXPECT_FALSE(G.RightEdge.IsBound());
    EXPECT_EQ(G.LeftEdge.Value(), 0);
    EXPECT_EQ(G.RightEdge.Value(), 0);
    E.UndoStep();
    EXPECT_EQ(G.Size(), 3u);
    EXPECT_EQ(H.Selection().size(), 3u);

    select();
    mark(a);
    mark(b);
    G.Find(c)->second.Copy.SetTime(5100);
    EXPECT_TRUE(Commit());
    EXPECT_EQ(H.Snapshot(), (Notes{N(5100, 6100, -624, Audible | Sel, 42)}));
    EXPECT_EQ(G.Size(), 1u);
    EXPECT_FALSE(a->HasFlags(TNoteFlags::Selected));
    EXPECT_FALSE(b->HasFlags(TNoteFlags::Selected));
    EXPECT_TRUE(G.LeftEdge.IsBound());
    EXPECT_EQ(G.LeftEdge.Value(), 5100);
    EXPECT_EQ(G.RightEdge.Value(), 6100);
    E.UndoStep();
    EXPECT_EQ(H.Snapshot().size(), 3u);
    E.RedoStep();
    EXPECT_EQ(H.Snapshot(), (Notes{N(5100, 6100, -624, Audible | Sel, 42)}));
}

TEST_F(Processor, DeletingEverythingWithGlueIsStillOneUndo) {
    H.Add(1000, 2000, 40);
    H.Add(1500, 2500, 40);
    E.SetGlueNotes(true);
    E.SelectAll();
    E.DeleteSelectedNotes();
    EXPECT_TRUE(H.Snapshot().empty());
    E.UndoStep();
    EXPECT_EQ(H.Snapshot().size(), 2u);
    EXPECT_FALSE(E.UndoManager().CanUndo());
}

TEST_F(Processor, CreatedNoteTakesValuesButDefaultFlags) {
    TSimpleNote v;
    v.Init(100, 900, 50, -300, 7, 2, 3);
    v.SetFlagWord(TNoteFlags::Visible); // muted copy
    TSimpleNote gone;
    gone.Init(2000, 2100, 50, -300, 7, 2, 3);
    gone.SetFlags(TNoteFlags::Deleted); // clipped away before commit
    G.AddNewCopy(v);
    G.AddNewCopy(gone);
    EXPECT_TRUE(Commit());
    EXPECT_EQ(H.Snapshot(), (Notes{{100, 900, 50, -300, 7, 2, 3, Audible | Sel}}));
    using K = TNoteProcessor::JournalKind;
    EXPECT_EQ(Kinds(), (std::vector<K>{K::Separator, K::EdgeMark, K::EdgeMark, K::Created}));
}

// A selected note and an unselected visible one of the same key overlap: after any commit they
// are one note from the earlier start to the later end with the louder level; two undos restore
// both exactly.
TEST_F(Processor, GlueMergesOverlapsAndUndoesInTwoSteps) {
    TNote* a = H.Add(1000, 5000, 40, -600);
    H.Add(4000, 9000, 40, -100);
    const Notes before = H.Snapshot();
    E.SetGlueNotes(true);
    G.AddNote(a);
    EXPECT_TRUE(Commit());
    EXPECT_EQ(H.Snapshot(), (Notes{N(1000, 9000, -100, Audible | Sel)}));
    EXPECT_EQ(Removed(), 1u);
    E.UndoStep();
    E.UndoStep();
    EXPECT_FALSE(E.UndoManager().CanUndo());
    G.Reset();
    EXPECT_EQ(H.Snapshot(), before);
}

TEST_F(Processor, GlueTouchesNoteStartingExactlyAtTheEnd) {
    TNote* a = H.Add(1000, 5000, 40, -600);
    H.Add(5000, 6000, 40, -700);
    H.Add(5001, 6000, 41, -700); // another key: never merged
    E.SetGlueNotes(true);
    G.AddNote(a);
    Commit();
    EXPECT_EQ(H.Snapshot(),
              (Notes{N(1000, 6000, -600, Audible | Sel), N(5001, 6000, -700, Audible, 41)}));
}

TEST_F(Processor, GlueWithHiddenOverlapMergesNothingButKeepsItsStep) {
    TNote* a = H.Add(1000, 5000, 40, -600);
    TNote* hidden = H.Add(4000, 9000, 40, -100);
    hidden->ClearFlags(TNoteFlags::Visible);
    E.SetGlueNotes(true);
    G.AddNote(a);
    EXPECT_TRUE(Commit());
    EXPECT_EQ(H.Snapshot().size(), 2u);
    E.UndoStep(); // the (empty) glue step
    E.UndoStep(); // the edit step
    EXPECT_FALSE(E.UndoManager().CanUndo());
}

TEST_F(Processor, GlueWithNothingToGlueIsTakenBack) {
    TNote* a = H.Add(1000, 5000, 40);
    H.Add(8000, 9000, 40);
    E.SetGlueNotes(true);
    G.AddNote(a);
    G.LeftEdge.SetTime(200);
    Commit();
    // The take-back rebuilt the group from its selection records and kept the fixed edge.
    EXPECT_EQ(H.Selection(), (Notes{N(1000, 5000, -624, Audible | Sel)}));
    EXPECT_EQ(G.LeftEdge.Value(), 200);
    E.UndoStep();
    EXPECT_FALSE(E.UndoManager().CanUndo()); // only the edit step was kept
    EXPECT_EQ(P.GetCursor(), 0u);
}

TEST_F(Processor, NewStepAfterUndoDeletesUndoneCreationsForGood) {
    E.SetEditorMode(TEditorMode::NewNote);
    H.Click(200, EditorHarness::Row(60));
    H.Click(400, EditorHarness::Row(60));
    E.UndoStep();
    EXPECT_EQ(Removed(), 1u); // the undone note waits in the removed list
    EXPECT_TRUE(E.UndoManager().CanRedo());
    // The pointer rests on where the undone note was: the view state must not keep it.
    H.Move(440, EditorHarness::Row(60), 0);
    EXPECT_EQ(E.ViewState().NoteUnderMouse, nullptr);
    H.Click(600, EditorHarness::Row(60));
    EXPECT_EQ(Removed(), 0u); // detached and deleted
    EXPECT_FALSE(E.UndoManager().CanRedo());
    EXPECT_FALSE(P.CanRedo());
    EXPECT_EQ(H.Snapshot().size(), 2u);
}

// Undoing a step that took a hidden note into the group (the whole-track operations do that)
// must not leave it marked selected: the Selected bit comes from the note, not the record.
TEST_F(Processor, UndoNeverRestoresSelectedBitOfHiddenNote) {
    TNote* hidden = H.Add(1000, 2000, 40);
    hidden->ClearFlags(TNoteFlags::Visible);
    G.InsertNote(hidden);
    G.Order.front()->ClearFlags(TNoteFlags::Sound); // e.g. mute the track
    Commit();
    EXPECT_FALSE(hidden->HasFlags(TNoteFlags::Selected)); // the reload dropped the hidden note
    E.UndoStep();
    EXPECT_TRUE(hidden->HasFlags(TNoteFlags::Sound));
    EXPECT_FALSE(hidden->HasFlags(TNoteFlags::Selected));
    EXPECT_TRUE(G.Empty());
    E.RedoStep();
    EXPECT_FALSE(hidden->HasFlags(TNoteFlags::Sound));
    EXPECT_FALSE(hidden->HasFlags(TNoteFlags::Selected));
}

TEST_F(Processor, DeleteOnBandThatCaughtNothingRecordsEdgesOnly) {
    H.Add(1000, 2000, 40);
    G.Reset();
    G.LeftEdge.SetTime(3000); // a band from 3000 to 8000 that caught no note
    G.RightEdge.SetTime(8000);
    H.Doc->Saved = 1;
    const Notes before = H.Snapshot();
    E.DeleteSelectedNotes();
    EXPECT_EQ(H.Snapshot(), before);
    EXPECT_EQ(H.Doc->Saved, 0);
    ASSERT_TRUE(E.UndoManager().CanUndo());
    G.Reset();
    E.UndoStep();
    EXPECT_EQ(G.LeftEdge.Value(), 3000);
    EXPECT_EQ(G.RightEdge.Value(), 8000);
    EXPECT_TRUE(G.Empty());
}

TEST_F(Processor, RedoRestoresFixedAndBoundEdgesOfTheStep) {
    H.Add(1000, 2000, 40);
    H.Add(3000, 9000, 41);
    E.SelectAll(); // edges fixed at 0 and the piece length
    E.MuteSelectedNotes();
    E.SelectNone();
    E.UndoStep();
    EXPECT_EQ(G.LeftEdge.Value(), 0);
    EXPECT_EQ(G.RightEdge.Value(), 661500);
    E.SelectNone();
    E.RedoStep();
    EXPECT_FALSE(G.LeftEdge.IsBound());
    EXPECT_EQ(G.RightEdge.Value(), 661500);
    EXPECT_EQ(G.Size(), 2u); // the changed notes are selected again

    // Edges that followed copies follow the redone notes' first and last-ending copies.
    E.SelectNone();
    G.AddNote(H.Notes().Notes()[0]);
    G.AddNote(H.Notes().Notes()[1]);
    E.MuteSelectedNotes();
    E.UndoStep();
    E.SelectNone();
    E.RedoStep();
    ASSERT_TRUE(G.LeftEdge.IsBound());
    EXPECT_EQ(G.LeftEdge.Value(), 1000);
    EXPECT_EQ(G.RightEdge.Value(), 9000);
}

TEST_F(Processor, FocusUndoCentresOnLastSelectedNoteOfTheStep) {
    TNote* far1 = H.Add(200000, 204410, 40);
    TNote* far2 = H.Add(300000, 304410, 41);
    G.AddNote(far1);
    G.AddNote(far2);
    Commit(); // a step of selection records only
    EXPECT_FALSE(P.IsUndoInFocus());
    P.FocusUndo();
    EXPECT_TRUE(E.IsNoteVisible(far2));
    EXPECT_TRUE(P.IsUndoInFocus());
    // A step without any note: nothing to focus on.
    G.Reset();
    E.ScrollTo(0, 0);
    Commit();
    const int32_t x = E.ViewState().ScrollX;
    P.FocusUndo();
    EXPECT_EQ(E.ViewState().ScrollX, x);
}

// The focus queries find the step next to the cursor by where the steps begin: after undos, after
// a new step that drops the undone ones, and after a glue pass that is taken back again.
TEST_F(Processor, FocusFindsTheStepBesideTheCursorAfterUndoRedoAndNewSteps) {
    TNote* a = H.Add(200000, 204410, 40);
    TNote* b = H.Add(400000, 404410, 41);
    TNote* c = H.Add(600000, 604410, 42);
    const auto remove = [&](TNote* n) {
        G.Reset();
        G.AddNote(n);
        E.DeleteSelectedNotes();
    };
    const auto home = [&] { E.ScrollTo(0, 0); };
    remove(a);
    remove(b);
    remove(c);
    home();
    EXPECT_FALSE(P.IsUndoInFocus());
    P.FocusUndo();
    EXPECT_TRUE(E.IsNoteVisible(c));
    P.Undo();
    home();
    EXPECT_FALSE(P.IsRedoInFocus());
    P.FocusRedo();
    EXPECT_TRUE(E.IsNoteVisible(c));
    EXPECT_TRUE(P.IsRedoInFocus());
    home();
    P.FocusUndo();
    EXPECT_TRUE(E.IsNoteVisible(b));
    P.Undo();
    home();
    P.FocusRedo();
    EXPECT_TRUE(E.IsNoteVisible(b));

    E.SetGlueNotes(true); // the glue pass finds nothing to merge and is taken back
    remove(c);
    EXPECT_FALSE(P.CanRedo());
    home();
    P.FocusUndo();
    EXPECT_TRUE(E.IsNoteVisible(c));
    P.Undo();
    home();
    P.FocusUndo();
    EXPECT_TRUE(E.IsNoteVisible(a));
    P.FocusRedo();
    EXPECT_FALSE(E.IsNoteVisible(a));
    EXPECT_TRUE(E.IsNoteVisible(c));
    P.Undo();
    EXPECT_FALSE(P.CanUndo());
    EXPECT_EQ(H.Notes().NoteCount(), 3);
}

// A step of 200,000 records with the view far from its notes: the focus queries and both
// history steps read each record of the step a bounded number of times (they used to walk to
// the step's end once per record, which froze the program on a large Redo).
TEST_F(Processor, FocusOfAHugeStepReadsEachRecordABoundedNumberOfTimes) {
    constexpr int Count = 100000;
    for (int i = 0; i < Count; ++i) {
        const auto t = static_cast<uint32_t>(i % 40000);
        H.Notes().AddNote(t, t + 500, static_cast<uint8_t>(30 + i % 50), -624, 0, 1, 1);
    }
    Door(E).CollectVisibleNotes();
    E.SelectAll();
    E.DeleteSelectedNotes();
    const std::size_t step = P.GetJournal().size();
    ASSERT_GE(step, 2u * Count);
    const auto farAway = [&] {
        E.ViewState().ScrollX = 20000;
    }; // 1.1 M samples on: no note in view

    // Each press reads the step a few times over: its end once, the records up to the first one
    // in view or to focus on.
    const auto press = [&](bool redo, int expectedNotes) {
        const std::size_t before = P.FocusRecordsRead();
        if (redo)
            E.RedoStep();
        else
            E.UndoStep();
        EXPECT_LE(P.FocusRecordsRead() - before, 4 * step);
        EXPECT_EQ(H.Notes().NoteCount(), expectedNotes);
    };
    E.UndoStep();
    ASSERT_EQ(H.Notes().NoteCount(), Count);
    farAway();
    press(true, Count); // out of view: the first press only brings it into view
    EXPECT_LT(E.ViewState().ScrollX, 20000);
    press(true, 0);
    farAway();
    press(false, 0);
    press(false, Count);
}

} // namespace
