/*
 * Turns mouse gestures and commands over the note area into selections, note edits and bar moves,
 * and keeps the scrolled view in step with the document. A press picks a gesture from the editor
 * mode and what lies under the mouse, moves feed it, and a release or right press ends it through
 * FinishGesture. Note edits pass through one operation slot with begin, apply and commit, while
 * bar drags change the bars directly and are recorded at the drop. Hit tests search the collected
 * visible notes and bars, so these must be collected again after a scroll or a change to the
 * document. UpdateCursor refreshes the note under the mouse and the cursor state that the next
 * press or drag relies on.
 */
#include "noteeditor/note_editor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/note_container.h"
#include "noteeditor/bar_processor.h"
#include "noteeditor/note_area_painting.h"
#include "noteeditor/view_geometry.h"

// Without a window the editor talks to its own FNoWindow, so no call through FWindow needs a null
// test. The processor and the operations share the group, view state and undo manager owned here.
TNoteEditor::TNoteEditor(TPtr<TNEData> document, TNoteEditorWindow* window,
                         TEditorOptions* editorOptions)
    : FUndoManager(), FNoteProcessor(&FGroup, &FState, &FUndoManager), FState(this),
      FDocument(std::move(document)), FEditorOptions(editorOptions),
      FWindow(window ? window : &FNoWindow) {
    // The group and the processor report to the same change record, so note map updates from
    // selecting and from editing gather in one place.
    FGroup.MapChanges = &FNoteMapChanges;
    FNoteProcessor.MapChanges = &FNoteMapChanges;
    FNoteProcessor.TrackCounts = &FTrackCounts;
    FNoteProcessor.SetNotes(FDocument->Notes);
    SetupTimeScale();
}

TNoteEditor::~TNoteEditor() {
    // The group's copies go first; the processor's removed notes die with it.
    FCurrentOperation.reset();
}

// The asked unit is kept apart from the unit in use, because piece length and coarsening can make
// the latter differ and it is worked out again when either changes.
void TNoteEditor::SetUnit(double unit) {
    FAskedUnit = unit;
    SetupTimeScale();
}

void TNoteEditor::SetCoarsening(int coarsening) {
    FCoarsening = std::clamp(coarsening, 0, MaxCoarsening);
    SetupTimeScale();
}

// Coarsening is offered only once zooming out has reached its end at 1 and the piece still does
// not fit the area. The max keeps a zoom of 0 from dividing.
bool TNoteEditor::CanCoarsen() const {
    return FState.ZoomX <= 1 && FCoarsening < MaxCoarsening &&
           FHorizontalUnits > FAreaWidth / std::max(FState.ZoomX, 1);
}

void TNoteEditor::SetupTimeScale() {
    // ldexp doubles the unit once per coarsening step, so a coarsening of 3 makes it eight times
    // as large. With the unit going from 100 to 200, a scroll of 400 becomes 200, which is still
    // sample 40000.
    const double unit = std::ldexp(ViewUnitOf(FAskedUnit, PieceLength()), FCoarsening);
    // The view keeps its place in time when the unit changes under it.
    if (unit != FUnit)
        FState.ScrollX = SaturatedInt32(FState.ScrollX * FUnit / unit, 0, MaxHorizontalUnits);
    // Replaced only after the scroll was converted, which needs the old unit. The total width
    // follows from the new one.
    FUnit = unit;
    FHorizontalUnits = HorizontalUnitsOf(PieceLength(), FUnit);
}

void TNoteEditor::InitEditor() {
    FCoarsening = 0;
    SetupTimeScale();
    FState.ScrollX = 0;
    FState.ScrollY = 0;
    FState.ZoomX = 4;
    FState.KeyHeight = 8;
    FState.RenderedWidth = 0;
    FSelectionMode = TSelectionMode::Replace;
    FEditorMode = TEditorMode::Edit;
    FPreviousEditorMode = TEditorMode::Edit;
    FGlueMode = false;
    FPendingDrag = false;
    FNoteUnselectedAtPress = false;
    // Until this is set, SetNoteAreaSize only stores the size. The scroll bars are then computed
    // once, from the zoom and key height set above.
    FInitialised = true;
    UpdateScrollBars();
}

void TNoteEditor::SetBusyState(TBusyState state) {
    if (state == FBusyState) return;
    FBusyState = state;
    // A press waiting to become a drag is dropped, so it cannot start one after the state has
    // changed.
    FPendingDrag = false;
    UpdateCursor();
    InvalidateView();
}

int32_t TNoteEditor::PieceLength() const {
    return static_cast<int32_t>(FDocument->Length);
}

TNotes& TNoteEditor::Notes() const {
    return *FDocument->Notes;
}

void TNoteEditor::SetEditorMode(TEditorMode mode) {
    // The hook runs while the mode is still Play. It is skipped when Play is set again.
    if (FEditorMode == TEditorMode::Play && mode != TEditorMode::Play && FLeavingPlayTool)
        FLeavingPlayTool();
    // One level of history: setting a mode twice makes the previous mode equal to the current one.
    FPreviousEditorMode = FEditorMode;
    FEditorMode = mode;
    // The delete tool works on the note under it, so an existing selection is cleared first and a
    // delete operation is made ready in the slot.
    if (mode == TEditorMode::Delete) {
        FGroup.Reset();
        InvalidateView();
        NewDeleteOperation();
    }
}

// Only the two edge drags are reported; a move of the whole note reads as None.
TDragKind TNoteEditor::DragEdge() const {
    return FDragKind == TDragKind::Onset || FDragKind == TDragKind::End ? FDragKind
                                                                        : TDragKind::None;
}

void TNoteEditor::SetDragEdge(TDragKind edge) {
    // An edge enters the drag mode and None leaves it. Any other kind, such as Move, changes
    // nothing.
    switch (edge) {
    case TDragKind::Onset:
    case TDragKind::End:
        SetEditorMode(TEditorMode::NoteDrag);
        FDragKind = edge;
        break;
    case TDragKind::None:
        RestoreEditorMode();
        break;
    default:
        break;
    }
}

