#include "noteeditor/note_group.h"

#include <algorithm>
#include <iterator>

#include "core/usable_cores.h"

TSimpleNote* TNoteGroup::AddNote(TNote* note) {
    if (!note || !note->HasFlags(TNoteFlags::Visible)) return nullptr;
    return Join(note);
}

TNote* TNoteGroup::AddNoteAndReturn(TNote* note) {
    AddNote(note);
    return note;
}

TSimpleNote* TNoteGroup::InsertNote(TNote* note) {
    if (!note) return nullptr;
    FCopiesOut = true;
    return Join(note);
}

TSimpleNote* TNoteGroup::Join(TNote* note) {
    CompactIfSparse();
    if (const std::size_t at = Locate(note); at != CopyMap::Base::NotFound)
        return &Map().At(at)->second.Copy;
    Selected(note);
    return Insert(note, *note);
}

// Searching the map through an iterator merges the entries waiting beside it, which a loop of
// adds between searches would pay each time; the map's own positions are searched first. An
// entry that waits has its note's Selected bit set (by Selected), so a note without it is in
// the map in place or not at all.
std::size_t TNoteGroup::Locate(const TNote* note) {
    if (!note) return CopyMap::Base::NotFound;
    const uint64_t key = KeyOf(note);
    const auto same = [note](const Element& e) { return e.second.Note == note; };
    const std::size_t at = Map().FindPlaced(key, same);
    if (at != CopyMap::Base::NotFound || !Map().HasPending() ||
        !note->HasFlags(TNoteFlags::Selected))
        return at;
    Map().Settle();
    return Map().FindPlaced(key, same);
}

TSimpleNote* TNoteGroup::AddNewCopy(const TSimpleNote& value) {
    FCopiesOut = true;
    CompactIfSparse();
    return Insert(nullptr, value);
}

// A pending edge is left to the batch's end, whose one walk over every copy, the new ones
// included, binds it as the rebinding at the erasure and the comparisons since would have.
TSimpleNote* TNoteGroup::Insert(TNote* note, const TSimpleNote& value) {
    TSimpleNote* copy = Place(note, value);
    if (!FLeftPending && (int64_t{copy->Time()} < LeftEdge.Value() || List().size() == 1))
        LeftEdge.SetNote(copy);
    if (!FRightPending && int64_t{copy->EndTime()} > RightEdge.Value()) RightEdge.SetNote(copy);
    return copy;
}

TSimpleNote* TNoteGroup::Place(TNote* note, const TSimpleNote& value) {
    Element* element = Map().Add(KeyOf(note), Entry{note, {}, {}});
    TSimpleNote* copy = &element->second.Copy;
    copy->Assign(value);
    element->second.OrderPos = List().push_back(copy);
    NoteAppended(*copy, element->first);
    return copy;
}

namespace {

// The notes in key order, each note once (at its first place, a repeat skipped): f(i) for the
// note at place i. Equal keys keep the notes' order.
template <class F> void ForEachOnceByKey(const std::vector<TNote*>& notes, F&& f) {
    std::vector<std::size_t> byKey(notes.size());
    for (std::size_t i = 0; i < byKey.size(); ++i)
        byKey[i] = i;
    std::stable_sort(byKey.begin(), byKey.end(), [&](std::size_t a, std::size_t b) {
        return TNoteGroup::KeyOf(notes[a]) < TNoteGroup::KeyOf(notes[b]);
    });
    for (std::size_t i = 0; i < byKey.size(); ++i) {
        const TNote* note = notes[byKey[i]];
        bool repeat = false;
        for (std::size_t j = i;
             j > 0 && TNoteGroup::KeyOf(notes[byKey[j - 1]]) == TNoteGroup::KeyOf(note) && !repeat;
             --j)
            repeat = notes[byKey[j - 1]] == note;
        if (!repeat) f(byKey[i]);
    }
}

// f(note) for the notes from first on, each fetched a few places ahead (notes lie anywhere in
// memory), until f returns false; where it stopped. soon(note) is called for each note some
// places before f, once it has been fetched, for what f will need of it.
template <class It, class F, class Soon>
It WhileFetchingAhead(It first, It last, F&& f, Soon&& soon) {
    constexpr int Far = 16;
    constexpr int Near = 8;
    It ahead = first;
    It near = first;
    int i = 0;
    for (; i < Far && ahead != last; ++i) {
        if (i >= Far - Near) soon(*near++);
        __builtin_prefetch(*ahead++, 1);
    }
    for (; first != last; ++first) {
        if (ahead != last) __builtin_prefetch(*ahead++, 1);
        if (near != last) soon(*near++);
        if (!f(*first)) break;
    }
    return first;
}
template <class It, class F> It WhileFetchingAhead(It first, It last, F&& f) {
    return WhileFetchingAhead(first, last, f, [](const TNote*) {});
}

} // namespace

