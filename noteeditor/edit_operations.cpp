#include "noteeditor/edit_operations.h"

#include <algorithm>

#include "documents/ne_data.h"
#include "noteeditor/editor_state.h"
#include "noteeditor/note_group.h"

namespace {

bool CopiesMatchNotes(const TNoteGroup& g) {
    for (const auto& [key, e] : g.Copies)
        if (!e.Note || !TSimpleNote::SameValues(*e.Note, e.Copy)) return false;
    return true;
}

} // namespace

bool TNEOperation::Begin() {
    TNoteGroup& g = State->Group();
    g.SavedLeftEdge = g.LeftEdge;
    g.SavedRightEdge = g.RightEdge;
    return true;
}

void TNEOperation::Commit() {
    bool recorded = false;
    if (Status == OperationStatus::Changed) {
        recorded = State->CommitEdit(true);
        Status = recorded ? OperationStatus::Recorded : OperationStatus::Ready;
    }
    // Told once the step is in the history, so that Undo can bring the notes back; a refused
    // commit removed nothing.
    const TClipCount clipped = Clipped;
    Clipped = {};
    if (recorded && clipped.Any()) State->TellNotesRemoved(clipped);
    // A commit that recorded nothing can leave copies that differ from their notes (a resize
    // flip, a zero length fixed); they must not reach the document with the next command. A
    // group that still matches its notes is left alone: reloading would put the selection
    // order back to note order after every cancelled dialog.
    if (!recorded && !CopiesMatchNotes(State->Group())) State->Group().Reload();
}

bool TNEDelete_Operation::Apply() {
    TNEOperation::Begin();
    // A working copy is the interface thread's alone: no atomic read-modify-write is needed.
    for (auto& [key, e] : State->Group().Copies)
        e.Copy.SetFlagWord(e.Copy.FlagWord() | TNoteFlags::Deleted);
    Status = OperationStatus::Changed;
    return true;
}

bool TNEMuteSelected_Operation::Apply() {
    TNEOperation::Begin();
    for (TSimpleNote* c : State->Group().Order)
        c->ChangeFlags(TNoteFlags::Sound, !c->HasFlags(TNoteFlags::Sound));
    Status = OperationStatus::Changed;
    State->RefreshView();
    return true;
}

void ShiftNotes(const TNoteGroup::OrderList& copies, int32_t keyOffset, int32_t timeOffset) {
    for (TSimpleNote* c : copies) {
        const uint32_t len = c->Length();
        const uint32_t start = c->Time() + static_cast<uint32_t>(timeOffset);
        c->SetStart(start);
        c->SetEnd(start + len);
        c->SetKey(static_cast<uint8_t>((c->Key + keyOffset) & 0xFF));
    }
}

namespace {

// Keys 0..83 only: key 84 is the row above the keyboard, where a note moved there would play and
// be exported but never be drawn or reached by the mouse.
void ClipCopy(const TClampWindow& window, TSimpleNote& c, bool keyChanged, bool toCreate,
              TClipCount& count) {
    if (c.HasFlags(TNoteFlags::Deleted)) return;
    const bool offKeyboard = keyChanged && c.Key > TopKey;
    // A key the edit left alone is no reason to clip: only the times are clipped.
    ClampNoteToWindow(window, c, keyChanged);
    if (!c.HasFlags(TNoteFlags::Deleted)) return;
    if (toCreate)
        ++(offKeyboard ? count.PastedOffKeyboard : count.PastedOffPiece);
    else
        ++(offKeyboard ? count.OffKeyboard : count.OffPiece);
}

const char* Outside(uint32_t offKeyboard, uint32_t offPiece) {
    if (offPiece == 0) return "the keyboard";
    if (offKeyboard == 0) return "the piece";
    return "the keyboard or the piece";
}

} // namespace

