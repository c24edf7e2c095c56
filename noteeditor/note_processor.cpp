#include "noteeditor/note_processor.h"

#include <algorithm>
#include <cstddef>

#include "core/note_container.h"
#include "noteeditor/editor_state.h"
#include "noteeditor/note_group.h"
#include "noteeditor/note_map_changes.h"
#include "noteeditor/track_counts.h"

using enum TNoteProcessor::JournalKind;

namespace {

// How many records ahead a focus query over a large step fetches the notes.
constexpr std::size_t FetchAhead = 16;

// The records that name a note of the document or the removed list.
bool NamesNote(const TNoteProcessor::JournalRecord& record) {
    return record.Note && (record.Kind == Created || record.Kind == Removed ||
                           record.Kind == Changed || record.Kind == Selection);
}

TSimpleNote ValuesOf(const TSimpleNote& note) {
    TSimpleNote v;
    v.Assign(note);
    return v;
}

} // namespace

TNoteProcessor::TNoteProcessor(TNoteGroup* group, TNECurrentState* state, TUndoProcessor* manager)
    : TUndoProcessor(manager), FGroup(group), FState(state) {
    FNotes.Create();
    FRemovedList.Create();
}

TNoteProcessor::~TNoteProcessor() = default;

void TNoteProcessor::SetNotes(TPtr<TNotes> notes) {
    FNotes = std::move(notes);
    if (MapChanges) MapChanges->Everything();
    if (TrackCounts) TrackCounts->Invalidate();
}

void TNoteProcessor::Leaving(const TNote& note) {
    if (MapChanges) MapChanges->Document(note);
    if (TrackCounts) TrackCounts->Count(note, -1);
}

void TNoteProcessor::Entering(const TNote& note) {
    if (MapChanges) MapChanges->Document(note);
    if (TrackCounts) TrackCounts->Count(note, 1);
}

void TNoteProcessor::Arrives(const TNote& note) {
    if (MapChanges) MapChanges->Arrived(note);
    if (TrackCounts) TrackCounts->Count(note, 1);
}

void TNoteProcessor::Departs(const TNote& note) {
    if (MapChanges) MapChanges->Departed(note);
    if (TrackCounts) TrackCounts->Count(note, -1);
}

void TNoteProcessor::CollectNotes(TNoteArray& out, uint32_t from, uint32_t to) const {
    out.clear();
    FNotes->CollectNotes(out, from, to);
}

void TNoteProcessor::Append(JournalKind kind, TNote* note) {
    JournalRecord record;
    record.Kind = kind;
    record.Note = note;
    FJournal.push_back(record);
}

// Records the note's values before a change.
void TNoteProcessor::AppendChange(TNote* note) {
    JournalRecord record;
    record.Kind = Changed;
    record.Note = note;
    record.Slot = static_cast<uint32_t>(FChangedValues.size());
    FChangedValues.push_back(ValuesOf(*note));
    FChangedAt.push_back(FJournal.size());
    FJournal.push_back(record);
}

void TNoteProcessor::BeginStep() {
    if (FInStep) {
        ++FNesting;
        return;
    }
    FInStep = true;
    FNesting = 1;
    FSeparators.push_back(FJournal.size());
    Append(Separator, nullptr);
}

bool TNoteProcessor::EndStep() {
    bool recorded = false;
    if (--FNesting <= 0) {
        FNesting = 0;
        FInStep = false;
        if (!FJournal.empty() && FJournal.back().Kind == Separator) {
            FJournal.pop_back();
            FSeparators.pop_back();
        } else {
            recorded = true;
        }
    }
    FCursor = FJournal.size();
    return recorded;
}

