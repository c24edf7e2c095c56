/*
 * Holds the fixed description of each editor command, decides how a command looks in a given
 * state, and carries it out. Data flows one way: FillCoreStatus copies the editor's part of a
 * TEditorStatus, EvaluateCommand turns that snapshot and the command's table row into marks
 * (checked, visible, enabled), and RunCommand acts on the live editor through a
 * TEditorCommandPort. The table, the rules and the run switch share nothing but the command id, so
 * a new command needs an entry in each that concerns it. RunCommand does not look at the marks, so
 * a caller that must respect them evaluates the command first.
 */
#include "noteeditor/editor_commands.h"

#include <array>
#include <vector>

#include "core/bars.h"
#include "noteeditor/align_quantize.h"
#include "noteeditor/bar_processor.h"
#include "noteeditor/clipboard_operations.h"
#include "noteeditor/editor_dialogs.h"
#include "noteeditor/editor_playback.h"
#include "noteeditor/note_editor.h"
#include "noteeditor/note_filter.h"
#include "noteeditor/selection_commands.h"
#include "noteeditor/track_operations.h"
#include "noteeditor/view_control.h"
#include "noteeditor/window_rules.h"

namespace {

using R = TCommandRule;
using C = TCommandId;

// Order matters: where two commands list one shortcut, the earlier one is bound to it. An item
// shows only a key that runs it: Redo shows its own Ctrl+Shift+Z (Ctrl+Backspace undoes), Align
// Ends shows no key (Ctrl+E is the Edit tool's), and the popup's Paste, which pastes at the
// right click, shows none (Ctrl+V pastes at the view's left edge; keys wait while a menu is open).
constexpr std::array<TCommandInfo, CommandCount> Table = {{
    {.Id = C::Undo,
     .Name = "doUndo",
     .Caption = "&Undo",
     .Keys = "Ctrl+Z|Ctrl+Backspace|Alt+Backspace",
     .Hint = "Undo last editing",
     .Rule = R::Own},
    {.Id = C::Redo,
     .Name = "doRedo",
     .Caption = "&Redo",
     .Keys = "Ctrl+Shift+Z",
     .Hint = "Redo last editing",
     .Rule = R::Own},
    {.Id = C::BufCut,
     .Name = "doBufCut",
     .Caption = "Cu&t",
     .Keys = "Ctrl+X|Shift+Del",
     .Hint = "Cut notes",
     .Rule = R::Own},
    {.Id = C::BufCopy,
     .Name = "doBufCopy",
     .Caption = "&Copy",
     .Keys = "Ctrl+C|Ctrl+Ins",
     .Hint = "Copy notes",
     .Rule = R::Own},
    {.Id = C::BufPaste,
     .Name = "doBufPaste",
     .Caption = "&Paste",
     .Keys = "Ctrl+V|Shift+Ins",
     .Hint = "Paste notes",
     .Rule = R::Own},
    {.Id = C::BufPopupPaste,
     .Name = "doBufPopupPaste",
     .Caption = "&Paste",
     .Hint = "Paste notes",
     .Rule = R::Own},
    {.Id = C::DeleteNote,
     .Name = "doDeleteNote",
     .Caption = "&Delete Note",
     .MenuCaption = "&Delete",
     .Keys = "Del",
     .Hint = "Delete selected notes",
     .Rule = R::Own,
     .NotInEditBox = true},
    {.Id = C::MuteNote,
     .Name = "doMuteNote",
     .Caption = "&Mute(Unmute) Note",
     .MenuCaption = "&Mute or Unmute",
     .Keys = "M",
     .Hint = "Mute or unmute selected notes",
     .Rule = R::Own,
     .NotInEditBox = true},
    {.Id = C::EditNote,
     .Name = "doEditNote",
     .Caption = "Not&e Properties",
     .Keys = "E",
     .Hint = "Edit selected notes",
     .Rule = R::Own,
     .NotInEditBox = true},
    {.Id = C::EditNAttr,
     .Name = "doEditNAttr",
     .Caption = "&New Note Properties...",
     .Hint = "Set new note default properties"},
    {.Id = C::Transpose,
     .Name = "doTranspose",
     .Caption = "Transp&ose...",
     .Hint = "Transpose selection up or down",
     .Rule = R::Own},
    {.Id = C::EditRelativeVelocity,
     .Name = "doEditRelativeVelocity",
     .Caption = "Ve&locity...",
     .Hint = "Velocity",
     .Rule = R::Own},
    {.Id = C::AlignLeft,
     .Name = "doAlignLeft",
     .Caption = "Align Onsets Left",
     .Keys = "Ctrl+L",
     .Hint = "Move notes to align onsets vertically",
     .Rule = R::Own},
    {.Id = C::AlignEnds,
     .Name = "doAlignEnds",
     .Caption = "Align Ends",
     .Hint = "Resize notes to align note ends vertically",
     .Rule = R::Own},
    {.Id = C::Quantize,
     .Name = "doQuantize",
     .Caption = "Quantize...",
     .MenuCaption = "&Quantize...",
     .Hint = "Quantize onsets or note ends",
     .Rule = R::Own},

    {.Id = C::EditMode,
     .Name = "doEditMode",
     .Caption = "Edit Tool",
     .MenuCaption = "&Edit Tool",
     .Keys = "Ctrl+E",
     .Hint = "Select edit tool",
     .Rule = R::Own,
     .Checkable = true,
     .Group = ToolGroup},
    {.Id = C::DeleteMode,
     .Name = "doDeleteMode",
     .Caption = "Delete Tool",
     .MenuCaption = "&Delete Tool",
     .Keys = "Ctrl+D",
     .Hint = "Select delete tool",
     .Rule = R::Own,
     .Checkable = true,
     .Group = ToolGroup},
    {.Id = C::NewNoteMode,
     .Name = "doNewNoteMode",
     .Caption = "&New Note Tool",
     .Keys = "Ctrl+N",
     .Hint = "Select new note tool",
     .Rule = R::Own,
     .Checkable = true,
     .Group = ToolGroup},
    {.Id = C::PlayToolMode,
     .Name = "doPlayToolMode",
     .Caption = "Play Tool",
     .Keys = "Ctrl+P",
     .Hint = "Play Tool",
     .Rule = R::Own,
     .Checkable = true,
     .Group = ToolGroup},
    {.Id = C::GlueMode,
     .Name = "doGlueMode",
     .Caption = "&Glue Note Mode",
     .Keys = "Ctrl+G",
     .Hint = "Notes that become overlapped are glued together",
     .Rule = R::Own,
     .Checkable = true},

    {.Id = C::SelectAll,
     .Name = "doSelectAll",
     .Caption = "Select &All",
     .Keys = "Ctrl+A",
     .Hint = "Select all notes"},
    {.Id = C::ResetSelection,
     .Name = "doResetSelection",
     .Caption = "Select N&one",
     .Hint = "Empty selection",
     .Rule = R::Own},
    {.Id = C::SelectionInverse,
     .Name = "doSelectionInverse",
     .Caption = "&Inverse Selection",
     .Hint = "Inverse Selection",
     .Rule = R::Own},
    {.Id = C::FocusOnFirstInSelection,
     .Name = "doFocusOnFirstInSelecion",
     .Caption = "View &first selected note",
     .Hint = "Go to first selected note",
     .Rule = R::Own},
    {.Id = C::FocusOnLastInSelection,
     .Name = "doFocusOnLastInSelecion",
     .Caption = "View &last selected note",
     .Hint = "Go to last selected note",
     .Rule = R::Own},
    {.Id = C::FilterSelectionSel,
     .Name = "doFilterSelectionSel",
     .Caption = "&Select\u2026",
     .MenuCaption = "&Select...",
     .Keys = "Ctrl+F",
     .Hint = "Select by Filter",
     .Rule = R::Own},
    {.Id = C::FilterSelectionAdd,
     .Name = "doFilterSelectionAdd",
     .Caption = "A&dd to Selection\u2026",
     .Hint = "Add to selection by Filter",
     .Rule = R::Own},
    {.Id = C::FilterSelectionNarrow,
     .Name = "doFilterSelectionNarrow",
     .Caption = "&Narrow Selection\u2026",
     .Hint = "Remove from selection by Filter",
     .Rule = R::Own},
    {.Id = C::SimpleSelectionMode,
     .Name = "doSimpleSelectionMode",
     .Caption = "Selection Mode",
     .Hint = "Replace Selection Mode",
     .Rule = R::Always,
     .Checkable = true,
     .Group = SelectionModeGroup},
    {.Id = C::AddToSelectionMode,
     .Name = "doAddToSelectionMode",
     .Caption = "Add To Selection",
     .Hint = "Add to Selection Mode",
     .Rule = R::Always,
     .Checkable = true,
     .Group = SelectionModeGroup},
    {.Id = C::ToggleSelectionMode,
     .Name = "doToggleSelectionMode",
     .Caption = "Add to Selection Mode",
     .Hint = "New selected notes are added to selection",
     .Rule = R::Own,
     .Checkable = true},

    {.Id = C::PlayAll,
     .Name = "doPlayAll",
     .Caption = "Play &All",
     .Keys = "Ctrl+Space",
     .Hint = "Play all the piece",
     .Rule = R::Always,
     .Checkable = true,
     .Group = PlayStateGroup},
    {.Id = C::PlayScreen,
     .Name = "doPlayScreen",
     .Caption = "&Play Screen",
     .Hint = "Play all currently visible notes",
     .Rule = R::Always,
     .Checkable = true,
     .Group = PlayStateGroup,
     .NotInEditBox = true},
    {.Id = C::PlaySelected,
     .Name = "doPlaySelected",
     .Caption = "Play S&election",
     .Keys = "Shift+Space",
     .Hint = "Play all selected notes",
     .Rule = R::Own,
     .Checkable = true,
     .Group = PlayStateGroup},
    {.Id = C::PlayStop,
     .Name = "doPlayStop",
     .Caption = "&Stop",
     .Hint = "Stop playing",
     .Rule = R::Always,
     .Checkable = true,
     .Group = PlayStateGroup,
     .NotInEditBox = true},
    {.Id = C::StartStopPlay,
     .Name = "doStartStopPlay",
     .Caption = "Start/Stop",
     .Keys = "Space",
     .Hint = "Start/Stop",
     .Rule = R::Always,
     .NotInEditBox = true},
    {.Id = C::SetStartPlayModeAll,
     .Name = "doSetStartPlayModeAll",
     .Caption = "Play All",
     .Hint = "",
     .Rule = R::Always,
     .Checkable = true,
     .Group = StartModeGroup},
    {.Id = C::SetStartPlayModeScreen,
     .Name = "doSetStartPlayModeScreen",
     .Caption = "Play Screen",
     .Hint = "",
     .Rule = R::Always,
     .Checkable = true,
     .Group = StartModeGroup},
    {.Id = C::SetStartPlayModeSelection,
     .Name = "doSetStartPlayModeSelection",
     .Caption = "Play Selection",
     .Hint = "",
     .Rule = R::Always,
     .Checkable = true,
     .Group = StartModeGroup},
    {.Id = C::PlayMIDIMode,
     .Name = "doPlayMIDIMode",
     .Caption = "&MIDI",
     .Keys = "Ctrl+Shift+M",
     .Hint = "MIDI playback only",
     .Rule = R::Always,
     .Checkable = true,
     .Group = PlayTypeGroup},
    {.Id = C::PlayMIDISlowMode,
     .Name = "doPlayMIDISlowMode",
     .Caption = "MIDI Slo&wly",
     .Keys = "Ctrl+Shift+S",
     .Hint = "Slow MIDI playback",
     .Rule = R::Always,
     .Checkable = true,
     .Group = PlayTypeGroup},
    {.Id = C::PlaySourceMode,
     .Name = "doPlaySourceMode",
     .Caption = "A&udio",
     .Keys = "Ctrl+Shift+A",
     .Hint = "Audio playback only",
     .Rule = R::Own,
     .Checkable = true,
     .Group = PlayTypeGroup},
    {.Id = C::PlayBothMode,
     .Name = "doPlayBothMode",
     .Caption = "Au&dio + MIDI",
     .Keys = "Ctrl+Shift+C",
     .Hint = "Play Audio and MIDI synchronously",
     .Rule = R::Own,
     .Checkable = true,
     .Group = PlayTypeGroup},
    {.Id = C::LoopPlayMode,
     .Name = "doLoopPlayMode",
     .Caption = "&Loop Playback",
     .Keys = "Ctrl+Shift+R",
     .Hint = "Playback restarts after reaching the end",
     .Rule = R::Always,
     .Checkable = true},
    {.Id = C::TappingMode,
     .Name = "doTappingMode",
     .Caption = "&Tapping Tool\u2026",
     .Keys = "F5",
     .Hint = "Start tapping to place bars"},
    {.Id = C::TempSlowPlayChange,
     .Name = "doTempSlowPlayChange",
     .Caption = "doTempSlowPlayChange",
     .Hint = ""},
    {.Id = C::Play, .Name = "doPlay", .Caption = "doPlay", .Hint = ""},

    {.Id = C::ToggleBarsGrid,
     .Name = "doToggleBarsGrid",
     .Caption = "Show Bar &Grid",
     .Keys = "Ctrl+B",
     .Hint = "Show bar grid on main editing area",
     .Rule = R::Always,
     .Checkable = true},
    {.Id = C::ToggleBarsOnTimeLine,
     .Name = "doToggleBarsOnTimeLine",
     .Caption = "Show Bars on &Timeline",
     .Hint = "Show bars on timeline instead of time",
     .Rule = R::Always,
     .Checkable = true},
    {.Id = C::TimeLineShowBars,
     .Name = "doTimeLineShowBars",
     .Caption = "Show Bars",
     .Hint = "Show bar grid on main editing area",
     .Rule = R::Always,
     .Checkable = true},
    {.Id = C::ShowTimeRuler,
     .Name = "doShowTimeRuler",
     .Caption = "Time Ruler",
     .Hint = "",
     .Rule = R::Always,
     .Checkable = true},
    {.Id = C::ShowPositionBar,
     .Name = "doShowPostitionBar",
     .Caption = "Note &Map",
     .Hint = "Toggle visibility of Note Map",
     .Rule = R::Always,
     .Checkable = true},
    {.Id = C::ShowTrackEditor,
     .Name = "doShowTrackEditor",
     .Caption = "&Track Editor",
     .Hint = "Toggle visibility of Track Editor",
     .Rule = R::Always,
     .Checkable = true},
    {.Id = C::ShowGS,
     .Name = "doShowGS",
     .Caption = "Show Spectral Background",
     .Hint = "Show Spectral Image for the note Background",
     .Rule = R::Own,
     .Checkable = true,
     .HiddenItem = true},
    {.Id = C::ShowAllHiddenNotes,
     .Name = "doShowAllHidenNotes",
     .Caption = "Make &All Notes Visible",
     .Hint = "Unhide All Notes"},
    {.Id = C::EditColors,
     .Name = "doEditColors",
     .Caption = "Edit Colors",
     .Hint = "Customize Sonavera Editor color scheme"},

    {.Id = C::ZoomIn,
     .Name = "doZoomIn",
     .Caption = "Zoom &In",
     .Keys = "=",
     .Hint = "Zoom In Note Editor window",
     .Rule = R::Own},
    {.Id = C::ZoomOut,
     .Name = "doZoomOut",
     .Caption = "Zoom &Out",
     .Keys = "-",
     .Hint = "Zoom Out Note Editor window",
     .Rule = R::Own},
    {.Id = C::ZoomNormal,
     .Name = "doZoomNormal",
     .Caption = "Default &Zoom",
     .Keys = "Num+*|*",
     .Hint = "Set default Zoom in Note Editor window"},
    {.Id = C::ZoomXIn, .Name = "doZoomXIn", .Caption = "", .Hint = ""},
    {.Id = C::ZoomXOut, .Name = "doZoomXOut", .Caption = "", .Hint = ""},
    {.Id = C::ZoomYIn, .Name = "doZoomYIn", .Caption = "", .Hint = ""},
    {.Id = C::ZoomYOut, .Name = "doZoomYOut", .Caption = "", .Hint = ""},
    {.Id = C::ZoomNormalNoCaption, .Name = "doZoomNormalNoCaption", .Caption = "", .Hint = ""},
    {.Id = C::ScrollToBegin,
     .Name = "doScrollToBegin",
     .Caption = "doScrollToBegin",
     .Keys = "Home",
     .Hint = ""},
    {.Id = C::ScrollToEnd,
     .Name = "doScrollToEnd",
     .Caption = "doScrollToEnd",
     .Keys = "End",
     .Hint = ""},
    {.Id = C::ScrollScreenForward,
     .Name = "doScrollScreenForward",
     .Caption = "doScrollScreenForward",
     .Keys = "PgDown",
     .Hint = ""},
    {.Id = C::ScrollScreenBackward,
     .Name = "doScrollScreenBackward",
     .Caption = "doScrollScreenBackward",
     .Keys = "PgUp",
     .Hint = ""},

    {.Id = C::DeleteBar,
     .Name = "doDeleteBar",
     .Caption = "Delete Bar",
     .Hint = "",
     .Rule = R::Own},
    {.Id = C::InsertBar,
     .Name = "doInsertBar",
     .Caption = "Insert Bar",
     .Hint = "",
     .Rule = R::Own},
    {.Id = C::MIDIProperties,
     .Name = "doMIDIProperties",
     .Caption = "&Edit MIDI File Properties...",
     .Hint = "Edit current MIDI file properties"},
    {.Id = C::SetLength,
     .Name = "doSetLength",
     .Caption = "Set Piece &Length\u2026",
     .Hint = "Set new length for the whole piece"},
    {.Id = C::GenerateMIDI,
     .Name = "doGenerateMIDI",
     .Caption = "Create &MIDI File",
     .Keys = "Ctrl+Return|Ctrl+Enter",
     .Hint = "Create MIDI window from Editor",
     .HiddenItem = true},
    {.Id = C::SourceAssociate,
     .Name = "doSouceAssociate",
     .Caption = "&Associate with Audio\u2026",
     .Hint = "Associate MIDI data with an Audio file",
     .HiddenItem = true},
    {.Id = C::SourceOpen,
     .Name = "doSourseOpen",
     .Caption = "&Open Associated Audio",
     .Hint = "Open associated Audio file",
     .Rule = R::Always,
     .HiddenItem = true},
    {.Id = C::NewTrack, .Name = "doNewTrack", .Caption = "New Track", .Hint = ""},
    {.Id = C::HideEmptyTracks,
     .Name = "doHideEmptyTracks",
     .Caption = "Hide Empty Tracks",
     .Hint = "Hide Empty Tracks",
     .Rule = R::Always,
     .Checkable = true},
}};

// Runs at compile time and compares each row's Id with its index. Two swapped rows fail at the
// first of them, and a row left out in the middle fails at its place, because the rows after it
// move up by one.
constexpr bool TableInOrder() {
    for (int i = 0; i < CommandCount; ++i)
        if (static_cast<int>(Table[static_cast<std::size_t>(i)].Id) != i) return false;
    return true;
}
// CommandInfoOf indexes the table by id without a search, so a row out of place would give a
// command another one's caption, keys and rule. This stops the build instead.
static_assert(TableInOrder(), "the command table follows TCommandId");

// The marks every rule starts from: the checked state of the command, visible.
bool CheckedOf(TCommandId id, const TEditorStatus& s) {
    // Works from the status alone, whether or not the command is enabled. Commands that have no
    // on/off state fall to the default and stay unchecked.
    switch (id) {
    case C::EditMode:
        return s.EditorMode == TEditorMode::Edit;
    case C::DeleteMode:
        return s.EditorMode == TEditorMode::Delete;
    case C::NewNoteMode:
        return s.EditorMode == TEditorMode::NewNote;
    case C::PlayToolMode:
        return s.EditorMode == TEditorMode::Play;
    case C::GlueMode:
        return s.Glue;
    case C::SimpleSelectionMode:
        return s.SelectionMode == TSelectionMode::Replace;
    // Two commands show the same fact in different ways: one is a choice within
    // SelectionModeGroup, the other a separate switch. Both are checked when the mode is Add, so
    // they can't disagree.
    case C::AddToSelectionMode:
    case C::ToggleSelectionMode:
        return s.SelectionMode == TSelectionMode::Add;
    case C::PlayAll:
        return s.PlayState == TPlayState::All;
    case C::PlayScreen:
        return s.PlayState == TPlayState::Screen;
    case C::PlaySelected:
        return s.PlayState == TPlayState::Selection;
    // Stop follows the busy state and not PlayState, unlike the other three of its group. It is
    // therefore checked whenever nothing plays, whatever range PlayState names.
    case C::PlayStop:
        return s.BusyState != TBusyState::Playing;
    // The start mode is the range that Start/Stop will play, kept apart from PlayState. The two
    // can differ: with StartPlayMode Screen and PlayState All, "Play Screen" is checked among the
    // start modes and "Play All" among the play states.
    case C::SetStartPlayModeAll:
        return s.StartPlayMode == TPlayState::All;
    case C::SetStartPlayModeScreen:
        return s.StartPlayMode == TPlayState::Screen;
    case C::SetStartPlayModeSelection:
        return s.StartPlayMode == TPlayState::Selection;
    case C::PlayMIDIMode:
        return s.PlayType == TPlayType::Normal;
    case C::PlayMIDISlowMode:
        return s.PlayType == TPlayType::Slow;
    case C::PlaySourceMode:
        return s.PlayType == TPlayType::Audio;
    case C::PlayBothMode:
        return s.PlayType == TPlayType::AudioAndMidi;
    case C::LoopPlayMode:
        return s.Loop;
    case C::ToggleBarsGrid:
        return s.BarGrid;
    case C::ToggleBarsOnTimeLine:
    case C::TimeLineShowBars:
        return s.BarsOnTimeLine;
    case C::ShowTimeRuler:
        return s.TimeRulerVisible;
    case C::ShowPositionBar:
        return s.NoteMapVisible;
    case C::ShowTrackEditor:
        return s.TrackEditorVisible;
    // The switch can be on while there is no spectrum to show, so both are needed for the check
    // mark. The switch keeps its value meanwhile.
    case C::ShowGS:
        return s.SpectrumPresent && s.SpectrumShown;
    case C::HideEmptyTracks:
        return s.HideEmptyTracks;
    default:
        return false;
    }
}

// Answers for the rows whose rule is Own. A row given that rule without a case here reaches the
// default and stays disabled, so the two have to be changed together.
bool OwnRule(TCommandId id, const TEditorStatus& s) {
    // Idle means no more than "not playing". Drags and unknown busy states are not tested here,
    // because EvaluateCommand returns before it asks for this rule in those states.
    const bool idle = !IsPlaying(s);
    switch (id) {
    case C::Undo:
        return s.CanUndo && idle;
    case C::Redo:
        return s.CanRedo && idle;
    case C::BufCut:
        return s.CanCut && idle;
    case C::BufCopy:
        return s.CanCopy && idle;
    case C::BufPaste:
        return s.CanPaste && idle;
    // The popup's paste needs the open popup as well, since its target is the right click that
    // opened it. BufPaste has no such condition.
    case C::BufPopupPaste:
        return s.CanPaste && idle && s.PopupOpen;
    // Delete and mute ask for ExistingSelected, which FillCoreStatus sets when the group has a
    // last note. The commands below ask only for a selection that is not empty, so these two can
    // be off while those are on.
    case C::DeleteNote:
    case C::MuteNote:
        return s.ExistingSelected && idle;
    case C::EditNote:
    case C::Transpose:
    case C::EditRelativeVelocity:
    case C::Quantize:
    case C::FocusOnFirstInSelection:
    case C::FocusOnLastInSelection:
        return s.Selected && idle;
    // Aligning compares notes with one another, so one selected note is not enough. Quantize works
    // against the bars and is content with any selection.
    case C::AlignLeft:
    case C::AlignEnds:
        return s.Several && idle;
    case C::EditMode:
    case C::DeleteMode:
    case C::NewNoteMode:
    case C::PlayToolMode:
    case C::ToggleSelectionMode:
        return idle;
    // When called through EvaluateCommand this gives the same answer as idle: the suspension test
    // lets through just Playing and Editing, so "is Editing" and "is not Playing" coincide there.
    case C::GlueMode:
        return s.BusyState == TBusyState::Editing;
    // There is no idle test here, so the selection can be emptied or inverted during playback.
    case C::ResetSelection:
    case C::SelectionInverse:
        return s.Selected;
    // The filter commands belong to the Edit tool. Selecting afresh works with nothing selected,
    // while adding and narrowing start from a selection and so require one.
    case C::FilterSelectionSel:
        return idle && s.EditorMode == TEditorMode::Edit;
    case C::FilterSelectionAdd:
    case C::FilterSelectionNarrow:
        return s.Selected && idle && s.EditorMode == TEditorMode::Edit;
    // Needs a range of some width, since equal edges would leave nothing to play. There is no idle
    // test, so playback of another range can be switched to the selection.
    case C::PlaySelected:
        return s.SelectionHasWidth;
    // Enabled without a condition of their own. Whether they appear at all is decided in
    // EvaluateCommand from AnalysisData.
    case C::PlaySourceMode:
    case C::PlayBothMode:
        return true;
    case C::ShowGS:
        return s.SpectrumPresent;
    // Zooming in stays available until both directions have reached 32. With ZoomX 32 and
    // KeyHeight 20 the test is !(true && false), so the command is still on; at 32 and 32 it goes
    // off.
    case C::ZoomIn:
        return !(s.ZoomX >= 32 && s.KeyHeight >= 32) && idle;
    // Goes off only when all three ways of shrinking are used up: ZoomX at 1 or less, no coarser
    // step left, and KeyHeight below 3. With ZoomX 1, CanCoarsen false and KeyHeight 3 it is still
    // on, as the keys can shrink further.
    case C::ZoomOut:
        return !(s.ZoomX <= 1 && !s.CanCoarsen && s.KeyHeight < 3) && idle;
    case C::DeleteBar:
        return s.BarUnderMouse && idle;
    // A bar can be inserted only where bars are displayed, on the grid or on the timeline; either
    // one is enough.
    case C::InsertBar:
        return (s.BarGrid || s.BarsOnTimeLine) && idle;
    default:
        return false;
    }
}

} // namespace

