#pragma once
// Flat storage for the selection's two containers. A selection of a whole large piece is a
// million entries: taken from the heap one node at a time, filling and emptying it was most of
// Select All, Select None and Delete. Here the entries lie in large slabs, and the two sequences
// over them (entries by identity, copies in selection order) are arrays of pointers, so filling
// takes a few large blocks and emptying gives them back whole.
//
// Erasing leaves a hole in an array rather than moving what follows: a delete of a whole piece
// erases entry after entry while the caller walks on, and every position stays where it was.
// The ends are trimmed as they empty, so the first and last element are always live.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/usable_cores.h"

namespace selection_storage {

// A block for a buffer or a slab: a large one is mapped and marked for huge pages where the
// system offers them (a fresh page costs a fault on first touch, and a whole-piece selection
// touches tens of megabytes at once); a small one comes from the heap.
void* Allocate(std::size_t bytes);
// The same, every byte zero (a freshly mapped block is so already).
void* AllocateZeroed(std::size_t bytes);
// A large block given back is kept for a few seconds, and the next large block of its size is
// that one: emptying a selection and filling it again (a delete and its undo, Select All after
// Select None) then touches no fresh page, whose first touch costs more than the filling.
void Release(void* block, std::size_t bytes) noexcept;
// What is kept so (bytes, as mapped), and a way to give it all back at once, for tests.
std::size_t KeptBytes();
void ReleaseKept();

// Faults fresh memory in on a few other threads while the caller fills it from its start:
// clearing new pages is a good part of filling a large selection, and the kernel then does it
// beside the filling, on as many cores. Ranges too small to be worth a thread are left alone;
// the destructor finishes.
class TFaultAhead {
public:
    TFaultAhead() = default;
    TFaultAhead(const TFaultAhead&) = delete;
    TFaultAhead& operator=(const TFaultAhead&) = delete;
    ~TFaultAhead();
    // A range about to be written, all of it, from its start on, or scattered: all over it from
    // the first write on. Faulted a block at a time.
    void Add(void* start, std::size_t bytes, bool scattered = false);
    // busy: the threads the caller fills with meanwhile; with them, the threads started are no
    // more than the cores the process may use.
    void Start(std::size_t busy = 1);
    // The filling is done: the threads stop after the blocks in hand and are joined. Before any
    // of the ranges is given back. A thread's failure only leaves its pages to the filling.
    void Finish();

private:
    struct Range {
        char* Start;
        std::size_t Bytes;
        bool Scattered;
    };
    struct Block {
        std::size_t Range;
        std::size_t Offset;
        std::size_t Bytes;
    };
    void Run();
    std::vector<Range> FRanges;
    std::vector<Block> FBlocks; // in the order they are faulted
    std::atomic<std::size_t> FNext{0};
    std::optional<THelperThreads> FThreads;
};

// An array of pointers with holes, with room at both ends. Positions stay while elements are
// appended at the back (a larger buffer keeps them) and while elements are erased; an insertion
// elsewhere moves the elements on its shorter side.
template <class P, bool (*IsHole)(P)> struct THoleArray {
    P* Data = nullptr;
    std::size_t Capacity = 0;
    std::size_t First = 0; // [First, Last) in use; both ends live while Live > 0
    std::size_t Last = 0;
    std::size_t Live = 0;
    // Elements copied from one place to another since the array was made (reallocations,
    // merges, compaction): the tests bound a command's work by it.
    std::size_t Moved = 0;

    THoleArray() = default;
    THoleArray(const THoleArray&) = delete;
    THoleArray& operator=(const THoleArray&) = delete;
    ~THoleArray() { ReleaseAll(); }

    void ReleaseAll() noexcept {
        if (Data) Release(Data, Capacity * sizeof(P));
        Data = nullptr;
        Capacity = First = Last = Live = 0;
    }
    std::size_t Holes() const { return Last - First - Live; }
    std::size_t NextLive(std::size_t i) const {
        while (i < Last && IsHole(Data[i]))
            ++i;
        return i;
    }
    // The live element before i; one must exist.
    std::size_t PrevLive(std::size_t i) const {
        do
            --i;
        while (IsHole(Data[i]));
        return i;
    }
    void Reallocate(std::size_t capacity, std::size_t first) {
        P* data = static_cast<P*>(Allocate(capacity * sizeof(P)));
        if (Last > First) std::memcpy(data + first, Data + First, (Last - First) * sizeof(P));
        Moved += Last - First;
        if (Data) Release(Data, Capacity * sizeof(P));
        Last = first + (Last - First);
        First = first;
        Data = data;
        Capacity = capacity;
    }
    // Room for this many more at the back; positions stay.
    void ReserveBack(std::size_t more) {
        if (Last + more <= Capacity) return;
        Reallocate(std::max({Capacity * 2, Last + more, std::size_t(16)}), First);
    }
    // Room for one more at the front; moves every position by the shift returned.
    std::size_t ReserveFront() {
        if (First > 0) return 0;
        const std::size_t used = Last - First;
        const std::size_t head = std::max(used, std::size_t(16));
        const std::size_t old = First;
        Reallocate(head + used + (Capacity - Last), head);
        return First - old;
    }
    // The element at i became a hole: trims the ends; gone(p) is called for every hole trimmed
    // away, the erased one included.
    template <class Gone> void Erased(std::size_t i, Gone&& gone) {
        --Live;
        if (Live == 0) {
            for (std::size_t j = First; j < Last; ++j)
                gone(Data[j]);
            First = Last = 0;
            return;
        }
        if (i == First)
            while (IsHole(Data[First]))
                gone(Data[First++]);
        if (i + 1 == Last)
            while (IsHole(Data[Last - 1]))
                gone(Data[--Last]);
    }
    // Moves the live elements together from First on; gone(p) for every hole dropped.
    template <class Gone> void Compact(Gone&& gone) {
        std::size_t w = First;
        for (std::size_t r = First; r < Last; ++r) {
            if (IsHole(Data[r]))
                gone(Data[r]);
            else
                Data[w++] = Data[r];
        }
        Moved += w - First;
        Last = w;
    }
};

// A bidirectional iterator over an array's live elements; Deref turns a stored pointer into the
// element's reference.
template <class Array, class Ref, class Deref> class THoleIterator {
public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = std::remove_cvref_t<Ref>;
    using difference_type = std::ptrdiff_t;
    using reference = Ref;
    using pointer = std::add_pointer_t<Ref>;

    THoleIterator() = default;
    THoleIterator(Array* array, std::size_t at) : FArray(array), FAt(at) {}
    template <class OtherRef>
    requires(!std::is_same_v<OtherRef, Ref> &&
             std::is_convertible_v<std::add_pointer_t<OtherRef>, pointer>)
        THoleIterator(const THoleIterator<Array, OtherRef, Deref>& other)
        : FArray(other.FArray), FAt(other.FAt) {}

    reference operator*() const { return Deref{}(FArray->Data[FAt]); }
    pointer operator->() const { return &**this; }
    THoleIterator& operator++() {
        FAt = FArray->NextLive(FAt + 1);
        return *this;
    }
    THoleIterator operator++(int) {
        THoleIterator old = *this;
        ++*this;
        return old;
    }
    THoleIterator& operator--() {
        FAt = FArray->PrevLive(FAt);
        return *this;
    }
    THoleIterator operator--(int) {
        THoleIterator old = *this;
        --*this;
        return old;
    }
    template <class OtherRef>
    bool operator==(const THoleIterator<Array, OtherRef, Deref>& other) const {
        return FAt == other.FAt && FArray == other.FArray;
    }

    std::size_t Position() const { return FAt; }

private:
    template <class, class, class> friend class THoleIterator;
    Array* FArray = nullptr;
    std::size_t FAt = 0;
};

template <class T> bool IsNull(T* p) {
    return p == nullptr;
}

// The reverse and const ways through a container, from its begin and end.
template <class D> class TBothWays {
public:
    auto cbegin() const { return Self().begin(); }
    auto cend() const { return Self().end(); }
    auto rbegin() { return std::reverse_iterator(Self().end()); }
    auto rbegin() const { return std::reverse_iterator(Self().end()); }
    auto rend() { return std::reverse_iterator(Self().begin()); }
    auto rend() const { return std::reverse_iterator(Self().begin()); }
    auto crbegin() const { return rbegin(); }
    auto crend() const { return rend(); }

private:
    D& Self() { return static_cast<D&>(*this); }
    const D& Self() const { return static_cast<const D&>(*this); }
};

} // namespace selection_storage

