#pragma once

// A sorted array of pointers that stays cheap to change at any place.
//
// Elements are kept in Order::Less order in chunks of at most ChunkCapacity
// pointers, with the start index of every chunk alongside, so an insertion or
// an erasure moves at most one chunk's pointers and index access is a
// bisection over the chunk starts.  Appending in order fills chunks densely.
//
// Each chunk also keeps the largest Order::Weight of its elements when Order
// declares `static constexpr bool HasWeight = true`.  The note arrays use the
// notes' end times as weight, which lets a query skip every chunk whose notes
// have all ended before a time.
//
// The array does not own its elements.  Every element's order must stay fixed
// while it is inside; Reposition is the way to re-sort one that changed.

#include <algorithm>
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
        const size_t c = ChunkOf(index);
        return FChunks[c][static_cast<size_t>(index - FStarts[c])];
    }
    T* Front() const { return FChunks.front().front(); }
    T* Back() const { return FChunks.back().back(); }

    const_iterator begin() const { return const_iterator(&FChunks, 0, 0); }
    const_iterator end() const { return const_iterator(&FChunks, FChunks.size(), 0); }
    // Iterator at an index (0..Size()).
    const_iterator At(int index) const {
        if (index >= FSize) return end();
        const size_t c = ChunkOf(index);
        return const_iterator(&FChunks, c, static_cast<size_t>(index - FStarts[c]));
    }

    // Inserts the item in order and returns its index.  An item already present
    // (the same object) is not inserted again; its index is returned.
    int Insert(T* item) {
        if (FSize == 0) {
            FChunks.emplace_back();
            FChunks.back().reserve(16);
            FChunks.back().push_back(item);
            FStarts.push_back(0);
            if constexpr (Weighted) FMax.push_back(Order::Weight(item));
            FSize = 1;
            return 0;
        }
        // Fast path: in-order appends (loading a file, building a piece).
        T* last = Back();
        if (!Order::Less(item, last)) {
            if (item == last) return FSize - 1;
            AppendAtEnd(item);
            return FSize - 1;
        }
        auto [c, off] = LowerBound(item);
        if (off < FChunks[c].size() && FChunks[c][off] == item) return FStarts[c] + static_cast<int>(off);
        return InsertAt(c, off, item);
    }

    // Index of the item, or -1.  Found by its current order keys.
    int Find(const T* item) const {
        if (FSize == 0) return -1;
        if (Order::Less(item, Front())) return -1;
        if (Order::Less(Back(), item)) return -1;
        auto [c, off] = LowerBound(item);
        if (off < FChunks[c].size() && FChunks[c][off] == item) return FStarts[c] + static_cast<int>(off);
        return -1;
    }

    // Re-sorts the element at index after its order keys changed; returns its
    // new index.  A short move touches only the chunks between the two places.
    int Reposition(int index) {
        assert(index >= 0 && index < FSize);
        const size_t c = ChunkOf(index);
        auto& from = FChunks[c];
        if (from.size() == 1) {
            T* item = from.front();
            EraseAt(index, false);
            return Insert(item);
        }
        const size_t local = static_cast<size_t>(index - FStarts[c]);
        T* item = from[local];
        from.erase(from.begin() + static_cast<std::ptrdiff_t>(local));
        // The chunk starts after c are one too high until fixed below.
        size_t c2, off;
        if (!Order::Less(item, Back())) {
            c2 = FChunks.size() - 1;
            off = FChunks[c2].size();
        } else {
            std::tie(c2, off) = LowerBound(item);
        }
        if (FChunks[c2].size() >= static_cast<size_t>(ChunkCapacity)) {
            // No room there: do it the long way.
            for (size_t k = c + 1; k < FStarts.size(); ++k) --FStarts[k];
            --FSize;
            if constexpr (Weighted) RecomputeMax(c);
            return InsertAt(c2, off, item);
        }
        auto& to = FChunks[c2];
        to.insert(to.begin() + static_cast<std::ptrdiff_t>(off), item);
        if (c2 > c)
            for (size_t k = c + 1; k <= c2; ++k) --FStarts[k];
        else if (c2 < c)
            for (size_t k = c2 + 1; k <= c; ++k) ++FStarts[k];
        if constexpr (Weighted) {
            const uint32_t w = Order::Weight(item);
            FMax[c2] = std::max(FMax[c2], w);
            if (c2 != c && w >= FMax[c]) RecomputeMax(c);
        }
        return FStarts[c2] + static_cast<int>(off);
    }

    void Erase(int index) { EraseAt(index, true); }

    void Clear() {
        FChunks.clear();
        FStarts.clear();
        FMax.clear();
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
        return FStarts[lo] + static_cast<int>(it - ch.begin());
    }

    // Appends the elements from..to-1 to out (a vector of T*), chunk by chunk,
    // without touching the elements themselves.
    template <class Out>
    void AppendRange(Out& out, int from, int to) const {
        if (from < 0) from = 0;
        if (to > FSize) to = FSize;
        if (from >= to) return;
        size_t c = ChunkOf(from);
        size_t off = static_cast<size_t>(from - FStarts[c]);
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
            const size_t c = ChunkOf(index);
            const uint32_t w = Order::Weight((*this)[index]);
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
        const size_t lastChunk = ChunkOf(endIndex - 1);
        for (size_t c = 0; c <= lastChunk; ++c) {
            if (FMax[c] < threshold) continue;
            const auto& ch = FChunks[c];
            const size_t n = c == lastChunk ? static_cast<size_t>(endIndex - FStarts[c]) : ch.size();
            for (size_t i = 0; i < n; ++i) f(ch[i]);
        }
    }

    // Bytes of the index structure itself (not the elements).
    size_t AllocatedBytes() const {
        size_t bytes = FChunks.capacity() * sizeof(std::vector<T*>) + FStarts.capacity() * sizeof(int) +
                       FMax.capacity() * sizeof(uint32_t);
        for (const auto& ch : FChunks) bytes += ch.capacity() * sizeof(T*);
        return bytes;
    }

