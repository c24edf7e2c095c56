// Note container figures on generated pieces.
//
//   Piece:   1,000,000 notes, 16 tracks, 8 voices (at most 8 notes sound at
//            once), added in time order.  TAVO_BENCH_VOICES=<n> plays the
//            piece with n voices instead (for example 128: 8 per track).
//   Cluster: 20,000 notes that all sound at the same time.
//
// Memory is measured by counting what operator new hands out (usable bytes,
// so the allocator's rounding is included) and the note pools' blocks; the
// figures are printed as counters, nothing is asserted.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "core/note_container.h"

// ---- allocation counting ----------------------------------------------------------

namespace {
std::atomic<int64_t> LiveBytes{0};
std::atomic<int64_t> PeakBytes{0};

void* CountedAlloc(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    const int64_t now = LiveBytes.fetch_add(static_cast<int64_t>(malloc_usable_size(p))) +
                        static_cast<int64_t>(malloc_usable_size(p));
    int64_t peak = PeakBytes.load();
    while (now > peak && !PeakBytes.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void CountedFree(void* p) {
    if (!p) return;
    LiveBytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
    std::free(p);
}
} // namespace

void* operator new(std::size_t n) {
    return CountedAlloc(n);
}
void* operator new[](std::size_t n) {
    return CountedAlloc(n);
}
void operator delete(void* p) noexcept {
    CountedFree(p);
}
void operator delete[](void* p) noexcept {
    CountedFree(p);
}
void operator delete(void* p, std::size_t) noexcept {
    CountedFree(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    CountedFree(p);
}

namespace {

// Heap bytes and the note pools' mapped blocks.
int64_t HeldBytes() {
    return LiveBytes.load() + static_cast<int64_t>(TNotePool::MappedBytes());
}

constexpr uint32_t SamplesPerSecond = 22050;
constexpr uint32_t TenSeconds = 10 * SamplesPerSecond;

struct TPieceNote {
    uint32_t start, end;
    uint8_t key, track;
};

// Notes in start order; voice v plays every 8th note, each shorter than the
// distance to the voice's next note, so at most `voices` notes sound at once.
std::vector<TPieceNote> MakePiece(int count, int voices) {
    std::mt19937 rng(12345);
    const uint32_t voiceStep = SamplesPerSecond / 4; // a voice's notes come every quarter second
    const uint32_t step = voiceStep / static_cast<uint32_t>(voices);
    std::vector<TPieceNote> piece;
    piece.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const uint32_t start = static_cast<uint32_t>(i) * step;
        const uint32_t len = voiceStep / 2 + static_cast<uint32_t>(rng() % (voiceStep / 2));
        piece.push_back({start, start + len, static_cast<uint8_t>(rng() % 84),
                         static_cast<uint8_t>(rng() % 16)});
    }
    return piece;
}

void Fill(TNotes& notes, const std::vector<TPieceNote>& piece) {
    for (const TPieceNote& n : piece)
        notes.AddNote(n.start, n.end, n.key, -500, 0, n.track, 1);
}

constexpr int PieceNotes = 1000000;

int PieceVoices() {
    const char* v = std::getenv("TAVO_BENCH_VOICES");
    const int n = v ? std::atoi(v) : 0;
    return n >= 1 && n <= 5512 ? n : 8;
}

const std::vector<TPieceNote>& Piece() {
    static const std::vector<TPieceNote> piece = MakePiece(PieceNotes, PieceVoices());
    return piece;
}

// One built piece shared by the query benchmarks.
TNotes& BuiltPiece() {
    static TNotes* notes = [] {
        auto* n = new TNotes;
        Fill(*n, Piece());
        return n;
    }();
    return *notes;
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void BM_BuildPiece(benchmark::State& state) {
    const auto& piece = Piece();
    for (auto _ : state) {
        const int64_t before = HeldBytes();
        auto t0 = std::chrono::steady_clock::now();
        auto notes = std::make_unique<TNotes>();
        Fill(*notes, piece);
        auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(Seconds(t1 - t0));
        const int64_t bytes = HeldBytes() - before;
        state.counters["bytes_per_note"] = static_cast<double>(bytes) / PieceNotes;
        state.counters["MB"] = static_cast<double>(bytes) / 1e6;
        state.counters["build_s"] = Seconds(t1 - t0);
        state.PauseTiming();
        notes.reset();
        state.ResumeTiming();
    }
    state.counters["notes"] = PieceNotes;
    state.counters["voices"] = PieceVoices();
}
BENCHMARK(BM_BuildPiece)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CollectNotes10s(benchmark::State& state) {
    TNotes& notes = BuiltPiece();
    std::mt19937 rng(1);
    const uint32_t span = notes.EndTime() - TenSeconds;
    TNoteArray out;
    size_t found = 0, calls = 0;
    for (auto _ : state) {
        const uint32_t t1 = static_cast<uint32_t>(rng() % span);
        out.clear();
        notes.CollectNotes(out, t1, t1 + TenSeconds);
        benchmark::DoNotOptimize(out.data());
        found += out.size();
        ++calls;
    }
    state.counters["notes_per_window"] = static_cast<double>(found) / static_cast<double>(calls);
}
BENCHMARK(BM_CollectNotes10s)->Unit(benchmark::kMicrosecond);

void BM_MoveStartAcross10sAndBack(benchmark::State& state) {
    TNotes& notes = BuiltPiece();
    std::mt19937 rng(2);
    const int count = notes.Notes().Size();
    for (auto _ : state) {
        state.PauseTiming();
        TNote* n = notes.Notes()[static_cast<int>(rng() % static_cast<uint32_t>(count - 100000))];
        const uint32_t start = n->Time();
        state.ResumeTiming();
        n->SetTime(start + TenSeconds);
        n->SetTime(start);
    }
}
BENCHMARK(BM_MoveStartAcross10sAndBack)->Unit(benchmark::kMicrosecond);

void BM_SetNoteKey10000(benchmark::State& state) {
    TNotes& notes = BuiltPiece();
    std::mt19937 rng(3);
    const int count = notes.Notes().Size();
    std::vector<TNote*> targets;
    for (auto _ : state) {
        state.PauseTiming();
        targets.clear();
        for (int i = 0; i < 10000; ++i)
            targets.push_back(
                notes.Notes()[static_cast<int>(rng() % static_cast<uint32_t>(count))]);
        state.ResumeTiming();
        for (TNote* n : targets)
            n->SetKey(static_cast<uint8_t>(rng() % 84));
    }
}
BENCHMARK(BM_SetNoteKey10000)->Unit(benchmark::kMillisecond)->Iterations(3);

// 20,000 notes held at once, starting within the first second.
void BM_BuildCluster20000(benchmark::State& state) {
    constexpr int count = 20000;
    for (auto _ : state) {
        const int64_t before = LiveBytes.load();
        const auto mappedBefore = static_cast<int64_t>(TNotePool::MappedBytes());
        PeakBytes.store(before);
        auto t0 = std::chrono::steady_clock::now();
        auto notes = std::make_unique<TNotes>();
        for (int i = 0; i < count; ++i) {
            const uint32_t start = static_cast<uint32_t>(i) * SamplesPerSecond / count;
            notes->AddNote(start, start + 60 * SamplesPerSecond, static_cast<uint8_t>(i % 84), 0, 0,
                           static_cast<uint8_t>(i % 16), 1);
        }
        auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(Seconds(t1 - t0));
        state.counters["build_s"] = Seconds(t1 - t0);
        // The pools' blocks only grow while the notes are made.
        const int64_t pool = static_cast<int64_t>(TNotePool::MappedBytes()) - mappedBefore;
        state.counters["MB"] = static_cast<double>(LiveBytes.load() - before + pool) / 1e6;
        state.counters["peak_MB"] = static_cast<double>(PeakBytes.load() - before + pool) / 1e6;

        // What sounds in the middle of the cluster, for the record.
        TNoteArray out;
        auto q0 = std::chrono::steady_clock::now();
        notes->CollectNotes(out, 2 * SamplesPerSecond, 3 * SamplesPerSecond);
        auto q1 = std::chrono::steady_clock::now();
        state.counters["collect_all_us"] = Seconds(q1 - q0) * 1e6;
        state.counters["collected"] = static_cast<double>(out.size());
        state.PauseTiming();
        notes.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildCluster20000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