// Into an empty group the entries are made in the notes' own order in one block, and each is put
// in a slot of its identity: identities come from one counter, so a selection's lie close
// together, and the slots closed up are the map in key order without a search or a sort. The
// order list and the edges follow the notes' order, exactly as adding them one by one would
// leave them. Where identities lie far apart the entries are sorted instead.
//
// A large fill's fresh memory is faulted in beside the filling, on other threads. Every block is
// taken before they start: mapping or unmapping memory waits for every fault in progress, so
// the filling would wait for the threads meant to spare it the waiting.
template <class It> TNoteGroup::FillKeys TNoteGroup::KeysOf(It first, It last) {
    FillKeys keys;
    WhileFetchingAhead(first, last, [&](const TNote* note) {
        if (note && note->HasFlags(TNoteFlags::Visible)) keys.Add(KeyOf(note));
        return true;
    });
    return keys;
}

template <class It>
bool TNoteGroup::FillEmpty(It first, It last, selection_storage::TFaultAhead& fresh,
                           const FillKeys& keys) {
    const std::size_t count = keys.Count;
    const bool rising = keys.Rising;
    const bool falling = keys.Falling;
    const uint64_t low = keys.Low;
    const uint64_t high = keys.High;
    if (count == 0) return true;
    if (high - low < 4 * static_cast<uint64_t>(count) + 1024) {
        FillSlots(first, last, count, low, static_cast<std::size_t>(high - low + 1), fresh,
                  rising || falling || keys.Distinct);
        return true;
    }
    // One block each for what follows, whichever way it goes.
    Map().reserve(count);
    List().reserve(count);
    if (count >= LargeFill) {
        fresh.Add(Map().Room(count), count * sizeof(Element));
        fresh.Add(List().AppendRoom(count), count * sizeof(TSimpleNote*));
        fresh.Start();
    }
    // Rising identities join at the map's end anyway.
    if (rising) return false;
    if constexpr (std::bidirectional_iterator<It>) {
        // Falling identities (an undo walks the selection back): the map is the notes backwards.
        if (falling) {
            for (It it = last; it != first;) {
                TNote* note = *--it;
                if (note && note->HasFlags(TNoteFlags::Visible)) EmplaceLast(note);
            }
            BeginOrder();
            auto entry = Map().end();
            for (It it = first; it != last; ++it)
                if (const TNote* note = *it; note && note->HasFlags(TNoteFlags::Visible))
                    AppendOrder((--entry)->second);
            return true;
        }
    }
    return FillEmptySorted(first, last, count);
}

