// Standard MIDI File export of large documents: one million notes with the
// song tempo throughout, and with ten thousand bar lines whose tempo changes
// at every bar.  The figures are printed, never asserted.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/note_container.h"
#include "core/serial.h"
#include "midi/midi_export.h"

namespace {

constexpr int Notes = 1000000;

// A million notes on 16 tracks and channels, about a hundred a second (2.8 h).
void FillNotes(TNotes& notes) {
    uint32_t t = 0;
    for (int i = 0; i < Notes; ++i) {
        const uint8_t track = static_cast<uint8_t>(1 + i % 16);
        const uint8_t key = static_cast<uint8_t>(20 + (i * 7) % 60);
        notes.AddNote(t, t + 2000 + (i % 5) * 3000, key, -(i % 40) * 30, static_cast<uint8_t>(i % 8), track, track);
        t += 220 + (i % 3);
    }
}

const TNotes& PlainNotes() {
    static TNotes* notes = [] {
        auto* n = new TNotes;
        FillNotes(*n);
        return n;
    }();
    return *notes;
}

// Ten thousand bar lines of alternating length (0.8 s and 1.2 s) over the same
// notes, so the tempo changes at every bar line.
const TNotes& BarNotes() {
    static TNotes* notes = [] {
        auto* n = new TNotes;
        FillNotes(*n);
        uint32_t p = 0;
        for (int i = 0; i < 10000; ++i) {
            n->Bars.AddBar(p, 4);
            p += (i % 2) ? 26460 : 17640;
        }
        return n;
    }();
    return *notes;
}

void ExportToMemory(benchmark::State& state, const TNotes& notes) {
    size_t bytes = 0;
    for (auto _ : state) {
        TLNotes list(notes);
        std::vector<uint8_t> out;
        out.reserve(16u << 20);
        TMemStream stream(out);
        WriteStandardMidiFile(list, stream, 1);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["notes"] = static_cast<double>(notes.NoteCount());
    state.counters["bars"] = static_cast<double>(notes.Bars.size());
    state.counters["file_bytes"] = static_cast<double>(bytes);
}

void ExportToFile(benchmark::State& state, const TNotes& notes) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = (std::filesystem::path(tmp ? tmp : "/tmp") / "midi_export_bench.mid").string();
    for (auto _ : state) {
        TLNotes list(notes);
        std::string text;
        const bool ok =
            SaveStreamToFile(path, [&](TBaseStream& s) { WriteStandardMidiFile(list, s, 1); }, text);
        if (!ok) state.SkipWithError(text.c_str());
    }
    std::filesystem::remove(path);
}

void BM_ExportMillionNotesFixedTempo(benchmark::State& state) { ExportToMemory(state, PlainNotes()); }
void BM_ExportMillionNotesTenThousandTempoBars(benchmark::State& state) { ExportToMemory(state, BarNotes()); }
void BM_SaveMillionNotesFixedTempoToFile(benchmark::State& state) { ExportToFile(state, PlainNotes()); }
void BM_SaveMillionNotesTenThousandTempoBarsToFile(benchmark::State& state) { ExportToFile(state, BarNotes()); }

BENCHMARK(BM_ExportMillionNotesFixedTempo)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ExportMillionNotesTenThousandTempoBars)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SaveMillionNotesFixedTempoToFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SaveMillionNotesTenThousandTempoBarsToFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
