#pragma once
// The selection of one editor window and the working set of every edit: each selected note
// mapped to a working copy of its values, plus the selection's two time edges. Operations change
// only the copies; the note processor writes them into the document at commit. An entry without
// a note stands for a note to be created.

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "core/note.h"
#include "core/note_map.h"
#include "noteeditor/note_map_changes.h"
#include "noteeditor/selection_storage.h"

class TNoteGroup {
public:
    // A time edge of the selection: a fixed time, or bound to a working copy (the left edge
    // follows the copy's start, the right edge its end).
    struct GroupEdge {
        enum Side : uint8_t { Left, Right };
        explicit GroupEdge(Side side) : EdgeSide(side) {}

        // As wide as a note's times with their sign: a piece may run past sample 2^31.
        void SetTime(int64_t t) {
            FixedTime = t;
            BoundCopy = nullptr;
        }
        void SetNote(TSimpleNote* copy) {
            FixedTime = 0;
            BoundCopy = copy;
        }
        TSimpleNote* Note() const { return BoundCopy; }
        int64_t Value() const {
            if (!BoundCopy) return FixedTime;
            return EdgeSide == Left ? BoundCopy->Time() : BoundCopy->EndTime();
        }
        bool IsBound() const { return BoundCopy != nullptr; }

        Side EdgeSide;
        int64_t FixedTime = 0;
        // In the saved edges only a record that the edge was bound: never followed there.
        TSimpleNote* BoundCopy = nullptr;
    };
    struct GroupLeftEdge : GroupEdge {
        GroupLeftEdge() : GroupEdge(Left) {}
    };
    struct GroupRightEdge : GroupEdge {
        GroupRightEdge() : GroupEdge(Right) {}
    };

    // The two containers of the copies. Every way to their elements marks the copies as possibly
    // changed since they were added (the painting of a large selection takes the notes in view
    // for their copies only while none can have changed); Items() is for readers and marks
    // nothing. The group itself reaches them without marks.
    template <class Container> class Watched : public Container {
    public:
        using Base = Container;
        using Base::Base;
        using typename Base::const_iterator;
        using typename Base::const_reverse_iterator;
        using typename Base::iterator;
        using typename Base::reverse_iterator;

        iterator begin() { return Touch(), Base::begin(); }
        const_iterator begin() const { return Touch(), Base::begin(); }
        iterator end() { return Touch(), Base::end(); }
        const_iterator end() const { return Touch(), Base::end(); }
        const_iterator cbegin() const { return Touch(), Base::cbegin(); }
        const_iterator cend() const { return Touch(), Base::cend(); }
        reverse_iterator rbegin() { return Touch(), Base::rbegin(); }
        const_reverse_iterator rbegin() const { return Touch(), Base::rbegin(); }
        reverse_iterator rend() { return Touch(), Base::rend(); }
        const_reverse_iterator rend() const { return Touch(), Base::rend(); }
        const_reverse_iterator crbegin() const { return Touch(), Base::crbegin(); }
        const_reverse_iterator crend() const { return Touch(), Base::crend(); }
        decltype(auto) front() { return Touch(), Base::front(); }
        decltype(auto) front() const { return Touch(), Base::front(); }
        decltype(auto) back() { return Touch(), Base::back(); }
        decltype(auto) back() const { return Touch(), Base::back(); }
        template <class K> decltype(auto) find(const K& k) { return Touch(), Base::find(k); }
        template <class K> decltype(auto) find(const K& k) const { return Touch(), Base::find(k); }
        template <class K> decltype(auto) lower_bound(const K& k) {
            return Touch(), Base::lower_bound(k);
        }
        template <class K> decltype(auto) lower_bound(const K& k) const {
            return Touch(), Base::lower_bound(k);
        }
        template <class K> decltype(auto) upper_bound(const K& k) {
            return Touch(), Base::upper_bound(k);
        }
        template <class K> decltype(auto) upper_bound(const K& k) const {
            return Touch(), Base::upper_bound(k);
        }
        template <class K> decltype(auto) equal_range(const K& k) {
            return Touch(), Base::equal_range(k);
        }
        template <class K> decltype(auto) equal_range(const K& k) const {
            return Touch(), Base::equal_range(k);
        }
        void swap(Watched& other) {
            Base::swap(other);
            Touch();
            other.Touch();
        }

        const Base& Items() const { return *this; }

    private:
        friend class TNoteGroup;
        void Touch() const { FTouched = true; }
        Base& Raw() { return *this; }
        const Base& Raw() const { return *this; }
        mutable bool FTouched = false;
    };

