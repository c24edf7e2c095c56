#include "core/note_pool.h"

#include <atomic>
#include <cassert>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#define TAVO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVO_ASAN 1
#endif
#endif

#ifdef TAVO_ASAN
#include <sanitizer/asan_interface.h>
// A free slot is poisoned, so a note used after its deletion is reported as it would be on the
// heap.
#define POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define POISON(p, n) ((void)(p), (void)(n))
#define UNPOISON(p, n) ((void)(p), (void)(n))
#endif

struct TNotePool::TBlock {
    TNotePool* Pool; // null once the pool is gone
    TBlock* Next;
    size_t Live; // slots handed out and not given back
    size_t Used; // slots ever handed out (the rest are untouched)
    size_t SlotBytes;

    char* Slots() { return reinterpret_cast<char*>(this) + HeaderBytes; }
    static constexpr size_t HeaderBytes = 64;
};

TNotePool::TNotePool(size_t slotBytes, size_t slotAlign)
    : FSlotBytes((slotBytes + slotAlign - 1) / slotAlign * slotAlign),
      FSlotsPerBlock((BlockBytes - TBlock::HeaderBytes) / FSlotBytes) {
    static_assert(sizeof(TBlock) <= TBlock::HeaderBytes);
    assert(FSlotsPerBlock > 0 && slotAlign <= TBlock::HeaderBytes &&
           TBlock::HeaderBytes % slotAlign == 0);
}

TNotePool::~TNotePool() {
    TBlock* block = FBlocks;
    while (block) {
        TBlock* next = block->Next;
        if (block->Live == 0)
            Release(block);
        else
            block->Pool = nullptr; // freed with its last note
        block = next;
    }
}

namespace {
std::atomic<size_t> MappedBlockBytes{0};
} // namespace

size_t TNotePool::MappedBytes() {
    return MappedBlockBytes.load(std::memory_order_relaxed);
}

// Blocks come straight from the kernel, aligned to their size, with their pages made present in
// one call: a fault per page costs far more than that on the machines we run on.  A pool's first
// block is left to fault in as it fills, so a container of a few notes holds a few pages.
void* TNotePool::MapBlock(bool populate) {
    const size_t span = 2 * BlockBytes;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + BlockBytes - 1) & ~(BlockBytes - 1);
    if (aligned > start) munmap(raw, aligned - start);
    if (aligned + BlockBytes < start + span)
        munmap(reinterpret_cast<void*>(aligned + BlockBytes), start + span - aligned - BlockBytes);
    void* block = reinterpret_cast<void*>(aligned);
    MappedBlockBytes.fetch_add(BlockBytes, std::memory_order_relaxed);
#ifdef MADV_POPULATE_WRITE
    if (populate)
        madvise(block, BlockBytes, MADV_POPULATE_WRITE); // an old kernel faults the pages in
#else
    (void)populate;
#endif
    return block;
}

TNotePool::TBlock* TNotePool::NewBlock() {
    void* memory = MapBlock(FBlockCount > 0);
    TBlock* block = static_cast<TBlock*>(memory);
    block->Pool = this;
    block->Next = FBlocks;
    block->Live = 0;
    block->Used = 0;
    block->SlotBytes = FSlotBytes;
    POISON(block->Slots(), BlockBytes - TBlock::HeaderBytes);
    FBlocks = block;
    ++FBlockCount;
    return block;
}

void TNotePool::Release(TBlock* block) noexcept {
    UNPOISON(block, BlockBytes);
    munmap(block, BlockBytes);
    MappedBlockBytes.fetch_sub(BlockBytes, std::memory_order_relaxed);
}

void* TNotePool::Allocate() {
    if (FFree) {
        TFreeSlot* slot = FFree;
        UNPOISON(slot, FSlotBytes);
        FFree = slot->Next;
        ++BlockOf(slot)->Live;
        return slot;
    }
    if (!FCurrent || FCurrent->Used == FSlotsPerBlock) FCurrent = NewBlock();
    char* slot = FCurrent->Slots() + FCurrent->Used * FSlotBytes;
    ++FCurrent->Used;
    ++FCurrent->Live;
    UNPOISON(slot, FSlotBytes);
    return slot;
}

void TNotePool::Free(void* slot) noexcept {
    if (!slot) return;
    TBlock* block = BlockOf(slot);
    assert(block->Live > 0);
    --block->Live;
    TNotePool* pool = block->Pool;
    if (!pool) {
        POISON(slot, block->SlotBytes);
        if (block->Live == 0) Release(block);
        return;
    }
    TFreeSlot* free = static_cast<TFreeSlot*>(slot);
    free->Next = pool->FFree;
    pool->FFree = free;
    POISON(slot, pool->FSlotBytes);
}

TNotePool::TBlock* TNotePool::BlockOf(void* slot) {
    return reinterpret_cast<TBlock*>(reinterpret_cast<uintptr_t>(slot) & ~(BlockBytes - 1));
}
