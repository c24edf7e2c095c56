#pragma once

// The bar lines of a piece: a map from a bar line's position (samples at
// 22050 per second) to the bar's number and beats.  Numbers run consecutively
// along the map; the first bar is 1 when the map grows from empty or is read.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

class TBaseStream;

struct TBarInfo {
    int32_t Number = 0;
    int32_t Beats = 0; // beats of the bar that starts here

    bool operator==(const TBarInfo&) const = default;
};

// A bar passed around as a value: position, number, beats.
struct TBar {
    uint32_t Position = 0;
    int32_t Number = 0;
    int32_t Beats = 0;

    bool operator==(const TBar&) const = default;
};

// A bar's length in samples: beats * 5292000 / (tempo * 2^exponent), truncated.
// 0 when there is no valid length: tempo * 2^exponent below 1 or an exponent
// above 30.  Computed in 64 bits; a result beyond 32 bits is limited to INT32_MAX.
int32_t BarLengthSamples(int32_t tempo, int32_t beats, int32_t exponent);

// Blocks of equal nodes for one bar map: a map of many bars (a crafted file's bar grid holds
// hundreds of thousands) is filled and freed without a heap call per bar. One map's alone, so
// used by one thread at a time like the map itself.
class TBarNodePool {
public:
    explicit TBarNodePool(std::size_t nodeSize);
    TBarNodePool(const TBarNodePool&) = delete;
    TBarNodePool& operator=(const TBarNodePool&) = delete;

    std::size_t NodeSize() const { return FNodeSize; }
    void* Allocate();
    void Deallocate(void* node);

private:
    struct TFree {
        TFree* Next;
    };
    std::size_t FNodeSize;
    std::vector<std::unique_ptr<std::byte[]>> FBlocks;
    std::size_t FBlockNodes = 0; // nodes of the last block
    std::byte* FNext = nullptr;  // the last block's first unused node
    std::byte* FEnd = nullptr;
    TFree* FFree = nullptr;
};

// The bar map's allocator: single nodes from the map's own pool (made at its first node),
// anything else from the heap. A copied map gets a pool of its own; a moved or swapped one takes
// its pool along.
template <class T> class TBarAllocator {
public:
    using value_type = T;
    using propagate_on_container_copy_assignment = std::false_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using is_always_equal = std::false_type;

    TBarAllocator() noexcept = default;
    template <class U> TBarAllocator(const TBarAllocator<U>& other) noexcept : FPool(other.FPool) {}

    TBarAllocator select_on_container_copy_construction() const { return TBarAllocator(); }

    T* allocate(std::size_t n) {
        if (n == 1 && FromPool()) return static_cast<T*>(FPool->Allocate());
        return static_cast<T*>(::operator new (n * sizeof(T), std::align_val_t{alignof(T)}));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n == 1 && FPool && FPool->NodeSize() == PoolNodeSize())
            FPool->Deallocate(p);
        else
            ::operator delete (p, std::align_val_t{alignof(T)});
    }

    template <class U> bool operator==(const TBarAllocator<U>& other) const noexcept {
        return FPool == other.FPool;
    }

private:
    template <class U> friend class TBarAllocator;

    static constexpr std::size_t PoolNodeSize() {
        constexpr std::size_t align = alignof(std::max_align_t);
        return (sizeof(T) + align - 1) / align * align;
    }
    // Nodes of one size share the pool (the map allocates nothing else one at a time).
    bool FromPool() {
        if (alignof(T) > alignof(std::max_align_t)) return false;
        if (!FPool) FPool = std::make_shared<TBarNodePool>(PoolNodeSize());
        return FPool->NodeSize() == PoolNodeSize();
    }

    std::shared_ptr<TBarNodePool> FPool;
};

class TBars : public std::map<uint32_t, TBarInfo, std::less<uint32_t>,
                              TBarAllocator<std::pair<const uint32_t, TBarInfo>>> {
public:
    // Shortest bar the map keeps and the gap the export fills (half a second,
    // ten seconds).
    static constexpr int32_t MinBarLength = 11025;
    static constexpr int32_t MaxBarGap = 220500;

    // Inserts a bar; nothing when one stands at that position.  Its number
    // follows the previous bar's (a new first bar takes the number of the bar
    // after it); the bars after it are renumbered.  bar.Number is ignored.
    void AddBar(const TBar& bar);
    void AddBar(uint32_t position, int32_t beats) { AddBar(TBar{position, 0, beats}); }
    // Removes the bar at the position (nothing when none stands there); the
    // bars after it are renumbered from its number.
    void RemoveBar(uint32_t position);
    // Same position: replaces the beats of the bar there.  Otherwise removes
    // the bar at position and adds bar.
    void ChangeBar(uint32_t position, const TBar& bar);
    // Moves the bar at position (with its number and beats) to newPosition.
    void MoveBar(uint32_t position, uint32_t newPosition);
    // The bars that matter for the span from..to: the last at or before from
    // (or the first bar), every bar up to to, and the first after to.
    TBars CopyRange(uint32_t from, uint32_t to) const;
    // Removes every bar standing less than MinBarLength after the bar kept
    // before it.
    void RemoveCloseBars();
    // Prepares the bars of an export copy: a bar at 0, a bar at end, short
    // bars after the second removed, long gaps filled with bars of the
    // metre's length.  No filling when the metre gives no valid bar length.
    void NormalizeBars(int32_t beats, int32_t exponent, int32_t tempo, uint32_t end);

    // The bar at a position, if any, as a value.
    bool FindBar(uint32_t position, TBar& bar) const;

    // u32 count, then position and beats of every bar in position order.
    void Write(TBaseStream& s) const;
    // Reads a stored list into the map (a count of 0 leaves it untouched);
    // positions already present keep their entry.  Numbers follow position.
    void Read(TBaseStream& s);

private:
    // Renumbers the bars from it to the end, starting with number.
    void RenumberFrom(iterator it, int32_t number);
};
