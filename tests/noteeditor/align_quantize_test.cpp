// Quantizing times to the bar grid, the three quantize rules, and the align, quantize and
// velocity commands on an editor without a window.

#include <gtest/gtest.h>

#include <initializer_list>

#include "core/note_container.h"
#include "noteeditor/align_quantize.h"
#include "noteeditor/support/editor_harness.h"
#include "noteeditor/support/scripted_dialogs.h"

namespace {

TBars BarsAt(std::initializer_list<uint32_t> positions) {
    TBars b;
    for (uint32_t p : positions)
        b.AddBar(p, 4);
    return b;
}

struct TimeCase {
    std::initializer_list<uint32_t> Bars;
    uint32_t T, Expected, Step;
};

TEST(QuantizeTime, Table) {
    const TimeCase cases[] = {
        // Inside a bar of 88200 with 4 steps of 22050: ties go down.
        {{0, 88200}, 11025, 0, 22050},
        {{0, 88200}, 11026, 22050, 22050},
        {{0, 88200}, 80000, 88200, 22050}, // the grid point at the bar's end
        // At or after the last bar: back onto it within half a step, no step written.
        {{0, 88200}, 88200, 88200, 0},
        {{0, 88200}, 95000, 88200, 0},
        {{0, 88200}, 99225, 99225, 0},
        // Bars too close for a grid; after the last one there is no span limit.
        {{0, 5000, 10000}, 2600, 2600, 0},
        {{0, 5000, 10000}, 7600, 7600, 0},
        {{0, 5000, 10000}, 10500, 10000, 0},
        {{0, 5000, 10000}, 10625, 10625, 0},
        // One bar is no grid.
        {{88200}, 80000, 80000, 0},
        {{88200}, 90000, 90000, 0},
        // Before the first bar: onto it within half a step of the bar after it.
        {{44100, 132300}, 40000, 44100, 0},
        {{44100, 132300}, 33075, 33075, 0},
        {{44100, 132300}, 33076, 44100, 0},
        // A first bar closer to 0 than half a step still catches the times before it.
        {{1000, 89200}, 500, 1000, 0},
        {{1000, 89200}, 0, 1000, 0},
        // A bar span that n does not divide: the bar end's grid point lies before the next bar.
        {{0, 33075}, 33000, 33072, 8268},
    };
    for (const TimeCase& c : cases) {
        uint32_t step = 12345;
        EXPECT_EQ(QuantizeTime(BarsAt(c.Bars), c.T, 4, step), c.Expected) << "t " << c.T;
        EXPECT_EQ(step, c.Step) << "t " << c.T;
    }
}

struct RuleCase {
    TQuantizeRule Rule;
    const char* Name;
    std::initializer_list<uint32_t> Bars;
    uint32_t S, E, ExpectedS, ExpectedE;
};

TEST(QuantizeRules, Table) {
    const RuleCase cases[] = {
        // The onset reaches the end, which moves on to the grid point after it.
        {QuantizeOnset, "onset", {0, 88200}, 21000, 22000, 22050, 44100},
        {QuantizeOnset, "onset", {0, 88200}, 1000, 30000, 0, 30000},
        // The end falls onto the onset's grid cell and is quantized again from the next point.
        {QuantizeEnd, "end", {0, 88200}, 100, 5000, 100, 22050},
        {QuantizeEnd, "end", {0, 88200}, 100, 40000, 100, 44100},
        // Both: a note collapsing onto one grid point widens to the points around it.
        {QuantizeOnsetAndEnd, "both", {0, 88200}, 20000, 25000, 0, 44100},
        {QuantizeOnsetAndEnd, "both", {0, 88200}, 12000, 20000, 0, 22050},
        {QuantizeOnsetAndEnd, "both", {0, 88200}, 1000, 5000, 0, 22050},
        {QuantizeOnsetAndEnd, "both", {0, 88200}, 12000, 34000, 22050, 44100},
        // Before the first bar the grid has no step: the end would land before the start, so
        // the note keeps one sample.
        {QuantizeOnset, "onset", {44100, 132300}, 44000, 44050, 44100, 44101},
        {QuantizeEnd, "end", {0, 88200}, 88300, 88400, 88300, 88301},
        {QuantizeOnsetAndEnd, "both", {44100, 132300}, 40000, 40100, 44100, 44101},
    };
    for (const RuleCase& c : cases) {
        TSimpleNote n;
        n.Init(c.S, c.E, 40, 0, 0, 1, 1);
        c.Rule(BarsAt(c.Bars), n, 4);
        EXPECT_EQ(n.Time(), c.ExpectedS) << c.Name << " [" << c.S << ", " << c.E << ")";
        EXPECT_EQ(n.EndTime(), c.ExpectedE) << c.Name << " [" << c.S << ", " << c.E << ")";
    }
}

TEST(QuantizeGrid, FollowsTheMetre) {
    EXPECT_EQ(StepsPerBar(4, 2, 4), 4);  // 4/4 quarter
    EXPECT_EQ(StepsPerBar(3, 2, 4), 3);  // 3/4 quarter
    EXPECT_EQ(StepsPerBar(6, 3, 8), 6);  // 6/8 eighth
    EXPECT_EQ(StepsPerBar(3, 2, 12), 9); // 3/4 eighth triplet
}

// ---------------------------------------------------------------- the commands

struct Commands : ::testing::Test {
    EditorHarness H;
    TNoteEditor& E = *H.Editor;
    TNoteGroup& G = E.SelectionGroup();
    ScriptedDialogs D;
    TNEAlign Align{&E.ViewState(), &D};
    TNERelativeOperation Velocity{&E.ViewState(), &D};

