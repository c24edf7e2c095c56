// Loads arbitrary bytes as a note-editor document and paints it as its editor window does: the
// view's unit from the analysis frame step, the back bitmap, the note area with the bar grid,
// the keyboard, the time line with its bars and the selection span, and the Note Map, at the
// start, the middle and the end of the scroll range and at two zooms. The surface only counts
// the calls; the sanitizers catch every overflow on the way.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "core/general_options.h"
#include "core/note_container.h"
#include "core/pitch_analysis.h"
#include "documents/ne_data.h"
#include "noteeditor/editor_window.h"
#include "noteeditor/note_area_painting.h"
#include "noteeditor/note_editor.h"
#include "noteeditor/note_map_painting.h"
#include "noteeditor/time_line_painting.h"
#include "noteeditor/view_geometry.h"
#include "tests/support/note_editor_door.h"

namespace {

// Keeps the coordinates, so that an optimiser cannot drop the arithmetic that made them.
class TCountingCanvas : public TCanvas {
public:
    void SetPenColor(uint32_t) override {}
    void SetPenWidth(int) override {}
    void SetPenStyle(TPenStyle) override {}
    void SetPenMode(TPenMode) override {}
    void SetBrushColor(uint32_t) override {}
    void SetBrushStyle(TBrushStyle) override {}
    void Rectangle(int x1, int y1, int x2, int y2) override { Add(x1 ^ y1 ^ x2 ^ y2); }
    void FillRect(int x1, int y1, int x2, int y2) override { Add(x1 ^ y1 ^ x2 ^ y2); }
    void MoveTo(int x, int y) override { Add(x ^ y); }
    void LineTo(int x, int y) override { Add(x ^ y); }
    void StretchImage(const TPixelImage&, int sx, int sy, int sw, int sh, int dx, int dy, int dw,
                      int dh) override {
        Add(sx ^ sy ^ sw ^ sh ^ dx ^ dy ^ dw ^ dh);
    }
    void Text(int x, int y, const std::string& text, int, bool, uint32_t) override {
        Add(x ^ y ^ static_cast<int>(text.size()));
    }
    int TextWidth(const std::string& text, int, bool) override {
        return 6 * static_cast<int>(text.size());
    }
    int TextHeight(int height, bool) override { return height; }

    uint64_t Sum = 0;

private:
    void Add(int v) { Sum = Sum * 31 + static_cast<uint32_t>(v); }
};

void PaintView(TNoteEditor& editor, const TSpectrumSource& spectrum, const TPaintColors& colors,
               TMemoryImage& back, TCountingCanvas& canvas) {
    Door(editor).CollectVisibleNotes();
    const TViewGeometry g = GeometryOf(editor);
    RenderSpectrumColumns(back, spectrum, colors, editor.Unit(), editor.HorizontalUnits(),
                          editor.ViewState().ScrollX, editor.ViewState().VisibleWidth);
    const TNoteAreaPaint p = NoteAreaPaintOf(editor, g, colors, back, true, true);
    PaintNoteArea(canvas, p, 0, 0, g.Width, g.Height);
    TMemoryImage keys;
    RenderKeyboardPicture(keys, 53, 8);
    PaintKeyboard(canvas, keys, g, colors, 53, g.Height, {});
    TTimeLinePaint t{
        &g,   &colors, &editor.ViewState().VisibleBars, &editor.SelectionGroup(), g.Width, 25,
        true, 0};
    PaintTimeLine(canvas, t);
    TNoteMapMarks marks;
    marks.Frame = PlaceNoteMapFrame({640, 40, editor.PieceLength()}, g);
    marks.FrameShown = true;
    PaintNoteMapMarks(canvas, marks, colors, 40);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> input(data, data + size);
    TPtr<TNEData> doc;
    doc.Create();
    try {
        TMemStream in(input);
        doc->Read(in);
    } catch (const std::exception&) {
        return 0;
    }
    // What opening a document does before its window paints.
    doc->Notes->Tracks.TrimIdle();
    doc->UpdateLength();
    if (!doc->Properties) doc->Properties = TPtr<TNEProperties>::Make();
    FitTrackColors(*doc->Properties, doc->Notes->Tracks.size());

    TNoEditorWindow window;
    TEditorOptions options;
    TNoteEditor editor(doc, &window, &options);
    TSpectrumSource spectrum;
    spectrum.AnalysisOffset = doc->AnalysisOffset;
    if (doc->AnalysisData && doc->AnalysisData->Guess && !doc->AnalysisData->Guess->Rows.empty()) {
        hfguess& guess = *doc->AnalysisData->Guess;
        spectrum.Guess = &guess;
        spectrum.Maximum = guess.UpdateMaximum();
        spectrum.FrameStep = guess.FrameStep;
        editor.SetUnit(guess.FrameStep);
    }
    editor.SetNoteAreaSize(800, 500);
    editor.InitEditor();
    // The selection spans the whole piece, so the time line draws its span at the extremes.
    editor.SelectionGroup().LeftEdge.SetTime(0);
    editor.SelectionGroup().RightEdge.SetTime(editor.PieceLength());

    const TPaintColors colors =
        SelectColorSheet(DefaultColorScheme(), spectrum.Guess != nullptr, 0xC0C0C0);
    TMemoryImage back;
    TCountingCanvas canvas;
    TMemoryImage thumbnail(640, KeyCount), picture;
    RenderNoteMapBackground(thumbnail, spectrum, colors, editor.Unit(), editor.PieceLength());
    RenderNoteMap(picture, thumbnail, *doc->Notes, &editor.SelectionGroup(), colors,
                  doc->Properties->Tracks, editor.PieceLength());
    for (const int32_t zoom : {4, 1}) {
        editor.ViewState().ZoomX = zoom;
        editor.UpdateScrollBars();
        for (const int32_t scroll : {0, editor.HorizontalUnits() / 2, editor.HorizontalUnits()}) {
            editor.ScrollTo(scroll, 0);
            PaintView(editor, spectrum, colors, back, canvas);
        }
    }
    volatile uint64_t keep = canvas.Sum;
    (void)keep;
    return 0;
}
