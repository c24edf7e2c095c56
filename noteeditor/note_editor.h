#pragma once
// The windowless half of the note-editor window: the document, the undo history and the note
// processor, the selection group, the view state, modes, gesture state and the operation slot,
// with the view's coordinate conversions. The Qt window draws, forwards its events here and
// implements TNoteEditorWindow; everything the editor decides is decided here.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "core/general_options.h"
#include "documents/ne_data.h"
#include "noteeditor/bar_drag.h"
#include "noteeditor/edit_operations.h"
#include "noteeditor/editor_modes.h"
#include "noteeditor/editor_state.h"
#include "noteeditor/editor_window.h"
#include "noteeditor/note_group.h"
#include "noteeditor/note_map_changes.h"
#include "noteeditor/note_processor.h"
#include "noteeditor/operation_host.h"
#include "noteeditor/rubber_band.h"
#include "noteeditor/track_counts.h"
#include "noteeditor/track_operations.h"
#include "noteeditor/undo.h"

class TBarProcessor;
class TPixelImage;
struct TNoteAreaPaint;
struct TPaintColors;

// Part of a note under a point.
enum TNotePart : uint8_t { PartNone = 0, PartOnset = 1, PartBody = 2, PartEnd = 3 };

// Mouse buttons and modifier keys of an event.
enum TShiftState : uint8_t {
    ShiftKey = 1,
    AltKey = 2,
    CtrlKey = 4,
    LeftButton = 8,
    RightButton = 16
};
enum TMouseButton : uint8_t { ButtonLeft = 1, ButtonRight = 2, ButtonMiddle = 3 };

class TNoteEditor final : public TOperationHost {
public:
    // The window (null: none) and the editor option block of the program options, which the
    // window side hands in; both outlive the editor.
    TNoteEditor(TPtr<TNEData> document, TNoteEditorWindow* window, TEditorOptions* editorOptions);
    ~TNoteEditor();
    TNoteEditor(const TNoteEditor&) = delete;
    TNoteEditor& operator=(const TNoteEditor&) = delete;

    // Initialisation: start view (zoom 4, key height 8, scroll 0), Edit mode, glue off.
    void InitEditor();

    // --- what the editor holds ---
    bool IsInitialised() const { return FInitialised; }
    // The editor-wide undo history (the bar processor records into it as well).
    TUndoManager& UndoManager() { return FUndoManager; }
    const TUndoManager& UndoManager() const { return FUndoManager; }
    // The view state: scroll, zoom, key height, mouse, visible notes and bars.
    TNECurrentState& ViewState() { return FState; }
    const TNECurrentState& ViewState() const { return FState; }
    TNEData& Document() const { return *FDocument; }
    // Samples per horizontal unit (the spectrum's frame step, else 220), and the horizontal
    // scroll range in units that the piece length gives.
    double Unit() const { return FUnit; }
    int32_t HorizontalUnits() const { return FHorizontalUnits; }
    // Before InitEditor: a document with a spectrum scrolls by its frames (as far as
    // ViewUnitOf allows).
    void SetUnit(double unit);
    // Zoom out past one pixel a unit: the view's unit is that many times doubled (0 at the
    // start and at normal zoom), so that zooming out reaches the whole piece whatever the unit.
    int Coarsening() const { return FCoarsening; }
    void SetCoarsening(int coarsening);
    // At one pixel a unit, the piece is still wider than the note area: zoom out goes on.
    bool CanCoarsen() const;
    // A press on a note armed a drag that starts at the first movement. Every command that is
    // not part of the gesture in progress forgets it, through CommandStarts.
    void CommandStarts() { FPendingDrag = false; }
    // The view moves under an armed drag (the wheel): the drag starts at once.
    void StartPendingDrag();
    // The rubber band in progress (BeginRubberBand, DragRubberBand, FinishRubberBand).
    const TRubberBand& Band() const { return FBand; }
    // The editor option block the window handed in (focusing switches are read where they act).
    TEditorOptions& EditorOptions() const { return *FEditorOptions; }
    // The attributes of a new note (the program's default note attributes).
    void SetDefaultNoteValues(const TNEDefaultNoteValues& values) { FDefaultNote = values; }
    // Called by ClearUndoHistories for histories kept outside this class (the bar processor).
    void OnClearOtherHistories(std::function<void()> clear) {
        FClearOtherHistories = std::move(clear);
    }
    // Called when the mode leaves the Play tool (the playback control ends its scrub there).
    void OnLeavingPlayTool(std::function<void()> leaving) { FLeavingPlayTool = std::move(leaving); }
    // Called when the view moved under the Play tool (the playback control scrubs on at the
    // time now under the mouse).
    void OnScrubAfterScroll(std::function<void()> scrub) { FScrubAfterScroll = std::move(scrub); }
    // A right press that ends a gesture in progress (a band, a note or bar drag, a scrub) ends
    // it and nothing more: it opens no popup, and the left button's release that follows belongs
    // to the ended gesture. RightPress records it; the window asks TakeEndedByRightPress
    // before it opens the popup of that press.
    void RightPress(uint8_t shift);
    bool TakeEndedByRightPress() { return std::exchange(FEndedByRightPress, false); }
    // A right press on the keyboard strip or the time line: their left release stays their own.
    void KeepReleaseOfStrip() { FReleaseOfEndedGesture = false; }