// The id must be that of a real command, because the index is not checked and C::Count has no row.
// The reference points into the constant table, so it stays valid for the whole run.
const TCommandInfo& CommandInfoOf(TCommandId id) {
    return Table[static_cast<std::size_t>(id)];
}

// Searches the rows in order and compares the whole name, with case, exactly as the table spells
// it. Code or data that refers to commands by name therefore depends on these spellings. An
// unknown or empty name gives null, so the result has to be tested before use.
const TCommandInfo* FindCommand(const std::string& name) {
    for (const TCommandInfo& c : Table)
        if (name == c.Name) return &c;
    return nullptr;
}

// Looks at the busy state only. PlayState tells which range is meant, not whether it is sounding.
bool IsPlaying(const TEditorStatus& s) {
    return s.BusyState == TBusyState::Playing;
}

// Tells whether the enabled state of the commands should be left alone for now. That is so in the
// middle of a mouse drag and in a busy state this function does not know.
bool IsActionListSuspended(TBusyState busyState, TEditorMode editorMode, std::string* error) {
    // Tested first, so playback is never held up by the editor mode: even with NoteDrag set, the
    // rules are evaluated and Stop can be enabled.
    if (busyState == TBusyState::Playing) return false;
    // While editing, just the three drag modes suspend the list. With Edit the answer is false and
    // the rules run; with RubberBand it is true and they don't.
    if (busyState == TBusyState::Editing)
        return editorMode == TEditorMode::RubberBand || editorMode == TEditorMode::NoteDrag ||
               editorMode == TEditorMode::BarDrag;
    // Only the unknown busy state writes a message. A drag also returns true but leaves the string
    // as it was, so a caller that tells the two apart must pass in an empty string. Null is
    // allowed when the text is not wanted.
    if (error) *error = "Unknown Mode.";
    return true;
}

