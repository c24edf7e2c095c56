// Refreshing every command's marks (the status read from the editor and the rule of each
// command) in a document of 1,000,000 notes with 100,000 selected. The refresh runs after every
// input event, so it must not walk the selection. Nothing is asserted.

#include <benchmark/benchmark.h>

#include <memory>

#include "bench/bench_documents.h"
#include "noteeditor/editor_commands.h"

namespace {

struct BigSelection : BenchEditor {
    BigSelection() : BenchEditor(MillionNoteDocument()) {
        const TNoteIndex& notes = Doc->Notes->Notes();
        for (int i = 400000; i < 500000; ++i)
            Editor->SelectionGroup().AddNote(notes[i]);
    }
};

BigSelection& Fixture() {
    static BigSelection f;
    return f;
}

void BM_RefreshAllCommandMarks(benchmark::State& state) {
    BigSelection& f = Fixture();
    for (auto _ : state) {
        TEditorStatus s;
        FillCoreStatus(*f.Editor, s);
        int enabled = 0;
        for (int i = 0; i < CommandCount; ++i)
            enabled += EvaluateCommand(static_cast<TCommandId>(i), s).Enabled;
        benchmark::DoNotOptimize(enabled);
    }
    state.counters["selected"] = static_cast<double>(f.Editor->SelectionGroup().Size());
}
BENCHMARK(BM_RefreshAllCommandMarks)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
