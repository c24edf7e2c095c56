#include "noteeditor/selection_storage.h"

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
    if (FThread.joinable()) FThread.join();
}

void TFaultAhead::Add(void* start, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // Whole small pages inside the range: the madvise call takes aligned ranges.
    constexpr std::uintptr_t Page = 4096;
    const auto from = (reinterpret_cast<std::uintptr_t>(start) + Page - 1) & ~(Page - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(Page - 1);
    if (to >= from + HugePage) FRanges.push_back({reinterpret_cast<char*>(from), to - from});
#else
    (void)start;
    (void)bytes;
#endif
}

void TFaultAhead::Start() {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    std::size_t total = 0;
    for (const Range& r : FRanges)
        total += r.Bytes;
    if (total < 2 * HugePage) return;
    try {
        FThread = std::thread([ranges = FRanges]() mutable {
            for (;;) {
                // The range least far along, by the share of it done.
                Range* next = nullptr;
                for (Range& r : ranges)
                    if (r.Done < r.Bytes &&
                        (!next ||
                         static_cast<double>(r.Done) / static_cast<double>(r.Bytes) <
                             static_cast<double>(next->Done) / static_cast<double>(next->Bytes)))
                        next = &r;
                if (!next) return;
                const std::size_t bytes = std::min(HugePage, next->Bytes - next->Done);
                // Refused (an older kernel): the filling faults the pages in itself.
                if (madvise(next->Start + next->Done, bytes, MADV_POPULATE_WRITE) != 0) return;
                next->Done += bytes;
            }
        });
    } catch (const std::system_error&) {
        // No thread: the filling faults the pages in itself.
    }
#endif
}

} // namespace selection_storage
