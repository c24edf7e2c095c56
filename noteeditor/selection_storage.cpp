#include "noteeditor/selection_storage.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "core/usable_cores.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define TAVO_STORAGE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVO_STORAGE_ASAN 1
#endif
#endif

#if defined(TAVO_STORAGE_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace selection_storage {

namespace {
// A huge page on the systems we run on; blocks of at least this much are mapped.
constexpr std::size_t HugePage = std::size_t(2) << 20;

constexpr std::size_t Mapped(std::size_t bytes) {
    return (bytes + HugePage - 1) / HugePage * HugePage;
}

#if defined(__linux__)
constexpr bool MapLarge = true;
#else
constexpr bool MapLarge = false;
#endif

// Under AddressSanitizer the mapped blocks are the program's own, and the sanitizer learns of
// them here: what lies past the bytes asked for, and a whole block while it is kept, is poisoned,
// so reaching there is reported as it would be in a heap block. The blocks tested are then the
// ones the program runs with, kept and reused.
void Poison([[maybe_unused]] void* start, [[maybe_unused]] std::size_t bytes) {
#if defined(TAVO_STORAGE_ASAN)
    ASAN_POISON_MEMORY_REGION(start, bytes);
#endif
}
void Unpoison([[maybe_unused]] void* start, [[maybe_unused]] std::size_t bytes) {
#if defined(TAVO_STORAGE_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(start, bytes);
#endif
}
// The block handed out: bytes of it usable, the rest of its mapping poisoned.
void* HandOut(void* block, std::size_t bytes, std::size_t mapped) {
    Unpoison(block, bytes);
    Poison(static_cast<char*>(block) + bytes, mapped - bytes);
    return block;
}
#if defined(__linux__)
// Memory mapped at these addresses later must not find the sanitizer's marks of this block.
void Unmap(void* block, std::size_t mapped) {
    Unpoison(block, mapped);
    munmap(block, mapped);
}
#endif

#if defined(__linux__)
// A fresh block of size bytes (whole huge pages), aligned to a huge page.
void* MapFresh(std::size_t size) {
    // Map one more, then give the unaligned head and tail back.
    void* raw =
        mmap(nullptr, size + HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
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

// Large blocks given back, kept for the next of their size. A thread of its own gives them back
// to the system once they have been kept KeepFor, so the memory still follows the selection,
// seconds late. At most KeepAtMost is kept (a whole selection of a million notes, about 72 MiB,
// fits); beyond that the oldest go at once.
class TKeptBlocks {
public:
    static constexpr auto KeepFor = std::chrono::seconds(3);
    static constexpr std::size_t KeepAtMost = std::size_t(96) << 20;

    ~TKeptBlocks() {
        {
            std::lock_guard lock(FMutex);
            FStopping = true;
        }
        FWake.notify_all();
        if (FThread.joinable()) FThread.join();
        for (const Kept& k : FKept)
            Unmap(k.Block, k.Bytes);
        FKept.clear();
        Gone().store(true);
    }

    // A kept block of exactly this size, or null. Never all zero: it was written before it was
    // kept.
    void* Take(std::size_t size) {
        std::lock_guard lock(FMutex);
        // The latest first: its pages are the likeliest to be in the caches still.
        for (auto it = FKept.rbegin(); it != FKept.rend(); ++it) {
            if (it->Bytes != size) continue;
            void* block = it->Block;
            FBytes -= size;
            FKept.erase(std::next(it).base());
            return block;
        }
        return nullptr;
    }

    // False when the block cannot be kept (the program is ending, or no thread can start).
    bool Keep(void* block, std::size_t size) noexcept {
        {
            std::lock_guard lock(FMutex);
            if (FStopping || size > KeepAtMost) return false;
            try {
                if (!FThread.joinable()) FThread = std::thread([this] { Run(); });
                FKept.push_back({block, size, Clock::now() + KeepFor});
                Poison(block, size);
            } catch (...) {
                return false;
            }
            FBytes += size;
            while (FBytes > KeepAtMost) {
                FBytes -= FKept.front().Bytes;
                Unmap(FKept.front().Block, FKept.front().Bytes);
                FKept.erase(FKept.begin());
            }
        }
        FWake.notify_one();
        return true;
    }

    std::size_t Bytes() {
        std::lock_guard lock(FMutex);
        return FBytes;
    }

    void ReleaseAll() {
        std::vector<Kept> all;
        {
            std::lock_guard lock(FMutex);
            all.swap(FKept);
            FBytes = 0;
        }
        for (const Kept& k : all)
            Unmap(k.Block, k.Bytes);
    }

    // Set once the kept blocks are gone at the program's end: what is released later is
    // unmapped at once.
    static std::atomic<bool>& Gone() {
        static std::atomic<bool> gone{false};
        return gone;
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Kept {
        void* Block;
        std::size_t Bytes;
        Clock::time_point Until;
    };
    void Run() {
        std::unique_lock lock(FMutex);
        while (!FStopping) {
            if (FKept.empty()) {
                FWake.wait(lock);
                continue;
            }
            // The oldest goes first; a block taken meanwhile is simply no longer there.
            const Clock::time_point until = FKept.front().Until;
            if (Clock::now() < until) {
                FWake.wait_until(lock, until);
                continue;
            }
            const Kept k = FKept.front();
            FKept.erase(FKept.begin());
            FBytes -= k.Bytes;
            lock.unlock();
            Unmap(k.Block, k.Bytes);
            lock.lock();
        }
    }

    std::mutex FMutex;
    std::condition_variable FWake;
    std::vector<Kept> FKept; // oldest first
    std::size_t FBytes = 0;
    bool FStopping = false;
    std::thread FThread;
};

TKeptBlocks& KeptBlocks() {
    static TKeptBlocks kept;
    return kept;
}
#endif
} // namespace

std::size_t KeptBytes() {
#if defined(__linux__)
    if (MapLarge && !TKeptBlocks::Gone().load()) return KeptBlocks().Bytes();
#endif
    return 0;
}

void ReleaseKept() {
#if defined(__linux__)
    if (MapLarge && !TKeptBlocks::Gone().load()) KeptBlocks().ReleaseAll();
#endif
}

#if defined(__linux__)
namespace {

// A large block for bytes: a kept one, else a fresh mapping; zero tells whether it is all zero.
void* LargeBlock(std::size_t bytes, bool& zero) {
    const std::size_t size = Mapped(bytes);
    zero = false;
    if (!TKeptBlocks::Gone().load())
        if (void* taken = KeptBlocks().Take(size)) return HandOut(taken, bytes, size);
    void* block = MapFresh(size);
    if (!block) throw std::bad_alloc();
    zero = true;
    return HandOut(block, bytes, size);
}

} // namespace
#endif

void* Allocate(std::size_t bytes) {
#if defined(__linux__)
    if (MapLarge && bytes >= HugePage) {
        bool zero;
        return LargeBlock(bytes, zero);
    }
#endif
    return ::operator new(bytes);
}

void* AllocateZeroed(std::size_t bytes) {
#if defined(__linux__)
    if (MapLarge && bytes >= HugePage) {
        // A fresh block is zero already; a kept one is written over. One taking
        // decides it: a block kept by another thread meanwhile must not be handed out as zero.
        bool zero;
        void* block = LargeBlock(bytes, zero);
        return zero ? block : std::memset(block, 0, bytes);
    }
#endif
    return std::memset(Allocate(bytes), 0, bytes);
}

void Release(void* block, std::size_t bytes) noexcept {
#if defined(__linux__)
    if (MapLarge && bytes >= HugePage) {
        if (TKeptBlocks::Gone().load() || !KeptBlocks().Keep(block, Mapped(bytes)))
            Unmap(block, Mapped(bytes));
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
    FThreads.reset();
}

void TFaultAhead::Add(void* start, std::size_t bytes, bool scattered) {
    // Whole small pages inside the range: the madvise call takes aligned ranges.
    constexpr std::uintptr_t Page = 4096;
    const auto from = (reinterpret_cast<std::uintptr_t>(start) + Page - 1) & ~(Page - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(Page - 1);
    std::size_t length = to >= from + HugePage ? to - from : 0;
#if defined(__linux__)
    // A block taken back from those kept is in memory already: faulting it in would only take
    // cores from the filling.
    if (length > 0) {
        std::vector<unsigned char> resident(length / Page);
        if (mincore(reinterpret_cast<void*>(from), length, resident.data()) == 0 &&
            std::all_of(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }))
            length = 0;
    }
#endif
    FRanges.push_back({reinterpret_cast<char*>(from), length, scattered});
}

void TFaultAhead::Start(std::size_t busy) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    std::size_t total = 0;
    for (const Range& r : FRanges)
        total += r.Bytes;
    if (total < 4 * HugePage) return;
    // Where a first touch costs more than the filling of a page, the filling soon overtakes
    // threads that fault the blocks in its own order, and then clears most pages itself. So
    // the ranges written all over go first, and the ranges filled from their starts are faulted
    // from their ends back, the range least far along (by the share of it done) at each step:
    // the filling and the threads meet somewhere in between, never both at one page.
    for (std::size_t i = 0; i < FRanges.size(); ++i)
        for (std::size_t at = 0; FRanges[i].Scattered && at < FRanges[i].Bytes; at += HugePage)
            FBlocks.push_back({i, at, std::min(HugePage, FRanges[i].Bytes - at)});
    std::vector<std::size_t> done(FRanges.size(), 0);
    for (;;) {
        std::size_t next = FRanges.size();
        for (std::size_t i = 0; i < FRanges.size(); ++i)
            if (!FRanges[i].Scattered && done[i] < FRanges[i].Bytes &&
                (next == FRanges.size() ||
                 static_cast<double>(done[i]) / static_cast<double>(FRanges[i].Bytes) <
                     static_cast<double>(done[next]) / static_cast<double>(FRanges[next].Bytes)))
                next = i;
        if (next == FRanges.size()) break;
        const std::size_t bytes = std::min(HugePage, FRanges[next].Bytes - done[next]);
        FBlocks.push_back({next, FRanges[next].Bytes - done[next] - bytes, bytes});
        done[next] += bytes;
    }
    // Fresh memory is slowest where the system hands out pages it has not used for a while
    // (under a hypervisor above all), and faulting scales with cores there: a thread per 8 MiB,
    // a few at most, and only on the cores the filling leaves free.
    const std::size_t cores = UsableCores();
    const std::size_t threads = std::min({std::max<std::size_t>(total / (std::size_t(8) << 20), 1),
                                          std::size_t(6), cores > busy ? cores - busy : 0});
    // Fewer threads, or none: the filling faults the rest in itself.
    if (threads == 0) return;
    FThreads.emplace(threads);
    for (std::size_t i = 0; i < threads; ++i)
        if (!FThreads->Start([this] { Run(); })) break;
#endif
}

void TFaultAhead::Run() {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    for (;;) {
        const std::size_t i = FNext.fetch_add(1, std::memory_order_relaxed);
        if (i >= FBlocks.size()) return;
        const Block& b = FBlocks[i];
        // Refused (an older kernel): the filling faults the pages in itself.
        if (madvise(FRanges[b.Range].Start + b.Offset, b.Bytes, MADV_POPULATE_WRITE) != 0) {
            FNext.store(FBlocks.size(), std::memory_order_relaxed);
            return;
        }
    }
#endif
}

} // namespace selection_storage
