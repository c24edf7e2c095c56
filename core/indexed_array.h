#pragma once

// A sorted array of pointers that stays cheap to change at any place.
//
// Elements are kept in Order::Less order in chunks of at most ChunkCapacity
// pointers, so an insertion or an erasure moves at most one chunk's pointers.
// The chunk sizes are summed in a binary indexed tree: a chunk's start index
// and the chunk holding an index are found in O(log chunks), and a change of
// one chunk's size costs as much, wherever it lies.  (Keeping a plain array of
// chunk starts would renumber every later chunk on each change, which makes
// removing a million notes from the front quadratic.)  Only a split, a merge
// or a removal of a chunk rebuilds the tree, in O(chunks), once per hundreds
// of changes.  Appending in order fills chunks densely, and so does inserting
// in reverse order at the front.
//
// Each chunk also keeps the largest Order::Weight of its elements when Order
// declares `static constexpr bool HasWeight = true`.  The note arrays use the
// notes' end times as weight, which lets a query skip every chunk whose notes
// have all ended before a time.
//
// The array does not own its elements.  Every element's order must stay fixed
// while it is inside; Reposition is the way to re-sort one that changed.
// Const members change nothing, so concurrent readers are safe.

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <tuple>
#include <vector>

namespace indexed_array_detail {
template <class Order>
concept HasWeight = requires { Order::HasWeight; } && Order::HasWeight;
}  // namespace indexed_array_detail

template <class T, class Order>
class TIndexedArray {
public:
    static constexpr int ChunkCapacity = 512;
    static constexpr bool Weighted = indexed_array_detail::HasWeight<Order>;
    // Departures of heaviest elements before a chunk's largest weight is scanned anew.
    static constexpr uint16_t StaleLimit = 16;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T*;
        using difference_type = std::ptrdiff_t;
        using pointer = T* const*;
        using reference = T* const&;

        const_iterator() = default;
        reference operator*() const { return (*FChunks)[FChunk][FOffset]; }
        const_iterator& operator++() {
            if (++FOffset == (*FChunks)[FChunk].size()) {
                ++FChunk;
                FOffset = 0;
            }
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const const_iterator& o) const { return FChunk == o.FChunk && FOffset == o.FOffset; }

