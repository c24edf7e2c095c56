#include "noteeditor/editor_commands.h"

#include <array>
#include <vector>

#include "core/bars.h"
#include "noteeditor/bar_processor.h"
#include "noteeditor/clipboard_operations.h"
#include "noteeditor/note_editor.h"

namespace {

using R = CommandRule;
using C = CommandId;

// Order matters: where two commands list one shortcut, the earlier one is bound to it. An item
// shows only a key that runs it: Redo shows its own Ctrl+Shift+Z (Ctrl+Backspace undoes), Align
// Ends shows no key (Ctrl+E is the Edit tool's), and the popup's Paste, which pastes at the
// right click, shows none (Ctrl+V pastes at the view's left edge; keys wait while a menu is open).
constexpr std::array<CommandInfo, CommandCount> Table = {{
    {C::Undo, "doUndo", "&Undo", nullptr, "Ctrl+Z|Ctrl+Backspace|Alt+Backspace", nullptr, "Undo last editing", R::Own, false, NoGroup, false, false},
    {C::Redo, "doRedo", "&Redo", nullptr, "Ctrl+Shift+Z", nullptr, "Redo last editing", R::Own, false, NoGroup, false, false},
    {C::BufCut, "doBufCut", "Cu&t", nullptr, "Ctrl+X|Shift+Del", nullptr, "Cut notes", R::Own, false, NoGroup, false, false},
    {C::BufCopy, "doBufCopy", "&Copy", nullptr, "Ctrl+C|Ctrl+Ins", nullptr, "Copy notes", R::Own, false, NoGroup, false, false},
    {C::BufPaste, "doBufPaste", "&Paste", nullptr, "Ctrl+V|Shift+Ins", nullptr, "Paste notes", R::Own, false, NoGroup, false, false},
    {C::BufPopupPaste, "doBufPopupPaste", "&Paste", nullptr, "", nullptr, "Paste notes", R::Own, false, NoGroup, false, false},
    {C::DeleteNote, "doDeleteNote", "&Delete Note", "&Delete", "Del", nullptr, "Delete selected notes", R::Own, false, NoGroup, true, false},
    {C::MuteNote, "doMuteNote", "&Mute(Unmute) Note", "&Mute or Unmute", "M", nullptr, "Mute or unmute selected notes", R::Own, false, NoGroup, true, false},
    {C::EditNote, "doEditNote", "Not&e Properties", nullptr, "E", nullptr, "Edit selected notes", R::Own, false, NoGroup, true, false},
    {C::EditNAttr, "doEditNAttr", "&New Note Properties...", nullptr, "", nullptr, "Set new note default properties", R::NoUpdate, false, NoGroup, false, false},
    {C::Transpose, "doTranspose", "Transp&ose...", nullptr, "", nullptr, "Transpose selection up or down", R::Own, false, NoGroup, false, false},
    {C::EditRelativeVelocity, "doEditRelativeVelocity", "Ve&locity...", nullptr, "", nullptr, "Velocity", R::Own, false, NoGroup, false, false},
    {C::AlignLeft, "doAlignLeft", "Align Onsets Left", nullptr, "Ctrl+L", nullptr, "Move notes to align onsets vertically", R::Own, false, NoGroup, false, false},
    {C::AlignEnds, "doAlignEnds", "Align Ends", nullptr, "", nullptr, "Resize notes to align note ends vertically", R::Own, false, NoGroup, false, false},
    {C::Quantize, "doQuantize", "Quantize...", "&Quantize...", "", nullptr, "Quantize onsets or note ends", R::Own, false, NoGroup, false, false},

    {C::EditMode, "doEditMode", "Edit Tool", "&Edit Tool", "Ctrl+E", nullptr, "Select edit tool", R::Own, true, ToolGroup, false, false},
    {C::DeleteMode, "doDeleteMode", "Delete Tool", "&Delete Tool", "Ctrl+D", nullptr, "Select delete tool", R::Own, true, ToolGroup, false, false},
    {C::NewNoteMode, "doNewNoteMode", "&New Note Tool", nullptr, "Ctrl+N", nullptr, "Select new note tool", R::Own, true, ToolGroup, false, false},
    {C::PlayToolMode, "doPlayToolMode", "Play Tool", nullptr, "Ctrl+P", nullptr, "Play Tool", R::Own, true, ToolGroup, false, false},
    {C::GlueMode, "doGlueMode", "&Glue Note Mode", nullptr, "Ctrl+G", nullptr, "Notes that become overlapped are glued together", R::Own, true, NoGroup, false, false},

    {C::SelectAll, "doSelectAll", "Select &All", nullptr, "Ctrl+A", nullptr, "Select all notes", R::NoUpdate, false, NoGroup, false, false},
    {C::ResetSelection, "doResetSelection", "Select N&one", nullptr, "", nullptr, "Empty selection", R::Own, false, NoGroup, false, false},
    {C::SelectionInverse, "doSelectionInverse", "&Inverse Selection", nullptr, "", nullptr, "Inverse Selection", R::Own, false, NoGroup, false, false},
    {C::FocusOnFirstInSelection, "doFocusOnFirstInSelecion", "View &first selected note", nullptr, "", nullptr, "Go to first selected note", R::Own, false, NoGroup, false, false},
    {C::FocusOnLastInSelection, "doFocusOnLastInSelecion", "View &last selected note", nullptr, "", nullptr, "Go to last selected note", R::Own, false, NoGroup, false, false},
    {C::FilterSelectionSel, "doFilterSelectionSel", "&Select\u2026", "&Select...", "Ctrl+F", nullptr, "Select by Filter", R::Own, false, NoGroup, false, false},
    {C::FilterSelectionAdd, "doFilterSelectionAdd", "A&dd to Selection\u2026", nullptr, "", nullptr, "Add to selection by Filter", R::Own, false, NoGroup, false, false},
    {C::FilterSelectionNarrow, "doFilterSelectionNarrow", "&Narrow Selection\u2026", nullptr, "", nullptr, "Remove from selection by Filter", R::Own, false, NoGroup, false, false},
    {C::SimpleSelectionMode, "doSimpleSelectionMode", "Selection Mode", nullptr, "", nullptr, "Replace Selection Mode", R::Always, true, SelectionModeGroup, false, false},
    {C::AddToSelectionMode, "doAddToSelectionMode", "Add To Selection", nullptr, "", nullptr, "Add to Selection Mode", R::Always, true, SelectionModeGroup, false, false},
    {C::ToggleSelectionMode, "doToggleSelectionMode", "Add to Selection Mode", nullptr, "", nullptr, "New selected notes are added to selection", R::Own, true, NoGroup, false, false},

    {C::PlayAll, "doPlayAll", "Play &All", nullptr, "Ctrl+Space", nullptr, "Play all the piece", R::Always, true, PlayStateGroup, false, false},
    {C::PlayScreen, "doPlayScreen", "&Play Screen", nullptr, "", nullptr, "Play all currently visible notes", R::Always, true, PlayStateGroup, true, false},
    {C::PlaySelected, "doPlaySelected", "Play S&election", nullptr, "Shift+Space", nullptr, "Play all selected notes", R::Own, true, PlayStateGroup, false, false},
    {C::PlayStop, "doPlayStop", "&Stop", nullptr, "", nullptr, "Stop playing", R::Always, true, PlayStateGroup, true, false},
    {C::StartStopPlay, "doStartStopPlay", "Start/Stop", nullptr, "Space", nullptr, "Start/Stop", R::Always, false, NoGroup, true, false},
    {C::SetStartPlayModeAll, "doSetStartPlayModeAll", "Play All", nullptr, "", nullptr, "", R::Always, true, StartModeGroup, false, false},
    {C::SetStartPlayModeScreen, "doSetStartPlayModeScreen", "Play Screen", nullptr, "", nullptr, "", R::Always, true, StartModeGroup, false, false},
    {C::SetStartPlayModeSelection, "doSetStartPlayModeSelection", "Play Selection", nullptr, "", nullptr, "", R::Always, true, StartModeGroup, false, false},
    {C::PlayMIDIMode, "doPlayMIDIMode", "&MIDI", nullptr, "Ctrl+Shift+M", nullptr, "MIDI playback only", R::Always, true, PlayTypeGroup, false, false},
    {C::PlayMIDISlowMode, "doPlayMIDISlowMode", "MIDI Slo&wly", nullptr, "Ctrl+Shift+S", nullptr, "Slow MIDI playback", R::Always, true, PlayTypeGroup, false, false},
    {C::PlaySourceMode, "doPlaySourceMode", "A&udio", nullptr, "Ctrl+Shift+A", nullptr, "Audio playback only", R::Own, true, PlayTypeGroup, false, false},
    {C::PlayBothMode, "doPlayBothMode", "Au&dio + MIDI", nullptr, "Ctrl+Shift+C", nullptr, "Play Audio and MIDI synchronously", R::Own, true, PlayTypeGroup, false, false},
    {C::LoopPlayMode, "doLoopPlayMode", "&Loop Playback", nullptr, "Ctrl+Shift+R", nullptr, "Playback restarts after reaching the end", R::Always, true, NoGroup, false, false},
    {C::TappingMode, "doTappingMode", "&Tapping Tool\u2026", nullptr, "F5", nullptr, "Start tapping to place bars", R::NoUpdate, false, NoGroup, false, false},
    {C::TempSlowPlayChange, "doTempSlowPlayChange", "doTempSlowPlayChange", nullptr, "", nullptr, "", R::NoUpdate, false, NoGroup, false, false},
    {C::Play, "doPlay", "doPlay", nullptr, "", nullptr, "", R::NoUpdate, false, NoGroup, false, false},

    {C::ToggleBarsGrid, "doToggleBarsGrid", "Show Bar &Grid", nullptr, "Ctrl+B", nullptr, "Show bar grid on main editing area", R::Always, true, NoGroup, false, false},
    {C::ToggleBarsOnTimeLine, "doToggleBarsOnTimeLine", "Show Bars on &Timeline", nullptr, "", nullptr, "Show bars on timeline instead of time", R::Always, true, NoGroup, false, false},
    {C::TimeLineShowBars, "doTimeLineShowBars", "Show Bars", nullptr, "", nullptr, "Show bar grid on main editing area", R::Always, true, NoGroup, false, false},
    {C::ShowTimeRuler, "doShowTimeRuler", "Time Ruler", nullptr, "", nullptr, "", R::Always, true, NoGroup, false, false},
    {C::ShowPositionBar, "doShowPostitionBar", "Note &Map", nullptr, "", nullptr, "Toggle visibility of Note Map", R::Always, true, NoGroup, false, false},
    {C::ShowTrackEditor, "doShowTrackEditor", "&Track Editor", nullptr, "", nullptr, "Toggle visibility of Track Editor", R::Always, true, NoGroup, false, false},
    {C::ShowGS, "doShowGS", "Show Spectral Background", nullptr, "", nullptr, "Show Spectral Image for the note Background", R::Own, true, NoGroup, false, true},
    {C::ShowAllHiddenNotes, "doShowAllHidenNotes", "Make &All Notes Visible", nullptr, "", nullptr, "Unhide All Notes", R::NoUpdate, false, NoGroup, false, false},
    {C::EditColors, "doEditColors", "Edit Colors", nullptr, "", nullptr, "Customize Sonavera Editor color scheme", R::NoUpdate, false, NoGroup, false, false},

    {C::ZoomIn, "doZoomIn", "Zoom &In", nullptr, "=", nullptr, "Zoom In Note Editor window", R::Own, false, NoGroup, false, false},
    {C::ZoomOut, "doZoomOut", "Zoom &Out", nullptr, "-", nullptr, "Zoom Out Note Editor window", R::Own, false, NoGroup, false, false},
    {C::ZoomNormal, "doZoomNormal", "Default &Zoom", nullptr, "Num+*|*", nullptr, "Set default Zoom in Note Editor window", R::NoUpdate, false, NoGroup, false, false},
    {C::ZoomXIn, "doZoomXIn", "", nullptr, "", nullptr, "", R::NoUpdate, false, NoGroup, false, false},
    {C::ZoomXOut, "doZoomXOut", "", nullptr, "", nullptr, "", R::NoUpdate, false, NoGroup, false, false},
    {C::ZoomYIn, "doZoomYIn", "", nullptr, "", nullptr, "", R::NoUpdate, false, NoGroup, false, false},
    {C::ZoomYOut, "doZoomYOut", "", nullptr, "", nullptr, "", R::NoUpdate, false, NoGroup, false, false},
    {C::ZoomNormalNoCaption, "doZoomNormalNoCaption", "", nullptr, "", nullptr, "", R::NoUpdate, false, NoGroup, false, false},
    {C::ScrollToBegin, "doScrollToBegin", "doScrollToBegin", nullptr, "Home", nullptr, "", R::NoUpdate, false, NoGroup, false, false},
    {C::ScrollToEnd, "doScrollToEnd", "doScrollToEnd", nullptr, "End", nullptr, "", R::NoUpdate, false, NoGroup, false, false},
    {C::ScrollScreenForward, "doScrollScreenForward", "doScrollScreenForward", nullptr, "PgDown", nullptr, "", R::NoUpdate, false, NoGroup, false, false},
    {C::ScrollScreenBackward, "doScrollScreenBackward", "doScrollScreenBackward", nullptr, "PgUp", nullptr, "", R::NoUpdate, false, NoGroup, false, false},

    {C::DeleteBar, "doDeleteBar", "Delete Bar", nullptr, "", nullptr, "", R::Own, false, NoGroup, false, false},
    {C::InsertBar, "doInsertBar", "Insert Bar", nullptr, "", nullptr, "", R::Own, false, NoGroup, false, false},
    {C::MIDIProperties, "doMIDIProperties", "&Edit MIDI File Properties...", nullptr, "", nullptr, "Edit current MIDI file properties", R::NoUpdate, false, NoGroup, false, false},
    {C::SetLength, "doSetLength", "Set Piece &Length\u2026", nullptr, "", nullptr, "Set new length for the whole piece", R::NoUpdate, false, NoGroup, false, false},
    {C::GenerateMIDI, "doGenerateMIDI", "Create &MIDI File", nullptr, "Ctrl+Return|Ctrl+Enter", nullptr, "Create MIDI window from Editor", R::NoUpdate, false, NoGroup, false, true},
    {C::SourceAssociate, "doSouceAssociate", "&Associate with Audio\u2026", nullptr, "", nullptr, "Associate MIDI data with an Audio file", R::NoUpdate, false, NoGroup, false, true},
    {C::SourceOpen, "doSourseOpen", "&Open Associated Audio", nullptr, "", nullptr, "Open associated Audio file", R::Always, false, NoGroup, false, true},
    {C::NewTrack, "doNewTrack", "New Track", nullptr, "", nullptr, "", R::NoUpdate, false, NoGroup, false, false},
    {C::HideEmptyTracks, "doHideEmptyTracks", "Hide Empty Tracks", nullptr, "", nullptr, "Hide Empty Tracks", R::Always, true, NoGroup, false, false},
}};

constexpr bool TableInOrder() {
    for (int i = 0; i < CommandCount; ++i)
        if (static_cast<int>(Table[static_cast<std::size_t>(i)].Id) != i) return false;
    return true;
}
static_assert(TableInOrder(), "the command table follows CommandId");

// The marks every rule starts from: the checked state of the command, visible.
bool CheckedOf(CommandId id, const EditorStatus& s) {
    switch (id) {
    case C::EditMode: return s.EditorMode == ModeEdit;
    case C::DeleteMode: return s.EditorMode == ModeDelete;
    case C::NewNoteMode: return s.EditorMode == ModeNewNote;
    case C::PlayToolMode: return s.EditorMode == ModePlay;
    case C::GlueMode: return s.Glue;
    case C::SimpleSelectionMode: return s.SelectionMode == 0;
    case C::AddToSelectionMode:
    case C::ToggleSelectionMode: return s.SelectionMode == 1;
    case C::PlayAll: return s.PlayState == 1;
    case C::PlayScreen: return s.PlayState == 2;
    case C::PlaySelected: return s.PlayState == 3;
    case C::PlayStop: return s.BusyState != 1;
    case C::SetStartPlayModeAll: return s.StartPlayMode == 1;
    case C::SetStartPlayModeScreen: return s.StartPlayMode == 2;
    case C::SetStartPlayModeSelection: return s.StartPlayMode == 3;
    case C::PlayMIDIMode: return s.PlayType == 0;
    case C::PlayMIDISlowMode: return s.PlayType == 1;
    case C::PlaySourceMode: return s.PlayType == 2;
    case C::PlayBothMode: return s.PlayType == 3;
    case C::LoopPlayMode: return s.Loop;
    case C::ToggleBarsGrid: return s.BarGrid;
    case C::ToggleBarsOnTimeLine:
    case C::TimeLineShowBars: return s.BarsOnTimeLine;
    case C::ShowTimeRuler: return s.TimeRulerVisible;
    case C::ShowPositionBar: return s.NoteMapVisible;
    case C::ShowTrackEditor: return s.TrackEditorVisible;
    case C::ShowGS: return s.SpectrumPresent && s.SpectrumShown;
    case C::HideEmptyTracks: return s.HideEmptyTracks;
    default: return false;
    }
}

bool OwnRule(CommandId id, const EditorStatus& s) {
    const bool idle = !IsPlaying(s);
    switch (id) {
    case C::Undo: return s.CanUndo && idle;
    case C::Redo: return s.CanRedo && idle;
    case C::BufCut: return s.CanCut && idle;
    case C::BufCopy: return s.CanCopy && idle;
    case C::BufPaste: return s.CanPaste && idle;
    case C::BufPopupPaste: return s.CanPaste && idle && s.PopupOpen;
    case C::DeleteNote:
    case C::MuteNote: return s.ExistingSelected && idle;
    case C::EditNote:
    case C::Transpose:
    case C::EditRelativeVelocity:
    case C::Quantize:
    case C::FocusOnFirstInSelection:
    case C::FocusOnLastInSelection: return s.Selected && idle;
    case C::AlignLeft:
    case C::AlignEnds: return s.Several && idle;
    case C::EditMode:
    case C::DeleteMode:
    case C::NewNoteMode:
    case C::PlayToolMode:
    case C::ToggleSelectionMode: return idle;
    case C::GlueMode: return s.BusyState == 0;
    case C::ResetSelection:
    case C::SelectionInverse: return s.Selected;
    case C::FilterSelectionSel: return idle && s.EditorMode == ModeEdit;
    case C::FilterSelectionAdd:
    case C::FilterSelectionNarrow: return s.Selected && idle && s.EditorMode == ModeEdit;
    case C::PlaySelected: return s.SelectionHasWidth;
    case C::PlaySourceMode:
    case C::PlayBothMode: return true;
    case C::ShowGS: return s.SpectrumPresent;
    case C::ZoomIn: return !(s.ZoomX >= 32 && s.KeyHeight >= 32) && idle;
    case C::ZoomOut: return !(s.ZoomX <= 1 && s.KeyHeight < 3) && idle;
    case C::DeleteBar: return s.BarUnderMouse && idle;
    case C::InsertBar: return (s.BarGrid || s.BarsOnTimeLine) && idle;
    default: return false;
    }
}

}  // namespace

