/*
 * Computes the ticks and labels of a seconds ruler and paints the time line strip with it.
 * PaintTimeLine fills the background, calls DrawTimeLine, and lays the selection's span over the
 * result. DrawTimeLine cuts the range off at the piece end, draws the ruler, and then the bars if
 * they are switched on. SecondsRuler only calculates and takes text sizes from its caller, while
 * the drawing functions set pen and brush state that the next call on the same canvas inherits.
 */
#include "noteeditor/time_line_painting.h"

#include <cmath>
#include <cstdio>

#include "core/note_container.h"
#include "noteeditor/note_area_painting.h"
#include "noteeditor/note_group.h"

namespace {

constexpr uint32_t Red = 0x0000FF;
constexpr uint32_t BarLabelColor = 0xE29C37;

// Two decimals, or as many more as labels `spacing` seconds apart need to read apart.
std::string FormatLabel(double t, double spacing) {
    int decimals = 2;
    // The tolerance absorbs rounding from repeated multiplication by 0.1. Spacing 0.001 gives
    // three decimals even if it is stored slightly below 0.001.
    while (decimals < 9 && spacing < std::pow(10.0, -decimals) * (1 - 1e-9))
        ++decimals;
    char text[64];
    std::snprintf(text, sizeof text, "%0.*f", decimals, t);
    return text;
}

} // namespace

TRuler SecondsRuler(double a, double b, int c, int d, bool atBottom,
                    const std::function<int(const std::string&)>& textWidth, int labelHeight) {
    TRuler r;
    r.FontHeight = 2 * d / 3;
    const double span = b - a;
    // A strip too small, or a range that is empty or reversed, gives a ruler without ticks or
    // labels.
    if (span < 1e-8 || c < 30 || d < 10) return r;
    // Step becomes a power of ten that fits into the span between one and about ten times.
    double step = 1;
    if (span > 1) {
        while (10 * step < span)
            step *= 10;
    } else {
        while (step > span)
            step *= 0.1;
    }
    // Coarse steps are refined by how often they fit. A span of 60 gives step 10 and k 6, so step
    // becomes 5 and minor 1: a tick each second, a long one every 5 and a label every 10.
    const int k = static_cast<int>(span / step + 0.5);
    if (k == 1)
        step *= 0.1;
    else if (k == 2 || k == 3)
        step *= 0.2;
    else if (k >= 4 && k <= 7)
        step *= 0.5;
    const double minor = step * 0.2;
    r.Step = step;
    r.Minor = minor;
    const auto n = static_cast<int64_t>(std::ceil(a / minor));
    // Each time from its own count of minor steps: a running sum drifts below whole seconds.
    int64_t i = n;
    double t = static_cast<double>(i) * minor;
    // The position within ten minor steps, kept in 0 to 9 for negative times too: n = -3 gives 7.
    int digit = static_cast<int>(((n % 10) + 10) % 10);
    // Starting at -2 lets a label at x = 0 pass the test below.
    int labelEnd = -2;
    while (t <= b) {
        const int x = static_cast<int>((t - a) / span * c);
        if (digit == 0 && x - 2 >= labelEnd) {
            TRulerLabel label;
            label.Text = FormatLabel(t, 10 * minor);
            labelEnd = x + textWidth(label.Text) + 1;
            // Times whose whole part is 0 start at their tick, others two pixels before it. The
            // extra 2 keeps labelEnd three pixels past the text in both cases.
            if (static_cast<int64_t>(t) == 0) {
                label.X = x;
                labelEnd += 2;
            } else {
                label.X = x - 2;
            }
            label.Y = atBottom ? d - 8 - labelHeight : 9;
            // The text may overrun the strip by at most two pixels, otherwise the label is dropped
            // but its tick stays.
            if (labelEnd - 5 <= c) r.Labels.push_back(std::move(label));
        }
        r.Ticks.push_back({x, digit == 0 || digit == 5 ? 8 : 4});
        digit = (digit + 1) % 10;
        t = static_cast<double>(++i) * minor;
    }
    return r;
}