// Computes the marks from the snapshot and changes nothing, so it may be called as often as the
// display needs it. For example, Undo with CanUndo true is enabled in the Edit mode when nothing
// plays, and disabled by OwnRule during playback.
TCommandMarks EvaluateCommand(TCommandId id, const TEditorStatus& s) {
    const TCommandInfo& info = CommandInfoOf(id);
    TCommandMarks m;
    // Set before the suspension test, so the check mark and the visibility follow the status even
    // during a drag.
    m.Checked = CheckedOf(id, s);
    if (id == C::PlaySourceMode || id == C::PlayBothMode) m.Visible = s.AnalysisData;
    // From here on only Enabled is at stake. A suspended list returns with the value a fresh
    // TCommandMarks has, and none of the rules below is asked.
    if (IsActionListSuspended(s.BusyState, s.EditorMode)) return m;
    switch (info.Rule) {
    // Despite its name this rule does set a value: the command is enabled except during playback.
    case R::NoUpdate:
        m.Enabled = !IsPlaying(s);
        break;
    // Holds during playback too, which the Stop command relies on. It still gives way to the
    // suspension test above.
    case R::Always:
        m.Enabled = true;
        break;
    case R::Own:
        m.Enabled = OwnRule(id, s);
        break;
    }
    return m;
}

