#include "noteeditor/qt/install_editor_hooks.h"

#include "app/editor_hooks.h"
#include "noteeditor/qt/editor_entries.h"

void InstallNoteEditorHooks(EditorHooks& hooks) {
    InstallEditorPluginHooks(hooks);
    // The editor window's library sets hooks.openNoteEditor beside this.
}
