#pragma once

// A sorted array of pointers that stays cheap to change at any place.
//
// Elements are kept in Order::Less order in chunks of at most ChunkCapacity
// pointers, each with free room on both sides, so an insertion or an erasure
// moves at most the shorter part of one chunk.  The chunk sizes are summed in
// a binary indexed tree: a chunk's start index and the chunk holding an index
// are found in O(log chunks), and a change of one chunk's size costs as much,
// wherever it lies.  (A plain array of chunk starts would renumber every later
// chunk on each change, which makes taking a million notes out one by one
// quadratic.)  A split, merge or removal of a chunk rebuilds the tree in
// O(chunks), once per hundreds of changes; splitting the last chunk does not.
//
// Changes found by their element (Add, Remove, Insert, FindPlace) look first
// near the chunks and offsets of the last two changes (a removal compares the
// pointers there, an insertion searches outwards from there), so a run of
// changes at one place (deleting a selection, putting it back) costs a few
// comparisons each.  A full chunk gives its first or last few
// elements to its neighbour (or a new chunk) when the change is near its edge
// and splits in half otherwise: appending in order, and inserting in reverse
// order before a place, both fill chunks densely.
//
// Each chunk also keeps an upper bound of the Order::Weight of its elements
// when Order declares `static constexpr bool HasWeight = true`: exact after
// insertions and weight updates, possibly too high for a while after the
// heaviest elements left.  The note arrays use the notes' end times as
// weight, which lets a query skip every chunk whose notes have all ended
// before a time.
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
#include <utility>
#include <vector>