    // The working copies in selection order.
    using OrderList = Watched<TCopyOrder<TSimpleNote>>;
    // One entry: the note (null for a note to create) and its working copy, owned by the map.
    struct Entry {
        TNote* Note = nullptr;
        TSimpleNote Copy;
        OrderList::iterator OrderPos;
    };
    // An element of the map: the key and its entry, read as a map's pair.
    struct Element {
        const uint64_t first;
        Entry second;
    };
    // Keyed by note identity (the creation serial); notes to create have key 0 and sort first.
    // Flat: the entries lie in slabs and the map is an array of pointers to them, so a selection
    // takes memory in proportion to its size, in a few large blocks, and no node per note.
    using CopyMap = Watched<TCopyIndex<Element>>;
    using iterator = CopyMap::iterator;

    TNoteGroup() = default;
    TNoteGroup(const TNoteGroup&) = delete;
    TNoteGroup& operator=(const TNoteGroup&) = delete;

    static uint64_t KeyOf(const TNote* note) { return note ? note->Serial() : 0; }

    // Adding. AddNote's copy is for reading (changes go through Order or Copies); InsertNote's and
    // AddNewCopy's may be changed.
    TSimpleNote* AddNote(TNote* note); // visible notes only
    TNote* AddNoteAndReturn(TNote* note);
    TSimpleNote* InsertNote(TNote* note); // no visibility test
    TSimpleNote* AddNewCopy(const TSimpleNote& value);
    // AddNote on each note in turn, with the same result; a run of notes in rising identity
    // order (a whole piece in most documents) joins at the map's end without a search.
    void AddNotes(const TNoteArray& notes);
    void AddNotes(const TNoteIndex& notes);
    // Notes lying every Stride pointers apart (the history's records, walked backwards with a
    // negative stride): they join as one run without being copied out first.
    class TStridedNotes {
    public:
        // Counts the notes walked rather than moving a pointer, so that no pointer is ever made
        // outside the records, even one past the end backwards.
        class iterator {
        public:
            using iterator_category = std::random_access_iterator_tag;
            using value_type = TNote*;
            using difference_type = std::ptrdiff_t;
            using pointer = TNote* const*;
            using reference = TNote* const&;
            iterator() = default;
            iterator(TNote* const* first, std::ptrdiff_t stride, difference_type index)
                : FFirst(first), FStride(stride), FIndex(index) {}
            reference operator*() const { return FFirst[FIndex * FStride]; }
            reference operator[](difference_type n) const { return FFirst[(FIndex + n) * FStride]; }
            iterator& operator++() { return ++FIndex, *this; }
            iterator& operator--() { return --FIndex, *this; }
            iterator operator++(int) { return iterator(FFirst, FStride, FIndex++); }
            iterator operator--(int) { return iterator(FFirst, FStride, FIndex--); }
            iterator& operator+=(difference_type n) { return FIndex += n, *this; }
            iterator& operator-=(difference_type n) { return FIndex -= n, *this; }
            friend iterator operator+(iterator i, difference_type n) { return i += n; }
            friend iterator operator+(difference_type n, iterator i) { return i += n; }
            friend iterator operator-(iterator i, difference_type n) { return i -= n; }
            friend difference_type operator-(const iterator& a, const iterator& b) {
                return a.FIndex - b.FIndex;
            }
            friend bool operator==(const iterator& a, const iterator& b) {
                return a.FIndex == b.FIndex;
            }
            friend auto operator<=>(const iterator& a, const iterator& b) {
                return a.FIndex <=> b.FIndex;
            }

        private:
            TNote* const* FFirst = nullptr;
            std::ptrdiff_t FStride = 1;
            difference_type FIndex = 0;
        };
        TStridedNotes(TNote* const* first, std::ptrdiff_t stride, std::size_t count)
            : FFirst(first), FStride(stride), FCount(count) {}
        iterator begin() const { return iterator(FFirst, FStride, 0); }
        iterator end() const {
            return iterator(FFirst, FStride, static_cast<std::ptrdiff_t>(FCount));
        }
        std::size_t size() const { return FCount; }
        TNote* operator[](std::size_t i) const {
            return FFirst[static_cast<std::ptrdiff_t>(i) * FStride];
        }