// A sequence of pointers in insertion order (the copies in selection order). An iterator to an
// element stays valid while other elements come and go, and follows its element when two
// sequences swap, as a list's would; only Compact moves elements.
template <class T> class TCopyOrder : public selection_storage::TBothWays<TCopyOrder<T>> {
    using Array = selection_storage::THoleArray<T*, &selection_storage::IsNull<T>>;
    struct Deref {
        T*& operator()(T*& p) const { return p; }
    };

public:
    using value_type = T*;
    using size_type = std::size_t;
    using reference = T*&;
    using const_reference = T* const&;
    using iterator = selection_storage::THoleIterator<Array, T*&, Deref>;
    using const_iterator = selection_storage::THoleIterator<Array, T* const&, Deref>;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    TCopyOrder() : FArray(std::make_unique<Array>()) {}
    TCopyOrder(const TCopyOrder&) = delete;
    TCopyOrder& operator=(const TCopyOrder&) = delete;

    iterator begin() { return {FArray.get(), FArray->First}; }
    const_iterator begin() const { return {FArray.get(), FArray->First}; }
    iterator end() { return {FArray.get(), FArray->Last}; }
    const_iterator end() const { return {FArray.get(), FArray->Last}; }
    T*& front() { return FArray->Data[FArray->First]; }
    T* const& front() const { return FArray->Data[FArray->First]; }
    T*& back() { return FArray->Data[FArray->Last - 1]; }
    T* const& back() const { return FArray->Data[FArray->Last - 1]; }
    std::size_t size() const { return FArray->Live; }
    bool empty() const { return FArray->Live == 0; }

    iterator push_back(T* p) {
        FArray->ReserveBack(1);
        FArray->Data[FArray->Last] = p;
        ++FArray->Live;
        return {FArray.get(), FArray->Last++};
    }
    void reserve(std::size_t n) { FArray->ReserveBack(n > size() ? n - size() : 0); }
    // Appending many at once: room for n after the last element, then how many were written
    // there. The element written at i of the room has position LastPosition() + i.
    T** AppendRoom(std::size_t n) {
        FArray->ReserveBack(n);
        return FArray->Data + FArray->Last;
    }
    void Appended(std::size_t n) {
        FArray->Last += n;
        FArray->Live += n;
    }
    void swap(TCopyOrder& other) noexcept { FArray.swap(other.FArray); }
    void clear() noexcept { FArray->ReleaseAll(); }

    // Leaves a hole; an emptied sequence gives its memory back.
    void Erase(iterator it) {
        FArray->Data[it.Position()] = nullptr;
        FArray->Erased(it.Position(), [](T*) {});
        if (FArray->Live == 0) FArray->ReleaseAll();
    }
    std::size_t Holes() const { return FArray->Holes(); }
    // The new position of every live element, for the one that keeps iterators: the positions of
    // live elements in [First, Last) map onto First, First + 1, ... in order.
    std::size_t FirstPosition() const { return FArray->First; }
    bool IsLiveAt(std::size_t i) const { return FArray->Data[i] != nullptr; }
    std::size_t LastPosition() const { return FArray->Last; }
    iterator At(std::size_t position) { return {FArray.get(), position}; }
    void Compact() {
        FArray->Compact([](T*) {});
    }

private:
    std::unique_ptr<Array> FArray;
};

