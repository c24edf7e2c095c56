#pragma once
// The protocol of every edit (Begin, Apply, Commit) and the operations of the mouse tools and the
// simple note commands. An operation changes only the working copies of the selection group and
// reaches its window only through TNECurrentState.

#include <cstdint>
#include <string>

#include "core/note.h"
#include "noteeditor/editor_modes.h"
#include "noteeditor/note_group.h"

class TNECurrentState;

// Status of an operation: 2 ready, 3 changed (an Apply changed copies), 4 recorded.
enum class OperationStatus : uint8_t { Ready = 2, Changed = 3, Recorded = 4 };

// The copies that clipping marked deleted, by why: moved off the keyboard or out of the piece,
// and the same for notes to create (a paste's), which are then never made.
struct TClipCount {
    uint32_t OffKeyboard = 0;
    uint32_t OffPiece = 0;
    uint32_t PastedOffKeyboard = 0;
    uint32_t PastedOffPiece = 0;

    bool Any() const { return OffKeyboard + OffPiece + PastedOffKeyboard + PastedOffPiece != 0; }
    TClipCount& operator+=(const TClipCount& other) {
        OffKeyboard += other.OffKeyboard;
        OffPiece += other.OffPiece;
        PastedOffKeyboard += other.PastedOffKeyboard;
        PastedOffPiece += other.PastedOffPiece;
        return *this;
    }
    bool operator==(const TClipCount&) const = default;
};

// What the editor tells the user after a commit whose clipping removed notes; empty when it
// removed none.
std::string RemovedNotesMessage(const TClipCount& count);
constexpr const char* RemovedNotesCaption = "Notes Removed";

class TNEOperation {
public:
    explicit TNEOperation(TNECurrentState* state) : State(state) {}
    virtual ~TNEOperation() = default;
    TNEOperation(const TNEOperation&) = delete;
    TNEOperation& operator=(const TNEOperation&) = delete;

    // Saves the selection's edges.
    virtual bool Begin();
    virtual bool Apply() { return true; }
    // Records the step when an Apply changed copies; when it recorded one and clipping removed
    // notes on the way, the user is told once.
    virtual void Commit();

    TNECurrentState* State;
    OperationStatus Status = OperationStatus::Ready;
    // What clipping removed since the last commit (a drag clips only at its commit, so its
    // movements never count).
    TClipCount Clipped;
};

// Base of the clipboard operations (built with them).
class TNEDelete_Operation : public TNEOperation {
public:
    using TNEOperation::TNEOperation;
    bool Apply() override;
};

class TNEMuteSelected_Operation : public TNEOperation {
public:
    using TNEOperation::TNEOperation;
    bool Apply() override;
};

class TNEMove_Operation : public TNEOperation {
public:
    using TNEOperation::TNEOperation;
    bool Begin() override;
    bool Apply() override;
    void Commit() override;

    int32_t LastKey = 0;
    int32_t LastTime = 0;
};

class TNEResize_Operation : public TNEOperation {
public:
    using TNEOperation::TNEOperation;
    bool Begin() override;
    bool Apply() override;
    void Commit() override;

    TDragKind Edge = TDragKind::None;
    int32_t GrabOffset = 0;

private:
    friend class TNECreate_Operation;
    bool Begin(int32_t grabTime);
    bool MoveOnset(TSimpleNote& copy, int32_t a);
    bool MoveEnd(TSimpleNote& copy, int32_t a);
};

class TNECreate_Operation : public TNEOperation {
public:
    explicit TNECreate_Operation(TNECurrentState* state) : TNEOperation(state), Resize(state) {}
    bool Begin() override;
    bool Apply() override;
    void Commit() override;

    TNEResize_Operation Resize;
    TSimpleNote CreatedNote;
};

// Moves each copy by a time offset keeping its length (plain 32-bit arithmetic: a copy dragged
// before 0 keeps its length and comes back whole) and by a key offset modulo 256.
void ShiftNotes(const TNoteGroup::OrderList& copies, int32_t keyOffset, int32_t timeOffset);
// Brings each of the group's copies inside the piece (times 0..length) and the keyboard (keys
// 0..83), or marks it deleted. A copy whose key equals its note's was left alone by the edit: it
// keeps its key even outside the keyboard (a file's notes keep their MIDI keys, the lowest A to
// the top C and beyond) and is never deleted for it; its times are clipped alike. A note to
// create gets its key from the edit, so it is held to the keyboard.
TClipCount ClipNotes(TNoteGroup& group, int32_t pieceLength);
