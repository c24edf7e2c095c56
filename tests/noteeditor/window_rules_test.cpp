// The window's rules without a window: view options in and out, posted playback messages and
// the clipboard commands' enabling.

#include <gtest/gtest.h>

#include "core/general_options.h"
#include "noteeditor/window_rules.h"
#include "platform/window_messages.h"

// Checks three groups of plain functions that turn their arguments into a result, with no editor
// or window set up. View options are loaded into switches and stored back, playback messages
// become an action that depends on whether tapping is on, and clipboard enabling follows from four
// flags.
TEST(ViewOptions, LoadAndStoreMapEveryField) {
    TEditorOptions o;
    o.SlowSpeed = 37;
    o.LoopPlayback = true;
    o.AddToSelection = true;
    o.HideEmptyTracks = true;
    o.ShowTrackEditor = false;
    o.ShowPositionBar = false;
    o.ShowBarGrid = false;
    o.ShowBarsOnTimeline = true;
    o.ShowGS = false;
    o.ShowTimeRuler = false;
    o.LargeIcons = true;
    const TEditorSwitches s = LoadViewOptions(o);
    EXPECT_EQ(s.SlowSpeed, 37);
    EXPECT_TRUE(s.LoopPlayback);
    EXPECT_EQ(s.SelectionMode, TSelectionMode::Add);
    EXPECT_TRUE(s.HideEmptyTracks);
    EXPECT_FALSE(s.ShowTrackEditor);
    EXPECT_FALSE(s.ShowNoteMap);
    EXPECT_FALSE(s.BarGrid);
    EXPECT_TRUE(s.BarsOnTimeLine);
    EXPECT_FALSE(s.SpectrumShown);
    EXPECT_FALSE(s.ShowTimeRuler);
    EXPECT_TRUE(s.LargeIcons);
    TEditorOptions back;
    StoreViewOptions(s, back);
    // Comparing the whole struct also covers the fields the switches do not carry: they hold their
    // defaults on both sides.
    EXPECT_EQ(back, o);
    // The spin value is stored as a whole number; the switches the window does not own stay.
    TEditorSwitches t = s;
    // The fraction is cut off, not rounded: 12.9 is stored as 12, not 13.
    t.SlowSpeed = 12.9;
    t.SelectionMode = TSelectionMode::Replace;
    back.FocusOnUndo = false;
    StoreViewOptions(t, back);
    EXPECT_EQ(back.SlowSpeed, 12);
    EXPECT_FALSE(back.AddToSelection);
    EXPECT_FALSE(back.FocusOnUndo);
}

TEST(PlaybackMessages, TappingFirstThenThePlayState) {
    EXPECT_EQ(ActionForPlayMessage(WM_MIDI_PLAY_END, false),
              (TPlayMessageAction{false, TPlayState::None}));
    EXPECT_EQ(ActionForPlayMessage(WM_MIDI_OUT_TAKEN, false),
              (TPlayMessageAction{false, TPlayState::Stop}));
    // While tapping is on, the message goes to the tapping side and the play state is nullopt,
    // which differs from TPlayState::None: the action then names no state at all.
    EXPECT_EQ(ActionForPlayMessage(WM_MIDI_PLAY_END, true),
              (TPlayMessageAction{true, std::nullopt}));
    EXPECT_EQ(ActionForPlayMessage(WM_MIDI_OUT_TAKEN, true),
              (TPlayMessageAction{true, std::nullopt}));
    EXPECT_EQ(ActionForPlayMessage(12345, false), (TPlayMessageAction{false, std::nullopt}));
}

TEST(ClipboardCommands, NothingWhilePlaying) {
    EXPECT_EQ(ClipboardCommandsEnabled(true, true, true, false),
              (TClipboardEnabling{true, true, true, true}));
    // The last flag overrides the other three, so the result equals a default-built one with
    // nothing enabled.
    EXPECT_EQ(ClipboardCommandsEnabled(true, true, true, true), (TClipboardEnabling{}));
    // The first two answers go off with the first two flags, while the last two stay on with only
    // the third flag set.
    EXPECT_EQ(ClipboardCommandsEnabled(false, false, true, false),
              (TClipboardEnabling{false, false, true, true}));
}
