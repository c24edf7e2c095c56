// The painting rules drawn into a QImage through the QPainter-side canvas: chosen pixels of a
// note's fill and border, a muted note, bar lines, the time line labels and the Note Map frame.

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <random>
#include <utility>

#include "core/note_container.h"
#include "documents/ne_data.h"
#include "editorwindow/qt_canvas.h"
#include "noteeditor/note_area_painting.h"
#include "noteeditor/note_group.h"
#include "noteeditor/note_map_painting.h"
#include "noteeditor/time_line_painting.h"
#include "support/qt_app.h"

namespace {

uint32_t Rgb(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0xFFFFFF;
}

struct Scene {
    explicit Scene(int width = 400, int height = 700)
        : Doc(NewComposition(30)), Image(width, height, QImage::Format_RGB32) {
        TestApp();
        Image.fill(Qt::magenta);
        G.Width = width;
        G.Height = height;
        G.VisibleWidth = width / 4 + 1;
        G.PieceLength = 661500;
        G.HorizontalUnits = 3007;
        Colors = SelectColorSheet(DefaultColorScheme(), false, 0xC0C0C0);
        RenderSpectrumColumns(Back, {}, Colors, 220.0, 3007, 0, G.VisibleWidth);
    }
    void Paint(bool thick = true, const TBars* bars = nullptr) {
        TNoteAreaPaint p;
        p.Notes = {&G, &Colors, &Tracks, &Visible, &Group, thick};
        p.BackBitmap = &Back;
        p.VisibleBars = bars;
        p.BarGrid = bars != nullptr;
        TQtCanvas canvas(Image);
        PaintNoteArea(canvas, p, 0, 0, G.Width, G.Height);
    }
    ~Scene() { Group.Reset(); }

    TPtr<TNEData> Doc;
    QImage Image;
    TViewGeometry G;
    TPaintColors Colors;
    TMemoryImage Back;
    std::vector<NETrackAttributes> Tracks;
    TNoteArray Visible;
    TNoteGroup Group;
};

} // namespace

TEST(QtCanvasPixels, NoteFillBorderAndBackground) {
    Scene s;
    TNote* n = s.Doc->Notes->AddNote(0, 2200, 83, -624, 0, 1, 1);
    s.Visible = {n};
    s.Paint();
    EXPECT_EQ(Rgb(s.Image, 20, 4), 0x8080FFu); // Note Background of the MIDI-only sheet
    EXPECT_EQ(Rgb(s.Image, 0, 0), 0xFFFFFFu);  // the Notes border
    EXPECT_EQ(Rgb(s.Image, 1, 4), 0xFFFFFFu);  // two pixels thick
    EXPECT_EQ(Rgb(s.Image, 2, 4), 0x8080FFu);
    EXPECT_EQ(Rgb(s.Image, 39, 7), 0xFFFFFFu); // right and bottom edges end before x 40, y 8
    EXPECT_EQ(Rgb(s.Image, 40, 4), 0xFFFFF0u);
    EXPECT_EQ(Rgb(s.Image, 20, 8), 0xFFFFF0u);
    EXPECT_EQ(Rgb(s.Image, 60, 4), 0xFFFFF0u);   // background
    EXPECT_EQ(Rgb(s.Image, 10, 690), 0xC0C0C0u); // below the last key row: button face

    // Selected: the border in Selected Notes.
    s.Group.AddNote(n);
    s.Paint();
    EXPECT_EQ(Rgb(s.Image, 0, 0), 0xFF5757u);
    EXPECT_EQ(Rgb(s.Image, 20, 4), 0x8080FFu);
}

TEST(QtCanvasPixels, MutedNotes) {
    Scene s;
    TNote* n = s.Doc->Notes->AddNote(0, 2200, 83, -624, 0, 1, 1);
    n->ClearFlags(TNoteFlags::Sound);
    s.Visible = {n};
    // Pen width 1: a dotted frame in the track colour, filled with Muted Note Background.
    s.Paint(false);
    EXPECT_EQ(Rgb(s.Image, 20, 4), 0xC0C0C0u);
    int border = 0, gaps = 0;
    for (int x = 0; x < 40; ++x)
        (Rgb(s.Image, x, 0) == 0x8080FFu ? border : gaps)++;
    EXPECT_GT(border, 10);
    EXPECT_GT(gaps, 10);
    // Pen width 2 (the default thick border): a dashed double frame in the track colour, no fill.
    s.Paint(true);
    EXPECT_EQ(Rgb(s.Image, 20, 4), 0xFFFFF0u);
    EXPECT_EQ(Rgb(s.Image, 0, 0), 0x8080FFu);
    EXPECT_EQ(Rgb(s.Image, 1, 1), 0x8080FFu);
    EXPECT_EQ(Rgb(s.Image, 8, 0), 0xFFFFF0u); // a gap of the 6-pixel dashes
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 40; ++x)
            EXPECT_NE(Rgb(s.Image, x, y), 0xFFFFFFu) << x << "," << y;
    // A track of its own colour frames its muted notes in it; selected, the frame is Selected
    // Notes.
    s.Tracks.resize(2);
    s.Tracks[1].Color = 0x00A000; // green
    s.Paint(true);
    EXPECT_EQ(Rgb(s.Image, 0, 0), 0x00A000u);
    s.Group.AddNote(n);
    s.Paint(true);
    EXPECT_EQ(Rgb(s.Image, 0, 0), 0xFF5757u);
}

