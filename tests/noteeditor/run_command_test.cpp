// The commands' effects without a window: cut, copy and paste, the tools and selection modes,
// the play states and play types, Insert Bar, and the effects that only a window has, which
// reach its command port.

#include "noteeditor/editor_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi/global_player.h"
#include "midi/support/player_rig.h"
#include "noteeditor/bar_processor.h"
#include "noteeditor/clipboard_operations.h"
#include "noteeditor/editor_playback.h"
#include "noteeditor/note_filter.h"
#include "noteeditor/support/editor_harness.h"
#include "noteeditor/support/scripted_dialogs.h"
#include "noteeditor/view_control.h"
#include "noteeditor/window_rules.h"

namespace {

using C = TCommandId;
// The id that Play is built with. Inside RecordingPort the same name means the switches member
// instead.
constexpr TWindowId Window = 31;

// A window reduced to what the commands ask of it; every window-only effect is recorded.
struct RecordingPort : TEditorCommandPort {
    // Holds references only, so the editor, playback, view and bar processor must outlive the
    // port; the fixture declares it after them.
    RecordingPort(TNoteEditor& editor, TEditorPlayback& playback, TViewControl& view,
                  TBarProcessor& bars)
        : FEditor(editor), FPlayback(playback), FView(view), FBars(bars) {}

    TNoteEditor& Editor() const override { return FEditor; }
    TEditorPlayback& Playback() const override { return FPlayback; }
    TViewControl& View() override { return FView; }
    TBarProcessor& Bars() override { return FBars; }
    TNoteEditorDialogs& Dialogs() override { return Scripted; }
    TEditorSwitches& Switches() override { return Window; }
    NENoteFilterSettings& FilterSettings() override { return Filter; }
    // Stores the switch as well as recording the call, since a toggling command needs the present
    // state to find the next one. Without the store, two toggles would record the same call twice.
    void SetBarGrid(bool on) override {
        Window.BarGrid = on;
        Calls.push_back(on ? "grid on" : "grid off");
    }
    void SetBarsOnTimeLine(bool on) override {
        Window.BarsOnTimeLine = on;
        Calls.push_back(on ? "time line bars on" : "time line bars off");
    }
    bool IsTimeRulerVisible() const override { return Ruler; }
    // The ruler, the note map and the hiding of empty tracks are kept as plain state and do not
    // appear in Calls.
    void ShowTimeRuler(bool visible) override { Ruler = visible; }
    bool IsNoteMapVisible() const override { return NoteMap; }
    void ShowNoteMap(bool visible) override { NoteMap = visible; }
    void ToggleTrackEditor() override { Calls.push_back("track editor"); }
    void SetHideEmptyTracks(bool on) override { Window.HideEmptyTracks = on; }
    void NewTrack() override { Calls.push_back("new track"); }
    void ApplyColors() override { Calls.push_back("colors"); }
    bool RunPieceLengthDialog(double& seconds) override {
        Calls.push_back("length dialog");
        // An answer of 0 plays the cancelled dialog: the call is recorded, but seconds stays
        // untouched and false is returned.
        if (!LengthAnswer) return false;
        seconds = LengthAnswer;
        return true;
    }
    void PieceLengthChanged() override { Calls.push_back("length changed"); }
    bool ShowMidiProperties(TNotes& notes) override {
        Calls.push_back("properties");
        // As with the length, 0 stands for a cancelled dialog, and any other value becomes the
        // metre's numerator.
        if (!NewNumerator) return false;
        notes.Numerator = NewNumerator;
        return true;
    }
    void ShowTappingTool() override { Calls.push_back("tapping"); }
    void EditColors() override { Calls.push_back("edit colors"); }
    void EditDefaultNoteAttributes() override { Calls.push_back("default note"); }
    void OpenMidiWindow() override { Calls.push_back("midi window"); }

    TNoteEditor& FEditor;
    TEditorPlayback& FPlayback;
    TViewControl& FView;
    TBarProcessor& FBars;
    ScriptedDialogs Scripted;
    TEditorSwitches Window;
    NENoteFilterSettings Filter = ClearedFilterSettings();
    bool Ruler = true, NoteMap = true;
    double LengthAnswer = 0;
    int NewNumerator = 0;
    std::vector<std::string> Calls;
};

class RunCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The editor gets the fixture's own bar processor, the same object that the port hands to
        // the commands.
        H.Editor->SetBarProcessor(&Bars);
        A = H.Add(11000, 15000, 40);
        B = H.Add(22000, 26000, 50);
        H.Add(33000, 37000, 60);
    }
    // Playing is stopped and the shared player released from whoever owns it before the check, so
    // a test that leaves a play state on neither fails here for that nor passes the player on to
    // the next test.
    void TearDown() override {
        Play.Stop();
        MidiPlayer.Release(MidiPlayer.Owner());
        rig.ExpectNothingSounding(H.Notes());
    }
    void Run(C id) { RunCommand(id, Port); }
    void SelectAB() {
        H.Editor->SelectNone();
        H.Group().AddNote(A);
        H.Group().AddNote(B);
    }

    PlayerRig rig;
    EditorHarness H;
    TEditorPlaybackPort PlayPort;
    // Member order matters from here down: Play takes PlayPort, and Port takes Play, View and
    // Bars, so each must be constructed before the one that uses it.
    TEditorPlayback Play{*H.Editor, Window, PlayPort};
    TViewControl View{*H.Editor};
    TBarProcessor Bars{H.Doc->Notes, &H.Editor->ViewState(), &H.Editor->UndoManager()};
    RecordingPort Port{*H.Editor, Play, View, Bars};
    TNote* A = nullptr;
    TNote* B = nullptr;
};

