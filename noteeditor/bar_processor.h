#pragma once
// Edits of the document's bar lines, each recorded for undo: insert, remove, change, remove a
// range. A single edit is one step; inside an outer group (a metre change, a tapping run) the
// edits join one step until the group closes.

#include <cstdint>

#include "core/bars.h"
#include "core/shared_ptr.h"
#include "noteeditor/undo.h"

class TNECurrentState;
class TNotes;

class TBarProcessor : public TUndoStack<TBarRecord> {
public:
    enum Kind : uint8_t { KindSeparator = 0, KindInserted = 1, KindRemoved = 2, KindChanged = 3 };
    // Inserting a bar removes the bars closer than this to it.
    static constexpr int64_t InsertWindow = 441;

    TBarProcessor(TPtr<TNotes> notes, TNECurrentState* state, TUndoProcessor* manager);

    void SetNotes(TPtr<TNotes> notes) { FNotes = std::move(notes); }

    // Replaces every bar closer than 441 samples to the new one (a bar at the very position
    // too), then inserts it.
    void InsertBar(const TBar& bar);
    void RemoveBar(const TBar& bar);
    // The caller has already changed the bar map from old to new.
    void ChangeBar(const TBar& oldBar, const TBar& newBar);
    // Removes the bars standing after a, up to and including b.
    void RemoveBarsInRange(uint32_t a, uint32_t b);

    void BeginOuterGroup();
    void EndOuterGroup();
    bool IsOuterGroupOpen() const { return FOuterGroup; }

    void Undo() override;
    void Redo() override;
    bool IsUndoInFocus() override;
    bool IsRedoInFocus() override;
    void FocusUndo() override;
    void FocusRedo() override;

    // The recording primitives: one entry each.
    void AddBarRecorded(const TBar& bar);
    void RemoveBarRecorded(const TBar& bar);
    void RecordChange(const TBar& oldBar, const TBar& newBar);

private:
    void BeginGroupUnlessOuter();
    void EndGroupUnlessOuter();
    TBars& Bars() const;

    TPtr<TNotes> FNotes;
    bool FOuterGroup = false;
    TNECurrentState* FState;
};