void TNoteProcessor::TruncateRedo() {
    if (FCursor < FJournal.size()) {
        // The tail's records are found through the positions kept beside them, so dropping a
        // tail of millions of removals reads none of them.
        const auto from = [this](std::vector<std::size_t>& at) {
            return std::lower_bound(at.begin(), at.end(), FCursor);
        };
        for (auto it = from(FCreatedAt); it != FCreatedAt.end(); ++it) {
            JournalRecord& record = FJournal[*it];
            if (!record.Note) continue;
            // The creation is undone, so the note sits in the removed list: gone for good.
            if (FState && FState->NoteUnderMouse == record.Note) FState->NoteUnderMouse = nullptr;
            if (FState) std::erase(FState->VisibleNotes, record.Note);
            if (record.Note->Owner) record.Note->Owner->DetachNote(record.Note);
            delete record.Note;
            record.Note = nullptr;
        }
        FCreatedAt.erase(from(FCreatedAt), FCreatedAt.end());
        // The side lists are in journal order: they end where the first dropped record's entry was.
        const auto values = static_cast<std::size_t>(from(FChangedAt) - FChangedAt.begin());
        const auto edges = static_cast<std::size_t>(from(FEdgeAt) - FEdgeAt.begin());
        FJournal.erase(FJournal.begin() + static_cast<std::ptrdiff_t>(FCursor), FJournal.end());
        FChangedValues.resize(values);
        FChangedAt.resize(values);
        FEdgeMarks.resize(edges);
        FEdgeAt.resize(edges);
        FSeparators.erase(std::lower_bound(FSeparators.begin(), FSeparators.end(), FCursor),
                          FSeparators.end());
    }
    FCursor = FJournal.size();
    FRedoAllowed = false;
}

bool TNoteProcessor::RecordSelection(bool* allDeleted) {
    if (allDeleted) *allDeleted = false;
    if (FGroup->Order.empty()) return false;
    bool any = false;
    bool deleted = true;
    for (auto& [key, e] : FGroup->Copies) {
        deleted = deleted && e.Note && e.Copy.HasFlags(TNoteFlags::Deleted);
        if (!e.Note) continue;
        Append(Selection, e.Note);
        any = true;
    }
    if (allDeleted) *allDeleted = any && deleted;
    return any;
}

void TNoteProcessor::RecordSelectionMarks() {
    auto mark = [this](const TNoteGroup::GroupEdge& before, const TNoteGroup::GroupEdge& after,
                       bool right) {
        EdgeRecord edge;
        edge.Right = right;
        edge.BeforeBound = before.IsBound();
        edge.BeforeTime = before.IsBound() ? 0 : before.FixedTime;
        edge.AfterBound = after.IsBound();
        edge.AfterTime = after.IsBound() ? 0 : after.FixedTime;
        JournalRecord record;
        record.Kind = EdgeMark;
        record.Slot = static_cast<uint32_t>(FEdgeMarks.size());
        FEdgeMarks.push_back(edge);
        FEdgeAt.push_back(FJournal.size());
        FJournal.push_back(record);
    };
    mark(FGroup->SavedLeftEdge, FGroup->LeftEdge, false);
    mark(FGroup->SavedRightEdge, FGroup->RightEdge, true);
}

TNote* TNoteProcessor::CreateNote(const TSimpleNote& value) {
    TNote* note = FNotes->AddNote(value.Time(), value.EndTime(), value.Key, value.Level,
                                  value.Program, value.Track, value.Channel);
    Arrives(*note);
    FGroup->AddNote(note);
    return note;
}

void TNoteProcessor::RecordRemoval(TNote* note) {
    Append(Removed, note);
    FGroup->RemoveNote(note);
    Departs(*note);
    note->MoveTo(*FRemovedList);
}

bool TNoteProcessor::ApplyGroupEdit(bool glue) {
    TruncateRedo();
    // Raised once per step, geometrically, so a long journal is not copied by every commit, and
    // before the selection records: growing under them copied and faulted in the journal over
    // and over. At most a separator, two edge marks and per copy a selection record, a write
    // and with glue a removal.
    const std::size_t needed = FJournal.size() + FGroup->Order.size() * (glue ? 4 : 3) + 3;
    if (needed > FJournal.capacity()) FJournal.reserve(std::max(needed, FJournal.capacity() * 2));
    // Every copy writes at least its selection record and one more: that much of the room is
    // faulted in beside the writing (the reserve above leaves it untouched). Joined when the
    // step is written, before the journal can move.
    selection_storage::TFaultAhead fresh;
    fresh.Add(FJournal.data() + FJournal.size(), FGroup->Order.size() * 2 * sizeof(JournalRecord));
    fresh.Start();
    BeginStep();
    const std::size_t selection = FJournal.size();
    bool allDeleted = false;
    RecordSelection(&allDeleted);
    RecordSelectionMarks();
    if (allDeleted) {
        RemoveWholeGroup(selection, FJournal.size() - 2 - selection);
        return FinishGroupEdit(glue);
    }

    // The deleted notes leave in one batch after the loop: nothing in it reads their place in
    // the indexes. Only the track list could tell the difference (an emptied track trims the
    // idle tracks after it), so the batch leaves first wherever a track gains a note.
    std::vector<TNote*> leaving;
    const auto flush = [&] {
        if (leaving.empty()) return;
        FNotes->MoveNotesTo(leaving, *FRemovedList);
        leaving.clear();
    };
    FGroup->BeginBatch();
    for (auto it = FGroup->Copies.begin(); it != FGroup->Copies.end();) {
        TNote* note = it->second.Note;
        TSimpleNote& copy = it->second.Copy;
        const bool deleted = copy.HasFlags(TNoteFlags::Deleted);
        if (!note) {
            if (deleted) {
                it = FGroup->EraseEntry(it);
                continue;
            }
            TSimpleNote value = copy;
            flush();
            TNote* created = CreateNote(value);
            it = FGroup->EraseEntry(it);
            FCreatedAt.push_back(FJournal.size());
            Append(Created, created);
            continue;
        }
        if (deleted) {
            Append(Removed, note);
            Departs(*note);
            leaving.push_back(note);
            it = FGroup->EraseEntry(it);
            continue;
        }
        if (!TSimpleNote::SameValues(*note, copy)) {
            AppendChange(note);
            if (copy.Track != note->Track) flush();
            Leaving(*note);
            note->SetValues(copy);
            Entering(*note);
        }
        ++it;
    }
    flush();
    FGroup->EndBatch();
    return FinishGroupEdit(glue);
}

