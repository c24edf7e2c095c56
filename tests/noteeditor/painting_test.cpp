// The painting rules of the note area and keyboard: colours, palettes, note rectangles, the bar
// grid and the back bitmap, checked through the recorded canvas calls.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>

#include "core/note_container.h"
#include "core/pitch_analysis.h"
#include "documents/ne_data.h"
#include "noteeditor/note_area_painting.h"
#include "noteeditor/note_group.h"
#include "support/recording_canvas.h"

using ::testing::ElementsAre;

namespace {

// The start view: unit 220, zoom 4, key height 8, scroll 0, an 800 x 400 note area, 30 s.
TViewGeometry StartView(int width = 800, int height = 400) {
    TViewGeometry g;
    g.Width = width;
    g.Height = height;
    g.VisibleWidth = width / 4 + 1;
    g.PieceLength = 661500;
    g.HorizontalUnits = 3007;
    return g;
}

} // namespace

TEST(PaintingColors, SwapBlendAndPalette) {
    EXPECT_EQ(SwapRedBlue(0x12345678), 0x785634u);
    EXPECT_EQ(BlendColor(0x000000, 0xFF8040, 0, 4), 0x000000u);
    // Red 0x40 of b's blue byte... channel by channel, truncating: (0xFF * 1) / 4 = 63.
    EXPECT_EQ(BlendColor(0x000000, 0x0000FF, 1, 4), 0x3F0000u);
    EXPECT_EQ(BlendColor(0x000000, 0x0000FF, -3, 4), 0x000000u);
    const TSpectrumPalette p = BuildSpectrumPalette(DefaultColorScheme().Spectrum);
    EXPECT_EQ(p[0], 0x000000u);
    EXPECT_EQ(p[256], 0x383878u);
    EXPECT_EQ(p[512], 0x7070F0u);
    EXPECT_EQ(p[1023], 0xE3E3E5u);
}

TEST(PaintingColors, SpectrumIndexAndPenWidth) {
    EXPECT_EQ(SpectrumIndex(5000, 5000, 13), 1023);
    EXPECT_EQ(SpectrumIndex(5000 - 1950, 5000, 13), 511);
    EXPECT_EQ(SpectrumIndex(5000 - 3896, 5000, 13), 1);
    EXPECT_EQ(SpectrumIndex(5000 - 3899, 5000, 13), 0);
    EXPECT_EQ(SpectrumIndex(5000 - 1500, 5000, 5), 0);
    EXPECT_EQ(SpectrumIndex(NoLevel, 5000, 13), 0);
    EXPECT_EQ(NotePenWidth(8, false), 1);
    EXPECT_EQ(NotePenWidth(8, true), 2);
    EXPECT_EQ(NotePenWidth(32, false), 3);
    EXPECT_EQ(NotePenWidth(32, true), 5);
}

TEST(PaintingColors, TrackColoursAndSheets) {
    std::vector<NETrackAttributes> tracks{{0x0000FF}, {NoTrackColor}, {0x00FF00}};
    EXPECT_EQ(TrackColor(tracks, 0x123456, 0), 0x0000FFu);
    EXPECT_EQ(TrackColor(tracks, 0x123456, 1), 0x123456u);
    EXPECT_EQ(TrackColor(tracks, 0x123456, 5), 0x123456u);
    TNEProperties props;
    props.Tracks = tracks;
    FitTrackColors(props, 5);
    ASSERT_EQ(props.Tracks.size(), 5u);
    EXPECT_EQ(props.Tracks[3].Color, NoTrackColor);
    EXPECT_EQ(props.Tracks[4].Color, NoTrackColor);
    FitTrackColors(props, 2);
    EXPECT_EQ(props.Tracks.size(), 2u);
    const TPaintColors midi = SelectColorSheet(DefaultColorScheme(), false, 0xC0C0C0);
    EXPECT_EQ(midi.DefaultTrackColor, 0xFF8080u); // MIDI-only Note Background
    EXPECT_EQ(midi.BackgroundPixel, 0xFFFFF0u);
    const TPaintColors spectrum = SelectColorSheet(DefaultColorScheme(), true, 0xC0C0C0);
    EXPECT_EQ(spectrum.DefaultTrackColor, 0xFFFFFFu); // spectrum Notes
}

TEST(NoteRectangles, InsetsByPenWidth) {
    struct Case {
        int w;
        std::string rect;
    } cases[] = {{1, "Rectangle 10 20 30 28"},
                 {2, "Rectangle 11 21 30 28"},
                 {3, "Rectangle 11 21 29 27"},
                 {5, "Rectangle 12 22 28 26"}};
    for (const Case& c : cases) {
        RecordingCanvas canvas;
        DrawNoteRectangle(canvas, 10, 20, 30, 28, c.w);
        EXPECT_EQ(canvas.Only("Rectangle"), std::vector<std::string>{c.rect}) << "pen " << c.w;
    }
    // A note narrower than the pen is drawn pen-width wide.
    RecordingCanvas narrow;
    DrawNoteRectangle(narrow, 10, 20, 10, 28, 2);
    EXPECT_THAT(narrow.Only("Rectangle"), ElementsAre("Rectangle 11 21 12 28"));
}

