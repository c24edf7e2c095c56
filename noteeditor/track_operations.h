#pragma once
// Operations that set one flag on every note of a track (mute, hide, delete) or of the whole
// piece (make all notes visible), selected or not, as one undoable step. They borrow the
// selection group as their working set and give the selection back afterwards.

#include <cstdint>
#include <string>
#include <vector>

#include "core/note.h"
#include "noteeditor/edit_operations.h"
#include "noteeditor/undo.h"

class TNoteProcessor;

// The flag setters: each sets or clears one bit of a note value and returns it.
TSimpleNote& SetSoundFlag(TSimpleNote& note, bool audible);
TSimpleNote& SetVisibleFlag(TSimpleNote& note, bool visible);
TSimpleNote& SetDeletedFlag(TSimpleNote& note, bool deleted);

using TNoteFlagSetter = TSimpleNote& (*)(TSimpleNote&, bool);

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
    explicit TNEDeleteTrackOperation(TNECurrentState* state);
    // Removes the track's notes and empties the track's name in one step; Undo brings both back.
    bool DeleteTrack(uint8_t track);

    // Stands in for the note processor in the undo history for the steps that delete a track,
    // so that undoing such a step also gives the track its name back.
    class TTrackNameHistory : public TUndoProcessor {
    public:
        explicit TTrackNameHistory(TNECurrentState* state) : State(state) {}
        void Notify(TUndoProcessor* source) override;
        bool CanUndo() const override;
        bool CanRedo() const override;
        void Undo() override;
        void Redo() override;
        bool IsUndoInFocus() override;
        bool IsRedoInFocus() override;
        void FocusUndo() override;
        void FocusRedo() override;

        struct Record {
            uint8_t Track = 0;
            std::string Name;
        };
        // The step being recorded sets this; Notify files it.
        Record Pending;
        std::vector<Record> Records;
        std::size_t Cursor = 0;

    private:
        TNoteProcessor& Processor() const;
        TNECurrentState* State;
    };

    TTrackNameHistory NameHistory;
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