private:
    size_t ChunkOf(int index) const {
        // Last chunk whose start is <= index.
        const auto it = std::upper_bound(FStarts.begin(), FStarts.end(), index);
        return static_cast<size_t>(it - FStarts.begin()) - 1;
    }

    // Chunk and offset of the first element not less than item.  Only called
    // when item is not greater than the last element.
    std::pair<size_t, size_t> LowerBound(const T* item) const {
        size_t lo = 0, hi = FChunks.size() - 1;
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (Order::Less(FChunks[mid].back(), item))
                lo = mid + 1;
            else
                hi = mid;
        }
        const auto& ch = FChunks[lo];
        const auto it = std::lower_bound(ch.begin(), ch.end(), item,
                                         [](const T* a, const T* b) { return Order::Less(a, b); });
        return {lo, static_cast<size_t>(it - ch.begin())};
    }

    void AppendAtEnd(T* item) {
        if (FChunks.back().size() >= static_cast<size_t>(ChunkCapacity)) {
            FChunks.emplace_back();
            FChunks.back().reserve(ChunkCapacity);
            FStarts.push_back(FSize);
            if constexpr (Weighted) FMax.push_back(0);
        }
        FChunks.back().push_back(item);
        if constexpr (Weighted) FMax.back() = std::max(FMax.back(), Order::Weight(item));
        ++FSize;
    }

    int InsertAt(size_t c, size_t off, T* item) {
        if (FChunks[c].size() >= static_cast<size_t>(ChunkCapacity)) {
            // Near the end of the last chunk (a piece added in time order puts
            // its end events there) the tail alone moves, so chunks stay full.
            const bool tail = c + 1 == FChunks.size() && off >= FChunks[c].size() / 2;
            const size_t at = tail ? off : FChunks[c].size() / 2;
            Split(c, at);
            if (off > at || (tail && off == at)) {
                off -= at;
                ++c;
            }
        }
        auto& ch = FChunks[c];
        ch.insert(ch.begin() + static_cast<std::ptrdiff_t>(off), item);
        if constexpr (Weighted) FMax[c] = std::max(FMax[c], Order::Weight(item));
        for (size_t k = c + 1; k < FStarts.size(); ++k) ++FStarts[k];
        ++FSize;
        return FStarts[c] + static_cast<int>(off);
    }

    // Moves the elements from index `half` of chunk c into a new chunk after it.
    void Split(size_t c, size_t half) {
        auto& ch = FChunks[c];
        std::vector<T*> right;
        right.reserve(ChunkCapacity);
        right.assign(ch.begin() + static_cast<std::ptrdiff_t>(half), ch.end());
        ch.resize(half);
        const int rightStart = FStarts[c] + static_cast<int>(half);
        FChunks.insert(FChunks.begin() + static_cast<std::ptrdiff_t>(c) + 1, std::move(right));
        FStarts.insert(FStarts.begin() + static_cast<std::ptrdiff_t>(c) + 1, rightStart);
        if constexpr (Weighted) {
            FMax.insert(FMax.begin() + static_cast<std::ptrdiff_t>(c) + 1, 0);
            RecomputeMax(c);
            RecomputeMax(c + 1);
        }
    }

    void EraseAt(int index, bool mayMerge) {
        assert(index >= 0 && index < FSize);
        size_t c = ChunkOf(index);
        auto& ch = FChunks[c];
        const auto pos = ch.begin() + (index - FStarts[c]);
        bool wasMax = false;
        if constexpr (Weighted) wasMax = Order::Weight(*pos) >= FMax[c];
        ch.erase(pos);
        for (size_t k = c + 1; k < FStarts.size(); ++k) --FStarts[k];
        --FSize;
        if (ch.empty()) {
            RemoveChunk(c);
            return;
        }
        if constexpr (Weighted) {
            if (wasMax) RecomputeMax(c);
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
        if constexpr (Weighted) FMax[c] = std::max(FMax[c], FMax[c + 1]);
        RemoveChunk(c + 1);
    }

    void RemoveChunk(size_t c) {
        FChunks.erase(FChunks.begin() + static_cast<std::ptrdiff_t>(c));
        FStarts.erase(FStarts.begin() + static_cast<std::ptrdiff_t>(c));
        if constexpr (Weighted) FMax.erase(FMax.begin() + static_cast<std::ptrdiff_t>(c));
    }

    void RecomputeMax(size_t c) {
        if constexpr (Weighted) {
            uint32_t m = 0;
            for (T* x : FChunks[c]) m = std::max(m, Order::Weight(x));
            FMax[c] = m;
        }
    }

    std::vector<std::vector<T*>> FChunks;
    std::vector<int> FStarts;
    std::vector<uint32_t> FMax;  // used only when Weighted
    int FSize = 0;
};
