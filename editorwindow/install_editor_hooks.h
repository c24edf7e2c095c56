#pragma once
// What the note-editor library gives the application frame: the entry point calls this once at
// start-up, before the main window opens a document.

struct TEditorHooks;

// Opening note-editor windows.
void InstallNoteEditorHooks(TEditorHooks& hooks);