void DrawSecondsRuler(double a, double b, TCanvas& canvas, int c, int d, bool atBottom,
                      uint32_t textColor) {
    const int fontHeight = 2 * d / 3;
    canvas.MoveTo(0, 0);
    const TRuler r = SecondsRuler(
        a, b, c, d, atBottom,
        [&](const std::string& s) { return canvas.TextWidth(s, fontHeight, false); },
        canvas.TextHeight(fontHeight, false));
    for (const TRulerLabel& l : r.Labels)
        canvas.Text(l.X, l.Y, l.Text, fontHeight, false, textColor);
    for (const TRulerTick& t : r.Ticks) {
        if (atBottom) {
            canvas.MoveTo(t.X, d);
            canvas.LineTo(t.X, d - t.Length);
        } else {
            canvas.MoveTo(t.X, 0);
            canvas.LineTo(t.X, t.Length);
        }
    }
}

void DrawTimeLine(TCanvas& c, const TTimeLinePaint& p) {
    const TViewGeometry& g = *p.Geometry;
    int32_t endTime = g.TimeAtX(p.Width);
    int width = p.Width;
    // End time and width shrink together, so the ruler keeps the scale of the view. If the view
    // starts past the piece end, the span is negative and no ruler appears.
    if (g.PieceLength < endTime) {
        endTime = g.PieceLength;
        width = g.XAtTime(g.PieceLength);
    }
    c.SetPenColor(0x000000);
    c.SetPenWidth(1);
    c.SetPenStyle(TPenStyle::Solid);
    c.SetPenMode(TPenMode::Copy);
    // The start in fractional seconds: the sample time truncated, then divided.
    const double start = static_cast<double>(SaturatedInt64(g.ScrollX * g.Unit)) /
                         static_cast<double>(TNotes::TimeBase);
    DrawSecondsRuler(start, endTime / static_cast<double>(TNotes::TimeBase), c, width, p.Height,
                     true, p.WindowText);
    if (p.BarsOnTimeLine) DrawTimeLineBars(c, p);
}

void DrawTimeLineBars(TCanvas& c, const TTimeLinePaint& p) {
    if (!p.VisibleBars || p.VisibleBars->empty()) return;
    const TViewGeometry& g = *p.Geometry;
    const int h = p.Height;
    const int fontHeight = h / 3;
    const uint32_t barsColor = p.Colors->Sheet.Color(NEColorSheet::Bars);
    c.SetPenMode(TPenMode::Copy);
    c.SetPenWidth(1);
    c.SetPenStyle(TPenStyle::Solid);
    const std::vector<TBarMark> marks = ClassifyBars(*p.VisibleBars, g);
    const int labelHeight = c.TextHeight(fontHeight, true);
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const TBarMark& m = marks[i];
        const std::string label = std::to_string(m.Number);
        const int lx = m.X - c.TextWidth(label, fontHeight, true) / 2;
        const int ly = h - labelHeight - 4;
        // Two copies in the background colour, offset diagonally, set the number off from the
        // ruler beneath it.
        c.Text(lx - 1, ly - 1, label, fontHeight, true, p.Colors->ButtonFace);
        c.Text(lx + 1, ly + 1, label, fontHeight, true, p.Colors->ButtonFace);
        c.Text(lx, ly, label, fontHeight, true, BarLabelColor);
        // Set anew for each bar, because the previous one may have left the pen red.
        c.SetPenColor(barsColor);
        for (int x : m.BeatXs) {
            c.MoveTo(x, h);
            c.LineTo(x, h - 3);
        }
        // A single visible bar has nothing to be compared with.
        c.SetPenColor(marks.size() > 1 && m.RedTick ? Red : barsColor);
        c.MoveTo(m.X, h);
        c.LineTo(m.X, h - 6);
    }
}

void PaintTimeLine(TCanvas& c, const TTimeLinePaint& p) {
    c.SetBrushColor(p.Colors->ButtonFace);
    c.SetBrushStyle(TBrushStyle::Solid);
    c.FillRect(0, 0, p.Width, p.Height);
    DrawTimeLine(c, p);
    if (!p.Group) return;
    const TViewGeometry& g = *p.Geometry;
    c.SetBrushColor(p.Colors->Sheet.Color(NEColorSheet::Selection));
    c.SetPenMode(TPenMode::Mask);
    c.SetPenStyle(TPenStyle::Solid);
    c.SetPenColor(0x000000);
    c.SetPenWidth(1);
    // Top and bottom lie one pixel outside the strip, so only the left and right borders fall
    // within it.
    c.Rectangle(g.XAtTime(p.Group->LeftEdge.Value()), -1, g.XAtTime(p.Group->RightEdge.Value()),
                p.Height + 1);
    c.SetPenMode(TPenMode::Copy);
}