    // --- bars ---
    // The window's bar processor, which records bar edits for undo (null: bars are not edited).
    void SetBarProcessor(TBarProcessor* processor) { FBarProcessor = processor; }
    bool CanEditBars() const { return FBarProcessor != nullptr; }
    // The window's bar display: the grid over the note area, the bars on the time line.
    void ShowBarGrid(bool on) { FBarGridShown = on; }
    void ShowBarsOnTimeLine(bool on) { FBarsOnTimeLineShown = on; }
    bool AreBarsOnTimeLineShown() const { return FBarsOnTimeLineShown; }
    // The last bar test found a bar (ViewState().BarUnderMouse): Delete Bar acts on it.
    bool IsBarUnderMouse() const { return FBarUnderMouseFound; }
    // The bar test of the time line at x: the bar found there becomes the bar under the mouse.
    bool FindBarUnderMouse(int32_t x);
    // The dragged bar stands on one of its limits.
    bool IsBarAtLimit() const { return FBarDrag.AtLimit(); }

    // --- the busy state ---
    // Stores the state (the playback control sets it when playing starts and ends): a pending
    // drag is forgotten, the cursor refreshed and the view invalidated.
    void SetBusyState(TBusyState state);
    TBusyState BusyState() const { return FBusyState; }
    bool IsPlaying() const { return FBusyState == TBusyState::Playing; }
    // The one rule of the busy state. While the window plays, the player's timer thread reads
    // the document's notes (keys, channels, programs, levels; only the flag word is atomic), so
    // nothing may change which notes exist or their values. The doors through which notes change
    // ask this: CommitEdit (every operation, whoever runs it), the history steps, the piece
    // length and deleting a track; commands that would first open a dialog or fill the clipboard
    // ask it before they do. Selection (flag bits) and bar changes stay allowed.
    bool CanChangeNotes() const override { return !IsPlaying(); }

    // --- small queries ---
    int32_t PieceLength() const override;
    TNotes& Notes() const;
    TEditorMode EditorMode() const { return FEditorMode; }
    void SetEditorMode(TEditorMode mode);
    void RestoreEditorMode() { FEditorMode = FPreviousEditorMode; }
    // Replace: a new selection replaces the old one; Add: it is added.
    TSelectionMode SelectionMode() const { return FSelectionMode; }
    void SetSelectionMode(TSelectionMode mode) { FSelectionMode = mode; }
    void ToggleGlueMode();

    // --- geometry ---
    void SetNoteAreaSize(int32_t width, int32_t height);
    int32_t NoteAreaWidth() const override { return FAreaWidth; }
    int32_t NoteAreaHeight() const { return FAreaHeight; }
    int32_t TimeAtX(int32_t x) const override;
    int32_t XAtTime(int64_t t) const;
    int32_t KeyAtY(int32_t y) const override;
    int32_t YAtKey(int32_t k) const;
    bool IsTimeVisible(int32_t t) const override;
    bool IsKeyVisible(int32_t k) const;
    bool IsNoteVisible(const TSimpleNote* note) const override;
    TNoteVisibility NoteVisibility() const override;
    bool IsMouseInNoteArea() const override;