TEST(NoteRectangles, MutedNotesAreDottedOrDashedFrames) {
    RecordingCanvas thin;
    DrawMutedNoteRectangle(thin, 0, 0, 40, 8, 1);
    EXPECT_THAT(thin.Calls, ElementsAre("PenWidth 1", "PenStyle Dot", "Rectangle 0 0 40 8"));
    RecordingCanvas wide;
    DrawMutedNoteRectangle(wide, 0, 0, 40, 8, 2);
    EXPECT_TRUE(wide.Only("Rectangle").empty());
    // Dashes of 6 on the left edge (x 0 and 1) and the top edge (y 0 and 1).
    const auto lines = wide.Only("LineTo");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "LineTo 0 6"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "LineTo 6 1"), lines.end());
    RecordingCanvas dash;
    DrawDashedHorizontal(dash, 20, 0, 5, 6); // swapped ends, last dash cut at 20
    EXPECT_THAT(dash.Calls, ElementsAre("MoveTo 0 5", "LineTo 6 5", "MoveTo 12 5", "LineTo 18 5"));
    // A muted note two billion pixels long (a long note at a high zoom) in a view of 30 columns:
    // only the dashes reaching into the view are drawn, where the whole line has them.
    RecordingCanvas far;
    DrawDashedHorizontal(far, -1000000003, 1000000000, 5, 6, 0, 30);
    EXPECT_THAT(far.Calls, ElementsAre("MoveTo -7 5", "LineTo -1 5", "MoveTo 5 5", "LineTo 11 5",
                                       "MoveTo 17 5", "LineTo 23 5", "MoveTo 29 5", "LineTo 35 5"));
}

TEST(BarGrid, ClassifiedInSamples) {
    const TViewGeometry g = StartView(2000);
    TBars shortBars;
    shortBars.AddBar(0, 4);
    shortBars.AddBar(11025, 4);
    auto marks = ClassifyBars(shortBars, g);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_TRUE(marks[0].RedLine);
    EXPECT_TRUE(marks[1].RedLine);
    EXPECT_TRUE(marks[0].BeatXs.empty());

    TBars normal;
    normal.AddBar(0, 4);
    normal.AddBar(88200, 4);
    marks = ClassifyBars(normal, g);
    EXPECT_FALSE(marks[0].RedLine);
    EXPECT_FALSE(marks[1].RedLine);
    EXPECT_EQ(marks[1].X, 1603);
    EXPECT_THAT(marks[0].BeatXs, ElementsAre(400, 801, 1202));

    // Ten seconds or more: no beats, normal bar lines; on the time line both ticks red.
    TBars longBars;
    longBars.AddBar(0, 4);
    longBars.AddBar(220500, 4);
    marks = ClassifyBars(longBars, g);
    EXPECT_TRUE(marks[0].BeatXs.empty());
    EXPECT_FALSE(marks[0].RedLine);
    EXPECT_TRUE(marks[0].RedTick);
    EXPECT_TRUE(marks[1].RedTick);

    // The same 11026-sample bar is classified alike wherever it lies and at any zoom.
    for (uint32_t at : {0u, 1000u, 300000u}) {
        TBars b;
        b.AddBar(at, 3);
        b.AddBar(at + 11026, 3);
        EXPECT_FALSE(ClassifyBars(b, g)[0].RedLine) << at;
    }

    RecordingCanvas canvas;
    TPaintColors colors = SelectColorSheet(DefaultColorScheme(), false, 0xC0C0C0);
    DrawBarLines(canvas, g, colors, shortBars);
    EXPECT_THAT(canvas.Only("PenColor"), ElementsAre("PenColor 0000FF", "PenColor 0000FF"));
    EXPECT_THAT(canvas.Only("LineTo"), ElementsAre("LineTo 0 400", "LineTo 200 400"));
}