const CommandInfo& CommandInfoOf(CommandId id) { return Table[static_cast<std::size_t>(id)]; }

const CommandInfo* FindCommand(const std::string& name) {
    for (const CommandInfo& c : Table)
        if (name == c.Name) return &c;
    return nullptr;
}

bool IsPlaying(const EditorStatus& s) { return s.BusyState == 1; }

bool IsActionListSuspended(uint8_t busyState, uint8_t editorMode, std::string* error) {
    if (busyState == 1) return false;
    if (busyState == 0) return editorMode == ModeRubberBand || editorMode == ModeNoteDrag || editorMode == ModeBarDrag;
    if (error) *error = "Unknown Mode.";
    return true;
}

CommandMarks EvaluateCommand(CommandId id, const EditorStatus& s) {
    const CommandInfo& info = CommandInfoOf(id);
    CommandMarks m;
    m.Checked = CheckedOf(id, s);
    if (id == C::PlaySourceMode || id == C::PlayBothMode) m.Visible = s.AnalysisData;
    if (IsActionListSuspended(s.BusyState, s.EditorMode)) return m;
    switch (info.Rule) {
    case R::NoUpdate: m.Enabled = !IsPlaying(s); break;
    case R::Always: m.Enabled = true; break;
    case R::Own: m.Enabled = OwnRule(id, s); break;
    }
    return m;
}