TClipCount ClipNotes(TNoteGroup& group, int32_t pieceLength) {
    const TClampWindow window{0, pieceLength, 0, TopKey, pieceLength};
    TClipCount count;
    for (auto& [id, e] : group.Copies)
        ClipCopy(window, e.Copy, !e.Note || e.Note->Key != e.Copy.Key, !e.Note, count);
    return count;
}

std::string RemovedNotesMessage(const TClipCount& count) {
    std::string text;
    if (const uint32_t moved = count.OffKeyboard + count.OffPiece; moved != 0) {
        const std::string where = Outside(count.OffKeyboard, count.OffPiece);
        text = moved == 1
                   ? "1 note was moved outside " + where + " and removed. Undo brings it back."
                   : std::to_string(moved) + " notes were moved outside " + where +
                         " and removed. Undo brings them back.";
    }
    if (const uint32_t pasted = count.PastedOffKeyboard + count.PastedOffPiece; pasted != 0) {
        const std::string where = Outside(count.PastedOffKeyboard, count.PastedOffPiece);
        if (!text.empty()) text += ' ';
        text += pasted == 1 ? "1 pasted note fell outside " + where + " and was left out."
                            : std::to_string(pasted) + " pasted notes fell outside " + where +
                                  " and were left out.";
    }
    return text;
}

// The drag takes its reference at the press, so the first movement already moves the notes.
bool TNEMove_Operation::Begin() {
    if (State->Group().Empty()) return false;
    TNEOperation::Begin();
    LastTime = State->PressTime;
    LastKey = State->KeyAtY(State->PressY);
    return true;
}

bool TNEMove_Operation::Apply() {
    const int32_t t = State->TimeAtX(State->MouseX);
    const int32_t k = State->KeyAtY(State->MouseY);
    const int32_t dt = t - LastTime;
    const int32_t dk = k - LastKey;
    TNoteGroup& g = State->Group();
    ShiftNotes(g.Order, dk, dt);
    LastTime = t;
    LastKey = k;
    if (!g.LeftEdge.IsBound()) g.LeftEdge.SetTime(g.LeftEdge.FixedTime + dt);
    if (!g.RightEdge.IsBound()) g.RightEdge.SetTime(g.RightEdge.FixedTime + dt);
    Status = OperationStatus::Changed;
    State->RepaintView();
    return true;
}

void TNEMove_Operation::Commit() {
    TNoteGroup& g = State->Group();
    if (!State->IsMouseInNoteArea()) {
        // Dropped outside: everything goes back, nothing is recorded.
        g.LeftEdge = g.SavedLeftEdge;
        g.RightEdge = g.SavedRightEdge;
        g.Reload();
        State->RepaintView();
        return;
    }
    const int32_t length = State->PieceLength();
    Clipped += ClipNotes(g, length);
    if (!g.LeftEdge.IsBound() && g.LeftEdge.FixedTime < 0) g.LeftEdge.SetTime(0);
    if (!g.RightEdge.IsBound() && g.RightEdge.FixedTime > length) g.RightEdge.SetTime(length);
    TNEOperation::Commit();
}

bool TNEResize_Operation::Begin() {
    return Begin(State->PressTime);
}

bool TNEResize_Operation::Begin(int32_t grabTime) {
    TNoteGroup& g = State->Group();
    if (g.Order.empty()) return false;
    TNEOperation::Begin();
    Edge = State->DragEdge();
    if (Edge == TDragKind::None) return false;
    const TSimpleNote* copy = g.Order.front();
    GrabOffset =
        grabTime - static_cast<int32_t>(Edge == TDragKind::End ? copy->EndTime() : copy->Time());
    return true;
}

bool TNEResize_Operation::MoveOnset(TSimpleNote& copy, int32_t a) {
    if (a < 0) return false;
    copy.SetStart(static_cast<uint32_t>(a));
    return true;
}

