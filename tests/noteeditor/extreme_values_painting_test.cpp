// Painting documents whose values sit at their limits, the way the editor window paints them:
// analysis frame steps from the smallest positive double to the largest (the samples per unit of
// the view), bars on the first and the last sample with up to 2^31 - 1 beats, notes and pieces of
// the greatest lengths. Under the sanitizers any overflow aborts; the checks below say what is
// drawn instead.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "core/general_options.h"
#include "core/note_container.h"
#include "core/pitch_analysis.h"
#include "documents/ne_data.h"
#include "noteeditor/note_area_painting.h"
#include "noteeditor/note_editor.h"
#include "noteeditor/note_map_painting.h"
#include "noteeditor/support/editor_harness.h"
#include "noteeditor/time_line_painting.h"
#include "noteeditor/view_geometry.h"
#include "support/note_editor_door.h"
#include "support/recording_canvas.h"

using ::testing::ElementsAre;

namespace {

constexpr double FrameSteps[] = {1e-6,  1e-9, DBL_MAX, std::numeric_limits<double>::denorm_min(),
                                 220.0, 0.5};

// A piece with estimates at the given frame step, bars at both ends of the sample range (one of
// them with the most beats a bar can hold) and notes from the first to the last sample.
TPtr<TNEData> ExtremeDocument(double frameStep, uint32_t length) {
    TPtr<TNEData> doc = NewComposition(30);
    doc->AnalysisData = TPtr<TGSData>::Make();
    doc->AnalysisData->Guess = TPtr<hfguess>::Make();
    hfguess& guess = *doc->AnalysisData->Guess;
    guess.FrameStep = frameStep;
    guess.Rows.resize(16);
    for (std::size_t r = 0; r < guess.Rows.size(); ++r) {
        ClearSpectrumRow(guess.Rows[r]);
        guess.Rows[r][r * 5] = static_cast<int16_t>(1000 - 100 * static_cast<int>(r));
    }
    guess.UpdateMaximum();
    TBars& bars = doc->Notes->Bars;
    bars.AddBar(0, INT32_MAX);
    bars.AddBar(11026, 4);
    bars.AddBar(40000, INT32_MAX);
    bars.AddBar(80000, 1);
    bars.AddBar(INT32_MAX, INT32_MAX);
    bars.AddBar(uint32_t{1} << 31, INT32_MAX);
    bars.AddBar(UINT32_MAX - 20000, 7);
    bars.AddBar(UINT32_MAX, INT32_MAX);
    TNotes& notes = *doc->Notes;
    notes.AddNote(0, UINT32_MAX, 40, -624, 0, 1, 1);
    notes.AddNote(0, 1, 83, -624, 0, 1, 1);
    notes.AddNote(UINT32_MAX - 1, UINT32_MAX, 0, -624, 0, 1, 1);
    notes.AddNote(uint32_t{1} << 31, (uint32_t{1} << 31) + 10, 50, -624, 0, 1, 1)
        ->ClearFlags(TNoteFlags::Sound);
    doc->Length = length;
    return doc;
}

bool WithinPixels(const std::vector<std::string>& calls) {
    for (const std::string& call : calls) {
        if (call.rfind("MoveTo", 0) != 0 && call.rfind("LineTo", 0) != 0 &&
            call.rfind("Rectangle", 0) != 0 && call.rfind("FillRect", 0) != 0 &&
            call.rfind("Text", 0) != 0)
            continue;
        const char* p = call.c_str() + call.find(' ');
        for (int k = 0; k < 4 && *p; ++k) {
            char* end = nullptr;
            const long long v = std::strtoll(p, &end, 10);
            if (end == p) break;
            if (v < -PixelLimit - 64 || v > PixelLimit + 64) return false;
            p = end;
        }
    }
    return true;
}

// Everything the window paints for one view: back bitmap, note area with the bar grid, time line
// with its bars and the selection span, the Note Map's pictures and frame.
struct ViewPicture {
    RecordingCanvas Area, TimeLine, Map;
    std::vector<TBarMark> Marks;
};

ViewPicture PaintView(TNoteEditor& editor, TNEData& doc) {
    ViewPicture out;
    Door(editor).CollectVisibleNotes();
    const TViewGeometry g = GeometryOf(editor);
    const TPaintColors colors = SelectColorSheet(DefaultColorScheme(), true, 0xC0C0C0);
    TSpectrumSource spectrum{&*doc.AnalysisData->Guess, doc.AnalysisData->Guess->Maximum,
                             doc.AnalysisOffset, doc.AnalysisData->Guess->FrameStep};
    TMemoryImage back;
    RenderSpectrumColumns(back, spectrum, colors, editor.Unit(), editor.HorizontalUnits(),
                          editor.ViewState().ScrollX, editor.ViewState().VisibleWidth);
    const TNoteAreaPaint p = NoteAreaPaintOf(editor, g, colors, back, true, true);
    PaintNoteArea(out.Area, p, 0, 0, g.Width, g.Height);
    TTimeLinePaint t{
        &g,   &colors, &editor.ViewState().VisibleBars, &editor.SelectionGroup(), g.Width, 25,
        true, 0};
    PaintTimeLine(out.TimeLine, t);
    TMemoryImage thumbnail(1024, KeyCount), picture;
    RenderNoteMapBackground(thumbnail, spectrum, colors, editor.Unit(), editor.PieceLength());
    RenderNoteMap(picture, thumbnail, *doc.Notes, &editor.SelectionGroup(), colors,
                  doc.Properties->Tracks, editor.PieceLength());
    TNoteMapMarks marks;
    marks.Frame = PlaceNoteMapFrame({1024, 40, editor.PieceLength()}, g);
    marks.FrameShown = true;
    PaintNoteMapMarks(out.Map, marks, colors, 40);
    out.Marks = ClassifyBars(editor.ViewState().VisibleBars, g);
    return out;
}

} // namespace

