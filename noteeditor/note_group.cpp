#include "noteeditor/note_group.h"

TSimpleNote* TNoteGroup::AddNote(TNote* note) {
    if (!note || !note->HasFlags(TNoteFlags::Visible)) return nullptr;
    return InsertNote(note);
}

TNote* TNoteGroup::AddNoteAndReturn(TNote* note) {
    AddNote(note);
    return note;
}

TSimpleNote* TNoteGroup::InsertNote(TNote* note) {
    if (!note) return nullptr;
    // Whole-piece selections and undo add notes in (reverse) identity order: a key beyond
    // either end of the map needs no search.
    const uint64_t key = KeyOf(note);
    iterator hint = Copies.end();
    if (!Copies.empty() && std::prev(Copies.end())->first >= key) {
        if (Copies.begin()->first > key) {
            hint = Copies.begin();
        } else {
            auto found = Find(note);
            if (found != Copies.end()) return &found->second.Copy;
            hint = Copies.upper_bound(key);
        }
    }
    note->SetFlags(TNoteFlags::Selected);
    return Insert(note, *note, hint);
}

TSimpleNote* TNoteGroup::AddNewCopy(const TSimpleNote& value) { return Insert(nullptr, value, Copies.upper_bound(0)); }

TSimpleNote* TNoteGroup::Insert(TNote* note, const TSimpleNote& value, iterator hint) {
    ResolvePending();
    TSimpleNote* copy = Place(note, value, hint);
    if (static_cast<int32_t>(copy->Time()) < LeftEdge.Value() || Order.size() == 1) LeftEdge.SetNote(copy);
    if (static_cast<int32_t>(copy->EndTime()) > RightEdge.Value()) RightEdge.SetNote(copy);
    return copy;
}

TSimpleNote* TNoteGroup::Place(TNote* note, const TSimpleNote& value, iterator hint) {
    auto it = Copies.emplace_hint(hint, KeyOf(note), Entry{note, {}, {}});
    TSimpleNote* copy = &it->second.Copy;
    copy->Assign(value);
    it->second.OrderPos = Order.insert(Order.end(), copy);
    return copy;
}

template <class It>
void TNoteGroup::AddRange(It it, It last) {
    // While notes join at the end, the edges' times are kept here rather than read back from the
    // bound copies (which only this loop changes meanwhile).
    bool edgesAtHand = false;
    int32_t left = 0;
    int32_t right = 0;
    for (; it != last; ++it) {
        TNote* note = *it;
        if (!note || !note->HasFlags(TNoteFlags::Visible)) continue;
        if (!Copies.empty() && std::prev(Copies.end())->first >= KeyOf(note)) {
            InsertNote(note);
            edgesAtHand = false;
            continue;
        }
        if (!edgesAtHand) {
            ResolvePending();
            left = LeftEdge.Value();
            right = RightEdge.Value();
            edgesAtHand = true;
        }
        note->SetFlags(TNoteFlags::Selected);
        TSimpleNote* copy = Place(note, *note, Copies.end());
        // A copy is a plain value: its times are its fields.
        const auto start = static_cast<int32_t>(copy->Start);
        const auto end = static_cast<int32_t>(copy->End);
        if (start < left || Order.size() == 1) {
            LeftEdge.SetNote(copy);
            left = start;
        }
        if (end > right) {
            RightEdge.SetNote(copy);
            right = end;
        }
    }
}

void TNoteGroup::AddNotes(const TNoteArray& notes) { AddRange(notes.begin(), notes.end()); }

void TNoteGroup::AddNotes(const TNoteIndex& notes) { AddRange(notes.begin(), notes.end()); }

void TNoteGroup::LoadCopies(const std::vector<TSimpleNote>& values) {
    Reset();
    for (const TSimpleNote& v : values) AddNewCopy(v);
}

