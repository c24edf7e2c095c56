#pragma once
// What the view state (TNECurrentState) and the operations use of their editor: the selection
// group and the document, the view's conversions, the drag edge, repaint requests, the one door
// through which edits reach the document, and the default note. TNoteEditor implements it, so
// what the editor uses does not include the editor.

#include <cstdint>
#include <string>

#include "core/shared_ptr.h"
#include "noteeditor/editor_modes.h"
#include "noteeditor/view_geometry.h"

class TNEProperties;
class TNoteGroup;
class TNoteProcessor;
class TNotes;
class TSimpleNote;
class TTrackStepHistory;

// Default attributes of a new note.
struct TNEDefaultNoteValues {
    int Velocity = 100;
    double Duration = 0.2; // seconds
    uint8_t Patch = 0;
    uint8_t Track = 1;
    uint8_t Channel = 1;
};

class TOperationHost {
public:
    virtual TNoteGroup& SelectionGroup() = 0;
    virtual TPtr<TNotes> DocumentNotes() const = 0;
    // The document's per-track values beside the notes (the colours), or null.
    virtual TNEProperties* DocumentProperties() const = 0;
    virtual int32_t PieceLength() const = 0;

    virtual int32_t TimeAtX(int32_t x) const = 0;
    virtual int32_t KeyAtY(int32_t y) const = 0;
    virtual int32_t NoteAreaWidth() const = 0;
    // Reads the mouse position the view state holds.
    virtual bool IsMouseInNoteArea() const = 0;
    virtual bool IsTimeVisible(int32_t t) const = 0;
    virtual bool IsNoteVisible(const TSimpleNote* note) const = 0;
    virtual TNoteVisibility NoteVisibility() const = 0;
    virtual void CenterOnTime(int32_t t) = 0;
    virtual void FocusNote(const TSimpleNote* note) = 0;

    // The edge a resize drag moves; Onset and End enter a note drag of that edge, None ends it.
    virtual TDragKind DragEdge() const = 0;
    virtual void SetDragEdge(TDragKind edge) = 0;

    virtual void InvalidateView() = 0;
    virtual void RepaintView() = 0;
    virtual void RenderNoteMap() = 0;
    virtual void ClipboardChanged() = 0;
    // A message box of the window (what an edit did that the user must know).
    virtual void ShowEditorMessage(const std::string& text, const std::string& caption) = 0;

    // The processor writes the working copies as one step; false when nothing was recorded or
    // the notes may not change now (playing).
    virtual bool CommitEdit(bool repaint) = 0;
    virtual bool CanChangeNotes() const = 0;
    virtual const TNEDefaultNoteValues& DefaultNoteValues() const = 0;

    // The track and show-all operations record their steps beside the processor's, and commit
    // with gluing off.
    virtual TNoteProcessor& Processor() = 0;
    virtual TTrackStepHistory& TrackStepHistory() = 0;
    virtual bool GlueNotes() const = 0;
    virtual void SetGlueNotes(bool on) = 0;

protected:
    ~TOperationHost() = default;
};
