// Painting figures: a full repaint of a 1400 x 700 note area with 100,000 notes in view, one
// scroll step and one zoom step of a 1,000,000-note document (the view's update, which collects
// the notes in view from the container, plus the repaint), and the Note Map of 1,000,000 notes.
// Each figure is the time of one step; nothing is asserted.

#include <benchmark/benchmark.h>

#include <QImage>
#include <memory>
#include <random>

#include "core/note_container.h"
#include "documents/ne_data.h"
#include "editorwindow/qt_canvas.h"
#include "noteeditor/note_area_painting.h"
#include "noteeditor/note_editor.h"
#include "noteeditor/note_map_painting.h"
#include "noteeditor/view_control.h"

namespace {

constexpr int Width = 1400, Height = 700;

// Keeps the scroll models in step with the core; the rest of the window port does nothing here.
struct SyncWindow : TNoEditorWindow {
    void ViewMoved() override {
        if (View) View->SyncFromEditor();
    }
    TViewControl* View = nullptr;
};

// A document of `count` notes, about one every `spacing` samples over all keys.
struct Scene {
    Scene(uint32_t count, uint32_t spacing, uint32_t minLength, uint32_t maxLength, int zoom)
        : Image(Width, Height, QImage::Format_RGB32) {
        Doc = NewComposition(0.0);
        std::mt19937 rng(11);
        std::uniform_int_distribution<uint32_t> len(minLength, maxLength), key(0, 83), track(0, 15);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t start = i * spacing;
            Doc->Notes->AddNote(start, start + len(rng), static_cast<uint8_t>(key(rng)), -624, 0,
                                static_cast<uint8_t>(track(rng)), 1);
        }
        Doc->UpdateLength();
        Editor = std::make_unique<TNoteEditor>(Doc, &Window, &Options);
        View = std::make_unique<TViewControl>(*Editor);
        Window.View = View.get();
        Editor->SetNoteAreaSize(Width, Height);
        Editor->InitEditor();
        Editor->ViewState().ZoomX = zoom;
        View->Update();
        Colors = SelectColorSheet(DefaultColorScheme(), false, 0xC0C0C0);
        Bars.AddBar(0, 4);
    }

    void Paint() {
        const TViewGeometry g = GeometryOf(*Editor);
        RenderSpectrumColumns(Back, {}, Colors, Editor->Unit(), Editor->HorizontalUnits(),
                              g.ScrollX, g.VisibleWidth);
        TNoteAreaPaint p;
        p.Notes = {
            &g,  &Colors, &Tracks, &Editor->ViewState().VisibleNotes, &Editor->SelectionGroup(),
            true};
        p.BackBitmap = &Back;
        p.VisibleBars = &Editor->ViewState().VisibleBars;
        p.BarGrid = true;
        TQtCanvas canvas(Image);
        PaintNoteArea(canvas, p, 0, 0, Width, Height);
    }

    SyncWindow Window;
    TEditorOptions Options;
    TPtr<TNEData> Doc;
    std::unique_ptr<TNoteEditor> Editor;
    std::unique_ptr<TViewControl> View;
    TPaintColors Colors;
    std::vector<NETrackAttributes> Tracks;
    TMemoryImage Back;
    TBars Bars;
    QImage Image;
};

void FullRepaint100k(benchmark::State& state) {
    // Zoom 1: 1401 units = 308,220 samples in view and 100,000 notes in it, one every 3 samples.
    // Notes of up to 2 pixels (0 to 440 samples) cover the area about twice; notes of 0.1 to
    // 0.3 s lie about 17 deep on every key.
    const bool overlapping = state.range(0) != 0;
    static Scene shortNotes(100000, 3, 1, 440, 1);
    static Scene longNotes(100000, 3, 2205, 6615, 1);
    Scene& scene = overlapping ? longNotes : shortNotes;
    state.counters["notes_in_view"] =
        static_cast<double>(scene.Editor->ViewState().VisibleNotes.size());
    for (auto _ : state)
        scene.Paint();
}
BENCHMARK(FullRepaint100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

Scene& Million() {
    // 1,000,000 notes of 0.1 to 0.6 s, one every 1000 samples (12.6 hours), about 8 sounding at
    // once; zoom 4 shows 77,000 samples (about 77 notes).
    static Scene scene(1000000, 1000, 2205, 13230, 4);
    return scene;
}

void ScrollStep1M(benchmark::State& state) {
    Scene& s = Million();
    int32_t pos = 100000;
    for (auto _ : state) {
        s.View->SetXPosition(pos);
        s.Paint();
        pos += s.View->X.Page;
    }
    state.counters["notes_in_view"] =
        static_cast<double>(s.Editor->ViewState().VisibleNotes.size());
}
BENCHMARK(ScrollStep1M)->Unit(benchmark::kMillisecond);

void ZoomStep1M(benchmark::State& state) {
    Scene& s = Million();
    s.View->SetXPosition(200000);
    bool in = true;
    for (auto _ : state) {
        if (in)
            s.View->ZoomXIn();
        else
            s.View->ZoomXOut();
        in = !in;
        s.Paint();
    }
}
BENCHMARK(ZoomStep1M)->Unit(benchmark::kMillisecond);

void NoteMap1M(benchmark::State& state) {
    Scene& s = Million();
    TMemoryImage thumbnail(1920, 84), picture(1920, 84);
    for (auto _ : state) {
        RenderNoteMapBackground(thumbnail, {}, s.Colors, s.Editor->Unit(), s.Editor->PieceLength());
        RenderNoteMap(picture, thumbnail, *s.Doc->Notes, &s.Editor->SelectionGroup(), s.Colors,
                      s.Tracks, s.Editor->PieceLength());
    }
}
BENCHMARK(NoteMap1M)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