void TNoteEditor::ToggleGlueMode() {
    CommandStarts();
    FGlueMode = !FGlueMode;
}

// ---------------------------------------------------------------- geometry

TViewGeometry GeometryOf(const TNoteEditor& editor) {
    TViewGeometry g;
    g.Unit = editor.Unit();
    g.ScrollX = editor.ViewState().ScrollX;
    g.VisibleWidth = editor.ViewState().VisibleWidth;
    g.ScrollY = editor.ViewState().ScrollY;
    g.ZoomX = editor.ViewState().ZoomX;
    g.KeyHeight = editor.ViewState().KeyHeight;
    g.Width = editor.NoteAreaWidth();
    g.Height = editor.NoteAreaHeight();
    g.PieceLength = editor.PieceLength();
    g.HorizontalUnits = editor.HorizontalUnits();
    return g;
}

TNoteAreaPaint NoteAreaPaintOf(const TNoteEditor& editor, const TViewGeometry& g,
                               const TPaintColors& colors, const TPixelImage& back, bool barGrid,
                               bool thickBorder) {
    // The result holds pointers, not copies: the editor, the geometry, the colours and the back
    // bitmap must all outlive the paint call that uses it.
    TNoteAreaPaint p;
    p.Notes.Geometry = &g;
    p.Notes.Colors = &colors;
    p.Notes.TrackColors = &editor.Document().Properties->Tracks;
    p.Notes.VisibleNotes = &editor.ViewState().VisibleNotes;
    p.Notes.Group = &editor.SelectionGroup();
    p.Notes.ThickBorder = thickBorder;
    p.Notes.AllNotes = &*editor.Document().Notes;
    p.BackBitmap = &back;
    p.VisibleBars = &editor.ViewState().VisibleBars;
    p.BarGrid = barGrid;
    return p;
}

void TNoteEditor::SetNoteAreaSize(int32_t width, int32_t height) {
    FAreaWidth = std::max(width, 0);
    FAreaHeight = std::max(height, 0);
    if (FInitialised) UpdateScrollBars();
}

int32_t TNoteEditor::TimeAtX(int32_t x) const {
    return GeometryOf(*this).TimeAtX(x);
}

int32_t TNoteEditor::XAtTime(int64_t t) const {
    return GeometryOf(*this).XAtTime(t);
}

int32_t TNoteEditor::KeyAtY(int32_t y) const {
    return GeometryOf(*this).KeyAtY(y);
}

int32_t TNoteEditor::YAtKey(int32_t k) const {
    return GeometryOf(*this).YAtKey(k);
}

bool TNoteEditor::IsTimeVisible(int32_t t) const {
    return GeometryOf(*this).IsTimeVisible(t);
}

bool TNoteEditor::IsKeyVisible(int32_t k) const {
    const int32_t y = YAtKey(k);
    return 0 <= y && y < FAreaHeight;
}

bool TNoteEditor::IsNoteVisible(const TSimpleNote* note) const {
    return NoteVisibility().Contains(note);
}

TNoteVisibility TNoteEditor::NoteVisibility() const {
    return {GeometryOf(*this), FAreaHeight};
}

bool TNoteEditor::IsMouseInNoteArea() const {
    // The usable area ends at the piece end or the area's edge, whichever comes first, so the
    // blank space after a short piece takes no presses.
    const int32_t right = std::min(XAtTime(PieceLength()), FAreaWidth);
    const int32_t bottom = std::min(GeometryOf(*this).FullHeight(), FAreaHeight);
    return 0 <= FState.MouseX && FState.MouseX < right && 0 <= FState.MouseY &&
           FState.MouseY < bottom;
}

// ---------------------------------------------------------------- the view

void TNoteEditor::UpdateScrollBars() {
    // Whole units that fit across the area: 800 pixels at zoom 4 give 200. With 1000 units in the
    // piece, the scroll then ends at 800, where the last unit touches the right edge.
    const int32_t v = FAreaWidth / FState.ZoomX;
    if (v >= FHorizontalUnits) {
        FState.XScrollEnabled = false;
        FState.ScrollX = 0;
    } else {
        FState.XScrollEnabled = true;
        FState.ScrollX = std::clamp(FState.ScrollX, 0, FHorizontalUnits - v);
    }
    // One more than fits, for the column that may be cut off at the right edge.
    FState.VisibleWidth = v + 1;
    const int32_t full = KeyCount * FState.KeyHeight;
    if (FAreaHeight >= full) {
        FState.YScrollEnabled = false;
        FState.ScrollY = 0;
    } else {
        FState.YScrollEnabled = true;
        FState.ScrollY = std::clamp(FState.ScrollY, 0, full - FAreaHeight);
    }
    FState.RenderedWidth = std::max(FState.RenderedWidth, FState.VisibleWidth);
    // Collected after both scroll positions are clamped, since the time range comes from them. The
    // gesture goes on last, because it looks at the notes and bars now in view.
    CollectVisibleNotes();
    FWindow->ViewMoved();
    ContinueGestureAfterScroll();
}

void TNoteEditor::ContinueGestureAfterScroll() {
    // The mouse may stand still while the view scrolls under it, so the drag is applied again for
    // the time and key it now points at.
    if (FEditorMode == TEditorMode::NoteDrag) ApplyCurrentOperation();
    // The band is redrawn at its last point: its anchor stays on its time and key.
    if (FEditorMode == TEditorMode::RubberBand)
        DragRubberBand(FBand.EndX(), FBand.EndY(), false, false);
    if (FEditorMode == TEditorMode::BarDrag) BarDragAtMouse();
    // The Play tool's scrub goes on at the time now under the mouse.
    if (FEditorMode == TEditorMode::Play && FScrubAfterScroll) {
        FScrubAfterScroll();
        InvalidateView();
    }
}

