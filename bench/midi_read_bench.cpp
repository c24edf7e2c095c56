// Standard MIDI File reader and import: load (file read and the checking pass) and the merged
// walk over one long track and over 2,000 tracks, and the import of a million notes.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/note_container.h"
#include "midi/midi_import.h"
#include "midi/midi_parser.h"
#include "tests/support/held_notes_tracks.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low `width` bytes of the value with the most significant first, the byte order of
// every number in a MIDI file header. 480 in width 2 is 0x01E0 and comes out as 01 E0. The width
// must stay within 4, since a shift by 32 or more is undefined for a 32-bit value.
void PutBe(Bytes& out, uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Writes a MIDI variable-length quantity. The 7-bit groups are split off lowest first and written
// back in reverse, with the high bit set on all but the last byte. 200 splits into 0x48 and 0x01
// and is written as 81 48.
void PutVarLen(Bytes& out, uint32_t value) {
    // Five groups of 7 bits cover all 32 bits of the value.
    uint8_t buffer[5];
    int n = 0;
    // The body runs before the test, so that zero still yields one byte, 00.
    do {
        buffer[n++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value);
    while (n > 1)
        out.push_back(buffer[--n] | 0x80);
    out.push_back(buffer[0]);
}

// The 6 is the byte length of the three 16-bit fields that follow, so it must change with them.
void PutHeader(Bytes& out, uint16_t format, uint16_t tracks, uint16_t division) {
    out.insert(out.end(), {'M', 'T', 'h', 'd', 0, 0, 0, 6});
    PutBe(out, format, 2);
    PutBe(out, tracks, 2);
    PutBe(out, division, 2);
}

void PutTrack(Bytes& out, const Bytes& body) {
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    // The length counts the four bytes of the end-of-track event appended below. A body therefore
    // must not bring its own end of track.
    PutBe(out, static_cast<uint32_t>(body.size() + 4), 4);
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), {0x00, 0xFF, 0x2F, 0x00});
}

// `events` channel events under running status: pairs of note on and note on with velocity 0,
// deltas 0..95 ticks.
Bytes TrackBody(uint32_t events, uint32_t seed) {
    // A fixed seed gives the same bytes on every run, which keeps timings comparable between runs.
    std::mt19937 random(seed);
    Bytes body;
    // The exact final size: a delta below 96 takes one byte, then come key and velocity, so 3
    // bytes an event, plus 7 for the tempo event and 1 for the single status byte.
    body.reserve(size_t{events} * 3 + 8);
    body.insert(body.end(), {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}); // 120 bpm
    uint8_t key = 60;
    for (uint32_t i = 0; i < events; ++i) {
        PutVarLen(body, random() % 96);
        // The status byte is written once, after the first delta, and every later event relies on
        // it. It has to follow the tempo event because a meta event cancels running status.
        if (i == 0) body.push_back(0x90);
        if (i % 2 == 0) {
            key = static_cast<uint8_t>(36 + random() % 48);
            body.push_back(key);
            // Velocity is 40 to 119, never 0, which would turn this note-on into a note-off.
            body.push_back(static_cast<uint8_t>(40 + random() % 80));
        } else {
            // Repeats the key of the preceding note-on so that the pair matches. An even event
            // count leaves no note open.
            body.push_back(key);
            body.push_back(0);
        }
    }
    return body;
}

std::string TempPath(const std::string& name) {
    // The process id keeps simultaneous runs apart, and the name keeps the files of one run apart.
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/midi_read_bench_" + std::to_string(::getpid()) +
           "_" + name;
}

// A generated file on disk, removed at exit.
struct TBenchFile {
    std::string path;
    uint64_t bytes = 0;
    uint64_t events = 0;

    TBenchFile(const std::string& name, const Bytes& content, uint64_t eventCount)
        : path(TempPath(name)), bytes(content.size()), events(eventCount) {
        // The stream closes when the constructor ends, so the whole content is written out before
        // a benchmark opens the path.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(content.data()),
                  static_cast<std::streamsize>(content.size()));
    }
    ~TBenchFile() { std::remove(path.c_str()); }
};

