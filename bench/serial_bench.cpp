// Throughput of the record primitives over the memory and the file stream.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "core/serial.h"

namespace {

// 1 << 20 is 1,048,576 values, so a pass over four-byte integers covers 4 MiB, and the byte counts
// built from it below still fit an int.
constexpr int Values = 1 << 20;

void BM_MemWriteUInt32(benchmark::State& state) {
    std::vector<uint8_t> bytes;
    // Reserved before the timed loop, and clear() keeps the capacity, so no pass pays for growing
    // the vector.
    bytes.reserve(Values * 4);
    for (auto _ : state) {
        bytes.clear();
        TMemStream s(bytes);
        for (int i = 0; i < Values; ++i)
            WriteUInt32(s, static_cast<uint32_t>(i));
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * Values * 4);
}
BENCHMARK(BM_MemWriteUInt32)->Unit(benchmark::kMillisecond);

void BM_MemReadUInt32(benchmark::State& state) {
    std::vector<uint8_t> bytes;
    {
        // The bytes are filled once, ahead of the timed loop, so only the reads are measured.
        TMemStream s(bytes);
        for (int i = 0; i < Values; ++i)
            WriteUInt32(s, static_cast<uint32_t>(i));
    }
    for (auto _ : state) {
        TMemStream s(bytes);
        // The true sum, 549,755,289,600, exceeds 32 bits. Unsigned wrap-around is well defined,
        // and the sum serves only to keep the reads from being optimised away.
        uint32_t sum = 0;
        for (int i = 0; i < Values; ++i)
            sum += ReadUInt32(s);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * Values * 4);
}
BENCHMARK(BM_MemReadUInt32)->Unit(benchmark::kMillisecond);

void BM_MemDoubleRoundTrip(benchmark::State& state) {
    std::vector<uint8_t> bytes;
    bytes.reserve(Values * 10);
    for (auto _ : state) {
        bytes.clear();
        TMemStream out(bytes);
        for (int i = 0; i < Values; ++i)
            WriteDouble(out, i * 0.37);
        TMemStream in(bytes);
        double sum = 0;
        for (int i = 0; i < Values; ++i)
            sum += ReadDouble(in);
        benchmark::DoNotOptimize(sum);
    }
    // One item is a value both written and read back.
    state.SetItemsProcessed(state.iterations() * Values);
}
BENCHMARK(BM_MemDoubleRoundTrip)->Unit(benchmark::kMillisecond);

// Byte-at-a-time writes and reads through a 64 KiB file buffer (16 MiB file).
void BM_FileBytes(benchmark::State& state) {
    // The process id keeps runs going on at the same time from sharing a file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("serial_bench_" + std::to_string(::getpid())))
            .string();
    constexpr int Bytes = 16 << 20;
    for (auto _ : state) {
        {
            // The inner block ends the writer's life before the same path is opened for reading.
            TFStream out(path, TFStream::TMode::Write);
            for (int i = 0; i < Bytes; ++i)
                out.PutByte(static_cast<uint8_t>(i));
            if (!out.Close()) state.SkipWithError("write failed");
        }
        TFStream in(path, TFStream::TMode::Read);
        uint8_t b = 0;
        uint32_t sum = 0;
        while (in.GetByte(b))
            sum += b;
        benchmark::DoNotOptimize(sum);
    }
    std::filesystem::remove(path);
    // Each byte counts twice, once written and once read: 32 MiB an iteration.
    state.SetBytesProcessed(state.iterations() * Bytes * 2);
}
BENCHMARK(BM_FileBytes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