void TNoteEditor::UpdateAutoScroll(bool horizontal, bool vertical) {
    uint8_t direction = 0;
    int32_t d = 0;
    const int32_t x = FState.MouseX, y = FState.MouseY;
    // The codes are 1 left, 2 right, 3 up and 4 down. The horizontal test comes second and
    // overwrites the vertical one, so past a corner the view scrolls sideways.
    if (vertical) {
        if (y < 0) {
            direction = 3;
            d = -y;
        } else if (y >= FAreaHeight) {
            direction = 4;
            d = y - FAreaHeight;
        }
    }
    if (horizontal) {
        if (x >= FAreaWidth) {
            direction = 2;
            d = x - FAreaWidth;
        } else if (x < 0) {
            direction = 1;
            d = -x;
        }
    }
    FAutoScrollDirection = direction;
    if (direction == 0) {
        FWindow->StopAutoScrollTimer();
        return;
    }
    // The further out the mouse, the shorter the interval: 30 pixels give 90, and from 240 pixels
    // on it stays at 20.
    const int32_t interval = 100 - d / 3;
    FWindow->StartAutoScrollTimer(interval <= 20 ? 20 : interval);
}

void TNoteEditor::StopAutoScroll() {
    FAutoScrollDirection = 0;
    FWindow->StopAutoScrollTimer();
}

void TNoteEditor::AutoScrollStep(uint8_t direction) {
    // A fifteenth of the units in view: 900 pixels at zoom 4 show 225 units and move by 15. The
    // minimum of 1 keeps a narrow area scrolling.
    const int32_t smallChange = std::max(1, FAreaWidth / FState.ZoomX / 15);
    switch (direction) {
    case 1:
        FState.ScrollX -= smallChange;
        break;
    case 2:
        FState.ScrollX += smallChange;
        break;
    case 3:
        FState.ScrollY -= FState.KeyHeight;
        break;
    case 4:
        FState.ScrollY += FState.KeyHeight;
        break;
    default:
        return;
    }
    // The step may overshoot either end; this clamps it and carries on the running gesture.
    UpdateScrollBars();
    RepaintView();
}

void TNoteEditor::ScrollTo(int32_t scrollX, int32_t scrollY) {
    FState.ScrollX = scrollX;
    FState.ScrollY = scrollY;
    UpdateScrollBars();
    RepaintView();
}

void TNoteEditor::CollectVisibleNotes() {
    const TViewGeometry g = GeometryOf(*this);
    // NoteAt searches this list and keeps a pointer out of it, so it must be collected again
    // whenever notes are removed, before the cursor is updated.
    FNoteProcessor.CollectNotes(FState.VisibleNotes, g.FirstTime(), g.EndTime());
    UpdateVisibleBars();
}

void TNoteEditor::UpdateVisibleBars() {
    const TViewGeometry g = GeometryOf(*this);
    FState.VisibleBars = Notes().Bars.CopyRange(g.FirstTime(), g.EndTime());
}

void TNoteEditor::CenterOnTime(int32_t t) {
    if (IsTimeVisible(t)) return;
    // A time already in view returned above. Otherwise it goes to the middle: sample 100000 at
    // unit 100 with 201 units visible scrolls to 1000 - 100 = 900.
    FState.ScrollX = SaturatedInt32(t / FUnit - FState.VisibleWidth / 2);
    UpdateScrollBars();
    RepaintView();
}

void TNoteEditor::EnsurePointVisible(int32_t t, int32_t k) {
    if (!IsPointVisible(t, k)) CenterOnPoint(t, k);
}

void TNoteEditor::CenterOnPoint(int32_t t, int32_t k) {
    // Only a direction that can scroll is moved. Key rows count downward from TopKey, so the key's
    // distance from it times the row height is its place in the picture.
    if (FState.XScrollEnabled) FState.ScrollX = SaturatedInt32(t / FUnit - FState.VisibleWidth / 2);
    if (FState.YScrollEnabled) FState.ScrollY = (TopKey - k) * FState.KeyHeight - FAreaHeight / 2;
    UpdateScrollBars();
    RepaintView();
}

void TNoteEditor::FocusNote(const TSimpleNote* note) {
    if (!note) return;
    // The middle of the note is brought into view, not its onset, and only when that point is
    // hidden.
    const uint32_t mid = (note->Time() + note->EndTime()) / 2;
    EnsurePointVisible(static_cast<int32_t>(mid), note->Key);
}

void TNoteEditor::InvalidateView() {
    FWindow->InvalidateView();
    UpdateCursor();
}

void TNoteEditor::RepaintView() {
    FWindow->RepaintView();
    UpdateCursor();
}

void TNoteEditor::RenderNoteMap() {
    FWindow->RenderNoteMap();
}

void TNoteEditor::RebuildTrackPanel() {
    FWindow->RebuildTrackPanel();
}

// ---------------------------------------------------------------- the operation slot

void TNoteEditor::ReplaceOperation(std::unique_ptr<TNEOperation> op) {
    // A pending drag would replace the new operation at the next mouse move. The operation that
    // was in the slot is destroyed by the assignment without a commit from here.
    FPendingDrag = false;
    FCurrentOperation = std::move(op);
}

bool TNoteEditor::BeginCurrentOperation() {
    return FCurrentOperation && FCurrentOperation->Begin();
}

bool TNoteEditor::ApplyCurrentOperation() {
    return FCurrentOperation && FCurrentOperation->Apply();
}

void TNoteEditor::CommitCurrentOperation() {
    if (FCurrentOperation) FCurrentOperation->Commit();
}

void TNoteEditor::RunCurrentOperation() {
    // The commit follows whatever the apply answers; with an empty slot both do nothing.
    ApplyCurrentOperation();
    CommitCurrentOperation();
}

// ---------------------------------------------------------------- gesture steps and commands

void TNoteEditor::StartNewNote() {
    UpdateCursor();
    NewCreateOperation();
    // The first apply waits for a successful begin. The operation stays in the slot afterwards,
    // for the gesture to go on with.
    if (BeginCurrentOperation()) ApplyCurrentOperation();
}

