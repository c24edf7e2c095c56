#include "noteeditor/selection_storage.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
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

// Every page of a fresh block in memory, written (still zero). A huge page at a time: a mapping
// made meanwhile on another thread waits for the fault in progress, not for the whole block.
// Stops early once stop is set.
void FaultIn(void* block, std::size_t size, const std::atomic<bool>& stop) {
    for (std::size_t at = 0; at < size && !stop.load(std::memory_order_relaxed); at += HugePage) {
        char* const from = static_cast<char*>(block) + at;
        const std::size_t bytes = std::min(HugePage, size - at);
#if defined(MADV_POPULATE_WRITE)
        if (madvise(from, bytes, MADV_POPULATE_WRITE) == 0) continue;
#endif
        // An older kernel: one write per page does the same.
        for (std::size_t page = 0; page < bytes; page += 4096)
            static_cast<volatile char*>(from)[page] = 0;
    }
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
            FAbandon.store(true);
        }
        FWake.notify_all();
        if (FThread.joinable()) FThread.join();
        for (const Kept& k : FKept)
            Unmap(k.Block, k.Bytes);
        FKept.clear();
        for (const Ready& r : FReady)
            Unmap(r.Block, r.Bytes);
        FReady.clear();
        Gone().store(true);
    }

    // A kept block of exactly this size, else the smallest prepared block it fits (cut to the
    // size), or null. zero tells whether the block is still all zero (a prepared one is).
    void* Take(std::size_t size, bool& zero) {
        zero = false;
        std::unique_lock lock(FMutex);
        // The latest first: its pages are the likeliest to be in the caches still.
        for (auto it = FKept.rbegin(); it != FKept.rend(); ++it) {
            if (it->Bytes != size) continue;
            void* block = it->Block;
            FBytes -= size;
            FKept.erase(std::next(it).base());
            return block;
        }
        auto best = FReady.end();
        for (auto it = FReady.begin(); it != FReady.end(); ++it)
            if (it->Bytes >= size && it->Bytes / 2 <= size &&
                (best == FReady.end() || it->Bytes < best->Bytes))
                best = it;
        if (best == FReady.end()) return nullptr;
        const Ready r = *best;
        FReady.erase(best);
        FPreparedBytes -= r.Bytes;
        lock.unlock();
        if (r.Bytes > size) Unmap(static_cast<char*>(r.Block) + size, r.Bytes - size);
        zero = true;
        return r.Block;
    }

    void Prepare(const void* owner, const std::vector<std::size_t>& sizes) {
        Drop(owner);
        {
            std::lock_guard lock(FMutex);
            if (FStopping) return;
            const std::size_t before = FToPrepare.size();
            try {
                for (std::size_t bytes : sizes) {
                    const std::size_t size = Mapped(bytes);
                    if (bytes < HugePage || FPreparedBytes + size > PreparedAtMost) continue;
                    FToPrepare.push_back({owner, size});
                    FPreparedBytes += size;
                }
                if (!FToPrepare.empty() && !FThread.joinable())
                    FThread = std::thread([this] { Run(); });
            } catch (...) {
                // No room made: the command faults its memory in as it goes.
                for (std::size_t i = before; i < FToPrepare.size(); ++i)
                    FPreparedBytes -= FToPrepare[i].Bytes;
                FToPrepare.resize(before);
            }
        }
        FWake.notify_one();
    }

    void Drop(const void* owner) noexcept {
        std::vector<Ready> gone;
        {
            std::unique_lock lock(FMutex);
            for (auto it = FToPrepare.begin(); it != FToPrepare.end();)
                if (it->Owner == owner) {
                    FPreparedBytes -= it->Bytes;
                    it = FToPrepare.erase(it);
                } else {
                    ++it;
                }
            for (auto it = FReady.begin(); it != FReady.end();)
                if (it->Owner == owner) {
                    FPreparedBytes -= it->Bytes;
                    gone.push_back(*it);
                    it = FReady.erase(it);
                } else {
                    ++it;
                }
            if (FPreparing == owner) {
                // The block in hand is given back too before the owner goes.
                FPreparingDropped = true;
                FAbandon.store(true);
                FRoomDone.wait(lock, [&] { return FPreparing != owner; });
            }
        }
        for (const Ready& r : gone)
            Unmap(r.Block, r.Bytes);
    }

    std::size_t PreparedBytes() {
        std::lock_guard lock(FMutex);
        std::size_t bytes = 0;
        for (const Ready& r : FReady)
            bytes += r.Bytes;
        return bytes;
    }

    void WaitForRoom() {
        std::unique_lock lock(FMutex);
        FRoomDone.wait(lock, [this] { return FToPrepare.empty() && !FPreparing; });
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
    struct Request {
        const void* Owner;
        std::size_t Bytes;
    };
    struct Ready {
        const void* Owner;
        void* Block;
        std::size_t Bytes;
    };

    // One block of room made ready: mapped and faulted in outside the lock, so nothing that
    // takes or keeps blocks waits for it.
    void PrepareNext(std::unique_lock<std::mutex>& lock) {
        const Request q = FToPrepare.front();
        FToPrepare.erase(FToPrepare.begin());
        FPreparing = q.Owner;
        FPreparingDropped = false;
        FAbandon.store(false);
        lock.unlock();
        void* block = MapFresh(q.Bytes);
        if (block) FaultIn(block, q.Bytes, FAbandon);
        lock.lock();
        bool ready = false;
        if (block && !FPreparingDropped && !FStopping) {
            try {
                FReady.push_back({q.Owner, block, q.Bytes});
                Poison(block, q.Bytes);
                ready = true;
            } catch (...) {
            }
        }
        if (!ready) {
            FPreparedBytes -= q.Bytes;
            if (block) munmap(block, q.Bytes); // never poisoned
        }
        FPreparing = nullptr;
        FRoomDone.notify_all();
    }

    void Run() {
        std::unique_lock lock(FMutex);
        while (!FStopping) {
            if (!FToPrepare.empty()) {
                PrepareNext(lock);
                continue;
            }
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
    std::condition_variable FRoomDone;
    std::vector<Kept> FKept; // oldest first
    std::size_t FBytes = 0;
    std::vector<Request> FToPrepare; // in the order asked for
    std::vector<Ready> FReady;
    // Waiting, in progress and ready, as mapped: bounded by PreparedAtMost.
    std::size_t FPreparedBytes = 0;
    const void* FPreparing = nullptr; // the owner of the block in progress
    bool FPreparingDropped = false;
    // Set to stop the faulting of the block in hand early; read without the lock.
    std::atomic<bool> FAbandon{false};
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

void PrepareRoom([[maybe_unused]] const void* owner,
                 [[maybe_unused]] const std::vector<std::size_t>& sizes) {
#if defined(__linux__)
    if (MapLarge && !TKeptBlocks::Gone().load()) KeptBlocks().Prepare(owner, sizes);
#endif
}

void DropRoom([[maybe_unused]] const void* owner) noexcept {
#if defined(__linux__)
    if (MapLarge && !TKeptBlocks::Gone().load()) KeptBlocks().Drop(owner);
#endif
}

std::size_t PreparedBytes() {
#if defined(__linux__)
    if (MapLarge && !TKeptBlocks::Gone().load()) return KeptBlocks().PreparedBytes();
#endif
    return 0;
}

void WaitForRoom() {
#if defined(__linux__)
    if (MapLarge && !TKeptBlocks::Gone().load()) KeptBlocks().WaitForRoom();
#endif
}

#if defined(__linux__)
namespace {

// A large block for bytes: a kept or prepared one, else a fresh mapping; zero tells whether it
// is all zero.
void* LargeBlock(std::size_t bytes, bool& zero) {
    const std::size_t size = Mapped(bytes);
    if (!TKeptBlocks::Gone().load())
        if (void* taken = KeptBlocks().Take(size, zero)) return HandOut(taken, bytes, size);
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
        // A fresh or prepared block is zero already; a kept one is written over. One taking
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
    for (std::thread& t : FThreads)
        t.join();
    FThreads.clear();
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
    try {
        for (std::size_t i = 0; i < threads; ++i)
            FThreads.emplace_back([this] { Run(); });
    } catch (const std::system_error&) {
        // Fewer threads, or none: the filling faults the rest in itself.
    }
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
