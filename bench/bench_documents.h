#pragma once
// What the editing benchmarks share: a document of 1,000,000 notes (about 8 sounding at once,
// spread over all 84 keys), an editor on it with a 1000 × 672 note area, and the time of one step.

#include <chrono>
#include <memory>
#include <random>

#include "core/note_container.h"
#include "documents/ne_data.h"
#include "noteeditor/note_editor.h"

// One note every 1000 samples (jittered), 2000..14000 samples long, on random keys and on tracks
// 1..tracks.
inline TPtr<TNEData> MillionNoteDocument(uint32_t seed = 7, uint32_t tracks = 1) {
    TPtr<TNEData> doc = NewComposition(0.0);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<uint32_t> len(2000, 14000), key(0, 83), jitter(0, 999),
        track(1, tracks);
    for (uint32_t i = 0; i < 1000000; ++i) {
        const uint32_t start = i * 1000 + jitter(rng);
        const uint32_t end = start + len(rng);
        const auto k = static_cast<uint8_t>(key(rng));
        const auto t = static_cast<uint8_t>(tracks > 1 ? track(rng) : 1);
        doc->Notes->AddNote(start, end, k, -624, 0, t, 1);
    }
    doc->UpdateLength();
    return doc;
}

// A windowless editor on the document, initialised at the start view.
struct BenchEditor {
    explicit BenchEditor(TPtr<TNEData> doc, bool focusOnUndo = true) : Doc(std::move(doc)) {
        Options.FocusOnUndo = focusOnUndo;
        Editor = std::make_unique<TNoteEditor>(Doc, nullptr, &Options);
        Editor->SetNoteAreaSize(1000, 672);
        Editor->InitEditor();
    }
    TPtr<TNEData> Doc;
    TEditorOptions Options;
    std::unique_ptr<TNoteEditor> Editor;
};

template <class F> double Seconds(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}