template <class It>
void TNoteGroup::FillSlots(It first, It last, std::size_t count, uint64_t low, std::size_t keys,
                           selection_storage::TFaultAhead& fresh, bool distinct) {
    Element* made = Map().Room(count);
    Element** slot = Map().BeginSlots(keys);
    TSimpleNote** order = List().AppendRoom(count);
    const std::size_t orderAt = List().LastPosition();
    const bool tellEach = MapChanges && MapChanges->TellsSelections(count);
    // Every note visible and of an identity of its own (they rise or fall): the entry of each is
    // known without the ones before it, so a large fill is shared out between threads, each a
    // run of its own, joined in order afterwards as one run would have left it. The threads and
    // those faulting the memory in are no more than the cores the process may use.
    std::size_t runs = 1;
    if constexpr (std::random_access_iterator<It>) {
        if (distinct && !tellEach && count >= ParallelFill &&
            count == static_cast<std::size_t>(last - first))
            runs = SharedRuns();
    }
    if (count >= LargeFill) {
        fresh.Add(made, count * sizeof(Element));
        fresh.Add(slot, keys * sizeof(Element*), true);
        fresh.Add(order, count * sizeof(TSimpleNote*));
        fresh.Start(runs);
    }
    BeginOrder();
    // What NoteAppended and AppendOrder keep (the order's runs, the shared values, the edges)
    // over one run of the notes, the first entry of the run at n.
    struct Run {
        std::size_t From = 0;
        std::size_t N = 0;
        TSimpleNote* Left = nullptr;
        TSimpleNote* Right = nullptr;
        int64_t LeftAt = 0;
        int64_t RightAt = 0;
        bool ByStart = true;
        bool ByIdentity = true;
        bool ByFallingIdentity = true;
        unsigned Shared = SharesAll;
        uint32_t LastStart = 0;
        uint64_t LastKey = 0;
        std::array<int32_t, 256> ByTrack{};
    };
    // The first entry's values, which every later copy is compared with for the shared values.
    TSimpleNote head;
    for (It it = first; it != last; ++it)
        if (const TNote* note = *it; note && note->HasFlags(TNoteFlags::Visible)) {
            head.Assign(*note);
            break;
        }
    // Fills the notes [from, to) from entry n on, after the note before (none for the first
    // run); stops at a note met again, or a second note of one identity, and says where.
    const auto fill = [&](It from, It to, std::size_t n, const TNote* before, Run& run) {
        run.From = run.N = n;
        run.LeftAt = FLeftAtHand;
        run.RightAt = FRightAtHand;
        if (before) {
            run.LastStart = before->StartEvent.Time;
            run.LastKey = KeyOf(before);
        }
        return WhileFetchingAhead(
            from, to,
            [&](TNote* note) {
                if (!note || !note->HasFlags(TNoteFlags::Visible)) return true;
                const uint64_t key = KeyOf(note);
                Element*& place = slot[key - low];
                if (place) return false;
                note->SetFlags(TNoteFlags::Selected);
                ++run.ByTrack[note->Track];
                if (tellEach) MapChanges->Selection(*note);
                Element* e =
                    new (made + run.N) Element{key, Entry{note, {}, List().At(orderAt + run.N)}};
                TSimpleNote& copy = e->second.Copy;
                // As Assign takes a note's values.
                copy.Start = note->StartEvent.Time;
                copy.End = note->EndEvent.Time;
                copy.Key = note->Key;
                copy.Level = note->Level;
                copy.Program = note->Program;
                copy.Track = note->Track;
                copy.Channel = note->Channel;
                copy.SetFlagWord(note->FlagWord());
                order[run.N] = &copy;
                place = e;
                if (run.N > 0) {
                    run.Shared &= SharedWith(head, copy);
                    run.ByIdentity = run.ByIdentity && key > run.LastKey;
                    run.ByFallingIdentity = run.ByFallingIdentity && key < run.LastKey;
                    run.ByStart =
                        run.ByStart && (copy.Start > run.LastStart ||
                                        (copy.Start == run.LastStart && key > run.LastKey));
                }
                run.LastStart = copy.Start;
                run.LastKey = key;
                if (int64_t{copy.Start} < run.LeftAt || !run.Left) {
                    run.Left = &copy;
                    run.LeftAt = copy.Start;
                }
                if (int64_t{copy.End} > run.RightAt) {
                    run.Right = &copy;
                    run.RightAt = copy.End;
                }
                ++run.N;
                return true;
            },
            [&](const TNote* note) {
                // The slots are written all over: the one this note takes is fetched before it
                // is.
                if (note && note->HasFlags(TNoteFlags::Visible))
                    __builtin_prefetch(&slot[KeyOf(note) - low], 1);
            });
    };
    std::vector<Run> parts(runs);
    It stopped = last;
    if (runs == 1) {
        stopped = fill(first, last, 0, nullptr, parts[0]);
    } else {
        if constexpr (std::random_access_iterator<It>) {
            const std::size_t each = (count + runs - 1) / runs;
            try {
                ShareOut(runs, [&](std::size_t i) {
                    const std::size_t from = std::min(i * each, count);
                    const std::size_t to = std::min(from + each, count);
                    fill(first + static_cast<std::ptrdiff_t>(from),
                         first + static_cast<std::ptrdiff_t>(to), from,
                         from > 0 ? *(first + static_cast<std::ptrdiff_t>(from - 1)) : nullptr,
                         parts[i]);
                });
            } catch (...) {
                // A run failed: nothing joins. The notes the others marked lose their bit, and
                // the group is left as it was, empty.
                for (const Run& r : parts)
                    for (std::size_t k = r.From; k < r.N; ++k)
                        made[k].second.Note->ClearFlags(TNoteFlags::Selected);
                fresh.Finish();
                std::fill(slot, slot + keys, nullptr);
                Map().EndSlots(0);
                throw;
            }
        }
    }
    // The runs joined in order: the first strictly earlier start and later end win, as they do
    // within a run.
    std::size_t n = 0;
    Run joined;
    joined.LeftAt = FLeftAtHand;
    joined.RightAt = FRightAtHand;
    for (const Run& r : parts) {
        for (std::size_t t = 0; t < 256; ++t)
            FSelectedByTrack[t] += r.ByTrack[t];
        if (r.N == r.From) continue;
        n = r.N;
        joined.ByStart = joined.ByStart && r.ByStart;
        joined.ByIdentity = joined.ByIdentity && r.ByIdentity;
        joined.ByFallingIdentity = joined.ByFallingIdentity && r.ByFallingIdentity;
        joined.Shared &= r.Shared;
        joined.LastStart = r.LastStart;
        joined.LastKey = r.LastKey;
        if (r.Left && (!joined.Left || r.LeftAt < joined.LeftAt)) {
            joined.Left = r.Left;
            joined.LeftAt = r.LeftAt;
        }
        if (r.Right && r.RightAt > joined.RightAt) {
            joined.Right = r.Right;
            joined.RightAt = r.RightAt;
        }
    }
    FSelectedNotes += n;
    // Closing the slots up may give their block back.
    fresh.Finish();
    Map().EndSlots(n);
    List().Appended(n);
    FByStart = FByStart && joined.ByStart;
    FByIdentity = FByIdentity && joined.ByIdentity;
    FByFallingIdentity = FByFallingIdentity && joined.ByFallingIdentity;
    FShared &= joined.Shared;
    FLastStart = joined.LastStart;
    FLastKey = joined.LastKey;
    if (joined.Left) LeftEdge.SetNote(joined.Left);
    if (joined.Right) RightEdge.SetNote(joined.Right);
    FLeftAtHand = joined.LeftAt;
    FRightAtHand = joined.RightAt;
    if (stopped != last) AddRange(stopped, last);
}