    private:
        friend class TIndexedArray;
        const_iterator(const std::vector<std::vector<T*>>* chunks, size_t chunk, size_t offset)
            : FChunks(chunks), FChunk(chunk), FOffset(offset) {}
        const std::vector<std::vector<T*>>* FChunks = nullptr;
        size_t FChunk = 0;
        size_t FOffset = 0;
    };

    int Size() const { return FSize; }
    int size() const { return FSize; }
    bool Empty() const { return FSize == 0; }
    bool empty() const { return FSize == 0; }

    T* operator[](int index) const {
        assert(index >= 0 && index < FSize);
        const auto [c, off] = Locate(index);
        return FChunks[c][off];
    }
    T* Front() const { return FChunks.front().front(); }
    T* Back() const { return FChunks.back().back(); }

    const_iterator begin() const { return const_iterator(&FChunks, 0, 0); }
    const_iterator end() const { return const_iterator(&FChunks, FChunks.size(), 0); }
    // Iterator at an index (0..Size()).
    const_iterator At(int index) const {
        if (index >= FSize) return end();
        const auto [c, off] = Locate(index);
        return const_iterator(&FChunks, c, off);
    }

    // Inserts the item in order and returns its index.  An item already present
    // (the same object) is not inserted again; its index is returned.
    int Insert(T* item) {
        if (FSize == 0) {
            FChunks.emplace_back();
            FChunks.back().reserve(16);
            FChunks.back().push_back(item);
            if constexpr (Weighted) {
                FMax.push_back(Order::Weight(item));
                FStale.push_back(0);
            }
            FSize = 1;
            RebuildTree();
            return 0;
        }
        // Fast path: in-order appends (loading a file, building a piece).
        T* last = Back();
        if (!Order::Less(item, last)) {
            if (item == last) return FSize - 1;
            AppendAtEnd(item);
            return FSize - 1;
        }
        auto [c, off] = LowerBoundNear(item);
        if (off < FChunks[c].size() && FChunks[c][off] == item) return StartOf(c) + static_cast<int>(off);
        std::tie(c, off) = InsertAt(c, off, item);
        return StartOf(c) + static_cast<int>(off);
    }

    // Inserts the item in order, as Insert, without working out its index.
    void Add(T* item) {
        if (FSize == 0 || !Order::Less(item, Back())) {
            Insert(item);
            return;
        }
        const auto [c, off] = LowerBoundNear(item);
        if (off < FChunks[c].size() && FChunks[c][off] == item) return;
        InsertAt(c, off, item);
    }

    // Index of the item, or -1.  Found by its current order keys.
    int Find(const T* item) const {
        size_t c, off;
        if (!Locate(item, c, off)) return -1;
        return StartOf(c) + static_cast<int>(off);
    }

    // Takes the item out, found by its current order keys; false when it is
    // not inside.  Erase(Find(item)) without working out the index.
    bool Remove(const T* item) {
        if (FSize == 0 || Order::Less(item, Front()) || Order::Less(Back(), item)) return false;
        const auto [c, off] = LowerBoundNear(item);
        if (off >= FChunks[c].size() || FChunks[c][off] != item) return false;
        EraseAt(c, off, true);
        return true;
    }

    // Re-sorts the element at index after its order keys changed; returns its
    // new index.  A short move touches only the chunks between the two places.
    int Reposition(int index) {
        assert(index >= 0 && index < FSize);
        const auto [c, local] = Locate(index);
        auto& from = FChunks[c];
        T* item = from[local];
        if (from.size() == 1) {
            EraseAt(c, 0, false);
            return Insert(item);
        }
        from.erase(from.begin() + static_cast<std::ptrdiff_t>(local));
        --FSize;
        AddToTree(c, -1);
        size_t c2, off;
        if (!Order::Less(item, Back())) {
            c2 = FChunks.size() - 1;
            off = FChunks[c2].size();
        } else {
            std::tie(c2, off) = LowerBoundNear(item);
        }
        if (FChunks[c2].size() >= static_cast<size_t>(ChunkCapacity)) {
            // No room there: do it the long way.
            if constexpr (Weighted) {
                if (Order::Weight(item) >= FMax[c]) HeaviestLeft(c);
            }
            std::tie(c2, off) = InsertAt(c2, off, item);
            return StartOf(c2) + static_cast<int>(off);
        }
        auto& to = FChunks[c2];
        to.insert(to.begin() + static_cast<std::ptrdiff_t>(off), item);
        ++FSize;
        AddToTree(c2, 1);
        if constexpr (Weighted) {
            const uint32_t w = Order::Weight(item);
            FMax[c2] = std::max(FMax[c2], w);
            if (c2 != c && w >= FMax[c]) HeaviestLeft(c);
        }
        return StartOf(c2) + static_cast<int>(off);
    }

    void Erase(int index) {
        assert(index >= 0 && index < FSize);
        const auto [c, off] = Locate(index);
        EraseAt(c, off, true);
    }

    void Clear() {
        FChunks.clear();
        FTree.clear();
        FMax.clear();
        FStale.clear();
        FSize = 0;
    }

    // First index whose element does not satisfy pred; pred must hold on a
    // prefix of the array and fail on the rest.
    template <class Pred>
    int PartitionPoint(Pred pred) const {
        if (FSize == 0) return 0;
        // First chunk whose last element fails pred.
        size_t lo = 0, hi = FChunks.size();
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (pred(FChunks[mid].back()))
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo == FChunks.size()) return FSize;
        const auto& ch = FChunks[lo];
        const auto it = std::partition_point(ch.begin(), ch.end(), [&](T* x) { return pred(x); });
        return StartOf(lo) + static_cast<int>(it - ch.begin());
    }

    // Appends the elements from..to-1 to out (a vector of T*), chunk by chunk,
    // without touching the elements themselves.
    template <class Out>
    void AppendRange(Out& out, int from, int to) const {
        if (from < 0) from = 0;
        if (to > FSize) to = FSize;
        if (from >= to) return;
        auto [c, off] = Locate(from);
        int left = to - from;
        while (left > 0) {
            const auto& ch = FChunks[c];
            const size_t n = std::min(ch.size() - off, static_cast<size_t>(left));
            out.insert(out.end(), ch.begin() + static_cast<std::ptrdiff_t>(off),
                       ch.begin() + static_cast<std::ptrdiff_t>(off + n));
            left -= static_cast<int>(n);
            ++c;
            off = 0;
        }
    }

    // After the weight of the element at index changed from oldWeight.
    void UpdateWeight(int index, uint32_t oldWeight) {
        if constexpr (Weighted) {
            const auto [c, off] = Locate(index);
            const uint32_t w = Order::Weight(FChunks[c][off]);
            if (w >= FMax[c])
                FMax[c] = w;
            else if (oldWeight >= FMax[c])
                RecomputeMax(c);
        } else {
            (void)index;
            (void)oldWeight;
        }
    }

    // Calls f(element) for every element with index < endIndex in the chunks
    // whose largest weight is at least threshold, in index order.
    template <class F>
    void ForEachInHeavyChunks(int endIndex, uint32_t threshold, F&& f) const {
        static_assert(Weighted, "the array keeps no weights");
        if (endIndex <= 0) return;
        const auto [lastChunk, lastOffset] = Locate(endIndex - 1);
        for (size_t c = 0; c <= lastChunk; ++c) {
            if (FMax[c] < threshold) continue;
            const auto& ch = FChunks[c];
            const size_t n = c == lastChunk ? lastOffset + 1 : ch.size();
            for (size_t i = 0; i < n; ++i) f(ch[i]);
        }
    }

    // Bytes of the index structure itself (not the elements).
    size_t AllocatedBytes() const {
        size_t bytes = FChunks.capacity() * sizeof(std::vector<T*>) + FTree.capacity() * sizeof(int) +
                       FMax.capacity() * sizeof(uint32_t) + FStale.capacity() * sizeof(uint16_t);
        for (const auto& ch : FChunks) bytes += ch.capacity() * sizeof(T*);
        return bytes;
    }

