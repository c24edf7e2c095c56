#include "noteeditor/track_operations.h"

#include <utility>

#include "core/note_container.h"
#include "noteeditor/editor_state.h"
#include "noteeditor/note_editor.h"
#include "noteeditor/note_group.h"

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
struct SelectionAside {
    explicit SelectionAside(TNoteGroup& group)
        : Group(group), Left(group.LeftEdge), Right(group.RightEdge), SavedLeft(group.SavedLeftEdge),
          SavedRight(group.SavedRightEdge) {
        Copies.swap(group.Copies);
        Order.swap(group.Order);
        // Reset on the emptied group would clear nothing.
        for (auto& [key, e] : Copies)
            if (e.Note) e.Note->ClearFlags(TNoteFlags::Selected);
        group.Reset();
    }
    ~SelectionAside() {
        Group.Reset();
        Group.Copies.swap(Copies);
        Group.Order.swap(Order);
        Group.LeftEdge = Left;
        Group.RightEdge = Right;
        Group.SavedLeftEdge = SavedLeft;
        Group.SavedRightEdge = SavedRight;
        Group.Reload();
    }
    SelectionAside(const SelectionAside&) = delete;
    SelectionAside& operator=(const SelectionAside&) = delete;

    TNoteGroup& Group;
    TNoteGroup::CopyMap Copies;
    TNoteGroup::OrderList Order;
    TNoteGroup::GroupLeftEdge Left;
    TNoteGroup::GroupRightEdge Right;
    TNoteGroup::GroupLeftEdge SavedLeft;
    TNoteGroup::GroupRightEdge SavedRight;
};

// Gluing would merge the whole track (or piece) with overlapping notes of other tracks.
struct GlueOff {
    explicit GlueOff(TNoteEditor& editor) : Editor(editor), Was(editor.GlueMode) { editor.GlueMode = false; }
    ~GlueOff() { Editor.GlueMode = Was; }
    TNoteEditor& Editor;
    bool Was;
};

template <class Pred>
uint8_t ApplyFlagToNotes(TNECurrentState& state, Pred takes, TNoteFlagSetter setter, bool value) {
    TNoteGroup& g = state.Group();
    SelectionAside aside(g);
    for (TNote* n : state.DocumentNotes()->Notes())
        if (takes(*n)) setter(*g.InsertNote(n), value);
    g.SavedLeftEdge = g.LeftEdge;
    g.SavedRightEdge = g.RightEdge;
    GlueOff glueOff(*state.Editor);
    return state.CommitEdit(false) ? StatusRecorded : StatusReady;
}

}  // namespace

void TNETrackOperation::ApplyTrackFlag(uint8_t track, TNoteFlagSetter setter, bool value) {
    Status = ApplyFlagToNotes(*State, [track](const TNote& n) { return n.Track == track; }, setter, value);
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

TNEDeleteTrackOperation::TNEDeleteTrackOperation(TNECurrentState* state)
    : TNETrackOperation(state), NameHistory(state) {}

bool TNEDeleteTrackOperation::DeleteTrack(uint8_t track) {
    if (!State->CanChangeNotes()) return false;  // the track keeps its name too
    TNotes& notes = *State->DocumentNotes();
    TNoteProcessor& processor = State->Editor->NoteProcessor;
    NameHistory.Pending = {track, track < notes.Tracks.size() ? notes.Tracks[track].Name : std::string()};
    if (track < notes.Tracks.size()) notes.Tracks[track].Name.clear();
    // The step reaches the undo manager through the name history.
    TUndoProcessor* manager = processor.Listener;
    NameHistory.Listener = manager;
    processor.Listener = &NameHistory;
    try {
        ApplyTrackFlag(track, SetDeletedFlag, true);
    } catch (...) {
        processor.Listener = manager;
        throw;
    }
    processor.Listener = manager;
    // The removed notes were selected before and came back with the selection.
    TNoteGroup& g = State->Group();
    for (auto it = g.Copies.begin(); it != g.Copies.end();)
        it = it->second.Note && it->second.Note->Track == track ? g.EraseEntry(it) : std::next(it);
    State->RefreshView();
    return true;
}

TNoteProcessor& TNEDeleteTrackOperation::TTrackNameHistory::Processor() const { return State->Editor->NoteProcessor; }

void TNEDeleteTrackOperation::TTrackNameHistory::Notify(TUndoProcessor* /*source*/) {
    // Steps undone past this cursor can no longer be redone once a new one is recorded.
    Records.resize(Cursor);
    Records.push_back(Pending);
    Cursor = Records.size();
    forwardToListener(this);
}

bool TNEDeleteTrackOperation::TTrackNameHistory::CanUndo() const { return Processor().CanUndo(); }
bool TNEDeleteTrackOperation::TTrackNameHistory::CanRedo() const { return Processor().CanRedo(); }

void TNEDeleteTrackOperation::TTrackNameHistory::Undo() {
    Processor().Undo();
    if (Cursor == 0) return;
    const Record& r = Records[--Cursor];
    // An empty name has nothing to give back; growing the list for it would add idle tracks.
    if (r.Name.empty()) return;
    TTracks& tracks = State->DocumentNotes()->Tracks;
    if (tracks.size() <= r.Track) tracks.resize(r.Track + 1u);
    tracks[r.Track].Name = r.Name;
}

void TNEDeleteTrackOperation::TTrackNameHistory::Redo() {
    Processor().Redo();
    if (Cursor >= Records.size()) return;
    const Record& r = Records[Cursor++];
    TTracks& tracks = State->DocumentNotes()->Tracks;
    if (r.Track < tracks.size()) tracks[r.Track].Name.clear();
    tracks.TrimIdle();
}

bool TNEDeleteTrackOperation::TTrackNameHistory::IsUndoInFocus() { return Processor().IsUndoInFocus(); }
bool TNEDeleteTrackOperation::TTrackNameHistory::IsRedoInFocus() { return Processor().IsRedoInFocus(); }
void TNEDeleteTrackOperation::TTrackNameHistory::FocusUndo() { Processor().FocusUndo(); }
void TNEDeleteTrackOperation::TTrackNameHistory::FocusRedo() { Processor().FocusRedo(); }

// ---------------------------------------------------------------- show all

bool TNEShowAllOperation::Apply() {
    ApplyToAll(SetVisibleFlag, true);
    return true;
}

void TNEShowAllOperation::ApplyToAll(TNoteFlagSetter setter, bool value) {
    Status = ApplyFlagToNotes(*State, [](const TNote&) { return true; }, setter, value);
    State->RefreshView();
}