template <class It> bool TNoteGroup::FillEmptySorted(It first, It last, std::size_t count) {
    std::vector<TNote*> added;
    added.reserve(count);
    for (It it = first; it != last; ++it)
        if (TNote* note = *it; note && note->HasFlags(TNoteFlags::Visible)) added.push_back(note);
    std::vector<Entry*> entryOf(added.size(), nullptr);
    ForEachOnceByKey(added, [&](std::size_t i) { entryOf[i] = &EmplaceLast(added[i]); });
    BeginOrder();
    for (Entry* e : entryOf)
        if (e) AppendOrder(*e);
    return true;
}

TNoteGroup::Entry& TNoteGroup::EmplaceLast(TNote* note) {
    Selected(note);
    Entry& e = Map().Add(KeyOf(note), Entry{note, {}, {}})->second;
    e.Copy.Assign(*note);
    return e;
}

// The edges as the one-by-one adds set them: kept here rather than read back from the bound
// copies, which only the caller's loop changes meanwhile.
void TNoteGroup::BeginOrder() {
    FLeftAtHand = LeftEdge.Value();
    FRightAtHand = RightEdge.Value();
}

void TNoteGroup::AppendOrder(Entry& e) {
    TSimpleNote* copy = &e.Copy;
    e.OrderPos = List().push_back(copy);
    NoteAppended(*copy, KeyOf(e.Note));
    // A copy is a plain value: its times are its fields.
    const int64_t start = copy->Start;
    const int64_t end = copy->End;
    if (!FLeftPending && (start < FLeftAtHand || List().size() == 1)) {
        LeftEdge.SetNote(copy);
        FLeftAtHand = start;
    }
    if (!FRightPending && end > FRightAtHand) {
        RightEdge.SetNote(copy);
        FRightAtHand = end;
    }
}