    std::vector<std::pair<uint32_t, uint32_t>> Times() const {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (TNote* n : H.Notes().Notes())
            out.emplace_back(n->Time(), n->EndTime());
        return out;
    }
    void SelectAll() {
        for (TNote* n : H.Notes().Notes())
            G.AddNote(n);
    }
};

using Span = std::vector<std::pair<uint32_t, uint32_t>>;

TEST_F(Commands, AlignOnsetsAndEndsAreOneStepEach) {
    H.Add(1000, 1100, 40);
    H.Add(5000, 5200, 41);
    H.Add(3000, 3300, 42);
    SelectAll();
    Align.AlignOnsets();
    EXPECT_EQ(Times(), (Span{{1000, 1100}, {1000, 1200}, {1000, 1300}}));
    E.UndoStep();
    EXPECT_EQ(Times(), (Span{{1000, 1100}, {3000, 3300}, {5000, 5200}}));
    EXPECT_FALSE(E.UndoManager().CanUndo());
}

TEST_F(Commands, AlignEndsKeepsStarts) {
    H.Add(1000, 2000, 40);
    H.Add(4000, 9000, 41);
    SelectAll();
    Align.AlignEnds();
    EXPECT_EQ(Times(), (Span{{1000, 9000}, {4000, 9000}}));
    E.UndoStep();
    EXPECT_EQ(Times(), (Span{{1000, 2000}, {4000, 9000}}));
}

TEST_F(Commands, QuantizeOneStepWithTheChosenRule) {
    H.Notes().Bars = BarsAt({0, 88200, 176400});
    H.Add(21000, 22000, 40);
    H.Add(30000, 50000, 41);
    SelectAll();
    D.Quantize = TQuantizeChoice{4, true, true};
    EXPECT_TRUE(Align.Quantize());
    EXPECT_EQ(D.QuantizeMetre, (std::pair<int, int>{4, 2}));
    EXPECT_EQ(Times(), (Span{{0, 22050}, {22050, 44100}}));
    E.UndoStep();
    EXPECT_EQ(Times(), (Span{{21000, 22000}, {30000, 50000}}));
    EXPECT_FALSE(E.UndoManager().CanUndo());
}

TEST_F(Commands, QuantizeInThreeFourUsesQuarterNotes) {
    H.Notes().Numerator = 3;
    H.Notes().Bars = BarsAt({0, 33075, 66150}); // 120 per minute: a quarter is 11025
    H.Add(12000, 20000, 40);
    SelectAll();
    D.Quantize = TQuantizeChoice{4, true, false};
    EXPECT_TRUE(Align.Quantize());
    EXPECT_EQ(D.QuantizeMetre, (std::pair<int, int>{3, 2}));
    EXPECT_EQ(Times(), (Span{{11025, 20000}}));
}

TEST_F(Commands, QuantizeWithoutValidBarsShowsTheMessageAndChangesNothing) {
    H.Notes().Bars = BarsAt({0, 5000, 10000, 15000});
    H.Add(2600, 7600, 40);
    SelectAll();
    H.Doc->Saved = 1;
    D.Quantize = TQuantizeChoice{4, true, true};
    EXPECT_FALSE(Align.HasValidBars());
    EXPECT_FALSE(Align.Quantize());
    ASSERT_EQ(D.Messages.size(), 1u);
    EXPECT_EQ(D.Messages[0].first,
              "There are no valid bars to perform quantization; place bar lines first.");
    EXPECT_EQ(D.Messages[0].second, "Quantize Error");
    EXPECT_EQ(Times(), (Span{{2600, 7600}}));
    EXPECT_FALSE(E.UndoManager().CanUndo());
    EXPECT_EQ(H.Doc->Saved, 1);
}

TEST_F(Commands, QuantizeCancelledOrWithoutBarsInRangeRecordsNothing) {
    H.Notes().Bars = BarsAt({0, 88200});
    H.Add(21000, 22000, 40);
    SelectAll();
    EXPECT_TRUE(Align.Quantize()); // no scripted answer: Cancel
    EXPECT_TRUE(D.Messages.empty());
    H.Notes().Bars.clear();
    Align.ApplyQuantizeRule(QuantizeOnset, 4);
    EXPECT_EQ(Times(), (Span{{21000, 22000}}));
    EXPECT_FALSE(E.UndoManager().CanUndo());
}

TEST_F(Commands, ValidBarsAreLookedForAroundTheSelectionOnly) {
    // A fit bar far away does not help a selection among close bars.
    H.Notes().Bars = BarsAt({0, 5000, 10000, 300000, 388200});
    H.Add(2600, 7600, 40);
    SelectAll();
    EXPECT_FALSE(Align.HasValidBars());
    G.Reset();
    EXPECT_FALSE(Align.HasValidBars()); // nothing selected
    H.Add(310000, 320000, 41);
    G.AddNote(H.Notes().Notes()[1]);
    EXPECT_TRUE(Align.HasValidBars());
}

struct VelocityCase {
    int32_t Level, Delta, Expected;
};

TEST_F(Commands, VelocityChangeTable) {
    const VelocityCase cases[] = {
        {-162, 10, 0},        // velocity 120 + 10 is limited to 127
        {-1779, -100, -2911}, // velocity 50 - 100 is limited to 1, never 0
        {-1549, 0, -1548},    // a level that does not come back from velocity and back
        {5, 0, 0},
        {-624, 0, -624},
    };
    for (const VelocityCase& c : cases) {
        G.Reset();
        TNote* n = H.Add(1000, 2000, 40, c.Level);
        G.AddNote(n);
        const std::size_t stepsBefore = E.UndoManager().GetEntries().size();
        Velocity.ApplyVelocity(c.Delta);
        EXPECT_EQ(n->Level, c.Expected) << "level " << c.Level << " delta " << c.Delta;
        EXPECT_EQ(E.UndoManager().GetEntries().size(), stepsBefore + 2)
            << "one step (entry and separator)";
    }
}

TEST_F(Commands, VelocityRunAsksTheDialog) {
    TNote* n = H.Add(1000, 2000, 40, -1779);
    G.AddNote(n);
    Velocity.Run(); // cancelled
    EXPECT_FALSE(E.UndoManager().CanUndo());
    D.Velocity = 10;
    Velocity.Run();
    EXPECT_EQ(Velocity.Delta, 10);
    EXPECT_EQ(n->Velocity(), 60);
}

TEST_F(Commands, UndoRestoresTheBandEdgesOfTheSelectionTheCommandRanOn) {
    TNote* a = H.Add(1000, 2000, 40);
    TNote* b = H.Add(3000, 4000, 41);
    G.AddNote(a);
    G.AddNote(b);
    G.LeftEdge.SetTime(500);
    G.RightEdge.SetTime(4500);
    // What an older operation left behind.
    G.SavedLeftEdge.SetTime(77);
    G.SavedRightEdge.SetTime(88);
    H.Doc->Saved = 1;
    Velocity.ApplyVelocity(0);
    EXPECT_EQ(H.Doc->Saved, 0);
    EXPECT_EQ(a->Level, -624);
    G.Reset();
    E.UndoStep();
    EXPECT_EQ(G.Size(), 2u);
    EXPECT_FALSE(G.LeftEdge.IsBound());
    EXPECT_EQ(G.LeftEdge.Value(), 500);
    EXPECT_FALSE(G.RightEdge.IsBound());
    EXPECT_EQ(G.RightEdge.Value(), 4500);
}

} // namespace