// Fills only the fields that the editor itself knows. The play state, loop, bar and panel
// switches, PopupOpen, BarUnderMouse and the spectrum fields are left untouched, so the caller has
// to set them before it evaluates commands that read them.
void FillCoreStatus(const TNoteEditor& e, TEditorStatus& s) {
    s.BusyState = e.BusyState();
    s.EditorMode = e.EditorMode();
    s.CanUndo = e.UndoManager().CanUndo();
    s.CanRedo = e.UndoManager().CanRedo();
    s.Selected = !e.SelectionGroup().Empty();
    // A selection can be non-empty and still have no last note, so this is a separate question
    // from Selected. Delete and mute depend on it.
    s.ExistingSelected = e.SelectionGroup().LastNote() != nullptr;
    s.Several = e.SelectionGroup().HasSeveral();
    // The edges are bound to copies or fixed; reading them walks nothing.
    s.SelectionHasWidth =
        s.Selected && e.SelectionGroup().LeftEdge.Value() < e.SelectionGroup().RightEdge.Value();
    // Copy and cut run on any selection, paste on a filled clipboard.
    s.CanCopy = s.CanCut = s.Selected;
    s.CanPaste = !IsNoteClipboardEmpty();
    s.ZoomX = e.ViewState().ZoomX;
    s.KeyHeight = e.ViewState().KeyHeight;
    s.CanCoarsen = e.CanCoarsen();
    s.Glue = e.GlueNotes();
    s.SelectionMode = e.SelectionMode();
}

