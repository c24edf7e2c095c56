#include "noteeditor/note_map_painting.h"

#include <algorithm>

#include "core/note_container.h"
#include "core/pitch_analysis.h"
#include "noteeditor/note_group.h"

namespace {

constexpr int Rows = KeyCount;

void HorizontalLine(TPixelImage& image, int x1, int x2, int y, uint32_t pixel) {
    if (y < 0 || y >= image.Height()) return;
    x1 = std::max(x1, 0);
    x2 = std::min(x2, image.Width());
    if (x1 >= x2) return;
    std::fill(image.Row(y) + x1, image.Row(y) + x2, pixel);
}

// n / d for one divisor and many n, as integer division gives it: a multiplication, and one
// correction where rounding leaves the quotient one short (only ever at an exact multiple; the
// error stays below 1/d, so it never comes out one over).
class TDivider {
public:
    explicit TDivider(uint32_t d) : FD(d), FInverse(1.0 / d) {}
    uint32_t operator()(uint32_t n) const {
        auto q = static_cast<uint32_t>(n * FInverse);
        q += (static_cast<uint64_t>(q) + 1) * FD <= n;
        return q;
    }

private:
    uint32_t FD;
    double FInverse;
};

} // namespace

TMapRect NoteMapRect(const TNoteMapGeometry& map, const TViewGeometry& view, int left, int top,
                     int right, int bottom) {
    // A key below the map's rows is kept at its row; the frame's clamping keeps it inside.
    return {map.XAtTime(view.TimeAtX(left)), map.YAtKey(view.KeyAtY(top)),
            map.XAtTime(view.TimeAtX(right)), map.YAtKey(view.KeyAtY(bottom))};
}

TMapRect PlaceNoteMapFrame(const TNoteMapGeometry& map, const TViewGeometry& view) {
    TMapRect r = NoteMapRect(map, view, 0, 0, view.Width, view.Height);
    if (r.Right - r.Left < 7) {
        r.Left -= 2;
        r.Right += 2;
    }
    r.Bottom = std::min(r.Bottom, map.Height);
    r.Top = std::max(r.Top, 0);
    r.Right = std::min(r.Right, map.Width);
    return r;
}

void RenderNoteMapBackground(TPixelImage& thumbnail, const TSpectrumSource& src,
                             const TPaintColors& colors, double unit, int32_t pieceLength) {
    const int w = thumbnail.Width();
    const int64_t length = pieceLength;
    const int dataStart =
        length > 0
            ? static_cast<int>(std::clamp<int64_t>(int64_t{w} * src.AnalysisOffset / length, 0, w))
            : 0;
    int columns = 0;
    if (colors.SpectrumShown && src.Guess && length > 0 && src.Guess->Rows.size() > 1) {
        const auto frames = static_cast<int64_t>(src.Guess->Rows.size());
        const double frameStep = src.FrameStep > 0 ? src.FrameStep : unit;
        columns = SaturatedInt32(static_cast<double>(w) * static_cast<double>(frames - 1) *
                                 frameStep / static_cast<double>(length));
        columns = std::clamp(columns, 0, w - dataStart);
        const int contrast = colors.Sheet.ContrastValue();
        for (int r = 0; r < Rows && r < thumbnail.Height(); ++r) {
            uint32_t* row = thumbnail.Row(r);
            const int key = TopKey - r;
            for (int i = 0; i < columns; ++i) {
                const auto frame = static_cast<std::size_t>(frames * i / columns);
                row[dataStart + i] =
                    colors
                        .Palette[SpectrumIndex(src.Guess->Rows[frame][key], src.Maximum, contrast)];
            }
        }
    }
    thumbnail.Fill(0, 0, dataStart, Rows, colors.BackgroundPixel);
    thumbnail.Fill(dataStart + columns, 0, w, Rows, colors.BackgroundPixel);
}

