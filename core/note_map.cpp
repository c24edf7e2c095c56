#include "core/note_map.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace {

bool IdentityLess(const TNote* a, const TNote* b) { return a->Serial() < b->Serial(); }

void SortTailByIdentity(TNoteArray& out, size_t from) {
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(), IdentityLess);
}

// Calls f with the events of notes given in note order, in event order: one
// walk that keeps the notes begun and not yet ended in a heap by end.
template <class Notes, class F>
void ForEachEventOf(const Notes& notes, F&& f) {
    const auto later = [](const TNoteEvent* a, const TNoteEvent* b) { return TEventOrder::Less(b, a); };
    std::vector<TNoteEvent*> open;
    const auto popFirst = [&] {
        f(open.front());
        std::pop_heap(open.begin(), open.end(), later);
        open.pop_back();
    };
    for (TNote* n : notes) {
        // At one time end events come before start events.
        while (!open.empty() && open.front()->Time <= n->StartEvent.Time) popFirst();
        f(&n->StartEvent);
        open.push_back(&n->EndEvent);
        std::push_heap(open.begin(), open.end(), later);
    }
    while (!open.empty()) popFirst();
}

}  // namespace

void TNoteMap::ClearIndexes() {
    FNotes.Clear();
    FEvents.Clear();
}

void TNoteMap::InsertNote(TNote* note) {
    assert(note->StartEvent.Time < note->EndEvent.Time);
    if (FKeepsEvents) {
        FEvents.Add(&note->StartEvent);
        FEvents.Add(&note->EndEvent);
    }
    FNotes.Add(note);
}

void TNoteMap::RemoveNote(TNote* note) {
    [[maybe_unused]] bool found;
    if (FKeepsEvents) {
        found = FEvents.Remove(&note->EndEvent);
        assert(found);
        found = FEvents.Remove(&note->StartEvent);
        assert(found);
    }
    found = FNotes.Remove(note);
    assert(found);
}

void TNoteMap::AddSortedNotes(const std::vector<TNote*>& notes, const std::vector<TNoteEvent*>& events) {
    if (FKeepsEvents) {
        if (events.empty() && !notes.empty()) {
            std::vector<TNoteEvent*> made;
            made.reserve(notes.size() * 2);
            ForEachEventOf(notes, [&made](TNoteEvent* e) { made.push_back(e); });
            FEvents.AddSorted(made);
        } else {
            FEvents.AddSorted(events);
        }
    }
    FNotes.AddSorted(notes);
}

void TNoteMap::StartKeepingEvents() {
    FKeepsEvents = true;
    BuildEvents();
}

void TNoteMap::MoveEvent(TNoteEvent& event, uint32_t t) {
    TNote* note = event.Note();
    // Both indexes find the note by its current times, so look it up before
    // the time changes.
    TEventIndex::TPlace e;
    TNoteIndex::TPlace n;
    const bool inEvents = !FKeepsEvents || FEvents.FindPlace(&event, e);
    const bool inNotes = FNotes.FindPlace(note, n);
    assert(inEvents && inNotes);
    const uint32_t old = event.Time;
    event.Time = t;
    if (inEvents && FKeepsEvents) FEvents.RepositionAt(e);
    if (inNotes) {
        if (event.IsStart())
            FNotes.RepositionAt(n);
        else
            FNotes.UpdateWeightAt(n, old);
    }
}

void TNoteMap::MoveStartEarlier(TNote* note, uint32_t t) {
    assert(t <= note->StartEvent.Time);
    MoveEvent(note->StartEvent, t);
}

void TNoteMap::MoveStartLater(TNote* note, uint32_t t) {
    assert(t >= note->StartEvent.Time && t < note->EndEvent.Time);
    MoveEvent(note->StartEvent, t);
}

void TNoteMap::MoveEndEarlier(TNote* note, uint32_t t) {
    assert(t <= note->EndEvent.Time && t > note->StartEvent.Time);
    MoveEvent(note->EndEvent, t);
}

void TNoteMap::MoveEndLater(TNote* note, uint32_t t) {
    assert(t >= note->EndEvent.Time);
    MoveEvent(note->EndEvent, t);
}

void TNoteMap::BuildEvents() {
    assert(FEvents.Empty());
    ForEachEventOf(FNotes, [this](TNoteEvent* e) { FEvents.Add(e); });
}

int TNoteMap::FindEventBefore(uint32_t t) const {
    EnsureEvents();
    return FEvents.PartitionPoint([t](const TNoteEvent* e) { return e->Time <= t; }) - 1;
}

void TNoteMap::AppendSoundingAt(TNoteArray& out, uint32_t t) const {
    if (t == 0xFFFFFFFFu) return;  // nothing ends later
    const int limit = FNotes.PartitionPoint([t](const TNote* n) { return n->StartEvent.Time <= t; });
    const size_t from = out.size();
    FNotes.ForEachInHeavyChunks(limit, t + 1, [&](TNote* n) {
        if (n->EndEvent.Time > t) out.push_back(n);
    });
    SortTailByIdentity(out, from);
}

void TNoteMap::AppendSounding(TNoteArray& out, int eventIndex) const {
    EnsureEvents();
    if (eventIndex < 0 || eventIndex >= FEvents.Size()) return;
    const TNoteEvent* e = FEvents[eventIndex];
    const uint32_t t = e->Time;
    const int limit = FNotes.PartitionPoint([t](const TNote* n) { return n->StartEvent.Time <= t; });
    const size_t from = out.size();
    FNotes.ForEachInHeavyChunks(limit, t, [&](TNote* n) {
        // Start event at or before e, end event after it.
        if (!TEventOrder::Less(e, &n->StartEvent) && TEventOrder::Less(e, &n->EndEvent)) out.push_back(n);
    });
    SortTailByIdentity(out, from);
}

TNoteArray TNoteMap::Sounding(int eventIndex) const {
    TNoteArray out;
    AppendSounding(out, eventIndex);
    return out;
}

void TNoteMap::CollectNotes(TNoteArray& out, uint32_t t1, uint32_t t2) const {
    if (t1 > t2) std::swap(t1, t2);
    if (FNotes.Empty()) return;
    AppendSoundingAt(out, t1);
    // Two bisections, then the pointers between them are copied as they are.
    const int first = FNotes.PartitionPoint([t1](const TNote* n) { return n->StartEvent.Time <= t1; });
    const int last = FNotes.PartitionPoint([t2](const TNote* n) { return n->StartEvent.Time <= t2; });
    FNotes.AppendRange(out, first, last);
}
