#include "noteeditor/selection_storage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define TAVO_STORAGE_HEAP_ONLY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVO_STORAGE_HEAP_ONLY 1
#endif
#endif

namespace selection_storage {

namespace {
// A huge page on the systems we run on; blocks of at least this much are mapped.
constexpr std::size_t HugePage = std::size_t(2) << 20;

constexpr std::size_t Mapped(std::size_t bytes) {
    return (bytes + HugePage - 1) / HugePage * HugePage;
}

#if defined(__linux__) && !defined(TAVO_STORAGE_HEAP_ONLY)
constexpr bool MapLarge = true;
#else
// Under AddressSanitizer the heap's checks are worth more than the speed.
constexpr bool MapLarge = false;
#endif
} // namespace

void* Allocate(std::size_t bytes) {
#if defined(__linux__)
    if (MapLarge && bytes >= HugePage) {
        // Aligned to a huge page: map one more, then give the unaligned head and tail back.
        const std::size_t size = Mapped(bytes);
        void* raw = mmap(nullptr, size + HugePage, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) throw std::bad_alloc();
        char* const start = static_cast<char*>(raw);
        const auto address = reinterpret_cast<std::uintptr_t>(start);
        char* const block = start + (HugePage - address % HugePage) % HugePage;
        if (block > start) munmap(start, static_cast<std::size_t>(block - start));
        char* const tail = block + size;
        if (tail < start + size + HugePage)
            munmap(tail, static_cast<std::size_t>(start + size + HugePage - tail));
#if defined(MADV_HUGEPAGE)
        // Only a hint: without huge pages the block is faulted in page by page.
        madvise(block, size, MADV_HUGEPAGE);
#endif
        return block;
    }
#endif
    return ::operator new(bytes);
}

void* AllocateZeroed(std::size_t bytes) {
    void* block = Allocate(bytes);
#if defined(__linux__)
    if (MapLarge && bytes >= HugePage) return block;
#endif
    return std::memset(block, 0, bytes);
}

void Release(void* block, std::size_t bytes) noexcept {
#if defined(__linux__)
    if (MapLarge && bytes >= HugePage) {
        munmap(block, Mapped(bytes));
        return;
    }
#endif
    ::operator delete(block);
}

TFaultAhead::~TFaultAhead() {
    Finish();
}

void TFaultAhead::Finish() {
    // What the threads have not reached is faulted in already, or never will be needed.
    FNext.store(FBlocks.size(), std::memory_order_relaxed);
    for (std::thread& t : FThreads)
        t.join();
    FThreads.clear();
}

void TFaultAhead::Add(void* start, std::size_t bytes) {
    // Whole small pages inside the range: the madvise call takes aligned ranges.
    constexpr std::uintptr_t Page = 4096;
    const auto from = (reinterpret_cast<std::uintptr_t>(start) + Page - 1) & ~(Page - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(Page - 1);
    FRanges.push_back({reinterpret_cast<char*>(from), to >= from + HugePage ? to - from : 0});
}

void TFaultAhead::Start() {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    std::size_t total = 0;
    for (const Range& r : FRanges)
        total += r.Bytes;
    if (total < 4 * HugePage) return;
    // Blocks in the order the filling reaches them, about: at each step the range least far
    // along by the share of it done.
    std::vector<std::size_t> done(FRanges.size(), 0);
    for (;;) {
        std::size_t next = FRanges.size();
        for (std::size_t i = 0; i < FRanges.size(); ++i)
            if (done[i] < FRanges[i].Bytes &&
                (next == FRanges.size() ||
                 static_cast<double>(done[i]) / static_cast<double>(FRanges[i].Bytes) <
                     static_cast<double>(done[next]) / static_cast<double>(FRanges[next].Bytes)))
                next = i;
        if (next == FRanges.size()) break;
        const std::size_t bytes = std::min(HugePage, FRanges[next].Bytes - done[next]);
        FBlocks.push_back({next, done[next], bytes});
        done[next] += bytes;
    }
    FLimits = std::make_unique<std::atomic<std::size_t>[]>(FRanges.size());
    for (std::size_t i = 0; i < FRanges.size(); ++i)
        FLimits[i].store(FRanges[i].Bytes, std::memory_order_relaxed);
    // Fresh memory is slowest where the system hands out pages it has not used for a while
    // (under a hypervisor above all), and faulting scales with cores there: a thread per 16 MiB,
    // a few at most, and never all the other cores.
    const unsigned cores = std::max(std::thread::hardware_concurrency(), 3u);
    const std::size_t threads =
        std::clamp<std::size_t>(total / (std::size_t(16) << 20), 1, std::min(6u, cores - 2));
    try {
        for (std::size_t i = 0; i < threads; ++i)
            FThreads.emplace_back([this] { Run(); });
    } catch (const std::system_error&) {
        // Fewer threads, or none: the filling faults the rest in itself.
    }
#endif
}

void TFaultAhead::Trim(std::size_t i, std::size_t bytes) {
    if (FLimits && i < FRanges.size()) FLimits[i].store(bytes, std::memory_order_relaxed);
}

void TFaultAhead::Run() {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    for (;;) {
        const std::size_t i = FNext.fetch_add(1, std::memory_order_relaxed);
        if (i >= FBlocks.size()) return;
        const Block& b = FBlocks[i];
        const std::size_t limit = FLimits[b.Range].load(std::memory_order_relaxed);
        if (b.Offset >= limit) continue;
        const std::size_t bytes = std::min(b.Bytes, (limit - b.Offset + 4095) / 4096 * 4096);
        // Refused (an older kernel): the filling faults the pages in itself.
        if (madvise(FRanges[b.Range].Start + b.Offset, bytes, MADV_POPULATE_WRITE) != 0) {
            FNext.store(FBlocks.size(), std::memory_order_relaxed);
            return;
        }
    }
#endif
}

} // namespace selection_storage