    private:
        TNote* const* FFirst;
        std::ptrdiff_t FStride;
        std::size_t FCount;
    };
    void AddNotes(const TStridedNotes& notes);
    void LoadCopies(const std::vector<TSimpleNote>& values);
    // Inverse Selection over the first count notes of a note index, in its order: every
    // selected one leaves the group and every other visible one joins it, and the group comes
    // out as RemoveNote, else AddNote, on each in turn inside one batch leaves it, edges
    // included. When they hold the whole selection the group is emptied and filled again in
    // bulk, from one walk over the notes.
    void Invert(const TNoteIndex& notes, int count);

    // Removing.
    // False when the note was not in the group.
    bool RemoveNote(TNote* note);
    iterator EraseEntry(iterator entry);
    void Clear();
    void Reset();

    // Queries.
    // The notes in the group (copies to create have none), in all and of one track, by the
    // track each had when it joined: a note's track changes only at a commit, which reloads.
    std::size_t SelectedNotes() const { return FSelectedNotes; }
    int32_t SelectedInTrack(uint8_t track) const { return FSelectedByTrack[track]; }
    bool HasSeveral() const { return Copies.size() > 1; }
    bool Empty() const { return Copies.empty(); }
    std::size_t Size() const { return Copies.size(); }
    TNote* LastNote() const;
    // For reading, as are the copies the edges are bound to.
    TSimpleNote* FirstNote() const;
    TSimpleNote* LastEndingNote() const;
    void CopyValues(std::vector<TSimpleNote>& out) const;
    TNoteArray FillNoteArray() const;
    iterator Find(const TNote* note);
    bool Contains(const TNote* note) { return Locate(note) != CopyMap::Base::NotFound; }

    // Not None while every entry has a note whose values its copy still holds, as far as the
    // group can tell (no copy to create joined and no way to a copy was handed out since the
    // group was last empty), and the selection order is one the notes can be sorted by: the
    // note index's (TNoteOrder), identity, or falling identity (as an undo adds them). The
    // selected copies in view are then the selected notes in view, so sorted.
    enum class NoteOrder : uint8_t { None, ByStart, ByIdentity, ByFallingIdentity };
    NoteOrder CopiesAsNotes() const;
    // The first half of that: every entry has a note whose values its copy still holds, in any
    // order.
    bool CopiesHoldNotes() const { return !FCopiesOut && !Copies.FTouched && !Order.FTouched; }

    // The values every copy shares with the first in selection order, a bit each (the status
    // bar's summary). Kept as copies join while the group can tell none changed, so a large
    // selection is not walked again for it.
    enum SharedValue : unsigned {
        SharesStart = 1,
        SharesLength = 2,
        SharesLevel = 4,
        SharesKey = 8,
        SharesChannel = 16,
        SharesTrack = 32,
        SharesProgram = 64,
        SharesAll = 127
    };
    unsigned SharedValues() const;
    // The values of copy equal to head's.
    static unsigned SharedWith(const TSimpleNote& head, const TSimpleNote& copy) {
        return (head.Start == copy.Start ? SharesStart : 0u) |
               (head.End - head.Start == copy.End - copy.Start ? SharesLength : 0u) |
               (head.Level == copy.Level ? SharesLevel : 0u) |
               (head.Key == copy.Key ? SharesKey : 0u) |
               (head.Channel == copy.Channel ? SharesChannel : 0u) |
               (head.Track == copy.Track ? SharesTrack : 0u) |
               (head.Program == copy.Program ? SharesProgram : 0u);
    }

    // Replaces every working copy by a fresh copy of its note (dropping notes now hidden and
    // notes to create) and keeps edges that were fixed.
    void Reload();

    // While a batch is open, erasing the copy an edge is bound to leaves the edge pending and
    // rebinds it once, when the batch ends, over every copy then (insertions meanwhile do not
    // compare with it). The result equals rebinding at every erase as long as the copies keep
    // their values meanwhile (the note processor's write-back), and a large delete or an
    // inversion stays linear however its erasures and insertions interleave.
    void BeginBatch() { FBatch = true; }
    void EndBatch();

    // Told of every note selected or unselected (the editor's Note Map); null: nobody.
    TNoteMapChanges* MapChanges = nullptr;

