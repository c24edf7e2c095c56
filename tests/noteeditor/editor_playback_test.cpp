// Editor playback without a window: the play kinds' ranges, loop replay, the two player messages
// with their session numbers, the view following the position, the busy state, a failed device
// change and the Play tool's scrub, on the manual clock and the loopback output.

#include "noteeditor/editor_playback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "midi/global_player.h"
#include "midi/note_preview.h"
#include "midi/support/player_rig.h"
#include "noteeditor/support/editor_harness.h"
#include "support/note_editor_door.h"

namespace {

using Lines = std::vector<std::string>;
constexpr TWindowId Window = 21;
constexpr TWindowId Other = 22;

struct FakePlaybackPort : TEditorPlaybackPort {
    void StartPlayPosTimer() override { TimerOn = true; }
    void StopPlayPosTimer() override { TimerOn = false; }
    void ShowPlayPosition(int32_t time) override { Position = time; }
    void HidePlayPosition() override { Position = -1; }
    void ShowPlayError(const std::string& caption, const std::string& text) override {
        Errors.push_back(caption + ": " + text);
    }
    bool TimerOn = false;
    int32_t Position = -1;
    std::vector<std::string> Errors;
};

class EditorPlaybackTest : public ::testing::Test {
protected:
    void TearDown() override {
        Play.Stop();
        MidiPlayer.Release(MidiPlayer.Owner());
        rig.ExpectNothingSounding(H.Notes());
        EXPECT_EQ(MidiPorts.SlotCount(), 0u);
    }
    // Delivers the posts to this window recorded so far, in order, as the dispatcher would.
    void Deliver() {
        const auto posts = rig.posts.Messages();
        rig.posts.Clear();
        for (const auto& m : posts)
            if (m.Window == Window) Play.HandleMessage(m);
    }
    // The keys (MIDI numbers) that got a note-on, in order.
    Lines NoteOns() const {
        Lines out;
        for (const std::string& line : rig.Trace()) {
            const auto sp = line.find(' ');
            if (line.compare(sp + 1, 2, "90") == 0) out.push_back(line);
        }
        return out;
    }

