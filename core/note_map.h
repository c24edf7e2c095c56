#pragma once

// One index over a set of notes: the notes in note order and their start and
// end events in event order.  A container has a main map over all its notes
// (slot 0) and one map per key (slot 1).
//
// What sounds just after an event is answered by a query rather than stored
// with every event: keeping a copy of the sounding notes per event costs
// notes x polyphony pointers, which dense pieces cannot afford.  The note
// array keeps, per chunk, the latest end of its notes, so the query visits only
// the chunks holding a note that is still sounding.

#include <cassert>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/indexed_array.h"
#include "core/note.h"

struct TNoteIndexOrder : TNoteOrder {
    static constexpr bool HasWeight = true;
    static uint32_t Weight(const TNote* n) { return n->EndEvent.Time; }
};

using TNoteIndex = TIndexedArray<TNote, TNoteIndexOrder>;
using TEventIndex = TIndexedArray<TNoteEvent, TEventOrder>;

// Calls f with every note of the index in note order, fetching the note a few places ahead
// meanwhile: for the walks that read each note of a large document once.
template <class F> void ForEachNoteFetchingAhead(const TNoteIndex& notes, F&& f) {
    auto ahead = notes.begin();
    for (int i = 0; i < 8 && ahead != notes.end(); ++i)
        ++ahead;
    for (const TNote* n : notes) {
        if (ahead != notes.end()) {
            __builtin_prefetch(*ahead);
            ++ahead;
        }
        f(n);
    }
}

// The notes of a few runs, each in note order, handed out in note order: a heap over the
// runs' first notes (a file's notes arrive as interleaved tracks, each nearly in order).
class TRunMerge {
public:
    using TRun = std::pair<TNote* const*, TNote* const*>; // first, past the last
    explicit TRunMerge(const std::vector<TRun>& runs);
    // The next note, or null when every run is spent.
    TNote* Next() {
        if (FHeads.empty()) return nullptr;
        THead& top = FHeads.front();
        TNote* n = *top.At;
        if (++top.At == top.End) {
            top = FHeads.back();
            FHeads.pop_back();
        } else {
            // A run's notes lie far apart in memory: fetch its next ones while others are taken.
            if (top.End - top.At > 4) __builtin_prefetch(top.At[4]);
            top.Time = (*top.At)->StartEvent.Time;
            top.Serial = (*top.At)->Serial();
        }
        SiftDown();
        return n;
    }

private:
    struct THead {
        uint32_t Time;
        uint64_t Serial;
        TNote* const* At;
        TNote* const* End;
        bool operator<(const THead& o) const {
            return Time != o.Time ? Time < o.Time : Serial < o.Serial;
        }
    };
    void SiftDown();
    std::vector<THead> FHeads; // a heap, the first note on top
};

class TNoteMap {
public:
    TNoteMap() = default;
    TNoteMap(const TNoteMap&) = delete;
    TNoteMap& operator=(const TNoteMap&) = delete;
    virtual ~TNoteMap() = default;

    // The notes of this map in note order (start, then identity).
    const TNoteIndex& Notes() const { return FNotes; }
    // Their start and end events in event order (time, end before start, identity).
    const TEventIndex& Events() const {
        EnsureEvents();
        return FEvents;
    }
    // The position slot this map maintains: 0 main map, 1 key map.
    int Slot() const { return FSlot; }
    void SetSlot(int slot) { FSlot = slot; }
    // A map may leave its event index unbuilt until a query first needs it
    // (the key maps: the editor asks them for notes, almost never for
    // events, and the events cost twice what the notes do).  From then on it
    // keeps it.  The first query changes the map, so a map deferring its
    // events must not be queried from two threads at once; the main map
    // (the one the player reads) always keeps its events.
    void DeferEvents() {
        if (FNotes.Empty()) FKeepsEvents = false;
    }
    bool KeepsEvents() const { return FKeepsEvents; }

