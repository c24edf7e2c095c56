#include "noteeditor/note_area_painting.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <vector>

#include "core/note_container.h"
#include "core/pitch_analysis.h"
#include "documents/ne_data.h"
#include "noteeditor/note_group.h"

namespace {

constexpr uint32_t Red = 0x0000FF;
constexpr int Rows = KeyCount;

// No pixel is left inside a border of width w (the outline's pen bands cover the whole width
// or height of [x1, x2) x [y1, y2)).
bool NoRoomInside(int x1, int y1, int x2, int y2, int w) {
    return x2 - x1 <= 2 * w || y2 - y1 <= 2 * w;
}

// A filled note drawn by DrawNoteRectangle or DrawMutedNoteRectangle shows its fill where its
// border would otherwise cover it all.
bool FillHidesBorder(int x1, int y1, int x2, int y2, int w, bool audible) {
    x2 = std::max(x2, x1 + w);
    y2 = std::max(y2, y1 + w);
    return (audible || w < 2) && NoRoomInside(x1, y1, x2, y2, w);
}

// Of a note's own type: a document note's times are read without a virtual call.
template <class Note> bool OverlapsView(const Note& n, const TViewGeometry& g) {
    return n.Time() <= g.EndTime() && n.EndTime() >= g.FirstTime();
}

// TViewGeometry::XAtTime with the view's start taken once, for a walk over many notes: the same
// arithmetic, so the same pixels.
class TPixelOfTime {
public:
    explicit TPixelOfTime(const TViewGeometry& g)
        : FStart(g.ScrollX * g.Unit), FZoom(g.ZoomX), FUnit(g.Unit) {}
    int32_t operator()(int64_t t) const {
        return SaturatedPixel((static_cast<double>(t) - FStart) * FZoom / FUnit);
    }

private:
    double FStart;
    int32_t FZoom;
    double FUnit;
};

// A note whose start and end lie at x1 and x2.
template <class Note>
void DrawOneNoteAt(TCanvas& c, const Note& n, const TNotePaintInput& in, int x1, int x2, bool fill,
                   int w, bool selectedCopy) {
    const TViewGeometry& g = *in.Geometry;
    const int y1 = g.YAtKey(n.Key);
    const int y2 = y1 + g.KeyHeight;
    const uint32_t track = TrackColor(*in.TrackColors, in.Colors->DefaultTrackColor, n.Track);
    if (fill && selectedCopy && FillHidesBorder(x1, y1, x2, y2, w, n.HasFlags(TNoteFlags::Sound))) {
        // A selected note with no room inside its border shows the Selected Notes colour alone:
        // its fill would hide the selection (a low key row, a drum hit of one tick).
        c.SetBrushColor(in.Colors->Sheet.Color(NEColorSheet::SelectedNotes));
        c.FillRect(x1, y1, std::max(x2, x1 + w), std::max(y2, y1 + w));
        return;
    }
    if (n.HasFlags(TNoteFlags::Sound)) {
        if (fill) c.SetBrushColor(track);
        DrawNoteRectangle(c, x1, y1, x2, y2, w, fill);
    } else {
        if (fill) {
            c.SetBrushColor(in.Colors->Sheet.Color(NEColorSheet::MutedNoteBackground));
            // The frame of an unselected muted note is in its track colour, as without filling:
            // in the Notes colour it would vanish on a light background.
            if (!selectedCopy) c.SetPenColor(track);
        }
        // Only the columns of the note area show.
        DrawMutedNoteRectangle(c, x1, y1, x2, y2, w, fill, 0, g.Width);
    }
}

template <class Note>
void DrawOneNote(TCanvas& c, const Note& n, const TNotePaintInput& in, const TPixelOfTime& xOf,
                 bool fill, int w, bool selectedCopy) {
    DrawOneNoteAt(c, n, in, xOf(n.Time()), xOf(n.EndTime()), fill, w, selectedCopy);
}

#ifndef NDEBUG
// What the note area shows of a note.
bool SameLook(const TSimpleNote& a, const TSimpleNote& b) {
    return a.Time() == b.Time() && a.EndTime() == b.EndTime() && a.Key == b.Key &&
           a.Track == b.Track && a.HasFlags(TNoteFlags::Sound) == b.HasFlags(TNoteFlags::Sound);
}
#endif

// Below this many copies the walk of all of them costs less than finding the notes in view.
constexpr std::size_t WalkedSelection = 1024;

// The selected copies in view in selection order, as the selected notes in view (equal to
// them): a paint of a large selection then never walks every copy. False where the group cannot
// vouch for its copies, or without the document's notes.
bool SelectedNotesInView(const TNotePaintInput& in, std::vector<const TSimpleNote*>& out) {
    const TNoteGroup& group = *in.Group;
    if (!in.AllNotes || group.Size() <= WalkedSelection) return false;
    const TNoteGroup::NoteOrder order = group.CopiesAsNotes();
    if (order == TNoteGroup::NoteOrder::None) return false;
    const TViewGeometry& g = *in.Geometry;
    // From one sample before the view: a note ending where the view starts still touches it.
    const uint32_t from = g.FirstTime();
    TNoteArray found;
    in.AllNotes->CollectNotes(found, from > 0 ? from - 1 : 0, g.EndTime());
    std::erase_if(found, [&](const TNote* n) {
        return !n->HasFlags(TNoteFlags::Selected) || !n->HasFlags(TNoteFlags::Visible) ||
               !OverlapsView(*n, g);
    });
    if (order == TNoteGroup::NoteOrder::ByStart)
        std::sort(found.begin(), found.end(),
                  [](const TNote* a, const TNote* b) { return TNoteOrder::Less(a, b); });
    else if (order == TNoteGroup::NoteOrder::ByIdentity)
        std::sort(found.begin(), found.end(),
                  [](const TNote* a, const TNote* b) { return a->Serial() < b->Serial(); });
    else
        std::sort(found.begin(), found.end(),
                  [](const TNote* a, const TNote* b) { return a->Serial() > b->Serial(); });
    out.assign(found.begin(), found.end());
#ifndef NDEBUG
    // The walk this saves finds the same.
    std::vector<const TSimpleNote*> walked;
    for (const TSimpleNote* copy : group.Order.Items())
        if (copy->HasFlags(TNoteFlags::Visible) && OverlapsView(*copy, g)) walked.push_back(copy);
    assert(std::equal(out.begin(), out.end(), walked.begin(), walked.end(),
                      [](const TSimpleNote* a, const TSimpleNote* b) { return SameLook(*a, *b); }));
#endif
    return true;
}

} // namespace