// Flips the selection mode for as long as something is held, paired with Release. Starting armed
// in Replace, the first Press stores Replace, sets Add and disarms; a second Press returns at
// once; Release then restores Replace and arms again.
void TSelectionModeToggle::Press(bool& armed, TSelectionMode& mode) {
    // Without this guard a repeated Press would store the already flipped mode in Previous and
    // flip back, and Release would then restore the wrong one.
    if (!armed) return;
    Previous = mode;
    mode = mode == TSelectionMode::Replace ? TSelectionMode::Add : TSelectionMode::Replace;
    armed = false;
}

// Does nothing unless a Press came first, so a stray Release can't overwrite the mode with an old
// Previous. A mode chosen between Press and Release is lost, since the stored one comes back.
void TSelectionModeToggle::Release(bool& armed, TSelectionMode& mode) {
    if (armed) return;
    mode = Previous;
    armed = true;
}

// Gives every bar the new number of beats and records each change. Bars that had their own count
// are not spared: going from 4 to 3, bars of 4, 4 and 6 beats all become 3. Positions and numbers
// stay. The result is true whenever the numerators differ, even if there are no bars.
bool ApplyMetreChange(TBarProcessor& processor, TBars& bars, int oldNumerator, int newNumerator) {
    if (oldNumerator == newNumerator) return false;
    // The bars are copied out first, because the loop below changes the container and must not do
    // so while iterating over it.
    std::vector<TBar> all;
    all.reserve(bars.size());
    for (const auto& [position, info] : bars)
        all.push_back({position, info.Number, info.Beats});
    // The outer group encloses all the single changes, so they are recorded together. Each Begin
    // needs its End, and nothing between the two returns early.
    processor.BeginOuterGroup();
    for (const TBar& old : all) {
        TBar changed = old;
        changed.Beats = newNumerator;
        // The processor records the change; the bar itself is changed here, as a bar drag does.
        bars.ChangeBar(old.Position, changed);
        // Gets both the old and the new values, which is why the loop edits a copy and leaves the
        // old bar as it was.
        processor.ChangeBar(old, changed);
    }
    processor.EndOuterGroup();
    return true;
}