void TNoteEditor::StartDrag() {
    if (!FState.NoteUnderMouse) return;
    SetEditorMode(TEditorMode::NoteDrag);
    // The cursor state still names the part of the note found by the last UpdateCursor. Updating
    // it after the mode change would give Moving or Sizing here, which no case handles.
    switch (FCursorState) {
    case TCursorState::Onset:
        NewResizeOperation(TDragKind::Onset);
        break;
    case TCursorState::Body:
        NewMoveOperation();
        break;
    case TCursorState::End:
        NewResizeOperation(TDragKind::End);
        break;
    default:
        ReportInternalError("Bad Cursor State");
        DeleteCurrentOperation();
        break;
    }
    UpdateCursor();
    // An operation that cannot begin (an empty group) does nothing until the release.
    if (FCurrentOperation && !BeginCurrentOperation()) DeleteCurrentOperation();
}

void TNoteEditor::FinishDrag() {
    // Commit is tied to the drag mode, but the slot is emptied in any case, so an operation from
    // elsewhere is dropped uncommitted.
    if (FEditorMode == TEditorMode::NoteDrag) CommitCurrentOperation();
    DeleteCurrentOperation();
    FDragKind = TDragKind::None;
    RestoreEditorMode();
    // The edit may have moved or removed notes, so the list is renewed before UpdateCursor
    // searches it. The mode is restored earlier for the same reason: the cursor depends on it.
    CollectVisibleNotes();
    UpdateCursor();
    StopAutoScroll();
    // Notes dragged off the keyboard left the selection with the document.
    RefreshSelectionDisplay();
}

void TNoteEditor::DeleteNoteUnderTool(TNote* note) {
    if (!note) return;
    // The delete operation acts on the group, so the group is reduced to this one note first.
    FGroup.Reset();
    FGroup.AddNoteAndReturn(note);
    // A sweep over several notes keeps using the delete operation already in the slot. The cast
    // also answers null for an empty slot, which then gets a new one.
    if (!dynamic_cast<TNEDelete_Operation*>(FCurrentOperation.get())) NewDeleteOperation();
    RunCurrentOperation();
    // The selection went with the note.
    RefreshSelectionDisplay();
}

void TNoteEditor::DeleteSelectedNotes() {
    CommandStarts();
    NewDeleteOperation();
    RunCurrentOperation();
    DeleteCurrentOperation();
    // Comes before the cursor updates below, which would otherwise find a deleted note in the old
    // list.
    CollectVisibleNotes();
    FWindow->ShowNoteOrClear(nullptr);
    InvalidateView();
    RefreshSelectionDisplay();
    UpdateCursor();
}

void TNoteEditor::MuteSelectedNotes() {
    CommandStarts();
    NewMuteSelectedOperation();
    RunCurrentOperation();
    DeleteCurrentOperation();
}

void TNoteEditor::TransposeSelection(std::unique_ptr<TNEOperation> transpose) {
    CommandStarts();
    if (!CanChangeNotes()) return; // before its dialog asks anything
    ReplaceOperation(std::move(transpose));
    RunCurrentOperation();
    DeleteCurrentOperation();
}

void TNoteEditor::EditNoteProperties(TNote* note, std::unique_ptr<TNEOperation> dlgMody) {
    CommandStarts();
    if (!note || !CanChangeNotes()) return;
    // A note outside the selection becomes the whole selection. A selected one leaves the group as
    // it is, so the edit reaches all its members.
    if (!note->HasFlags(TNoteFlags::Selected)) {
        FGroup.Reset();
        FGroup.AddNote(note);
        InvalidateView();
        RenderNoteMap();
    }
    ReplaceOperation(std::move(dlgMody));
    BeginCurrentOperation();
    RunCurrentOperation();
    DeleteCurrentOperation();
    // Setting the current mode again looks idle, but in Delete mode it clears the selection and
    // puts a new delete operation into the slot just emptied.
    SetEditorMode(FEditorMode);
}

bool TNoteEditor::CommitEdit(bool repaint) {
    // Refused: the operation's commit finds nothing recorded and reloads its copies.
    if (!CanChangeNotes()) return false;
    FDocument->Saved = 0;
    // The answer tells the operation whether the edit left a step to undo. Glue mode is passed
    // along as it stands at the commit.
    const bool recorded = FNoteProcessor.ApplyGroupEdit(FGlueMode);
    CollectVisibleNotes();
    if (repaint) {
        InvalidateView();
        RenderNoteMap();
        RebuildTrackPanel();
    }
    return recorded;
}

// ---------------------------------------------------------------- undo

// With focusing on, a step out of view is first brought into view; with "focus before" on, that
// press ends there, but only when the view really moved: a step with nothing to focus on (only
// edge marks, or selection records the redo focus skips) is undone or redone at once.
void TNoteEditor::UndoStep() {
    HistoryStep(THistoryDirection::Back);
}

void TNoteEditor::RedoStep() {
    HistoryStep(THistoryDirection::Forward);
}

// With FocusOnUndo the view first moves to the step; with FocusBeforeUndo as well, a press that
// moved the view does nothing more.
void TNoteEditor::HistoryStep(THistoryDirection direction) {
    CommandStarts();
    const bool back = direction == THistoryDirection::Back;
    TUndoManager& history = FUndoManager;
    if (!CanChangeNotes() || !(back ? history.CanUndo() : history.CanRedo())) return;
    if (FEditorOptions->FocusOnUndo &&
        !(back ? history.IsUndoInFocus() : history.IsRedoInFocus())) {
        // The scroll position is remembered to tell whether focusing moved anything. If it did
        // not, the step runs at once even with FocusBeforeUndo, or the press would seem to do
        // nothing.
        const int32_t x = FState.ScrollX, y = FState.ScrollY;
        back ? history.FocusUndo() : history.FocusRedo();
        if (FEditorOptions->FocusBeforeUndo && (x != FState.ScrollX || y != FState.ScrollY)) return;
    }
    back ? history.Undo() : history.Redo();
    AfterHistoryStep();
}

void TNoteEditor::AfterHistoryStep() {
    // The note under the mouse may have left the document; it is found again from the
    // recollected visible notes.
    FState.NoteUnderMouse = nullptr;
    CollectVisibleNotes();
    InvalidateView();
    RenderNoteMap();
    FDocument->Saved = 0;
    RebuildTrackPanel();
}

