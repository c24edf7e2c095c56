// The time line's ruler and bar marks, and the Note Map's conversions, frame and pictures.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/note_container.h"
#include "core/pitch_analysis.h"
#include "documents/ne_data.h"
#include "noteeditor/note_group.h"
#include "noteeditor/note_map_painting.h"
#include "noteeditor/time_line_painting.h"
#include "support/recording_canvas.h"

using ::testing::ElementsAre;

namespace {

int SixPerChar(const std::string& s) {
    return 6 * static_cast<int>(s.size());
}

std::vector<std::string> LabelTexts(const TRuler& r) {
    std::vector<std::string> out;
    for (const auto& l : r.Labels)
        out.push_back(l.Text);
    return out;
}

TViewGeometry View(int width, int32_t length = 661500) {
    TViewGeometry g;
    g.Width = width;
    g.Height = 672;
    g.VisibleWidth = width / 4 + 1;
    g.PieceLength = length;
    g.HorizontalUnits = static_cast<int32_t>(length / 220.0 + 1.0);
    return g;
}

} // namespace

TEST(SecondsRuler, StepsTicksAndLabels) {
    TRuler r = SecondsRuler(0, 10, 1000, 25, true, SixPerChar, 10);
    EXPECT_DOUBLE_EQ(r.Step, 1);
    EXPECT_DOUBLE_EQ(r.Minor, 0.2);
    EXPECT_EQ(r.FontHeight, 16);
    ASSERT_GE(r.Ticks.size(), 50u);
    EXPECT_EQ(r.Ticks[0].X, 0);
    EXPECT_EQ(r.Ticks[0].Length, 8);
    EXPECT_EQ(r.Ticks[1].Length, 4);
    EXPECT_EQ(r.Ticks[5].Length, 8); // every second a long tick
    EXPECT_EQ(r.Ticks[5].X, 100);
    EXPECT_THAT(LabelTexts(r), ElementsAre("0.00", "2.00", "4.00", "6.00", "8.00"));
    EXPECT_EQ(r.Labels[0].X, 0); // the label of 0 stands at its tick
    EXPECT_EQ(r.Labels[1].X, 200 - 2);
    EXPECT_EQ(r.Labels[0].Y, 25 - 8 - 10);

    r = SecondsRuler(0, 35, 700, 25, false, SixPerChar, 10);
    EXPECT_DOUBLE_EQ(r.Step, 5);
    EXPECT_DOUBLE_EQ(r.Minor, 1);
    EXPECT_THAT(LabelTexts(r), ElementsAre("0.00", "10.00", "20.00", "30.00"));
    EXPECT_EQ(r.Labels[1].Y, 9);

    r = SecondsRuler(2, 2.5, 500, 25, true, SixPerChar, 10);
    EXPECT_NEAR(r.Step, 0.05, 1e-12);
    EXPECT_NEAR(r.Minor, 0.01, 1e-12);

    // Too narrow, too low or no span: nothing.
    EXPECT_TRUE(SecondsRuler(0, 10, 29, 25, true, SixPerChar, 10).Ticks.empty());
    EXPECT_TRUE(SecondsRuler(0, 10, 300, 9, true, SixPerChar, 10).Ticks.empty());
    EXPECT_TRUE(SecondsRuler(3, 3, 300, 25, true, SixPerChar, 10).Ticks.empty());
}

TEST(SecondsRuler, LabelsThatDoNotFitAreLeftOut) {
    // 10 s over 100 px: labels of 4 characters (24 px) every 20 px only where they fit.
    const TRuler r = SecondsRuler(0, 10, 100, 25, true, SixPerChar, 10);
    EXPECT_THAT(LabelTexts(r), ElementsAre("0.00", "4.00", "8.00"));
}

