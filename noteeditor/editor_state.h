#pragma once
// What an edit operation sees of its window: the view state kept by geometry and gestures, the
// two note-attribute tables (noteeditor/attribute_tables.h), and a thin facade of window
// services. Operations reach the window only through here; the facade forwards to the
// windowless editor core (TNoteEditor), which in turn reaches the widgets through
// TNoteEditorWindow.

#include <cstdint>

#include "core/bars.h"
#include "core/note.h"
#include "core/shared_ptr.h"
#include "noteeditor/attribute_tables.h"
#include "noteeditor/editor_modes.h"
#include "noteeditor/view_geometry.h"

class TOperationHost;
class TNoteGroup;
class TNotes;
struct TClipCount;

class TNECurrentState {
public:
    explicit TNECurrentState(TOperationHost* editor);

    generalizator<TSimpleNote, uint32_t> LongAttributes;
    generalizator<TSimpleNote, uint8_t> ByteAttributes;
    int32_t ScrollX = 0;      // first visible horizontal unit
    int32_t VisibleWidth = 0; // units
    int32_t ScrollY = 0;      // pixels
    int32_t ZoomX = 4;
    int32_t KeyHeight = 8;
    int32_t MouseX = -1;
    int32_t MouseY = -1;
    TNote* NoteUnderMouse = nullptr;
    TBar BarUnderMouse{0, 0, 4};
    int32_t PressTime = 0;
    int32_t PressX = 0;
    int32_t PressY = 0;
    bool TimeLineMoved = false;
    bool ShiftToggleArmed = true;
    bool XScrollEnabled = true;
    bool YScrollEnabled = false;
    bool PopupPaste = false;
    int32_t RenderedWidth = 0;
    TNoteArray VisibleNotes;
    TBars VisibleBars;
    TOperationHost* Editor; // the editor that owns this state

    // The facade.
    TNoteGroup& Group() const;
    TPtr<TNotes> DocumentNotes() const;
    int32_t TimeAtX(int32_t x) const;
    int32_t KeyAtY(int32_t y) const;
    int32_t PieceLength() const;
    int32_t FirstVisibleTime() const;
    int32_t LastVisibleTime() const;
    bool IsMouseInNoteArea() const;
    bool IsTimeVisible(int32_t t) const;
    bool IsNoteVisible(const TSimpleNote* note) const;
    TNoteVisibility NoteVisibility() const;
    void CenterOnTime(int32_t t) const;
    void FocusNote(const TSimpleNote* note) const;
    bool IsNearPressTime() const;
    TDragKind DragEdge() const;
    // Onset and End put the window into a note drag of that edge, None ends the drag.
    void SetDragEdge(TDragKind edge) const;
    void RefreshView() const;
    void RepaintView() const;
    bool CommitEdit(bool repaint) const;
    // A committed edit removed notes by clipping them: one message says how many.
    void TellNotesRemoved(const TClipCount& count) const;
    // False while the window plays (TNoteEditor::CanChangeNotes).
    bool CanChangeNotes() const;
    void ClipboardChanged() const;
    int32_t DefaultDuration() const;
    int32_t DefaultLevel() const;
    uint8_t DefaultTrack() const;
    uint8_t DefaultChannel() const;
    uint8_t DefaultPatch() const;
};
