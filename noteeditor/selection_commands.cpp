#include "noteeditor/selection_commands.h"

#include "core/note_container.h"
#include "noteeditor/note_editor.h"

void InvertSelection(TNoteEditor& editor) {
    editor.CommandStarts();
    // The notes sounding at some time of the piece: every note ends after it starts, so they are
    // the notes starting up to its length, a run at the head of the note index, walked in place.
    // The length is an unsigned time, as the notes' are, past sample 2^31 too.
    const auto end = static_cast<uint32_t>(editor.PieceLength());
    const TNoteIndex& notes = editor.Notes().Notes();
    editor.SelectionGroup().Invert(
        notes, notes.PartitionPoint([end](const TNote* n) { return n->StartEvent.Time <= end; }));
    editor.InvalidateView();
    editor.RenderNoteMap();
    editor.WindowPort().RefreshTrackPanel();
    editor.WindowPort().RefreshSelectionDisplay();
}

void FocusFirstSelected(TNoteEditor& editor) {
    editor.FocusNote(editor.SelectionGroup().FirstNote());
}

void FocusLastSelected(TNoteEditor& editor) {
    editor.FocusNote(editor.SelectionGroup().LastEndingNote());
}

bool IsSelectionInView(const TNoteEditor& editor) {
    if (editor.SelectionGroup().Empty()) return true;
    const TNoteVisibility visible = editor.NoteVisibility();
    for (const auto& [key, entry] : editor.SelectionGroup().Copies.Items())
        if (visible.Contains(&entry.Copy)) return true;
    return false;
}

void FocusSelection(TNoteEditor& editor) {
    if (IsSelectionInView(editor)) return;
    if (editor.EditorOptions().FocusOnSelectionStart) {
        editor.FocusNote(editor.SelectionGroup().FirstNote());
        return;
    }
    // In 64 bits: two times past sample 2^31 overflow an unsigned 32-bit sum.
    const auto middle =
        static_cast<uint32_t>((uint64_t{editor.SelectionGroup().FirstNote()->Time()} +
                               editor.SelectionGroup().LastEndingNote()->EndTime()) /
                              2);
    editor.CenterOnTime(static_cast<int32_t>(middle));
}
