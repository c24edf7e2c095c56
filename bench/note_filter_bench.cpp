// Filter and track-panel figures in a document of 1,000,000 notes over 84 keys and 16 tracks: a
// filter Select over all notes (a velocity rule every note passes, so every note is collected,
// checked and selected), the same rule narrowing the full selection, and the track panel's
// statistics (one pass over every note). Each figure is the time of that one step; nothing is
// asserted.

#include <benchmark/benchmark.h>

#include <memory>

#include "bench/bench_documents.h"
#include "noteeditor/note_filter.h"
#include "noteeditor/track_statistics.h"

namespace {

struct BigDocument : BenchEditor {
    BigDocument() : BenchEditor(MillionNoteDocument(11, 16)) {}
};

BigDocument& Big() {
    static BigDocument doc;
    return doc;
}

NENoteFilterSettings EveryVelocity(uint8_t action) {
    NENoteFilterSettings s;
    s.Action = action;
    s.Enabled.Velocity = true;
    s.From.Velocity = 0;
    s.To.Velocity = 127;
    return s;
}

// The rules alone: the notes picked, before the selection takes them.
void BM_FilterRulesOverAllNotes(benchmark::State& state) {
    BigDocument& b = Big();
    const NENoteFilterSettings s = EveryVelocity(NENoteFilterSettings::Select);
    for (auto _ : state) {
        size_t picked = 0;
        state.SetIterationTime(Seconds(
            [&] { picked = FilterNotes(*b.Doc->Notes, {}, s, b.Editor->PieceLength()).size(); }));
        state.counters["picked"] = static_cast<double>(picked);
    }
}

// The whole command: rules, then the selection of every picked note.
void BM_FilterSelectAllNotes(benchmark::State& state) {
    BigDocument& b = Big();
    const NENoteFilterSettings s = EveryVelocity(NENoteFilterSettings::Select);
    for (auto _ : state) {
        state.SetIterationTime(Seconds([&] { ApplyNoteFilter(*b.Editor, s, nullptr); }));
        state.counters["selected"] = static_cast<double>(b.Editor->SelectionGroup().Size());
        b.Editor->SelectNone();
    }
}

// For comparison: Select All puts the same million notes into the selection.
void BM_SelectAllReference(benchmark::State& state) {
    BigDocument& b = Big();
    for (auto _ : state) {
        state.SetIterationTime(Seconds([&] { b.Editor->SelectAll(); }));
        b.Editor->SelectNone();
    }
}

void BM_TrackStatistics(benchmark::State& state) {
    BigDocument& b = Big();
    std::vector<TTrackStatistics> stats;
    for (auto _ : state) {
        state.SetIterationTime(Seconds([&] { CountTrackNotes(*b.Doc->Notes, stats); }));
        state.counters["tracks"] = static_cast<double>(stats.size());
    }
}

} // namespace

BENCHMARK(BM_FilterRulesOverAllNotes)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectAllReference)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterSelectAllNotes)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackStatistics)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