const TBenchFile& OneTrack() {
    // Built on the first call and kept until exit. Callers evaluate this before their timed loop,
    // so generating the 30,000,034 bytes is not measured.
    static const TBenchFile file = [] {
        Bytes content;
        PutHeader(content, 0, 1, 480);
        PutTrack(content, TrackBody(10'000'000, 1));
        // The 2 extra events are the tempo and the end of track.
        return TBenchFile("one_track.mid", content, 10'000'000 + 2);
    }();
    return file;
}

const TBenchFile& ManyTracks() {
    static const TBenchFile file = [] {
        Bytes content;
        PutHeader(content, 1, 2000, 480);
        // 2,000 tracks of 5,000 events make the same 10,000,000 channel events as the single
        // track, so the two files differ mainly in how many tracks must be merged. The seed varies
        // with the track.
        for (uint32_t t = 0; t < 2000; ++t)
            PutTrack(content, TrackBody(5000, 100 + t));
        return TBenchFile("many_tracks.mid", content, uint64_t{2000} * (5000 + 2));
    }();
    return file;
}

// Format 1, 16 tracks, 62,500 notes each (a million notes).
const TBenchFile& MillionNotes() {
    static const TBenchFile file = [] {
        Bytes content;
        PutHeader(content, 1, 16, 480);
        for (uint32_t t = 0; t < 16; ++t)
            PutTrack(content, TrackBody(125'000, 1000 + t));
        return TBenchFile("million_notes.mid", content, 16 * (125'000 + 2));
    }();
    return file;
}

void Load(benchmark::State& state, const TBenchFile& file) {
    for (auto _ : state) {
        // A new parser for each iteration, so its construction and destruction are timed along
        // with the load.
        MIDIParser::TMidiParser parser;
        if (parser.LoadFile(file.path) != MIDIParser::ResultOk) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(parser.LastTime());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * file.events));
}

void Walk(benchmark::State& state, const TBenchFile& file) {
    MIDIParser::TMidiParser parser;
    // Loading stays outside the loop, which leaves the walk alone to be timed.
    if (parser.LoadFile(file.path) != MIDIParser::ResultOk) state.SkipWithError("load failed");
    for (auto _ : state) {
        // The previous iteration left the parser at the end of its walk, so without this later
        // iterations would have nothing to read.
        parser.Rewind();
        MIDIParser::TMidiEvent event;
        uint64_t sum = 0;
        // Summing the time and a data byte gives each event's result a use, so the compiler cannot
        // drop the work.
        while (parser.ReadEvent(event) == MIDIParser::ResultOk)
            sum += parser.CurrentTime() + event.Data1;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * file.events));
}

void LoadAndWalk(benchmark::State& state, const TBenchFile& file) {
    for (auto _ : state) {
        // Nothing rewinds here: the walk starts from where LoadFile leaves the new parser.
        MIDIParser::TMidiParser parser;
        if (parser.LoadFile(file.path) != MIDIParser::ResultOk) state.SkipWithError("load failed");
        MIDIParser::TMidiEvent event;
        uint64_t sum = 0;
        while (parser.ReadEvent(event) == MIDIParser::ResultOk)
            sum += parser.CurrentTime() + event.Data1;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * file.events));
}

void BM_OneTrackLoad(benchmark::State& state) {
    Load(state, OneTrack());
}
void BM_OneTrackWalk(benchmark::State& state) {
    Walk(state, OneTrack());
}
void BM_OneTrackLoadAndWalk(benchmark::State& state) {
    LoadAndWalk(state, OneTrack());
}
void BM_2000TracksLoad(benchmark::State& state) {
    Load(state, ManyTracks());
}
void BM_2000TracksWalk(benchmark::State& state) {
    Walk(state, ManyTracks());
}
void BM_2000TracksLoadAndWalk(benchmark::State& state) {
    LoadAndWalk(state, ManyTracks());
}

// Peak resident memory since the last reset, from /proc (Linux).
long PeakRssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The number follows the six characters of the label. strtol skips the blanks before it
        // and stops at the unit, kB.
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

void ResetPeakRss() {
    // Writing 5 makes Linux set the peak back to the current resident size. The temporary stream
    // is flushed and closed at the end of the statement, so the reset is done on return.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Time includes the file read; peak_MB is the process's peak resident memory during the import
// (reset before each run), which includes what the process held before it.
void BM_ImportMillionNotes(benchmark::State& state) {
    const TBenchFile& file = MillionNotes();
    long peakKb = 0;
    int notes = 0;
    for (auto _ : state) {
        ResetPeakRss();
        // Held by pointer so that it can be destroyed while the timer is paused. A plain local
        // would be freed at the end of the loop body, inside the timed part.
        auto container = std::make_unique<TNotes>();
        if (LoadMidiFile(*container, file.path) != 0) state.SkipWithError("import failed");
        // Starting from 0, the maximum ignores the -1 of a failed reading and keeps the highest
        // peak of the iterations.
        peakKb = std::max(peakKb, PeakRssKb());
        notes = container->NoteCount();
        state.PauseTiming();
        container.reset();
        state.ResumeTiming();
    }
    state.counters["notes"] = notes;
    state.counters["peak_MB"] = static_cast<double>(peakKb) / 1024.0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes));
}

