#include "noteeditor/note_processor.h"

#include <algorithm>

#include "core/note_container.h"
#include "noteeditor/editor_state.h"
#include "noteeditor/note_group.h"

namespace {

TSimpleNote ValuesOf(const TSimpleNote& note) {
    TSimpleNote v;
    v.Assign(note);
    return v;
}

}  // namespace

TNoteProcessor::TNoteProcessor(TNoteGroup* group, TNECurrentState* state, TUndoProcessor* manager)
    : TUndoProcessor(manager), Group(group), State(state) {
    Notes.Create();
    RemovedList.Create();
}

TNoteProcessor::~TNoteProcessor() = default;

void TNoteProcessor::CollectNotes(TNoteArray& out, uint32_t from, uint32_t to) const {
    out.clear();
    Notes->CollectNotes(out, from, to);
}

void TNoteProcessor::Append(uint8_t kind, TNote* note) {
    Operation op;
    op.Kind = kind;
    op.Note = note;
    Journal.push_back(op);
}

// Records the note's values before a change.
void TNoteProcessor::AppendChange(TNote* note) {
    Operation op;
    op.Kind = Changed;
    op.Note = note;
    op.Slot = static_cast<uint32_t>(ChangedValues.size());
    ChangedValues.push_back(ValuesOf(*note));
    Journal.push_back(op);
}

void TNoteProcessor::BeginStep() {
    if (InStep) {
        ++Nesting;
        return;
    }
    InStep = true;
    Nesting = 1;
    Append(Separator, nullptr);
}

bool TNoteProcessor::EndStep() {
    bool recorded = false;
    if (--Nesting <= 0) {
        Nesting = 0;
        InStep = false;
        if (!Journal.empty() && Journal.back().Kind == Separator) {
            Journal.pop_back();
        } else {
            recorded = true;
        }
    }
    Cursor = Journal.size();
    return recorded;
}

void TNoteProcessor::TruncateRedo() {
    if (Cursor < Journal.size()) {
        // The side lists are in journal order: they end where the first dropped record's entry was.
        std::size_t values = ChangedValues.size();
        std::size_t edges = EdgeMarks.size();
        for (std::size_t i = Cursor; i < Journal.size(); ++i) {
            Operation& op = Journal[i];
            if (op.Kind == Changed) values = std::min<std::size_t>(values, op.Slot);
            if (op.Kind == EdgeMark) edges = std::min<std::size_t>(edges, op.Slot);
            if (op.Kind != Created || !op.Note) continue;
            // The creation is undone, so the note sits in the removed list: gone for good.
            if (State && State->NoteUnderMouse == op.Note) State->NoteUnderMouse = nullptr;
            if (State) std::erase(State->VisibleNotes, op.Note);
            if (op.Note->Owner) op.Note->Owner->DetachNote(op.Note);
            delete op.Note;
            op.Note = nullptr;
        }
        Journal.erase(Journal.begin() + static_cast<std::ptrdiff_t>(Cursor), Journal.end());
        ChangedValues.resize(values);
        EdgeMarks.resize(edges);
    }
    Cursor = Journal.size();
    RedoAllowed = false;
}

bool TNoteProcessor::RecordSelection() {
    if (Group->Order.empty()) return false;
    bool any = false;
    for (auto& [key, e] : Group->Copies) {
        if (!e.Note) continue;
        Append(Selection, e.Note);
        any = true;
    }
    return any;
}

void TNoteProcessor::RecordSelectionMarks() {
    auto mark = [this](const TNoteGroup::GroupEdge& before, const TNoteGroup::GroupEdge& after, bool right) {
        EdgeRecord edge;
        edge.Right = right;
        edge.BeforeBound = before.IsBound();
        edge.BeforeTime = before.IsBound() ? 0 : before.FixedTime;
        edge.AfterBound = after.IsBound();
        edge.AfterTime = after.IsBound() ? 0 : after.FixedTime;
        Operation op;
        op.Kind = EdgeMark;
        op.Slot = static_cast<uint32_t>(EdgeMarks.size());
        EdgeMarks.push_back(edge);
        Journal.push_back(op);
    };
    mark(Group->SavedLeftEdge, Group->LeftEdge, false);
    mark(Group->SavedRightEdge, Group->RightEdge, true);
}

TNote* TNoteProcessor::CreateNote(const TSimpleNote& value) {
    TNote* note = Notes->AddNote(value.Time(), value.EndTime(), value.Key, value.Level, value.Program,
                                 value.Track, value.Channel);
    Group->AddNote(note);
    return note;
}

void TNoteProcessor::RecordRemoval(TNote* note) {
    Append(Removed, note);
    Group->RemoveNote(note);
    note->MoveTo(*RemovedList);
}