namespace indexed_array_detail {
template <class Order>
concept HasWeight = requires {
    Order::HasWeight;
}
&&Order::HasWeight;

// One chunk: up to MaxCapacity pointers in a buffer with room on both sides,
// so an insertion or an erasure moves whichever part of the chunk is shorter.
// Taking pointers off the front therefore costs as little as off the back.
// The part of the vector interface the array uses.
template <class T, size_t MaxCapacity> class TChunk {
public:
    TChunk() = default;
    TChunk(const TChunk& other) { *this = other; }
    TChunk(TChunk&& other) noexcept
        : FBuf(std::exchange(other.FBuf, nullptr)), FBegin(std::exchange(other.FBegin, 0)),
          FCount(std::exchange(other.FCount, 0)), FCap(std::exchange(other.FCap, 0)) {}
    TChunk& operator=(const TChunk& other) {
        if (this != &other) {
            clear();
            reserve(other.FCount);
            assign(other.begin(), other.end());
        }
        return *this;
    }
    TChunk& operator=(TChunk&& other) noexcept {
        if (this != &other) {
            delete[] FBuf;
            FBuf = std::exchange(other.FBuf, nullptr);
            FBegin = std::exchange(other.FBegin, 0);
            FCount = std::exchange(other.FCount, 0);
            FCap = std::exchange(other.FCap, 0);
        }
        return *this;
    }
    ~TChunk() { delete[] FBuf; }

    size_t size() const { return FCount; }
    bool empty() const { return FCount == 0; }
    size_t capacity() const { return FCap; }
    T* const* begin() const { return FBuf + FBegin; }
    T* const* end() const { return FBuf + FBegin + FCount; }
    T* const* data() const { return begin(); }
    T* const& operator[](size_t i) const { return FBuf[FBegin + i]; }
    T* front() const { return FBuf[FBegin]; }
    T* back() const { return FBuf[FBegin + FCount - 1]; }

    void clear() {
        delete[] FBuf;
        FBuf = nullptr;
        FBegin = FCount = FCap = 0;
    }

    // Room for n pointers; the current ones move to the front of the buffer,
    // or to its back with atBack (for a chunk that grows at its front).
    void reserve(size_t n, bool atBack = false) {
        if (n <= FCap) return;
        T** buf = new T*[n];
        const size_t begin = atBack ? n - FCount : 0;
        std::copy(BeginPtr(), EndPtr(), buf + begin);
        delete[] FBuf;
        FBuf = buf;
        FBegin = static_cast<uint32_t>(begin);
        FCap = static_cast<uint32_t>(n);
    }

    void push_back(T* item) { insert(end(), item); }

    // Appends where the buffer has room after the last pointer.
    void PushBackInRoom(T* item) {
        assert(FBegin + FCount < FCap);
        FBuf[FBegin + FCount++] = item;
    }

    void insert(T* const* pos, T* item) {
        const size_t off = static_cast<size_t>(pos - begin());
        const bool front = off < FCount - off; // the part before pos is the shorter one
        if (FCount == FCap) reserve(std::min(std::max<size_t>(16, 2 * FCap), MaxCapacity), front);
        assert(FCount < FCap);
        if (front ? FBegin == 0 : FBegin + FCount == FCap) {
            // No room on that side: split the free room evenly between the two.
            const size_t room = FCap - FCount;
            const size_t begin = front ? (room + 1) / 2 : room / 2;
            T** to = FBuf + begin;
            if (to < BeginPtr())
                std::copy(BeginPtr(), EndPtr(), to);
            else
                std::copy_backward(BeginPtr(), EndPtr(), to + FCount);
            FBegin = static_cast<uint32_t>(begin);
        }
        if (front) {
            std::copy(BeginPtr(), BeginPtr() + off, BeginPtr() - 1);
            --FBegin;
        } else {
            std::copy_backward(BeginPtr() + off, EndPtr(), EndPtr() + 1);
        }
        FBuf[FBegin + off] = item;
        ++FCount;
    }

    void erase(T* const* pos) {
        const size_t off = static_cast<size_t>(pos - begin());
        if (off < FCount - 1 - off) {
            std::copy_backward(BeginPtr(), BeginPtr() + off, BeginPtr() + off + 1);
            ++FBegin;
        } else {
            std::copy(BeginPtr() + off + 1, EndPtr(), BeginPtr() + off);
        }
        if (--FCount == 0) FBegin = 0;
    }

    // Appends first..last (pos must be end()).
    void insert(T* const* pos, T* const* first, T* const* last) {
        assert(pos == end());
        (void)pos;
        const size_t n = static_cast<size_t>(last - first);
        if (FCount + n > FCap)
            reserve(std::min(std::max(FCount + n, 2 * static_cast<size_t>(FCap)), MaxCapacity));
        if (FBegin + FCount + n > FCap) {
            std::copy(BeginPtr(), EndPtr(), FBuf);
            FBegin = 0;
        }
        std::copy(first, last, EndPtr());
        FCount += static_cast<uint32_t>(n);
    }

    // Puts first..last in front of the pointers there.
    void Prepend(T* const* first, T* const* last) {
        const size_t n = static_cast<size_t>(last - first);
        if (FCount + n > FCap)
            reserve(std::min(std::max(FCount + n, 2 * static_cast<size_t>(FCap)), MaxCapacity),
                    true);
        if (FBegin < n) {
            const size_t begin = FCap - FCount;
            std::copy_backward(BeginPtr(), EndPtr(), FBuf + FCap);
            FBegin = static_cast<uint32_t>(begin);
        }
        FBegin -= static_cast<uint32_t>(n);
        FCount += static_cast<uint32_t>(n);
        std::copy(first, last, BeginPtr());
    }

    // Keeps, in order, the pointers for which pred is false; the others are
    // appended to taken when it is given.
    template <class Pred> void RemoveIf(Pred pred, std::vector<T*>* taken) {
        T** to = BeginPtr();
        for (T** from = BeginPtr(); from != EndPtr(); ++from)
            if (!pred(*from))
                *to++ = *from;
            else if (taken)
                taken->push_back(*from);
        FCount = static_cast<uint32_t>(to - BeginPtr());
        if (FCount == 0) FBegin = 0;
    }

    // Drops the first n pointers (n <= size()).
    void DropFront(size_t n) {
        assert(n <= FCount);
        FBegin += static_cast<uint32_t>(n);
        FCount -= static_cast<uint32_t>(n);
        if (FCount == 0) FBegin = 0;
    }

    void assign(T* const* first, T* const* last) {
        FBegin = FCount = 0;
        insert(end(), first, last);
    }

    // Keeps the first n pointers (n <= size()).
    void resize(size_t n) {
        assert(n <= FCount);
        FCount = static_cast<uint32_t>(n);
        if (FCount == 0) FBegin = 0;
    }

private:
    T** BeginPtr() { return FBuf + FBegin; }
    T** EndPtr() { return FBuf + FBegin + FCount; }

    T** FBuf = nullptr;
    uint32_t FBegin = 0;
    uint32_t FCount = 0;
    uint32_t FCap = 0;
};
} // namespace indexed_array_detail