namespace {

// A pen band of width w over [x1, x2) x [y, y + w), or [x, x + w) x [y1, y2).
void BandAcross(TCanvas& c, int x1, int x2, int y, int w) {
    c.MoveTo(x1, y + w / 2);
    c.LineTo(x2, y + w / 2);
}
void BandDown(TCanvas& c, int y1, int y2, int x, int w) {
    c.MoveTo(x + w / 2, y1);
    c.LineTo(x + w / 2, y2);
}

} // namespace

void DrawNoteRectangle(TCanvas& c, int x1, int y1, int x2, int y2, int w, bool filled) {
    x2 = std::max(x2, x1 + w);
    y2 = std::max(y2, y1 + w);
    if (filled && NoRoomInside(x1, y1, x2, y2, w)) {
        // The whole border would cover the fill (a short note, a low key row): the fill, and the
        // border only on the sides it leaves room between, so the selection still shows where
        // it can; with room neither way, the fill alone.
        c.FillRect(x1, y1, x2, y2);
        c.SetPenWidth(w);
        c.SetPenStyle(TPenStyle::Solid);
        if (y2 - y1 > 2 * w) {
            BandAcross(c, x1, x2, y1, w);
            BandAcross(c, x1, x2, y2 - w, w);
        } else if (x2 - x1 > 2 * w) {
            BandDown(c, y1, y2, x1, w);
            BandDown(c, y1, y2, x2 - w, w);
        }
        return;
    }
    const int h = w / 2;
    const int h2 = w == 2 ? 0 : h;
    c.SetPenWidth(w);
    c.SetPenStyle(TPenStyle::Solid);
    c.Rectangle(x1 + h, y1 + h, x2 - h2, y2 - h2);
}

