// Random edits, undos and redos against snapshots of the document taken after every recorded
// step: an undo must give back exactly the snapshot before the step, a redo exactly the one
// after it. Between actions the selection must agree with the notes' Selected bits.

#include <gtest/gtest.h>

#include <random>

#include "noteeditor/support/editor_harness.h"
#include "support/note_editor_door.h"

namespace {

using Snapshot = std::vector<NoteValues>;

// The Selected bit is cleared and the notes are sorted, so neither the selection nor the
// container's order can make two equal documents differ. The selection is checked separately by
// CheckSelectionAgrees.
Snapshot Document(const EditorHarness& h) {
    Snapshot s = h.Snapshot();
    for (NoteValues& n : s)
        n.Flags &= ~TNoteFlags::Selected;
    std::sort(s.begin(), s.end());
    return s;
}

// Steps of the manager up to its current entry.
std::size_t Depth(const TUndoManager& m) {
    std::size_t d = 0;
    // The current entry is included, and entries without a processor are not counted as steps.
    // Undone entries lie beyond the current one and do not count either.
    for (std::size_t i = 0; i <= m.GetCurrent(); ++i)
        d += m.GetEntries()[i].Processor != nullptr;
    return d;
}

// Compares both ways: every flagged note is in the group, and every group entry with a note points
// to a flagged note of this container whose values equal the stored copy. Equal counts then rule
// out extras on either side.
void CheckSelectionAgrees(EditorHarness& h) {
    std::size_t selected = 0;
    for (TNote* n : h.Notes().Notes()) {
        if (!n->HasFlags(TNoteFlags::Selected)) continue;
        ++selected;
        ASSERT_TRUE(h.Group().Contains(n));
    }
    std::size_t withNote = 0;
    for (auto& [key, e] : h.Group().Copies) {
        if (!e.Note) continue;
        ++withNote;
        ASSERT_TRUE(e.Note->HasFlags(TNoteFlags::Selected));
        ASSERT_EQ(e.Note->Owner, &h.Notes());
        ASSERT_TRUE(TSimpleNote::SameValues(e.Copy, *e.Note));
    }
    ASSERT_EQ(selected, withNote);
    ASSERT_EQ(h.Group().Order.size(), h.Group().Size());
}

// Drives an editor and keeps its expected history beside it. history[pos] is the document as it
// should be now, entries below pos are reached by undo and those above by redo.
struct Runner {
    explicit Runner(unsigned seed) : rng(seed) {
        h.Options.FocusOnUndo = false;
        for (int i = 0; i < 12; ++i) {
            const uint32_t start = Pick(0, 40000);
            // The length is at least 1, so no note is empty. Only seven keys are used, which makes
            // notes meet often. The level is cast to signed before the minus, since negating an
            // unsigned value would wrap.
            h.Add(start, start + Pick(1, 6000), static_cast<int>(Pick(38, 44)),
                  -static_cast<int32_t>(Pick(0, 2000)));
        }
        history.push_back(Document(h));
    }

    // Both ends are included. Each call advances the generator, so adding or removing one changes
    // all later choices of the same seed.
    uint32_t Pick(uint32_t lo, uint32_t hi) {
        return std::uniform_int_distribution<uint32_t>(lo, hi)(rng);
    }
    TNoteEditor& E() { return *h.Editor; }
    TNECurrentState& S() { return E().ViewState(); }

    // Takes about a quarter of the notes, possibly none, and one time in five also puts the left
    // edge into the selection.
    void SelectSome() {
        E().SelectNone();
        for (TNote* n : h.Notes().Notes())
            if (Pick(0, 3) == 0) E().SelectionGroup().AddNote(n);
        if (Pick(0, 4) == 0)
            E().SelectionGroup().LeftEdge.SetTime(static_cast<int32_t>(Pick(0, 30000)));
    }

    void At(int32_t x, int32_t y) {
        S().MouseX = x;
        S().MouseY = y;
    }
    // Leaves the state a real press would leave, because the move and resize cases start their
    // operation through the Door without sending a press.
    void PressAt(int32_t x, int32_t y) {
        At(x, y);
        S().PressX = x;
        S().PressY = y;
        S().PressTime = E().TimeAtX(x);
    }

