/*
 * Installs the plug-in's own hooks first, then the one that opens an editor window on a document.
 */
#include "noteeditor/qt/install_editor_hooks.h"

#include "app/editor_hooks.h"
#include "noteeditor/qt/editor_entries.h"
#include "noteeditor/qt/note_editor_window.h"

void InstallNoteEditorHooks(TEditorHooks& hooks) {
    InstallEditorPluginHooks(hooks);
    hooks.OpenNoteEditor = [](const TPtr<TNEData>& document) { return OpenNoteEditor(document); };
}