    PlayerRig rig;
    EditorHarness H; // 30 s, 1000 px wide: the screen shows 0..55000 (2.49 s)
    FakePlaybackPort Port;
    TEditorPlayback Play{*H.Editor, Window, Port};
};

// A: 0.5-1.0 s key 40 (MIDI 64, on screen); B: 5-6 s key 50 (MIDI 74, off screen).
class PlayKinds : public EditorPlaybackTest {
protected:
    void SetUp() override {
        A = H.Add(Ms(500), Ms(1000), 40);
        B = H.Add(Ms(5000), Ms(6000), 50);
    }
    TNote* A = nullptr;
    TNote* B = nullptr;
};

TEST_F(PlayKinds, EachKindPlaysItsRangeAndEndsInTheStoppedState) {
    struct Case {
        const char* name;
        TPlayState state;
        Lines ons;
        uint64_t endMs;
    };
    const Case cases[] = {
        // Play ends with the last event of the range, not at its end time.
        {"all", TPlayState::All, {"500 90 40 64", "5000 90 4A 64"}, 6000},
        {"screen", TPlayState::Screen, {"500 90 40 64"}, 2494},
        {"selection", TPlayState::Selection, {"0 90 4A 64"}, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.device->ClearLog();
        const uint64_t start = rig.Now();
        H.Editor->SelectNone();
        if (c.state == TPlayState::Selection) H.Group().AddNote(B);
        ASSERT_TRUE(Play.SetPlayState(c.state));
        EXPECT_EQ(Play.PlayState, c.state);
        EXPECT_TRUE(H.Editor->IsPlaying() && Port.TimerOn);
        EXPECT_EQ(MidiPlayer.Owner(), Window);
        EXPECT_EQ(Play.Session, MidiPlayer.Session());
        rig.AdvanceTo(start + c.endMs - 20);
        EXPECT_EQ(rig.posts.Count(WM_MIDI_PLAY_END, Window), 0u);
        rig.AdvanceTo(start + c.endMs + 20);
        ASSERT_EQ(rig.posts.Count(WM_MIDI_PLAY_END, Window), 1u);
        Lines ons = PlayerRig::Trace(rig.device->Log(), PlayerRig::StartMs + start);
        ons.erase(std::remove_if(
                      ons.begin(), ons.end(),
                      [](const std::string& l) { return l.find(" 90 ") == std::string::npos; }),
                  ons.end());
        EXPECT_EQ(ons, c.ons);
        Deliver();
        EXPECT_EQ(Play.PlayState, TPlayState::None);
        EXPECT_EQ(H.Editor->BusyState(), TBusyState::Editing);
        EXPECT_FALSE(Port.TimerOn);
        EXPECT_EQ(Port.Position, -1);
        EXPECT_EQ(MidiPlayer.Owner(), 0u);
        rig.ExpectNothingSounding(H.Notes());
    }
}

TEST_F(PlayKinds, PlaySelectionLeavesOutCopiesMarkedDeletedAndStartsAtTheEarliest) {
    H.Group().AddNote(A);
    H.Group().AddNote(B)->SetFlags(TNoteFlags::Deleted);
    ASSERT_TRUE(Play.PlaySelectionCommand());
    rig.AdvanceTo(2000);
    EXPECT_EQ(NoteOns(), (Lines{"0 90 40 64"}));

    // Only deleted copies: nothing to play, stopped without a message.
    Play.Stop();
    H.Editor->SelectNone();
    H.Group().AddNote(B)->SetFlags(TNoteFlags::Deleted);
    EXPECT_FALSE(Play.PlaySelectionCommand());
    EXPECT_EQ(Play.PlayState, TPlayState::None);
    EXPECT_EQ(H.Editor->BusyState(), TBusyState::Editing);
    EXPECT_EQ(MidiPlayer.Owner(), 0u);
}

TEST_F(PlayKinds, LoopReplaysOnEndOfPlayButNotWhenThePlayerIsTaken) {
    Play.SetLoop(true);
    ASSERT_TRUE(Play.PlayScreenCommand());
    const uint32_t first = Play.Session;
    rig.AdvanceTo(2600);
    Deliver();
    EXPECT_EQ(Play.PlayState, TPlayState::Screen);
    EXPECT_EQ(MidiPlayer.Owner(), Window);
    EXPECT_NE(Play.Session, first);
    rig.AdvanceTo(3200);
    EXPECT_EQ(NoteOns(), (Lines{"500 90 40 64", "3100 90 40 64"}));

    // Another window takes the player: no replay, stopped.
    auto other = TPtr<TNotes>::Make();
    other->AddNote(0, 22050, 36, 0, 0, 0, 1);
    MidiPlayer.Prepare(Other, other, 100, true);
    Deliver();
    EXPECT_EQ(Play.PlayState, TPlayState::None);
    EXPECT_EQ(H.Editor->BusyState(), TBusyState::Editing);
    EXPECT_EQ(MidiPlayer.Owner(), Other);
    MidiPlayer.Stop(Other);
    rig.ExpectNothingSounding(*other);
}

TEST_F(PlayKinds, AStaleEndOfPlayIsIgnoredAndStopEndsTheLoop) {
    Play.SetLoop(true);
    ASSERT_TRUE(Play.PlayAllCommand());
    const uint32_t old = Play.Session;
    ASSERT_TRUE(Play.PlayScreenCommand()); // restarts: a new session
    EXPECT_NE(Play.Session, old);
    Play.HandleMessage({Window, WM_MIDI_PLAY_END, 0, intptr_t(old)});
    Play.HandleMessage({Window, WM_MIDI_OUT_TAKEN, 0, intptr_t(old)});
    EXPECT_EQ(Play.PlayState, TPlayState::Screen);
    EXPECT_EQ(MidiPlayer.Owner(), Window);

    Play.Stop();
    rig.AdvanceTo(6000);
    Deliver();
    EXPECT_EQ(Play.PlayState, TPlayState::None);
    EXPECT_EQ(MidiPlayer.Owner(), 0u);
}

TEST_F(EditorPlaybackTest, ARangeWithoutAnEventOfAPlayableNoteDoesNotStart) {
    // One note over the whole screen (no event inside it) and a muted one starting on screen.
    H.Add(0, Ms(20000), 40);
    H.Add(Ms(1000), Ms(1500), 42)->ClearFlags(TNoteFlags::Sound);
    Play.SetLoop(true);
    EXPECT_FALSE(Play.PlayScreenCommand());
    EXPECT_EQ(Play.PlayState, TPlayState::None);
    EXPECT_EQ(H.Editor->BusyState(), TBusyState::Editing);
    EXPECT_EQ(MidiPlayer.Owner(), 0u);
    EXPECT_EQ(rig.posts.Count(), 0u);
    // Play All reaches the long note's end event.
    EXPECT_TRUE(Play.PlayAllCommand());
}

TEST_F(PlayKinds, TheViewFollowsThePositionExceptInPlayScreen) {
    ASSERT_TRUE(Play.PlayAllCommand());
    rig.AdvanceTo(4000);
    Play.PlayPosTimerTimer();
    const int32_t t = Ms(4000);
    EXPECT_NEAR(Port.Position, t, 30);
    EXPECT_TRUE(H.Editor->IsTimeVisible(Port.Position));
    // A tenth of the width from the left, within one scroll unit (4 px).
    EXPECT_NEAR(H.Editor->XAtTime(Port.Position), 100, 4);

    Play.SetPlayState(TPlayState::Screen);
    const int32_t scroll = H.Editor->ViewState().ScrollX;
    rig.AdvanceTo(rig.Now() + 2000);
    Play.PlayPosTimerTimer();
    EXPECT_EQ(H.Editor->ViewState().ScrollX, scroll);
}

TEST_F(PlayKinds, SlowPlayTypeRestartsAtTheSlowSpeedAndStartStopToggles) {
    Play.SetSlowSpeed(50.7);
    EXPECT_EQ(Play.SlowPlaySpeed(), 50);
    ASSERT_TRUE(Play.StartStop()); // the Start/Stop mode starts as Play Screen
    EXPECT_EQ(Play.PlayState, TPlayState::Screen);
    Play.SetPlayType(TPlayType::Slow);
    EXPECT_EQ(Play.PlayState, TPlayState::Screen);
    rig.AdvanceTo(1500);
    EXPECT_EQ(NoteOns(), (Lines{"1000 90 40 64"})); // 0.5 s at half speed
    EXPECT_TRUE(Play.StartStop());
    EXPECT_EQ(Play.PlayState, TPlayState::None);

    EXPECT_TRUE(Play.SelectStartPlayMode(TPlayState::All));
    EXPECT_EQ(Play.PlayState, TPlayState::None); // not playing: only stored
    Play.StartStop();
    EXPECT_EQ(Play.PlayState, TPlayState::All);
}

TEST_F(PlayKinds, EnteringThePlayingStateEndsAScrubAndForgetsAPendingDrag) {
    TNoteMIDIStream preview([] { return std::string("MIDI Mapper"); });
    TEditorPlayback tool(*H.Editor, Other, Port, &preview);
    // A press on a note arms a drag; the Play tool leaves it armed.
    H.Press(H.Editor->XAtTime(A->Time()) + 4, EditorHarness::Row(40));
    ASSERT_TRUE(Door(*H.Editor).IsDragPending());
    H.Editor->SetEditorMode(TEditorMode::Play);
    tool.BeginScrub(Ms(600));
    EXPECT_EQ(tool.ScrubNotes().size(), 1u);
    EXPECT_EQ(preview.StartedCount(), 1u);
    ASSERT_TRUE(Door(*H.Editor).IsDragPending());
    ASSERT_TRUE(tool.PlayAllCommand());
    EXPECT_FALSE(tool.IsScrubbing());
    EXPECT_FALSE(Door(*H.Editor).IsDragPending());
    EXPECT_EQ(preview.StartedCount(), 0u);
    tool.Stop();
    preview.Close();
}

TEST_F(PlayKinds, TheScrubSoundsTheNotesItCrossesAndStopsThemAll) {
    TNoteMIDIStream preview([] { return std::string("MIDI Mapper"); });
    TEditorPlayback tool(*H.Editor, Other, Port, &preview);
    tool.BeginScrub(Ms(200));
    EXPECT_TRUE(tool.ScrubNotes().empty());
    tool.Scrub(Ms(700)); // crosses into A
    ASSERT_EQ(tool.ScrubNotes().size(), 1u);
    EXPECT_EQ(tool.ScrubNotes()[0].Key, 40);
    tool.Scrub(Ms(800)); // still on A: keeps sounding
    EXPECT_EQ(preview.StartedCount(), 1u);
    tool.Scrub(Ms(1200)); // crossed A's end in this move: still counted as crossed
    tool.Scrub(Ms(1400)); // off A
    EXPECT_TRUE(tool.ScrubNotes().empty());
    EXPECT_EQ(preview.StartedCount(), 0u);
    tool.Scrub(Ms(700));
    tool.EndScrub();
    EXPECT_EQ(preview.StartedCount(), 0u);
    EXPECT_EQ(Port.Position, -1);
    preview.Close();
    EXPECT_EQ(rig.device->StuckNotes(), Lines{});
}

TEST_F(PlayKinds, ChoosingAnotherToolEndsTheScrub) {
    TNoteMIDIStream preview([] { return std::string("MIDI Mapper"); });
    TEditorPlayback tool(*H.Editor, Other, Port, &preview);
    H.Editor->SetEditorMode(TEditorMode::Play);
    tool.BeginScrub(Ms(600));
    ASSERT_EQ(preview.StartedCount(), 1u);
    H.Editor->SetEditorMode(TEditorMode::Play); // the same tool again: the scrub goes on
    EXPECT_TRUE(tool.IsScrubbing());
    H.Editor->SetEditorMode(TEditorMode::Delete);
    EXPECT_FALSE(tool.IsScrubbing());
    EXPECT_EQ(preview.StartedCount(), 0u);
    EXPECT_EQ(Port.Position, -1);
    preview.Close();
    EXPECT_EQ(rig.device->StuckNotes(), Lines{});
}

TEST_F(PlayKinds, AFailedDeviceChangeWhilePlayingEndsPlay) {
    ASSERT_TRUE(Play.PlayAllCommand());
    rig.AdvanceTo(700);
    rig.device->FailOpen(0, MidiAllocated);
    EXPECT_EQ(SelectPlaybackDevice("Synth A"), MidiOutErrorText(MidiAllocated));
    rig.device->FailOpen(0, 0);
    Deliver();
    EXPECT_EQ(Play.PlayState, TPlayState::None);
    EXPECT_EQ(H.Editor->BusyState(), TBusyState::Editing);
    EXPECT_EQ(MidiPlayer.Owner(), 0u);
    EXPECT_EQ(SelectPlaybackDevice("MIDI Mapper"), "");
}

} // namespace

namespace {

TEST(PendingDrag, StartsOnlyWhileTheLeftButtonIsHeld) {
    EditorHarness h;
    TNote* a = h.Add(11000, 15410, 60);
    h.Press(240, EditorHarness::Row(60));
    ASSERT_TRUE(Door(*h.Editor).IsDragPending());
    h.Move(340, EditorHarness::Row(62), 0); // the button went up unseen
    EXPECT_EQ(h.Editor->EditorMode(), TEditorMode::Edit);
    EXPECT_FALSE(Door(*h.Editor).IsDragPending());
    h.Move(380, EditorHarness::Row(62));
    EXPECT_EQ(h.Editor->EditorMode(), TEditorMode::Edit);
    EXPECT_EQ(a->Key, 60);
    EXPECT_EQ(a->Time(), 11000u);

    // Held throughout: the drag starts at the first move.
    h.Press(240, EditorHarness::Row(60));
    h.Move(340, EditorHarness::Row(62));
    EXPECT_EQ(h.Editor->EditorMode(), TEditorMode::NoteDrag);
    h.Release(340, EditorHarness::Row(62));
    EXPECT_EQ(a->Key, 62);
}

} // namespace