TEST(NotePainting, UnselectedThenSelectedCopies) {
    auto doc = NewComposition(30);
    TNotes& notes = *doc->Notes;
    TNote* a = notes.AddNote(0, 2200, 83, -624, 0, 1, 1);
    TNote* b = notes.AddNote(2200, 4400, 80, -624, 0, 1, 1);
    TNote* hidden = notes.AddNote(0, 2200, 70, -624, 0, 1, 1);
    hidden->ClearFlags(TNoteFlags::Visible);
    TNote* muted = notes.AddNote(0, 2200, 60, -624, 0, 1, 1);
    muted->ClearFlags(TNoteFlags::Sound);
    TNoteGroup group;
    group.AddNote(b);
    TNoteArray visible{a, b, hidden, muted};
    const TViewGeometry g = StartView();
    const TPaintColors colors = SelectColorSheet(DefaultColorScheme(), false, 0xC0C0C0);
    std::vector<NETrackAttributes> tracks;
    TNotePaintInput in{&g, &colors, &tracks, &visible, &group, true};
    RecordingCanvas canvas;
    DrawNotes(canvas, in, true, true);
    // a (fill 8080FF, border white), muted (C0C0C0, dashed frame in its track colour: white would
    // vanish on the light background), then b's copy in Selected Notes.
    EXPECT_THAT(canvas.Only("Rectangle"),
                ElementsAre("Rectangle 1 1 40 8", "Rectangle 41 25 80 32"));
    EXPECT_THAT(canvas.Only("BrushColor"),
                ElementsAre("BrushColor FF8080", "BrushColor C0C0C0", "BrushColor FF8080"));
    EXPECT_THAT(canvas.Only("PenColor"), ElementsAre("PenColor FFFFFF", "PenColor FFFFFF",
                                                     "PenColor FF8080", "PenColor 5757FF"));
    group.Reset();
}

// A large selection is drawn from the notes in view while its copies are their notes' values;
// what is drawn equals the walk of every copy (the paint without the document's notes), in each
// selection order the group keeps track of, and after a copy changed (the walk again).
TEST(NotePainting, LargeSelectionFromTheNotesInViewEqualsTheWalk) {
    auto doc = NewComposition(30);
    TNotes& notes = *doc->Notes;
    TViewGeometry g = StartView();
    g.ScrollX = 1000;
    std::mt19937 random(28);
    for (int i = 0; i < 3000; ++i) {
        const uint32_t start = random() % 600000;
        TNote* n = notes.AddNote(start, start + 1 + random() % (i % 50 == 0 ? 100000 : 3000),
                                 static_cast<uint8_t>(random() % 84), -624, 0,
                                 static_cast<uint8_t>(1 + random() % 3), 1);
        if (i % 13 == 0) n->ClearFlags(TNoteFlags::Visible);
        if (i % 11 == 0) n->ClearFlags(TNoteFlags::Sound);
    }
    // At the view's edges: ending where it starts, starting where it ends.
    notes.AddNote(g.FirstTime() - 500, g.FirstTime(), 40, -624, 0, 2, 1);
    notes.AddNote(g.EndTime(), g.EndTime() + 500, 41, -624, 0, 2, 1);
    TNoteArray collected;
    notes.CollectNotes(collected, g.FirstTime(), g.EndTime());
    const TPaintColors colors = SelectColorSheet(DefaultColorScheme(), false, 0xC0C0C0);
    std::vector<NETrackAttributes> tracks;
    TNoteGroup group;
    const auto paints = [&](TNoteGroup::NoteOrder expected) {
        EXPECT_EQ(group.CopiesAsNotes(), expected);
        TNotePaintInput in{&g, &colors, &tracks, &collected, &group, true};
        RecordingCanvas walked;
        DrawNotes(walked, in, true, true);
        in.AllNotes = &notes;
        RecordingCanvas found;
        DrawNotes(found, in, true, true);
        EXPECT_EQ(found.Calls, walked.Calls);
        EXPECT_GT(found.Only("Rectangle").size(), 100u);
    };
    {
        SCOPED_TRACE("Select All: the note index's order");
        group.AddNotes(notes.Notes());
        paints(TNoteGroup::NoteOrder::ByStart);
    }
    TNoteArray byIdentity = group.FillNoteArray();
    {
        SCOPED_TRACE("identity order");
        group.Reset();
        group.AddNotes(byIdentity);
        paints(TNoteGroup::NoteOrder::ByIdentity);
    }
    {
        SCOPED_TRACE("falling identity");
        group.Reset();
        for (auto it = byIdentity.rbegin(); it != byIdentity.rend(); ++it)
            group.AddNote(*it);
        paints(TNoteGroup::NoteOrder::ByFallingIdentity);
    }
    {
        SCOPED_TRACE("neither");
        std::shuffle(byIdentity.begin(), byIdentity.end(), random);
        group.Reset();
        group.AddNotes(byIdentity);
        paints(TNoteGroup::NoteOrder::None);
    }
    {
        SCOPED_TRACE("a copy moved");
        group.Reset();
        group.AddNotes(notes.Notes());
        paints(TNoteGroup::NoteOrder::ByStart);
        TSimpleNote* moved = *std::next(group.Order.begin(), 1500);
        moved->SetTime(g.FirstTime() + 1000);
        paints(TNoteGroup::NoteOrder::None);
    }
    group.Reset();
}

