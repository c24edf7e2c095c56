#include "noteeditor/note_group.h"

#include <gtest/gtest.h>

#include "core/note_container.h"

namespace {

struct GroupTest : ::testing::Test {
    TNotes notes;
    TNoteGroup g;
    TNote* Add(uint32_t start, uint32_t end, int key = 40) {
        return notes.AddNote(start, end, static_cast<uint8_t>(key), -600, 0, 1, 1);
    }
    TSimpleNote Value(uint32_t start, uint32_t end) {
        TSimpleNote v;
        v.Init(start, end, 40, -600, 0, 1, 1);
        return v;
    }
};

TEST_F(GroupTest, AddingRespectsVisibilityAndKeepsOneEntryPerNote) {
    TNote* hidden = Add(100, 200);
    hidden->ClearFlags(TNoteFlags::Visible);
    EXPECT_EQ(g.AddNote(hidden), nullptr);
    EXPECT_TRUE(g.Empty());
    EXPECT_FALSE(hidden->HasFlags(TNoteFlags::Selected));
    EXPECT_NE(g.InsertNote(hidden), nullptr);  // the whole-track operations add it anyway
    EXPECT_TRUE(hidden->HasFlags(TNoteFlags::Selected));

    TNote* a = Add(1000, 2000);
    TSimpleNote* first = g.AddNote(a);
    g.LeftEdge.SetTime(5);
    EXPECT_EQ(g.AddNote(a), first);
    EXPECT_EQ(g.Size(), 2u);
    EXPECT_EQ(g.Order.size(), 2u);
    EXPECT_EQ(g.LeftEdge.Value(), 5);  // the second add moved no edge
    EXPECT_EQ(g.AddNoteAndReturn(a), a);
    // The copy carries the note's values and its Selected bit.
    EXPECT_TRUE(TSimpleNote::SameValues(*first, *a));
}

TEST_F(GroupTest, EdgesBindOnInsertAndRebindOnErase) {
    TNote* a = Add(1000, 2000);
    TNote* b = Add(500, 3000);
    TNote* c = Add(500, 2500);
    TNote* d = Add(800, 3000);

    TSimpleNote* ca = g.AddNote(a);
    // A group just emptied binds both edges to its first copy, even though 1000 > 0.
    EXPECT_EQ(g.LeftEdge.Note(), ca);
    EXPECT_EQ(g.RightEdge.Note(), ca);
    EXPECT_EQ(g.LeftEdge.Value(), 1000);
    TSimpleNote* cb = g.AddNote(b);  // earlier start, later end: both rebind
    EXPECT_EQ(g.LeftEdge.Note(), cb);
    EXPECT_EQ(g.RightEdge.Note(), cb);
    TSimpleNote* cc = g.AddNote(c);  // same start as b: b (added first) keeps the left edge
    TSimpleNote* cd = g.AddNote(d);  // same end as b: no rebind
    EXPECT_EQ(g.LeftEdge.Note(), cb);
    EXPECT_EQ(g.RightEdge.Note(), cb);

    g.RemoveNote(b);
    EXPECT_FALSE(b->HasFlags(TNoteFlags::Selected));
    EXPECT_EQ(g.LeftEdge.Note(), cc);   // earliest start remaining
    EXPECT_EQ(g.RightEdge.Note(), cd);  // latest end remaining
    EXPECT_EQ(g.FirstNote(), cc);
    g.RemoveNote(c);
    g.RemoveNote(d);
    EXPECT_EQ(g.LeftEdge.Note(), ca);
    g.RemoveNote(a);
    EXPECT_FALSE(g.LeftEdge.IsBound());
    EXPECT_EQ(g.LeftEdge.Value(), 0);
    EXPECT_EQ(g.RightEdge.Value(), 0);
}

TEST_F(GroupTest, FixedRightEdgeBeyondAllNotesStaysFixed) {
    g.RightEdge.SetTime(100000);
    g.AddNote(Add(1000, 2000));
    g.AddNote(Add(3000, 4000));
    EXPECT_FALSE(g.RightEdge.IsBound());
    EXPECT_EQ(g.RightEdge.Value(), 100000);
    EXPECT_TRUE(g.LeftEdge.IsBound());  // the one-copy rule
}

TEST_F(GroupTest, NotesToCreateSortFirstAndLastNoteIgnoresThem) {
    g.AddNewCopy(Value(10, 20));
    g.AddNewCopy(Value(30, 40));
    EXPECT_EQ(g.LastNote(), nullptr);
    TNote* a = Add(1000, 2000);
    g.AddNote(a);
    g.AddNewCopy(Value(50, 60));
    EXPECT_EQ(g.LastNote(), a);
    TNoteArray arr = g.FillNoteArray();
    EXPECT_EQ(arr, (TNoteArray{nullptr, nullptr, nullptr, a}));
    std::vector<TSimpleNote> values;
    g.CopyValues(values);  // selection order
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[2].Time(), 1000u);
    EXPECT_EQ(values[3].Time(), 50u);
    g.LoadCopies(values);
    EXPECT_EQ(g.Size(), 4u);
    EXPECT_EQ(g.LastNote(), nullptr);
    EXPECT_FALSE(a->HasFlags(TNoteFlags::Selected));
}

