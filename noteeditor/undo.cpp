/*
 * Routes editor-wide undo, redo and focus calls to the processors named in the manager's entries;
 * with no step to walk, the focus queries answer false.
 */
#include "noteeditor/undo.h"

// Any redo tail goes first, then the group of one entry makes each notification a step of its own,
// closed by EndGroup's separator.
void TUndoManager::Notify(TUndoProcessor* source) {
    TruncateRedo();
    BeginGroup();
    PushEntry(TUndoManagerEntry{source});
    EndGroup();
}

void TUndoManager::Undo() {
    UndoWalk([](TUndoManagerEntry& e) { e.Processor->Undo(); });
}

void TUndoManager::Redo() {
    RedoWalk([](TUndoManagerEntry& e) { e.Processor->Redo(); });
}

bool TUndoManager::IsUndoInFocus() {
    return ForEachInUndoStep(
        [](const TUndoManagerEntry& e) { return e.Processor->IsUndoInFocus(); });
}

bool TUndoManager::IsRedoInFocus() {
    return ForEachInRedoStep(
        [](const TUndoManagerEntry& e) { return e.Processor->IsRedoInFocus(); });
}

void TUndoManager::FocusUndo() {
    ForEachInUndoStep([](const TUndoManagerEntry& e) {
        e.Processor->FocusUndo();
        return true;
    });
}

void TUndoManager::FocusRedo() {
    ForEachInRedoStep([](const TUndoManagerEntry& e) {
        e.Processor->FocusRedo();
        return true;
    });
}
