#include "noteeditor/track_operations.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <unordered_map>
#include <utility>

#include "core/note_container.h"
#include "noteeditor/editor_state.h"
#include "noteeditor/note_group.h"
#include "noteeditor/note_processor.h"
#include "noteeditor/operation_host.h"

TSimpleNote& SetSoundFlag(TSimpleNote& note, bool audible) {
    note.ChangeFlags(TNoteFlags::Sound, audible);
    return note;
}

TSimpleNote& SetVisibleFlag(TSimpleNote& note, bool visible) {
    note.ChangeFlags(TNoteFlags::Visible, visible);
    return note;
}

TSimpleNote& SetDeletedFlag(TSimpleNote& note, bool deleted) {
    note.ChangeFlags(TNoteFlags::Deleted, deleted);
    return note;
}

namespace {

// The selection moved out of the group whole: the map and the list keep their nodes, so the
// order list and the edges bound to copies stay valid when they move back.
struct TSelectionAside {
    explicit TSelectionAside(TNoteGroup& group)
        : Group(group), Left(group.LeftEdge), Right(group.RightEdge),
          SavedLeft(group.SavedLeftEdge), SavedRight(group.SavedRightEdge) {
        Copies.swap(group.Copies);
        Order.swap(group.Order);
        // Reset on the emptied group would clear nothing.
        for (auto& [key, e] : Copies)
            if (e.Note) e.Note->ClearFlags(TNoteFlags::Selected);
        group.Reset();
    }
    ~TSelectionAside() {
        Group.Reset();
        Group.Copies.swap(Copies);
        Group.Order.swap(Order);
        Group.LeftEdge = Left;
        Group.RightEdge = Right;
        Group.SavedLeftEdge = SavedLeft;
        Group.SavedRightEdge = SavedRight;
        Group.Reload();
    }
    TSelectionAside(const TSelectionAside&) = delete;
    TSelectionAside& operator=(const TSelectionAside&) = delete;

    TNoteGroup& Group;
    TNoteGroup::CopyMap Copies;
    TNoteGroup::OrderList Order;
    TNoteGroup::GroupLeftEdge Left;
    TNoteGroup::GroupRightEdge Right;
    TNoteGroup::GroupLeftEdge SavedLeft;
    TNoteGroup::GroupRightEdge SavedRight;
};

// Gluing would merge the whole track (or piece) with overlapping notes of other tracks.
struct TGlueOff {
    explicit TGlueOff(TOperationHost& editor) : Editor(editor), Was(editor.GlueNotes()) {
        editor.SetGlueNotes(false);
    }
    ~TGlueOff() { Editor.SetGlueNotes(Was); }
    TOperationHost& Editor;
    bool Was;
};

// Sets the flag on every note the predicate takes, as one step recorded through the editor's
// track-step history, which keeps the user's selection of before and after the step.
template <class Pred>
OperationStatus ApplyFlagToNotes(TNECurrentState& state, Pred takes, TNoteFlagSetter setter,
                                 bool value, const std::function<void()>& afterSelectionBack = {}) {
    TNoteGroup& g = state.Group();
    TOperationHost& editor = *state.Editor;
    TTrackStepHistory& history = editor.TrackStepHistory();
    TNoteProcessor& processor = editor.Processor();
    history.Pending.Before = TakeSelection(g);
    history.Filed = false;
    TUndoProcessor* manager = processor.Listener;
    history.Listener = manager;
    processor.Listener = &history;
    bool recorded = false;
    try {
        TSelectionAside aside(g);
        for (TNote* n : state.DocumentNotes()->Notes())
            if (takes(*n)) setter(*g.InsertNote(n), value);
        g.SavedLeftEdge = g.LeftEdge;
        g.SavedRightEdge = g.RightEdge;
        TGlueOff glueOff(editor);
        recorded = state.CommitEdit(false);
    } catch (...) {
        processor.Listener = manager;
        history.Pending = {};
        throw;
    }
    processor.Listener = manager;
    if (afterSelectionBack) afterSelectionBack();
    if (history.Filed) history.Records.back().After = TakeSelection(g);
    history.Filed = false;
    history.Pending = {};
    return recorded ? OperationStatus::Recorded : OperationStatus::Ready;
}

} // namespace

void TNETrackOperation::ApplyTrackFlag(uint8_t track, TNoteFlagSetter setter, bool value) {
    Status = ApplyFlagToNotes(
        *State, [track](const TNote& n) { return n.Track == track; }, setter, value);
}

bool TNEMuteTrackOperation::SetTrackMuted(uint8_t track, bool audible) {
    ApplyTrackFlag(track, SetSoundFlag, audible);
    State->RefreshView();
    return true;
}

bool TNEHideTrackOperation::SetTrackHidden(uint8_t track, bool visible) {
    ApplyTrackFlag(track, SetVisibleFlag, visible);
    State->RefreshView();
    return true;
}

// ---------------------------------------------------------------- delete track