void DrawMutedNoteRectangle(TCanvas& c, int x1, int y1, int x2, int y2, int w, bool filled,
                            int left, int right) {
    x2 = std::max(x2, x1 + w);
    y2 = std::max(y2, y1 + w);
    if (w < 2) {
        if (filled && NoRoomInside(x1, y1, x2, y2, w)) {
            c.FillRect(x1, y1, x2, y2);
            return;
        }
        c.SetPenWidth(1);
        c.SetPenStyle(TPenStyle::Dot);
        c.Rectangle(x1, y1, x2, y2);
        return;
    }
    c.SetPenWidth(1);
    c.SetPenStyle(TPenStyle::Solid);
    for (int i = 0; i < w; ++i) {
        DrawDashedVertical(c, y1, y2, x1 + i, 3 * w);
        DrawDashedVertical(c, y1, y2, x2 - i - 1, 3 * w);
        DrawDashedHorizontal(c, x1, x2, y1 + i, 3 * w, left, right);
        DrawDashedHorizontal(c, x1, x2, y2 - i - 1, 3 * w, left, right);
    }
}

void DrawDashedHorizontal(TCanvas& c, int xFrom, int xTo, int y, int dash, int left, int right) {
    if (xFrom > xTo) std::swap(xFrom, xTo);
    dash = std::max(dash, 1);
    // From the last dash that starts at or before left, in step with the dashes from xFrom;
    // every dash before it ends before left. Drawing them all took seconds for a note of a
    // billion pixels.
    const int64_t period = 2 * int64_t{dash};
    int64_t x = xFrom;
    if (left > xFrom) x += (int64_t{left} - xFrom) / period * period;
    const int64_t end = std::min<int64_t>(xTo, right);
    for (; x < end; x += period) {
        c.MoveTo(static_cast<int>(x), y);
        c.LineTo(static_cast<int>(std::min<int64_t>(x + dash, xTo)), y);
    }
}

void DrawDashedVertical(TCanvas& c, int yFrom, int yTo, int x, int dash) {
    if (yFrom > yTo) std::swap(yFrom, yTo);
    dash = std::max(dash, 1);
    for (int y = yFrom; y < yTo; y += 2 * dash) {
        c.MoveTo(x, y);
        c.LineTo(x, std::min(y + dash, yTo));
    }
}

namespace {

// The beat lines x + d * i / beats (truncated) for i = 1..beats - 1 that fall on the columns
// lo..hi, each column once. x and x + d lie within +-2^62 and d >= 0; a bar may hold 2^31 beats
// and span far more pixels than 32 bits hold, so the lines are found column by column, never
// beat by beat, and no product overflows.
void AddBeatLines(std::vector<int>& out, int64_t x, int64_t d, int32_t beats, int64_t lo,
                  int64_t hi) {
    if (beats <= 1 || d < 0) return;
    if (d == 0) {
        if (lo <= x && x <= hi) out.push_back(static_cast<int>(x));
        return;
    }
    __extension__ using TWide = __int128;
    const int64_t q = d / beats, r = d % beats;
    // r * i < 2^62 and q * i <= d * i / beats < d.
    const auto offsetOf = [&](int64_t i) { return q * i + r * i / beats; };
    // The first beat whose offset reaches `offset` (> 0): d * i >= offset * beats; beats when none.
    const auto firstReaching = [&](int64_t offset) {
        return static_cast<int64_t>(std::min<TWide>((TWide{offset} * beats + d - 1) / d, beats));
    };
    int64_t i = lo > x ? std::max<int64_t>(1, firstReaching(lo - x)) : 1;
    while (i < beats) {
        const int64_t offset = offsetOf(i);
        if (x + offset > hi) break;
        out.push_back(static_cast<int>(x + offset));
        if (offset + 1 >= d) break; // every offset is below d
        i = std::max(i + 1, firstReaching(offset + 1));
    }
}

} // namespace

