// The scroll-bar models and the view moves: zoom steps and limits, the scroll commands, the wheel
// and the piece length, on a windowless editor whose fake window keeps the models in step.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/note_container.h"
#include "documents/ne_data.h"
#include "noteeditor/color_scheme.h"
#include "noteeditor/note_editor.h"
#include "noteeditor/time_line_painting.h"
#include "noteeditor/view_control.h"
#include "support/editor_harness.h"
#include "support/note_editor_door.h"
#include "support/recording_canvas.h"

namespace {

// Keeps the scroll models in step with the core, as the real window does.
struct SyncWindow : FakeWindow {
    void ViewMoved() override {
        ++Moves;
        if (View) View->SyncFromEditor();
    }
    void StartAutoScrollTimer(int ms) override { Interval = ms; }
    void StopAutoScrollTimer() override { Interval = 0; }
    TViewControl* View = nullptr;
    int Moves = 0;
    int Interval = 0;
};

struct ViewHarness {
    explicit ViewHarness(int width = 800, int height = 400, double unit = 220.0)
        : Doc(NewComposition(30)) {
        Editor = std::make_unique<TNoteEditor>(Doc, &Window, &Options);
        View = std::make_unique<TViewControl>(*Editor);
        Window.View = View.get();
        Editor->SetUnit(unit);
        Editor->SetNoteAreaSize(width, height);
        Editor->InitEditor();
        View->Update();
    }
    TNECurrentState& S() { return Editor->ViewState(); }

    SyncWindow Window;
    TEditorOptions Options;
    TPtr<TNEData> Doc;
    std::unique_ptr<TNoteEditor> Editor;
    std::unique_ptr<TViewControl> View;
};

} // namespace

TEST(ScrollModels, StartValues) {
    ViewHarness h(800, 400);
    EXPECT_EQ(h.Editor->HorizontalUnits(), 3007);
    EXPECT_EQ(h.View->X.Maximum, 3007);
    EXPECT_EQ(h.View->X.Page, 200);
    EXPECT_EQ(h.S().VisibleWidth, 201);
    EXPECT_EQ(h.View->Y.Maximum, 672);
    EXPECT_EQ(h.View->Y.Page, 400);
    EXPECT_TRUE(h.View->Y.Enabled);
    EXPECT_TRUE(h.View->X.Enabled);
    // The steps follow the page of the update before.
    h.View->Update();
    EXPECT_EQ(h.View->X.LargeChange, 150);
    EXPECT_EQ(h.View->X.SmallChange, 13);
    EXPECT_EQ(h.View->Y.LargeChange, 300);
    EXPECT_EQ(h.View->Y.SmallChange, 40);
    TScrollAxis a;
    a.Setup(0, 0, 0, 100000);
    EXPECT_EQ(a.Maximum, 1);
    EXPECT_EQ(a.Page, 1);
    EXPECT_EQ(a.LargeChange, 1);
    EXPECT_EQ(a.SmallChange, 32767);
}

// Zoom In from a view that shows every key row keeps the rows' centre in the middle, as Zoom Y
// In does, rather than jumping to the top rows when vertical scrolling comes on.
TEST(ScrollModels, ZoomInFromAllRowsKeepsTheVerticalCentre) {
    ViewHarness both(400, 700);
    ASSERT_FALSE(both.S().YScrollEnabled);
    both.View->ZoomIn();
    ViewHarness rows(400, 700);
    rows.View->ZoomYIn();
    EXPECT_TRUE(both.S().YScrollEnabled);
    EXPECT_EQ(both.S().KeyHeight, 16);
    EXPECT_EQ(both.S().ScrollY, (0 + 700 / 4) * 2);
    EXPECT_EQ(both.S().ScrollY, rows.S().ScrollY);
}

TEST(ScrollModels, ZoomKeepsTheCentreAndStopsAtItsLimits) {
    ViewHarness h(400, 400);
    EXPECT_EQ(h.View->X.Page, 100);
    h.View->SetXPosition(100);
    h.View->ZoomXIn();
    EXPECT_EQ(h.S().ZoomX, 8);
    EXPECT_EQ(h.View->X.Position, 125);
    EXPECT_EQ(h.View->X.Page, 50);
    h.View->ZoomXOut();
    EXPECT_EQ(h.S().ZoomX, 4);
    EXPECT_EQ(h.View->X.Position, 100);

    std::vector<int> zooms, heights;
    for (int i = 0; i < 4; ++i) {
        h.View->ZoomIn();
        zooms.push_back(h.S().ZoomX);
        heights.push_back(h.S().KeyHeight);
    }
    EXPECT_EQ(zooms, (std::vector<int>{8, 16, 32, 32}));
    EXPECT_EQ(heights, (std::vector<int>{16, 32, 32, 32}));
    EXPECT_FALSE(h.View->CanZoomIn());
    EXPECT_EQ(h.View->X.Page, 400 / 32);
    for (int i = 0; i < 6; ++i)
        h.View->ZoomOut();
    EXPECT_EQ(h.S().ZoomX, 1);
    EXPECT_EQ(h.S().KeyHeight, 2);
    // Past one pixel a unit the unit doubles, until the whole piece (3007 units) is in view.
    EXPECT_TRUE(h.View->CanZoomOut());
    for (int i = 0; i < 3; ++i)
        h.View->ZoomOut();
    EXPECT_EQ(h.Editor->Unit(), 8 * 220.0);
    EXPECT_FALSE(h.S().XScrollEnabled);
    EXPECT_FALSE(h.View->CanZoomOut());
    h.View->ZoomNormal();
    EXPECT_EQ(h.Editor->Unit(), 220.0);
    EXPECT_EQ(h.S().ZoomX, 4);
    EXPECT_EQ(h.S().KeyHeight, 8);
    h.View->ZoomOut();
    EXPECT_EQ(h.S().ZoomX, 2);
    EXPECT_EQ(h.S().KeyHeight, 4);
    EXPECT_EQ(h.View->X.Page, 200);
}