namespace {

void CopyImage(TPixelImage& to, const TPixelImage& from) {
    if (to.Width() != from.Width() || to.Height() != from.Height())
        to.Resize(from.Width(), from.Height());
    for (int y = 0; y < from.Height(); ++y)
        std::copy(from.Row(y), from.Row(y) + from.Width(), to.Row(y));
}

uint32_t SamplesPerPixel(const TPixelImage& picture, int32_t pieceLength) {
    const int w = std::max(picture.Width(), 1);
    return std::max<uint32_t>(1, static_cast<uint32_t>(std::max(pieceLength, 0)) /
                                     static_cast<uint32_t>(w));
}

std::vector<uint32_t> TrackPixels(const TPaintColors& colors,
                                  const std::vector<NETrackAttributes>& trackColors) {
    std::vector<uint32_t> trackPixel(256);
    for (int t = 0; t < 256; ++t)
        trackPixel[static_cast<std::size_t>(t)] =
            SwapRedBlue(TrackColor(trackColors, colors.DefaultTrackColor, t));
    return trackPixel;
}

// The thumbnail with every visible note (or every one not selected) in its track colour; with
// chosen, the same notes in one colour there too, in the same pass.
void DrawNotes(TPixelImage& image, const TPixelImage& thumbnail, const TNotes& notes,
               const std::vector<uint32_t>& trackPixel, uint32_t spp, bool skipSelected,
               TPixelImage* chosen = nullptr, uint32_t chosenPixel = 0) {
    CopyImage(image, thumbnail);
    if (chosen) CopyImage(*chosen, thumbnail);
    const uint32_t skipped = TNoteFlags::Selected * skipSelected;
    // Two divisions a note were a third of the drawing.
    const TDivider byPixel(spp);
    // Every note of the piece, a few fetched ahead: the times straight from the events, one flag
    // word read.
    ForEachNoteFetchingAhead(notes.Notes(), [&](const TNote* n) {
        const uint32_t flags = n->FlagWord();
        if (!(flags & TNoteFlags::Visible) || (flags & skipped)) return;
        const int x1 = static_cast<int>(byPixel(n->StartEvent.Time));
        const int x2 = static_cast<int>(byPixel(n->EndEvent.Time));
        HorizontalLine(image, x1, x2, TopKey - n->Key, trackPixel[n->Track]);
        if (chosen) HorizontalLine(*chosen, x1, x2, TopKey - n->Key, chosenPixel);
    });
}

struct TMapSpan {
    int Row, Left, Right; // pixels [Left, Right) of one row
};

// The spans of the places, one row's overlapping spans joined.
std::vector<TMapSpan> SpansOf(const std::vector<TNoteMapChanges::Place>& places, bool documentOnly,
                              uint32_t spp, int width, int height) {
    std::vector<TMapSpan> spans;
    for (const TNoteMapChanges::Place& p : places) {
        if (documentOnly && !p.Document) continue;
        const int row = TopKey - p.Key;
        const int left = std::max(static_cast<int>(p.Start / spp), 0);
        const int right = std::min(static_cast<int>(p.End / spp), width);
        if (row < 0 || row >= height || left >= right) continue;
        spans.push_back({row, left, right});
    }
    std::sort(spans.begin(), spans.end(), [](const TMapSpan& a, const TMapSpan& b) {
        return a.Row != b.Row ? a.Row < b.Row : a.Left < b.Left;
    });
    std::size_t w = 0;
    for (const TMapSpan& s : spans) {
        if (w > 0 && spans[w - 1].Row == s.Row && s.Left <= spans[w - 1].Right)
            spans[w - 1].Right = std::max(spans[w - 1].Right, s.Right);
        else
            spans[w++] = s;
    }
    spans.resize(w);
    return spans;
}

// Each span drawn again as DrawNotes draws it: the thumbnail, then the notes of its key that
// reach into it, in the order of the piece's note index (and so in chosen, in one colour).
void RedrawSpans(TPixelImage& image, const TPixelImage& thumbnail, const TNotes& notes,
                 const std::vector<TMapSpan>& spans, const std::vector<uint32_t>& trackPixel,
                 uint32_t spp, bool skipSelected, TPixelImage* chosen = nullptr,
                 uint32_t chosenPixel = 0) {
    const uint32_t skipped = TNoteFlags::Selected * skipSelected;
    TNoteArray found;
    for (const TMapSpan& s : spans) {
        std::copy(thumbnail.Row(s.Row) + s.Left, thumbnail.Row(s.Row) + s.Right,
                  image.Row(s.Row) + s.Left);
        if (chosen)
            std::copy(thumbnail.Row(s.Row) + s.Left, thumbnail.Row(s.Row) + s.Right,
                      chosen->Row(s.Row) + s.Left);
        const auto key = static_cast<uint8_t>(TopKey - s.Row);
        found.clear();
        notes.CollectNotesInKeyRange(found, key, key, static_cast<uint32_t>(s.Left) * spp,
                                     static_cast<uint32_t>(s.Right) * spp);
        std::sort(found.begin(), found.end(),
                  [](const TNote* a, const TNote* b) { return TNoteOrder::Less(a, b); });
        uint32_t* row = image.Row(s.Row);
        for (const TNote* n : found) {
            const uint32_t flags = n->FlagWord();
            if (!(flags & TNoteFlags::Visible) || (flags & skipped)) continue;
            const int x1 = std::max(static_cast<int>(n->StartEvent.Time / spp), s.Left);
            const int x2 = std::min(static_cast<int>(n->EndEvent.Time / spp), s.Right);
            if (x1 >= x2) continue;
            std::fill(row + x1, row + x2, trackPixel[n->Track]);
            if (chosen) std::fill(chosen->Row(s.Row) + x1, chosen->Row(s.Row) + x2, chosenPixel);
        }
    }
}

void DrawCopies(TPixelImage& picture, const TNoteGroup& group, const TPaintColors& colors,
                uint32_t spp) {
    const uint32_t selected = SwapRedBlue(colors.Sheet.Color(NEColorSheet::SelectedNotes));
    const TDivider byPixel(spp);
    // The copies are plain values: their times are their fields.
    for (const TSimpleNote* copy : group.Order.Items()) {
        if (!copy->HasFlags(TNoteFlags::Visible)) continue;
        HorizontalLine(picture, static_cast<int>(byPixel(copy->Start)),
                       static_cast<int>(byPixel(copy->End)), TopKey - copy->Key, selected);
    }
}

} // namespace

