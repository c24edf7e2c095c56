/*
 * Passes an operation's questions and requests to the editor, adding small calculations on the
 * way: the visible time range, the press-time tolerance and the values of new notes. Editor is
 * used without a null check, so it must be valid before a facade method is called. The methods are
 * const because they change nothing in this object, though the editor behind the pointer may
 * change.
 */
#include "noteeditor/editor_state.h"

#include <cstdlib>

#include "core/note_container.h"
#include "noteeditor/edit_operations.h"
#include "noteeditor/operation_host.h"

// Only stores the pointer and calls nothing on it, so the editor may still be under construction
// here.
TNECurrentState::TNECurrentState(TOperationHost* editor)
    : LongAttributes(MakeLongAttributes()), ByteAttributes(MakeByteAttributes()), Editor(editor) {}

TNoteGroup& TNECurrentState::Group() const {
    return Editor->SelectionGroup();
}
TPtr<TNotes> TNECurrentState::DocumentNotes() const {
    return Editor->DocumentNotes();
}
int32_t TNECurrentState::TimeAtX(int32_t x) const {
    return Editor->TimeAtX(x);
}
int32_t TNECurrentState::KeyAtY(int32_t y) const {
    return Editor->KeyAtY(y);
}
int32_t TNECurrentState::PieceLength() const {
    return Editor->PieceLength();
}
// Asks at x = 7 instead of 0, and LastVisibleTime stays 7 inside the other end: a note area 800
// wide is asked at 7 and 793.
int32_t TNECurrentState::FirstVisibleTime() const {
    return Editor->TimeAtX(7);
}
int32_t TNECurrentState::LastVisibleTime() const {
    return Editor->TimeAtX(Editor->NoteAreaWidth() - 7);
}
bool TNECurrentState::IsMouseInNoteArea() const {
    return Editor->IsMouseInNoteArea();
}
bool TNECurrentState::IsTimeVisible(int32_t t) const {
    return Editor->IsTimeVisible(t);
}
bool TNECurrentState::IsNoteVisible(const TSimpleNote* note) const {
    return Editor->IsNoteVisible(note);
}

TNoteVisibility TNECurrentState::NoteVisibility() const {
    return Editor->NoteVisibility();
}
void TNECurrentState::CenterOnTime(int32_t t) const {
    Editor->CenterOnTime(t);
}
void TNECurrentState::FocusNote(const TSimpleNote* note) const {
    Editor->FocusNote(note);
}

// Compares times, not pixels: with PressTime 1000, times from 991 to 1009 are near, while 990 and
// 1010 are not. The 64-bit operand keeps the subtraction from overflowing.
bool TNECurrentState::IsNearPressTime() const {
    return std::abs(static_cast<int64_t>(Editor->TimeAtX(MouseX)) - PressTime) < 10;
}

TDragKind TNECurrentState::DragEdge() const {
    return Editor->DragEdge();
}
void TNECurrentState::SetDragEdge(TDragKind edge) const {
    Editor->SetDragEdge(edge);
}

void TNECurrentState::RefreshView() const {
    Editor->InvalidateView();
    Editor->RenderNoteMap();
}

void TNECurrentState::RepaintView() const {
    Editor->RepaintView();
    Editor->RenderNoteMap();
}

bool TNECurrentState::CommitEdit(bool repaint) const {
    return Editor->CommitEdit(repaint);
}

// An empty text from RemovedNotesMessage means there is nothing to tell, and no message is shown.
void TNECurrentState::TellNotesRemoved(const TClipCount& count) const {
    const std::string text = RemovedNotesMessage(count);
    if (!text.empty()) Editor->ShowEditorMessage(text, RemovedNotesCaption);
}
bool TNECurrentState::CanChangeNotes() const {
    return Editor->CanChangeNotes();
}

void TNECurrentState::ClipboardChanged() const {
    Editor->ClipboardChanged();
}

// The cast drops any fraction of the product instead of rounding it.
int32_t TNECurrentState::DefaultDuration() const {
    return static_cast<int32_t>(Editor->DefaultNoteValues().Duration * TNotes::TimeBase);
}

// CopyDefaultNoteValues does not cut velocity to a byte as it does patch, track and channel, so
// the mask does it here: 300 is converted as 44.
int32_t TNECurrentState::DefaultLevel() const {
    return LevelFromVelocity(Editor->DefaultNoteValues().Velocity & 0xFF);
}
uint8_t TNECurrentState::DefaultTrack() const {
    return Editor->DefaultNoteValues().Track;
}
uint8_t TNECurrentState::DefaultChannel() const {
    return Editor->DefaultNoteValues().Channel;
}
uint8_t TNECurrentState::DefaultPatch() const {
    return Editor->DefaultNoteValues().Patch;
}
