// Bar lines under the mouse at the start view (time = 55·x): the hit test, the bar drag on the
// note area and the time line with its limits, Delete Bar, and the direction-only auto-scroll of
// the keyboard and time-line bands.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "noteeditor/band_gestures.h"
#include "noteeditor/bar_processor.h"
#include "noteeditor/support/editor_harness.h"
#include "support/note_editor_door.h"

namespace {

using Bars = std::vector<uint32_t>;

struct BarDrag : ::testing::Test {
    explicit BarDrag(int height = 672) : H(30.0, 1000, height) {
        H.Editor->SetBarProcessor(&P);
        H.Editor->OnClearOtherHistories([this] { P.Clear(); });
    }
    void SetBars(const Bars& positions) {
        for (uint32_t p : positions)
            H.Notes().Bars.AddBar(p, 4);
        Door(*H.Editor).CollectVisibleNotes();
    }
    Bars Now() const {
        Bars out;
        for (const auto& [p, info] : H.Notes().Bars)
            out.push_back(p);
        return out;
    }
    // A drag on the note area, below every note.
    void Drag(int32_t from, int32_t to) {
        H.Press(from, EditorHarness::Row(10));
        H.Move(to, EditorHarness::Row(10));
        H.Release(to, EditorHarness::Row(10));
    }

