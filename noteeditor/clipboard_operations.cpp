/*
 * Runs the dialog-driven edits and the copy, cut and paste of notes, all working on the working
 * copies of the state's group. Copy sends the group's values and both edges into the shared
 * clipboard, which then notifies its listeners; paste loads them back as notes to create, shifts
 * them into place and clips them to the piece. Transpose and note properties only mark themselves
 * Changed and leave recording to a later Commit, while cut and paste commit inside their own
 * Apply.
 */
#include "noteeditor/clipboard_operations.h"

#include <algorithm>
#include <utility>

#include "noteeditor/editor_dialogs.h"
#include "noteeditor/editor_state.h"
#include "noteeditor/note_group.h"
#include "noteeditor/selection_summary.h"

// ---------------------------------------------------------------- the clipboard

void TNoteClipboard::Store(std::vector<TSimpleNote> notes, Edge left, Edge right) {
    // All three fields are replaced before any listener runs, so a listener that looks at the
    // clipboard sees notes and edges of the same copy.
    NoteClipboard = std::move(notes);
    ClipboardLeftEdge = left;
    ClipboardRightEdge = right;
    // A listener may unsubscribe (its window closing) while we walk: walk a copy.
    auto listeners = FListeners;
    for (auto& [id, listener] : listeners)
        if (listener) listener();
}

int TNoteClipboard::Subscribe(std::function<void()> listener) {
    FListeners.emplace_back(FNextId, std::move(listener));
    // The counter moves on only after its value was stored and returned, so ids start at 1 and an
    // unsubscribed id is not handed out again.
    return FNextId++;
}

void TNoteClipboard::Unsubscribe(int id) {
    std::erase_if(FListeners, [id](const auto& l) { return l.first == id; });
}

TNoteClipboard& GlobalNoteClipboard() {
    static TNoteClipboard clipboard;
    return clipboard;
}

bool IsNoteClipboardEmpty() {
    return GlobalNoteClipboard().IsNoteClipboardEmpty();
}

// ---------------------------------------------------------------- transpose

bool TNEDlgTranspose_Operation::Apply() {
    TNEOperation::Begin();
    int semitones = 0;
    if (!Dialogs || !Dialogs->AskTranspose(semitones)) return false;
    // Status is not set to Changed here, so a following Commit records no step.
    if (semitones == 0) return true;
    TNoteGroup& g = State->Group();
    // The shift wraps keys to a byte, so a note leaving at the bottom turns up above the top: key
    // 2 moved by -5 becomes 253, which is over TopKey and is clipped like one pushed off the upper
    // end.
    ShiftNotes(g.Order, semitones, 0);
    // Keys pushed off the keyboard are marked deleted here and removed at commit.
    Clipped += ClipNotes(g, State->PieceLength());
    Status = OperationStatus::Changed;
    return true;
}

// ---------------------------------------------------------------- note properties

NENotePropertyFlags PropertyFlagsOf(const std::vector<bool>& longFlags,
                                    const std::vector<bool>& byteFlags) {
    // An index past the end reads as false, so vectors that were never filled give a flag set with
    // nothing chosen.
    auto at = [](const std::vector<bool>& v, std::size_t i) { return i < v.size() && v[i]; };
    NENotePropertyFlags f;
    f.Time = at(longFlags, LongStart);
    f.Key = at(byteFlags, ByteKey);
    f.Velocity = at(longFlags, LongLevel);
    f.Duration = at(longFlags, LongDuration);
    f.Channel = at(byteFlags, ByteChannel);
    f.Track = at(byteFlags, ByteTrack);
    f.Patch = at(byteFlags, ByteProgram);
    return f;
}

void SplitPropertyFlags(const NENotePropertyFlags& f, std::vector<bool>& longFlags,
                        std::vector<bool>& byteFlags) {
    // Both vectors are sized and cleared first, because the lines below write by index.
    longFlags.assign(3, false);
    byteFlags.assign(4, false);
    longFlags[LongStart] = f.Time;
    longFlags[LongDuration] = f.Duration;
    longFlags[LongLevel] = f.Velocity;
    byteFlags[ByteKey] = f.Key;
    byteFlags[ByteChannel] = f.Channel;
    byteFlags[ByteTrack] = f.Track;
    byteFlags[ByteProgram] = f.Patch;
}

bool TNEDlgMody_Operation::Begin() {
    TNEOperation::Begin();
    const TNoteGroup& g = State->Group();
    // Collected before the dialog opens; Apply turns these flags into the dialog's and later
    // overwrites them with the user's choice.
    LongFlags = State->LongAttributes.Collect(g.Order.begin(), g.Order.end());
    ByteFlags = State->ByteAttributes.Collect(g.Order.begin(), g.Order.end());
    return true;
}

