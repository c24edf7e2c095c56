// Select All, Select None, Inverse and the focus commands on the windowless editor.

#include "noteeditor/selection_commands.h"

#include <gtest/gtest.h>

#include "noteeditor/support/editor_harness.h"
#include "support/note_editor_door.h"

namespace {

class SelectionCommands : public ::testing::Test {
protected:
    void SetUp() override {
        A = H.Add(11000, 15410, 60);
        B = H.Add(22000, 26410, 62);
        C = H.Add(33000, 37410, 64);
        Hidden = H.Add(40000, 41000, 66);
        Hidden->ClearFlags(TNoteFlags::Visible);
        Far = nullptr;
    }
    bool Selected(const TNote* n) const { return n->HasFlags(TNoteFlags::Selected); }

    EditorHarness H;
    TNote *A, *B, *C, *Hidden, *Far;
};

TEST_F(SelectionCommands, SelectAllFixesTheEdgesAndLeavesHiddenNotesOut) {
    H.Editor->SelectAll();
    EXPECT_TRUE(Selected(A) && Selected(B) && Selected(C));
    EXPECT_FALSE(Selected(Hidden));
    EXPECT_EQ(H.Group().Size(), 3u);
    EXPECT_EQ(H.Group().LeftEdge.Value(), 0);
    EXPECT_EQ(H.Group().RightEdge.Value(), 661500);
    H.Editor->SelectNone();
    EXPECT_TRUE(H.Group().Empty());
    EXPECT_FALSE(Selected(A) || Selected(B) || Selected(C));
}

TEST_F(SelectionCommands, InverseSwapsSelectedAndUnselectedVisibleNotesAndKeepsTheEdges) {
    H.Group().AddNote(B);
    H.Group().LeftEdge.SetTime(100);
    H.Group().RightEdge.SetTime(50000);
    InvertSelection(*H.Editor);
    EXPECT_TRUE(Selected(A) && Selected(C));
    EXPECT_FALSE(Selected(B) || Selected(Hidden));
    EXPECT_EQ(H.Group().Size(), 2u);
    EXPECT_EQ(H.Group().LeftEdge.Value(), 100);
    EXPECT_EQ(H.Group().RightEdge.Value(), 50000);
    InvertSelection(*H.Editor);
    EXPECT_EQ(H.Selection().size(), 1u);
    EXPECT_TRUE(Selected(B));
    EXPECT_TRUE(!Door(*H.Editor).IsDragPending());
}

TEST_F(SelectionCommands, FocusMovesTheViewOnlyWhenTheSelectionIsOutOfView) {
    // In view: nothing moves.
    H.Group().AddNote(A);
    EXPECT_TRUE(IsSelectionInView(*H.Editor));
    FocusFirstSelected(*H.Editor);
    FocusSelection(*H.Editor);
    EXPECT_EQ(H.Editor->ViewState().ScrollX, 0);

    // A note at 20 s (far right of the 2.5 s screen) and one at 25 s.
    TNote* late = H.Add(441000, 445410, 60);
    TNote* last = H.Add(551250, 555660, 60);
    H.Editor->SelectNone();
    H.Group().AddNote(late);
    H.Group().AddNote(last);
    EXPECT_FALSE(IsSelectionInView(*H.Editor));
    FocusFirstSelected(*H.Editor);
    EXPECT_TRUE(H.Editor->IsNoteVisible(late));
    FocusLastSelected(*H.Editor);
    EXPECT_TRUE(H.Editor->IsNoteVisible(last));

    // Selection Center: horizontally to the middle of the selection's time span.
    H.Editor->ScrollTo(0, 0);
    H.Options.FocusOnSelectionStart = false;
    FocusSelection(*H.Editor);
    const int32_t middle = (441000 + 555660) / 2;
    EXPECT_TRUE(H.Editor->IsTimeVisible(middle));
    EXPECT_NEAR(H.Editor->XAtTime(middle), H.Editor->NoteAreaWidth() / 2, 8);
    EXPECT_EQ(H.Editor->ViewState().ScrollY, 0);

    // Nothing selected counts as in view.
    H.Editor->SelectNone();
    EXPECT_TRUE(IsSelectionInView(*H.Editor));
}

// Notes running past sample 2^31, made through the document's own AddNote: every selection
// command treats their times and the piece's length as the unsigned times they are.
TEST(SelectionCommandsPastTwoToThe31, EachCommandTakesTheNotesThere) {
    EditorHarness h;
    constexpr int Count = 4000;
    constexpr uint32_t Apart = 1000000; // the last notes start near 4.0e9
    std::vector<TNote*> notes;
    for (int i = 0; i < Count; ++i) {
        const uint32_t start = static_cast<uint32_t>(i) * Apart;
        notes.push_back(h.Notes().AddNote(start, start + 500, static_cast<uint8_t>(40 + i % 30),
                                          -600, 0, 1, 1));
    }
    TNote* hidden = h.Notes().AddNote(3500000000u, 3500000500u, 20, -600, 0, 1, 1);
    hidden->ClearFlags(TNoteFlags::Visible);
    h.Doc->UpdateLength();
    const int64_t length = int64_t{Count - 1} * Apart + 500;
    ASSERT_EQ(int64_t{h.Doc->Length}, length);
    Door(*h.Editor).CollectVisibleNotes();
    const auto selected = [&](int from, int to) {
        for (int i = 0; i < Count; ++i)
            if (notes[static_cast<std::size_t>(i)]->HasFlags(TNoteFlags::Selected) !=
                (i >= from && i < to))
                return false;
        return !hidden->HasFlags(TNoteFlags::Selected);
    };
    TNoteGroup& g = h.Group();

    h.Editor->SelectAll();
    EXPECT_EQ(g.Size(), std::size_t{Count});
    EXPECT_TRUE(selected(0, Count));
    EXPECT_EQ(g.LeftEdge.Value(), 0);
    EXPECT_EQ(g.RightEdge.Value(), length);

    // From nothing: everything, the edges bound to the first and the last note.
    h.Editor->SelectNone();
    InvertSelection(*h.Editor);
    EXPECT_EQ(g.Size(), std::size_t{Count});
    EXPECT_TRUE(selected(0, Count));
    EXPECT_EQ(g.LeftEdge.Value(), 0);
    EXPECT_EQ(g.RightEdge.Value(), length);
    EXPECT_EQ(g.FirstNote()->Time(), 0u);
    EXPECT_EQ(int64_t{g.LastEndingNote()->EndTime()}, length);
    InvertSelection(*h.Editor);
    EXPECT_TRUE(g.Empty());
    EXPECT_TRUE(selected(0, 0));

    // The notes before 2^31 selected: the inverse is the notes after it, the left edge at the
    // first of them.
    const int half = 2148; // 2148 * 1e6 > 2^31
    for (int i = 0; i < half; ++i)
        g.AddNote(notes[static_cast<std::size_t>(i)]);
    InvertSelection(*h.Editor);
    EXPECT_EQ(g.Size(), std::size_t{Count - half});
    EXPECT_TRUE(selected(half, Count));
    EXPECT_EQ(g.LeftEdge.Value(), int64_t{half} * Apart);
    EXPECT_EQ(g.RightEdge.Value(), length);
    EXPECT_EQ(g.FirstNote(), g.LeftEdge.Note());
    InvertSelection(*h.Editor);
    EXPECT_TRUE(selected(0, half));

    // Notes added one by one past 2^31 bind the edges by their unsigned times too.
    h.Editor->SelectNone();
    g.AddNote(notes[3000]);
    g.AddNote(notes[2500]);
    g.AddNote(notes[100]);
    g.AddNote(notes[3999]);
    EXPECT_EQ(g.LeftEdge.Value(), 100 * int64_t{Apart});
    EXPECT_EQ(g.RightEdge.Value(), length);
}

} // namespace
