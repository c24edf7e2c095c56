#include "noteeditor/node_pool.h"

#include <cstdint>
#include <exception>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define TAVO_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVO_POOL_ASAN 1
#endif
#endif

#ifdef TAVO_POOL_ASAN
#include <sanitizer/asan_interface.h>
// A free node is poisoned, so a use after its release is caught as with the heap's own nodes.
#define POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define POOL_POISON(p, n) ((void)(p), (void)(n))
#define POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {
// A huge page on the systems we run on. Blocks double up to a quarter of it, then are this size:
// fresh small pages cost a fault each, while a pool that needs this much is a large selection.
constexpr std::size_t LargeBlockBytes = std::size_t(2) << 20;

// A LargeBlockBytes block aligned to its size, so that it can be one huge page; null where the
// system maps no memory for us (the heap serves then).
char* MapLarge() {
#if defined(__linux__)
    // Twice the size, then the unaligned head and tail go back.
    void* raw = mmap(nullptr, 2 * LargeBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    char* const start = static_cast<char*>(raw);
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    char* const block = start + ((LargeBlockBytes - address % LargeBlockBytes) % LargeBlockBytes);
    if (block > start) munmap(start, static_cast<std::size_t>(block - start));
    char* const tail = block + LargeBlockBytes;
    if (tail < start + 2 * LargeBlockBytes) munmap(tail, static_cast<std::size_t>(start + 2 * LargeBlockBytes - tail));
#if defined(MADV_HUGEPAGE)
    // Only a hint: without huge pages the block is faulted in page by page as before.
    madvise(block, LargeBlockBytes, MADV_HUGEPAGE);
#endif
    return block;
#else
    return nullptr;
#endif
}

void UnmapLarge(char* block) noexcept {
#if defined(__linux__)
    munmap(block, LargeBlockBytes);
#else
    (void)block;
#endif
}
}  // namespace

TNodePool::~TNodePool() {
    StopPreparing();
    for (char* block : FPrepared) UnmapLarge(block);
    for (SizeClass& c : FClasses)
        for (auto& block : c.Blocks) {
            // The heap's own poisoning takes over; mapped memory may be mapped again by anyone.
            POOL_UNPOISON(block.Data, block.Bytes);
            if (block.Mapped)
                UnmapLarge(block.Data);
            else
                delete[] block.Data;
        }
}

TNodePool::SizeClass& TNodePool::ClassOf(std::size_t rounded) {
    for (SizeClass& c : FClasses)
        if (c.Size == rounded) return c;
    FClasses.emplace_back();
    FClasses.back().Size = rounded;
    return FClasses.back();
}

// Blocks grow from a few nodes to many, so a small selection takes little memory. Blocks start
// max_align_t aligned; nodes lie at multiples of their rounded size, which is a multiple of their
// alignment.
void TNodePool::AddBlock(SizeClass& c) {
    std::size_t bytes = c.NextBlockNodes * c.Size;
    char* data = nullptr;
    bool mapped = false;
    // Room first, so that the block cannot be lost to a failed push_back.
    if (c.Blocks.size() == c.Blocks.capacity()) c.Blocks.reserve(2 * c.Blocks.size() + 1);
    if (bytes > LargeBlockBytes / 4 && c.Size <= LargeBlockBytes) {
        data = TakePrepared();
        if (!data) data = MapLarge();
        mapped = data != nullptr;
        if (mapped) bytes = LargeBlockBytes / c.Size * c.Size;
    }
    if (!data) data = new char[bytes];
    c.Blocks.push_back({data, bytes, mapped});
    c.Next = data;
    c.End = data + bytes;
    c.HeldBytes += bytes;
    POOL_POISON(data, bytes);
    if (bytes <= LargeBlockBytes / 4) c.NextBlockNodes *= 2;
}

void* TNodePool::Allocate(std::size_t size, std::size_t align) {
    SizeClass& c = ClassOf(Rounded(size, align));
    void* node;
    if (c.Free) {
        POOL_UNPOISON(c.Free, c.Size);
        node = c.Free;
        c.Free = c.Free->Next;
    } else {
        if (c.Next == c.End) AddBlock(c);
        node = c.Next;
        c.Next += c.Size;
        POOL_UNPOISON(node, c.Size);
    }
    ++c.Live;
    return node;
}

void TNodePool::Deallocate(void* node, std::size_t size, std::size_t align) noexcept {
    SizeClass& c = ClassOf(Rounded(size, align));
    --c.Live;
    auto* f = static_cast<FreeNode*>(node);
    f->Next = c.Free;
    c.Free = f;
    POOL_POISON(f, c.Size);
}

void TNodePool::Prepare(std::size_t bytes) {
    if (FPreparer.joinable() || bytes < LargeBlockBytes) return;
    const std::size_t blocks = (bytes + LargeBlockBytes - 1) / LargeBlockBytes;
    try {
        // Room for every block first: the thread must not meet a failed allocation.
        FPrepared.reserve(blocks);
        FPreparer = std::thread([this, blocks] {
            for (std::size_t i = 0; i < blocks && !FStopPreparing.load(std::memory_order_relaxed); ++i) {
                char* block = MapLarge();
                if (!block) return;
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
                if (madvise(block, LargeBlockBytes, MADV_POPULATE_WRITE) != 0)
#endif
                    for (std::size_t at = 0; at < LargeBlockBytes; at += 4096) block[at] = 0;
                const std::lock_guard<std::mutex> lock(FPreparedMutex);
                FPrepared.push_back(block);
            }
        });
    } catch (const std::exception&) {
        // No memory or thread to spare: fills fault their memory in themselves, as before.
    }
}

char* TNodePool::TakePrepared() {
    if (!FPreparer.joinable()) return nullptr;
    const std::lock_guard<std::mutex> lock(FPreparedMutex);
    if (FPrepared.empty()) return nullptr;
    char* block = FPrepared.back();
    FPrepared.pop_back();
    ++FPreparedTaken;
    return block;
}

void TNodePool::StopPreparing() noexcept {
    if (!FPreparer.joinable()) return;
    FStopPreparing.store(true, std::memory_order_relaxed);
    FPreparer.join();
}

std::size_t TNodePool::PreparedBlocksReady() const {
    const std::lock_guard<std::mutex> lock(FPreparedMutex);
    return FPrepared.size();
}

std::size_t TNodePool::LiveNodes() const {
    std::size_t live = 0;
    for (const SizeClass& c : FClasses) live += c.Live;
    return live;
}

std::size_t TNodePool::HeldBytes() const {
    std::size_t bytes = 0;
    for (const SizeClass& c : FClasses) bytes += c.HeldBytes;
    return bytes;
}