void FillCoreStatus(const TNoteEditor& e, EditorStatus& s) {
    s.BusyState = e.BusyState;
    s.EditorMode = e.EditorMode;
    s.CanUndo = e.UndoManager.CanUndo();
    s.CanRedo = e.UndoManager.CanRedo();
    s.Selected = !e.Group.Empty();
    s.ExistingSelected = e.Group.LastNote() != nullptr;
    s.Several = e.Group.HasSeveral();
    // The edges are bound to copies or fixed; reading them walks nothing.
    s.SelectionHasWidth = s.Selected && e.Group.LeftEdge.Value() < e.Group.RightEdge.Value();
    // Copy and cut run on any selection, paste on a filled clipboard.
    s.CanCopy = s.CanCut = s.Selected;
    s.CanPaste = !IsNoteClipboardEmpty();
    s.ZoomX = e.State.ZoomX;
    s.KeyHeight = e.State.KeyHeight;
    s.Glue = e.GlueMode;
    s.SelectionMode = e.SelectionMode;
}

void SelectionModeToggle::Press(bool& armed, uint8_t& mode) {
    if (!armed) return;
    Previous = mode;
    mode = mode == 0 ? 1 : 0;
    armed = false;
}

void SelectionModeToggle::Release(bool& armed, uint8_t& mode) {
    if (armed) return;
    mode = Previous;
    armed = true;
}

bool ApplyMetreChange(TBarProcessor& processor, TBars& bars, int oldNumerator, int newNumerator) {
    if (oldNumerator == newNumerator) return false;
    std::vector<TBar> all;
    all.reserve(bars.size());
    for (const auto& [position, info] : bars) all.push_back({position, info.Number, info.Beats});
    processor.BeginOuterGroup();
    for (const TBar& old : all) {
        TBar changed = old;
        changed.Beats = newNumerator;
        // The processor records the change; the bar itself is changed here, as a bar drag does.
        bars.ChangeBar(old.Position, changed);
        processor.ChangeBar(old, changed);
    }
    processor.EndOuterGroup();
    return true;
}