namespace {

// How many pixels of [x1, x2) x [y1, y2) have the colour.
int CountColour(const QImage& image, int x1, int y1, int x2, int y2, uint32_t rgb) {
    int n = 0;
    for (int y = std::max(y1, 0); y < std::min(y2, image.height()); ++y)
        for (int x = std::max(x1, 0); x < std::min(x2, image.width()); ++x)
            n += Rgb(image, x, y) == rgb;
    return n;
}

} // namespace

// Every note in view shows its fill colour: low key rows, where a border would take the whole
// row, and notes shorter than the border, at either end of the zoom.
TEST(QtCanvasPixels, EveryNoteShowsItsFill) {
    const uint32_t fillRgb = 0x8080FF; // the default Note Background
    for (const int keyHeight : {2, 3, 4, 8, 32}) {
        for (const bool thick : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << "key height " << keyHeight << (thick ? " thick" : " thin"));
            Scene s(800, 84 * 32);
            s.G.KeyHeight = keyHeight;
            // A piece on screen: a note on every key, from a tenth of a second to 0.7 s.
            for (int key = 0; key < 84; ++key) {
                const uint32_t start = static_cast<uint32_t>((key % 7) * 4000);
                s.Visible.push_back(s.Doc->Notes->AddNote(
                    start, start + 2205 + static_cast<uint32_t>(key % 5) * 3000,
                    static_cast<uint8_t>(key), -624, 0, 1, 1));
            }
            s.Paint(thick);
            // The notes of one key row drawn selected: the selection colour shows.
            for (TNote* n : s.Visible)
                if (n->Key == 40) s.Group.AddNote(n);
            s.Paint(thick);
            for (const TNote* n : s.Visible) {
                if (n->Key != 40) continue;
                const int x1 = s.G.XAtTime(static_cast<int32_t>(n->Time()));
                const int y1 = s.G.YAtKey(n->Key);
                EXPECT_GE(CountColour(s.Image, x1, y1,
                                      s.G.XAtTime(static_cast<int32_t>(n->EndTime())),
                                      y1 + keyHeight, 0xFF5757),
                          1);
            }
            s.Group.Reset();
            s.Paint(thick);
            for (const TNote* n : s.Visible) {
                const int x1 = s.G.XAtTime(static_cast<int32_t>(n->Time()));
                const int x2 = s.G.XAtTime(static_cast<int32_t>(n->EndTime()));
                const int y1 = s.G.YAtKey(n->Key);
                EXPECT_GE(CountColour(s.Image, x1, y1, x2, y1 + keyHeight, fillRgb), (x2 - x1) / 2)
                    << "key " << int(n->Key);
            }
        }
    }
    // A drum hit of one tick, at the smallest and the largest zoom and key height.
    for (const auto& [zoom, keyHeight] : {std::pair{1, 2}, {1, 32}, {32, 2}, {32, 32}, {4, 8}}) {
        SCOPED_TRACE(testing::Message() << "zoom " << zoom << " key height " << keyHeight);
        Scene s(800, 84 * 32);
        s.G.ZoomX = zoom;
        s.G.KeyHeight = keyHeight;
        s.G.VisibleWidth = 800 / zoom + 1;
        TNote* hit = s.Doc->Notes->AddNote(2205, 2206, 40, -624, 0, 1, 1);
        s.Visible = {hit};
        s.Paint(true);
        const int x = s.G.XAtTime(2205), y = s.G.YAtKey(40);
        EXPECT_GE(
            CountColour(s.Image, x, y, x + NotePenWidth(keyHeight, true), y + keyHeight, fillRgb),
            1);
        // Selected, it has no room inside its border: it is all Selected Notes.
        s.Group.AddNote(hit);
        s.Paint(true);
        const int w = NotePenWidth(keyHeight, true);
        EXPECT_EQ(CountColour(s.Image, x, y, x + w, y + keyHeight, 0xFF5757), w * keyHeight);
        s.Group.Reset();
        // A muted one shows its track colour, or its Muted Note Background where its row is too
        // low.
        hit->ClearFlags(TNoteFlags::Sound);
        s.Paint(true);
        EXPECT_GE(
            CountColour(s.Image, x, y, x + NotePenWidth(keyHeight, true), y + keyHeight, fillRgb) +
                CountColour(s.Image, x, y, x + NotePenWidth(keyHeight, true), y + keyHeight,
                            0xC0C0C0),
            1);
    }
}

