#pragma once
// The note editor's commands: one table with each command's name, caption, keys, hint and icon,
// its enabling, checked and visible marks as a pure function of the editor's state, and what
// each command does (RunCommand). The window builds its actions from the table, runs every
// command through one execute that asks the rule again and implements TEditorCommandPort for
// the effects only it can have; nothing here knows a widget.

#include <cstdint>
#include <string>

#include "noteeditor/editor_modes.h"

class TNoteEditor;

enum class TCommandId : uint8_t {
    // edit
    Undo,
    Redo,
    BufCut,
    BufCopy,
    BufPaste,
    BufPopupPaste,
    DeleteNote,
    MuteNote,
    EditNote,
    EditNAttr,
    Transpose,
    EditRelativeVelocity,
    AlignLeft,
    AlignEnds,
    Quantize,
    // tools and modes
    EditMode,
    DeleteMode,
    NewNoteMode,
    PlayToolMode,
    GlueMode,
    // selection
    SelectAll,
    ResetSelection,
    SelectionInverse,
    FocusOnFirstInSelection,
    FocusOnLastInSelection,
    FilterSelectionSel,
    FilterSelectionAdd,
    FilterSelectionNarrow,
    SimpleSelectionMode,
    AddToSelectionMode,
    ToggleSelectionMode,
    // play
    PlayAll,
    PlayScreen,
    PlaySelected,
    PlayStop,
    StartStopPlay,
    SetStartPlayModeAll,
    SetStartPlayModeScreen,
    SetStartPlayModeSelection,
    PlayMIDIMode,
    PlayMIDISlowMode,
    PlaySourceMode,
    PlayBothMode,
    LoopPlayMode,
    TappingMode,
    TempSlowPlayChange,
    Play,
    // view
    ToggleBarsGrid,
    ToggleBarsOnTimeLine,
    TimeLineShowBars,
    ShowTimeRuler,
    ShowPositionBar,
    ShowTrackEditor,
    ShowGS,
    ShowAllHiddenNotes,
    EditColors,
    // zoom and scroll
    ZoomIn,
    ZoomOut,
    ZoomNormal,
    ZoomXIn,
    ZoomXOut,
    ZoomYIn,
    ZoomYOut,
    ZoomNormalNoCaption,
    ScrollToBegin,
    ScrollToEnd,
    ScrollScreenForward,
    ScrollScreenBackward,
    // bars, document, tracks
    DeleteBar,
    InsertBar,
    MIDIProperties,
    SetLength,
    GenerateMIDI,
    SourceAssociate,
    SourceOpen,
    NewTrack,
    HideEmptyTracks,
    Count
};
constexpr int CommandCount = static_cast<int>(TCommandId::Count);

// How a command's marks are computed.
enum class TCommandRule : uint8_t {
    NoUpdate, // no rule of its own: disabled while playing, enabled otherwise
    Always,   // enabled whatever the state (marks from the state only)
    Own,      // its own rule in EvaluateCommand
};

// Exclusive check groups (0: none).
enum TCommandGroup : uint8_t {
    NoGroup = 0,
    ToolGroup = 1,
    PlayStateGroup = 2,
    PlayTypeGroup = 3,
    StartModeGroup = 4,
    SelectionModeGroup = 5
};

struct TCommandInfo {
    TCommandId Id;
    const char* Name;                  // the action's object name
    const char* Caption;               // action caption ("&" marks the mnemonic)
    const char* MenuCaption = nullptr; // caption of its menu item where it differs, else nullptr
    const char* Keys = "";             // bound shortcuts, portable text, separated by "|"
    const char* Hint;
    TCommandRule Rule = TCommandRule::NoUpdate;
    bool Checkable = false;
    TCommandGroup Group = NoGroup;
    bool NotInEditBox =
        false;               // does nothing while an edit box has the focus (single-key shortcuts)
    bool HiddenItem = false; // its menu and tool-bar items are hidden; the shortcut stays live
};

const TCommandInfo& CommandInfoOf(TCommandId id);
// nullptr for an unknown name.
const TCommandInfo* FindCommand(const std::string& name);