std::vector<TBarMark> ClassifyBars(const TBars& bars, const TViewGeometry& g) {
    std::vector<TBarMark> marks;
    marks.reserve(bars.size());
    // Beat lines come from the bars' own pixels, which may lie far outside the drawn range.
    std::vector<int64_t> wideXs;
    wideXs.reserve(bars.size());
    for (const auto& [position, info] : bars) {
        TBarMark m;
        m.Position = position;
        m.Number = info.Number;
        m.Beats = info.Beats;
        m.X = g.XAtTime(position);
        marks.push_back(std::move(m));
        wideXs.push_back(g.WideXAtTime(position));
    }
    // Beat lines are needed on the columns the note area and the time line show.
    const int64_t right = std::max<int64_t>(g.Width, int64_t{g.VisibleWidth} * g.ZoomX);
    for (std::size_t i = 0; i + 1 < marks.size(); ++i) {
        TBarMark& m = marks[i];
        const int64_t length = static_cast<int64_t>(marks[i + 1].Position) - m.Position;
        m.Short = length <= TBars::MinBarLength;
        m.Bad = m.Short || length >= TBars::MaxBarGap;
        if (!m.Bad && m.Beats > 0)
            AddBeatLines(m.BeatXs, wideXs[i], wideXs[i + 1] - wideXs[i], m.Beats, 0, right);
    }
    if (marks.size() >= 2) {
        marks.back().Short = marks[marks.size() - 2].Short;
        marks.back().Bad = marks[marks.size() - 2].Bad;
    }
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const bool prevShort = i > 0 && marks[i - 1].Short;
        const bool prevBad = i > 0 && marks[i - 1].Bad;
        marks[i].RedLine = marks[i].Short || prevShort;
        marks[i].RedTick = marks[i].Bad || prevBad;
    }
    return marks;
}

