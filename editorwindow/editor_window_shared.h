#pragma once
// What the note-editor window's source files share: the fixed sizes of its panels and the guard
// of its slots.

#include <exception>

#include "core/message_box.h"
#include "core/note.h"

constexpr int PianoPanelWidth = 53;
constexpr int NoteMapHeight = KeyCount; // a row of the Note Map's pictures per key

// Slots that change the view catch what they throw: no exception crosses the event loop.
template <class F> void Guarded(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        ShowMessageBox("Error", e.what());
    } catch (...) {
        ShowUnknownError("Error");
    }
}