TEST_F(GroupTest, ReloadTakesFreshValuesDropsHiddenAndKeepsFixedEdges) {
    TNote* a = Add(1000, 2000);
    TNote* b = Add(3000, 4000);
    g.AddNote(a);
    g.AddNote(b);
    g.AddNewCopy(Value(10, 20));
    g.LeftEdge.SetTime(700);  // a band's fixed edge
    a->SetEnd(2500);
    b->ClearFlags(TNoteFlags::Visible);
    g.Reload();
    ASSERT_EQ(g.Size(), 1u);
    EXPECT_EQ(g.Order.front()->EndTime(), 2500u);
    EXPECT_FALSE(b->HasFlags(TNoteFlags::Selected));
    EXPECT_TRUE(a->HasFlags(TNoteFlags::Selected));
    EXPECT_EQ(g.LeftEdge.Value(), 700);
    EXPECT_EQ(g.RightEdge.Note(), g.Order.front());
}

TEST_F(GroupTest, ResetClearsSelectedBitsAndEdges) {
    TNote* a = Add(1000, 2000);
    g.AddNote(a);
    g.RightEdge.SetTime(9000);
    g.Reset();
    EXPECT_TRUE(g.Empty());
    EXPECT_TRUE(g.Order.empty());
    EXPECT_FALSE(a->HasFlags(TNoteFlags::Selected));
    EXPECT_EQ(g.RightEdge.Value(), 0);
}

// Erasing in a batch rebinds the edges once at the end, to the same copies as eager rebinding.
TEST_F(GroupTest, BatchEraseRebindsLikeEagerErase) {
    TNoteGroup eager;
    std::vector<TNote*> ns;
    for (uint32_t i = 0; i < 20; ++i) ns.push_back(Add(1000 * (i % 7), 1000 * (i % 7) + 500 + 37 * i));
    for (TNote* n : ns) eager.AddNote(n);
    std::vector<TSimpleNote> values;
    eager.CopyValues(values);
    for (TNote* n : ns) n->ClearFlags(TNoteFlags::Selected);
    for (TNote* n : ns) g.AddNote(n);
    g.BeginBatch();
    for (int i : {0, 7, 14, 3, 1}) {
        g.RemoveNote(ns[i]);
        eager.RemoveNote(ns[i]);
    }
    g.EndBatch();
    EXPECT_EQ(g.LeftEdge.Value(), eager.LeftEdge.Value());
    EXPECT_EQ(g.RightEdge.Value(), eager.RightEdge.Value());
    // The same copy wins a tie: the one added first.
    auto pos = [](TNoteGroup& gr, TSimpleNote* c) {
        return std::distance(gr.Order.begin(), std::find(gr.Order.begin(), gr.Order.end(), c));
    };
    EXPECT_EQ(pos(g, g.LeftEdge.Note()), pos(eager, eager.LeftEdge.Note()));
    EXPECT_EQ(pos(g, g.RightEdge.Note()), pos(eager, eager.RightEdge.Note()));
}

}  // namespace