bool TNoteProcessor::ApplyGroupEdit(bool glue) {
    TruncateRedo();
    // Raised once per step, geometrically, so a long journal is not copied by every commit, and
    // before the selection records: growing under them copied and faulted in the journal over
    // and over. At most a separator, two edge marks and per copy a selection record, a write
    // and with glue a removal.
    const std::size_t needed = Journal.size() + Group->Order.size() * (glue ? 4 : 3) + 3;
    if (needed > Journal.capacity()) Journal.reserve(std::max(needed, Journal.capacity() * 2));
    BeginStep();
    RecordSelection();
    RecordSelectionMarks();

    // The deleted notes leave in one batch after the loop: nothing in it reads their place in
    // the indexes. Only the track list could tell the difference (an emptied track trims the
    // idle tracks after it), so the batch leaves first wherever a track gains a note.
    std::vector<TNote*> leaving;
    const auto flush = [&] {
        if (leaving.empty()) return;
        Notes->MoveNotesTo(leaving, *RemovedList);
        leaving.clear();
    };
    Group->BeginBatch();
    for (auto it = Group->Copies.begin(); it != Group->Copies.end();) {
        TNote* note = it->second.Note;
        TSimpleNote& copy = it->second.Copy;
        const bool deleted = copy.HasFlags(TNoteFlags::Deleted);
        if (!note) {
            if (deleted) {
                it = Group->EraseEntry(it);
                continue;
            }
            TSimpleNote value = copy;
            flush();
            TNote* created = CreateNote(value);
            it = Group->EraseEntry(it);
            Append(Created, created);
            continue;
        }
        if (deleted) {
            Append(Removed, note);
            leaving.push_back(note);
            it = Group->EraseEntry(it);
            continue;
        }
        if (!TSimpleNote::SameValues(*note, copy)) {
            AppendChange(note);
            if (copy.Track != note->Track) flush();
            note->SetValues(copy);
        }
        ++it;
    }
    flush();
    Group->EndBatch();

    bool result = false;
    if (EndStep()) {
        result = true;
        Notify(this);
    }
    // Fresh copies of what was written: a setter may have adjusted a value (a zero-length copy
    // becomes one sample long), so no copy may differ from its note afterwards.
    Group->Reload();
    if (!glue) return result;

    BeginStep();
    const bool selection = RecordSelection();
    if (selection) RecordSelectionMarks();
    bool glued = false;
    for (auto it = Group->Copies.begin(); it != Group->Copies.end();) {
        const uint64_t key = it->first;
        TNote* note = it->second.Note;
        if (note && GlueOverlaps(note)) {
            glued = true;
            Group->RemoveNote(note);
            Group->AddNote(note);
        }
        it = Group->Copies.upper_bound(key);
    }
    EndStep();
    if (glued) {
        result = true;
        Notify(this);
    } else if (selection) {
        UndoStep();
        TruncateRedo();
    }
    return result;
}

bool TNoteProcessor::GlueOverlaps(TNote* note) {
    TNoteArray found;
    Notes->CollectNotesInKeyRange(found, note->Key, note->Key, note->Time(), note->EndTime());
    if (found.size() < 2) return false;
    for (TNote* other : found)
        if (other != note) GlueNotes(note, other);
    return true;
}

void TNoteProcessor::GlueNotes(TNote* note, TNote* other) {
    if (!note->HasFlags(TNoteFlags::Visible) || !other->HasFlags(TNoteFlags::Visible)) return;
    const uint32_t start = std::min(note->Time(), other->Time());
    const uint32_t end = std::max(note->EndTime(), other->EndTime());
    const int32_t level = std::max(note->Level, other->Level);
    RecordRemoval(other);
    AppendChange(note);
    note->SetStart(start);
    note->SetEnd(end);
    note->Level = level;
}

void TNoteProcessor::Clear() {
    Journal.clear();
    ChangedValues.clear();
    EdgeMarks.clear();
    Cursor = 0;
    RedoAllowed = false;
}

// Puts the record's values into the note and keeps the note's previous values in the record.
// The Selected bit is the note's own: the group sets it, never the journal.
void TNoteProcessor::SwapValues(const Operation& op) {
    TSimpleNote& kept = ChangedValues[op.Slot];
    TSimpleNote previous = ValuesOf(*op.Note);
    kept.SetFlagWord((kept.FlagWord() & ~TNoteFlags::Selected) | (op.Note->FlagWord() & TNoteFlags::Selected));
    op.Note->SetValues(kept);
    kept = previous;
}

void TNoteProcessor::UndoRecord(Operation& op) {
    switch (op.Kind) {
    case Created:
        Group->RemoveNote(op.Note);
        op.Note->MoveTo(*RemovedList);
        break;
    case Removed:
        op.Note->MoveTo(*Notes);
        break;
    case Changed:
        SwapValues(op);
        break;
    case Selection:
        Group->AddNote(op.Note);
        break;
    case EdgeMark:
        (EdgeMarks[op.Slot].Right ? RightMark : LeftMark) = EdgeMarks[op.Slot];
        break;
    default:
        break;
    }
}