// Entries that go between others would each move the map's array behind them: they are made
// apart, sorted, and merged in one pass; the order list and the edges follow the notes' order as
// adding them one by one would leave them.
template <class It> void TNoteGroup::MergeRange(It first, It last) {
    std::vector<TNote*> added;
    for (It it = first; it != last; ++it) {
        TNote* note = *it;
        if (!note || !note->HasFlags(TNoteFlags::Visible) ||
            Locate(note) != CopyMap::Base::NotFound)
            continue;
        added.push_back(note);
    }
    if (added.empty()) return;
    std::vector<Element*> sorted;
    sorted.reserve(added.size());
    std::vector<Entry*> entryOf(added.size(), nullptr);
    ForEachOnceByKey(added, [&](std::size_t i) {
        TNote* note = added[i];
        Selected(note);
        Element* element = Map().Make(KeyOf(note), Entry{note, {}, {}});
        element->second.Copy.Assign(*note);
        sorted.push_back(element);
        entryOf[i] = &element->second;
    });
    Map().Merge(sorted);
    List().reserve(List().size() + sorted.size());
    BeginOrder();
    for (Entry* e : entryOf)
        if (e) AppendOrder(*e);
}

template <class It> void TNoteGroup::AddRange(It it, It last, const FillKeys* known) {
    CompactIfSparse();
    selection_storage::TFaultAhead fresh;
    if (Map().empty() && FillEmpty(it, last, fresh, known ? *known : KeysOf(it, last))) return;
    // A few notes join one by one; many that do not all go after the last entry, at once.
    if (!Map().empty() && std::distance(it, last) > 32) {
        const uint64_t lastKey = Map().LastKey();
        uint64_t previous = lastKey;
        bool appends = true;
        for (It at = it; at != last && appends; ++at) {
            const TNote* note = *at;
            if (!note || !note->HasFlags(TNoteFlags::Visible)) continue;
            appends = KeyOf(note) > previous;
            previous = KeyOf(note);
        }
        if (!appends) {
            MergeRange(it, last);
            return;
        }
    }
    bool edgesAtHand = false;
    for (; it != last; ++it) {
        TNote* note = *it;
        if (!note || !note->HasFlags(TNoteFlags::Visible)) continue;
        if (!Map().empty() && Map().LastKey() >= KeyOf(note)) {
            Join(note);
            edgesAtHand = false;
            continue;
        }
        if (!edgesAtHand) {
            BeginOrder();
            edgesAtHand = true;
        }
        AppendOrder(EmplaceLast(note));
    }
}

void TNoteGroup::AddNotes(const TNoteArray& notes) {
    AddRange(notes.begin(), notes.end());
}

void TNoteGroup::AddNotes(const TNoteIndex& notes) {
    AddRange(notes.begin(), notes.end());
}

void TNoteGroup::AddNotes(const TStridedNotes& notes) {
    AddRange(notes.begin(), notes.end());
}

void TNoteGroup::LoadCopies(const std::vector<TSimpleNote>& values) {
    Reset();
    for (const TSimpleNote& v : values)
        AddNewCopy(v);
}

