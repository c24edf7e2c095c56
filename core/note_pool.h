#pragma once

// Fixed-size slots for the notes of one container, carved from large blocks instead of one heap
// allocation per note: a million-note import asks the heap for a few hundred blocks, and a
// freed note's slot is reused by the next note the container makes.
//
// A note outlives its container's interest in it: it may move to another container (undo keeps
// deleted notes in a container of its own) or be detached and deleted by someone else later.
// So a slot always goes back to the block it came from, found from its address (blocks are
// aligned to their size), and a block outlives its pool while it still holds a live note: the
// pool's destructor frees the blocks that are empty and leaves the others to be freed by the
// deletion of their last note.
//
// Slots and blocks are made and freed on one thread at a time (the interface thread that edits
// the documents), as the container itself is used.

#include <cstddef>
#include <cstdint>

class TNotePool {
public:
    // Bytes of a block, which is also its alignment.
    static constexpr size_t BlockBytes = size_t{1} << 18;

    // Slots of slotBytes at a multiple of slotAlign (at most 64) bytes.
    TNotePool(size_t slotBytes, size_t slotAlign);
    TNotePool(const TNotePool&) = delete;
    TNotePool& operator=(const TNotePool&) = delete;
    ~TNotePool();

    // Uninitialised room for one object of the slot size; throws bad_alloc.
    void* Allocate();
    // Gives a slot back to its block (and to the pool it came from, while that lives).
    static void Free(void* slot) noexcept;

    // Bytes of the blocks this pool made and still holds (for the benchmarks).
    size_t AllocatedBytes() const { return FBlockCount * BlockBytes; }
    // Bytes of every block of every pool still mapped (for the benchmarks).
    static size_t MappedBytes();

private:
    struct TBlock;
    struct TFreeSlot {
        TFreeSlot* Next;
    };

    static TBlock* BlockOf(void* slot);
    static void* MapBlock(bool populate);
    TBlock* NewBlock();
    static void Release(TBlock* block) noexcept;

    size_t FSlotBytes;
    size_t FSlotsPerBlock;
    TBlock* FBlocks = nullptr;  // every block made, newest first
    TBlock* FCurrent = nullptr; // the block still handing out untouched slots
    TFreeSlot* FFree = nullptr; // slots given back, any block of this pool
    size_t FBlockCount = 0;
};
