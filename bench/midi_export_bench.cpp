// Standard MIDI File export of large documents: one million notes with the
// song tempo throughout, and with ten thousand bar lines whose tempo changes
// at every bar; and the generated million-note file (tavo_file_tool's) as the
// program opens it, beside the yardstick: a plain SMF writer writing the same
// notes, made into its events beforehand, to a file; that writer's bytes through the
// program's safe save; and the writer writing through the safe save.  The figures are printed,
// never asserted; the CPU column is the main thread's, except in the rows named "all_threads",
// where it is the whole process's (the export makes a large piece's events on helper threads).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/note_container.h"
#include "core/serial.h"
#include "generated_midi.h"
#include "midi/midi_export.h"
#include "midi/midi_import.h"
#include "midi/midi_parser.h"
#include "midi/midi_writer.h"

namespace {

constexpr int Notes = 1000000;

// A million notes on 16 tracks and channels, about a hundred a second (2.8 h).
void FillNotes(TNotes& notes) {
    uint32_t t = 0;
    for (int i = 0; i < Notes; ++i) {
        const uint8_t track = static_cast<uint8_t>(1 + i % 16);
        const uint8_t key = static_cast<uint8_t>(20 + (i * 7) % 60);
        notes.AddNote(t, t + 2000 + (i % 5) * 3000, key, -(i % 40) * 30,
                      static_cast<uint8_t>(i % 8), track, track);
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

std::string TempPath(const char* name) {
    const char* tmp = std::getenv("TMPDIR");
    return (std::filesystem::path(tmp ? tmp : "/tmp") / name).string();
}

void ExportToFile(benchmark::State& state, const TNotes& notes) {
    const std::string path = TempPath("midi_export_bench.mid");
    for (auto _ : state) {
        TLNotes list(notes);
        std::string text;
        const bool ok = SaveStreamToFile(
            path, [&](TBaseStream& s) { WriteStandardMidiFile(list, s, 1); }, text);
        if (!ok) state.SkipWithError(text.c_str());
    }
    std::filesystem::remove(path);
}

// The generated file of a million notes on 16 tracks (tavo_file_tool's), opened as the
// program opens a MIDI file.
const TNotes& OpenedFileNotes() {
    static TNotes* notes = [] {
        auto* n = new TNotes;
        const std::vector<uint8_t> file = generated_midi::File(Notes);
        MIDIParser::TMidiParser parser;
        if (parser.LoadImage(file) != MIDIParser::ResultOk || LoadFromMidi(*n, parser) != 0)
            std::abort();
        n->Bars.RemoveCloseBars();
        return n;
    }();
    return *notes;
}

// The yardstick: a plain SMF writer, as a general MIDI file library writes the file it holds.
// Its events (absolute ticks and message bytes, a list per track in time order) are made
// beforehand from the same notes; writing turns them into delta times and bytes per track and
// puts the chunks into a file stream.
struct TPlainEvent {
    uint64_t Tick;
    uint8_t Bytes[3];
};
using TPlainTracks = std::vector<std::vector<TPlainEvent>>;

TPlainTracks PlainEventsOf(const TNotes& notes) {
    TPlainTracks tracks(256);
    for (const TNote* n : notes.Notes()) {
        const uint8_t key = static_cast<uint8_t>(MidiKeyOf(n->Key) & 0x7F);
        const auto ch = static_cast<uint8_t>((n->Channel - 1) & 0x0F);
        // 120 ticks per quarter at 120 per minute: 240 a second.
        tracks[n->Track].push_back(
            {uint64_t{n->Time()} * 240 / 22050, {uint8_t(0x90 | ch), key, 100}});
        tracks[n->Track].push_back(
            {uint64_t{n->EndTime()} * 240 / 22050, {uint8_t(0x80 | ch), key, 0}});
    }
    while (tracks.size() > 1 && tracks.back().empty())
        tracks.pop_back();
    for (auto& events : tracks)
        std::stable_sort(
            events.begin(), events.end(),
            [](const TPlainEvent& a, const TPlainEvent& b) { return a.Tick < b.Tick; });
    return tracks;
}

void PutBe(std::vector<uint8_t>& out, uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Hands the file's bytes to put(data, size): the header, then each track's chunk.
template <class Put> void PlainWriteTo(const TPlainTracks& tracks, Put&& put) {
    std::vector<uint8_t> head{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    PutBe(head, static_cast<uint32_t>(tracks.size()), 2);
    PutBe(head, 120, 2);
    put(head.data(), head.size());
    std::vector<uint8_t> body;
    for (const auto& events : tracks) {
        body.clear();
        uint64_t last = 0;
        for (const TPlainEvent& e : events) {
            hmid::AppendVarLen(body, static_cast<uint32_t>(e.Tick - last));
            last = e.Tick;
            body.insert(body.end(), e.Bytes, e.Bytes + 3);
        }
        body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
        std::vector<uint8_t> chunk{'M', 'T', 'r', 'k'};
        PutBe(chunk, static_cast<uint32_t>(body.size()), 4);
        put(chunk.data(), chunk.size());
        put(body.data(), body.size());
    }
}

bool PlainWrite(const TPlainTracks& tracks, const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    PlainWriteTo(tracks, [&](const uint8_t* data, size_t n) {
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
    });
    return static_cast<bool>(out);
}

// The same yardstick built the way a general MIDI file library keeps a file: every event an
// object of its own holding its own message bytes, a list of them per track, with absolute
// ticks that are made relative for writing and absolute again afterwards; the track's bytes are
// gathered one by one.
struct TLibraryEvent {
    uint32_t Tick;
    std::vector<uint8_t> Bytes;
};
using TLibraryTracks = std::vector<std::vector<std::unique_ptr<TLibraryEvent>>>;

TLibraryTracks LibraryEventsOf(const TPlainTracks& plain) {
    TLibraryTracks tracks(plain.size());
    for (size_t t = 0; t < plain.size(); ++t)
        for (const TPlainEvent& e : plain[t])
            tracks[t].push_back(std::make_unique<TLibraryEvent>(TLibraryEvent{
                static_cast<uint32_t>(e.Tick), {e.Bytes[0], e.Bytes[1], e.Bytes[2]}}));
    return tracks;
}

void AppendVarLenByteByByte(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t bytes[5];
    int n = 0;
    bytes[n++] = static_cast<uint8_t>(value & 0x7F);
    while ((value >>= 7) != 0)
        bytes[n++] = static_cast<uint8_t>((value & 0x7F) | 0x80);
    while (n > 0)
        out.push_back(bytes[--n]);
}

bool LibraryWrite(TLibraryTracks& tracks, const std::string& path) {
    for (auto& events : tracks) { // to delta ticks
        uint32_t last = 0;
        for (auto& e : events) {
            const uint32_t tick = e->Tick;
            e->Tick = tick - last;
            last = tick;
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<uint8_t> head{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    PutBe(head, static_cast<uint32_t>(tracks.size()), 2);
    PutBe(head, 120, 2);
    out.write(reinterpret_cast<const char*>(head.data()),
              static_cast<std::streamsize>(head.size()));
    std::vector<uint8_t> body;
    for (const auto& events : tracks) {
        body.clear();
        for (const auto& e : events) {
            AppendVarLenByteByByte(body, e->Tick);
            for (uint8_t b : e->Bytes)
                body.push_back(b);
        }
        body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
        std::vector<uint8_t> chunk{'M', 'T', 'r', 'k'};
        PutBe(chunk, static_cast<uint32_t>(body.size()), 4);
        out.write(reinterpret_cast<const char*>(chunk.data()), 8);
        out.write(reinterpret_cast<const char*>(body.data()),
                  static_cast<std::streamsize>(body.size()));
    }
    for (auto& events : tracks) { // and back to absolute ones
        uint32_t tick = 0;
        for (auto& e : events)
            e->Tick = tick += e->Tick;
    }
    return static_cast<bool>(out);
}

void BM_LibraryWriterOpenedMillionNoteFileToFile(benchmark::State& state) {
    TLibraryTracks tracks = LibraryEventsOf(PlainEventsOf(OpenedFileNotes()));
    const std::string path = TempPath("midi_export_bench_library.mid");
    for (auto _ : state)
        if (!LibraryWrite(tracks, path)) state.SkipWithError("writing failed");
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
    std::filesystem::remove(path);
}

void BM_PlainWriterOpenedMillionNoteFileToFile(benchmark::State& state) {
    const TPlainTracks tracks = PlainEventsOf(OpenedFileNotes());
    const std::string path = TempPath("midi_export_bench_plain.mid");
    for (auto _ : state)
        if (!PlainWrite(tracks, path)) state.SkipWithError("writing failed");
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
    std::filesystem::remove(path);
}

// The plain writer's bytes through the program's safe save (a temporary beside the file, made
// durable and renamed into place): what the save alone costs, beside the writers above, which
// write the file in place and leave it to the system when it reaches the disk.
void BM_PlainWriterBytesSafeSavedOpenedMillionNoteFile(benchmark::State& state) {
    const TPlainTracks tracks = PlainEventsOf(OpenedFileNotes());
    const std::string plain = TempPath("midi_export_bench_plain.mid");
    if (!PlainWrite(tracks, plain)) state.SkipWithError("writing failed");
    std::vector<uint8_t> bytes(std::filesystem::file_size(plain));
    {
        std::ifstream in(plain, std::ios::binary);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::filesystem::remove(plain);
    const std::string path = TempPath("midi_export_bench_safe.mid");
    for (auto _ : state) {
        std::string text;
        if (!SaveStreamToFile(
                path, [&](TBaseStream& s) { s.PutBytes(bytes.data(), bytes.size()); }, text))
            state.SkipWithError(text.c_str());
    }
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
    std::filesystem::remove(path);
}

// The plain writer writing through the program's safe save: the yardstick with the same
// durability as the program's own save, so that the two differ only in the writing.
void BM_PlainWriterSafeSavedOpenedMillionNoteFile(benchmark::State& state) {
    const TPlainTracks tracks = PlainEventsOf(OpenedFileNotes());
    const std::string path = TempPath("midi_export_bench_plain_safe.mid");
    for (auto _ : state) {
        std::string text;
        if (!SaveStreamToFile(
                path,
                [&](TBaseStream& s) {
                    PlainWriteTo(tracks,
                                 [&](const uint8_t* data, size_t n) { s.PutBytes(data, n); });
                },
                text))
            state.SkipWithError(text.c_str());
    }
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
    std::filesystem::remove(path);
}

void BM_ExportMillionNotesFixedTempo(benchmark::State& state) {
    ExportToMemory(state, PlainNotes());
}
void BM_ExportMillionNotesTenThousandTempoBars(benchmark::State& state) {
    ExportToMemory(state, BarNotes());
}
void BM_SaveMillionNotesFixedTempoToFile(benchmark::State& state) {
    ExportToFile(state, PlainNotes());
}
void BM_SaveMillionNotesTenThousandTempoBarsToFile(benchmark::State& state) {
    ExportToFile(state, BarNotes());
}
// The opened file's export into memory: the walk's own time, without the disk's share of the
// save, which varies from run to run far more than the walk does.
void BM_ExportOpenedMillionNoteFile(benchmark::State& state) {
    ExportToMemory(state, OpenedFileNotes());
}
void BM_SaveOpenedMillionNoteFileToFile(benchmark::State& state) {
    ExportToFile(state, OpenedFileNotes());
}

BENCHMARK(BM_ExportMillionNotesFixedTempo)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ExportMillionNotesTenThousandTempoBars)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SaveMillionNotesFixedTempoToFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SaveMillionNotesTenThousandTempoBarsToFile)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
// The export of an opened file and, in the same run, the plain writer's figure for its notes.
BENCHMARK(BM_ExportOpenedMillionNoteFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SaveOpenedMillionNoteFileToFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ExportOpenedMillionNoteFile)
    ->Name("BM_ExportOpenedMillionNoteFile/all_threads")
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_SaveOpenedMillionNoteFileToFile)
    ->Name("BM_SaveOpenedMillionNoteFileToFile/all_threads")
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_PlainWriterOpenedMillionNoteFileToFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LibraryWriterOpenedMillionNoteFileToFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainWriterBytesSafeSavedOpenedMillionNoteFile)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_PlainWriterSafeSavedOpenedMillionNoteFile)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
