// Saving and loading a note-editor document of 1,000,000 notes through the whole-file path
// (temporary file, rename) and the document reader, with the file size printed.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/note_container.h"
#include "documents/ne_data.h"

namespace {

constexpr int NoteCount = 1000000;

std::string BenchPath() {
    // Both benchmarks share this path. The load benchmark writes the file itself, so it does not
    // depend on the save benchmark having run.
    return (std::filesystem::temp_directory_path() / "tavo-ne-document-bench.vqe").string();
}

// A piece of a million notes spread over 12 tracks and the whole key range, with bars.
TPtr<TNEData> MakeDocument() {
    TPtr<TNEData> document = NewComposition(0);
    TNotes& notes = *document->Notes;
    uint32_t seed = 12345;
    for (int i = 0; i < NoteCount; ++i) {
        // Unsigned arithmetic wraps, and the fixed starting seed gives the same piece every time.
        seed = seed * 1664525u + 1013904223u;
        // The random part is 0 to 255, less than the step of 400, so start times strictly
        // increase. Note 3 starts between 1200 and 1455.
        const uint32_t start = static_cast<uint32_t>(i) * 400u + (seed >> 24);
        // Lengths run from 200 to 16,583, so many notes overlap their successors.
        const uint32_t length = 200u + ((seed >> 8) & 0x3FFF);
        notes.AddNote(start, start + length, static_cast<uint8_t>((seed >> 4) % 84),
                      -static_cast<int32_t>(seed % 3000), static_cast<uint8_t>(seed % 128),
                      static_cast<uint8_t>(i % 12), static_cast<uint8_t>(1 + i % 16));
    }
    // Runs after the notes are added, because their end time decides how many bars there are.
    for (uint32_t bar = 0; bar < notes.EndTime(); bar += 44100)
        notes.Bars.AddBar(bar, 4);
    // Matches the track numbers 0 to 11 that `i % 12` gives the notes.
    document->Properties->Tracks.resize(12);
    document->UpdateLength();
    return document;
}

void BM_SaveDocument(benchmark::State& state) {
    const TPtr<TNEData> document = MakeDocument();
    const std::string path = BenchPath();
    for (auto _ : state)
        document->SaveToFile(path);
    state.counters["notes"] = NoteCount;
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
}

void BM_LoadDocument(benchmark::State& state) {
    const std::string path = BenchPath();
    MakeDocument()->SaveToFile(path);
    for (auto _ : state) {
        TPtr<TNEData> loaded = LoadNEData(path);
        // A short read throws, so a load that loses notes cannot pass as a fast one.
        if (loaded->Notes->NoteCount() != NoteCount) throw std::runtime_error("notes lost");
        benchmark::DoNotOptimize(loaded);
    }
    state.counters["notes"] = NoteCount;
    // The size has to be read before the file is removed.
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
    std::filesystem::remove(path);
}

} // namespace

BENCHMARK(BM_SaveDocument)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadDocument)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