    // Index changes.  The note's events must carry its current times; the
    // move operations find the event by its current time and then set it to t.
    void InsertNote(TNote* note);
    void RemoveNote(TNote* note);
    void MoveStartEarlier(TNote* note, uint32_t t);
    void MoveStartLater(TNote* note, uint32_t t);
    void MoveEndEarlier(TNote* note, uint32_t t);
    void MoveEndLater(TNote* note, uint32_t t);
    // Takes out every note for which gone(note) is true, and its events, in
    // one pass over the indexes; they are appended in index order to the two
    // arrays when these are given.
    // (A map that defers its events hands over none.)
    template <class Pred>
    void RemoveNotesIf(Pred gone, std::vector<TNote*>* notes = nullptr,
                       std::vector<TNoteEvent*>* events = nullptr) {
        if (FKeepsEvents)
            FEvents.RemoveIf([&gone](const TNoteEvent* e) { return gone(e->Note()); }, events);
        FNotes.RemoveIf([&gone](const TNote* n) { return gone(n); }, notes);
    }
    // Appends every note and event in index order to the two arrays and
    // empties the indexes: RemoveNotesIf when all go, without reading a note.
    void TakeAllNotes(std::vector<TNote*>& notes, std::vector<TNoteEvent*>& events) {
        notes.insert(notes.end(), FNotes.begin(), FNotes.end());
        if (FKeepsEvents) events.insert(events.end(), FEvents.begin(), FEvents.end());
        ClearIndexes();
    }
    // Hands every note and event over to an empty map of the same slot by exchanging the
    // indexes: TakeAllNotes and AddSortedNotes in one step, without copying a pointer. Whether
    // a map keeps its events goes with them (a key map that deferred its events still has none
    // to give; one that built them keeps them).
    void HandAllTo(TNoteMap& to) {
        assert(to.Empty() && to.FSlot == FSlot);
        std::swap(FNotes, to.FNotes);
        std::swap(FEvents, to.FEvents);
        std::swap(FKeepsEvents, to.FKeepsEvents);
    }
    // Inserts notes and their events, each array in index order and none
    // inside, in one pass over the indexes.  Events are worked out from the
    // notes when they come from a map that deferred them.
    void AddSortedNotes(const std::vector<TNote*>& notes, const std::vector<TNoteEvent*>& events);

    // Fills the empty event index from the notes, the notes being in place:
    // one walk in note order that holds the notes begun and not yet ended in
    // a heap by end, so the events go in by appending, in event order.
    void BuildEvents();
    // Fills the empty event index with the events of the notes listed in byEnd (each once,
    // mostly in the order of their end events, as an import makes them), whose notes `starts`
    // hands out in note order: one merge of the start events with those ends, the few ends out
    // of order sorted aside first.  Where too many are, ends and starts are sorted apart.  The
    // note index is not touched: it may be built afterwards from the events.
    void BuildEventsNearEndOrder(const std::vector<TNote*>& byEnd, class TRunMerge& starts);
    // Fills the empty note index from the start events of the event index.
    void BuildNotesFromEvents();

    // Index of the last event whose time is <= t; -1 when there is none.
    // (On a map deferring its events, builds them first.)
    int FindEventBefore(uint32_t t) const;
    // Appends every note sounding at some moment of the closed range t1..t2
    // (start <= max, end > min; the two may come in either order): first the
    // notes sounding at the smaller time in identity order, then those starting
    // after it up to the larger time in note order.  out is not emptied.
    void CollectNotes(TNoteArray& out, uint32_t t1, uint32_t t2) const;

    // The notes that sound just after the event at index (start event at or
    // before it, end event after it), in identity order: the event's sounding
    // set.  The set after the last event is empty.
    TNoteArray Sounding(int eventIndex) const;
    void AppendSounding(TNoteArray& out, int eventIndex) const;
    // The notes with start <= t < end, in identity order, appended to out.
    void AppendSoundingAt(TNoteArray& out, uint32_t t) const;

    // Index of the note in Notes(), or -1.
    int IndexOf(const TNote* note) const { return FNotes.Find(note); }
    bool Empty() const { return FNotes.Empty(); }

    // Bytes held by the two indexes.
    size_t AllocatedBytes() const { return FNotes.AllocatedBytes() + FEvents.AllocatedBytes(); }

protected:
    friend class TNotes;
    // Empties both indexes (the notes are not touched).
    void ClearIndexes();

private:
    void MoveEvent(TNoteEvent& event, uint32_t t);
    // Builds the deferred event index (see DeferEvents).
    void EnsureEvents() const {
        if (!FKeepsEvents) const_cast<TNoteMap*>(this)->StartKeepingEvents();
    }
    void StartKeepingEvents();

    TNoteIndex FNotes;
    TEventIndex FEvents;
    int FSlot = 0;
    bool FKeepsEvents = true;
};