namespace {

// The visible time range, taken once for a walk over many notes.
struct TTimeRange {
    explicit TTimeRange(const TViewGeometry& g) : First(g.FirstTime()), End(g.EndTime()) {}
    uint32_t First, End;
};

bool DrawnUnselected(const TNote& n, const TTimeRange& view) {
    return n.HasFlags(TNoteFlags::Visible) && !n.HasFlags(TNoteFlags::Selected) &&
           n.Time() <= view.End && n.EndTime() >= view.First;
}

// Bit sets of columns, 64 to a word.
uint64_t BitsFrom(int x) {
    return ~uint64_t{0} << (x % 64);
}
void SetBits(uint64_t* bits, int from, int to) {
    for (int x = from; x < to;) {
        const int next = std::min(to, (x / 64 + 1) * 64);
        uint64_t mask = BitsFrom(x);
        if (next % 64 != 0) mask &= ~BitsFrom(next);
        bits[x / 64] |= mask;
        x = next;
    }
}
// The first bit in [from, to) that is set (or clear), or to.
int FirstBit(const uint64_t* bits, int from, int to, bool set) {
    for (int x = from; x < to;) {
        const uint64_t found = (set ? bits[x / 64] : ~bits[x / 64]) & BitsFrom(x);
        if (found != 0) return std::min(to, x / 64 * 64 + std::countr_zero(found));
        x = (x / 64 + 1) * 64;
    }
    return to;
}

// Where each note shows between the notes drawn after it: the runs of columns
// Runs[First[i]] .. Runs[First[i] + Count[i] - 1] of note i; none when it is hidden. A note whose
// every column shows is Whole and drawn without limits. X1 and X2: the pixels of its start and
// end; Drawn: whether it is drawn at all (visible, unselected, in the time in view).
struct TShownColumns {
    struct Run {
        int Left, Right;
    };
    std::vector<Run> Runs;
    std::vector<uint32_t> First, Count;
    std::vector<int32_t> X1, X2;
    std::vector<uint8_t> Whole, Drawn;
};

// Below this many notes the walk that finds the hidden columns costs more than it saves; a note
// with fewer hidden columns than this is drawn whole.
constexpr std::size_t OccludedNotes = 256;
constexpr int64_t WorthLimiting = 8;

// Notes of one key share its row, and a filled audible note writes every pixel of the row in its
// columns (but for the last pixel at the right and bottom with a pen of 4, where it counts as
// covering nothing), so whatever an earlier note draws there is drawn over. Walking the notes
// from the last drawn, the columns of a note not yet covered by a later one are the ones it
// shows; columns outside the area always count as shown.
void FindShownColumns(const TNoteArray& notes, const TViewGeometry& g, const TPixelOfTime& xOf,
                      int w, TShownColumns& shown) {
    const std::size_t count = notes.size();
    shown.Runs.clear();
    shown.First.assign(count, 0);
    shown.Count.assign(count, 0);
    shown.X1.resize(count);
    shown.X2.resize(count);
    shown.Whole.assign(count, 1);
    shown.Drawn.assign(count, 0);
    const TTimeRange view(g);
    const int width = std::max(g.Width, 0);
    const std::size_t words = (static_cast<std::size_t>(width) + 63) / 64;
    thread_local std::vector<uint64_t> covered;
    covered.assign(256 * words, 0);
    const int h = w / 2, h2 = w == 2 ? 0 : h;
    const bool rectangleCoversRow = w - h - h2 - 1 == 0;
    for (std::size_t i = count; i-- > 0;) {
        const TNote& n = *notes[i];
        if (!DrawnUnselected(n, view)) continue;
        shown.Drawn[i] = 1;
        shown.X1[i] = xOf(n.Time());
        shown.X2[i] = xOf(n.EndTime());
        if (words == 0) continue;
        const int x1 = shown.X1[i];
        const int x2 = std::max(shown.X2[i], x1 + w);
        uint64_t* row = covered.data() + n.Key * words;
        const int a = std::clamp(x1, 0, width), b = std::clamp(x2, 0, width);
        const auto before = static_cast<uint32_t>(shown.Runs.size());
        if (x1 < a) shown.Runs.push_back({x1, a});
        for (int x = FirstBit(row, a, b, false); x < b;) {
            const int e = FirstBit(row, x, b, true);
            shown.Runs.push_back({x, e});
            x = FirstBit(row, e, b, false);
        }
        if (x2 > b) shown.Runs.push_back({std::max(b, x1), x2});
        const auto runs = static_cast<uint32_t>(shown.Runs.size()) - before;
        int64_t hidden = int64_t{x2} - x1;
        for (uint32_t r = before; r < before + runs; ++r)
            hidden -= shown.Runs[r].Right - shown.Runs[r].Left;
        if (runs > 0 && hidden < WorthLimiting) {
            // Drawn whole: a few columns more cost less than drawing it by parts.
            shown.Runs.resize(before);
        } else {
            shown.Whole[i] = 0;
            shown.First[i] = before;
            shown.Count[i] = runs;
        }
        if (n.HasFlags(TNoteFlags::Sound) &&
            (NoRoomInside(x1, 0, x2, g.KeyHeight, w) || rectangleCoversRow))
            SetBits(row, a, b);
    }
}

} // namespace