// The edges are followed through the walk as the batch would move them, from the notes alone:
// an erasure of the copy an edge is bound to leaves it pending, an emptied group fixes both at
// 0, and a joining note takes an edge it passes (the left one too when it is the only copy).
// A pending edge is bound at the end to the first of the earliest (latest ending) copies in
// selection order, which is the order of the notes that join.
void TNoteGroup::Invert(const TNoteIndex& index, int count) {
    const TNoteIndex::const_iterator first = index.begin();
    const TNoteIndex::const_iterator last = index.At(count);
    const auto oneByOne = [&] {
        BeginBatch();
        for (auto it = first; it != last; ++it)
            if (!RemoveNote(*it)) AddNote(*it); // hidden notes are not added
        EndBatch();
    };
    const std::size_t entries = Map().size();
    // Copies that may differ from their notes, or an open batch, take the note-by-note way.
    if (FBatch || entries != FSelectedNotes || !CopiesHoldNotes()) {
        oneByOne();
        return;
    }
    struct Edge {
        enum Kind : uint8_t { Fixed, Old, New, Pending } State = Fixed;
        int64_t At = 0;                    // the value while Fixed, Old or New
        const TSimpleNote* Copy = nullptr; // Old: the bound copy
        TNote* Note = nullptr;             // New: the note whose copy it is bound to
    };
    const auto edgeOf = [](const GroupEdge& e) {
        Edge out;
        if (e.IsBound()) {
            out.State = Edge::Old;
            out.Copy = e.Note();
        }
        out.At = e.Value();
        return out;
    };
    Edge left = edgeOf(LeftEdge);
    Edge right = edgeOf(RightEdge);
    // The copies hold their notes' values: only a note of the bound copy's values can be the
    // one whose copy it is, and the map says which.
    const auto boundTo = [&](const Edge& e, TNote* n) {
        if (e.State != Edge::Old || n->StartEvent.Time != e.Copy->Start ||
            n->EndEvent.Time != e.Copy->End || n->Key != e.Copy->Key)
            return false;
        const std::size_t at = Locate(n);
        return at != CopyMap::Base::NotFound && &Map().At(at)->second.Copy == e.Copy;
    };
    const bool tellEach = MapChanges && MapChanges->TellsSelections(entries);
    // One walk: the selected notes lose their bit on the way (a note's Selected bit is this
    // group's), the others that join are gathered with what the fill needs of them.
    // Room for every note: taken and given back whole, as the selection's own blocks are.
    struct Scratch {
        explicit Scratch(std::size_t n)
            : Bytes(std::max<std::size_t>(n, 1) * sizeof(TNote*)),
              Data(static_cast<TNote**>(selection_storage::Allocate(Bytes))) {}
        Scratch(const Scratch&) = delete;
        Scratch& operator=(const Scratch&) = delete;
        ~Scratch() { selection_storage::Release(Data, Bytes); }
        std::size_t Bytes;
        TNote** Data;
    } joining(static_cast<std::size_t>(std::max(count, 0)));
    TNote** joined = joining.Data;
    FillKeys keys;
    keys.Distinct = true;
    TNote* earliest = nullptr;
    TNote* latest = nullptr;
    std::size_t selectedHere = 0;
    std::size_t size = entries;
    WhileFetchingAhead(first, last, [&](TNote* n) {
        if (n->HasFlags(TNoteFlags::Selected)) {
            ++selectedHere;
            if (boundTo(left, n)) left.State = Edge::Pending;
            if (boundTo(right, n)) right.State = Edge::Pending;
            n->ClearFlags(TNoteFlags::Selected);
            if (tellEach) MapChanges->Selection(*n);
            if (--size == 0) left = right = Edge{};
            return true;
        }
        if (!n->HasFlags(TNoteFlags::Visible)) return true;
        ++size;
        const int64_t start = n->StartEvent.Time;
        const int64_t end = n->EndEvent.Time;
        if (left.State != Edge::Pending && (start < left.At || size == 1))
            left = {Edge::New, start, nullptr, n};
        if (right.State != Edge::Pending && end > right.At) right = {Edge::New, end, nullptr, n};
        if (!earliest || start < earliest->StartEvent.Time) earliest = n;
        if (!latest || end > latest->EndEvent.Time) latest = n;
        keys.Add(KeyOf(n));
        *joined++ = n;
        return true;
    });
    // Selected notes lie outside these ones: their bits back, and the note-by-note way.
    if (selectedHere != entries) {
        for (Element& element : Map())
            if (element.second.Note) element.second.Note->SetFlags(TNoteFlags::Selected);
        oneByOne();
        return;
    }
    DropEntries();
    AddRange(joining.Data, joined, &keys);
    const auto place = [&](GroupEdge& edge, const Edge& e, TNote* pendingNote) {
        if (e.State == Edge::Fixed)
            edge.SetTime(e.At);
        else if (e.State == Edge::New || pendingNote)
            edge.SetNote(
                &Map().At(Locate(e.State == Edge::New ? e.Note : pendingNote))->second.Copy);
        else
            edge.SetNote(nullptr);
    };
    place(LeftEdge, left, earliest);
    place(RightEdge, right, latest);
}