namespace {

// The time line's label texts over the editor's view as it stands.
std::vector<std::string> RulerLabels(const TNoteEditor& editor, int width) {
    const TViewGeometry g = GeometryOf(editor);
    const TPaintColors colors = SelectColorSheet(DefaultColorScheme(), false, 0xC0C0C0);
    TTimeLinePaint p{&g, &colors, nullptr, nullptr, width, 25, false, 0};
    RecordingCanvas canvas;
    DrawTimeLine(canvas, p);
    std::vector<std::string> texts;
    for (const std::string& call : canvas.Only("Text ")) {
        std::istringstream words(call);
        std::string word, x, y, text;
        words >> word >> x >> y >> text;
        texts.push_back(text);
    }
    return texts;
}

} // namespace

// Whatever unit a document asks for (a tiny analysis step gives a unit of one sample), zoom out
// reaches the whole piece, keeping the centre of the view in time, and the time line's labels
// read apart at every zoom from the closest to the farthest; zoom in and normal zoom come back.
TEST(ScrollModels, ZoomOutReachesTheWholePieceWithDistinctRulerLabelsWhateverTheUnit) {
    for (const double asked : {1e-6, 1.0, 50.0, 220.0, 4410.0}) {
        SCOPED_TRACE(asked);
        ViewHarness h(550, 400, asked);
        h.View->ScrollToTime(10 * 22050);
        while (h.View->CanZoomXIn())
            h.View->ZoomXIn();
        EXPECT_EQ(h.S().ZoomX, 32);
        for (int steps = 0;; ++steps) {
            ASSERT_LT(steps, 64);
            const std::vector<std::string> labels = RulerLabels(*h.Editor, 550);
            EXPECT_GE(labels.size(), 2u) << h.Editor->Unit() << " " << h.S().ZoomX;
            EXPECT_EQ(std::set<std::string>(labels.begin(), labels.end()).size(), labels.size())
                << ::testing::PrintToString(labels);
            if (!h.View->CanZoomXOut()) break;
            const double centre = h.Editor->TimeAtX(275);
            h.View->ZoomXOut();
            // The centre stays within a few of the view's units while it can (the ends hold it).
            if (h.S().XScrollEnabled && h.View->X.Position > 0 &&
                h.View->X.Position + h.View->X.Page < h.View->X.Maximum) {
                EXPECT_NEAR(h.Editor->TimeAtX(275), centre, 4 * h.Editor->Unit());
            }
        }
        EXPECT_FALSE(h.S().XScrollEnabled);
        EXPECT_EQ(h.Editor->TimeAtX(0), 0);
        EXPECT_GE(h.Editor->TimeAtX(550), h.Editor->PieceLength());
        // The unit doubles no more than the piece needs.
        if (h.Editor->Coarsening() > 0) {
            EXPECT_GT(2 * h.Editor->HorizontalUnits(), 550);
        }
        while (h.View->CanZoomXIn())
            h.View->ZoomXIn();
        EXPECT_EQ(h.Editor->Coarsening(), 0);
        EXPECT_EQ(h.S().ZoomX, 32);
        h.View->ZoomOut();
        h.View->ZoomNormal();
        EXPECT_EQ(h.Editor->Unit(), ViewUnitOf(asked, h.Editor->PieceLength()));
        EXPECT_EQ(h.S().ZoomX, 4);
    }
}

TEST(ScrollModels, VerticalZoomKeepsTheCentreRow) {
    ViewHarness h(800, 400);
    h.View->SetYPosition(100);
    h.View->ZoomYIn();
    EXPECT_EQ(h.S().KeyHeight, 16);
    EXPECT_EQ(h.View->Y.Position, (100 + 400 / 4) * 2);
    h.View->ZoomYOut();
    EXPECT_EQ(h.View->Y.Position, (400 - 200) / 2);
}