void TNoteEditor::SetPieceLength(int32_t length) {
    CommandStarts();
    if (!CanChangeNotes()) return;
    // The group's copies and the journals point at notes the document is about to delete.
    FGroup.Reset();
    FState.NoteUnderMouse = nullptr;
    ClearUndoHistories();
    FDocument->SetPieceLength(length);
    // The document cut its notes itself.
    FNoteMapChanges.Everything();
    FTrackCounts.Invalidate();
    // The old list may point at notes the document has just deleted, so it is renewed first. The
    // new length then changes the unit and total width, and UpdateScrollBars clamps the scroll to
    // them and collects once more.
    CollectVisibleNotes();
    SetupTimeScale();
    UpdateScrollBars();
    FDocument->Saved = 0;
    InvalidateView();
    RenderNoteMap();
}

void TNoteEditor::ClearUndoHistories() {
    // The histories are emptied together, since a step left in one could refer to notes that are
    // about to go.
    FUndoManager.Clear();
    if (FClearOtherHistories) FClearOtherHistories();
    FNoteProcessor.Clear();
    FTrackSteps.Clear();
}

// ---------------------------------------------------------------- selection

void TNoteEditor::ClickSelect() {
    TNote* n = FState.NoteUnderMouse;
    // A press on a selected note leaves the selection whole, so that a drag can move the entire
    // group. Reducing it to that note waits for the release.
    if (!n || n->HasFlags(TNoteFlags::Selected)) return;
    if (FSelectionMode == TSelectionMode::Replace) FGroup.Reset();
    FGroup.AddNote(n);
    FWindow->RefreshTrackPanel();
    InvalidateView();
}

void TNoteEditor::SelectNone() {
    CommandStarts();
    FGroup.Reset();
    FWindow->RefreshTrackPanel();
    FWindow->RefreshSelectionDisplay();
    InvalidateView();
    RenderNoteMap();
}

void TNoteEditor::SelectAll() {
    CommandStarts();
    FGroup.Reset();
    FGroup.AddNotes(Notes().Notes());
    // The edges take in the whole piece, from sample 0 to its length, including silence before the
    // first note and after the last.
    FGroup.LeftEdge.SetTime(0);
    // The document's length as it is: it may run past sample 2^31.
    FGroup.RightEdge.SetTime(FDocument->Length);
    InvalidateView();
    RenderNoteMap();
    FWindow->RefreshTrackPanel();
}

void TNoteEditor::RefreshSelectionDisplay() {
    UpdateCursor();
    FWindow->RefreshSelectionDisplay();
}

TNote* TNoteEditor::NoteForStatusBar() {
    // During playback no note is reported and the note under the mouse is left as it was.
    if (IsPlaying()) return nullptr;
    FState.NoteUnderMouse = NoteAt(FState.MouseX, FState.MouseY);
    return FState.NoteUnderMouse;
}

void TNoteEditor::RightPress(uint8_t shift) {
    // Play counts as a gesture only while the left button is held; merely having that tool chosen
    // leaves nothing to end.
    const bool gesture = FEditorMode == TEditorMode::RubberBand ||
                         FEditorMode == TEditorMode::NoteDrag ||
                         FEditorMode == TEditorMode::BarDrag ||
                         (FEditorMode == TEditorMode::Play && (shift & LeftButton));
    FEndedByRightPress = gesture && !IsPlaying();
    // With the left button still down, its release is yet to come and MainPaintBoxMouseUp must
    // ignore it.
    FReleaseOfEndedGesture = FEndedByRightPress && (shift & LeftButton);
}

// ---------------------------------------------------------------- mouse

void TNoteEditor::MainPaintBoxMouseDown(TMouseButton button, uint8_t shift, int32_t x, int32_t y) {
    // A new left press means the awaited release is over or was missed; a mark left standing would
    // swallow this press's own release.
    if (button == ButtonLeft) FReleaseOfEndedGesture = false;
    FState.PressTime = TimeAtX(x);
    FState.PressX = x;
    FState.PressY = y;
    FState.MouseX = x;
    FState.MouseY = y;
    // Finds the note and the part of it under the press, which the branches below and a later
    // StartDrag use.
    UpdateCursor();
    if (IsPlaying() || !IsMouseInNoteArea()) return;
    if (button == ButtonRight) {
        RightPress(shift);
        // In Edit mode a right press selects the note under it. In another mode it ends the
        // running gesture, and with none running nothing happens.
        if (FEditorMode != TEditorMode::Edit)
            FinishGesture(true);
        else
            ClickSelect();
        return;
    }
    if (button != ButtonLeft || (shift & AltKey) || (shift & CtrlKey)) return;
    switch (FEditorMode) {
    case TEditorMode::Delete:
        DeleteNoteUnderTool(FState.NoteUnderMouse);
        break;
    case TEditorMode::Edit:
    case TEditorMode::NewNote:
        if (TNote* n = FState.NoteUnderMouse) {
            // Noted before ClickSelect, which selects the note. On release it tells a click that
            // has just selected the note from one that should deselect it.
            FNoteUnselectedAtPress = !n->HasFlags(TNoteFlags::Selected);
            ClickSelect();
            RefreshSelectionDisplay();
            // The press alone moves nothing; the drag starts when the mouse leaves the pressed
            // pixel.
            FPendingDrag = true;
        } else if (FBarGridShown && FBarProcessor && BarAtX(x, FState.BarUnderMouse)) {
            FBarUnderMouseFound = true;
            // A note under the mouse takes the press before a bar line does, and a bar line before
            // a new note or a rubber band.
            StartBarDrag(FState.BarUnderMouse.Position);
        } else if (FEditorMode == TEditorMode::NewNote) {
            StartNewNote();
        } else {
            BeginRubberBand(x, y);
        }
        break;
    default:
        break;
    }
}