bool TNEDlgMody_Operation::Apply() {
    TNoteGroup& g = State->Group();
    if (g.Order.empty() || !Dialogs) return false;
    NENotePropertyFlags flags = PropertyFlagsOf(LongFlags, ByteFlags);
    // The dialog works on a value copy of the first selected note, so a cancel leaves the group as
    // it was.
    TSimpleNote templateNote = *g.Order.front();
    if (!Dialogs->RunNoteAttributesDialog(templateNote, flags)) return false;
    SplitPropertyFlags(flags, LongFlags, ByteFlags);
    // Table order: a new start keeps each note's own length, a new duration then counts from it.
    State->LongAttributes.CopyAttributes(g.Order, &templateNote, LongFlags);
    State->ByteAttributes.CopyAttributes(g.Order, &templateNote, ByteFlags);
    // Only a key the dialog changed is held to the keyboard: a velocity given to every note keeps
    // a file's notes below and above the rows.
    Clipped += ClipNotes(g, State->PieceLength());
    Status = OperationStatus::Changed;
    State->RefreshView();
    return true;
}

// ---------------------------------------------------------------- copy, cut, paste

bool TNEBuffer_Operation::CopyToClipboard() {
    const TNoteGroup& g = State->Group();
    if (g.Order.empty()) return false;
    std::vector<TSimpleNote> values;
    // The values go into a vector of their own, which the clipboard takes over by move.
    g.CopyValues(values);
    Clipboard->Store(std::move(values), {g.LeftEdge.Value(), g.LeftEdge.IsBound()},
                     {g.RightEdge.Value(), g.RightEdge.IsBound()});
    State->ClipboardChanged();
    return true;
}

bool TNECopy_BufferOperation::CanExecute() {
    return !State->Group().Empty();
}

bool TNECopy_BufferOperation::Apply() {
    TNEOperation::Begin();
    return CopyToClipboard();
}

bool TNECut_BufferOperation::CanExecute() {
    return !State->Group().Empty();
}

bool TNECut_BufferOperation::Apply() {
    if (!State->CanChangeNotes()) return false; // neither the clipboard nor the notes change
    TNEOperation::Begin();
    // The copy must come first: Delete sets the Deleted flag on the very working copies that are
    // read here.
    CopyToClipboard();
    Delete.Apply();
    // Delete carries its own Status, so it is Delete's commit that records the step.
    Delete.Commit();
    return true;
}

bool TNEPaste_BufferOperation::CanExecute() {
    return !Clipboard->IsNoteClipboardEmpty();
}

bool TNEPaste_BufferOperation::LoadClipboard() {
    if (Clipboard->IsNoteClipboardEmpty()) return false;
    TNoteGroup& g = State->Group();
    // The notes must be loaded before the edges, since a bound edge is attached to one of them.
    g.LoadCopies(Clipboard->NoteClipboard);
    const TNoteClipboard::Edge& left = Clipboard->ClipboardLeftEdge;
    const TNoteClipboard::Edge& right = Clipboard->ClipboardRightEdge;
    if (left.WasBound)
        g.LeftEdge.SetNote(g.FirstNote());
    else
        g.LeftEdge.SetTime(left.Time);
    if (right.WasBound)
        g.RightEdge.SetNote(g.LastEndingNote());
    else
        g.RightEdge.SetTime(right.Time);
    return true;
}

bool TNEPaste_BufferOperation::Apply() {
    if (!State->CanChangeNotes()) return false; // the selection stays as it is
    TNEOperation::Begin();
    if (!LoadClipboard()) return false;
    TNoteGroup& g = State->Group();
    // Only a paste from the popup menu with the mouse in the note area uses the press position;
    // otherwise x is 0, the view's left edge.
    const int32_t x = State->PopupPaste && State->IsMouseInNoteArea() ? State->PressX : 0;
    // Taken before either edge moves, so one offset serves edges and notes alike. With a fixed
    // left edge at 480 and a target time of 960, dt is 480; a note at 500 lands on 980 and keeps
    // its margin of 20.
    const int32_t dt = State->TimeAtX(x) - g.LeftEdge.Value();
    if (!g.LeftEdge.IsBound()) g.LeftEdge.SetTime(g.LeftEdge.FixedTime + dt);
    if (!g.RightEdge.IsBound()) g.RightEdge.SetTime(g.RightEdge.FixedTime + dt);
    ShiftNotes(g.Order, 0, dt);
    // Notes that would start at or after the piece end are marked deleted and never created.
    Clipped += ClipNotes(g, State->PieceLength());
    Status = OperationStatus::Changed;
    // Commit moves Status away from Changed, so another Commit would not record the paste twice.
    TNEOperation::Commit();
    return true;
}