void TNoteMapLayers::Render(TPixelImage& picture, const TPixelImage& thumbnail, const TNotes& notes,
                            const TNoteGroup* group, const TPaintColors& colors,
                            const std::vector<NETrackAttributes>& trackColors, int32_t pieceLength,
                            TNoteMapChanges& changes) {
    if (picture.Width() != thumbnail.Width() || picture.Height() != thumbnail.Height())
        picture.Resize(thumbnail.Width(), thumbnail.Height());
    const uint32_t spp = SamplesPerPixel(picture, pieceLength);
    std::vector<uint32_t> trackPixel = TrackPixels(colors, trackColors);
    const bool sameFrame = trackPixel == FTrackPixel && pieceLength == FPieceLength &&
                           FAll.Width() == thumbnail.Width() && FAll.Height() == thumbnail.Height();
    // A note that came or went without being told shows in the count.
    const bool counted = FNoteCount + changes.CountChange() == notes.NoteCount();
    const uint32_t selectedPixel = SwapRedBlue(colors.Sheet.Color(NEColorSheet::SelectedNotes));
    if (!sameFrame || !counted || changes.IsEverything() || selectedPixel != FChosenPixel)
        FAllValid = FBaseValid = FChosenValid = false;
    FNoteCount = notes.NoteCount();
    if (changes.IsWholeSelection()) FBaseValid = false;
    FTrackPixel = std::move(trackPixel);
    FPieceLength = pieceLength;
    FChosenPixel = selectedPixel;
    const int w = thumbnail.Width(), h = thumbnail.Height();
    if (FAllValid) {
        RedrawSpans(FAll, thumbnail, notes, SpansOf(changes.Places(), true, spp, w, h), FTrackPixel,
                    spp, false, &FChosen, FChosenPixel);
    } else if (std::any_of(changes.Places().begin(), changes.Places().end(),
                           [](const TNoteMapChanges::Place& p) { return p.Document; })) {
        // Drawn alone, the chosen layer is not kept up with the document's changes.
        FChosenValid = false;
    }
    const std::size_t selectedNotes = group ? group->SelectedNotes() : 0;
    bool chosen = false;
    const auto drawAll = [&] {
        if (!FAllValid)
            DrawNotes(FAll, thumbnail, notes, FTrackPixel, spp, false, &FChosen, FChosenPixel);
        FAllValid = FChosenValid = true;
    };
    if (selectedNotes == 0) {
        drawAll();
        CopyImage(FBase, FAll);
    } else if (selectedNotes == static_cast<std::size_t>(notes.NoteCount())) {
        CopyImage(FBase, thumbnail);
        // Every note selected, each copy still its note: the copies drawn are the notes in the
        // Selected Notes colour, which the chosen layer holds.
        chosen = group->CopiesHoldNotes() && group->Size() == selectedNotes;
        if (chosen && !FChosenValid) {
            // One colour, so in any order: from the copies, which lie together in the group's
            // storage, rather than from the notes in index order all over memory (a whole
            // piece coming back with its undo). The track colours' layer waits until needed.
            CopyImage(FChosen, thumbnail);
            DrawCopies(FChosen, *group, colors, spp);
            FChosenValid = true;
        }
    } else if (FBaseValid) {
        RedrawSpans(FBase, thumbnail, notes, SpansOf(changes.Places(), false, spp, w, h),
                    FTrackPixel, spp, true);
    } else {
        DrawNotes(FBase, thumbnail, notes, FTrackPixel, spp, true);
    }
    FBaseValid = true;
    if (chosen) {
        CopyImage(picture, FChosen);
    } else {
        CopyImage(picture, FBase);
        if (group) DrawCopies(picture, *group, colors, spp);
    }
    // More places than about one note in sixteen cost more than drawing every note.
    changes.Drawn(std::max<std::size_t>(4096, static_cast<std::size_t>(notes.NoteCount()) / 16));
}