namespace {

// After a command that may have changed notes or the selection.
void AfterEdit(TNoteEditor& e) {
    // Refreshes the three places that show notes or the selection: the editing view, the note map
    // and the selection display. Commands that touch neither, such as copying, don't call it.
    e.WindowPort().InvalidateView();
    e.WindowPort().RenderNoteMap();
    e.WindowPort().RefreshSelectionDisplay();
}

void EditMidiProperties(TEditorCommandPort& port) {
    TNoteEditor& e = port.Editor();
    TNotes& notes = e.Notes();
    // Has to be read before the dialog, which is handed the notes themselves and may change the
    // numerator in them. Afterwards the old value would be gone.
    const int old = notes.Numerator;
    if (!port.ShowMidiProperties(notes)) return;
    // The bars are recalculated and redrawn only if the numerator really changed. Other properties
    // need neither.
    if (ApplyMetreChange(port.Bars(), notes.Bars, old, notes.Numerator)) {
        e.UpdateVisibleBars();
        e.WindowPort().InvalidateView();
    }
    // Reached whenever the dialog is accepted, so the document counts as changed even if the user
    // altered nothing. A refused dialog returned above and leaves Saved alone.
    e.Document().Saved = 0;
}

// Changes the length unless the answer is the value offered.
void SetPieceLength(TEditorCommandPort& port) {
    const int32_t current = port.Editor().PieceLength();
    // Serves both ways: it offers the present length to the dialog and brings back the answer.
    double seconds = PieceLengthSeconds(current);
    if (!port.RunPieceLengthDialog(seconds)) return;
    // Compares the answer with the present length as well as converting it. An empty result means
    // there is nothing to set, and neither the view nor the port is told.
    const std::optional<int32_t> length = PieceLengthFromSeconds(current, seconds);
    if (!length) return;
    port.View().SetPieceLength(*length);
    port.PieceLengthChanged();
}

} // namespace