void TNoteEditor::MainPaintBoxMouseMove(uint8_t shift, int32_t x, int32_t y) {
    FState.MouseX = x;
    FState.MouseY = y;
    if (IsPlaying()) return;
    // A pending drag starts only while the left button is still held; a move without it means
    // the button went up unseen, and the press is over.
    if (FPendingDrag && !(shift & LeftButton)) FPendingDrag = false;
    if (FPendingDrag && (x != FState.PressX || y != FState.PressY)) {
        FPendingDrag = false;
        // Runs before UpdateCursor because it needs the note and cursor state found at the press.
        // A quick first move may already have left the note.
        StartDrag();
    }
    UpdateCursor();
    FWindow->ShowNoteOrClear(FState.NoteUnderMouse);
    switch (FEditorMode) {
    case TEditorMode::RubberBand:
        if (shift & LeftButton) {
            DragRubberBand(x, y, true, true);
            UpdateAutoScroll();
        } else {
            FinishRubberBand(); // the button went up unseen
        }
        break;
    case TEditorMode::NoteDrag:
        ApplyCurrentOperation();
        UpdateAutoScroll();
        break;
    case TEditorMode::Delete:
        // Holding the button sweeps the tool over notes, deleting each one met; Ctrl pauses it.
        if ((shift & LeftButton) && !(shift & CtrlKey)) DeleteNoteUnderTool(FState.NoteUnderMouse);
        break;
    case TEditorMode::BarDrag:
        MoveDraggedBar(TimeAtX(x));
        break;
    default:
        break;
    }
}

void TNoteEditor::MainPaintBoxMouseUp(TMouseButton button, uint8_t shift, int32_t x, int32_t y) {
    if (button != ButtonLeft || IsPlaying()) return;
    FState.MouseX = x;
    FState.MouseY = y;
    // Taken and cleared in one step, so exactly one release is ignored.
    if (std::exchange(FReleaseOfEndedGesture, false)) {
        // The right press ended this gesture already: the release is no click.
        FPendingDrag = false;
        FNoteUnselectedAtPress = false;
        UpdateCursor();
        return;
    }
    // Worked out before FinishGesture, which can change the mode. A press on empty space has
    // switched to RubberBand by now, so it does not count here.
    const bool clickInPlace =
        x == FState.PressX && y == FState.PressY && FEditorMode == TEditorMode::Edit;
    UpdateCursor();
    FinishGesture(!(shift & (AltKey | CtrlKey)));
    if (clickInPlace && !FNoteUnselectedAtPress && !FState.NoteUnderMouse) SelectNone();
    InvalidateView();
    RenderNoteMap();
    FPendingDrag = false;
    FNoteUnselectedAtPress = false;
}

void TNoteEditor::StartPendingDrag() {
    // The flag is cleared before the drag starts, so one press cannot start two.
    if (std::exchange(FPendingDrag, false)) StartDrag();
}

void TNoteEditor::MainPaintBoxMouseLeave() {
    // A negative position lies outside the note area, so UpdateCursor finds no note and picks the
    // Outside state.
    FState.MouseX = -1;
    FState.MouseY = -1;
    UpdateCursor();
}

void TNoteEditor::FinishGesture(bool click) {
    switch (FEditorMode) {
    case TEditorMode::Edit:
        if (click) {
            TNote* n = FState.NoteUnderMouse;
            if (!n) {
                SelectNone();
            } else if (n->HasFlags(TNoteFlags::Selected)) {
                // With three notes selected, a click on one of them leaves only that one in
                // Replace mode. In the other modes it takes that one out, unless this same press
                // had put it in.
                if (FSelectionMode == TSelectionMode::Replace) {
                    FGroup.Reset();
                    FGroup.AddNote(n);
                } else if (!FNoteUnselectedAtPress) {
                    FGroup.RemoveNote(n);
                }
                FWindow->RefreshTrackPanel();
            }
        }
        break;
    case TEditorMode::RubberBand:
        FinishRubberBand();
        break;
    case TEditorMode::NoteDrag:
        FinishDrag();
        break;
    case TEditorMode::BarDrag:
        FinishBarDrag();
        break;
    default:
        break;
    }
}

void TNoteEditor::BeginRubberBand(int32_t x, int32_t y) {
    SetEditorMode(TEditorMode::RubberBand);
    FBand.Begin(TimeAtX(x), KeyAtY(y), x, y);
    // Dragging the band moves the group's edges. The old ones are kept for FinishRubberBand to put
    // back when the band takes no notes.
    FGroup.SavedLeftEdge = FGroup.LeftEdge;
    FGroup.SavedRightEdge = FGroup.RightEdge;
    FBand.SetEdgesAtBegin(FGroup, PieceLength());
    FWindow->ShowRubberBand(x, y, 0, 0);
}

void TNoteEditor::BeginRubberBand(TBandOrigin origin, int32_t x, int32_t y) {
    // Recorded before the band begins and consumed by FinishRubberBand, where a keyboard band is
    // treated as spanning the whole piece.
    FBand.RecordOrigin(origin);
    BeginRubberBand(x, y);
}

void TNoteEditor::DragRubberBand(int32_t x, int32_t y, bool clampX, bool clampY) {
    if (FEditorMode != TEditorMode::RubberBand) return;
    // The anchor stays on its time and key when the view scrolls.
    const int32_t left = XAtTime(FBand.AnchorTime());
    const int32_t top = YAtKey(FBand.AnchorKey());
    // The left limit holds in every case, while the others are optional. After a scroll the stored
    // end point comes back without them, as the mouse move that stored it has already limited it.
    x = std::max(x, 0);
    if (clampX) x = std::min(x, FAreaWidth);
    if (clampY) y = std::min(std::max(y, 0), std::min(FAreaHeight, KeyCount * FState.KeyHeight));
    FBand.SetEdgesWhileDragged(FGroup, TimeAtX(x));
    FBand.MoveEnd(x, y);
    // Width and height turn negative when the mouse is left of or above the anchor.
    FWindow->ShowRubberBand(left, top, x - left, y - top);
    RepaintView();
    InvalidateView();
}

