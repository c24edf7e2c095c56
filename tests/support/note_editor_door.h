#pragma once
// The one door of tests, benchmarks and the fuzzer into what the editor core keeps from its
// window: the operation slot step by step, the gesture steps that use it, the hit test of a
// note's parts and the gesture state. Door(editor).BeginCurrentOperation() and so on.

#include <cstdint>
#include <memory>

#include "noteeditor/note_editor.h"

struct TNoteEditorTestDoor {
    TNoteEditor& Editor;

    TNEOperation* CurrentOperation() const { return Editor.CurrentOperation(); }
    void NewCreateOperation() const { Editor.NewCreateOperation(); }
    void NewMoveOperation() const { Editor.NewMoveOperation(); }
    void NewResizeOperation(TDragKind edge) const { Editor.NewResizeOperation(edge); }
    void NewDeleteOperation() const { Editor.NewDeleteOperation(); }
    void NewMuteSelectedOperation() const { Editor.NewMuteSelectedOperation(); }
    void ReplaceOperation(std::unique_ptr<TNEOperation> op) const {
        Editor.ReplaceOperation(std::move(op));
    }
    bool BeginCurrentOperation() const { return Editor.BeginCurrentOperation(); }
    bool ApplyCurrentOperation() const { return Editor.ApplyCurrentOperation(); }
    void CommitCurrentOperation() const { Editor.CommitCurrentOperation(); }
    void RunCurrentOperation() const { Editor.RunCurrentOperation(); }
    void DeleteCurrentOperation() const { Editor.DeleteCurrentOperation(); }

    void StartDrag() const { Editor.StartDrag(); }
    void FinishDrag() const { Editor.FinishDrag(); }
    void DeleteNoteUnderTool(TNote* note) const { Editor.DeleteNoteUnderTool(note); }
    void CollectVisibleNotes() const { Editor.CollectVisibleNotes(); }
    void ClearUndoHistories() const { Editor.ClearUndoHistories(); }
    TNotePart NotePartAt(const TNote* note, int32_t x, int32_t y) const {
        return Editor.NotePartAt(note, x, y);
    }
    bool BarAtX(int32_t x, TBar& bar) const { return Editor.BarAtX(x, bar); }

    bool IsDragPending() const { return Editor.IsDragPending(); }
    uint8_t AutoScrollDirection() const { return Editor.AutoScrollDirection(); }
    TDragKind DragKind() const { return Editor.DragKind(); }
    TCursorState CursorState() const { return Editor.CursorState(); }
};

inline TNoteEditorTestDoor Door(TNoteEditor& editor) {
    return {editor};
}