TNoteGroup::iterator TNoteGroup::Find(const TNote* note) {
    Copies.Touch();
    return FindEntry(note);
}

TNoteGroup::iterator TNoteGroup::FindEntry(const TNote* note) {
    if (!note) return Map().end();
    Map().Settle();
    auto range = Map().equal_range(KeyOf(note));
    for (auto it = range.first; it != range.second; ++it)
        if (it->second.Note == note) return it;
    return Map().end();
}

bool TNoteGroup::RemoveNote(TNote* note) {
    const std::size_t at = Locate(note);
    if (at == CopyMap::Base::NotFound) return false;
    EraseEntry(Map().At(at));
    return true;
}

TNoteGroup::iterator TNoteGroup::EraseEntry(iterator entry) {
    Entry& e = entry->second;
    if (e.Note) Unselected(e.Note);
    TSimpleNote* copy = &e.Copy;
    FSharedKnown = false;
    List().Erase(e.OrderPos);
    if (List().empty()) {
        LeftEdge.SetNote(nullptr);
        RightEdge.SetNote(nullptr);
        FLeftPending = FRightPending = false;
    } else {
        if (LeftEdge.Note() == copy) {
            if (FBatch) {
                LeftEdge.SetNote(nullptr);
                FLeftPending = true;
            } else {
                LeftEdge.SetNote(FirstNote());
            }
        }
        if (RightEdge.Note() == copy) {
            if (FBatch) {
                RightEdge.SetNote(nullptr);
                FRightPending = true;
            } else {
                RightEdge.SetNote(LastEndingNote());
            }
        }
    }
    auto next = Map().Erase(entry);
    if (Map().empty()) Emptied();
    return next;
}

void TNoteGroup::ResolvePending() {
    if (FLeftPending) LeftEdge.SetNote(FirstNote());
    if (FRightPending) RightEdge.SetNote(LastEndingNote());
    FLeftPending = FRightPending = false;
}

void TNoteGroup::EndBatch() {
    ResolvePending();
    FBatch = false;
    CompactIfSparse();
}

void TNoteGroup::CompactIfSparse() {
    if (FBatch) return;
    if (Map().Holes() > Map().size() + 1024) Map().Compact();
    if (List().Holes() <= List().size() + 1024) return;
    // The entries keep their place in the order list: the live positions close up in order.
    const std::size_t first = List().FirstPosition();
    std::vector<uint32_t> closed(List().LastPosition() - first);
    uint32_t next = 0;
    for (std::size_t i = first; i < List().LastPosition(); ++i)
        if (List().IsLiveAt(i)) closed[i - first] = next++;
    for (Element& element : Map()) {
        OrderList::iterator& pos = element.second.OrderPos;
        pos = List().At(first + closed[pos.Position() - first]);
    }
    List().Compact();
}

void TNoteGroup::Selected(TNote* note) {
    note->SetFlags(TNoteFlags::Selected);
    ++FSelectedNotes;
    ++FSelectedByTrack[note->Track];
    if (MapChanges) MapChanges->Selection(*note);
}

void TNoteGroup::Unselected(TNote* note) {
    note->ClearFlags(TNoteFlags::Selected);
    --FSelectedNotes;
    --FSelectedByTrack[note->Track];
    if (MapChanges) MapChanges->Selection(*note);
}

void TNoteGroup::Clear() {
    const bool tellEach = MapChanges && MapChanges->TellsSelections(Map().size());
    // The notes lie anywhere in memory: each is fetched a few entries ahead.
    auto ahead = Map().begin();
    for (int i = 0; i < 16 && ahead != Map().end(); ++i, ++ahead)
        __builtin_prefetch(ahead->second.Note, 1);
    for (auto& [key, e] : Map()) {
        if (ahead != Map().end()) __builtin_prefetch((ahead++)->second.Note, 1);
        if (!e.Note) continue;
        e.Note->ClearFlags(TNoteFlags::Selected);
        if (tellEach) MapChanges->Selection(*e.Note);
    }
    DropEntries();
}