bool TNEDeleteTrackOperation::DeleteTrack(uint8_t track) {
    if (!State->CanChangeNotes()) return false; // the track keeps its name too
    TNotes& notes = *State->DocumentNotes();
    TTrackStepHistory& history = State->Editor->TrackStepHistory();
    history.Pending.DeletesTrack = true;
    history.Pending.Track = track;
    history.Pending.Name = track < notes.Tracks.size() ? notes.Tracks[track].Name : std::string();
    // With its notes and name gone the track is idle; at the end of the list it goes, with the
    // idle tracks before it, and their colours go with them when the list is next fitted.
    std::size_t kept = notes.Tracks.size();
    while (kept > 1 && (kept - 1 == track || notes.Tracks[kept - 1].Idle()))
        --kept;
    history.Pending.KeptTracks = kept;
    if (const TNEProperties* properties = State->Editor->DocumentProperties();
        properties && properties->Tracks.size() > kept)
        history.Pending.TakenAttributes.assign(properties->Tracks.begin() + std::ptrdiff_t(kept),
                                               properties->Tracks.end());
    if (track < notes.Tracks.size()) notes.Tracks[track].Name.clear();
    TNoteGroup& g = State->Group();
    Status = ApplyFlagToNotes(
        *State, [track](const TNote& n) { return n.Track == track; }, SetDeletedFlag, true,
        [&g, track] {
            // The removed notes were selected before and came back with the selection.
            for (auto it = g.Copies.begin(); it != g.Copies.end();)
                it = it->second.Note && it->second.Note->Track == track ? g.EraseEntry(it)
                                                                        : std::next(it);
        });
    State->RefreshView();
    return true;
}

// ---------------------------------------------------------------- the steps' history

TSelectionSnapshot TakeSelection(const TNoteGroup& group) {
    TSelectionSnapshot s;
    s.Notes.reserve(group.Size());
    // The order list holds copies. After a commit or Select All it runs in the entries' order,
    // so one parallel walk names their notes; only a selection made note by note needs a lookup.
    auto entry = group.Copies.begin();
    auto copy = group.Order.begin();
    for (; entry != group.Copies.end() && copy != group.Order.end() && *copy == &entry->second.Copy;
         ++entry, ++copy)
        if (entry->second.Note) s.Notes.push_back(entry->second.Note);
    if (copy != group.Order.end()) {
        std::unordered_map<const TSimpleNote*, TNote*> noteOf;
        noteOf.reserve(group.Size());
        for (; entry != group.Copies.end(); ++entry)
            noteOf.emplace(&entry->second.Copy, entry->second.Note);
        for (; copy != group.Order.end(); ++copy) {
            const auto found = noteOf.find(*copy);
            if (found != noteOf.end() && found->second) s.Notes.push_back(found->second);
        }
    }
    s.LeftFixed = !group.LeftEdge.IsBound();
    s.LeftTime = group.LeftEdge.Value();
    s.RightFixed = !group.RightEdge.IsBound();
    s.RightTime = group.RightEdge.Value();
    return s;
}

void PutSelectionBack(TNoteGroup& group, const TSelectionSnapshot& s) {
    group.Reset();
    group.AddNotes(s.Notes);
    if (s.LeftFixed) group.LeftEdge.SetTime(s.LeftTime);
    if (s.RightFixed) group.RightEdge.SetTime(s.RightTime);
    group.SavedLeftEdge = group.LeftEdge;
    group.SavedRightEdge = group.RightEdge;
}

TNoteProcessor& TTrackStepHistory::Processor() const {
    return FState->Editor->Processor();
}

void TTrackStepHistory::Notify(TUndoProcessor* /*source*/) {
    // Steps undone past this cursor can no longer be redone once a new one is recorded.
    Records.resize(Cursor);
    Records.push_back(Pending);
    Cursor = Records.size();
    Filed = true;
    ForwardToListener(this);
}

void TTrackStepHistory::Clear() {
    Records.clear();
    Cursor = 0;
    Pending = {};
    Filed = false;
}

bool TTrackStepHistory::CanUndo() const {
    return Processor().CanUndo();
}
bool TTrackStepHistory::CanRedo() const {
    return Processor().CanRedo();
}

void TTrackStepHistory::Undo() {
    Processor().Undo();
    if (Cursor == 0) return;
    const Record& r = Records[--Cursor];
    PutSelectionBack(FState->Group(), r.Before);
    if (!r.DeletesTrack) return;
    TTracks& tracks = FState->DocumentNotes()->Tracks;
    // An empty name has nothing to give back; growing the list for it would add idle tracks.
    if (!r.Name.empty()) {
        if (tracks.size() <= r.Track) tracks.resize(r.Track + 1u);
        tracks[r.Track].Name = r.Name;
    }
    // The tracks the notes brought back get their own values again, not the defaults a fitted
    // list gives new entries.
    TNEProperties* properties = FState->Editor->DocumentProperties();
    if (!properties || r.TakenAttributes.empty()) return;
    const std::size_t end = std::min(r.KeptTracks + r.TakenAttributes.size(), tracks.size());
    if (properties->Tracks.size() < end) properties->Tracks.resize(end);
    for (std::size_t i = r.KeptTracks; i < end; ++i)
        properties->Tracks[i] = r.TakenAttributes[i - r.KeptTracks];
}

void TTrackStepHistory::Redo() {
    Processor().Redo();
    if (Cursor >= Records.size()) return;
    const Record& r = Records[Cursor++];
    PutSelectionBack(FState->Group(), r.After);
    if (!r.DeletesTrack) return;
    TTracks& tracks = FState->DocumentNotes()->Tracks;
    if (r.Track < tracks.size()) tracks[r.Track].Name.clear();
    tracks.TrimIdle();
}

bool TTrackStepHistory::IsUndoInFocus() {
    return Processor().IsUndoInFocus();
}
bool TTrackStepHistory::IsRedoInFocus() {
    return Processor().IsRedoInFocus();
}
void TTrackStepHistory::FocusUndo() {
    Processor().FocusUndo();
}
void TTrackStepHistory::FocusRedo() {
    Processor().FocusRedo();
}

// ---------------------------------------------------------------- show all

bool TNEShowAllOperation::Apply() {
    ApplyToAll(SetVisibleFlag, true);
    return true;
}

void TNEShowAllOperation::ApplyToAll(TNoteFlagSetter setter, bool value) {
    Status = ApplyFlagToNotes(
        *State, [](const TNote&) { return true; }, setter, value);
    State->RefreshView();
}