// Every frame step a document can hold, every piece length, at the start, the middle and the end
// of the scroll range: the paint stays within the pixel range, beat lines are distinct columns
// inside the view, and it all takes a bounded number of calls.
TEST(ExtremeValuesPainting, EveryFrameStepAndLengthPaintsWithinThePixelRange) {
    for (const double step : FrameSteps) {
        for (const uint32_t length : {uint32_t{661500}, uint32_t{INT32_MAX}, UINT32_MAX}) {
            SCOPED_TRACE("step " + std::to_string(step) + " length " + std::to_string(length));
            TPtr<TNEData> doc = ExtremeDocument(step, length);
            doc->Properties = TPtr<TNEProperties>::Make();
            FakeWindow window;
            TEditorOptions options;
            TNoteEditor editor(doc, &window, &options);
            editor.SetUnit(step);
            editor.SetNoteAreaSize(800, 672);
            editor.InitEditor();
            ASSERT_LE(editor.HorizontalUnits(), MaxHorizontalUnits);
            editor.SelectionGroup().LeftEdge.SetTime(0);
            editor.SelectionGroup().RightEdge.SetTime(INT32_MAX);
            for (const int32_t scroll : {0, editor.HorizontalUnits() / 2, INT32_MAX}) {
                editor.ScrollTo(scroll, 0);
                ASSERT_GE(editor.ViewState().ScrollX, 0);
                const ViewPicture v = PaintView(editor, *doc);
                EXPECT_TRUE(WithinPixels(v.Area.Calls));
                EXPECT_TRUE(WithinPixels(v.TimeLine.Calls));
                EXPECT_TRUE(WithinPixels(v.Map.Calls));
                EXPECT_LT(v.Area.Calls.size() + v.TimeLine.Calls.size(), 40000u);
                for (const TBarMark& m : v.Marks) {
                    EXPECT_LE(std::abs(m.X), PixelLimit);
                    for (std::size_t k = 0; k < m.BeatXs.size(); ++k) {
                        EXPECT_GE(m.BeatXs[k], 0);
                        EXPECT_LE(m.BeatXs[k], 804);
                        if (k > 0) {
                            EXPECT_LT(m.BeatXs[k - 1], m.BeatXs[k]);
                        }
                    }
                }
            }
        }
    }
}

// The conversions keep their values in range: far times saturate, times past 2^31 are not read
// as negative, and a view scrolled to the end of a fine analysis stops at the unit limit.
TEST(ExtremeValuesPainting, ConversionsSaturate) {
    TViewGeometry g;
    g.Width = 800;
    g.VisibleWidth = 201;
    g.Unit = 1e-6;
    EXPECT_EQ(g.XAtTime(0), 0);
    EXPECT_EQ(g.XAtTime(1), 4000000);
    EXPECT_EQ(g.XAtTime(1000), PixelLimit);
    EXPECT_EQ(g.XAtTime(UINT32_MAX), PixelLimit);
    EXPECT_EQ(g.XAtTime(-1000), -PixelLimit);
    EXPECT_EQ(g.WideXAtTime(1000), 4000000000);
    EXPECT_EQ(g.TimeAtX(800), 0); // 200 units of 1e-6 samples
    g.Unit = 220.0;
    EXPECT_EQ(g.XAtTime(uint32_t{1} << 31),
              static_cast<int32_t>((uint32_t{1} << 31) * 4.0 / 220.0));
    EXPECT_EQ(g.XAtTime(UINT32_MAX), static_cast<int32_t>(UINT32_MAX * 4.0 / 220.0));
    g.Unit = DBL_MAX;
    g.ScrollX = 5;
    EXPECT_EQ(g.FirstTime(), UINT32_MAX);
    EXPECT_EQ(g.EndTime(), UINT32_MAX);
    EXPECT_EQ(g.TimeAtX(800), INT32_MAX);
    EXPECT_EQ(g.TimeAtX(-800), 0); // -inf + inf: no number, 0
    EXPECT_EQ(g.XAtTime(UINT32_MAX), -PixelLimit);
    g.ScrollX = 0;
    EXPECT_EQ(g.TimeAtX(-800), -(1 << 30));
    g.Unit = std::numeric_limits<double>::denorm_min();
    EXPECT_EQ(g.XAtTime(1), PixelLimit);
    EXPECT_EQ(g.WideXAtTime(1), int64_t{1} << 62);
    EXPECT_EQ(HorizontalUnitsOf(INT32_MAX, 1e-9), MaxHorizontalUnits);
    EXPECT_EQ(HorizontalUnitsOf(661500, DBL_MAX), 1);
    EXPECT_EQ(HorizontalUnitsOf(661500, 220.0), 3007);
}