// Follows the note count: 3 at the start, 1 after Cut, 3 after Paste, then 1 and 3 again through
// two undos, and 1 after the redo. Each undo moving exactly one stage shows that Cut and Paste are
// a step each.
TEST_F(RunCommandTest, CutCopyAndPasteAreOneStepEachAndRepaint) {
    TNoteEditor& e = *H.Editor;
    SelectAB();
    Run(C::BufCopy);
    EXPECT_FALSE(IsNoteClipboardEmpty());
    EXPECT_EQ(H.Notes().NoteCount(), 3);
    EXPECT_FALSE(e.UndoManager().CanUndo()) << "Copy records nothing";

    // Taken after Copy, so only the repaints that Cut causes can raise the counters.
    const int invalidated = H.Window.Invalidated,
              selectionShown = H.Window.SelectionDisplayRefreshed;
    Run(C::BufCut);
    EXPECT_EQ(H.Notes().NoteCount(), 1);
    EXPECT_TRUE(e.UndoManager().CanUndo());
    EXPECT_GT(H.Window.Invalidated, invalidated);
    EXPECT_GT(H.Window.SelectionDisplayRefreshed, selectionShown);

    Run(C::BufPaste);
    EXPECT_EQ(H.Notes().NoteCount(), 3);
    EXPECT_EQ(H.Group().Size(), 2u) << "the pasted notes are the selection";
    EXPECT_FALSE(e.ViewState().PopupPaste);
    Run(C::Undo);
    EXPECT_EQ(H.Notes().NoteCount(), 1);
    Run(C::Undo);
    EXPECT_EQ(H.Notes().NoteCount(), 3);
    Run(C::Redo);
    EXPECT_EQ(H.Notes().NoteCount(), 1);
}

TEST_F(RunCommandTest, ToolsAndSelectionModes) {
    TNoteEditor& e = *H.Editor;
    const struct {
        C Id;
        TEditorMode Mode;
    } tools[] = {{C::DeleteMode, TEditorMode::Delete},
                 {C::NewNoteMode, TEditorMode::NewNote},
                 {C::PlayToolMode, TEditorMode::Play},
                 {C::EditMode, TEditorMode::Edit}};
    // Edit stands last in the table, so the loop leaves the editor with the tool it needs for the
    // selection checks below.
    for (const auto& t : tools) {
        SCOPED_TRACE(CommandInfoOf(t.Id).Name);
        Run(t.Id);
        EXPECT_EQ(e.EditorMode(), t.Mode);
    }
    // The Delete tool empties the selection.
    SelectAB();
    // SelectAB filled the group just before, so an empty group can only come from choosing the
    // tool.
    Run(C::DeleteMode);
    EXPECT_TRUE(H.Group().Empty());
    Run(C::EditMode);

    Run(C::AddToSelectionMode);
    EXPECT_EQ(e.SelectionMode(), TSelectionMode::Add);
    Run(C::ToggleSelectionMode);
    EXPECT_EQ(e.SelectionMode(), TSelectionMode::Replace);
    // Toggles from Replace back to Add first, since otherwise SimpleSelectionMode would find
    // Replace already set and the check would prove nothing.
    Run(C::ToggleSelectionMode);
    Run(C::SimpleSelectionMode);
    EXPECT_EQ(e.SelectionMode(), TSelectionMode::Replace);
    // The start value is read and not assumed, so the check holds whichever way glue is set by
    // default.
    const bool glue = e.GlueNotes();
    Run(C::GlueMode);
    EXPECT_NE(e.GlueNotes(), glue);

    Run(C::SelectAll);
    EXPECT_EQ(H.Group().Size(), 3u);
    Run(C::ResetSelection);
    EXPECT_TRUE(H.Group().Empty());
}