TEST(NotePainting, ClipRowsAndButtonFaceBelow) {
    TViewGeometry g = StartView(800, 800);
    const TPaintColors colors = SelectColorSheet(DefaultColorScheme(), false, 0xC0C0C0);
    TMemoryImage back(g.VisibleWidth, 84);
    TNoteAreaPaint p;
    p.Notes.Geometry = &g;
    p.Notes.Colors = &colors;
    p.BackBitmap = &back;
    RecordingCanvas canvas;
    PaintNoteArea(canvas, p, 0, 100, 800, 800);
    // r0 = 100 / 8 - 1 = 11, n = min(73, 800 / 8 - 11 + 1) = 73; the button face below row 83.
    EXPECT_THAT(canvas.Only("Stretch"), ElementsAre("Stretch 0 11 201 73 0 88 804 584"));
    EXPECT_THAT(canvas.Only("FillRect"), ElementsAre("FillRect 0 672 800 800"));
    RecordingCanvas below;
    PaintNoteArea(below, p, 0, 700, 800, 800);
    EXPECT_TRUE(below.Only("Stretch").empty());
}

TEST(BackBitmap, BackgroundUpToThePieceEndThenButtonFace) {
    const TPaintColors colors = SelectColorSheet(DefaultColorScheme(), false, 0xC0C0C0);
    TMemoryImage back;
    // 3007 units; a view of 201 units from unit 2900 reaches 94 units past the end.
    EXPECT_EQ(RenderSpectrumColumns(back, {}, colors, 220.0, 3007, 2900, 201), 201);
    EXPECT_EQ(back.Height(), 84);
    EXPECT_EQ(back.Pixel(0, 0), 0xFFFFF0u);
    EXPECT_EQ(back.Pixel(106, 83), 0xFFFFF0u);
    EXPECT_EQ(back.Pixel(107, 0), 0xC0C0C0u);
    EXPECT_EQ(back.Pixel(200, 40), 0xC0C0C0u);
    // The bitmap grows but never shrinks.
    RenderSpectrumColumns(back, {}, colors, 220.0, 3007, 0, 50);
    EXPECT_EQ(back.Width(), 201);
}

TEST(BackBitmap, SpectrumColumnsFromTheEstimates) {
    hfguess guess;
    guess.Rows.resize(10);
    for (auto& row : guess.Rows)
        ClearSpectrumRow(row);
    guess.Rows[3][83] = 1000; // key 83 is pixel row 0
    guess.Rows[4][40] = 1000 - 1950;
    const TPaintColors colors = SelectColorSheet(DefaultColorScheme(), true, 0xC0C0C0);
    TSpectrumSource src{&guess, 1000, 2 * 220}; // the estimates start 2 units in
    TMemoryImage back;
    RenderSpectrumColumns(back, src, colors, 220.0, 3007, 0, 20);
    EXPECT_EQ(back.Pixel(0, 0), colors.BackgroundPixel);    // before the estimates
    EXPECT_EQ(back.Pixel(5, 0), colors.Palette[1023]);      // frame 3
    EXPECT_EQ(back.Pixel(6, 83 - 40), colors.Palette[511]); // frame 4, key 40
    EXPECT_EQ(back.Pixel(6, 0), colors.Palette[0]);         // no level
    EXPECT_EQ(back.Pixel(12, 0), colors.BackgroundPixel);   // after the last frame
}

TEST(Keyboard, BandRowsOverThePicture) {
    TMemoryImage picture;
    RenderKeyboardPicture(picture, 53, 8);
    EXPECT_EQ(picture.Height(), 84 * 8);
    // Key 83 (MIDI 107, B) is white; key 82 (A#) black on its left.
    EXPECT_EQ(picture.Pixel(5, 3), 0xFFFFFFu);
    EXPECT_EQ(picture.Pixel(5, 8 + 3), 0x000000u);
    TViewGeometry g = StartView();
    g.ScrollY = 40;
    const TPaintColors colors = SelectColorSheet(DefaultColorScheme(), false, 0xC0C0C0);
    RecordingCanvas canvas;
    PaintKeyboard(canvas, picture, g, colors, 53, 700, {true, 100, -30});
    EXPECT_THAT(canvas.Only("Stretch"), ElementsAre("Stretch 0 0 53 672 0 -40 53 672"));
    EXPECT_THAT(canvas.Only("FillRect"), ElementsAre("FillRect 0 632 53 700"));
    EXPECT_THAT(canvas.Only("Rectangle"), ElementsAre("Rectangle 0 70 53 100"));
    EXPECT_THAT(canvas.Only("PenMode"), ElementsAre("PenMode Mask", "PenMode Copy"));
}
