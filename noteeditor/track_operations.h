#pragma once
// Operations that set one flag on every note of a track (mute, hide, delete) or of the whole
// piece (make all notes visible), selected or not, as one undoable step. They borrow the
// selection group as their working set and give the selection back afterwards.

#include <cstdint>
#include <string>
#include <vector>

#include "core/note.h"
#include "documents/ne_data.h"
#include "noteeditor/edit_operations.h"
#include "noteeditor/undo.h"

class TNECurrentState;
class TNoteProcessor;

// The flag setters: each sets or clears one bit of a note value and returns it.
TSimpleNote& SetSoundFlag(TSimpleNote& note, bool audible);
TSimpleNote& SetVisibleFlag(TSimpleNote& note, bool visible);
TSimpleNote& SetDeletedFlag(TSimpleNote& note, bool deleted);

using TNoteFlagSetter = TSimpleNote& (*)(TSimpleNote&, bool);

// A selection by note, in selection order, with its edges: a fixed edge keeps its time, a bound
// one follows the notes again when the selection is put back.
struct TSelectionSnapshot {
    TNoteArray Notes;
    bool LeftFixed = true;
    int32_t LeftTime = 0;
    bool RightFixed = true;
    int32_t RightTime = 0;
};

// Stands in for the note processor in the undo history for the steps of these operations. The
// processor's own Undo and Redo select the working set, which here is a whole track or piece;
// afterwards this puts back the user's selection (as it was before the step on Undo, as the
// step left it on Redo) and, for a deleted track, the track's name and the values of the tracks
// the step took off the end of the list (colours). One per editor.
class TTrackStepHistory : public TUndoProcessor {
public:
    explicit TTrackStepHistory(TNECurrentState* state) : FState(state) {}
    void Notify(TUndoProcessor* source) override;
    bool CanUndo() const override;
    bool CanRedo() const override;
    void Undo() override;
    void Redo() override;
    bool IsUndoInFocus() override;
    bool IsRedoInFocus() override;
    void FocusUndo() override;
    void FocusRedo() override;
    void Clear();

    struct Record {
        bool DeletesTrack = false;
        uint8_t Track = 0;
        std::string Name; // the deleted track's name
        // A delete that empties the last tracks shortens the list to KeptTracks entries, and the
        // colour list follows; these are the values of the entries it took, from KeptTracks on.
        std::size_t KeptTracks = 0;
        std::vector<NETrackAttributes> TakenAttributes;
        TSelectionSnapshot Before;
        TSelectionSnapshot After;
    };
    // The step being recorded sets this; Notify files it.
    Record Pending;
    // Set by Notify: the step was filed and its After is still to be taken.
    bool Filed = false;
    std::vector<Record> Records;
    std::size_t Cursor = 0;

private:
    TNoteProcessor& Processor() const;
    TNECurrentState* FState;
};

TSelectionSnapshot TakeSelection(const TNoteGroup& group);
void PutSelectionBack(TNoteGroup& group, const TSelectionSnapshot& selection);

class TNETrackOperation : public TNEOperation {
public:
    using TNEOperation::TNEOperation;
    // The setter with the value on every note of the track, hidden ones too, as one step.
    void ApplyTrackFlag(uint8_t track, TNoteFlagSetter setter, bool value);
};

class TNEMuteTrackOperation : public TNETrackOperation {
public:
    using TNETrackOperation::TNETrackOperation;
    bool SetTrackMuted(uint8_t track, bool audible);
};

class TNEHideTrackOperation : public TNETrackOperation {
public:
    using TNETrackOperation::TNETrackOperation;
    // Hidden notes leave the selection; shown again, they are not reselected.
    bool SetTrackHidden(uint8_t track, bool visible);
};

class TNEDeleteTrackOperation : public TNETrackOperation {
public:
    using TNETrackOperation::TNETrackOperation;
    // Removes the track's notes and empties the track's name in one step; Undo brings both back.
    bool DeleteTrack(uint8_t track);
};

class TNEGlobalOperation : public TNEOperation {
public:
    using TNEOperation::TNEOperation;
};

class TNEShowAllOperation : public TNEGlobalOperation {
public:
    using TNEGlobalOperation::TNEGlobalOperation;
    // Makes every note of the piece visible as one step.
    bool Apply() override;
    void ApplyToAll(TNoteFlagSetter setter, bool value);
};