void DrawNotes(TCanvas& c, const TNotePaintInput& in, bool fill, bool withSelection) {
    const TViewGeometry& g = *in.Geometry;
    const int w = NotePenWidth(g.KeyHeight, in.ThickBorder);
    c.SetPenMode(TPenMode::Copy);
    c.SetBrushStyle(fill ? TBrushStyle::Solid : TBrushStyle::Clear);
    const uint32_t notesColor = in.Colors->Sheet.Color(NEColorSheet::Notes);
    const TPixelOfTime xOf(g);
    if (in.VisibleNotes) {
        const TNoteArray& notes = *in.VisibleNotes;
        // Filled, a screen full of overlapping notes is drawn only where it shows.
        thread_local TShownColumns shown;
        if (fill && notes.size() >= OccludedNotes) {
            FindShownColumns(notes, g, xOf, w, shown);
            c.SetPenColor(notesColor);
            for (std::size_t i = 0; i < notes.size(); ++i) {
                if (!shown.Drawn[i] || (!shown.Whole[i] && shown.Count[i] == 0)) continue;
                const TNote& n = *notes[i];
                // A muted note's frame takes the pen; it is given back after it.
                if (shown.Whole[i]) {
                    DrawOneNoteAt(c, n, in, shown.X1[i], shown.X2[i], fill, w, false);
                    if (!n.HasFlags(TNoteFlags::Sound)) c.SetPenColor(notesColor);
                    continue;
                }
                for (uint32_t r = shown.First[i]; r < shown.First[i] + shown.Count[i]; ++r) {
                    c.LimitColumns(shown.Runs[r].Left, shown.Runs[r].Right);
                    DrawOneNoteAt(c, n, in, shown.X1[i], shown.X2[i], fill, w, false);
                    if (!n.HasFlags(TNoteFlags::Sound)) c.SetPenColor(notesColor);
                }
                c.LimitColumns(INT_MIN, INT_MAX);
            }
        } else {
            const TTimeRange view(g);
            for (const TNote* n : notes) {
                if (!DrawnUnselected(*n, view)) continue;
                c.SetPenColor(
                    fill ? notesColor
                         : TrackColor(*in.TrackColors, in.Colors->DefaultTrackColor, n->Track));
                DrawOneNote(c, *n, in, xOf, fill, w, false);
            }
        }
    }
    if (!withSelection || !in.Group) return;
    const uint32_t selected = in.Colors->Sheet.Color(NEColorSheet::SelectedNotes);
    std::vector<const TSimpleNote*> inView;
    if (!SelectedNotesInView(in, inView)) {
        for (const TSimpleNote* copy : in.Group->Order.Items())
            if (copy->HasFlags(TNoteFlags::Visible) && OverlapsView(*copy, g))
                inView.push_back(copy);
    }
    for (const TSimpleNote* copy : inView) {
        c.SetPenColor(selected);
        DrawOneNote(c, *copy, in, xOf, fill, w, true);
    }
}

void DrawBarLines(TCanvas& c, const TViewGeometry& g, const TPaintColors& colors,
                  const TBars& visibleBars) {
    if (visibleBars.empty()) return;
    const int bottom = std::min(g.FullHeight(), g.Height);
    const uint32_t barsColor = colors.Sheet.Color(NEColorSheet::Bars);
    c.SetPenMode(TPenMode::Copy);
    c.SetPenWidth(1);
    c.SetBrushStyle(TBrushStyle::Clear);
    for (const TBarMark& m : ClassifyBars(visibleBars, g)) {
        if (!m.BeatXs.empty()) {
            c.SetPenColor(barsColor);
            c.SetPenStyle(TPenStyle::Dot);
            for (int x : m.BeatXs) {
                c.MoveTo(x, 0);
                c.LineTo(x, bottom);
            }
        }
        c.SetPenColor(m.RedLine ? Red : barsColor);
        c.SetPenStyle(TPenStyle::Solid);
        c.MoveTo(m.X, 0);
        c.LineTo(m.X, bottom);
    }
}

