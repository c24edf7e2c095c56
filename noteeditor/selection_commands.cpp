#include "noteeditor/selection_commands.h"

#include "noteeditor/note_editor.h"

void InvertSelection(TNoteEditor& editor) {
    editor.CommandStarts();
    TNoteArray notes;
    editor.Processor().CollectNotes(notes, 0,
                                    static_cast<uint32_t>(std::max(editor.PieceLength(), 0)));
    TNoteGroup& group = editor.SelectionGroup();
    group.BeginBatch();
    // RemoveNote and AddNote search without merging the entries waiting in the group's map, so
    // the loop stays linear however the notes' identities and times interleave.
    for (TNote* n : notes)
        if (!group.RemoveNote(n)) group.AddNote(n); // hidden notes are not added
    group.EndBatch();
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
    const uint32_t middle = (editor.SelectionGroup().FirstNote()->Time() +
                             editor.SelectionGroup().LastEndingNote()->EndTime()) /
                            2;
    editor.CenterOnTime(static_cast<int32_t>(middle));
}