    // --- the view ---
    // Makes the scroll state consistent with the area size and zoom (visible width, scroll
    // flags, positions within range) and recollects the visible notes.
    void UpdateScrollBars();
    // Sets the scroll positions (limited to their ranges) and updates the view.
    void ScrollTo(int32_t scrollX, int32_t scrollY);
    void UpdateVisibleBars();
    void CenterOnTime(int32_t t) override;
    void CenterOnPoint(int32_t t, int32_t k);
    void FocusNote(const TSimpleNote* note) override;
    void InvalidateView() override;
    void RepaintView() override;
    // Auto-scroll while a drag is beyond an edge of the note area: the direction and the timer's
    // interval follow the pointer (100 ms less a third of the distance, at least 20 ms); each
    // timer event scrolls one step (the window calls AutoScrollTimerTimer).
    void UpdateAutoScroll() { UpdateAutoScroll(FState.XScrollEnabled, FState.YScrollEnabled); }
    // The same in one direction only (the time-line band and the bar drag, the keyboard band).
    void UpdateAutoScrollHorizontal() { UpdateAutoScroll(FState.XScrollEnabled, false); }
    void UpdateAutoScrollVertical() { UpdateAutoScroll(false, FState.YScrollEnabled); }
    void StopAutoScroll();
    void AutoScrollTimerTimer() { AutoScrollStep(FAutoScrollDirection); }
    void RenderNoteMap() override;
    void RebuildTrackPanel();

    // --- commands that use the operation slot ---
    void DeleteSelectedNotes();
    void MuteSelectedNotes();
    // The dialog commands, given their operation (made by the dialog operations' own code): the
    // transpose operation is run and deleted; note properties opens on the note (selecting it
    // alone when it is not selected), begins, runs and deletes its operation and sets the
    // current mode again (which remakes the Delete tool's operation).
    void TransposeSelection(std::unique_ptr<TNEOperation> transpose);
    void EditNoteProperties(TNote* note, std::unique_ptr<TNEOperation> dlgMody);

    // The window's part of a change of the piece length (samples): the selection, the note under
    // the mouse and every history are cleared before the document cuts its notes (the journals
    // hold pointers to them), then the view is set up for the new length and the document is
    // marked modified. Refused while playing.
    void SetPieceLength(int32_t length);

    // --- undo ---
    void UndoStep();
    void RedoStep();

    // --- selection (the parts the gestures need) ---
    // The rubber band: begun at a point, dragged to the pointer, finished (true when it selected
    // notes). The keyboard strip and the time line begin theirs with their origin; the note
    // area's band keeps the origin the band holds, which the last band's end forgot.
    void BeginRubberBand(int32_t x, int32_t y);
    void BeginRubberBand(TBandOrigin origin, int32_t x, int32_t y);
    void DragRubberBand(int32_t x, int32_t y, bool clampX, bool clampY);
    bool FinishRubberBand();
    void SelectNone();
    void SelectAll();
    void RefreshSelectionDisplay();
    // The note the status bar shows instead of the selection's summary: while editing, the note
    // under the mouse (found anew), none while playing.
    TNote* NoteForStatusBar();

    // --- the note area's mouse events (note-area pixels) ---
    void MainPaintBoxMouseDown(TMouseButton button, uint8_t shift, int32_t x, int32_t y);
    void MainPaintBoxMouseMove(uint8_t shift, int32_t x, int32_t y);
    void MainPaintBoxMouseUp(TMouseButton button, uint8_t shift, int32_t x, int32_t y);
    // The pointer left the note area without a button held.
    void MainPaintBoxMouseLeave();
    void UpdateCursor();

    // --- bar lines ---
    // The bar drag: its limits are 440 samples inside the neighbours in the document's bar map
    // (0 and the piece length at the ends); a bar dropped on a limit other than those is
    // removed, anywhere else it is moved; either is one undo step.
    void StartBarDrag(uint32_t position);
    void MoveDraggedBar(int32_t t);
    bool FinishBarDrag();
    // Delete Bar: removes the bar under the mouse as one step; false (nothing recorded) when no
    // bar stands there any more.
    bool DeleteBarUnderMouse();
    // Bars changed: the visible bars are recollected and the bars repainted.
    void BarsChanged();