template <class T, class Order> class TIndexedArray {
public:
    static constexpr int ChunkCapacity = 512;
    static constexpr bool Weighted = indexed_array_detail::HasWeight<Order>;
    using Chunk = indexed_array_detail::TChunk<T, ChunkCapacity>;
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
        bool operator==(const const_iterator& o) const {
            return FChunk == o.FChunk && FOffset == o.FOffset;
        }

    private:
        friend class TIndexedArray;
        const_iterator(const std::vector<Chunk>* chunks, size_t chunk, size_t offset)
            : FChunks(chunks), FChunk(chunk), FOffset(offset) {}
        const std::vector<Chunk>* FChunks = nullptr;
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
    // The elements chunk by chunk, in order: for a walk over all of them that reads ahead.
    size_t SpanCount() const { return FChunks.size(); }
    std::pair<T* const*, T* const*> Span(size_t chunk) const {
        return {FChunks[chunk].begin(), FChunks[chunk].end()};
    }
    // Iterator at an index (0..Size()).
    const_iterator At(int index) const {
        if (index >= FSize) return end();
        const auto [c, off] = Locate(index);
        return const_iterator(&FChunks, c, off);
    }

    // Inserts the item in order and returns its index.  An item already present
    // (the same object) is not inserted again; its index is returned.
    int Insert(T* item) {
        const auto [c, off] = InsertItem(item);
        return StartOf(c) + static_cast<int>(off);
    }

    // Inserts the item in order, as Insert, without working out its index.
    void Add(T* item) { InsertItem(item); }

    // Where an element is: a chunk and an offset in it.  Valid until the next
    // change of the array.
    struct TPlace {
        size_t Chunk = 0;
        size_t Offset = 0;
    };

    // The place of the item, found by its current order keys; false when it
    // is not inside.  With RepositionAt and UpdateWeightAt, the way to change
    // an element's keys without working out any index.
    bool FindPlace(const T* item, TPlace& place) {
        if (FSize == 0) return false;
        const auto [c, off] = FindNear(item);
        if (off >= FChunks[c].size() || FChunks[c][off] != item) return false;
        place = {c, off};
        return true;
    }

    // Re-sorts the element at the place after its order keys changed.
    void RepositionAt(TPlace place) { RepositionFrom(place.Chunk, place.Offset); }

    // After the weight of the element at the place changed from oldWeight.
    void UpdateWeightAt(TPlace place, uint32_t oldWeight) {
        if constexpr (Weighted) {
            const size_t c = place.Chunk;
            const uint32_t w = Order::Weight(FChunks[c][place.Offset]);
            if (w >= FMax[c])
                FMax[c] = w;
            else if (oldWeight >= FMax[c])
                RecomputeMax(c);
        } else {
            (void)place;
            (void)oldWeight;
        }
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
        // An item outside the range lands before the first or after the last element.
        if (FSize == 0) return false;
        const auto [c, off] = FindNear(item);
        if (off >= FChunks[c].size() || FChunks[c][off] != item) return false;
        EraseAt(c, off, true);
        return true;
    }

    // Re-sorts the element at index after its order keys changed; returns its
    // new index.  A short move touches only the chunks between the two places.
    int Reposition(int index) {
        assert(index >= 0 && index < FSize);
        const auto [c, local] = Locate(index);
        const auto [c2, off] = RepositionFrom(c, local);
        return StartOf(c2) + static_cast<int>(off);
    }

    void Erase(int index) {
        assert(index >= 0 && index < FSize);
        const auto [c, off] = Locate(index);
        EraseAt(c, off, true);
    }

    // Takes out every element for which pred is true, in one pass, and
    // appends them in order to taken when it is given; the chunks left are
    // packed together again.  For removing many at once.
    template <class Pred> void RemoveIf(Pred pred, std::vector<T*>* taken = nullptr) {
        size_t kept = 0;
        FSize = 0;
        for (size_t c = 0; c < FChunks.size(); ++c) {
            Chunk& ch = FChunks[c];
            ch.RemoveIf(pred, taken);
            FSize += static_cast<int>(ch.size());
            if (ch.empty()) continue;
            if (kept > 0 &&
                FChunks[kept - 1].size() + ch.size() <= static_cast<size_t>(ChunkCapacity)) {
                FChunks[kept - 1].insert(FChunks[kept - 1].end(), ch.begin(), ch.end());
                continue;
            }
            if (kept != c) FChunks[kept] = std::move(ch);
            ++kept;
        }
        FChunks.resize(kept);
        if constexpr (Weighted) {
            FMax.assign(kept, 0);
            FStale.assign(kept, 0);
            for (size_t c = 0; c < kept; ++c)
                RecomputeMax(c);
        }
        if (kept == 0)
            FTree.clear();
        else
            RebuildTree();
        FHint = FHintOffset = FHintBefore = FHintOffsetBefore = 0;
    }

    // Inserts items that are in order and not inside, in one pass that merges
    // them with the elements and packs the chunks full.  For adding many at once.
    void AddSorted(const std::vector<T*>& items) {
        if (items.empty()) return;
        std::vector<Chunk> merged;
        merged.reserve((static_cast<size_t>(FSize) + items.size()) / ChunkCapacity + 1);
        Chunk chunk;
        chunk.reserve(ChunkCapacity);
        const auto put = [&](T* x) {
            if (chunk.size() == static_cast<size_t>(ChunkCapacity)) {
                merged.push_back(std::move(chunk));
                chunk = Chunk();
                chunk.reserve(ChunkCapacity);
            }
            chunk.push_back(x);
        };
        auto it = begin();
        const auto stop = end();
        size_t i = 0;
        while (it != stop || i < items.size()) {
            if (i == items.size() || (it != stop && Order::Less(*it, items[i]))) {
                put(*it);
                ++it;
            } else {
                assert(it == stop || *it != items[i]);
                put(items[i++]);
            }
        }
        merged.push_back(std::move(chunk));
        FChunks = std::move(merged);
        FSize += static_cast<int>(items.size());
        if constexpr (Weighted) {
            FMax.assign(FChunks.size(), 0);
            FStale.assign(FChunks.size(), 0);
            for (size_t c = 0; c < FChunks.size(); ++c)
                RecomputeMax(c);
        }
        RebuildTree();
        FHint = FHintOffset = FHintBefore = FHintOffsetBefore = 0;
    }

    // Fills an empty array from items handed over in order, packing the chunks full, without
    // the per-item search and tree update of Add: for building an index from a sequence already
    // sorted.  Nothing else may use the array until Finish; left unfinished (an exception), the
    // array is fit only for Clear.
    class TAppender {
    public:
        explicit TAppender(TIndexedArray& array) : FArray(array) { assert(array.Empty()); }
        TAppender(const TAppender&) = delete;
        TAppender& operator=(const TAppender&) = delete;
        ~TAppender() = default;

        void Append(T* item) {
            auto& chunks = FArray.FChunks;
            if (FRoom == 0) {
                chunks.emplace_back();
                chunks.back().reserve(ChunkCapacity);
                if constexpr (Weighted) {
                    FArray.FMax.push_back(0);
                    FArray.FStale.push_back(0);
                }
                FRoom = ChunkCapacity;
            }
            assert(FLast == nullptr || !Order::Less(item, FLast));
            chunks.back().PushBackInRoom(item);
            if constexpr (Weighted)
                FArray.FMax.back() = std::max(FArray.FMax.back(), Order::Weight(item));
            --FRoom;
            ++FArray.FSize;
            FLast = item;
        }

        void Finish() {
            if (FDone) return;
            FDone = true;
            if (FArray.FChunks.empty()) return;
            FArray.RebuildTree();
            FArray.FHint = FArray.FHintOffset = FArray.FHintBefore = FArray.FHintOffsetBefore = 0;
        }

    private:
        TIndexedArray& FArray;
        size_t FRoom = 0;
        bool FDone = false;
        T* FLast = nullptr;
    };

    void Clear() {
        FChunks.clear();
        FTree.clear();
        FMax.clear();
        FStale.clear();
        FSize = 0;
    }

    // First index whose element does not satisfy pred; pred must hold on a
    // prefix of the array and fail on the rest.
    template <class Pred> int PartitionPoint(Pred pred) const {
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
    template <class Out> void AppendRange(Out& out, int from, int to) const {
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
        const auto [c, off] = Locate(index);
        UpdateWeightAt({c, off}, oldWeight);
    }

    // Calls f(element) for every element with index < endIndex in the chunks
    // whose largest weight is at least threshold, in index order.
    template <class F> void ForEachInHeavyChunks(int endIndex, uint32_t threshold, F&& f) const {
        static_assert(Weighted, "the array keeps no weights");
        if (endIndex <= 0) return;
        const auto [lastChunk, lastOffset] = Locate(endIndex - 1);
        for (size_t c = 0; c <= lastChunk; ++c) {
            if (FMax[c] < threshold) continue;
            const auto& ch = FChunks[c];
            const size_t n = c == lastChunk ? lastOffset + 1 : ch.size();
            for (size_t i = 0; i < n; ++i)
                f(ch[i]);
        }
    }

    // Bytes of the index structure itself (not the elements).
    size_t AllocatedBytes() const {
        size_t bytes = FChunks.capacity() * sizeof(Chunk) + FTree.capacity() * sizeof(int) +
                       FMax.capacity() * sizeof(uint32_t) + FStale.capacity() * sizeof(uint16_t);
        for (const auto& ch : FChunks)
            bytes += ch.capacity() * sizeof(T*);
        return bytes;
    }

private:
    // Insert without the index: the chunk and offset where the item is.
    std::pair<size_t, size_t> InsertItem(T* item) {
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
            return {0, 0};
        }
        // Fast path: in-order appends (loading a file, building a piece).
        T* last = Back();
        if (!Order::Less(item, last)) {
            if (item != last) AppendAtEnd(item);
            return {FChunks.size() - 1, FChunks.back().size() - 1};
        }
        const auto [c, off] = LowerBoundNear(item);
        if (off < FChunks[c].size() && FChunks[c][off] == item) return {c, off};
        return InsertAt(c, off, item);
    }

    // Re-sorts the element at offset local of chunk c; returns where it went.
    std::pair<size_t, size_t> RepositionFrom(size_t c, size_t local) {
        auto& from = FChunks[c];
        T* item = from[local];
        if (from.size() == 1) {
            EraseAt(c, 0, false);
            return InsertItem(item);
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
            return InsertAt(c2, off, item);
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
        return {c2, off};
    }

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

    // The tree entry of a chunk just added at the end, whose elements FSize
    // already counts: it sums the chunks it covers, all of them the last.
    void PushTreeEntry() {
        const size_t i = FChunks.size();
        FTree.push_back(FSize - StartOf(i - LowBit(i)));
    }

    void AddToTree(size_t c, int delta) {
        for (size_t i = c + 1; i < FTree.size(); i += LowBit(i))
            FTree[i] += delta;
    }

    // Index of the first element of chunk c (c may be the chunk count).
    int StartOf(size_t c) const {
        int sum = 0;
        for (size_t i = c; i > 0; i -= LowBit(i))
            sum += FTree[i];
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
    static size_t LowerBoundIn(const Chunk& ch, const T* item) {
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
            return k < n && !Order::Less(FChunks[k].back(), item) &&
                   (k == 0 || Order::Less(FChunks[k - 1].back(), item));
        };
        if (!fits(c) && !(c != FHintBefore && fits(c = FHintBefore)) && !fits(c = FHint + 1))
            c = FirstChunkNotBefore(item);
        const auto& ch = FChunks[c];
        // Gallop out from the offset of the change before the last one, else
        // of the last one: the next change is usually a few elements away,
        // among pointers still in the cache.  (Runs on the event arrays
        // alternate between start and end events, hence two places.)
        const size_t from = c == FHintBefore ? FHintOffsetBefore : c == FHint ? FHintOffset : 0;
        const size_t off = GallopIn(ch, item, from);
        FHintBefore = FHint;
        FHintOffsetBefore = FHintOffset;
        FHint = c;
        FHintOffset = off;
        return {c, off};
    }

    // The place of an item that is probably inside: first the pointers close
    // to the last two changes are compared with it (a run of removals finds
    // most items there without reading a single element), then LowerBoundNear.
    std::pair<size_t, size_t> FindNear(const T* item) {
        constexpr size_t window = 8;
        for (const auto& [c, from] :
             {std::pair{FHintBefore, FHintOffsetBefore}, std::pair{FHint, FHintOffset}}) {
            if (c >= FChunks.size()) continue;
            const Chunk& ch = FChunks[c];
            const size_t lo = from > window ? from - window : 0;
            const size_t hi = std::min(ch.size(), from + window);
            for (size_t i = lo; i < hi; ++i) {
                if (ch[i] == item) {
                    FHintBefore = FHint;
                    FHintOffsetBefore = FHintOffset;
                    FHint = c;
                    FHintOffset = i;
                    return {c, i};
                }
            }
        }
        return LowerBoundNear(item);
    }

    // Offset of the first element of a chunk not less than item, searched
    // outwards from offset `from` in steps of 1, 2, 4, ... and then bisected.
    static size_t GallopIn(const Chunk& ch, const T* item, size_t from) {
        const size_t n = ch.size();
        if (from > n) from = n;
        size_t lo, hi; // the answer lies in lo..hi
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
            PushTreeEntry();
        }
        FChunks.back().push_back(item);
        if constexpr (Weighted) FMax.back() = std::max(FMax.back(), Order::Weight(item));
        ++FSize;
        AddToTree(FChunks.size() - 1, 1);
    }

    // Inserts the item at offset off of chunk c; returns where it went.
    std::pair<size_t, size_t> InsertAt(size_t c, size_t off, T* item) {
        constexpr size_t capacity = ChunkCapacity;
        constexpr size_t edge = capacity / 8;
        const size_t size = FChunks[c].size();
        if (size >= capacity) {
            if (off <= edge) {
                // Near the front of a full chunk: the few elements before the
                // place and then the item go to the end of the chunk before,
                // or of a new one.  Inserting in reverse order (an undone
                // deletion puts its notes back last to first) so fills chunks
                // densely.
                if (c == 0 || FChunks[c - 1].size() + off + 1 > capacity) NewChunkAt(c++);
                MoveFrontToPrevious(c, off);
                --c;
                off = FChunks[c].size();
            } else if (off + edge >= size && c + 1 < FChunks.size()) {
                // Near the back: the elements from the place on go to the
                // front of the chunk after, or of a new one.
                if (FChunks[c + 1].size() + (size - off) > capacity) NewChunkAt(c + 1);
                MoveBackToNext(c, off);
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

    // Moves the first n elements of chunk c to the end of chunk c - 1.
    void MoveFrontToPrevious(size_t c, size_t n) {
        if (n == 0) return;
        Chunk& from = FChunks[c];
        FChunks[c - 1].insert(FChunks[c - 1].end(), from.begin(), from.begin() + n);
        if constexpr (Weighted) MovedWeights(c, c - 1, from.begin(), from.begin() + n);
        from.DropFront(n);
        AddToTree(c - 1, static_cast<int>(n));
        AddToTree(c, -static_cast<int>(n));
    }

    // Moves the elements of chunk c from offset off on to the front of chunk c + 1.
    void MoveBackToNext(size_t c, size_t off) {
        Chunk& from = FChunks[c];
        const size_t n = from.size() - off;
        if (n == 0) return;
        FChunks[c + 1].Prepend(from.begin() + off, from.end());
        if constexpr (Weighted) MovedWeights(c, c + 1, from.begin() + off, from.end());
        from.resize(off);
        AddToTree(c + 1, static_cast<int>(n));
        AddToTree(c, -static_cast<int>(n));
    }

    void MovedWeights(size_t from, size_t to, T* const* first, T* const* last) {
        uint32_t m = 0;
        for (; first != last; ++first)
            m = std::max(m, Order::Weight(*first));
        FMax[to] = std::max(FMax[to], m);
        if (m >= FMax[from]) HeaviestLeft(from);
    }

    void NewChunkAt(size_t c) {
        Chunk fresh;
        fresh.reserve(ChunkCapacity / 8, true);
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
        Chunk right;
        right.reserve(ChunkCapacity);
        right.assign(ch.begin() + static_cast<std::ptrdiff_t>(half), ch.end());
        const size_t moved = ch.size() - half;
        ch.resize(half);
        const bool last = c + 1 == FChunks.size();
        FChunks.insert(FChunks.begin() + static_cast<std::ptrdiff_t>(c) + 1, std::move(right));
        if constexpr (Weighted) {
            FMax.insert(FMax.begin() + static_cast<std::ptrdiff_t>(c) + 1, 0);
            FStale.insert(FStale.begin() + static_cast<std::ptrdiff_t>(c) + 1, 0);
            RecomputeMax(c);
            RecomputeMax(c + 1);
        }
        if (last) {
            // The common case (a piece added in time order): no rebuild.
            AddToTree(c, -static_cast<int>(moved));
            PushTreeEntry();
        } else {
            RebuildTree();
        }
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
            if (c + 1 < FChunks.size() &&
                ch.size() + FChunks[c + 1].size() <= static_cast<size_t>(ChunkCapacity))
                MergeWithNext(c);
            else if (c > 0 &&
                     ch.size() + FChunks[c - 1].size() <= static_cast<size_t>(ChunkCapacity))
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
            for (T* x : FChunks[c])
                m = std::max(m, Order::Weight(x));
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

    std::vector<Chunk> FChunks;
    std::vector<int> FTree; // chunk sizes, see RebuildTree; one more entry than chunks
    std::vector<uint32_t>
        FMax; // used only when Weighted: at least the largest weight of each chunk
    std::vector<uint16_t> FStale; // departures of a heaviest element since FMax was exact
    int FSize = 0;
    // Chunk and offset of the last change found by LowerBoundNear; only a
    // guess, checked before use.
    size_t FHint = 0;
    size_t FHintOffset = 0;
    size_t FHintBefore = 0;
    size_t FHintOffsetBefore = 0;
};