TEST(TimeLine, RulerStopsAtThePieceEndAndStartsAtFractionalSeconds) {
    // Piece of 3 s, view 800 px from unit 150 (33000 samples = 1.4966 s): the ruler ends at the
    // piece end, x = 602.
    TViewGeometry g = View(800, 3 * 22050);
    g.ScrollX = 150;
    const TPaintColors colors = SelectColorSheet(DefaultColorScheme(), false, 0xC0C0C0);
    TTimeLinePaint p{&g, &colors, nullptr, nullptr, 800, 25, false, 0};
    RecordingCanvas canvas;
    DrawTimeLine(canvas, p);
    const int width = g.XAtTime(3 * 22050);
    ASSERT_EQ(width, 602);
    // Step 0.2, minor 0.04: the first label is 1.60 s, at (1.6 - 1.4966) / 1.5034 * 602 - 2.
    const auto texts = canvas.Only("Text");
    ASSERT_FALSE(texts.empty());
    const double a = 33000 / 22050.0;
    const int x = static_cast<int>((1.6 - a) / (3 - a) * width);
    EXPECT_EQ(texts[0], "Text " + std::to_string(x - 2) + " 1 1.60 16 000000");
    for (const auto& line : canvas.Only("LineTo"))
        EXPECT_LE(std::stoi(line.substr(7)), width) << line;
}

TEST(TimeLine, BarNumbersTicksAndSelectionSpan) {
    const TViewGeometry g = View(2000);
    const TPaintColors colors = SelectColorSheet(DefaultColorScheme(), false, 0xC0C0C0);
    TBars bars;
    bars.AddBar(0, 4);
    bars.AddBar(11025, 4);
    bars.AddBar(99225, 4);
    TTimeLinePaint p{&g, &colors, &bars, nullptr, 2000, 24, true, 0};
    RecordingCanvas canvas;
    DrawTimeLineBars(canvas, p);
    // Label "1" at x 0: 6 px wide, font 8 high; top 24 - 8 - 4.
    const auto texts = canvas.Only("Text");
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0], "Text -4 11 1 8 bold C0C0C0");
    EXPECT_EQ(texts[1], "Text -2 13 1 8 bold C0C0C0");
    EXPECT_EQ(texts[2], "Text -3 12 1 8 bold E29C37");
    // Bar 1 is short: its tick and bar 2's are red; bar 3 (last, classed as bar 2) is not.
    std::vector<std::string> tickColors;
    for (std::size_t i = 0; i + 2 < canvas.Calls.size(); ++i)
        if (canvas.Calls[i].rfind("PenColor", 0) == 0 &&
            canvas.Calls[i + 1].rfind("MoveTo", 0) == 0 &&
            canvas.Calls[i + 2].find(" 18") != std::string::npos)
            tickColors.push_back(canvas.Calls[i]);
    EXPECT_THAT(tickColors, ElementsAre("PenColor 0000FF", "PenColor 0000FF", "PenColor F0CAA6"));

    // One visible bar is never red.
    TBars one;
    one.AddBar(0, 4);
    RecordingCanvas single;
    p.VisibleBars = &one;
    DrawTimeLineBars(single, p);
    EXPECT_EQ(single.Only("PenColor").back(), "PenColor F0CAA6");

    auto doc = NewComposition(30);
    TNoteGroup group;
    group.LeftEdge.SetTime(2200);
    group.RightEdge.SetTime(4400);
    p.Group = &group;
    p.BarsOnTimeLine = false;
    RecordingCanvas span;
    PaintTimeLine(span, p);
    EXPECT_EQ(span.Only("Rectangle"), std::vector<std::string>{"Rectangle 40 -1 80 25"});
    EXPECT_THAT(span.Only("PenMode"), ElementsAre("PenMode Copy", "PenMode Mask", "PenMode Copy"));
}