void PaintNoteArea(TCanvas& c, const TNoteAreaPaint& p, int clipX1, int clipY1, int clipX2,
                   int clipY2) {
    const TViewGeometry& g = *p.Notes.Geometry;
    const TPaintColors& colors = *p.Notes.Colors;
    const int kh = g.KeyHeight;
    const int r0 = std::max(0, (clipY1 + g.ScrollY) / kh - 1);
    const int n = std::min(Rows - r0, (clipY2 + g.ScrollY) / kh - r0 + 1);
    if (n > 0) {
        if (p.BackBitmap) {
            const int columns = std::min(g.VisibleWidth, p.BackBitmap->Width());
            c.StretchImage(*p.BackBitmap, 0, r0, columns, n, 0, r0 * kh - g.ScrollY,
                           columns * g.ZoomX, n * kh);
        }
        DrawNotes(c, p.Notes, !colors.SpectrumShown, true);
        if (p.BarGrid && p.VisibleBars) DrawBarLines(c, g, colors, *p.VisibleBars);
    }
    if (g.FullHeight() < clipY2) {
        c.SetBrushColor(colors.ButtonFace);
        c.SetBrushStyle(TBrushStyle::Solid);
        c.FillRect(clipX1, std::max(clipY1, g.FullHeight()), clipX2, clipY2);
    }
}

void GrowBackBitmap(TPixelImage& back, int width) {
    if (back.Width() >= width && back.Height() == Rows) return;
    back.Resize(std::max(width, back.Width()), Rows);
}

namespace {

// A column per unit of the view showing the frame at the unit's time, for a view unit other than
// the frame step.
int RenderSpectrumColumnsAtTimes(TPixelImage& back, const TSpectrumSource& src,
                                 const TPaintColors& colors, double unit, int32_t horizontalUnits,
                                 int first, int count) {
    const int columns = std::max(count, 0);
    const int pieceEnd =
        static_cast<int>(std::clamp<int64_t>(int64_t{horizontalUnits} - first, 0, columns));
    const auto frames = src.Guess ? static_cast<int64_t>(src.Guess->Rows.size()) : 0;
    const bool shown = colors.SpectrumShown && src.Guess;
    // The frame of each column, -1 where there is none.
    std::vector<int64_t> frameOf(static_cast<std::size_t>(pieceEnd), -1);
    for (int j = 0; j < pieceEnd && shown; ++j) {
        const double frame = std::floor(((first + j) * unit - src.AnalysisOffset) / src.FrameStep);
        if (frame >= 0 && frame < static_cast<double>(frames))
            frameOf[static_cast<std::size_t>(j)] = static_cast<int64_t>(frame);
    }
    const uint32_t bg = colors.BackgroundPixel;
    const uint32_t face = SwapRedBlue(colors.ButtonFace);
    const int contrast = colors.Sheet.ContrastValue();
    for (int k = 0; k < Rows; ++k) {
        uint32_t* row = back.Row(k);
        const int key = TopKey - k;
        for (int j = 0; j < pieceEnd; ++j) {
            const int64_t frame = frameOf[static_cast<std::size_t>(j)];
            row[j] = frame < 0 ? bg
                               : colors.Palette[SpectrumIndex(
                                     src.Guess->Rows[static_cast<std::size_t>(frame)][key],
                                     src.Maximum, contrast)];
        }
        std::fill(row + pieceEnd, row + columns, face);
    }
    return count;
}

} // namespace