// Every entry of the group a note marked deleted (Delete of the selection): what the loop over
// the entries does, without its work per entry. The removal records repeat the selection
// records, the group is emptied at once (erasing entry after entry ends the same) and the notes
// leave in one batch.
void TNoteProcessor::RemoveWholeGroup(std::size_t selection, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        Append(Removed, FJournal[selection + i].Note);
    FGroup->Clear();
    const auto departs = [this](const TNote& note) { Departs(note); };
    // The whole piece: the notes are read straight from the records just made.
    if (count == static_cast<std::size_t>(FNotes->NoteCount()) && FRemovedList->Empty()) {
        const std::size_t removals = FJournal.size() - count;
        FNotes->MoveEveryNoteTo(
            count, [&](std::size_t i) { return FJournal[removals + i].Note; }, *FRemovedList,
            departs);
        return;
    }
    std::vector<TNote*> leaving;
    leaving.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        leaving.push_back(FJournal[selection + i].Note);
    FNotes->MoveNotesTo(leaving, *FRemovedList, departs);
}

bool TNoteProcessor::FinishGroupEdit(bool glue) {
    bool result = false;
    if (EndStep()) {
        result = true;
        Notify(this);
    }
    // Fresh copies of what was written: a setter may have adjusted a value (a zero-length copy
    // becomes one sample long), so no copy may differ from its note afterwards.
    FGroup->Reload();
    if (!glue) return result;

    BeginStep();
    const bool selection = RecordSelection();
    if (selection) RecordSelectionMarks();
    bool glued = false;
    for (auto it = FGroup->Copies.begin(); it != FGroup->Copies.end();) {
        const uint64_t key = it->first;
        TNote* note = it->second.Note;
        if (note && GlueOverlaps(note)) {
            glued = true;
            FGroup->RemoveNote(note);
            FGroup->AddNote(note);
        }
        it = FGroup->Copies.upper_bound(key);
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
    FNotes->CollectNotesInKeyRange(found, note->Key, note->Key, note->Time(), note->EndTime());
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
    Leaving(*note);
    note->SetStart(start);
    note->SetEnd(end);
    note->Level = level;
    Entering(*note);
}

void TNoteProcessor::Clear() {
    FJournal.clear();
    FChangedValues.clear();
    FChangedAt.clear();
    FEdgeMarks.clear();
    FEdgeAt.clear();
    FCreatedAt.clear();
    FSeparators.clear();
    FCursor = 0;
    FRedoAllowed = false;
}

// Puts the record's values into the note and keeps the note's previous values in the record.
// The Selected bit is the note's own: the group sets it, never the journal.
void TNoteProcessor::SwapValues(const JournalRecord& record) {
    TSimpleNote& kept = FChangedValues[record.Slot];
    TSimpleNote previous = ValuesOf(*record.Note);
    kept.SetFlagWord((kept.FlagWord() & ~TNoteFlags::Selected) |
                     (record.Note->FlagWord() & TNoteFlags::Selected));
    Leaving(*record.Note);
    record.Note->SetValues(kept);
    Entering(*record.Note);
    kept = previous;
}

// A creation undone and a removal redone take the note out of the document; the reverse brings
// it back. Redone, a created or changed note is selected again; undone, a selection record
// selects its note again.
void TNoteProcessor::ReplayRecord(JournalRecord& record, bool undo) {
    switch (record.Kind) {
    case Created:
    case Removed:
        if ((record.Kind == Created) == undo) {
            FGroup->RemoveNote(record.Note);
            Departs(*record.Note);
            record.Note->MoveTo(*FRemovedList);
        } else {
            record.Note->MoveTo(*FNotes);
            Arrives(*record.Note);
            if (!undo) FGroup->AddNote(record.Note);
        }
        break;
    case Changed:
        SwapValues(record);
        if (!undo) FGroup->AddNote(record.Note);
        break;
    case Selection:
        if (undo) FGroup->AddNote(record.Note);
        break;
    case EdgeMark:
        (FEdgeMarks[record.Slot].Right ? FRightMark : FLeftMark) = FEdgeMarks[record.Slot];
        break;
    default:
        break;
    }
}

void TNoteProcessor::UndoStep() {
    if (FInStep || FCursor == 0) return;
    WalkStep(true);
    RestoreEdgesAfterUndo();
    FRedoAllowed = true;
}

void TNoteProcessor::RedoStep() {
    if (!FRedoAllowed || FCursor >= FJournal.size()) return;
    WalkStep(false);
    FGroup->Reload();
    RestoreEdgesAfterRedo();
}

void TNoteProcessor::WalkStep(bool undo) {
    FLeftMark.reset();
    FRightMark.reset();
    FGroup->Reset();
    // A run of removals comes back (undo) or leaves again (redo) in one batch, in the order
    // walked, before any other record.
    TNotes& from = undo ? *FRemovedList : *FNotes;
    TNotes& to = undo ? *FNotes : *FRemovedList;
    const std::size_t records = undo ? FCursor - UndoStepBegin() : RedoStepEnd() - FCursor;
    std::vector<TNote*> batch;
    const auto flush = [&] {
        if (batch.empty()) return;
        // Told on the way, in the pass that moves the notes.
        from.MoveNotesTo(batch, to,
                         [&](const TNote& note) { undo ? Arrives(note) : Departs(note); });
        batch.clear();
    };
    for (;;) {
        if (undo) {
            --FCursor;
            if (FJournal[FCursor].Kind == Separator) break;
        } else {
            ++FCursor;
            if (FCursor >= FJournal.size() || FJournal[FCursor].Kind == Separator) break;
        }
        JournalRecord& record = FJournal[FCursor];
        // Redone, a selection record does nothing (the redo reloads the group after the walk).
        if (!undo && record.Kind == Selection) continue;
        if (batch.empty() && TakeRun(undo, from, to)) {
            if (undo && FCursor == 0) break;
            continue;
        }
        if (record.Kind == Removed) {
            // Redone, a removal drops its note from the selection; emptied above, it has none
            // to drop unless a creation of this step added one.
            if (!undo && !FGroup->Empty()) FGroup->RemoveNote(record.Note);
            // Room for the whole step at once: growing under a million records copies them
            // over and over.
            if (batch.empty()) batch.reserve(records);
            batch.push_back(record.Note);
        } else {
            flush();
            ReplayRecord(record, undo);
        }
        if (undo && FCursor == 0) break;
    }
    flush();
}

// A run of records taken straight from the journal, without copying it out first, from the
// cursor on in the walk's direction; the cursor is left on its last record. Selection records
// (a step's first records, walked back by an undo) join the group at once: adding them one by
// one gives the same group. Removals are taken so only where they are every note of one
// container going into an empty one (a whole piece deleted, and that undone or redone), with
// nothing selected that they would leave.
bool TNoteProcessor::TakeRun(bool undo, TNotes& from, TNotes& to) {
    const JournalKind kind = FJournal[FCursor].Kind;
    if (kind != Removed && !(undo && kind == Selection)) return false;
    std::size_t length = 1;
    if (undo) {
        while (length <= FCursor && FJournal[FCursor - length].Kind == kind)
            ++length;
    } else {
        while (FCursor + length < FJournal.size() && FJournal[FCursor + length].Kind == kind)
            ++length;
    }
    TNote* const* first = &FJournal[FCursor].Note;
    constexpr auto stride = static_cast<std::ptrdiff_t>(sizeof(JournalRecord) / sizeof(TNote*));
    static_assert(sizeof(JournalRecord) % sizeof(TNote*) == 0 &&
                  offsetof(JournalRecord, Note) == 0);
    const TNoteGroup::TStridedNotes notes(first, undo ? -stride : stride, length);
    if (kind == Selection) {
        FGroup->AddNotes(notes);
    } else {
        if (length != static_cast<std::size_t>(from.NoteCount()) || !to.Empty() ||
            (!undo && !FGroup->Empty()))
            return false;
        from.MoveEveryNoteTo(
            length, [&](std::size_t i) { return notes[i]; }, to,
            [&](const TNote& note) { undo ? Arrives(note) : Departs(note); });
    }
    FCursor = undo ? FCursor - (length - 1) : FCursor + (length - 1);
    return true;
}

void TNoteProcessor::RestoreEdgesAfterUndo() {
    if (FLeftMark && !FLeftMark->BeforeBound) FGroup->LeftEdge.SetTime(FLeftMark->BeforeTime);
    if (FRightMark && !FRightMark->BeforeBound) FGroup->RightEdge.SetTime(FRightMark->BeforeTime);
}

void TNoteProcessor::RestoreEdgesAfterRedo() {
    if (FLeftMark) {
        if (!FLeftMark->AfterBound)
            FGroup->LeftEdge.SetTime(FLeftMark->AfterTime);
        else
            FGroup->LeftEdge.SetNote(FGroup->FirstNote());
    }
    if (FRightMark) {
        if (!FRightMark->AfterBound)
            FGroup->RightEdge.SetTime(FRightMark->AfterTime);
        else
            FGroup->RightEdge.SetNote(FGroup->LastEndingNote());
    }
}

// The cursor stands on a separator or at the journal's end, so both ends are separators found
// by bisection, without reading the step.
std::size_t TNoteProcessor::UndoStepBegin() const {
    const auto it = std::lower_bound(FSeparators.begin(), FSeparators.end(), FCursor);
    return it == FSeparators.begin() ? 0 : *std::prev(it) + 1;
}

std::size_t TNoteProcessor::RedoStepEnd() const {
    const auto it = std::upper_bound(FSeparators.begin(), FSeparators.end(), FCursor);
    return it == FSeparators.end() ? FJournal.size() : *it;
}

// The focus queries bound their walk once: the step's far end must not sit in the loop
// condition (a step of a million records would be read a million times).
bool TNoteProcessor::IsUndoInFocus() {
    if (!CanUndo()) return false;
    // Without a view every note counts as in focus.
    const TNoteVisibility visible = FState ? FState->NoteVisibility() : TNoteVisibility{};
    for (std::size_t i = UndoStepBegin(); i < FCursor; ++i) {
        ++FFocusReads;
        if (i + FetchAhead < FCursor) __builtin_prefetch(FJournal[i + FetchAhead].Note);
        const JournalRecord& record = FJournal[i];
        if (NamesNote(record) && (!FState || visible.Contains(record.Note))) return true;
    }
    return false;
}

bool TNoteProcessor::IsRedoInFocus() {
    if (!CanRedo()) return false;
    const std::size_t end = RedoStepEnd();
    // Without a view every note counts as in focus.
    const TNoteVisibility visible = FState ? FState->NoteVisibility() : TNoteVisibility{};
    for (std::size_t i = FCursor + 1; i < end; ++i) {
        ++FFocusReads;
        if (i + FetchAhead < end) __builtin_prefetch(FJournal[i + FetchAhead].Note);
        const JournalRecord& record = FJournal[i];
        if (NamesNote(record) && (!FState || visible.Contains(record.Note))) return true;
    }
    return false;
}

void TNoteProcessor::FocusUndo() {
    if (!CanUndo() || !FState) return;
    const std::size_t begin = UndoStepBegin();
    for (std::size_t i = FCursor; i-- > begin;) {
        ++FFocusReads;
        const JournalRecord& record = FJournal[i];
        if (NamesNote(record)) {
            FState->FocusNote(record.Note);
            return;
        }
    }
}

void TNoteProcessor::FocusRedo() {
    if (!CanRedo() || !FState) return;
    const std::size_t end = RedoStepEnd();
    for (std::size_t i = FCursor + 1; i < end; ++i) {
        ++FFocusReads;
        const JournalRecord& record = FJournal[i];
        // A selection record alone is no place the redo acts on.
        if (NamesNote(record) && record.Kind != Selection) {
            FState->FocusNote(record.Note);
            return;
        }
    }
}