TEST_F(RunCommandTest, PlayStatesPlayTypesAndTheStartStopMode) {
    TNoteEditor& e = *H.Editor;
    Run(C::PlayAll);
    EXPECT_EQ(Play.PlayState, TPlayState::All);
    EXPECT_TRUE(e.IsPlaying());
    Run(C::PlayStop);
    EXPECT_EQ(Play.PlayState, TPlayState::None);
    EXPECT_FALSE(e.IsPlaying());

    // Start/Stop plays the Start/Stop mode, then stops.
    Run(C::StartStopPlay);
    // No mode has been chosen yet, so this also fixes the default: Start/Stop plays the visible
    // screen.
    EXPECT_EQ(Play.PlayState, TPlayState::Screen);
    Run(C::StartStopPlay);
    EXPECT_FALSE(e.IsPlaying());
    Run(C::SetStartPlayModeAll);
    EXPECT_EQ(Play.StartStopMode, TPlayState::All);
    Run(C::StartStopPlay);
    EXPECT_EQ(Play.PlayState, TPlayState::All);
    // While playing, a new Start/Stop mode plays its range at once.
    Run(C::SetStartPlayModeScreen);
    // Playing was left on with All by the command before, so the state changes here without
    // another start command.
    EXPECT_EQ(Play.PlayState, TPlayState::Screen);
    EXPECT_EQ(Play.StartStopMode, TPlayState::Screen);
    Run(C::PlayStop);

    Run(C::PlayMIDISlowMode);
    EXPECT_EQ(Play.PlayType, TPlayType::Slow);
    Run(C::PlayMIDIMode);
    EXPECT_EQ(Play.PlayType, TPlayType::Normal);
    Run(C::LoopPlayMode);
    EXPECT_TRUE(Play.Loop);
    Run(C::LoopPlayMode);
    EXPECT_FALSE(Play.Loop);
}

TEST_F(RunCommandTest, InsertBarAtThePressIsOneStepWithTheMetresBeats) {
    TNoteEditor& e = *H.Editor;
    H.Notes().Numerator = 3;
    // Insert Bar takes its position from the stored press time, so setting this replaces a real
    // mouse press.
    e.ViewState().PressTime = 30000;
    Run(C::InsertBar);
    const auto bar = H.Notes().Bars.find(30000);
    ASSERT_NE(bar, H.Notes().Bars.end());
    // The beats come from the numerator set above, not from a fixed 4.
    EXPECT_EQ(bar->second.Beats, 3);
    EXPECT_EQ(e.ViewState().VisibleBars.count(30000), 1u) << "the visible bars are recollected";
    Run(C::Undo);
    EXPECT_EQ(H.Notes().Bars.count(30000), 0u);
}

TEST_F(RunCommandTest, WhatOnlyTheWindowDoesGoesToItsPort) {
    // The grid switch starts on, so the first toggle records \"grid off\" and the second brings it
    // back.
    Run(C::ToggleBarsGrid);
    Run(C::ToggleBarsGrid);
    Run(C::TimeLineShowBars);
    Run(C::ShowTrackEditor);
    Run(C::NewTrack);
    // ShowGS reaches the port as ApplyColors, which is why \"colors\" stands in the expected list.
    Run(C::ShowGS);
    Run(C::TappingMode);
    Run(C::EditColors);
    Run(C::EditNAttr);
    Run(C::GenerateMIDI);
    EXPECT_EQ(Port.Calls,
              (std::vector<std::string>{"grid off", "grid on", "time line bars on", "track editor",
                                        "new track", "colors", "tapping", "edit colors",
                                        "default note", "midi window"}));
    Run(C::ShowTimeRuler);
    EXPECT_FALSE(Port.Ruler);
    // ShowPositionBar is the command that shows and hides the note map.
    Run(C::ShowPositionBar);
    EXPECT_FALSE(Port.NoteMap);
    Run(C::HideEmptyTracks);
    EXPECT_TRUE(Port.Window.HideEmptyTracks);
}

TEST_F(RunCommandTest, MidiPropertiesAndPieceLengthAskTheWindowFirst) {
    // Both bars start with 4 beats, so the 3 expected below can only come from the changed metre.
    for (uint32_t p : {0u, 88200u})
        Bars.InsertBar({p, 0, 4});
    H.Doc->Saved = 1;
    // NewNumerator is still 0, so the dialog is cancelled and the document must stay marked as
    // saved.
    Run(C::MIDIProperties); // cancelled
    EXPECT_EQ(H.Doc->Saved, 1);
    Port.NewNumerator = 3;
    Run(C::MIDIProperties);
    // An accepted change is carried into the bars already there, and the saved mark is cleared.
    for (const auto& [p, info] : H.Notes().Bars)
        EXPECT_EQ(info.Beats, 3) << p;
    EXPECT_EQ(H.Doc->Saved, 0);

    // The properties dialog was recorded too, so the list is emptied before the exact comparison.
    // After a cancelled length dialog, no \"length changed\" may follow.
    Port.Calls.clear();
    Run(C::SetLength); // cancelled
    EXPECT_EQ(Port.Calls, std::vector<std::string>{"length dialog"});
    Port.LengthAnswer = 10.0;
    Run(C::SetLength);
    // The dialog answers in seconds and the document counts samples: 10 · 22050 = 220500.
    EXPECT_EQ(H.Doc->Length, 220500u);
    EXPECT_EQ(Port.Calls.back(), "length changed");
}

} // namespace