    // Makes one random edit, then lets the change in undo depth decide what to expect: no new step
    // means an unchanged document, one or two mean new snapshots.
    void Edit() {
        const std::size_t before = Depth(E().UndoManager());
        switch (Pick(0, 6)) {
        case 0: { // move, sometimes dropped outside
            SelectSome();
            Door(E()).NewMoveOperation();
            PressAt(static_cast<int32_t>(Pick(0, 900)), static_cast<int32_t>(Pick(0, 671)));
            if (!Door(E()).BeginCurrentOperation()) break;
            // Pick runs once here, as the start value, so the number of moves is fixed before the
            // loop. The points range over x -100..1000 and y -10..690, past the 672 pixels of key
            // rows.
            for (int i = Pick(1, 3); i > 0; --i) {
                At(static_cast<int32_t>(Pick(0, 1100)) - 100,
                   static_cast<int32_t>(Pick(0, 700)) - 10);
                Door(E()).ApplyCurrentOperation();
            }
            Door(E()).CommitCurrentOperation();
            break;
        }
        case 1: { // resize of one note
            E().SelectNone();
            const int count = h.Notes().NoteCount();
            // Without this, count - 1 would be -1 and turn into a huge upper bound for Pick.
            if (count == 0) break;
            E().SelectionGroup().AddNote(h.Notes().Notes()[static_cast<int>(Pick(0, count - 1))]);
            Door(E()).NewResizeOperation(Pick(0, 1) ? TDragKind::End : TDragKind::Onset);
            PressAt(static_cast<int32_t>(Pick(0, 900)), 300);
            if (!Door(E()).BeginCurrentOperation()) break;
            At(static_cast<int32_t>(Pick(0, 999)), 300);
            Door(E()).ApplyCurrentOperation();
            Door(E()).CommitCurrentOperation();
            break;
        }
        case 2:
            SelectSome();
            E().DeleteSelectedNotes();
            break;
        case 3:
            SelectSome();
            E().MuteSelectedNotes();
            break;
        case 4: { // New Note click or drag
            E().SetEditorMode(TEditorMode::NewNote);
            const int32_t x = static_cast<int32_t>(Pick(0, 900));
            const int32_t y = EditorHarness::Row(static_cast<int>(Pick(38, 44)));
            h.Press(x, y);
            // Half the time x2 equals x, and the gesture is a plain click without a move.
            const int32_t x2 = Pick(0, 1) ? x : static_cast<int32_t>(Pick(0, 999));
            if (x2 != x) h.Move(x2, y);
            h.Release(x2, y);
            E().SetEditorMode(TEditorMode::Edit);
            break;
        }
        case 5:
            // Switching glue is no edit and records nothing, but it decides whether later edits
            // may add a second, glue step.
            E().SetGlueNotes(!E().GlueNotes());
            return;
        default: // Delete tool on one note
            if (h.Notes().NoteCount() == 0) break;
            E().SetEditorMode(TEditorMode::Delete);
            Door(E()).DeleteNoteUnderTool(h.Notes().Notes()[0]);
            E().SetEditorMode(TEditorMode::Edit);
            break;
        }
        const std::size_t after = Depth(E().UndoManager());
        // Nothing recorded also means that the redo steps are still there, so history is not cut.
        if (after == before) {
            ASSERT_EQ(Document(h), history[pos])
                << "a commit that recorded nothing changed the document";
            return;
        }
        ASSERT_TRUE(after == before + 1 || after == before + 2);
        // A new step drops everything that could be redone, and the expected history does the
        // same.
        history.resize(pos + 1);
        const Snapshot final = Document(h);
        // With pos 4, the state between the steps becomes history[5] and the final one history[6],
        // and pos ends at 6. The redo must lead back to the same final document.
        if (after == before + 2) { // edit step + glue step: learn the state in between
            E().UndoStep();
            history.push_back(Document(h));
            E().RedoStep();
            ASSERT_EQ(Document(h), final);
        }
        history.push_back(final);
        pos = history.size() - 1;
    }

    void Step() {
        // One in five steps is an undo, one in five a redo and the rest are edits. An undo or redo
        // with nothing to do returns early.
        switch (Pick(0, 4)) {
        case 0:
            if (!E().UndoManager().CanUndo()) return;
            E().UndoStep();
            --pos;
            ASSERT_EQ(Document(h), history[pos]) << "undo";
            break;
        case 1:
            if (!E().UndoManager().CanRedo()) return;
            E().RedoStep();
            ++pos;
            ASSERT_EQ(Document(h), history[pos]) << "redo";
            break;
        default:
            Edit();
        }
        CheckSelectionAgrees(h);
        // Holds only as long as the manager keeps every step; a depth limit reached within one run
        // would break it.
        ASSERT_EQ(E().UndoManager().CanUndo(), pos > 0);
        ASSERT_EQ(E().UndoManager().CanRedo(), pos + 1 < history.size());
    }

    std::mt19937 rng;
    EditorHarness h;
    std::vector<Snapshot> history;
    std::size_t pos = 0;
};

TEST(RandomHistory, UndoAndRedoRestoreSnapshotsExactly) {
    for (unsigned seed = 1; seed <= 25; ++seed) {
        SCOPED_TRACE(seed);
        Runner r(seed);
        for (int i = 0; i < 150; ++i) {
            r.Step();
            // A failed ASSERT leaves only the function it stands in, so the loop has to ask for
            // itself whether to stop.
            if (::testing::Test::HasFatalFailure()) return;
        }
        // Walk the whole history back and forth once more.
        while (r.E().UndoManager().CanUndo()) {
            r.E().UndoStep();
            // The undo runs first, then pos is lowered before the lookup, so the document is
            // compared with the snapshot before that step.
            ASSERT_EQ(Document(r.h), r.history[--r.pos]);
        }
        while (r.E().UndoManager().CanRedo()) {
            r.E().RedoStep();
            ASSERT_EQ(Document(r.h), r.history[++r.pos]);
        }
    }
}

} // namespace