TEST(NoteMap, ConversionsAndFrame) {
    TNoteMapGeometry map{800, 84, 661500};
    EXPECT_EQ(map.SamplesPerPixel(), 826);
    EXPECT_EQ(map.KeyAtY(0), 84);
    EXPECT_EQ(map.YAtKey(40), 43);
    EXPECT_EQ(map.KeyAtY(43), 41);
    EXPECT_EQ(TNoteMapGeometry({1000, 84, 500}).SamplesPerPixel(), 1);
    EXPECT_EQ(TNoteMapGeometry({800, 84, 0}).XAtTime(1000), 1000);

    // An 800 px area at zoom 4 shows 44000 samples: 53 map pixels; all 84 rows of 8 px fit 672.
    TViewGeometry g = View(800);
    g.Height = 672;
    TMapRect r = PlaceNoteMapFrame(map, g);
    EXPECT_EQ(r, (TMapRect{0, 0, 53, 84}));
    // Zoomed in so far that the frame is 3 px: widened to 7; a lower area is clamped at 84.
    g.ZoomX = 32;
    g.Width = 400;
    g.ScrollX = 1000;
    g.Height = 900;
    r = PlaceNoteMapFrame(map, g);
    EXPECT_EQ(r.Right - r.Left, 7);
    EXPECT_EQ(r.Bottom, 84);
    // The frame's bottom follows the map's height, not 84.
    r = PlaceNoteMapFrame({800, 42, 661500}, g);
    EXPECT_EQ(r.Bottom, 42);
}

TEST(NoteMap, PicturesOfThePiece) {
    const TPaintColors colors = SelectColorSheet(DefaultColorScheme(), false, 0xC0C0C0);
    auto doc = NewComposition(30);
    TNotes& notes = *doc->Notes;
    TNote* a =
        notes.AddNote(82600, 165200, 83, -624, 0, 0, 1); // x 100..200 at 826 samples per pixel
    TNote* b = notes.AddNote(0, 82600, 40, -624, 0, 1, 1);
    TNote* hidden = notes.AddNote(0, 82600, 50, -624, 0, 0, 1);
    hidden->ClearFlags(TNoteFlags::Visible);
    std::vector<NETrackAttributes> tracks{{0x00FF00}};
    TMemoryImage thumb(800, 84), picture;
    RenderNoteMapBackground(thumb, {}, colors, 220.0, 661500);
    EXPECT_EQ(thumb.Pixel(400, 40), 0xFFFFF0u);
    TNoteGroup group;
    group.AddNote(b);
    RenderNoteMap(picture, thumb, notes, &group, colors, tracks, 661500);
    EXPECT_EQ(picture.Pixel(100, 0), 0x00FF00u); // track 0's green
    EXPECT_EQ(picture.Pixel(199, 0), 0x00FF00u);
    EXPECT_EQ(picture.Pixel(200, 0), 0xFFFFF0u);      // the end point is left out
    EXPECT_EQ(picture.Pixel(50, 83 - 40), 0xFF5757u); // the selected copy
    EXPECT_EQ(picture.Pixel(50, 83 - 50), 0xFFFFF0u); // hidden: not drawn
    group.Reset();
    (void)a;

    // A piece of length 0 has no data and divides by nothing.
    hfguess guess;
    guess.Rows.resize(4);
    const TPaintColors spectrum = SelectColorSheet(DefaultColorScheme(), true, 0xC0C0C0);
    TMemoryImage empty(100, 84);
    RenderNoteMapBackground(empty, {&guess, 0, 1000}, spectrum, 220.0, 0);
    EXPECT_EQ(empty.Pixel(0, 0), spectrum.BackgroundPixel);
    EXPECT_EQ(empty.Pixel(99, 83), spectrum.BackgroundPixel);
}

TEST(NoteMap, FrameAndPlayMarks) {
    const TPaintColors colors = SelectColorSheet(DefaultColorScheme(), false, 0xC0C0C0);
    RecordingCanvas canvas;
    TNoteMapMarks marks;
    marks.Frame = {10, 0, 60, 84};
    marks.FrameShown = true;
    PaintNoteMapMarks(canvas, marks, colors, 84);
    EXPECT_THAT(canvas.Only("Rectangle"), ElementsAre("Rectangle 11 1 60 84"));
    EXPECT_TRUE(canvas.Only("LineTo").empty());
}