    GroupLeftEdge LeftEdge;
    GroupRightEdge RightEdge;
    GroupLeftEdge SavedLeftEdge;
    GroupRightEdge SavedRightEdge;
    CopyMap Copies;
    OrderList Order; // selection order

private:
    // The new entry goes after the entries of its key (keeps equal keys in insertion order). The
    // copy takes value's values and flag word, not its tag.
    TSimpleNote* Insert(TNote* note, const TSimpleNote& value);
    // Insert without the edges.
    TSimpleNote* Place(TNote* note, const TSimpleNote& value);
    // What a fill into an empty group needs to know of its notes' identities, from one walk
    // over the visible ones; Distinct when they are known to be notes of a note index, each once
    // (their identities then differ, whatever their order).
    struct FillKeys {
        std::size_t Count = 0;
        bool Rising = true;
        bool Falling = true;
        bool Distinct = false;
        uint64_t Low = UINT64_MAX;
        uint64_t High = 0;
        void Add(uint64_t key) {
            if (Count > 0 && key <= High) Rising = false;
            if (Count > 0 && key >= Low) Falling = false;
            Low = std::min(Low, key);
            High = std::max(High, key);
            ++Count;
        }
    };
    template <class It> static FillKeys KeysOf(It first, It last);
    // known: the notes' keys, when the caller has walked them already.
    template <class It> void AddRange(It first, It last, const FillKeys* known = nullptr);
    // AddRange into an empty group; false when the notes' identities rise (room made for them,
    // the caller adds them in turn). fresh faults the room in meanwhile, until the caller is done.
    template <class It>
    bool FillEmpty(It first, It last, selection_storage::TFaultAhead& fresh, const FillKeys& keys);
    static constexpr std::size_t LargeFill = 65536;
    // A fill of this many notes or more, each visible and of an identity of its own, is shared
    // out between threads.
    static constexpr std::size_t ParallelFill = 262144;
    template <class It> bool FillEmptySorted(It first, It last, std::size_t count);
    // FillEmpty for count notes whose identities lie in [low, low + keys); from a note met again
    // or a second note of one identity on, the notes join as AddRange joins them. distinct: the
    // identities rise or fall, so none is met twice.
    template <class It>
    void FillSlots(It first, It last, std::size_t count, uint64_t low, std::size_t keys,
                   selection_storage::TFaultAhead& fresh, bool distinct);
    // AddRange into a group that holds entries: the new entries merge into the map at once.
    template <class It> void MergeRange(It first, It last);
    // An entry for a note of a key beyond all others, not yet in the order list.
    Entry& EmplaceLast(TNote* note);
    // Appending entries to the order list, with the edges' rules of an insertion.
    void BeginOrder();
    void AppendOrder(Entry& e);
    void ResolvePending();
    // Drops the holes erasing left once they outnumber the entries, outside a batch (a batch's
    // caller may hold a position in the map).
    void CompactIfSparse();

    // The order list's rising runs, for CopiesAsNotes: appending a copy keeps them or ends them.
    void NoteAppended(const TSimpleNote& copy, uint64_t key);
    CopyMap::Base& Map() { return Copies.Raw(); }
    const CopyMap::Base& Map() const { return Copies.Raw(); }
    OrderList::Base& List() { return Order.Raw(); }
    const OrderList::Base& List() const { return Order.Raw(); }
    // InsertNote without marking its copy handed out; Find without the mark.
    TSimpleNote* Join(TNote* note);
    iterator FindEntry(const TNote* note);
    // The note's position in the map (for Map().At), or NotFound, merging waiting entries only
    // when the note may be among them.
    std::size_t Locate(const TNote* note);
    // The group is empty: nothing handed out is left, the order is any.
    void Emptied();
    // Clear, once every note of the group has its Selected bit cleared.
    void DropEntries();
    // A note's Selected bit set (cleared), counted and told.
    void Selected(TNote* note);
    void Unselected(TNote* note);

    std::size_t FSelectedNotes = 0;
    std::array<int32_t, 256> FSelectedByTrack{};
    bool FCopiesOut = false; // a copy without a note, or a way to a copy handed out
    bool FByStart = true;    // the order list in note index order
    bool FByIdentity = true; // the order list in identity order
    bool FByFallingIdentity = true;
    // SharedValues while FSharedKnown; an erasure forgets it.
    mutable unsigned FShared = SharesAll;
    mutable bool FSharedKnown = true;
    uint32_t FLastStart = 0; // the copy appended last
    uint64_t FLastKey = 0;
    bool FBatch = false;
    bool FLeftPending = false;
    bool FRightPending = false;
    // The edges' times while BeginOrder/AppendOrder run.
    int64_t FLeftAtHand = 0;
    int64_t FRightAtHand = 0;
};