private:
    // ---- chunk sizes in a binary indexed tree: FTree[i] (1-based) holds the
    // total size of the chunks i - lowbit(i) .. i - 1.

    static size_t LowBit(size_t i) { return i & (~i + 1); }

    void RebuildTree() {
        const size_t n = FChunks.size();
        FTree.assign(n + 1, 0);
        for (size_t i = 1; i <= n; ++i) {
            FTree[i] += static_cast<int>(FChunks[i - 1].size());
            const size_t parent = i + LowBit(i);
            if (parent <= n) FTree[parent] += FTree[i];
        }
    }

    void AddToTree(size_t c, int delta) {
        for (size_t i = c + 1; i < FTree.size(); i += LowBit(i)) FTree[i] += delta;
    }

    // Index of the first element of chunk c (c may be the chunk count).
    int StartOf(size_t c) const {
        int sum = 0;
        for (size_t i = c; i > 0; i -= LowBit(i)) sum += FTree[i];
        return sum;
    }

    // Chunk and offset of the element at index (0 <= index < Size()).
    std::pair<size_t, size_t> Locate(int index) const {
        const size_t n = FChunks.size();
        size_t pos = 0;
        int rest = index;
        for (size_t step = std::bit_floor(n); step > 0; step >>= 1) {
            if (pos + step <= n && FTree[pos + step] <= rest) {
                pos += step;
                rest -= FTree[pos];
            }
        }
        return {pos, static_cast<size_t>(rest)};
    }

    // Chunk and offset of the item itself; false when it is not inside.
    bool Locate(const T* item, size_t& c, size_t& off) const {
        if (FSize == 0) return false;
        if (Order::Less(item, Front())) return false;
        if (Order::Less(Back(), item)) return false;
        std::tie(c, off) = LowerBound(item);
        return off < FChunks[c].size() && FChunks[c][off] == item;
    }

    // Chunk and offset of the first element not less than item.  Only called
    // when item is not greater than the last element.
    std::pair<size_t, size_t> LowerBound(const T* item) const {
        const size_t c = FirstChunkNotBefore(item);
        return {c, LowerBoundIn(FChunks[c], item)};
    }

    // The first chunk whose last element is not less than item.
    size_t FirstChunkNotBefore(const T* item) const {
        size_t lo = 0, hi = FChunks.size() - 1;
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (Order::Less(FChunks[mid].back(), item))
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }

    // Offset of the first element of a chunk not less than item, by a
    // bisection without branches on the comparisons (they are unpredictable).
    static size_t LowerBoundIn(const std::vector<T*>& ch, const T* item) {
        if (ch.empty()) return 0;
        T* const* base = ch.data();
        size_t len = ch.size();
        while (len > 1) {
            const size_t half = len / 2;
            base = Order::Less(base[half - 1], item) ? base + half : base;
            len -= half;
        }
        return static_cast<size_t>(base - ch.data()) + (Order::Less(*base, item) ? 1 : 0);
    }

    // LowerBound for a change: runs of changes at one place (taking notes out
    // or putting them back in order) look at the chunk of the last change first.
    std::pair<size_t, size_t> LowerBoundNear(const T* item) {
        const size_t n = FChunks.size();
        size_t c = FHint;
        // The first chunk whose last element is not less than item.
        const auto fits = [&](size_t k) {
            return k < n && !Order::Less(FChunks[k].back(), item) && (k == 0 || Order::Less(FChunks[k - 1].back(), item));
        };
        if (!fits(c) && !fits(++c)) c = FirstChunkNotBefore(item);
        const auto& ch = FChunks[c];
        // Gallop out from the offset of the last change: the next one is
        // usually a few elements away, among pointers still in the cache.
        const size_t off = GallopIn(ch, item, c == FHint ? FHintOffset : 0);
        FHint = c;
        FHintOffset = off;
        return {c, off};
    }

    // Offset of the first element of a chunk not less than item, searched
    // outwards from offset `from` in steps of 1, 2, 4, ... and then bisected.
    static size_t GallopIn(const std::vector<T*>& ch, const T* item, size_t from) {
        const size_t n = ch.size();
        if (from > n) from = n;
        size_t lo, hi;  // the answer lies in lo..hi
        if (from < n && Order::Less(ch[from], item)) {
            lo = from + 1;
            hi = n;
            for (size_t step = 1; from + step < n; step *= 2) {
                if (!Order::Less(ch[from + step], item)) {
                    hi = from + step;
                    break;
                }
                lo = from + step + 1;
            }
        } else {
            lo = 0;
            hi = from;
            for (size_t step = 1; step <= from; step *= 2) {
                if (Order::Less(ch[from - step], item)) {
                    lo = from - step + 1;
                    break;
                }
                hi = from - step;
            }
        }
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (Order::Less(ch[mid], item))
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }

    void AppendAtEnd(T* item) {
        if (FChunks.back().size() >= static_cast<size_t>(ChunkCapacity)) {
            FChunks.emplace_back();
            FChunks.back().reserve(ChunkCapacity);
            if constexpr (Weighted) {
                FMax.push_back(0);
                FStale.push_back(0);
            }
            // The new, empty last chunk's tree entry sums the chunks it covers.
            const size_t i = FChunks.size();
            FTree.push_back(FSize - StartOf(i - LowBit(i)));
        }
        FChunks.back().push_back(item);
        if constexpr (Weighted) FMax.back() = std::max(FMax.back(), Order::Weight(item));
        ++FSize;
        AddToTree(FChunks.size() - 1, 1);
    }

    // Inserts the item at offset off of chunk c; returns where it went.
    std::pair<size_t, size_t> InsertAt(size_t c, size_t off, T* item) {
        if (FChunks[c].size() >= static_cast<size_t>(ChunkCapacity)) {
            if (off == 0 && c > 0 && FChunks[c - 1].size() < static_cast<size_t>(ChunkCapacity)) {
                // The same place at the end of the chunk before, which has room.
                --c;
                off = FChunks[c].size();
            } else if (off == 0) {
                // A new chunk in front: inserting in reverse order (an undone
                // deletion puts its notes back last to first) fills it densely.
                NewChunkAt(c);
            } else {
                // Near the end of the last chunk (a piece added in time order
                // puts its end events there) the tail alone moves, so chunks
                // stay full.
                const bool tail = c + 1 == FChunks.size() && off >= FChunks[c].size() / 2;
                const size_t at = tail ? off : FChunks[c].size() / 2;
                Split(c, at);
                if (off > at || (tail && off == at)) {
                    off -= at;
                    ++c;
                }
            }
        }
        auto& ch = FChunks[c];
        ch.insert(ch.begin() + static_cast<std::ptrdiff_t>(off), item);
        if constexpr (Weighted) FMax[c] = std::max(FMax[c], Order::Weight(item));
        ++FSize;
        AddToTree(c, 1);
        return {c, off};
    }

    void NewChunkAt(size_t c) {
        std::vector<T*> fresh;
        fresh.reserve(ChunkCapacity / 8);
        FChunks.insert(FChunks.begin() + static_cast<std::ptrdiff_t>(c), std::move(fresh));
        if constexpr (Weighted) {
            FMax.insert(FMax.begin() + static_cast<std::ptrdiff_t>(c), 0);
            FStale.insert(FStale.begin() + static_cast<std::ptrdiff_t>(c), 0);
        }
        RebuildTree();
    }

    // Moves the elements from index `half` of chunk c into a new chunk after it.
    void Split(size_t c, size_t half) {
        auto& ch = FChunks[c];
        std::vector<T*> right;
        right.reserve(ChunkCapacity);
        right.assign(ch.begin() + static_cast<std::ptrdiff_t>(half), ch.end());
        ch.resize(half);
        FChunks.insert(FChunks.begin() + static_cast<std::ptrdiff_t>(c) + 1, std::move(right));
        if constexpr (Weighted) {
            FMax.insert(FMax.begin() + static_cast<std::ptrdiff_t>(c) + 1, 0);
            FStale.insert(FStale.begin() + static_cast<std::ptrdiff_t>(c) + 1, 0);
            RecomputeMax(c);
            RecomputeMax(c + 1);
        }
        RebuildTree();
    }

    void EraseAt(size_t c, size_t off, bool mayMerge) {
        auto& ch = FChunks[c];
        const auto pos = ch.begin() + static_cast<std::ptrdiff_t>(off);
        bool wasMax = false;
        if constexpr (Weighted) wasMax = Order::Weight(*pos) >= FMax[c];
        ch.erase(pos);
        --FSize;
        if (ch.empty()) {
            RemoveChunk(c);
            return;
        }
        AddToTree(c, -1);
        if constexpr (Weighted) {
            if (wasMax) HeaviestLeft(c);
        }
        // Keep chunks from thinning out after many erasures.
        if (mayMerge && ch.size() < static_cast<size_t>(ChunkCapacity / 8)) {
            if (c + 1 < FChunks.size() && ch.size() + FChunks[c + 1].size() <= static_cast<size_t>(ChunkCapacity))
                MergeWithNext(c);
            else if (c > 0 && ch.size() + FChunks[c - 1].size() <= static_cast<size_t>(ChunkCapacity))
                MergeWithNext(c - 1);
        }
    }

    void MergeWithNext(size_t c) {
        auto& a = FChunks[c];
        auto& b = FChunks[c + 1];
        a.insert(a.end(), b.begin(), b.end());
        if constexpr (Weighted) {
            FMax[c] = std::max(FMax[c], FMax[c + 1]);
            FStale[c] = std::max(FStale[c], FStale[c + 1]);
        }
        RemoveChunk(c + 1);
    }

    void RemoveChunk(size_t c) {
        FChunks.erase(FChunks.begin() + static_cast<std::ptrdiff_t>(c));
        if constexpr (Weighted) {
            FMax.erase(FMax.begin() + static_cast<std::ptrdiff_t>(c));
            FStale.erase(FStale.begin() + static_cast<std::ptrdiff_t>(c));
        }
        if (FChunks.empty())
            FTree.clear();
        else
            RebuildTree();
    }

    void RecomputeMax(size_t c) {
        if constexpr (Weighted) {
            uint32_t m = 0;
            for (T* x : FChunks[c]) m = std::max(m, Order::Weight(x));
            FMax[c] = m;
            FStale[c] = 0;
        }
    }

    // An element as heavy as the chunk's largest weight has left chunk c.  The
    // old weight stays a valid upper bound for the queries, so the exact
    // value, a scan of the whole chunk, is worked out only after several such
    // departures: taking notes out last to first would otherwise scan the
    // chunk for nearly every one.
    void HeaviestLeft(size_t c) {
        if (++FStale[c] >= StaleLimit) RecomputeMax(c);
    }

    std::vector<std::vector<T*>> FChunks;
    std::vector<int> FTree;      // chunk sizes, see RebuildTree; one more entry than chunks
    std::vector<uint32_t> FMax;  // used only when Weighted: at least the largest weight of each chunk
    std::vector<uint16_t> FStale;  // departures of a heaviest element since FMax was exact
    int FSize = 0;
    // Chunk and offset of the last change found by LowerBoundNear; only a
    // guess, checked before use.
    size_t FHint = 0;
    size_t FHintOffset = 0;
};