// Entries sorted by a key (their `first`), equal keys in insertion order, in slabs that keep
// every entry where it was made. Erasing an entry leaves a hole that keeps the entry's key for
// the searches; the entry's memory is reused once its hole is dropped.
//
// An entry added where it would move part of the array (between others, with no hole beside
// its place) waits aside instead, and the waiting entries are sorted and merged in one pass when
// the map is next walked or searched through an iterator: a loop adding many notes in an order
// other than the keys' (time order over a piece made track by track) stays linear. Size, Add,
// Erase and FindPlaced do not merge them.
template <class V> class TCopyIndex : public selection_storage::TBothWays<TCopyIndex<V>> {
    static bool IsDead(V* p) { return (reinterpret_cast<std::uintptr_t>(p) & 1u) != 0; }
    static V* Dead(V* p) { return reinterpret_cast<V*>(reinterpret_cast<std::uintptr_t>(p) | 1u); }
    static V* Unmarked(V* p) {
        return reinterpret_cast<V*>(reinterpret_cast<std::uintptr_t>(p) & ~std::uintptr_t(1));
    }
    using Array = selection_storage::THoleArray<V*, &TCopyIndex::IsDead>;
    struct Deref {
        V& operator()(V* p) const { return *p; }
    };

public:
    using key_type = std::remove_cv_t<decltype(std::declval<V&>().first)>;

private:
    // The entries' memory: slabs growing up to LargeSlab entries, and the entries given back.
    struct Slabs {
        static constexpr std::size_t LargeSlab = (std::size_t(2) << 20) / sizeof(V);
        struct Slab {
            V* Data;
            std::size_t Count;
        };
        std::vector<Slab> All;
        V* Next = nullptr;
        V* End = nullptr;
        void* Free = nullptr;
        std::size_t NextCount = 64;

        Slabs() = default;
        Slabs(const Slabs&) = delete;
        Slabs& operator=(const Slabs&) = delete;
        ~Slabs() { ReleaseAll(); }
        void AddSlab(std::size_t count) {
            if (All.size() == All.capacity()) All.reserve(2 * All.size() + 4);
            V* data = static_cast<V*>(Allocate(count * sizeof(V)));
            All.push_back({data, count});
            Next = data;
            End = data + count;
        }
        // Room for n entries in one slab.
        void Reserve(std::size_t n) {
            if (static_cast<std::size_t>(End - Next) < n) AddSlab(n);
        }
        // Room for n entries in one slab, made in place by the caller and counted by Placed.
        V* Room(std::size_t n) {
            Reserve(n);
            return Next;
        }
        void Placed(std::size_t n) { Next += n; }
        void* Take() {
            if (Free) {
                void* p = Free;
                Free = *static_cast<void**>(p);
                return p;
            }
            if (Next == End) {
                AddSlab(NextCount);
                NextCount = std::min(NextCount * 2, LargeSlab);
            }
            return Next++;
        }
        void Give(V* entry) noexcept {
            entry->~V();
            *reinterpret_cast<void**>(entry) = Free;
            Free = entry;
        }
        void ReleaseAll() noexcept {
            for (const Slab& s : All)
                selection_storage::Release(s.Data, s.Count * sizeof(V));
            All.clear();
            All.shrink_to_fit();
            Next = End = nullptr;
            Free = nullptr;
            NextCount = 64;
        }
        static void* Allocate(std::size_t bytes) { return selection_storage::Allocate(bytes); }
    };
    struct Store {
        Array Index;
        Slabs Entries;
        // Entries of Add not yet in the index, in the order added, and their lowest and highest
        // key.
        std::vector<V*> Pending;
        key_type PendingLow{};
        key_type PendingHigh{};
    };

public:
    using value_type = V;
    using size_type = std::size_t;
    using reference = V&;
    using const_reference = const V&;
    using iterator = selection_storage::THoleIterator<Array, V&, Deref>;
    using const_iterator = selection_storage::THoleIterator<Array, const V&, Deref>;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    TCopyIndex() : FStore(std::make_unique<Store>()) {}
    TCopyIndex(const TCopyIndex&) = delete;
    TCopyIndex& operator=(const TCopyIndex&) = delete;

    iterator begin() { return Settle(), iterator{&FStore->Index, FStore->Index.First}; }
    const_iterator begin() const {
        return Settle(), const_iterator{&FStore->Index, FStore->Index.First};
    }
    iterator end() { return Settle(), iterator{&FStore->Index, FStore->Index.Last}; }
    const_iterator end() const {
        return Settle(), const_iterator{&FStore->Index, FStore->Index.Last};
    }
    V& front() { return *begin(); }
    const V& front() const { return *begin(); }
    V& back() { return *std::prev(end()); }
    const V& back() const { return *std::prev(end()); }
    std::size_t size() const { return FStore->Index.Live + FStore->Pending.size(); }
    bool empty() const { return size() == 0; }

    iterator lower_bound(const key_type& key) { return Settle(), Live(Bound(key, false)); }
    const_iterator lower_bound(const key_type& key) const {
        return Settle(), Live(Bound(key, false));
    }
    iterator upper_bound(const key_type& key) { return Settle(), Live(Bound(key, true)); }
    const_iterator upper_bound(const key_type& key) const {
        return Settle(), Live(Bound(key, true));
    }
    std::pair<iterator, iterator> equal_range(const key_type& key) {
        return {lower_bound(key), upper_bound(key)};
    }
    std::pair<const_iterator, const_iterator> equal_range(const key_type& key) const {
        return {lower_bound(key), upper_bound(key)};
    }
    iterator find(const key_type& key) {
        iterator it = lower_bound(key);
        return it != end() && it->first == key ? it : end();
    }
    const_iterator find(const key_type& key) const {
        const_iterator it = lower_bound(key);
        return it != end() && it->first == key ? it : end();
    }

    void swap(TCopyIndex& other) noexcept { FStore.swap(other.FStore); }
    void clear() noexcept {
        FStore->Index.ReleaseAll();
        FStore->Entries.ReleaseAll();
        std::vector<V*>().swap(FStore->Pending);
    }
    void reserve(std::size_t n) {
        if (n <= size()) return;
        FStore->Index.ReserveBack(n - size());
        FStore->Entries.Reserve(n - size());
    }

    // Filling an empty map in one pass, for keys that lie close together: Room gives memory for
    // n entries in one block (the caller makes them there in any order), BeginSlots an index with
    // one null slot per key from the lowest on, where the caller puts each entry at its key;
    // EndSlots counts the entries made and closes the slots up into the map. Nothing else may
    // touch the map between BeginSlots and EndSlots.
    V* Room(std::size_t n) { return FStore->Entries.Room(n); }
    V** BeginSlots(std::size_t keys) {
        Array& a = FStore->Index;
        a.ReleaseAll();
        a.Data = static_cast<V**>(selection_storage::AllocateZeroed(keys * sizeof(V*)));
        a.Capacity = keys;
        return a.Data;
    }
    void EndSlots(std::size_t made) {
        Store& s = *FStore;
        Array& a = s.Index;
        s.Entries.Placed(made);
        std::size_t w = 0;
        for (std::size_t r = 0; r < a.Capacity; ++r)
            if (V* p = a.Data[r]) a.Data[w++] = p;
        a.First = 0;
        a.Last = a.Live = w;
        // Keys far apart leave many slots unused: the index takes what its entries need.
        if (w == 0)
            a.ReleaseAll();
        else if (a.Capacity > 2 * w + 1024)
            a.Reallocate(w, 0);
    }

    // A new entry after every entry of a lower or equal key. It goes into place at once at
    // either end or into a hole beside its place; elsewhere it waits for the next merge.
    template <class... Args> V* Add(const key_type& key, Args&&... args) {
        Store& s = *FStore;
        Array& a = s.Index;
        V* entry = new (s.Entries.Take()) V{key, std::forward<Args>(args)...};
        // The common case, a key not below any (a whole selection filled in key order).
        if ((s.Pending.empty() || s.PendingHigh < key) &&
            (a.Live == 0 || !(key < Key(a.Data[a.Last - 1])))) {
            a.ReserveBack(1);
            a.Data[a.Last++] = entry;
            ++a.Live;
            return entry;
        }
        // Beside a waiting entry of the same key it must wait too, to keep the order of adding.
        const bool besideWaiting =
            !s.Pending.empty() && !(key < s.PendingLow) && !(s.PendingHigh < key);
        std::size_t at = besideWaiting ? a.First : Bound(key, true);
        // Holes keep their keys for the searches: the entry goes before the holes of higher keys.
        while (!besideWaiting && at > a.First && IsDead(a.Data[at - 1]) &&
               key < Key(a.Data[at - 1]))
            --at;
        if (besideWaiting) {
            Wait(entry);
            return entry;
        }
        if (at == a.Last) {
            a.ReserveBack(1);
            a.Data[a.Last++] = entry;
        } else if (at == a.First) {
            a.ReserveFront();
            a.Data[--a.First] = entry;
        } else if (IsDead(a.Data[at - 1])) {
            // A hole just before, of a key not above the entry's: the entry takes its place.
            s.Entries.Give(Unmarked(a.Data[at - 1]));
            a.Data[at - 1] = entry;
        } else {
            Wait(entry);
            return entry;
        }
        ++a.Live;
        return entry;
    }
    // The highest key; the map must not be empty.
    key_type LastKey() const {
        const Store& s = *FStore;
        if (s.Index.Live == 0) return s.PendingHigh;
        const key_type& last = Key(s.Index.Data[s.Index.Last - 1]);
        return !s.Pending.empty() && last < s.PendingHigh ? s.PendingHigh : last;
    }
    bool HasPending() const { return !FStore->Pending.empty(); }
    // Pointers the index has moved since this map's storage was made.
    std::size_t Moved() const { return FStore->Index.Moved; }
    static constexpr std::size_t NotFound = SIZE_MAX;
    // The position of the first entry in place of the key for which pred holds, or NotFound;
    // waiting entries are not searched. A position is good for At until the map next changes.
    template <class Pred> std::size_t FindPlaced(const key_type& key, Pred&& pred) const {
        const Array& a = FStore->Index;
        for (std::size_t i = Bound(key, false); i < a.Last && !(key < Key(a.Data[i])); ++i)
            if (!IsDead(a.Data[i]) && pred(*a.Data[i])) return i;
        return NotFound;
    }
    iterator At(std::size_t position) { return {&FStore->Index, position}; }
    // Merges the waiting entries into the index; every iterator is invalid afterwards if any did.
    void Settle() const {
        Store& s = *FStore;
        if (s.Pending.empty()) return;
        std::vector<V*> pending;
        pending.swap(s.Pending);
        std::stable_sort(pending.begin(), pending.end(),
                         [](V* x, V* y) { return x->first < y->first; });
        MergeSorted(pending);
    }
    // The entry after it. An emptied index gives its memory back.
    iterator Erase(iterator it) {
        Array& a = FStore->Index;
        const std::size_t at = it.Position();
        a.Data[at] = Dead(a.Data[at]);
        a.Erased(at, [this](V* p) { FStore->Entries.Give(Unmarked(p)); });
        if (a.Live == 0 && FStore->Pending.empty()) {
            clear();
            return {&a, a.Last};
        }
        return at + 1 >= a.Last ? iterator{&a, a.Last} : iterator{&a, a.NextLive(at + 1)};
    }
    // An entry not yet in the map, for Merge.
    template <class... Args> V* Make(const key_type& key, Args&&... args) {
        return new (FStore->Entries.Take()) V{key, std::forward<Args>(args)...};
    }
    // Puts entries of Make, sorted by key, into the map in one pass, each after the entries of
    // its key already there; every iterator is invalid afterwards.
    void Merge(const std::vector<V*>& sorted) {
        Settle();
        MergeSorted(sorted);
    }
    std::size_t Holes() const { return FStore->Index.Holes(); }
    // Drops the holes; every iterator is invalid afterwards.
    void Compact() {
        FStore->Index.Compact([this](V* p) { FStore->Entries.Give(Unmarked(p)); });
    }

private:
    void Wait(V* entry) {
        Store& s = *FStore;
        if (s.Pending.empty()) {
            s.PendingLow = s.PendingHigh = entry->first;
        } else {
            if (entry->first < s.PendingLow) s.PendingLow = entry->first;
            if (s.PendingHigh < entry->first) s.PendingHigh = entry->first;
        }
        s.Pending.push_back(entry);
    }
    void MergeSorted(const std::vector<V*>& sorted) const {
        Array& a = FStore->Index;
        if (sorted.empty()) return;
        if (a.Live == 0 || Key(a.Data[a.Last - 1]) <= Key(sorted.front())) {
            a.ReserveBack(sorted.size());
            for (V* p : sorted)
                a.Data[a.Last++] = p;
            a.Live += sorted.size();
            return;
        }
        const std::size_t count = a.Live + sorted.size();
        V** data = static_cast<V**>(selection_storage::Allocate(count * sizeof(V*)));
        std::size_t w = 0;
        std::size_t j = 0;
        for (std::size_t i = a.First; i < a.Last; ++i) {
            V* old = a.Data[i];
            if (IsDead(old)) {
                FStore->Entries.Give(Unmarked(old));
                continue;
            }
            while (j < sorted.size() && Key(sorted[j]) < old->first)
                data[w++] = sorted[j++];
            data[w++] = old;
        }
        while (j < sorted.size())
            data[w++] = sorted[j++];
        a.Moved += w;
        if (a.Data) selection_storage::Release(a.Data, a.Capacity * sizeof(V*));
        a.Data = data;
        a.Capacity = count;
        a.First = 0;
        a.Last = a.Live = count;
    }
    static const key_type& Key(V* p) { return Unmarked(p)->first; }
    // The first position (live or not) whose key is not below (above, with after) the key.
    std::size_t Bound(const key_type& key, bool after) const {
        const Array& a = FStore->Index;
        std::size_t lo = a.First;
        std::size_t hi = a.Last;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (after ? !(key < Key(a.Data[mid])) : Key(a.Data[mid]) < key)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }
    iterator Live(std::size_t at) { return {&FStore->Index, FStore->Index.NextLive(at)}; }
    const_iterator Live(std::size_t at) const {
        return {&FStore->Index, FStore->Index.NextLive(at)};
    }

    std::unique_ptr<Store> FStore;
};