    // Called by the view state's CommitEdit after the processor wrote a step.
    bool CommitEdit(bool repaint) override;
    TNoteEditorWindow& WindowPort() const { return *FWindow; }

    // What the Note Map redraws and the track panel recounts: told by the group and the
    // processor of every note they change.
    TNoteMapChanges& NoteMapChanges() { return FNoteMapChanges; }
    TTrackFlagCounts& TrackCounts() { return FTrackCounts; }

    // --- what the view state and the operations use (TOperationHost) ---
    TNoteGroup& SelectionGroup() override { return FGroup; }
    const TNoteGroup& SelectionGroup() const { return FGroup; }
    TPtr<TNotes> DocumentNotes() const override { return FDocument->Notes; }
    TNEProperties* DocumentProperties() const override {
        return FDocument->Properties ? &*FDocument->Properties : nullptr;
    }
    // Onset or End while a resize drag of that edge is under way, else None.
    TDragKind DragEdge() const override;
    // Onset and End enter a note drag of that edge (DragKind), None returns to the tool; a
    // move is no edge: nothing.
    void SetDragEdge(TDragKind edge) override;
    void ClipboardChanged() override { FWindow->ClipboardChanged(); }
    void ShowEditorMessage(const std::string& text, const std::string& caption) override {
        FWindow->ShowEditorMessage(text, caption);
    }
    const TNEDefaultNoteValues& DefaultNoteValues() const override { return FDefaultNote; }
    TNoteProcessor& Processor() override { return FNoteProcessor; }
    TTrackStepHistory& TrackStepHistory() override { return FTrackSteps; }
    bool GlueNotes() const override { return FGlueMode; }
    void SetGlueNotes(bool on) override { FGlueMode = on; }

private:
    // What tests, benchmarks and the fuzzer drive step by step and the window never calls: the
    // operation slot, the gesture steps that use it, the hit test of a note's parts and the
    // gesture state. They reach it through the one friend, TNoteEditorTestDoor
    // (tests/support/note_editor_door.h).
    friend struct TNoteEditorTestDoor;

    // The operation slot.
    TNEOperation* CurrentOperation() const { return FCurrentOperation.get(); }
    void NewCreateOperation() { ReplaceOperation(std::make_unique<TNECreate_Operation>(&FState)); }
    // The operations of a note drag, with the drag's kind: a move, a resize of the given edge.
    void NewMoveOperation() {
        FDragKind = TDragKind::Move;
        ReplaceOperation(std::make_unique<TNEMove_Operation>(&FState));
    }
    void NewResizeOperation(TDragKind edge) {
        FDragKind = edge;
        ReplaceOperation(std::make_unique<TNEResize_Operation>(&FState));
    }
    void NewDeleteOperation() { ReplaceOperation(std::make_unique<TNEDelete_Operation>(&FState)); }
    void NewMuteSelectedOperation() {
        ReplaceOperation(std::make_unique<TNEMuteSelected_Operation>(&FState));
    }
    // Stores an operation made elsewhere (the dialog operations); the slot owns it.
    void ReplaceOperation(std::unique_ptr<TNEOperation> op);
    bool BeginCurrentOperation();
    bool ApplyCurrentOperation();
    void CommitCurrentOperation();
    void RunCurrentOperation();
    void DeleteCurrentOperation() { FCurrentOperation.reset(); }

    void StartDrag();
    void FinishDrag();
    void DeleteNoteUnderTool(TNote* note);
    void CollectVisibleNotes();
    void ClearUndoHistories();
    TNotePart NotePartAt(const TNote* note, int32_t x, int32_t y) const;
    // The bar line at x among the visible bars: the bar exactly at TimeAtX(x), else the earliest
    // strictly within 110 samples of it.
    bool BarAtX(int32_t x, TBar& bar) const;
    // A press on a note armed a drag (CommandStarts).
    bool IsDragPending() const { return FPendingDrag; }
    // 0 none, 1 left, 2 right, 3 up, 4 down.
    uint8_t AutoScrollDirection() const { return FAutoScrollDirection; }
    // The kind of the note drag in progress (None between drags); the cursor shown.
    TDragKind DragKind() const { return FDragKind; }
    TCursorState CursorState() const { return FCursorState; }