    EditorHarness H;
    TBarProcessor P{H.Doc->Notes, &H.Editor->ViewState(), &H.Editor->UndoManager()};
};

TEST_F(BarDrag, TheHitTestTakesTheExactBarElseTheEarliestWithin110Samples) {
    struct Case {
        Bars bars;
        bool hit;
        uint32_t position;
    };
    // x 400 is t 22000.
    const Case cases[] = {
        {{22000}, true, 22000},
        {{22100}, true, 22100},
        {{21900}, true, 21900},
        {{22110}, false, 0},
        {{21890}, false, 0},
        {{21950, 22050}, true, 21950},
        {{21950, 22000, 22050}, true, 22000},
    };
    for (const Case& c : cases) {
        H.Notes().Bars.clear();
        SetBars(c.bars);
        TBar bar;
        EXPECT_EQ(Door(*H.Editor).BarAtX(400, bar), c.hit) << c.bars.front();
        if (c.hit) {
            EXPECT_EQ(bar.Position, c.position) << c.bars.front();
        }
    }
}

TEST_F(BarDrag, TheCursorOverABarLineFollowsTheGrid) {
    SetBars({44100});
    H.Move(801, 300, 0);
    EXPECT_EQ(Door(*H.Editor).CursorState(), TCursorState::Onset);
    EXPECT_TRUE(H.Editor->IsBarUnderMouse());
    EXPECT_EQ(H.Editor->ViewState().BarUnderMouse.Position, 44100u);
    H.Move(810, 300, 0);
    EXPECT_EQ(Door(*H.Editor).CursorState(), TCursorState::Idle);
    EXPECT_FALSE(H.Editor->IsBarUnderMouse());
    H.Editor->ShowBarGrid(false);
    H.Move(801, 300, 0);
    EXPECT_EQ(Door(*H.Editor).CursorState(), TCursorState::Idle);
    EXPECT_FALSE(H.Editor->IsBarUnderMouse());
    // Without the grid a press there begins a band, not a bar drag.
    H.Press(801, 300);
    EXPECT_EQ(H.Editor->EditorMode(), TEditorMode::RubberBand);
}

// Neighbours at 10559 and 33441: the bar at 22000 may stand from 10999 to 33001. One sample
// inside each limit is a whole pixel (x 200, 600); any x beyond stops on the limit.
TEST_F(BarDrag, OnALimitTheBarIsRemovedOneSampleInsideItIsMovedAndUndoBringsItBack) {
    struct Case {
        int32_t to;
        Bars after;
    };
    const Case cases[] = {
        {200, {10559, 11000, 33441}}, // lower limit + 1
        {100, {10559, 33441}},        // onto the lower limit: removed
        {600, {10559, 33000, 33441}}, // upper limit - 1
        {700, {10559, 33441}},        // onto the upper limit: removed
    };
    for (const Case& c : cases) {
        H.Notes().Bars.clear();
        Door(*H.Editor).ClearUndoHistories();
        SetBars({10559, 22000, 33441});
        H.Press(400, EditorHarness::Row(10));
        ASSERT_EQ(H.Editor->EditorMode(), TEditorMode::BarDrag);
        H.Move(c.to, EditorHarness::Row(10));
        EXPECT_EQ(Door(*H.Editor).CursorState(),
                  c.after.size() == 2 ? TCursorState::Outside : TCursorState::Sizing)
            << c.to;
        H.Release(c.to, EditorHarness::Row(10));
        EXPECT_EQ(H.Editor->EditorMode(), TEditorMode::Edit);
        EXPECT_EQ(Now(), c.after) << c.to;
        H.Editor->UndoStep();
        EXPECT_EQ(Now(), (Bars{10559, 22000, 33441})) << c.to;
        EXPECT_EQ(H.Notes().Bars.at(22000).Number, 2) << c.to;
        EXPECT_FALSE(H.Editor->UndoManager().CanUndo()) << c.to;
        H.Editor->RedoStep();
        EXPECT_EQ(Now(), c.after) << c.to;
    }
}

TEST_F(BarDrag, TheFirstBarMovesToZeroAndAReleaseInPlaceRecordsNothing) {
    SetBars({11000, 22000});
    H.Doc->Saved = 1;
    Drag(200, 200);
    EXPECT_EQ(Now(), (Bars{11000, 22000}));
    EXPECT_FALSE(H.Editor->UndoManager().CanUndo());
    EXPECT_EQ(H.Doc->Saved, 1);
    Drag(200, 0);
    EXPECT_EQ(Now(), (Bars{0, 22000}));
    EXPECT_TRUE(H.Editor->UndoManager().CanUndo());
    EXPECT_EQ(H.Doc->Saved, 0);
}

TEST_F(BarDrag, TheNewNoteToolDragsBarsTooAndARightPressEndsTheDrag) {
    SetBars({11000, 22000});
    H.Editor->SetEditorMode(TEditorMode::NewNote);
    H.Press(400, EditorHarness::Row(10));
    ASSERT_EQ(H.Editor->EditorMode(), TEditorMode::BarDrag);
    H.Move(500, EditorHarness::Row(10));
    H.Editor->MainPaintBoxMouseDown(ButtonRight, RightButton | LeftButton, 500,
                                    EditorHarness::Row(10));
    EXPECT_EQ(H.Editor->EditorMode(), TEditorMode::NewNote);
    EXPECT_EQ(Now(), (Bars{11000, 27500}));
    EXPECT_TRUE(H.Notes().Notes().empty()) << "no note was made";
    H.Release(500, EditorHarness::Row(10));
    EXPECT_EQ(Now(), (Bars{11000, 27500}));
    H.Editor->UndoStep();
    EXPECT_EQ(Now(), (Bars{11000, 22000}));
}

// The bar at the view's left edge has its neighbour out of view: the limit still comes from it.
TEST_F(BarDrag, TheLimitsComeFromTheWholeBarMapNotTheVisibleBars) {
    SetBars({11000, 22000});
    H.Editor->ScrollTo(100, 0); // the view starts at 22000
    ASSERT_EQ(H.Editor->ViewState().VisibleBars.count(11000), 0u);
    Drag(0, -300); // t 5500, before the neighbour
    EXPECT_EQ(Now(), (Bars{11000})) << "dropped on the neighbour's guard: removed";
    H.Editor->UndoStep();
    EXPECT_EQ(Now(), (Bars{11000, 22000}));
}

TEST_F(BarDrag, TheTimeLineDragsBarsWhenTheyAreShownThere) {
    SetBars({10559, 22000, 33441});
    TNoteEditor& e = *H.Editor;
    // Bars not shown on the time line: the bar is found, but the press begins a band.
    EXPECT_EQ(TimeLineMouseMove(e, 401), TEditorCursor::Default);
    EXPECT_TRUE(e.IsBarUnderMouse());
    TimeLineMouseDown(e, ButtonLeft, LeftButton, 400);
    EXPECT_EQ(e.EditorMode(), TEditorMode::RubberBand);
    TimeLineMouseUp(e, 400);

    e.ShowBarsOnTimeLine(true);
    EXPECT_EQ(TimeLineMouseMove(e, 401), TEditorCursor::SizeWE);
    EXPECT_EQ(TimeLineMouseMove(e, 420), TEditorCursor::Default);
    EXPECT_FALSE(e.IsBarUnderMouse());
    TimeLineMouseDown(e, ButtonLeft, LeftButton, 400);
    ASSERT_EQ(e.EditorMode(), TEditorMode::BarDrag);
    EXPECT_EQ(TimeLineMouseMove(e, 500), TEditorCursor::SizeWE);
    EXPECT_EQ(Now(), (Bars{10559, 27500, 33441}));
    EXPECT_EQ(TimeLineMouseMove(e, 900), TEditorCursor::No);
    EXPECT_EQ(TimeLineMouseMove(e, 600), TEditorCursor::SizeWE);
    EXPECT_FALSE(TimeLineMouseUp(e, 600));
    EXPECT_EQ(e.EditorMode(), TEditorMode::Edit);
    EXPECT_EQ(Now(), (Bars{10559, 33000, 33441}));
    e.UndoStep();
    EXPECT_EQ(Now(), (Bars{10559, 22000, 33441}));
}

TEST_F(BarDrag, DeleteBarRemovesTheBarUnderTheMouseAndRecordsOnlyARealRemoval) {
    SetBars({11000, 22000, 33000});
    TNoteEditor& e = *H.Editor;
    TimeLineMouseMove(e, 401);
    ASSERT_TRUE(e.IsBarUnderMouse());
    EXPECT_TRUE(e.DeleteBarUnderMouse());
    EXPECT_EQ(Now(), (Bars{11000, 33000}));
    EXPECT_EQ(e.ViewState().VisibleBars.count(22000), 0u);
    // The bar is gone; a second Delete Bar on the same place records nothing.
    e.ViewState().BarUnderMouse = {22000, 2, 4};
    EXPECT_FALSE(e.DeleteBarUnderMouse());
    e.UndoStep();
    EXPECT_EQ(Now(), (Bars{11000, 22000, 33000}));
    EXPECT_FALSE(e.UndoManager().CanUndo());
}

// The bands auto-scroll only along their own axis; a 400-pixel area scrolls vertically.
struct BandAutoScroll : BarDrag {
    BandAutoScroll() : BarDrag(400) {}
};

TEST_F(BandAutoScroll, TheKeyboardBandScrollsVerticallyAndTheTimeLineBandHorizontally) {
    TNoteEditor& e = *H.Editor;
    e.ScrollTo(0, 100);
    ASSERT_TRUE(e.ViewState().YScrollEnabled);
    KeyboardMouseDown(e, ButtonLeft, LeftButton, 200);
    KeyboardMouseMove(e, -30);
    EXPECT_EQ(Door(e).AutoScrollDirection(), 3);
    EXPECT_EQ(H.Window.TimerInterval, 90);
    e.AutoScrollTimerTimer();
    EXPECT_EQ(e.ViewState().ScrollY, 92);
    KeyboardMouseMove(e, 150);
    EXPECT_EQ(H.Window.TimerInterval, 0);
    KeyboardMouseUp(e);

    TimeLineMouseDown(e, ButtonLeft, LeftButton, 500);
    ASSERT_EQ(e.EditorMode(), TEditorMode::RubberBand);
    TimeLineMouseMove(e, 600); // the pointer is above the area: no vertical scroll
    EXPECT_EQ(H.Window.TimerInterval, 0);
    TimeLineMouseMove(e, 1010);
    EXPECT_EQ(Door(e).AutoScrollDirection(), 2);
    EXPECT_EQ(H.Window.TimerInterval, 97);
    e.AutoScrollTimerTimer();
    EXPECT_GT(e.ViewState().ScrollX, 0);
    EXPECT_EQ(e.ViewState().ScrollY, 92);
    TimeLineMouseUp(e, 1010);
    EXPECT_EQ(H.Window.TimerInterval, 0);
}

} // namespace
