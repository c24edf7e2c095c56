#pragma once
// What the note-editor library gives the application frame: the entry point calls this once at
// start-up, before the main window opens a document.

struct EditorHooks;

// Opening note-editor windows.
void InstallNoteEditorHooks(EditorHooks& hooks);