int RenderSpectrumColumns(TPixelImage& back, const TSpectrumSource& src, const TPaintColors& colors,
                          double unit, int32_t horizontalUnits, int first, int count) {
    GrowBackBitmap(back, count);
    if (src.FrameStep > 0 && src.FrameStep != unit)
        return RenderSpectrumColumnsAtTimes(back, src, colors, unit, horizontalUnits, first, count);
    // The offset in units leaves 32 bits at a tiny frame step.
    constexpr int64_t Far = int64_t{1} << 62;
    const int64_t offset =
        std::clamp<int64_t>(SaturatedInt64(src.AnalysisOffset / unit), -Far, Far);
    const int64_t firstFrame = std::max<int64_t>(0, int64_t{first} - offset);
    const int leading =
        static_cast<int>(std::clamp<int64_t>(offset - first, 0, std::max(count, 0)));
    int dataEnd = leading;
    const bool shown = colors.SpectrumShown && src.Guess;
    if (shown) {
        const auto frames = static_cast<int64_t>(src.Guess->Rows.size());
        dataEnd = static_cast<int>(
            std::min<int64_t>(leading + std::max<int64_t>(0, frames - firstFrame), count));
    }
    // The estimates never reach past the piece; after it the button face.
    const int pieceEnd = static_cast<int>(
        std::clamp<int64_t>(int64_t{horizontalUnits} - first, 0, std::max(count, 0)));
    dataEnd = std::min(dataEnd, pieceEnd);
    const int lead = std::min(leading, pieceEnd);
    const uint32_t bg = colors.BackgroundPixel;
    const uint32_t face = SwapRedBlue(colors.ButtonFace);
    const int contrast = colors.Sheet.ContrastValue();
    for (int k = 0; k < Rows; ++k) {
        uint32_t* row = back.Row(k);
        std::fill(row, row + lead, bg);
        if (shown) {
            const int key = TopKey - k;
            for (int j = lead; j < dataEnd; ++j) {
                const int16_t level =
                    src.Guess->Rows[static_cast<std::size_t>(firstFrame + j - leading)][key];
                row[j] = colors.Palette[SpectrumIndex(level, src.Maximum, contrast)];
            }
        }
        std::fill(row + std::max(dataEnd, lead), row + pieceEnd, bg);
        std::fill(row + pieceEnd, row + count, face);
    }
    return count;
}

void RenderKeyboardPicture(TPixelImage& image, int width, int rowHeight) {
    image.Resize(width, Rows * rowHeight);
    constexpr uint32_t white = 0xFFFFFF, black = 0x000000, line = 0x808080;
    const int blackWidth = width * 3 / 5;
    for (int r = 0; r < Rows; ++r) {
        const int key = TopKey - r;
        const int pitch = MidiKeyOf(key) % 12;
        const bool isBlack = pitch == 1 || pitch == 3 || pitch == 6 || pitch == 8 || pitch == 10;
        const int top = r * rowHeight;
        image.Fill(0, top, width, top + rowHeight, white);
        if (isBlack) {
            image.Fill(0, top, blackWidth, top + rowHeight, black);
            // The border between the two white keys beside a black key runs through its middle.
            image.Fill(blackWidth, top + rowHeight / 2, width, top + rowHeight / 2 + 1, line);
        } else if (pitch == 0 || pitch == 5) {
            // C and F: no black key below, so the white keys meet at the row's bottom edge.
            image.Fill(0, top + rowHeight - 1, width, top + rowHeight, line);
        }
        image.Fill(width - 1, top, width, top + rowHeight, line);
    }
}

void PaintKeyboard(TCanvas& c, const TPixelImage& picture, const TViewGeometry& g,
                   const TPaintColors& colors, int width, int height, const TKeyboardBand& band) {
    c.StretchImage(picture, 0, 0, picture.Width(), picture.Height(), 0, -g.ScrollY, width,
                   g.FullHeight());
    const int below = g.FullHeight() - g.ScrollY;
    if (below < height) {
        c.SetBrushColor(colors.ButtonFace);
        c.SetBrushStyle(TBrushStyle::Solid);
        c.FillRect(0, below, width, height);
    }
    if (band.Shown)
        PaintRubberBand(c, colors, 0, std::min(band.Top, band.Top + band.Height), width,
                        std::max(band.Top, band.Top + band.Height));
}

void PaintRubberBand(TCanvas& c, const TPaintColors& colors, int left, int top, int right,
                     int bottom) {
    c.SetPenColor(colors.Sheet.Color(NEColorSheet::SelectionFrame));
    c.SetPenWidth(1);
    c.SetPenStyle(TPenStyle::Solid);
    c.SetPenMode(TPenMode::Mask);
    c.SetBrushColor(colors.Sheet.Color(NEColorSheet::Selection));
    c.SetBrushStyle(TBrushStyle::Solid);
    c.Rectangle(left, top, right, bottom);
    c.SetPenMode(TPenMode::Copy);
}