    // The steps of the editor's own gestures and view.
    bool IsPointVisible(int32_t t, int32_t k) const { return IsKeyVisible(k) && IsTimeVisible(t); }
    void EnsurePointVisible(int32_t t, int32_t k);
    // After the view moved: a note drag is applied again, so the dragged copies follow the view.
    void ContinueGestureAfterScroll();
    void AutoScrollStep(uint8_t direction);
    void StartNewNote();
    void ClickSelect();
    void FinishGesture(bool click);
    TNote* NoteAt(int32_t x, int32_t y) const;
    TCursorState ChooseCursorState();
    void BarDragAtMouse();

    // The unit and the horizontal units from the unit asked for and the piece length.
    void SetupTimeScale();
    void UpdateAutoScroll(bool horizontal, bool vertical);
    enum class THistoryDirection : uint8_t { Back, Forward };
    void HistoryStep(THistoryDirection direction);
    void AfterHistoryStep();
    void ReportInternalError(const std::string& text);
    static TEditorCursor CursorOf(TCursorState state);

    // Declaration order is construction order: the processor and the view state take the
    // addresses of members made after them; the group goes before the processor.
    TUndoManager FUndoManager;
    TNoteProcessor FNoteProcessor;
    TSelectionMode FSelectionMode = TSelectionMode::Replace;
    TEditorMode FEditorMode = TEditorMode::Edit;
    TDragKind FDragKind = TDragKind::None;
    bool FGlueMode = false;
    TCursorState FCursorState = TCursorState::Idle;
    TNECurrentState FState;
    TNoteGroup FGroup;
    // What the Note Map redraws and the track panel recounts.
    TNoteMapChanges FNoteMapChanges;
    TTrackFlagCounts FTrackCounts;
    // The undo records of the track and show-all operations (the user's selection, names).
    TTrackStepHistory FTrackSteps{&FState};
    TPtr<TNEData> FDocument;
    double FUnit = 220.0;
    double FAskedUnit = 220.0; // the unit the window asked for (the frame step of the estimates)
    int FCoarsening = 0;
    int32_t FHorizontalUnits = 0;
    std::unique_ptr<TNEOperation> FCurrentOperation;
    TRubberBand FBand;
    TEditorOptions* FEditorOptions;
    TNEDefaultNoteValues FDefaultNote;
    std::function<void()> FClearOtherHistories;
    std::function<void()> FLeavingPlayTool;
    std::function<void()> FScrubAfterScroll;
    TBarProcessor* FBarProcessor = nullptr;
    bool FBarGridShown = true;
    bool FBarsOnTimeLineShown = false;
    bool FBarUnderMouseFound = false;
    TBusyState FBusyState = TBusyState::Editing;
    TEditorMode FPreviousEditorMode = TEditorMode::Edit;
    bool FInitialised = false;
    bool FPendingDrag = false;
    bool FNoteUnselectedAtPress = false;
    uint8_t FAutoScrollDirection = 0;
    bool FEndedByRightPress = false;
    bool FReleaseOfEndedGesture = false;
    // The bar drag in progress (StartBarDrag, MoveDraggedBar, FinishBarDrag).
    TBarDrag FBarDrag;
    TNoteEditorWindow* FWindow;
    TNoEditorWindow FNoWindow;
    int32_t FAreaWidth = 1000;
    int32_t FAreaHeight = 672;
    TEditorCursor FShownCursor = TEditorCursor::Default;
};

// The editor's view as one value: its view state's scroll and zoom, its unit, note area and piece.
TViewGeometry GeometryOf(const TNoteEditor& editor);
// The note area's paint input for the editor's view and document as they stand, over the given
// geometry, colours and back bitmap (the window, and the tests and the fuzzer that paint without
// one).
TNoteAreaPaint NoteAreaPaintOf(const TNoteEditor& editor, const TViewGeometry& g,
                               const TPaintColors& colors, const TPixelImage& back, bool barGrid,
                               bool thickBorder);