TEST(ScrollModels, ScrollCommandsAndWheel) {
    ViewHarness h(800, 400);
    h.View->ScrollScreenForward();
    EXPECT_EQ(h.View->X.Position, 200);
    h.View->ScrollScreenForward();
    EXPECT_EQ(h.View->X.Position, 400);
    h.View->ScrollScreenBackward();
    EXPECT_EQ(h.View->X.Position, 200);
    h.View->ScrollToEnd();
    EXPECT_EQ(h.View->X.Position, 2807);
    h.View->ScrollToBegin();
    EXPECT_EQ(h.View->X.Position, 0);
    const int moves = h.Window.Moves;
    h.View->ScrollToBegin(); // time 0 is visible
    EXPECT_EQ(h.Window.Moves, moves);

    h.View->Wheel(120, false, false);
    EXPECT_EQ(h.View->X.Position, 20);
    h.View->Wheel(-120, false, false);
    EXPECT_EQ(h.View->X.Position, 0);
    h.View->Wheel(-120, false, false);
    EXPECT_EQ(h.View->X.Position, 0);
    h.View->Wheel(120, true, false);
    EXPECT_EQ(h.View->Y.Position, 40);
    EXPECT_EQ(h.View->X.Position, 0);
    h.View->Wheel(240, false, true);
    EXPECT_EQ(h.View->Y.Position, 120);

    // With all rows in view the vertical wheel does nothing.
    ViewHarness tall(800, 700);
    EXPECT_FALSE(tall.View->Y.Enabled);
    tall.View->Wheel(120, true, false);
    EXPECT_EQ(tall.View->Y.Position, 0);
}

TEST(ScrollModels, ShortPieceDisablesHorizontalScrolling) {
    ViewHarness h(800, 400);
    h.View->SetPieceLength(22050);
    EXPECT_EQ(h.Editor->HorizontalUnits(), 101);
    EXPECT_FALSE(h.View->X.Enabled);
    EXPECT_EQ(h.View->X.Position, 0);
}

TEST(PieceLength, SelectionAndHistoriesGoBeforeTheNotes) {
    ViewHarness h(800, 400);
    TNotes& notes = *h.Doc->Notes;
    TNote* keep = notes.AddNote(1000, 5000, 60, -624, 0, 1, 1);
    TNote* gone = notes.AddNote(30000, 34000, 62, -624, 0, 1, 1);
    Door(*h.Editor).CollectVisibleNotes();
    h.Editor->SelectionGroup().AddNote(keep);
    h.Editor->SelectionGroup().AddNote(gone);
    h.Editor->ViewState().NoteUnderMouse = gone;
    h.Doc->Saved = 1;
    h.View->SetPieceLength(22050);
    EXPECT_TRUE(h.Editor->SelectionGroup().Empty());
    EXPECT_EQ(h.Editor->ViewState().NoteUnderMouse, nullptr);
    EXPECT_FALSE(h.Editor->UndoManager().CanUndo());
    EXPECT_EQ(notes.NoteCount(), 1);
    EXPECT_FALSE(keep->HasFlags(TNoteFlags::Selected));
    EXPECT_EQ(h.Doc->Saved, 0);
    EXPECT_EQ(h.Doc->Length, 22050u);
}

TEST(PieceLength, TheDialogsAnswer) {
    EXPECT_FALSE(PieceLengthFromSeconds(661613, 30.01).has_value()); // shown as 30.01
    EXPECT_FALSE(PieceLengthFromSeconds(661588, 30.00).has_value());
    EXPECT_EQ(PieceLengthFromSeconds(661500, 31), 683550);
    EXPECT_EQ(PieceLengthFromSeconds(661500, 0.0000227), 1); // rounded, not truncated
    EXPECT_NEAR(PieceLengthSeconds(661500), 30.0, 1e-12);
}

TEST(ScrollZone, RightPanelWidenedBy27) {
    EXPECT_TRUE(IsInVerticalScrollZone(true, 773, 10, 800, 0, 17, 400));
    EXPECT_FALSE(IsInVerticalScrollZone(true, 772, 10, 800, 0, 17, 400));
    EXPECT_TRUE(IsInVerticalScrollZone(true, 843, 399, 800, 0, 17, 400));
    EXPECT_FALSE(IsInVerticalScrollZone(true, 844, 10, 800, 0, 17, 400));
    EXPECT_FALSE(IsInVerticalScrollZone(true, 810, 400, 800, 0, 17, 400));
    EXPECT_FALSE(IsInVerticalScrollZone(false, 810, 10, 800, 0, 17, 400));
}

TEST(AutoScroll, IntervalFollowsTheDistance) {
    ViewHarness h(800, 400);
    struct Case {
        int x, y, interval;
        uint8_t direction;
    } cases[] = {{810, 10, 97, 2}, {1039, 10, 21, 2}, {1040, 10, 20, 2}, {-30, 10, 90, 1},
                 {10, -3, 99, 3},  {10, 430, 90, 4},  {900, 500, 67, 2}, {10, 10, 0, 0}};
    for (const Case& c : cases) {
        h.S().MouseX = c.x;
        h.S().MouseY = c.y;
        h.Editor->UpdateAutoScroll();
        EXPECT_EQ(h.Window.Interval, c.interval) << c.x << "," << c.y;
        EXPECT_EQ(Door(*h.Editor).AutoScrollDirection(), c.direction) << c.x << "," << c.y;
    }
}
