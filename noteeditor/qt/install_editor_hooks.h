#pragma once
// What the program's entry point calls to connect the note-editor library to the application
// frame: the editor plug-in, its colour preset, the editor's commands of the main window, the
// editor-wide forms and the registry of editor windows.

struct EditorHooks;

void InstallNoteEditorHooks(EditorHooks& hooks);