TNoteGroup::iterator TNoteGroup::Find(const TNote* note) {
    if (!note) return Copies.end();
    auto range = Copies.equal_range(KeyOf(note));
    for (auto it = range.first; it != range.second; ++it)
        if (it->second.Note == note) return it;
    return Copies.end();
}

void TNoteGroup::RemoveNote(TNote* note) {
    auto it = Find(note);
    if (it != Copies.end()) EraseEntry(it);
}

TNoteGroup::iterator TNoteGroup::EraseEntry(iterator entry) {
    Entry& e = entry->second;
    if (e.Note) e.Note->ClearFlags(TNoteFlags::Selected);
    TSimpleNote* copy = &e.Copy;
    Order.erase(e.OrderPos);
    if (Order.empty()) {
        LeftEdge.SetNote(nullptr);
        RightEdge.SetNote(nullptr);
        LeftPending = RightPending = false;
    } else {
        if (LeftEdge.Note() == copy) {
            if (Batch) {
                LeftEdge.SetNote(nullptr);
                LeftPending = true;
            } else {
                LeftEdge.SetNote(FirstNote());
            }
        }
        if (RightEdge.Note() == copy) {
            if (Batch) {
                RightEdge.SetNote(nullptr);
                RightPending = true;
            } else {
                RightEdge.SetNote(LastEndingNote());
            }
        }
    }
    return Copies.erase(entry);
}

void TNoteGroup::ResolvePending() {
    if (LeftPending) LeftEdge.SetNote(FirstNote());
    if (RightPending) RightEdge.SetNote(LastEndingNote());
    LeftPending = RightPending = false;
}

void TNoteGroup::EndBatch() {
    ResolvePending();
    Batch = false;
}

void TNoteGroup::Clear() {
    for (auto& [key, e] : Copies)
        if (e.Note) e.Note->ClearFlags(TNoteFlags::Selected);
    LeftEdge.SetNote(nullptr);
    RightEdge.SetNote(nullptr);
    LeftPending = RightPending = false;
    Copies.clear();
    Order.clear();
}

void TNoteGroup::Reset() {
    LeftEdge.SetTime(0);
    RightEdge.SetTime(0);
    Clear();
}

TNote* TNoteGroup::LastNote() const {
    if (Copies.empty()) return nullptr;
    return std::prev(Copies.end())->second.Note;
}

TSimpleNote* TNoteGroup::FirstNote() const {
    TSimpleNote* best = nullptr;
    for (TSimpleNote* c : Order)
        if (!best || c->Time() < best->Time()) best = c;
    return best;
}

TSimpleNote* TNoteGroup::LastEndingNote() const {
    TSimpleNote* best = nullptr;
    for (TSimpleNote* c : Order)
        if (!best || c->EndTime() > best->EndTime()) best = c;
    return best;
}

void TNoteGroup::CopyValues(std::vector<TSimpleNote>& out) const {
    out.clear();
    out.reserve(Order.size());
    for (TSimpleNote* c : Order) out.push_back(*c);
}

TNoteArray TNoteGroup::FillNoteArray() const {
    TNoteArray out;
    out.reserve(Copies.size());
    for (auto& [key, e] : Copies) out.push_back(e.Note);
    return out;
}

void TNoteGroup::Reload() {
    bool leftWasFixed = !LeftEdge.IsBound();
    bool rightWasFixed = !RightEdge.IsBound();
    int32_t leftTime = LeftEdge.FixedTime;
    int32_t rightTime = RightEdge.FixedTime;
    SavedLeftEdge = LeftEdge;
    SavedRightEdge = RightEdge;
    TNoteArray notes;
    notes.reserve(Copies.size());
    for (auto& [key, e] : Copies)
        if (e.Note) notes.push_back(e.Note);
    Reset();
    AddNotes(notes);
    if (leftWasFixed) LeftEdge.SetTime(leftTime);
    if (rightWasFixed) RightEdge.SetTime(rightTime);
}