// Whatever is selected looks selected: where a note's border leaves no room inside (low key
// rows, drum hits of one tick) a selected note is all Selected Notes, where its fill would
// otherwise hide the border; elsewhere its outline is. Unselected, the same notes show no
// Selected Notes at all.
TEST(QtCanvasPixels, SelectedNotesShowTheSelectionColourAtEveryKeyHeight) {
    constexpr uint32_t selectedRgb = 0xFF5757;
    for (const int keyHeight : {2, 3, 4, 8, 32}) {
        for (const bool thick : {true, false}) {
            for (const int zoom : {1, 4, 16}) {
                SCOPED_TRACE(testing::Message()
                             << "key height " << keyHeight << (thick ? " thick" : " thin")
                             << " zoom " << zoom);
                Scene s(1200, 84 * 32);
                s.G.KeyHeight = keyHeight;
                s.G.ZoomX = zoom;
                s.G.VisibleWidth = 1200 / zoom + 1;
                // Side by side on every key: a one-tick hit, a note of 1/20 s and one of 0.4 s,
                // every third key muted; none overlaps another.
                for (int key = 0; key < 84; ++key) {
                    const uint32_t base = static_cast<uint32_t>(key % 3) * 100;
                    const uint32_t lengths[] = {1, 1102, 8820};
                    uint32_t start = base;
                    for (const uint32_t length : lengths) {
                        TNote* n = s.Doc->Notes->AddNote(start, start + length,
                                                         static_cast<uint8_t>(key), -624, 0, 1, 1);
                        if (key % 3 == 0) n->ClearFlags(TNoteFlags::Sound);
                        s.Visible.push_back(n);
                        start += length + 2 * 220 * 5; // 10 units apart, 5 pixels or more
                    }
                }
                s.Paint(thick);
                EXPECT_EQ(
                    CountColour(s.Image, 0, 0, s.Image.width(), s.Image.height(), selectedRgb), 0);
                for (TNote* n : s.Visible)
                    s.Group.AddNote(n);
                s.Paint(thick);
                const int w = NotePenWidth(keyHeight, thick);
                for (const TNote* n : s.Visible) {
                    const int x1 = s.G.XAtTime(static_cast<int32_t>(n->Time()));
                    const int x2 =
                        std::max(s.G.XAtTime(static_cast<int32_t>(n->EndTime())), x1 + w);
                    const int y1 = s.G.YAtKey(n->Key);
                    const int area = (x2 - x1) * keyHeight;
                    const int shown = CountColour(s.Image, x1, y1, x2, y1 + keyHeight, selectedRgb);
                    const bool noRoom = x2 - x1 <= 2 * w || keyHeight <= 2 * w;
                    const bool audible = n->HasFlags(TNoteFlags::Sound);
                    // Else at least half its outline, a quarter for the dotted or dashed one of a
                    // muted note.
                    if (noRoom && (audible || w < 2))
                        EXPECT_EQ(shown, area)
                            << "key " << int(n->Key) << " length " << n->Length();
                    else
                        EXPECT_GE((audible ? 2 : 4) * shown,
                                  std::min(area, 2 * (x2 - x1) + 2 * keyHeight))
                            << "key " << int(n->Key) << " length " << n->Length();
                }
            }
        }
    }
}

namespace {

// The canvas drawing everything it is given, whatever columns the painting says matter.
class UnlimitedCanvas : public TQtCanvas {
public:
    using TQtCanvas::TQtCanvas;
    void LimitColumns(int, int) override {}
};

} // namespace