// A format-1 file of 278,751 note-ons at tick 0 (912 KB), all held for a quarter, crowded or
// plain (heldnotes::HeldNotesTracks). The two read alike.
const TBenchFile& HeldNotes(bool crowded) {
    const auto make = [](bool crowdedKeys) {
        constexpr uint32_t Count = 278'751;
        std::vector<Bytes> tracks = heldnotes::HeldNotesTracks(Count, crowdedKeys);
        // The delta 0x60 is 96 ticks, one quarter at the division of 96 given to PutHeader below,
        // so the two must change together.
        for (Bytes& body : tracks)
            body.insert(body.end(), {0x60, 0xFF, 0x01, 0x00}); // an empty text a quarter on
        Bytes content;
        PutHeader(content, 1, static_cast<uint16_t>(tracks.size()), 96);
        for (const Bytes& body : tracks)
            PutTrack(content, body);
        return TBenchFile(crowdedKeys ? "held_crowded.mid" : "held_plain.mid", content, Count);
    };
    // Both files are made on the first call, whichever is asked for, so neither is generated
    // inside a timed loop.
    static const TBenchFile crowdedFile = make(true);
    static const TBenchFile plainFile = make(false);
    return crowded ? crowdedFile : plainFile;
}

void ImportHeldNotes(benchmark::State& state, bool crowded) {
    const TBenchFile& file = HeldNotes(crowded);
    for (auto _ : state) {
        // Destroyed at the end of each iteration with the timer running, so these figures include
        // freeing the notes, unlike those of the million-note import.
        TNotes notes;
        if (LoadMidiFile(notes, file.path) != 0) state.SkipWithError("import failed");
        benchmark::DoNotOptimize(notes.NoteCount());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes));
}
void BM_ImportHeldNotesCrowdedKeys(benchmark::State& state) {
    ImportHeldNotes(state, true);
}
void BM_ImportHeldNotesPlainKeys(benchmark::State& state) {
    ImportHeldNotes(state, false);
}

} // namespace

// The import first, while the process holds little else.
BENCHMARK(BM_ImportMillionNotes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportHeldNotesCrowdedKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportHeldNotesPlainKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneTrackLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneTrackWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneTrackLoadAndWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_2000TracksLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_2000TracksWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_2000TracksLoadAndWalk)->Unit(benchmark::kMillisecond);

// The generated files are removed when the static objects are destroyed after main returns.
BENCHMARK_MAIN();
