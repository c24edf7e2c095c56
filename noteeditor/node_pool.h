#pragma once
// Node storage for the selection's containers. A selection of a million notes is two million
// container nodes; taking them one by one from the heap was most of the cost of filling it and of
// emptying it. The pool hands out nodes from blocks of many and takes them back onto a free
// list for the next selection; the blocks go back with the pool. Fresh memory is
// dear (every page is faulted in on first touch), so a selection refilled after being emptied
// reuses the nodes it had: the memory held is the largest selection of the pool's life, which
// the selection needed anyway. The first fill of a large selection still meets fresh memory, and
// faulting it in page by page can cost more than filling the nodes; so once a pool is large its
// blocks are 2 MB, aligned to be huge pages where the system offers them.
//
// A pool serves the containers whose allocators share it, on one thread at a time. The
// allocators travel with their containers on swap, move and copy assignment, so a node always
// goes back to the pool that made it.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

class TNodePool {
public:
    TNodePool() = default;
    TNodePool(const TNodePool&) = delete;
    TNodePool& operator=(const TNodePool&) = delete;
    ~TNodePool();

    void* Allocate(std::size_t size, std::size_t align);
    void Deallocate(void* node, std::size_t size, std::size_t align) noexcept;

    // Maps and faults in, on a thread of its own, large blocks for about this many bytes of
    // nodes, so that a large fill later finds its memory ready: on first touch the system clears
    // each fresh page, and for a selection of a whole large piece that was half of Select All.
    // A fill takes a prepared block only once it is ready, and maps one itself otherwise; blocks
    // never taken go back with the pool. Once per pool; later calls do nothing.
    void Prepare(std::size_t bytes);

    // Nodes now out of the pool (for tests).
    std::size_t LiveNodes() const;
    // Bytes of blocks now held, in use or free (for tests).
    std::size_t HeldBytes() const;
    // Prepared blocks taken by fills so far, and blocks ready and not taken (for tests).
    std::size_t PreparedBlocksTaken() const { return FPreparedTaken; }
    std::size_t PreparedBlocksReady() const;

private:
    struct FreeNode {
        FreeNode* Next;
    };
    struct SizeClass {
        std::size_t Size = 0;  // rounded up to the node's alignment
        FreeNode* Free = nullptr;
        char* Next = nullptr;  // the unused rest of the newest block
        char* End = nullptr;
        std::size_t Live = 0;
        std::size_t NextBlockNodes = 64;
        struct Block {
            char* Data;
            std::size_t Bytes;
            bool Mapped;  // from MapLarge, else from new[]
        };
        std::vector<Block> Blocks;
        std::size_t HeldBytes = 0;
    };
    // Alignments are powers of two, so this is a mask, not a division (it runs twice per node).
    static constexpr std::size_t Rounded(std::size_t size, std::size_t align) {
        align = align > alignof(FreeNode) ? align : alignof(FreeNode);
        size = size > sizeof(FreeNode) ? size : sizeof(FreeNode);
        return (size + align - 1) & ~(align - 1);
    }
    SizeClass& ClassOf(std::size_t rounded);
    void AddBlock(SizeClass& c);
    char* TakePrepared();
    void StopPreparing() noexcept;

    // One or two sizes in practice: a container's node.
    std::vector<SizeClass> FClasses;

    // The preparing thread hands over each block whole, under the mutex; nothing else is shared.
    mutable std::mutex FPreparedMutex;
    std::vector<char*> FPrepared;
    std::thread FPreparer;
    std::atomic<bool> FStopPreparing{false};
    std::size_t FPreparedTaken = 0;
};

// A node container's allocator over a pool of its own, shared by its rebound copies.
template <class T>
class TPoolAllocator {
public:
    using value_type = T;
    using propagate_on_container_copy_assignment = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using is_always_equal = std::false_type;

    TPoolAllocator() : FPool(std::make_shared<TNodePool>()) {}
    // Copies only (no move): a moved-from container keeps a pool to allocate from.
    TPoolAllocator(const TPoolAllocator&) = default;
    TPoolAllocator& operator=(const TPoolAllocator&) = default;
    template <class U>
    TPoolAllocator(const TPoolAllocator<U>& other) noexcept : FPool(other.FPool) {}

    T* allocate(std::size_t n) {
        static_assert(alignof(T) <= alignof(std::max_align_t), "pool nodes are max_align_t aligned at most");
        if (n != 1) return std::allocator<T>().allocate(n);
        return static_cast<T*>(FPool->Allocate(sizeof(T), alignof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n != 1)
            std::allocator<T>().deallocate(p, n);
        else
            FPool->Deallocate(p, sizeof(T), alignof(T));
    }

    template <class U>
    bool operator==(const TPoolAllocator<U>& other) const noexcept {
        return FPool == other.FPool;
    }

    const TNodePool& Pool() const { return *FPool; }
    void PreparePool(std::size_t bytes) const { FPool->Prepare(bytes); }

private:
    template <class U>
    friend class TPoolAllocator;
    std::shared_ptr<TNodePool> FPool;
};