void TNoteGroup::DropEntries() {
    // The counts start again from nothing: the containers may have been swapped in.
    FSelectedNotes = 0;
    FSelectedByTrack.fill(0);
    LeftEdge.SetNote(nullptr);
    RightEdge.SetNote(nullptr);
    FLeftPending = FRightPending = false;
    Map().clear();
    List().clear();
    Emptied();
}

void TNoteGroup::Emptied() {
    Copies.FTouched = Order.FTouched = false;
    FShared = SharesAll;
    FSharedKnown = true;
    FCopiesOut = false;
    FByStart = FByIdentity = FByFallingIdentity = true;
}

void TNoteGroup::NoteAppended(const TSimpleNote& copy, uint64_t key) {
    const uint32_t start = copy.Start;
    if (List().size() > 1) {
        if (FSharedKnown) FShared &= SharedWith(*List().front(), copy);
        FByIdentity = FByIdentity && key > FLastKey;
        FByFallingIdentity = FByFallingIdentity && key < FLastKey;
        FByStart = FByStart && (start > FLastStart || (start == FLastStart && key > FLastKey));
    }
    FLastStart = start;
    FLastKey = key;
}

unsigned TNoteGroup::SharedValues() const {
    if (FSharedKnown && !FCopiesOut && !Copies.FTouched && !Order.FTouched) return FShared;
    unsigned shared = SharesAll;
    if (!List().empty()) {
        const TSimpleNote& head = *List().front();
        for (auto it = std::next(List().begin()); it != List().end() && shared; ++it)
            shared &= SharedWith(head, **it);
    }
    // Copies that may change are walked again next time.
    if (!FCopiesOut && !Copies.FTouched && !Order.FTouched) {
        FShared = shared;
        FSharedKnown = true;
    }
    return shared;
}

TNoteGroup::NoteOrder TNoteGroup::CopiesAsNotes() const {
    if (FCopiesOut || Copies.FTouched || Order.FTouched) return NoteOrder::None;
    if (FByStart) return NoteOrder::ByStart;
    if (FByIdentity) return NoteOrder::ByIdentity;
    return FByFallingIdentity ? NoteOrder::ByFallingIdentity : NoteOrder::None;
}

void TNoteGroup::Reset() {
    LeftEdge.SetTime(0);
    RightEdge.SetTime(0);
    Clear();
}

TNote* TNoteGroup::LastNote() const {
    if (Map().empty()) return nullptr;
    return std::prev(Map().end())->second.Note;
}

TSimpleNote* TNoteGroup::FirstNote() const {
    TSimpleNote* best = nullptr;
    for (TSimpleNote* c : List())
        if (!best || c->Time() < best->Time()) best = c;
    return best;
}

TSimpleNote* TNoteGroup::LastEndingNote() const {
    TSimpleNote* best = nullptr;
    for (TSimpleNote* c : List())
        if (!best || c->EndTime() > best->EndTime()) best = c;
    return best;
}

void TNoteGroup::CopyValues(std::vector<TSimpleNote>& out) const {
    out.clear();
    out.reserve(List().size());
    for (TSimpleNote* c : List())
        out.push_back(*c);
}

TNoteArray TNoteGroup::FillNoteArray() const {
    TNoteArray out;
    out.reserve(Map().size());
    for (auto& [key, e] : Map())
        out.push_back(e.Note);
    return out;
}

void TNoteGroup::Reload() {
    bool leftWasFixed = !LeftEdge.IsBound();
    bool rightWasFixed = !RightEdge.IsBound();
    const int64_t leftTime = LeftEdge.FixedTime;
    const int64_t rightTime = RightEdge.FixedTime;
    SavedLeftEdge = LeftEdge;
    SavedRightEdge = RightEdge;
    TNoteArray notes;
    notes.reserve(Map().size());
    for (auto& [key, e] : Map())
        if (e.Note) notes.push_back(e.Note);
    Reset();
    AddNotes(notes);
    if (leftWasFixed) LeftEdge.SetTime(leftTime);
    if (rightWasFixed) RightEdge.SetTime(rightTime);
}
