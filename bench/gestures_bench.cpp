// Gesture and selection figures in a document of 1,000,000 notes (about 8 sounding at once,
// spread over all 84 keys), in the windowless editor at the start view:
// - one pointer move of a rubber band that already spans 10,000 notes of every key, with the
//   auto-scroll step that move causes at the right edge (what the core does per move event;
//   the window's repaint is measured by the painting benchmarks);
// - the release of that band, which selects the 10,000 notes;
// - Select All and Select None on all 1,000,000 notes.
// Each figure is the time of that one step (manual timing). Nothing is asserted.

#include <benchmark/benchmark.h>

#include <algorithm>

#include "bench/bench_documents.h"

namespace {

// Notes start every 1000 samples: 10,000 notes take 10,000,000 samples.
constexpr int32_t BandStart = 400000000;
constexpr int32_t BandSpan = 10000000;

BenchEditor& Big() {
    static BenchEditor editor(MillionNoteDocument(), false);
    return editor;
}

// A band anchored at the top left of the view at BandStart, the view then scrolled so that the
// band's far edge, at the bottom right, lies BandSpan later.
void BeginLongBand(TNoteEditor& e) {
    e.ScrollTo(static_cast<int32_t>(BandStart / e.Unit()), 0);
    e.BeginRubberBand(0, 0);
    e.ScrollTo(static_cast<int32_t>((BandStart + BandSpan) / e.Unit()) - e.ViewState().VisibleWidth,
               0);
    e.MainPaintBoxMouseMove(LeftButton, e.NoteAreaWidth() - 1, e.NoteAreaHeight() - 1);
}

void BM_RubberBandMoveOver10k(benchmark::State& state) {
    TNoteEditor& e = *Big().Editor;
    BeginLongBand(e);
    const int32_t bottom = e.NoteAreaHeight() - 1;
    int i = 0;
    double worst = 0;
    for (auto _ : state) {
        // Alternately inside the area and 20 pixels beyond its right edge (one auto-scroll step).
        const bool beyond = (i++ & 1) != 0;
        const int32_t x = beyond ? e.NoteAreaWidth() + 20 : e.NoteAreaWidth() - 40;
        const double t = Seconds([&] {
            e.MainPaintBoxMouseMove(LeftButton, x, bottom);
            if (beyond) e.AutoScrollTimerTimer();
        });
        worst = std::max(worst, t);
        state.SetIterationTime(t);
    }
    state.counters["worst_ms"] = worst * 1000;
    e.FinishRubberBand();
    e.SelectNone();
}

void BM_RubberBandRelease10k(benchmark::State& state) {
    TNoteEditor& e = *Big().Editor;
    for (auto _ : state) {
        BeginLongBand(e);
        state.SetIterationTime(Seconds([&] { e.FinishRubberBand(); }));
        state.counters["selected"] = static_cast<double>(e.SelectionGroup().Size());
        e.SelectNone();
    }
}

void BM_SelectAll1M(benchmark::State& state) {
    TNoteEditor& e = *Big().Editor;
    for (auto _ : state) {
        state.SetIterationTime(Seconds([&] { e.SelectAll(); }));
        state.counters["selected"] = static_cast<double>(e.SelectionGroup().Size());
        e.SelectNone();
    }
}

void BM_SelectNone1M(benchmark::State& state) {
    TNoteEditor& e = *Big().Editor;
    for (auto _ : state) {
        e.SelectAll();
        state.SetIterationTime(Seconds([&] { e.SelectNone(); }));
    }
}

} // namespace

BENCHMARK(BM_RubberBandMoveOver10k)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RubberBandRelease10k)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectAll1M)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectNone1M)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