// Beat lines follow the bar's own pixels even where the bar lines are far outside the view, and
// a bar with more beats than pixels puts one line on each of its columns.
TEST(ExtremeValuesPainting, BeatLinesOfFarAndCrowdedBars) {
    TViewGeometry g;
    g.Width = 800;
    g.VisibleWidth = 201;
    g.Unit = 1e-3;    // 4000 pixels per sample
    g.ScrollX = 2000; // the view starts at sample 2
    TBars bars;
    bars.AddBar(0, 100000); // a beat every 2 samples, 8000 pixels apart
    bars.AddBar(200000, 4);
    std::vector<TBarMark> marks = ClassifyBars(bars, g);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].X, -8000);
    EXPECT_EQ(marks[1].X, PixelLimit); // 8e8 pixels away, drawn at the limit
    // The beat at sample 2 is x 0; the next one, at sample 4, is 8000 pixels further.
    EXPECT_THAT(marks[0].BeatXs, ElementsAre(0));

    // 1000 pixels and 3000 beats: every column from the bar line on, as the plain formula says.
    g = {};
    g.Width = 800;
    g.VisibleWidth = 201;
    g.Unit = 55.0; // 13.75 samples per pixel
    TBars crowded;
    crowded.AddBar(100 * 55 / 4, 3000);
    crowded.AddBar(100 * 55 / 4 + 13750, 3000);
    marks = ClassifyBars(crowded, g);
    const int64_t x = marks[0].X, d = int64_t{marks[1].X} - marks[0].X;
    std::vector<int> expected;
    for (int64_t i = 1; i < 3000; ++i) {
        const int64_t v = x + d * i / 3000;
        if (v >= 0 && v <= 804 && (expected.empty() || expected.back() != v))
            expected.push_back(static_cast<int>(v));
    }
    EXPECT_EQ(marks[0].BeatXs, expected);
    EXPECT_FALSE(expected.empty());

    // The most beats a bar can hold on a bar wider than the view: one line per column.
    TBars most;
    most.AddBar(0, INT32_MAX);
    most.AddBar(200000, 4);
    g.Unit = 1.0; // 4 pixels per sample
    marks = ClassifyBars(most, g);
    ASSERT_EQ(marks[0].BeatXs.size(), 805u); // the 201 visible units are 804 pixels
    EXPECT_EQ(marks[0].BeatXs.front(), 0);
    EXPECT_EQ(marks[0].BeatXs.back(), 804);
}

// An analysis finer than a sample scrolls by whole samples at the finest and by units coarse
// enough for the whole piece: zoomed out and scrolled to the end, the view reaches the piece's
// last sample, and the time line draws its ruler there as at the start.
TEST(ExtremeValuesPainting, AFineAnalysisReachesTheWholePieceWithItsTimeLine) {
    for (const double step : {1e-6, 1e-9, std::numeric_limits<double>::denorm_min(), 0.5}) {
        for (const uint32_t length : {uint32_t{661500}, uint32_t{INT32_MAX}}) {
            SCOPED_TRACE("step " + std::to_string(step) + " length " + std::to_string(length));
            TPtr<TNEData> doc = ExtremeDocument(step, length);
            doc->Properties = TPtr<TNEProperties>::Make();
            FakeWindow window;
            TEditorOptions options;
            TNoteEditor editor(doc, &window, &options);
            editor.SetUnit(step);
            editor.SetNoteAreaSize(800, 672);
            editor.InitEditor();
            EXPECT_GE(editor.Unit(), 1.0);
            EXPECT_GE(editor.HorizontalUnits() * editor.Unit(), static_cast<double>(length));
            for (const int32_t scroll : {0, INT32_MAX}) {
                editor.ScrollTo(scroll, 0);
                const TViewGeometry g = GeometryOf(editor);
                if (scroll != 0) {
                    EXPECT_LE(g.FirstTime(), length);
                    EXPECT_GE(g.EndTime(), length);
                }
                const ViewPicture v = PaintView(editor, *doc);
                int ticks = 0;
                for (const std::string& call : v.TimeLine.Calls)
                    ticks += call.rfind("LineTo", 0) == 0;
                EXPECT_GT(ticks, 5) << "no ruler at scroll " << scroll;
            }
        }
    }
}