// Carries out one command and assumes that it is allowed, as none of the cases repeats the
// enabling rules. Operations built on the stack live only for their case, which is why those cases
// have braces.
void RunCommand(TCommandId id, TEditorCommandPort& port) {
    TNoteEditor& e = port.Editor();
    TEditorPlayback& playback = port.Playback();
    TEditorSwitches& w = port.Switches();
    TNoteEditorDialogs* dialogs = &port.Dialogs();
    // Runs one step of the view control and then asks for a redraw, so the zoom and scroll cases
    // can't forget it. The step is passed as a member function pointer and must take no arguments.
    auto view = [&](void (TViewControl::*step)()) {
        (port.View().*step)();
        e.WindowPort().InvalidateView();
    };
    switch (id) {
    case C::Undo:
        e.UndoStep();
        AfterEdit(e);
        break;
    case C::Redo:
        e.RedoStep();
        AfterEdit(e);
        break;
    case C::BufCut: {
        // The view goes to the selection before the operation runs, while the notes to be cut are
        // still there to be found.
        if (e.EditorOptions().FocusOnCut) FocusSelection(e);
        TNECut_BufferOperation op(&e.ViewState());
        // The clipboard operations are run here by Apply alone, without the Begin and Commit that
        // an edit protocol otherwise has.
        op.Apply();
        AfterEdit(e);
        break;
    }
    case C::BufCopy: {
        // Copying obeys the same FocusOnCut option as cutting. AfterEdit is not needed, since the
        // notes and the selection stay as they are.
        if (e.EditorOptions().FocusOnCut) FocusSelection(e);
        TNECopy_BufferOperation op(&e.ViewState());
        op.Apply();
        break;
    }
    case C::BufPaste:
    case C::BufPopupPaste: {
        // The popup's paste goes to the press of the right click.
        e.ViewState().PopupPaste = id == C::BufPopupPaste;
        TNEPaste_BufferOperation op(&e.ViewState());
        op.Apply();
        // The flag sits in the view state that all operations share, so it is cleared as soon as
        // the paste is done and doesn't stay on for a later reader.
        e.ViewState().PopupPaste = false;
        AfterEdit(e);
        break;
    }
    case C::DeleteNote:
        e.DeleteSelectedNotes();
        AfterEdit(e);
        break;
    case C::MuteNote:
        e.MuteSelectedNotes();
        AfterEdit(e);
        break;
    case C::EditNote:
        // Ownership of the operation passes to the editor through the unique_ptr, unlike the
        // operations on the stack. It keeps plain pointers to the view state and the dialogs, so
        // both must outlive it. Transpose works the same way.
        e.EditNoteProperties(e.SelectionGroup().LastNote(),
                             std::make_unique<TNEDlgMody_Operation>(&e.ViewState(), dialogs));
        AfterEdit(e);
        break;
    case C::EditNAttr:
        port.EditDefaultNoteAttributes();
        break;
    case C::Transpose:
        e.TransposeSelection(std::make_unique<TNEDlgTranspose_Operation>(&e.ViewState(), dialogs));
        AfterEdit(e);
        break;
    case C::EditRelativeVelocity: {
        TNERelativeOperation op(&e.ViewState(), dialogs);
        op.Run();
        AfterEdit(e);
        break;
    }
    case C::AlignLeft:
    case C::AlignEnds:
    case C::Quantize: {
        TNEAlign op(&e.ViewState(), dialogs);
        if (id == C::AlignLeft)
            op.AlignOnsets();
        else if (id == C::AlignEnds)
            op.AlignEnds();
        else
            op.Quantize(); // shows "Quantize Error" itself when no bar fits
        AfterEdit(e);
        break;
    }
    case C::EditMode:
        e.SetEditorMode(TEditorMode::Edit);
        break;
    case C::DeleteMode:
        e.SetEditorMode(TEditorMode::Delete);
        // The only one of the four tools that is followed by a full refresh; the others just set
        // the mode.
        AfterEdit(e);
        break;
    case C::NewNoteMode:
        e.SetEditorMode(TEditorMode::NewNote);
        break;
    case C::PlayToolMode:
        e.SetEditorMode(TEditorMode::Play);
        break;
    case C::GlueMode:
        e.ToggleGlueMode();
        break;
    case C::SelectAll:
        e.SelectAll();
        AfterEdit(e);
        break;
    case C::ResetSelection:
        e.SelectNone();
        AfterEdit(e);
        break;
    case C::SelectionInverse:
        InvertSelection(e);
        break;
    case C::FocusOnFirstInSelection:
        FocusFirstSelected(e);
        break;
    case C::FocusOnLastInSelection:
        FocusLastSelected(e);
        break;
    case C::FilterSelectionSel:
    case C::FilterSelectionAdd:
    case C::FilterSelectionNarrow: {
        NENoteFilterSettings& settings = port.FilterSettings();
        // Turns the command into an action number by its distance from the first filter command:
        // Select gives 0, Add 1 and Narrow 2. This needs the three ids to stay next to each other
        // in this order. The settings belong to the port and are held by reference, so the action
        // is written into them, not into a copy.
        settings.Action =
            static_cast<uint8_t>(static_cast<int>(id) - static_cast<int>(C::FilterSelectionSel));
        RunNoteFilter(e, settings, dialogs);
        break;
    }
    case C::SimpleSelectionMode:
        e.SetSelectionMode(TSelectionMode::Replace);
        break;
    case C::AddToSelectionMode:
        e.SetSelectionMode(TSelectionMode::Add);
        break;
    case C::ToggleSelectionMode:
        // Reads the mode at the moment of the command, so it works from whatever the two group
        // commands or a held TSelectionModeToggle left behind.
        e.SetSelectionMode(e.SelectionMode() == TSelectionMode::Replace ? TSelectionMode::Add
                                                                        : TSelectionMode::Replace);
        break;
    case C::PlayAll:
        playback.SetPlayState(TPlayState::All);
        break;
    case C::PlayScreen:
        playback.SetPlayState(TPlayState::Screen);
        break;
    case C::PlaySelected:
        playback.SetPlayState(TPlayState::Selection);
        break;
    case C::PlayStop:
        playback.SetPlayState(TPlayState::Stop);
        break;
    case C::StartStopPlay:
        // One command for both directions: if something plays it stops, whichever range that is;
        // otherwise it starts the range chosen as start mode.
        playback.SetPlayState(e.IsPlaying() ? TPlayState::Stop : playback.StartStopMode);
        break;
    // While playing, a new Start/Stop mode plays its range at once.
    case C::SetStartPlayModeAll:
        playback.SelectStartPlayMode(TPlayState::All);
        break;
    case C::SetStartPlayModeScreen:
        playback.SelectStartPlayMode(TPlayState::Screen);
        break;
    case C::SetStartPlayModeSelection:
        playback.SelectStartPlayMode(TPlayState::Selection);
        break;
    case C::PlayMIDIMode:
        playback.SetPlayType(TPlayType::Normal);
        break;
    case C::PlayMIDISlowMode:
        playback.SetPlayType(TPlayType::Slow);
        break;
    case C::PlaySourceMode:
    case C::PlayBothMode:
        break; // no audio in this program
    // The end of the range that plays now already follows the new switch.
    case C::LoopPlayMode:
        playback.SetLoop(!playback.Loop);
        break;
    case C::TappingMode:
        port.ShowTappingTool();
        break;
    case C::TempSlowPlayChange:
    case C::Play:
        break;
    case C::ToggleBarsGrid:
        // The present value is read from the switches, but the new one goes through the port. The
        // note map is drawn again afterwards, so that it is rendered with the new setting.
        port.SetBarGrid(!w.BarGrid);
        e.WindowPort().RenderNoteMap();
        break;
    // Both commands flip the same switch, just as CheckedOf shows one state for both.
    case C::ToggleBarsOnTimeLine:
    case C::TimeLineShowBars:
        port.SetBarsOnTimeLine(!w.BarsOnTimeLine);
        break;
    case C::ShowTimeRuler:
        port.ShowTimeRuler(!port.IsTimeRulerVisible());
        break;
    case C::ShowPositionBar:
        port.ShowNoteMap(!port.IsNoteMapVisible());
        break;
    case C::ShowTrackEditor:
        port.ToggleTrackEditor();
        break;
    case C::ShowGS:
        // This switch is flipped in place and not through a port method, so ApplyColors must
        // follow it for the change to take effect.
        w.SpectrumShown = !w.SpectrumShown;
        port.ApplyColors();
        break;
    case C::ShowAllHiddenNotes: {
        TNEShowAllOperation op(&e.ViewState());
        op.Apply();
        AfterEdit(e);
        // Comes after Apply, so the track panel is built from the notes as they are once shown
        // again.
        e.RebuildTrackPanel();
        break;
    }
    case C::EditColors:
        port.EditColors();
        break;
    case C::ZoomIn:
        view(&TViewControl::ZoomIn);
        break;
    case C::ZoomOut:
        view(&TViewControl::ZoomOut);
        break;
    // The two ids differ only in their table rows, one of which has an empty caption; the action
    // is the same.
    case C::ZoomNormal:
    case C::ZoomNormalNoCaption:
        view(&TViewControl::ZoomNormal);
        break;
    case C::ZoomXIn:
        view(&TViewControl::ZoomXIn);
        break;
    case C::ZoomXOut:
        view(&TViewControl::ZoomXOut);
        break;
    case C::ZoomYIn:
        view(&TViewControl::ZoomYIn);
        break;
    case C::ZoomYOut:
        view(&TViewControl::ZoomYOut);
        break;
    case C::ScrollToBegin:
        view(&TViewControl::ScrollToBegin);
        break;
    case C::ScrollToEnd:
        view(&TViewControl::ScrollToEnd);
        break;
    case C::ScrollScreenForward:
        view(&TViewControl::ScrollScreenForward);
        break;
    case C::ScrollScreenBackward:
        view(&TViewControl::ScrollScreenBackward);
        break;
    case C::DeleteBar:
        e.DeleteBarUnderMouse();
        break;
    case C::InsertBar:
        // The fields are position, number and beats. The bar goes to the time of the mouse press,
        // not to where the pointer is now, and takes its beats from the piece: with a numerator of
        // 3 it gets 3 beats. The number is passed as 0.
        port.Bars().InsertBar(
            {static_cast<uint32_t>(e.ViewState().PressTime), 0, e.Notes().Numerator});
        e.BarsChanged();
        break;
    case C::MIDIProperties:
        EditMidiProperties(port);
        break;
    case C::SetLength:
        SetPieceLength(port);
        break;
    case C::GenerateMIDI:
        port.OpenMidiWindow();
        break;
    case C::SourceAssociate:
    case C::SourceOpen:
        break;
    case C::NewTrack:
        port.NewTrack();
        break;
    case C::HideEmptyTracks:
        port.SetHideEmptyTracks(!w.HideEmptyTracks);
        break;
    // Not a command, but listed so that the switch names every enumerator and needs no default.
    // Compilers that warn about unhandled enumerators can then point to a command added without a
    // case here.
    case C::Count:
        break;
    }
}