bool TNoteEditor::FinishRubberBand() {
    if (FEditorMode != TEditorMode::RubberBand) return false;
    StopAutoScroll();
    FWindow->HideRubberBand();
    RestoreEditorMode();
    // Reading the origin also forgets it, so the next band does not inherit it.
    const TBandOrigin origin = FBand.ForgetOrigin();
    // A keyboard band spans exactly 0..piece length, so a note ending at the piece end is inside.
    const bool keyboard = origin == TBandOrigin::Keyboard;
    const int32_t anchorTime = keyboard ? 0 : FBand.AnchorTime();
    const int32_t endTime = keyboard ? PieceLength() : TimeAtX(FBand.EndX());
    // Below the last key row the key would be negative; it is held at key 0.
    const int32_t endKey = std::max(KeyAtY(FBand.EndY()), 0);
    // The band may have been dragged in any direction, so times and keys are put in order first.
    const int32_t t1 = std::min(anchorTime, endTime), t2 = std::max(anchorTime, endTime);
    const int32_t k1 = std::min(FBand.AnchorKey(), endKey),
                  k2 = std::max(FBand.AnchorKey(), endKey);
    TNoteArray found;
    Notes().CollectNotesInKeyRange(found, static_cast<uint8_t>(std::clamp(k1, 0, 255)),
                                   static_cast<uint8_t>(std::clamp(k2, 0, 255)),
                                   static_cast<uint32_t>(std::max(t1, 0)),
                                   static_cast<uint32_t>(std::max(t2, 0)));
    std::erase_if(found, [&](const TNote* n) {
        // Only notes wholly inside stay. For a band from 1000 to 5000, a note from 900 to 2000 is
        // dropped and one from exactly 1000 to 5000 is kept.
        return static_cast<int64_t>(n->Time()) < t1 || static_cast<int64_t>(n->EndTime()) > t2 ||
               n->Key < k1 || n->Key > k2;
    });
    if (FSelectionMode == TSelectionMode::Replace) FGroup.Reset();
    if (found.empty() || anchorTime == endTime) {
        // With nothing selected the edges fall back to 0. If an earlier selection survived, which
        // needs a mode other than Replace, it gets back the edges it had before the drag.
        if (FGroup.Empty()) {
            FGroup.LeftEdge.SetTime(0);
            FGroup.RightEdge.SetTime(0);
        } else {
            FGroup.LeftEdge = FGroup.SavedLeftEdge;
            FGroup.RightEdge = FGroup.SavedRightEdge;
        }
        // A band that took nothing (a click on empty space) still replaced the selection.
        RefreshSelectionDisplay();
        RenderNoteMap();
        FWindow->RefreshTrackPanel();
        return false;
    }
    for (TNote* n : found)
        FGroup.AddNote(n);
    // The edges are set from the band's times after the notes are added, so the marked span can be
    // wider than the notes in it.
    if (!FGroup.Empty()) TRubberBand::SetSelectionEdges(origin, FGroup, t1, t2, PieceLength());
    RefreshSelectionDisplay();
    RenderNoteMap();
    FWindow->RefreshTrackPanel();
    return true;
}

// ---------------------------------------------------------------- bar lines

bool TNoteEditor::BarAtX(int32_t x, TBar& bar) const {
    // Searches just the bars in view, which is why UpdateVisibleBars must follow a change of the
    // bars.
    return BarHitAt(FState.VisibleBars, static_cast<uint32_t>(TimeAtX(x)), bar);
}

bool TNoteEditor::FindBarUnderMouse(int32_t x) {
    TBar bar;
    FBarUnderMouseFound = BarAtX(x, bar);
    // A miss leaves the last bar found in place; FBarUnderMouseFound tells whether it is current.
    if (FBarUnderMouseFound) FState.BarUnderMouse = bar;
    return FBarUnderMouseFound;
}

void TNoteEditor::StartBarDrag(uint32_t position) {
    // A drag that is refused leaves the mode as it was, so the moves and the release that follow
    // find no bar drag.
    if (!FBarProcessor || !FBarDrag.Start(Notes().Bars, position, PieceLength())) return;
    SetEditorMode(TEditorMode::BarDrag);
    UpdateCursor();
}

void TNoteEditor::MoveDraggedBar(int32_t time) {
    if (FEditorMode != TEditorMode::BarDrag) return;
    const uint32_t position = FBarDrag.PlaceFor(time);
    // While the bar can still follow, the mouse position drives the scrolling. Once it stands at a
    // limit, a running scroll goes on until that limit comes into view and then stops.
    if (!FBarDrag.AtLimit())
        UpdateAutoScrollHorizontal();
    else if (IsTimeVisible(FBarDrag.LimitViewTime()))
        StopAutoScroll();
    // Comes before the early return: a bar can reach or leave its limit, and so need another
    // cursor, without changing place.
    UpdateCursor();
    if (!FBarDrag.MoveTo(Notes().Bars, position)) return;
    UpdateVisibleBars();
    RepaintView();
}

void TNoteEditor::BarDragAtMouse() {
    MoveDraggedBar(TimeAtX(FState.MouseX));
}

bool TNoteEditor::FinishBarDrag() {
    if (FEditorMode != TEditorMode::BarDrag) return false;
    RestoreEditorMode();
    StopAutoScroll();
    UpdateCursor();
    // A press and release without movement records no step.
    if (!FBarDrag.Moved()) return false;
    if (FBarDrag.DropRemoves(PieceLength())) {
        // The bar left its starting place; the step records its removal from there, so undo
        // brings it back where the drag began.
        Notes().Bars.RemoveBar(FBarDrag.Position());
        FBarProcessor->RemoveBar(FBarDrag.BarBefore());
    } else {
        // The document's bar was moved during the drag already; the processor gets it as it was
        // and as it is now.
        FBarProcessor->ChangeBar(FBarDrag.BarBefore(), FBarDrag.BarNow());
    }
    BarsChanged();
    return true;
}

bool TNoteEditor::DeleteBarUnderMouse() {
    CommandStarts();
    // The stored bar is only a copy, so it is looked up again by its position before it is
    // removed.
    TBar bar;
    // After an undo the bar under the mouse may be gone: nothing is recorded then.
    if (!FBarProcessor || !Notes().Bars.FindBar(FState.BarUnderMouse.Position, bar)) return false;
    FBarProcessor->RemoveBar(bar);
    FBarUnderMouseFound = false;
    BarsChanged();
    return true;
}