// A screen full of overlapping notes is drawn only where each shows: the picture is the one
// drawing every note whole gives, pixel for pixel, at every pen width, with muted and selected
// notes among them and notes reaching past both edges of the area.
TEST(QtCanvasPixels, NotesDrawnWhereTheyShowGiveTheWholePicture) {
    std::mt19937 rng(5);
    for (const int keyHeight : {2, 4, 8, 16, 24, 32}) {
        for (const bool thick : {true, false}) {
            for (const int zoom : {1, 4}) {
                SCOPED_TRACE(testing::Message()
                             << "key height " << keyHeight << (thick ? " thick" : " thin")
                             << " zoom " << zoom);
                Scene s(600, 84 * 32);
                s.G.KeyHeight = keyHeight;
                s.G.ZoomX = zoom;
                s.G.ScrollX = 20;
                s.G.VisibleWidth = 600 / zoom + 1;
                s.Tracks.resize(4);
                s.Tracks[2].Color = 0x00A000;
                std::uniform_int_distribution<uint32_t> start(0, 80000), length(1, 20000),
                    key(30, 50), track(0, 3);
                for (int i = 0; i < 1500; ++i) {
                    const uint32_t t = start(rng);
                    TNote* n = s.Doc->Notes->AddNote(t, t + length(rng) / (i % 3 == 0 ? 100 : 1),
                                                     static_cast<uint8_t>(key(rng)), -624, 0,
                                                     static_cast<uint8_t>(track(rng)), 1);
                    if (i % 7 == 0) n->ClearFlags(TNoteFlags::Sound);
                    if (i % 50 == 0) s.Group.AddNote(n);
                    s.Visible.push_back(n);
                }
                s.Paint(thick);
                const QImage limited = s.Image.copy();
                s.Image.fill(Qt::magenta);
                TNoteAreaPaint p;
                p.Notes = {&s.G, &s.Colors, &s.Tracks, &s.Visible, &s.Group, thick};
                p.BackBitmap = &s.Back;
                UnlimitedCanvas whole(s.Image);
                PaintNoteArea(whole, p, 0, 0, s.G.Width, s.G.Height);
                int differing = 0;
                for (int y = 0; y < s.Image.height(); ++y)
                    for (int x = 0; x < s.Image.width(); ++x)
                        differing += limited.pixel(x, y) != s.Image.pixel(x, y);
                EXPECT_EQ(differing, 0);
                s.Group.Reset();
            }
        }
    }
}

TEST(QtCanvasPixels, BarLines) {
    Scene s(1700, 700);
    TBars bars;
    bars.AddBar(0, 4);
    bars.AddBar(88200, 4);
    s.Paint(true, &bars);
    EXPECT_EQ(Rgb(s.Image, 0, 100), 0xA6CAF0u);
    EXPECT_EQ(Rgb(s.Image, 1603, 100), 0xA6CAF0u);
    EXPECT_EQ(Rgb(s.Image, 1604, 100), 0xFFFFF0u);
    // Dotted beats at 400, 801 and 1202: every other pixel.
    for (int x : {400, 801, 1202}) {
        int on = 0;
        for (int y = 0; y < 20; ++y)
            on += Rgb(s.Image, x, y) == 0xA6CAF0u;
        EXPECT_EQ(on, 10) << x;
    }
    Scene red(400, 700);
    TBars shortBars;
    shortBars.AddBar(0, 4);
    shortBars.AddBar(11025, 4);
    red.Paint(true, &shortBars);
    EXPECT_EQ(Rgb(red.Image, 0, 300), 0xFF0000u);
    EXPECT_EQ(Rgb(red.Image, 200, 300), 0xFF0000u);
    EXPECT_EQ(Rgb(red.Image, 200, 680), 0xC0C0C0u); // lines stop at the last key row
}

TEST(QtCanvasPixels, MaskModeAndThickPens) {
    TestApp();
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(QColor(0xFF, 0xFF, 0xF0));
    TQtCanvas c(image);
    c.SetPenMode(TPenMode::Mask);
    c.SetPenColor(0x0000FF);   // red
    c.SetBrushColor(0xFFB3AE); // #AEB3FF
    c.Rectangle(2, 2, 10, 10);
    EXPECT_EQ(Rgb(image, 2, 2), 0xFF0000u & 0xFFFFF0u);
    EXPECT_EQ(Rgb(image, 5, 5), 0xAEB3FFu & 0xFFFFF0u);
    EXPECT_EQ(Rgb(image, 10, 5), 0xFFFFF0u);
    c.SetPenMode(TPenMode::Copy);
    c.SetPenWidth(3);
    c.SetPenColor(0x000000);
    c.SetBrushStyle(TBrushStyle::Clear);
    c.Rectangle(13, 13, 19, 19); // centred on the outline: x 12..19 covered, interior kept
    EXPECT_EQ(Rgb(image, 12, 15), 0u);
    EXPECT_EQ(Rgb(image, 19, 15), 0u);
    EXPECT_EQ(Rgb(image, 15, 15), 0xFFFFF0u);
    EXPECT_EQ(Rgb(image, 11, 15), 0xFFFFF0u);
    c.SetPenWidth(1);
    c.MoveTo(0, 19);
    c.LineTo(5, 19); // the end point is left out
    EXPECT_EQ(Rgb(image, 4, 19), 0u);
    EXPECT_EQ(Rgb(image, 5, 19), 0xFFFFF0u);
}

