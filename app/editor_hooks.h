#pragma once

// What the application frame needs from the note-editor library, which links above it. The
// entry point (or a test) fills these in; app never includes the editor window.
//
// Every hook is optional: an empty one makes its command do nothing (or, for opening, fail with
// "Internal error. Unknown data type.").

#include <functional>
#include <string>

#include "core/shared_ptr.h"
#include "documents/ne_data.h"

class TMDIChild;
class TPlugin;

struct TEditorHooks {
    // Makes a note-editor window on the document (not yet in the MDI area; the frame adds it).
    // Throws runtime_error ("Window is already opened on this data.", or the window's own
    // failure), leaving no window behind.
    std::function<TMDIChild*(const TPtr<TNEData>&)> OpenNoteEditor;
    // The editor plug-in whose state "Sonavera Editor" the store keeps; null: none registered.
    std::function<TPlugin*()> EditorPlugin;
    // Loads a colour preset file (default.vqec) into the plug-in state; throws on failure.
    std::function<void(const std::string& path)> LoadColorPreset;
    // The length in seconds of a new composition (the editor options' NewFileLength, clamped).
    std::function<double()> NewFileLength;
    // Options → "Customize Editor Toolbars" / "Customize Editor &Colors" for the window.
    std::function<void(TMDIChild*)> CustomizeEditorToolbars;
    std::function<void(TMDIChild*)> EditEditorColors;
    // The options dialog on a page (0: the editor page) for the window (may be null).
    std::function<void(TMDIChild*, int page)> RunEditorOptions;
    // Builds the editor library's dialogs at start-up, in their fixed order (presets are seeded).
    std::function<void()> CreateEditorForms;
};

TEditorHooks& AppEditorHooks();

// Opens a window for a loaded or new document: kind 5 in a note-editor window (added to the
// main MDI area), kind 2 makes no window. Throws runtime_error "Internal error. No data." for
// none and "Internal error. Unknown data type." for other kinds.
void OpenDocumentWindow(const TPtr<TWinData>& document);
// The New command: a new composition of the editor's new-file length in a window (nothing
// without an editor hook).
void NewNoteEditorDocument();