void RenderNoteMap(TPixelImage& picture, const TPixelImage& thumbnail, const TNotes& notes,
                   const TNoteGroup* group, const TPaintColors& colors,
                   const std::vector<NETrackAttributes>& trackColors, int32_t pieceLength) {
    if (picture.Width() != thumbnail.Width() || picture.Height() != thumbnail.Height())
        picture.Resize(thumbnail.Width(), thumbnail.Height());
    for (int y = 0; y < thumbnail.Height(); ++y)
        std::copy(thumbnail.Row(y), thumbnail.Row(y) + thumbnail.Width(), picture.Row(y));
    const int w = std::max(picture.Width(), 1);
    const uint32_t spp = std::max<uint32_t>(1, static_cast<uint32_t>(std::max(pieceLength, 0)) /
                                                   static_cast<uint32_t>(w));
    // The pixel of a track colour, looked up once per track.
    std::vector<uint32_t> trackPixel(256);
    for (int t = 0; t < 256; ++t)
        trackPixel[static_cast<std::size_t>(t)] =
            SwapRedBlue(TrackColor(trackColors, colors.DefaultTrackColor, t));
    // Every note of the piece, a few fetched ahead: the times straight from the events, one flag
    // word read.
    ForEachNoteFetchingAhead(notes.Notes(), [&](const TNote* n) {
        const uint32_t flags = n->FlagWord();
        if (!(flags & TNoteFlags::Visible) || (flags & TNoteFlags::Selected)) return;
        HorizontalLine(picture, static_cast<int>(n->StartEvent.Time / spp),
                       static_cast<int>(n->EndEvent.Time / spp), TopKey - n->Key,
                       trackPixel[n->Track]);
    });
    if (!group) return;
    const uint32_t selected = SwapRedBlue(colors.Sheet.Color(NEColorSheet::SelectedNotes));
    for (const TSimpleNote* copy : group->Order.Items()) {
        if (!copy->HasFlags(TNoteFlags::Visible)) continue;
        HorizontalLine(picture, static_cast<int>(copy->Time() / spp),
                       static_cast<int>(copy->EndTime() / spp), TopKey - copy->Key, selected);
    }
}

void PaintNoteMapMarks(TCanvas& c, const TNoteMapMarks& marks, const TPaintColors& colors,
                       int height) {
    c.SetPenMode(TPenMode::Copy);
    c.SetPenStyle(TPenStyle::Solid);
    c.SetPenWidth(1);
    c.SetPenColor(colors.Sheet.Color(NEColorSheet::PlayingPosition));
    for (int x : {marks.StartPlayX, marks.PlayX}) {
        if (x < 0) continue;
        c.MoveTo(x, 0);
        c.LineTo(x, height);
    }
    if (marks.SelectionShown) {
        // As on the note area: the selection colour ANDed into the notes it covers.
        const TMapRect& r = marks.Selection;
        c.SetPenColor(colors.Sheet.Color(NEColorSheet::SelectionFrame));
        c.SetPenMode(TPenMode::Mask);
        c.SetBrushColor(colors.Sheet.Color(NEColorSheet::Selection));
        c.SetBrushStyle(TBrushStyle::Solid);
        c.Rectangle(std::min(r.Left, r.Right), std::min(r.Top, r.Bottom),
                    std::max(r.Left, r.Right) + 1, std::max(r.Top, r.Bottom) + 1);
        c.SetPenMode(TPenMode::Copy);
    }
    if (!marks.FrameShown) return;
    // A red frame two pixels wide on the outline of the visible window.
    c.SetPenColor(0x0000FF);
    c.SetPenWidth(2);
    c.SetBrushStyle(TBrushStyle::Clear);
    c.Rectangle(marks.Frame.Left + 1, marks.Frame.Top + 1, marks.Frame.Right, marks.Frame.Bottom);
    c.SetPenWidth(1);
}