void TNoteEditor::BarsChanged() {
    FDocument->Saved = 0;
    UpdateVisibleBars();
    InvalidateView();
}

// ---------------------------------------------------------------- hit tests and the cursor

TNote* TNoteEditor::NoteAt(int32_t x, int32_t y) const {
    // This tests the stored mouse position, not x and y, so callers set FState.MouseX and MouseY
    // first.
    if (!IsMouseInNoteArea()) return nullptr;
    const auto t0 = static_cast<uint32_t>(TimeAtX(x));
    // Together with t0 this covers the time of one pixel, so a note shorter than that can still be
    // hit.
    const auto t1 = static_cast<uint32_t>(TimeAtX(x + 1));
    const int32_t k = KeyAtY(y);
    const TNoteArray& notes = FState.VisibleNotes;
    // Selected notes are looked for first because they are painted on top; the second pass then
    // takes any visible note. Both run from the end of the list, so among overlapping notes the
    // later one is found.
    for (auto it = notes.rbegin(); it != notes.rend(); ++it) {
        const TNote* n = *it;
        if (n->HasFlags(TNoteFlags::Selected | TNoteFlags::Visible) && n->Key == k &&
            n->Time() <= t1 && n->EndTime() >= t0)
            return *it;
    }
    for (auto it = notes.rbegin(); it != notes.rend(); ++it) {
        const TNote* n = *it;
        if (n->HasFlags(TNoteFlags::Visible) && n->Key == k && n->Time() <= t1 &&
            n->EndTime() >= t0)
            return *it;
    }
    return nullptr;
}

TNotePart TNoteEditor::NotePartAt(const TNote* note, int32_t x, int32_t y) const {
    if (!note || KeyAtY(y) != note->Key) return PartNone;
    const int32_t xs = XAtTime(note->Time());
    const int32_t xe = XAtTime(note->EndTime());
    // Each edge zone takes a quarter of the note's width, within 1 to 10 pixels. A note from x 100
    // to 120 has zones of 5: onset 99 to 104, body 105 to 115, end 116 to 120.
    const int32_t edge = std::clamp((xe - xs) / 4, 1, 10);
    // A note under 2 pixels wide has no room for zones, so a mouse within 2 pixels of its end
    // takes the end and can stretch it. Near the piece end, within 5 pixels, it takes the body
    // instead.
    if (xe - xs < 2 && std::abs(x - xe) < 3)
        return XAtTime(PieceLength()) - xe <= 5 ? PartBody : PartEnd;
    if (xs <= x + 1 && x < xs + edge) return PartOnset;
    if (xs + edge <= x && x <= xe - edge) return PartBody;
    if (xe - edge < x && x <= xe) return PartEnd;
    return PartNone;
}

TCursorState TNoteEditor::ChooseCursorState() {
    if (!IsMouseInNoteArea()) return TCursorState::Outside;
    switch (FEditorMode) {
    case TEditorMode::RubberBand:
    case TEditorMode::Play:
        return TCursorState::Idle;
    case TEditorMode::NoteDrag:
        return FDragKind == TDragKind::Move ? TCursorState::Moving : TCursorState::Sizing;
    case TEditorMode::Delete:
        return TCursorState::Delete;
    case TEditorMode::BarDrag:
        return TCursorState::Sizing;
    default:
        break;
    }
    TNote* n = FState.NoteUnderMouse;
    // The edges can be grabbed only when one note is concerned: this note selected alone, or
    // nothing selected yet. With several selected, or another note selected, the whole note counts
    // as body.
    if (n && (n->HasFlags(TNoteFlags::Selected) || !FGroup.LastNote()) && !FGroup.HasSeveral()) {
        switch (NotePartAt(n, FState.MouseX, FState.MouseY)) {
        case PartOnset:
            return TCursorState::Onset;
        case PartBody:
            return TCursorState::Body;
        case PartEnd:
            return TCursorState::End;
        default:
            return TCursorState::Idle;
        }
    }
    if (n) return TCursorState::Body;
    TBar bar;
    // Reached only when no note is under the mouse, so notes hide the bar lines behind them. A
    // hidden grid offers no bars.
    FBarUnderMouseFound = BarAtX(FState.MouseX, bar) && FBarGridShown;
    if (FBarUnderMouseFound) FState.BarUnderMouse = bar;
    return FBarUnderMouseFound ? TCursorState::Onset : TCursorState::Idle;
}

TEditorCursor TNoteEditor::CursorOf(TCursorState state) {
    switch (state) {
    case TCursorState::Outside:
    case TCursorState::Playing:
        return TEditorCursor::No;
    case TCursorState::Onset:
    case TCursorState::End:
    case TCursorState::Sizing:
        return TEditorCursor::SizeWE;
    case TCursorState::Body:
    case TCursorState::Moving:
        return TEditorCursor::Drag;
    case TCursorState::Delete:
        return TEditorCursor::HandPoint;
    default:
        return TEditorCursor::Default;
    }
}

void TNoteEditor::UpdateCursor() {
    // Refreshed first, because ChooseCursorState reads it. During playback it is still updated,
    // although the cursor does not depend on it.
    FState.NoteUnderMouse = NoteAt(FState.MouseX, FState.MouseY);
    if (IsPlaying()) FCursorState = TCursorState::Playing;
    // A dragged bar standing on a limit shows where it cannot go.
    else if (FEditorMode == TEditorMode::BarDrag)
        FCursorState = FBarDrag.AtLimit() ? TCursorState::Outside : TCursorState::Sizing;
    else
        FCursorState = ChooseCursorState();
    const TEditorCursor cursor = CursorOf(FCursorState);
    // The window is told only when the cursor differs from the one shown, as this runs on every
    // mouse move and repaint.
    if (cursor != FShownCursor) {
        FShownCursor = cursor;
        FWindow->SetPaintBoxCursor(cursor);
    }
}

void TNoteEditor::ReportInternalError(const std::string& text) {
    FWindow->ReportInternalError(text);
}
