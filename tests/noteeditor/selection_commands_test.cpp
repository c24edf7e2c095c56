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

}  // namespace