TEST(QtCanvasPixels, TimeLineLabelsAndNoteMapFrame) {
    TestApp();
    QImage image(800, 25, QImage::Format_RGB32);
    TViewGeometry g;
    g.Width = 800;
    g.VisibleWidth = 201;
    g.PieceLength = 661500;
    const TPaintColors colors = SelectColorSheet(DefaultColorScheme(), false, 0xC0C0C0);
    TTimeLinePaint p{&g, &colors, nullptr, nullptr, 800, 25, false, 0x000000};
    {
        TQtCanvas c(image);
        PaintTimeLine(c, p);
    }
    // The ticks the ruler places: long ones 8 px high, short ones 4, from y 25 upwards (the end
    // point left out).
    const TRuler ruler = SecondsRuler(
        0, 44000 / 22050.0, 800, 25, true, [](const std::string&) { return 20; }, 10);
    ASSERT_GT(ruler.Ticks.size(), 20u);
    for (const TRulerTick& t : ruler.Ticks) {
        if (t.X >= 800) continue;
        EXPECT_EQ(Rgb(image, t.X, 26 - t.Length), 0u) << t.X;
        EXPECT_EQ(Rgb(image, t.X, 25 - t.Length), 0xC0C0C0u) << t.X;
    }
    // Some dark pixels of the "0.00" label above the ticks.
    int ink = 0;
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 60; ++x)
            ink += Rgb(image, x, y) != 0xC0C0C0u;
    EXPECT_GT(ink, 10);

    QImage map(200, 84, QImage::Format_RGB32);
    map.fill(Qt::white);
    TNoteMapMarks marks;
    marks.Frame = {10, 0, 60, 84};
    marks.FrameShown = true;
    {
        TQtCanvas c(map);
        PaintNoteMapMarks(c, marks, colors, 84);
    }
    EXPECT_EQ(Rgb(map, 10, 40), 0xFF0000u);
    EXPECT_EQ(Rgb(map, 11, 40), 0xFF0000u);
    EXPECT_EQ(Rgb(map, 12, 40), 0xFFFFFFu);
    EXPECT_EQ(Rgb(map, 59, 40), 0xFF0000u);
    EXPECT_EQ(Rgb(map, 60, 40), 0xFFFFFFu);
    EXPECT_EQ(Rgb(map, 30, 83), 0xFF0000u);
}

TEST(QtCanvasPixels, DevicePixelRatioKeepsTheLogicalGeometry) {
    TestApp();
    QImage image(40, 40, QImage::Format_RGB32);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    TQtCanvas c(image, 2);
    c.SetPenColor(0x000000);
    c.SetPenWidth(1);
    c.SetBrushColor(0x0000FF);
    c.Rectangle(2, 2, 10, 6); // logical: outline x 2..9, y 2..5
    EXPECT_EQ(Rgb(image, 4, 4), 0u);
    EXPECT_EQ(Rgb(image, 5, 5), 0u);
    EXPECT_EQ(Rgb(image, 6, 6), 0xFF0000u);
    EXPECT_EQ(Rgb(image, 19, 11), 0u);
    EXPECT_EQ(Rgb(image, 20, 11), 0xFFFFFFu);
    TMemoryImage src(2, 1);
    src.SetPixel(0, 0, 0x00FF00);
    src.SetPixel(1, 0, 0x0000FF);
    c.StretchImage(src, 0, 0, 2, 1, 0, 10, 4, 2); // 4 x 2 logical = 8 x 4 device pixels
    EXPECT_EQ(Rgb(image, 3, 21), 0x00FF00u);
    EXPECT_EQ(Rgb(image, 4, 21), 0x0000FFu);
    EXPECT_EQ(Rgb(image, 7, 23), 0x0000FFu);
    EXPECT_EQ(Rgb(image, 8, 23), 0xFFFFFFu);
}
