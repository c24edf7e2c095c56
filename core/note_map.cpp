#include "core/note_map.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace {

bool IdentityLess(const TNote* a, const TNote* b) {
    return a->Serial() < b->Serial();
}

void SortTailByIdentity(TNoteArray& out, size_t from) {
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(), IdentityLess);
}

// Calls f with the events of notes given in note order, in event order: one
// walk that keeps the notes begun and not yet ended in a heap by end.
// (The notes come from next(), null after the last.)
template <class Next, class F> void ForEachEventOfNext(Next&& next, F&& f) {
    const auto later = [](const TNoteEvent* a, const TNoteEvent* b) {
        return TEventOrder::Less(b, a);
    };
    std::vector<TNoteEvent*> open;
    const auto popFirst = [&] {
        f(open.front());
        std::pop_heap(open.begin(), open.end(), later);
        open.pop_back();
    };
    while (TNote* n = next()) {
        // At one time end events come before start events.
        while (!open.empty() && open.front()->Time <= n->StartEvent.Time)
            popFirst();
        f(&n->StartEvent);
        open.push_back(&n->EndEvent);
        std::push_heap(open.begin(), open.end(), later);
    }
    while (!open.empty())
        popFirst();
}

template <class Notes, class F> void ForEachEventOf(const Notes& notes, F&& f) {
    auto at = notes.begin();
    const auto end = notes.end();
    ForEachEventOfNext([&]() -> TNote* { return at == end ? nullptr : *at++; }, f);
}

} // namespace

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

void TNoteMap::AddSortedNotes(const std::vector<TNote*>& notes,
                              const std::vector<TNoteEvent*>& events) {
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
    TEventIndex::TAppender events(FEvents);
    ForEachEventOf(FNotes, [&events](TNoteEvent* e) { events.Append(e); });
    events.Finish();
}

TRunMerge::TRunMerge(const std::vector<TRun>& runs) {
    for (const TRun& run : runs)
        if (run.first != run.second)
            FHeads.push_back(
                {(*run.first)->StartEvent.Time, (*run.first)->Serial(), run.first, run.second});
    std::make_heap(FHeads.begin(), FHeads.end(),
                   [](const THead& a, const THead& b) { return b < a; });
}

void TRunMerge::SiftDown() {
    const size_t n = FHeads.size();
    size_t i = 0;
    while (true) {
        const size_t l = 2 * i + 1;
        if (l >= n) return;
        size_t m = l + 1 < n && FHeads[l + 1] < FHeads[l] ? l + 1 : l;
        if (!(FHeads[m] < FHeads[i])) return;
        std::swap(FHeads[i], FHeads[m]);
        i = m;
    }
}

void TNoteMap::BuildEventsNearEndOrder(const std::vector<TNote*>& byEnd, TRunMerge& starts) {
    assert(FEvents.Empty());
    const auto endLess = [](const TNote* a, const TNote* b) {
        return TEventOrder::Less(&a->EndEvent, &b->EndEvent);
    };
    const auto eventLess = [](const TNoteEvent* a, const TNoteEvent* b) {
        return TEventOrder::Less(a, b);
    };
    // An end joins the ordered run when it is not before the run's last one and not after the
    // next: a single late end (a note of length 0 made one sample long) goes aside instead of
    // pushing every end after it aside.  The same rule, applied twice, picks the same ends.
    const size_t count = byEnd.size();
    const auto inRun = [&](size_t i, const TNote* last) {
        return (last == nullptr || !endLess(byEnd[i], last)) &&
               (i + 1 == count || !endLess(byEnd[i + 1], byEnd[i]));
    };
    std::vector<TNoteEvent*> aside;
    const TNote* last = nullptr;
    bool ordered = true;
    for (size_t i = 0; i < count; ++i) {
        if (inRun(i, last)) {
            last = byEnd[i];
            continue;
        }
        // Past an eighth of the notes, the heap walk is cheaper and holds less.
        if (aside.size() >= count / 8 + 16) {
            ordered = false;
            break;
        }
        aside.push_back(&byEnd[i]->EndEvent);
    }
    TEventIndex::TAppender events(FEvents);
    if (!ordered) {
        // The ends as the heap walk finds them.
        std::vector<TNoteEvent*>().swap(aside);
        ForEachEventOfNext([&starts] { return starts.Next(); },
                           [&events](TNoteEvent* e) { events.Append(e); });
        events.Finish();
        return;
    }
    std::sort(aside.begin(), aside.end(), eventLess);
    TNote* start = starts.Next();
    size_t run = 0;
    last = nullptr;
    // The next end of the ordered run, or null when it is spent.
    const auto nextRunEnd = [&]() -> TNoteEvent* {
        while (run < count && !inRun(run, last))
            ++run;
        return run < count ? &byEnd[run]->EndEvent : nullptr;
    };
    TNoteEvent* runEnd = nextRunEnd();
    auto asideAt = aside.begin();
    while (true) {
        TNoteEvent* best = start != nullptr ? &start->StartEvent : nullptr;
        int from = 0;
        if (runEnd != nullptr && (best == nullptr || TEventOrder::Less(runEnd, best))) {
            best = runEnd;
            from = 1;
        }
        if (asideAt != aside.end() && (best == nullptr || TEventOrder::Less(*asideAt, best))) {
            best = *asideAt;
            from = 2;
        }
        if (best == nullptr) break;
        events.Append(best);
        if (from == 0) {
            start = starts.Next();
        } else if (from == 1) {
            last = byEnd[run];
            ++run;
            runEnd = nextRunEnd();
        } else {
            ++asideAt;
        }
    }
    events.Finish();
}

void TNoteMap::BuildNotesFromEvents() {
    assert(FNotes.Empty());
    TNoteIndex::TAppender notes(FNotes);
    for (TNoteEvent* e : FEvents)
        if (e->IsStart()) notes.Append(e->Note());
    notes.Finish();
}

int TNoteMap::FindEventBefore(uint32_t t) const {
    EnsureEvents();
    return FEvents.PartitionPoint([t](const TNoteEvent* e) { return e->Time <= t; }) - 1;
}

void TNoteMap::AppendSoundingAt(TNoteArray& out, uint32_t t) const {
    if (t == 0xFFFFFFFFu) return; // nothing ends later
    const int limit =
        FNotes.PartitionPoint([t](const TNote* n) { return n->StartEvent.Time <= t; });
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
    const int limit =
        FNotes.PartitionPoint([t](const TNote* n) { return n->StartEvent.Time <= t; });
    const size_t from = out.size();
    FNotes.ForEachInHeavyChunks(limit, t, [&](TNote* n) {
        // Start event at or before e, end event after it.
        if (!TEventOrder::Less(e, &n->StartEvent) && TEventOrder::Less(e, &n->EndEvent))
            out.push_back(n);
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
    const int first =
        FNotes.PartitionPoint([t1](const TNote* n) { return n->StartEvent.Time <= t1; });
    const int last =
        FNotes.PartitionPoint([t2](const TNote* n) { return n->StartEvent.Time <= t2; });
    FNotes.AppendRange(out, first, last);
}