void TNoteProcessor::RedoRecord(Operation& op) {
    switch (op.Kind) {
    case Created:
        op.Note->MoveTo(*Notes);
        Group->AddNote(op.Note);
        break;
    case Removed:
        Group->RemoveNote(op.Note);
        op.Note->MoveTo(*RemovedList);
        break;
    case Changed:
        SwapValues(op);
        Group->AddNote(op.Note);
        break;
    case EdgeMark:
        (EdgeMarks[op.Slot].Right ? RightMark : LeftMark) = EdgeMarks[op.Slot];
        break;
    default:
        break;
    }
}

void TNoteProcessor::UndoStep() {
    if (InStep || Cursor == 0) return;
    LeftMark.reset();
    RightMark.reset();
    Group->Reset();
    // A run of removals comes back in one batch, in the order walked, before any other record.
    std::vector<TNote*> returning;
    const auto flush = [&] {
        if (returning.empty()) return;
        RemovedList->MoveNotesTo(returning, *Notes);
        returning.clear();
    };
    for (;;) {
        --Cursor;
        Operation& op = Journal[Cursor];
        if (op.Kind == Separator) break;
        if (op.Kind == Removed) {
            returning.push_back(op.Note);
        } else {
            flush();
            UndoRecord(op);
        }
        if (Cursor == 0) break;
    }
    flush();
    RestoreEdgesAfterUndo();
    RedoAllowed = true;
}

void TNoteProcessor::RedoStep() {
    if (!RedoAllowed || Cursor >= Journal.size()) return;
    LeftMark.reset();
    RightMark.reset();
    Group->Reset();
    // A run of removals leaves in one batch, before any other record.
    std::vector<TNote*> leaving;
    const auto flush = [&] {
        if (leaving.empty()) return;
        Notes->MoveNotesTo(leaving, *RemovedList);
        leaving.clear();
    };
    for (;;) {
        ++Cursor;
        if (Cursor >= Journal.size() || Journal[Cursor].Kind == Separator) break;
        Operation& op = Journal[Cursor];
        if (op.Kind == Removed) {
            Group->RemoveNote(op.Note);
            leaving.push_back(op.Note);
        } else {
            flush();
            RedoRecord(op);
        }
    }
    flush();
    Group->Reload();
    RestoreEdgesAfterRedo();
}

void TNoteProcessor::RestoreEdgesAfterUndo() {
    if (LeftMark && !LeftMark->BeforeBound) Group->LeftEdge.SetTime(LeftMark->BeforeTime);
    if (RightMark && !RightMark->BeforeBound) Group->RightEdge.SetTime(RightMark->BeforeTime);
}

void TNoteProcessor::RestoreEdgesAfterRedo() {
    if (LeftMark) {
        if (!LeftMark->AfterBound) Group->LeftEdge.SetTime(LeftMark->AfterTime);
        else Group->LeftEdge.SetNote(Group->FirstNote());
    }
    if (RightMark) {
        if (!RightMark->AfterBound) Group->RightEdge.SetTime(RightMark->AfterTime);
        else Group->RightEdge.SetNote(Group->LastEndingNote());
    }
}

std::size_t TNoteProcessor::UndoStepBegin() const {
    std::size_t i = Cursor;
    while (i > 0 && Journal[i - 1].Kind != Separator) {
        --i;
        ++FocusReads;
    }
    return i;
}

std::size_t TNoteProcessor::RedoStepEnd() const {
    std::size_t i = Cursor + 1;
    while (i < Journal.size() && Journal[i].Kind != Separator) {
        ++i;
        ++FocusReads;
    }
    return i;
}

// The focus queries bound their walk once: the step's far end is a walk of its own, so it must
// not sit in the loop condition (a step of a million records would be read a million times).
bool TNoteProcessor::IsUndoInFocus() {
    if (!CanUndo()) return false;
    for (std::size_t i = UndoStepBegin(); i < Cursor; ++i) {
        ++FocusReads;
        const Operation& op = Journal[i];
        if (op.Kind <= Selection && op.Note && (!State || State->IsNoteVisible(op.Note))) return true;
    }
    return false;
}

bool TNoteProcessor::IsRedoInFocus() {
    if (!CanRedo()) return false;
    const std::size_t end = RedoStepEnd();
    for (std::size_t i = Cursor + 1; i < end; ++i) {
        ++FocusReads;
        const Operation& op = Journal[i];
        if (op.Kind <= Selection && op.Note && (!State || State->IsNoteVisible(op.Note))) return true;
    }
    return false;
}

void TNoteProcessor::FocusUndo() {
    if (!CanUndo() || !State) return;
    const std::size_t begin = UndoStepBegin();
    for (std::size_t i = Cursor; i-- > begin;) {
        ++FocusReads;
        const Operation& op = Journal[i];
        if (op.Kind <= Selection && op.Note) {
            State->FocusNote(op.Note);
            return;
        }
    }
}

void TNoteProcessor::FocusRedo() {
    if (!CanRedo() || !State) return;
    const std::size_t end = RedoStepEnd();
    for (std::size_t i = Cursor + 1; i < end; ++i) {
        ++FocusReads;
        const Operation& op = Journal[i];
        if (op.Kind <= Changed && op.Note) {
            State->FocusNote(op.Note);
            return;
        }
    }
}
