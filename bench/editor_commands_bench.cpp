// Refreshing every command's marks (the status read from the editor and the rule of each
// command) in a document of 1,000,000 notes with 100,000 selected. The refresh runs after every
// input event, so it must not walk the selection. Nothing is asserted.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "documents/ne_data.h"
#include "core/note_container.h"
#include "noteeditor/editor_commands.h"
#include "noteeditor/note_editor.h"

namespace {

struct BigSelection {
    BigSelection() {
        Doc = NewComposition(0.0);
        std::mt19937 rng(7);
        std::uniform_int_distribution<uint32_t> len(2000, 14000), key(0, 83), jitter(0, 999);
        for (uint32_t i = 0; i < 1000000; ++i) {
            const uint32_t start = i * 1000 + jitter(rng);
            Doc->Notes->AddNote(start, start + len(rng), static_cast<uint8_t>(key(rng)), -624, 0, 1, 1);
        }
        Doc->UpdateLength();
        Editor = std::make_unique<TNoteEditor>(Doc, nullptr);
        Editor->EditorOptions = &Options;
        Editor->SetNoteAreaSize(1000, 672);
        Editor->InitEditor();
        const TNoteIndex& notes = Doc->Notes->Notes();
        for (int i = 400000; i < 500000; ++i) Editor->Group.AddNote(notes[i]);
    }
    TPtr<TNEData> Doc;
    TEditorOptions Options;
    std::unique_ptr<TNoteEditor> Editor;
};

BigSelection& Fixture() {
    static BigSelection f;
    return f;
}

void BM_RefreshAllCommandMarks(benchmark::State& state) {
    BigSelection& f = Fixture();
    for (auto _ : state) {
        EditorStatus s;
        FillCoreStatus(*f.Editor, s);
        int enabled = 0;
        for (int i = 0; i < CommandCount; ++i) enabled += EvaluateCommand(static_cast<CommandId>(i), s).Enabled;
        benchmark::DoNotOptimize(enabled);
    }
    state.counters["selected"] = static_cast<double>(f.Editor->Group.Size());
}
BENCHMARK(BM_RefreshAllCommandMarks)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
