// Bar-line edits with their undo steps, driven through an editor's undo manager.

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "core/note_container.h"
#include "noteeditor/bar_processor.h"
#include "noteeditor/support/editor_harness.h"

namespace {

using Bars = std::vector<std::pair<uint32_t, int32_t>>; // position, beats

struct BarEdits : ::testing::Test {
    EditorHarness H;
    TNoteEditor& E = *H.Editor;
    TBarProcessor P{H.Doc->Notes, &E.ViewState(), &E.UndoManager()};

    void Place(std::initializer_list<std::pair<uint32_t, int32_t>> bars) {
        for (auto [p, beats] : bars)
            H.Notes().Bars.AddBar(p, beats);
    }
    void Place(std::initializer_list<uint32_t> positions) {
        for (uint32_t p : positions)
            H.Notes().Bars.AddBar(p, 4);
    }
    Bars Now() const {
        Bars out;
        for (auto& [p, info] : H.Notes().Bars)
            out.emplace_back(p, info.Beats);
        return out;
    }
    // Bar entries of the last recorded step.
    std::size_t StepSize() const {
        std::size_t n = 0;
        const auto& e = P.GetEntries();
        for (std::size_t i = P.GetCurrent(); i-- > 0 && !e[i].IsSeparator();)
            ++n;
        return n;
    }
    void Undo() { E.UndoManager().Undo(); }
    void Redo() { E.UndoManager().Redo(); }
};

TEST_F(BarEdits, InsertReplacesTheBarsCloserThan441) {
    Place({9600, 10440, 10441});
    P.InsertBar({10000, 0, 3});
    EXPECT_EQ(Now(), (Bars{{10000, 3}, {10441, 4}}));
    EXPECT_EQ(StepSize(), 3u); // two removals, one insertion
    Undo();
    EXPECT_EQ(Now(), (Bars{{9600, 4}, {10440, 4}, {10441, 4}}));
    EXPECT_FALSE(E.UndoManager().CanUndo());
    Redo();
    EXPECT_EQ(Now(), (Bars{{10000, 3}, {10441, 4}}));
}

TEST_F(BarEdits, InsertOnABarReplacesItAndUndoBringsItsBeatsBack) {
    // At 0 the window below the position would wrap in unsigned arithmetic.
    for (uint32_t p : {0u, 300u, 50000u}) {
        H.Notes().Bars.clear();
        P.Clear();
        E.UndoManager().Clear();
        Place({{p, 4}, {p + 30000, 4}});
        P.InsertBar({p, 0, 3});
        EXPECT_EQ(Now(), (Bars{{p, 3}, {p + 30000, 4}})) << "at " << p;
        Undo();
        EXPECT_EQ(Now(), (Bars{{p, 4}, {p + 30000, 4}})) << "at " << p;
        EXPECT_FALSE(E.UndoManager().CanUndo());
    }
}

TEST_F(BarEdits, InsertNearTimeZeroKeepsTheBarAtZeroAndRemovesOtherCloseBars) {
    Place({0, 500, 700, 30000});
    P.InsertBar({200, 0, 4});
    EXPECT_EQ(Now(), (Bars{{0, 4}, {200, 4}, {700, 4}, {30000, 4}}));
    Undo();
    EXPECT_EQ(Now(), (Bars{{0, 4}, {500, 4}, {700, 4}, {30000, 4}}));
}

TEST_F(BarEdits, RemoveBarsInRangeTakesThoseAfterAUpToB) {
    Place({0, 1000, 2000, 3000, 4000});
    P.RemoveBarsInRange(1000, 3000);
    EXPECT_EQ(Now(), (Bars{{0, 4}, {1000, 4}, {4000, 4}}));
    Undo();
    EXPECT_EQ(Now().size(), 5u);

    // No bar at or before a: the first bar inside the range goes too.
    H.Notes().Bars.clear();
    Place({2000, 3000, 5000});
    P.RemoveBarsInRange(1000, 3000);
    EXPECT_EQ(Now(), (Bars{{5000, 4}}));
}

TEST_F(BarEdits, EmptyEditsRecordNothing) {
    Place({0, 1000, 2000});
    P.RemoveBarsInRange(2000, 1000);
    P.RemoveBarsInRange(1000, 1000);
    P.RemoveBarsInRange(1000, 1500); // no bar in (1000, 1500]
    EXPECT_FALSE(E.UndoManager().CanUndo());
    P.BeginOuterGroup();
    P.EndOuterGroup(); // a tapping run without a tap
    EXPECT_FALSE(E.UndoManager().CanUndo());
    EXPECT_EQ(Now().size(), 3u);
}

TEST_F(BarEdits, ATappingRunIsOneStep) {
    Place({0, 100000});
    P.BeginOuterGroup();
    P.BeginOuterGroup(); // a second opening opens no second group
    uint32_t previous = 0;
    for (uint32_t tap : {20000u, 40000u, 60000u, 80000u, 100000u}) {
        P.RemoveBarsInRange(previous, tap);
        P.InsertBar({tap, 0, 4});
        previous = tap;
    }
    EXPECT_FALSE(E.UndoManager().CanUndo()) << "nothing is reported while the group is open";
    P.EndOuterGroup();
    EXPECT_EQ(Now(), (Bars{{0, 4}, {20000, 4}, {40000, 4}, {60000, 4}, {80000, 4}, {100000, 4}}));
    Undo();
    EXPECT_EQ(Now(), (Bars{{0, 4}, {100000, 4}}));
    EXPECT_FALSE(E.UndoManager().CanUndo());
}

TEST_F(BarEdits, AMetreChangeOverTwelveBarsIsOneStep) {
    for (uint32_t i = 0; i < 12; ++i)
        H.Notes().Bars.AddBar(i * 88200, 4);
    P.BeginOuterGroup();
    for (auto& [pos, info] : H.Notes().Bars) {
        const TBar before{pos, info.Number, info.Beats};
        info.Beats = 3;
        P.ChangeBar(before, {pos, info.Number, 3});
    }
    P.EndOuterGroup();
    Undo();
    for (auto& [pos, info] : H.Notes().Bars)
        EXPECT_EQ(info.Beats, 4) << pos;
    EXPECT_FALSE(E.UndoManager().CanUndo());
    Redo();
    for (auto& [pos, info] : H.Notes().Bars)
        EXPECT_EQ(info.Beats, 3) << pos;
}

TEST_F(BarEdits, UndoOfAChangeMovesTheBarBack) {
    Place({0, 40000, 90000});
    // A bar drag moved 40000 to 50000, then one changed only its beats.
    H.Notes().Bars.MoveBar(40000, 50000);
    P.ChangeBar({40000, 2, 4}, {50000, 2, 4});
    H.Notes().Bars.ChangeBar(50000, {50000, 2, 7});
    P.ChangeBar({50000, 2, 4}, {50000, 2, 7});
    Undo();
    EXPECT_EQ(Now(), (Bars{{0, 4}, {50000, 4}, {90000, 4}}));
    Undo();
    EXPECT_EQ(Now(), (Bars{{0, 4}, {40000, 4}, {90000, 4}}));
    Redo();
    Redo();
    EXPECT_EQ(Now(), (Bars{{0, 4}, {50000, 7}, {90000, 4}}));
}

TEST_F(BarEdits, ARemovalRecordsTheBarAsGiven) {
    // The end of a bar drag onto a limit: the bar already left the map; undo puts it back
    // where it stood before the drag.
    Place({0, 40000});
    H.Notes().Bars.RemoveBar(40000);
    P.RemoveBar({40000, 2, 5});
    Undo();
    EXPECT_EQ(Now(), (Bars{{0, 4}, {40000, 5}}));
}

TEST_F(BarEdits, UndoFirstBringsAFarBarIntoView) {
    Place({0});
    P.InsertBar({400000, 0, 4});
    E.ScrollTo(0, 0);
    EXPECT_FALSE(E.ViewState().IsTimeVisible(400000));
    EXPECT_FALSE(P.IsUndoInFocus());
    E.UndoStep(); // focusing on, focus before undo on: this press only moves the view
    EXPECT_TRUE(E.ViewState().IsTimeVisible(400000));
    EXPECT_EQ(Now().size(), 2u);
    EXPECT_TRUE(P.IsUndoInFocus());
    E.UndoStep();
    EXPECT_EQ(Now(), (Bars{{0, 4}}));
    EXPECT_TRUE(P.IsRedoInFocus());
}

} // namespace
