#include "noteeditor/undo.h"

void TUndoManager::Notify(TUndoProcessor* source) {
    TruncateRedo();
    BeginGroup();
    PushEntry(TUndoManagerOperation{source});
    EndGroup();
}

void TUndoManager::Undo() {
    UndoWalk([](TUndoManagerOperation& e) { e.Processor->Undo(); });
}

void TUndoManager::Redo() {
    RedoWalk([](TUndoManagerOperation& e) { e.Processor->Redo(); });
}

bool TUndoManager::IsUndoInFocus() {
    return ForEachInUndoStep([](const TUndoManagerOperation& e) { return e.Processor->IsUndoInFocus(); });
}

bool TUndoManager::IsRedoInFocus() {
    return ForEachInRedoStep([](const TUndoManagerOperation& e) { return e.Processor->IsRedoInFocus(); });
}

void TUndoManager::FocusUndo() {
    ForEachInUndoStep([](const TUndoManagerOperation& e) {
        e.Processor->FocusUndo();
        return true;
    });
}

void TUndoManager::FocusRedo() {
    ForEachInRedoStep([](const TUndoManagerOperation& e) {
        e.Processor->FocusRedo();
        return true;
    });
}