// Everything the rules read; filled from the editor in constant time (no walk of the selection).
struct TEditorStatus {
    TBusyState BusyState = TBusyState::Editing; // other values are faults
    TEditorMode EditorMode = TEditorMode::Edit;
    TPlayState PlayState = TPlayState::None;
    bool CanUndo = false, CanRedo = false;
    bool CanCopy = false, CanCut = false, CanPaste = false;
    bool Selected = false;         // the group holds a copy
    bool ExistingSelected = false; // the group holds a note of the document
    bool Several = false;
    bool SelectionHasWidth = false; // the selection's left edge lies before its right edge
    int ZoomX = 4, KeyHeight = 8;
    bool CanCoarsen = false; // zoom out goes on past one pixel a unit
    bool Glue = false;
    TSelectionMode SelectionMode = TSelectionMode::Replace;
    bool Loop = false;
    TPlayState StartPlayMode = TPlayState::All; // All, Screen or Selection
    TPlayType PlayType = TPlayType::Normal;
    bool BarGrid = false, BarsOnTimeLine = false;
    bool TimeRulerVisible = true, NoteMapVisible = true, TrackEditorVisible = true;
    bool SpectrumPresent = false, SpectrumShown = false;
    bool AnalysisData = false;
    bool BarUnderMouse = false;
    bool PopupOpen = false;
    bool EditBoxFocused = false;
    bool HideEmptyTracks = false;
};

struct TCommandMarks {
    bool Enabled = false;
    bool Checked = false;
    bool Visible = true;
    bool operator==(const TCommandMarks&) const = default;
};

bool IsPlaying(const TEditorStatus& s);

// The action list is suspended during the gestures (rubber band, note drag, bar drag) while
// editing; while playing it is not. Any other busy state is a fault: the text "Unknown Mode." goes
// to error (when given) and the list counts as suspended.
bool IsActionListSuspended(TBusyState busyState, TEditorMode editorMode,
                           std::string* error = nullptr);

// The marks of one command. While the list is suspended no command is enabled.
TCommandMarks EvaluateCommand(TCommandId id, const TEditorStatus& s);

// The editor's part of the status (everything the core knows), in constant time.
void FillCoreStatus(const TNoteEditor& editor, TEditorStatus& s);

// Holding Shift inverts the selection mode: the press toggles it once (the key's auto-repeat
// finds the toggle disarmed), the release restores the mode from before and arms the toggle.
struct TSelectionModeToggle {
    TSelectionMode Previous = TSelectionMode::Replace;
    void Press(bool& armed, TSelectionMode& mode);
    void Release(bool& armed, TSelectionMode& mode);
    // The focus went elsewhere while Shift was held: the release will never come.
    void FocusLost(bool& armed, TSelectionMode& mode) {
        if (!armed) Release(armed, mode);
    }
};

class TBarProcessor;
class TBars;
class TEditorPlayback;
class TNoteEditorDialogs;
class TNotes;
class TViewControl;
class NENoteFilterSettings;
struct TEditorSwitches;

// What a command needs of its window: the windowless parts it works on, and the effects only the
// window has (its panels and bars, the program's dialogs, other windows).
class TEditorCommandPort {
public:
    virtual ~TEditorCommandPort() = default;
    virtual TNoteEditor& Editor() const = 0;
    virtual TEditorPlayback& Playback() const = 0;
    virtual TViewControl& View() = 0;
    virtual TBarProcessor& Bars() = 0;
    virtual TNoteEditorDialogs& Dialogs() = 0;
    virtual TEditorSwitches& Switches() = 0;
    // The note filter's rules and action, kept between its commands.
    virtual NENoteFilterSettings& FilterSettings() = 0;

    virtual void SetBarGrid(bool on) = 0;
    virtual void SetBarsOnTimeLine(bool on) = 0;
    virtual bool IsTimeRulerVisible() const = 0;
    virtual void ShowTimeRuler(bool visible) = 0;
    virtual bool IsNoteMapVisible() const = 0;
    virtual void ShowNoteMap(bool visible) = 0;
    virtual void ToggleTrackEditor() = 0;
    virtual void SetHideEmptyTracks(bool on) = 0;
    virtual void NewTrack() = 0;
    // The colours of the sheet in use, after the spectrum switch changed.
    virtual void ApplyColors() = 0;
    // The piece-length dialog, starting at seconds; false when cancelled.
    virtual bool RunPieceLengthDialog(double& seconds) = 0;
    // After the piece length changed: the back bitmap and the Note Map follow.
    virtual void PieceLengthChanged() = 0;
    // The MIDI properties dialog on the document's notes; true on OK.
    virtual bool ShowMidiProperties(TNotes& notes) = 0;
    virtual void ShowTappingTool() = 0;
    virtual void EditColors() = 0;
    virtual void EditDefaultNoteAttributes() = 0;
    virtual void OpenMidiWindow() = 0;
};

// What the command does, once its rule allowed it; a failure passes to the caller.
void RunCommand(TCommandId id, TEditorCommandPort& port);

// After the MIDI properties dialog: when the metre numerator changed, every bar (in position
// order) gets the new number of beats, all as one undo step. False when nothing changed.
bool ApplyMetreChange(TBarProcessor& processor, TBars& bars, int oldNumerator, int newNumerator);