bool TNEResize_Operation::MoveEnd(TSimpleNote& copy, int32_t a) {
    if (a >= State->PieceLength()) return false;
    copy.SetEnd(static_cast<uint32_t>(a));
    return true;
}

bool TNEResize_Operation::Apply() {
    TNoteGroup& g = State->Group();
    if (g.HasSeveral() || g.Order.empty()) return false;
    TSimpleNote& copy = *g.Order.front();
    int32_t t = State->TimeAtX(State->MouseX);
    t = std::min(std::max(t, State->FirstVisibleTime()), State->LastVisibleTime());
    const int32_t b = t - GrabOffset;
    bool accepted;
    if (Edge == TDragKind::Onset && b > static_cast<int32_t>(copy.EndTime())) {
        Edge = TDragKind::End;
        copy.SetStart(copy.EndTime());
        accepted = MoveEnd(copy, b);
    } else if (Edge == TDragKind::End && b < static_cast<int32_t>(copy.Time())) {
        Edge = TDragKind::Onset;
        copy.SetEnd(copy.Time());
        accepted = MoveOnset(copy, b);
    } else {
        accepted = Edge == TDragKind::Onset ? MoveOnset(copy, b) : MoveEnd(copy, b);
    }
    if (accepted) {
        if (b < g.LeftEdge.Value())
            g.LeftEdge.SetNote(&copy);
        else if (b > g.RightEdge.Value())
            g.RightEdge.SetNote(&copy);
        Status = OperationStatus::Changed;
        State->RepaintView();
    }
    return true;
}

void TNEResize_Operation::Commit() {
    TNoteGroup& g = State->Group();
    if (!g.Order.empty()) {
        TSimpleNote& copy = *g.Order.front();
        if (copy.Length() == 0) copy.SetEnd(copy.Time() + 1);
    }
    TNEOperation::Commit();
}

bool TNECreate_Operation::Begin() {
    TNEOperation::Begin();
    CreatedNote.Channel = State->DefaultChannel();
    CreatedNote.Level = State->DefaultLevel();
    CreatedNote.SetTrack(State->DefaultTrack());
    CreatedNote.Program = State->DefaultPatch();
    const int32_t t = State->TimeAtX(State->MouseX);
    const int32_t k = State->KeyAtY(State->MouseY);
    const int32_t length = State->PieceLength();
    const int32_t start = std::min(std::max(t, 0), std::max(length, 0));
    const int32_t end = length > t + 1 ? t + 1 : length;
    CreatedNote.SetStart(static_cast<uint32_t>(start));
    CreatedNote.SetEnd(static_cast<uint32_t>(std::max(end, 0)));
    CreatedNote.SetKey(static_cast<uint8_t>(std::min(std::max(k, 0), TopKey)));
    TNoteGroup& g = State->Group();
    g.SavedLeftEdge = g.LeftEdge;
    g.SavedRightEdge = g.RightEdge;
    g.Reset();
    g.AddNewCopy(CreatedNote);
    State->SetDragEdge(TDragKind::End);
    return Resize.Begin(t);
}

bool TNECreate_Operation::Apply() {
    return Resize.Apply();
}

void TNECreate_Operation::Commit() {
    TNoteGroup& g = State->Group();
    if (State->IsNearPressTime() && !g.Order.empty()) {
        // A click: the note starts where the press was and gets the default duration, even when
        // the first Apply clamped or flipped the new note at a margin of the view. A note may not
        // start at or after the piece end.
        TSimpleNote& copy = *g.Order.front();
        const uint32_t start = CreatedNote.Time();
        copy.SetStart(start);
        copy.SetEnd(start + static_cast<uint32_t>(State->DefaultDuration()));
        copy.SetKey(CreatedNote.Key);
        Resize.Status = static_cast<int64_t>(start) + 1 < State->PieceLength()
                            ? OperationStatus::Changed
                            : OperationStatus::Ready;
    }
    Resize.Commit();
    Status = Resize.Status;
    g.Reset();
}
