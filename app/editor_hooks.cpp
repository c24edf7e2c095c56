#include "app/editor_hooks.h"

#include <stdexcept>

#include "app/document_window.h"
#include "app/document_windows.h"

TEditorHooks& AppEditorHooks() {
    static TEditorHooks hooks;
    return hooks;
}

void OpenDocumentWindow(const TPtr<TWinData>& document) {
    if (!document) throw std::runtime_error("Internal error. No data.");
    switch (document->Kind()) {
    case NEDataKind: {
        const TPtr<TNEData> data = document.DynamicCast<TNEData>();
        if (!data || !AppEditorHooks().OpenNoteEditor)
            throw std::runtime_error("Internal error. Unknown data type.");
        TMDIChild* window = AppEditorHooks().OpenNoteEditor(data);
        if (window) AddDocumentWindow(MainMdiArea(), window);
        return;
    }
    case MidDataKind:
        return; // a MIDI document gets no window of its own
    default:
        throw std::runtime_error("Internal error. Unknown data type.");
    }
}

void NewNoteEditorDocument() {
    // Without the editor library there is nothing to make a new document in.
    if (!AppEditorHooks().OpenNoteEditor) return;
    const double seconds = AppEditorHooks().NewFileLength ? AppEditorHooks().NewFileLength() : 30.0;
    OpenDocumentWindow(NewComposition(seconds));
}
