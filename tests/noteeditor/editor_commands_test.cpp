// The command table's rules over representative editor states, the suspension of the action
// list, the Shift toggle, the status read from a live editor and the metre change's bar step.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "noteeditor/bar_processor.h"
#include "noteeditor/editor_commands.h"
#include "noteeditor/note_editor.h"
#include "support/editor_harness.h"

namespace {

using C = TCommandId;

// Value-initialised defaults, the baseline that the other states change a few fields of. The idle
// case expects both zoom commands enabled, so the default zoom must lie inside its limits.
TEditorStatus Idle() {
    return {};
}
// CanUndo is set together with the selection flags, which is why Undo appears in the expected set
// for one selected note although selecting has nothing to do with undo.
TEditorStatus OneSelected() {
    TEditorStatus s;
    s.Selected = s.ExistingSelected = s.CanCopy = s.CanCut = s.SelectionHasWidth = true;
    s.CanUndo = true;
    return s;
}
TEditorStatus SeveralSelected() {
    TEditorStatus s = OneSelected();
    s.Several = true;
    return s;
}
// Built on the fullest selection, with paste and redo made available as well. Undo, Redo, Cut and
// Paste would thus be enabled by their own flags, and their absence from the expected set comes
// from the busy state.
TEditorStatus Playing() {
    TEditorStatus s = SeveralSelected();
    s.BusyState = TBusyState::Playing;
    s.PlayState = TPlayState::All;
    s.CanPaste = s.CanRedo = true;
    return s;
}
// Only the editor mode differs from SeveralSelected, so the empty expected set is the effect of
// the gesture alone. Even the commands that stay enabled during play are off here.
TEditorStatus InBand() {
    TEditorStatus s = SeveralSelected();
    s.EditorMode = TEditorMode::RubberBand;
    return s;
}
// Both axes have to sit at the limit. ZoomX 32 with a KeyHeight of 16 still allows zooming in, as
// a later test checks.
TEditorStatus ZoomedIn() {
    TEditorStatus s;
    s.ZoomX = 32;
    s.KeyHeight = 32;
    return s;
}
TEditorStatus ZoomedOut() {
    TEditorStatus s;
    s.ZoomX = 1;
    s.KeyHeight = 2;
    return s;
}
TEditorStatus PopupWithClipboard() {
    TEditorStatus s;
    s.CanPaste = true;
    s.PopupOpen = true;
    return s;
}
TEditorStatus OnlyToCreate() {
    // A paste in progress: copies in the group, none of them a note of the document yet.
    TEditorStatus s;
    // ExistingSelected stays false, and that separates this state from an ordinary selection:
    // Delete, Mute and Play Selected are expected off, while Cut, Copy and Edit stay on. Undo is
    // off too, because CanUndo is not set.
    s.Selected = s.CanCopy = s.CanCut = true;
    return s;
}

struct Case {
    const char* State;
    std::function<TEditorStatus()> Make;
    // A watched command left out of this set is asserted to be disabled. A command listed here but
    // missing from Watched is never looked at, so a new one has to be added in both places.
    std::set<C> Enabled; // of the commands in Watched
};

// The commands whose enabling the cases pin down.
const C Watched[] = {C::Undo,
                     C::Redo,
                     C::BufCut,
                     C::BufCopy,
                     C::BufPaste,
                     C::BufPopupPaste,
                     C::DeleteNote,
                     C::MuteNote,
                     C::EditNote,
                     C::Transpose,
                     C::EditRelativeVelocity,
                     C::AlignLeft,
                     C::AlignEnds,
                     C::Quantize,
                     C::EditMode,
                     C::GlueMode,
                     C::SelectAll,
                     C::ResetSelection,
                     C::SelectionInverse,
                     C::FocusOnFirstInSelection,
                     C::FilterSelectionSel,
                     C::FilterSelectionAdd,
                     C::PlayAll,
                     C::PlaySelected,
                     C::PlayStop,
                     C::StartStopPlay,
                     C::LoopPlayMode,
                     C::ZoomIn,
                     C::ZoomOut,
                     C::ZoomNormal,
                     C::InsertBar,
                     C::DeleteBar,
                     C::ShowGS,
                     C::ToggleBarsGrid,
                     C::MIDIProperties};

TEST(CommandRules, EnablingOverRepresentativeStates) {
    // Enabled both when idle and while playing, but not during a gesture: the rubber band case
    // expects none of these.
    const std::set<C> always = {C::PlayAll, C::PlayStop, C::StartStopPlay, C::LoopPlayMode,
                                C::ToggleBarsGrid};
    // Enabled without a selection, but lost while playing. FilterSelectionSel belongs here only
    // because the default mode is the Edit tool.
    const std::set<C> free = {C::EditMode, C::GlueMode, C::SelectAll,  C::FilterSelectionSel,
                              C::ZoomIn,   C::ZoomOut,  C::ZoomNormal, C::MIDIProperties};
    // The set is taken by value, so the shared base sets stay unchanged when a case extends them.
    auto with = [](std::set<C> a, std::initializer_list<C> more) {
        a.insert(more);
        return a;
    };
    auto join = [](std::set<C> a, const std::set<C>& b) {
        a.insert(b.begin(), b.end());
        return a;
    };
    const std::set<C> idle = join(always, free);
    const std::set<C> one =
        with(idle,
             {C::Undo, C::BufCut, C::BufCopy, C::DeleteNote, C::MuteNote, C::EditNote, C::Transpose,
              C::EditRelativeVelocity, C::Quantize, C::ResetSelection, C::SelectionInverse,
              C::FocusOnFirstInSelection, C::FilterSelectionAdd, C::PlaySelected});
    const Case cases[] = {
        {"idle, nothing selected", Idle, idle},
        {"one selected", OneSelected, one},
        {"several selected", SeveralSelected, with(one, {C::AlignLeft, C::AlignEnds})},
        // Playing: only the play commands, Loop, the selection's own list and the always-on view
        // switches stay; paste too is refused while the player walks the notes.
        {"playing", Playing,
         with(always, {C::ResetSelection, C::SelectionInverse, C::PlaySelected})},
        {"in a rubber band", InBand, {}},
        {"zoom at the upper limit", ZoomedIn,
         [&] {
             // Starting from the idle set and removing one entry also asserts that ZoomOut and
             // ZoomNormal stay enabled at the upper limit.
             std::set<C> s = idle;
             s.erase(C::ZoomIn);
             return s;
         }()},
        {"zoom at the lower limit", ZoomedOut,
         [&] {
             std::set<C> s = idle;
             s.erase(C::ZoomOut);
             return s;
         }()},
        {"popup open with notes on the clipboard", PopupWithClipboard,
         with(idle, {C::BufPaste, C::BufPopupPaste})},
        {"only notes to create in the group", OnlyToCreate,
         with(idle, {C::BufCut, C::BufCopy, C::EditNote, C::Transpose, C::EditRelativeVelocity,
                     C::Quantize, C::ResetSelection, C::SelectionInverse,
                     C::FocusOnFirstInSelection, C::FilterSelectionAdd})},
    };
    for (const Case& c : cases) {
        const TEditorStatus s = c.Make();
        // Comparing for equality catches errors in both directions, a command wrongly enabled as
        // well as one wrongly disabled. The checks do not abort, so one run reports every mismatch
        // with its state and command name.
        for (C id : Watched)
            EXPECT_EQ(EvaluateCommand(id, s).Enabled, c.Enabled.count(id) == 1)
                << c.State << ": " << CommandInfoOf(id).Name;
    }
}

TEST(CommandRules, BarsGridAndFiltersFollowTheirSwitches) {
    // One status is carried through the whole test and its fields are never reset, so each check
    // also depends on the assignments above it. From the switch to NewNote on, the spectrum and
    // zoom checks run under that tool.
    TEditorStatus s;
    EXPECT_FALSE(EvaluateCommand(C::InsertBar, s).Enabled);
    s.BarsOnTimeLine = true;
    EXPECT_TRUE(EvaluateCommand(C::InsertBar, s).Enabled);
    s.BarUnderMouse = true;
    EXPECT_TRUE(EvaluateCommand(C::DeleteBar, s).Enabled);
    s.EditorMode = TEditorMode::NewNote;
    EXPECT_FALSE(EvaluateCommand(C::FilterSelectionSel, s).Enabled)
        << "the filters need the Edit tool";
    s.SpectrumPresent = true;
    EXPECT_TRUE(EvaluateCommand(C::ShowGS, s).Enabled);
    EXPECT_FALSE(EvaluateCommand(C::ShowGS, s).Checked);
    s.SpectrumShown = true;
    EXPECT_TRUE(EvaluateCommand(C::ShowGS, s).Checked);
    // A zoom limit needs both axes at their limit.
    s.ZoomX = 32;
    s.KeyHeight = 16;
    EXPECT_TRUE(EvaluateCommand(C::ZoomIn, s).Enabled);
    s.ZoomX = 1;
    // One step above the KeyHeight of 2 in ZoomedOut: ZoomX is already at 1, yet zooming out is
    // still allowed because the key height can shrink.
    s.KeyHeight = 3;
    EXPECT_TRUE(EvaluateCommand(C::ZoomOut, s).Enabled);
}

TEST(CommandRules, CheckedMarksComeFromTheState) {
    TEditorStatus s;
    s.EditorMode = TEditorMode::Delete;
    s.SelectionMode = TSelectionMode::Add;
    s.PlayType = TPlayType::Slow;
    s.StartPlayMode = TPlayState::Selection;
    s.Loop = true;
    // AddToSelectionMode and ToggleSelectionMode are both marked by the single Add mode. PlayStop
    // is marked because no play state is set, and the three Show commands because their switches
    // are on by default.
    const std::set<C> checked = {C::DeleteMode,
                                 C::AddToSelectionMode,
                                 C::ToggleSelectionMode,
                                 C::PlayMIDISlowMode,
                                 C::SetStartPlayModeSelection,
                                 C::LoopPlayMode,
                                 C::PlayStop,
                                 C::ShowTimeRuler,
                                 C::ShowPositionBar,
                                 C::ShowTrackEditor};
    // Walks the whole table, not just Watched, so a new command that is checked by default must be
    // added to the set above.
    for (int i = 0; i < CommandCount; ++i) {
        const C id = static_cast<C>(i);
        EXPECT_EQ(EvaluateCommand(id, s).Checked, checked.count(id) == 1) << CommandInfoOf(id).Name;
    }
    s.BusyState = TBusyState::Playing;
    s.PlayState = TPlayState::Screen;
    EXPECT_TRUE(EvaluateCommand(C::PlayScreen, s).Checked);
    EXPECT_FALSE(EvaluateCommand(C::PlayStop, s).Checked);
    // Audio commands show only with analysis data.
    EXPECT_FALSE(EvaluateCommand(C::PlaySourceMode, s).Visible);
    s.AnalysisData = true;
    EXPECT_TRUE(EvaluateCommand(C::PlayBothMode, s).Visible);
}

TEST(CommandRules, SuspendedDuringGesturesAndUnknownBusyStates) {
    std::string error;
    for (TEditorMode mode :
         {TEditorMode::Edit, TEditorMode::Delete, TEditorMode::NewNote, TEditorMode::Play})
        EXPECT_FALSE(IsActionListSuspended(TBusyState::Editing, mode));
    for (TEditorMode mode :
         {TEditorMode::RubberBand, TEditorMode::NoteDrag, TEditorMode::BarDrag}) {
        EXPECT_TRUE(IsActionListSuspended(TBusyState::Editing, mode));
        EXPECT_FALSE(IsActionListSuspended(TBusyState::Playing, mode)) << "never while playing";
    }
    // A value outside the known busy states suspends the list even with the Edit tool, and reports
    // through the optional error pointer that the calls above leave out.
    EXPECT_TRUE(IsActionListSuspended(static_cast<TBusyState>(2), TEditorMode::Edit, &error));
    EXPECT_EQ(error, "Unknown Mode.");
    TEditorStatus s;
    s.BusyState = static_cast<TBusyState>(7);
    // With an unknown busy state nothing is enabled, not even PlayStop, which otherwise stays
    // available during play.
    for (int i = 0; i < CommandCount; ++i)
        EXPECT_FALSE(EvaluateCommand(static_cast<C>(i), s).Enabled);
}

TEST(CommandTable, NamesKeysAndTheFirstCommandKeepsASharedShortcut) {
    // Both sets span the whole table, so insert reports a duplicate wherever the first use was.
    std::set<std::string> names, keys;
    for (int i = 0; i < CommandCount; ++i) {
        const TCommandInfo& c = CommandInfoOf(static_cast<C>(i));
        EXPECT_TRUE(names.insert(c.Name).second) << c.Name;
        // Compares addresses: the lookup must return the table's own entry, not a copy. Two
        // commands sharing a name would fail here as well.
        EXPECT_EQ(FindCommand(c.Name), &c);
        std::string all = c.Keys;
        // Splits the key list at each bar. For Undo, the bars at 6 and 21 move start to 7 and then
        // 22, and the last key ends the loop through the break. A command without keys skips the
        // loop, so empty strings do not count as a shared shortcut.
        for (std::size_t start = 0; !all.empty() && start <= all.size();) {
            const std::size_t bar = all.find('|', start);
            const std::string key =
                all.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
            EXPECT_TRUE(keys.insert(key).second) << key << " bound twice";
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
    }
    EXPECT_EQ(FindCommand("nothing"), nullptr);
    EXPECT_STREQ(CommandInfoOf(C::EditMode).Keys, "Ctrl+E");
    EXPECT_STREQ(CommandInfoOf(C::Undo).Keys, "Ctrl+Z|Ctrl+Backspace|Alt+Backspace");
    EXPECT_STREQ(CommandInfoOf(C::Redo).Keys, "Ctrl+Shift+Z");
    EXPECT_TRUE(CommandInfoOf(C::GenerateMIDI).HiddenItem);
    EXPECT_TRUE(CommandInfoOf(C::DeleteNote).NotInEditBox);
}

TEST(TSelectionModeToggle, HoldingShiftInvertsOnceAndReleaseRestores) {
    TSelectionModeToggle t;
    // The caller owns both the flag and the mode and passes them to each call. The flag must be
    // true again after a release, or the next press could not invert.
    bool armed = true;
    TSelectionMode mode = TSelectionMode::Replace;
    t.Press(armed, mode);
    EXPECT_EQ(mode, TSelectionMode::Add);
    t.Press(armed, mode); // auto-repeat
    EXPECT_EQ(mode, TSelectionMode::Add);
    t.Release(armed, mode);
    EXPECT_EQ(mode, TSelectionMode::Replace);
    EXPECT_TRUE(armed);
    // Starting from Add shows that the press inverts whichever mode is current instead of always
    // choosing Add.
    mode = TSelectionMode::Add;
    t.Press(armed, mode);
    EXPECT_EQ(mode, TSelectionMode::Replace);
    t.FocusLost(armed, mode); // released in another application
    EXPECT_EQ(mode, TSelectionMode::Add);
    EXPECT_TRUE(armed);
}

TEST(CoreStatus, ReadsTheEditorsSelectionUndoAndZoom) {
    EditorHarness h;
    TEditorStatus s;
    FillCoreStatus(*h.Editor, s);
    EXPECT_FALSE(s.Selected);
    EXPECT_FALSE(s.CanUndo);
    EXPECT_EQ(s.ZoomX, 4);
    h.Editor->SetEditorMode(TEditorMode::NewNote);
    h.Click(200, EditorHarness::Row(60));
    h.Click(400, EditorHarness::Row(62));
    h.Editor->SetEditorMode(TEditorMode::Edit);
    h.Editor->SelectAll();
    // Refills the same status object, so values left from the first call must be overwritten.
    FillCoreStatus(*h.Editor, s);
    EXPECT_TRUE(s.Selected && s.ExistingSelected && s.Several && s.SelectionHasWidth && s.CanUndo);
    EXPECT_EQ(s.EditorMode, TEditorMode::Edit);
}

TEST(MetreChange, EveryBarTakesTheNewBeatsAndOneUndoRestoresThem) {
    EditorHarness h;
    // The processor gets the editor's own undo manager, which is what lets the editor's UndoStep
    // below revert the metre change.
    TBarProcessor bars(h.Doc->Notes, &h.Editor->ViewState(), &h.Editor->UndoManager());
    for (uint32_t p : {0u, 88200u, 176400u})
        bars.InsertBar({p, 0, 4});
    TNotes& notes = h.Notes();
    // Going from 4 beats to 4 changes nothing and must return false.
    EXPECT_FALSE(ApplyMetreChange(bars, notes.Bars, 4, 4));
    ASSERT_TRUE(ApplyMetreChange(bars, notes.Bars, 4, 3));
    for (const auto& [position, info] : notes.Bars)
        EXPECT_EQ(info.Beats, 3) << position;
    h.Editor->UndoStep();
    // The undo takes back only the beats, not the three insertions. Checking the size first also
    // keeps the loop below from passing on an empty map.
    ASSERT_EQ(notes.Bars.size(), 3u);
    for (const auto& [position, info] : notes.Bars)
        EXPECT_EQ(info.Beats, 4) << position;
}

} // namespace
