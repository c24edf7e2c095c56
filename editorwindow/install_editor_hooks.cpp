/*
 * Registers the editor's plugin hooks and the function that opens a document in a note-editor
 * window.
 */
#include "editorwindow/install_editor_hooks.h"

#include "app/editor_hooks.h"
#include "editorwindow/editor_entries.h"
#include "editorwindow/note_editor_window.h"

void InstallNoteEditorHooks(TEditorHooks& hooks) {
    InstallEditorPluginHooks(hooks);
    hooks.OpenNoteEditor = [](const TPtr<TNEData>& document) { return OpenNoteEditor(document); };
}
