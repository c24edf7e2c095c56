// The tapping tool without a window: the tap keys, the tap time with latency and speed, the bar
// lines a run puts in, its one undo step, the play type around the tool and the player's
// messages ending a run, on the manual clock and the loopback output.

#include "noteeditor/tapping.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "midi/global_player.h"
#include "midi/support/player_rig.h"
#include "noteeditor/bar_processor.h"
#include "noteeditor/editor_playback.h"
#include "noteeditor/support/editor_harness.h"

namespace {

TEST(TapKeys, TheVirtualKeySet) {
    struct Case {
        int vk;
        bool taps;
    };
    const Case cases[] = {
        // clang-format off
        {0x1F, false}, {0x20, true},  {0x2F, true},  {0x30, true},  {0x5A, true},  {0x5B, false},
        {0x5C, false}, {0x5D, false}, {0x5E, true},  {0x5F, false}, {0x60, true},  {0x6F, true},
        {0x70, false}, {0x71, true},  {0x87, true},  {0x88, false}, {0xB9, false}, {0xBA, true},
        {0xC0, true},  {0xC1, false}, {0xDA, false}, {0xDB, true},  {0xDF, true},  {0xE0, false},
        {0xE2, false}, {0x1B, false}, {0x0D, false}, {0x10, false}, {0, false},    {-1, false},
        // clang-format on
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsTapKey(c.vk), c.taps) << std::hex << c.vk;
}

TEST(TapKeys, PhysicalKeysMapByTheirPlace) {
    struct Case {
        const char* key;
        uint32_t inputCode; // Linux input code; XKB adds 8
        int vk;
        bool taps;
    };
    const Case cases[] = {
        // clang-format off
        {"Esc", 1, 0x1B, false},       {"1", 2, 0x31, true},          {"0", 11, 0x30, true},
        {"Q", 16, 'Q', true},          {"A", 30, 'A', true},          {"M", 50, 'M', true},
        {"space", 57, 0x20, true},     {"Enter", 28, 0x0D, false},    {"Tab", 15, 0x09, false},
        {"left Shift", 42, 0x10, false}, {"left Ctrl", 29, 0x11, false}, {"Caps Lock", 58, 0x14, false},
        {"F1", 59, 0x70, false},       {"F2", 60, 0x71, true},        {"F12", 88, 0x7B, true},
        {"F24", 194, 0x87, true},      {"left Meta", 125, 0x5B, false}, {"Menu", 127, 0x5D, false},
        {"Sleep", 142, 0x5F, false},   {"ISO <>", 86, 0xE2, false},   {";", 39, 0xBA, true},
        {"`", 41, 0xC0, true},         {"[", 26, 0xDB, true},         {"'", 40, 0xDE, true},
        {"keypad 0", 82, 0x60, true},  {"keypad /", 98, 0x6F, true},  {"keypad Enter", 96, 0x0D, false},
        {"Home", 102, 0x24, true},     {"Delete", 111, 0x2E, true},   {"Pause", 119, 0x13, false},
        // clang-format on
        {"keypad =", 117, 0, false},
        {"unknown", 300, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VirtualKeyOfKeyCode(c.inputCode + 8), c.vk) << c.key;
        EXPECT_EQ(IsTapKey(VirtualKeyOfKeyCode(c.inputCode + 8)), c.taps) << c.key;
    }
    EXPECT_EQ(VirtualKeyOfKeyCode(0), 0);
    EXPECT_EQ(VirtualKeyOfKeyCode(7), 0);
}

TEST(TapTimes, LatencyIsRealTimeSoTheSpeedScalesIt) {
    struct Case {
        uint32_t ms;
        int32_t latency;
        int speed;
        int64_t samples;
    };
    const Case cases[] = {
        {2000, 100, 100, 41895},                         // 1900 ms
        {2000, 0, 100, 44100},   {2000, 100, 50, 42997}, // 1950 ms of the piece, 42997.5 truncated
        {1000, 33, 10, 21977},                           // 996.7 ms: 21977.235
        {50, 100, 100, -1102}, // before the start: -1102.5 truncated toward zero
        {0, 0, 100, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TapTime(c.ms, c.latency, c.speed), c.samples)
            << c.ms << " " << c.latency << " " << c.speed;
}

constexpr TWindowId Window = 31;

struct FakePort : TEditorPlaybackPort {
    void ShowPlayPosition(int32_t time) override { Position = time; }
    void HidePlayPosition() override { Position = -1; }
    int32_t Position = -1;
};

using Bars = std::vector<std::pair<uint32_t, int32_t>>; // position, beats

// A 30 s piece with notes to its end, played from time 0; taps with a MIDI latency of 100 ms.
class TappingRun : public ::testing::Test {
protected:
    static constexpr int32_t LatencyMs = 100;
    void SetUp() override {
        Note = H.Add(Ms(100), Ms(29000), 40);
        H.Notes().Numerator = 3;
    }
    void TearDown() override {
        T.StopTapping();
        MidiPlayer.Release(MidiPlayer.Owner());
        rig.ExpectNothingSounding(H.Notes());
    }
    // Taps when the clock stands at ms since the run started.
    void TapAt(uint64_t ms) {
        rig.AdvanceTo(Start + ms);
        T.TapBar(LatencyMs);
    }
    bool Begin(int speed = 100, bool show = true) {
        Start = rig.Now();
        return T.StartTapping(show, false, speed);
    }
    Bars Now() const {
        Bars out;
        for (auto& [p, info] : H.Notes().Bars)
            out.emplace_back(p, info.Beats);
        return out;
    }
    // Delivers the posts to this window as the dispatcher would: the tool first.
    void Deliver() {
        const auto posts = rig.posts.Messages();
        rig.posts.Clear();
        for (const auto& m : posts)
            if (m.Window == Window && !T.HandleMessage(m)) Play.HandleMessage(m);
    }

    PlayerRig rig;
    EditorHarness H;
    FakePort Port;
    TEditorPlayback Play{*H.Editor, Window, Port};
    TBarProcessor P{H.Doc->Notes, &H.Editor->ViewState(), &H.Editor->UndoManager()};
    TEditorTapping T{*H.Editor, Play, P};
    uint64_t Start = 0;
    TNote* Note = nullptr;
};

TEST_F(TappingRun, TapsAtFullAndHalfSpeedLandWhereTheyWereHeard) {
    struct Case {
        int speed;
        uint64_t tapMs;
        uint32_t bar;
    };
    // At 50 % the player is at 2000 ms of the piece after 4000 ms; the 100 ms latency covers 50 ms.
    const Case cases[] = {{100, 2000, 41895}, {50, 4000, 42997}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        H.Notes().Bars.clear();
        ASSERT_TRUE(Begin(c.speed));
        EXPECT_EQ(Play.PlayType, c.speed == 100 ? TPlayType::Normal : TPlayType::Slow);
        EXPECT_EQ(MidiPlayer.Player().Speed(), c.speed);
        EXPECT_EQ(Play.PlayState, TPlayState::FromScreenStart);
        H.Doc->Saved = 1;
        TapAt(c.tapMs);
        EXPECT_EQ(Now(), (Bars{{c.bar, 3}}));
        EXPECT_EQ(H.Doc->Saved, 0) << "a tap modifies the document";
        T.StopTapping();
        EXPECT_EQ(Play.PlayState, TPlayState::None);
        EXPECT_FALSE(T.IsTapping());
    }
}

TEST_F(TappingRun, EachTapReplacesTheBarsSinceThePreviousOne) {
    for (uint32_t p : {0u, 30000u, 50000u, 60000u, 88200u, 90000u})
        H.Notes().Bars.AddBar(p, 4);
    ASSERT_TRUE(Begin());
    TapAt(50);   // within the latency: the bar goes to 0 and replaces the one there
    TapAt(2000); // 41895: 30000 goes, 0 stays
    TapAt(4100); // 88200: 50000 and 60000 go; 88200 itself is replaced
    EXPECT_EQ(Now(), (Bars{{0, 3}, {41895, 3}, {88200, 3}, {90000, 4}}));
    TapAt(20000); // 438795: 90000 goes
    const uint32_t last = 438795;
    EXPECT_EQ(Now(), (Bars{{0, 3}, {41895, 3}, {88200, 3}, {last, 3}}));
    EXPECT_EQ(T.PreviousTapTime(), last);
    T.StopTapping();
    H.Editor->UndoManager().Undo();
    EXPECT_EQ(Now(), (Bars{{0, 4}, {30000, 4}, {50000, 4}, {60000, 4}, {88200, 4}, {90000, 4}}));
    EXPECT_FALSE(H.Editor->UndoManager().CanUndo()) << "the whole run is one step";
    H.Editor->UndoManager().Redo();
    EXPECT_EQ(Now(), (Bars{{0, 3}, {41895, 3}, {88200, 3}, {last, 3}}));
}

TEST_F(TappingRun, ATapPastThePieceEndAddsNothing) {
    ASSERT_TRUE(Begin());
    TapAt(1000);
    const Bars one = Now();
    ASSERT_EQ(one.size(), 1u);
    // The player still plays here, but the tap lands after the (now shorter) piece.
    H.Doc->Length = Ms(2000);
    TapAt(2500);
    EXPECT_EQ(Now(), one);
    EXPECT_EQ(T.PreviousTapTime(), one[0].first);
}

TEST_F(TappingRun, ATapNearABarTheRunJustRemovedRecordsNoRemovalOfIt) {
    // 44000 is removed by the range 0..44100; the view, not refreshed while the position is
    // hidden, would still show it within 110 samples of the tap.
    for (uint32_t p : {0u, 44000u})
        H.Notes().Bars.AddBar(p, 4);
    H.Editor->UpdateVisibleBars();
    ASSERT_TRUE(Begin(100, false));
    TapAt(100);  // 0
    TapAt(2100); // 44100
    EXPECT_EQ(Now(), (Bars{{0, 3}, {44100, 3}}));
    T.StopTapping();
    // Every removal in the step names a bar that stood there: 0 (the first tap's) and 44000.
    std::vector<uint32_t> removed;
    for (const TBarRecord& e : P.GetEntries())
        if (e.Kind == TBarProcessor::KindRemoved) removed.push_back(e.OldBar.Position);
    EXPECT_EQ(removed, (std::vector<uint32_t>{0, 44000}));
    H.Editor->UndoManager().Undo();
    EXPECT_EQ(Now(), (Bars{{0, 4}, {44000, 4}}));
}

TEST_F(TappingRun, ARunWithoutATapLeavesNoStepAndTwoRunsLeaveTwo) {
    ASSERT_TRUE(Begin());
    rig.AdvanceTo(Start + 500);
    T.StopTapping();
    EXPECT_FALSE(H.Editor->UndoManager().CanUndo());
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(Begin());
        TapAt(1000 + run * 1000);
        T.StopTapping();
    }
    H.Editor->UndoManager().Undo();
    EXPECT_EQ(Now().size(), 1u);
    H.Editor->UndoManager().Undo();
    EXPECT_TRUE(Now().empty());
    EXPECT_FALSE(H.Editor->UndoManager().CanUndo());
}

TEST_F(TappingRun, TheEndOfPlayEndsTheRunAndAnOlderPlaysMessageDoesNot) {
    int ended = 0;
    T.PlaybackEnded = [&] { ++ended; };
    Play.SetLoop(true); // loop playback does not apply to a run
    ASSERT_TRUE(Begin());
    const uint32_t session = Play.Session;
    // A message of an earlier play is dropped.
    EXPECT_TRUE(T.HandleMessage({Window, WM_MIDI_PLAY_END, 0, intptr_t(session - 1)}));
    EXPECT_TRUE(T.IsRunning());
    TapAt(1000);
    rig.AdvanceTo(Start + 29500);
    ASSERT_EQ(rig.posts.Count(WM_MIDI_PLAY_END, Window), 1u);
    Deliver();
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(T.IsTapping());
    EXPECT_EQ(Play.PlayState, TPlayState::None);
    EXPECT_EQ(MidiPlayer.Owner(), 0u);
    EXPECT_TRUE(H.Editor->UndoManager().CanUndo());
    // Without the tapping flag the messages are playback's again.
    EXPECT_FALSE(T.HandleMessage({Window, WM_MIDI_PLAY_END, 0, intptr_t(session)}));
}

TEST_F(TappingRun, ThePlayerTakenEndsTheRunWithoutReplay) {
    ASSERT_TRUE(Begin());
    TapAt(1000);
    MidiPlayer.Prepare(77, H.Doc->Notes, 100, true); // another window takes the player
    Deliver();
    EXPECT_FALSE(T.IsTapping());
    EXPECT_EQ(Play.PlayState, TPlayState::None);
    EXPECT_EQ(MidiPlayer.Owner(), 77u);
    MidiPlayer.Release(77);
}

TEST_F(TappingRun, TheToolPutsThePlayTypeBackAsItWasBeforeItsFirstRun) {
    Play.SetSlowSpeed(70);
    int runs = 0;
    T.ShowTappingTool([&] {
        EXPECT_TRUE(T.IsTapping());
        EXPECT_EQ(Play.SlowPlaySpeed(), 100) << "the tool's speed while its flag is set";
        ASSERT_TRUE(Begin(50));
        EXPECT_EQ(Play.SlowPlaySpeed(), 50);
        T.StopTapping();
        ASSERT_TRUE(Begin(100));
        EXPECT_EQ(Play.PlayType, TPlayType::Normal);
        TapAt(500);
        ++runs;
        // Closing stops the run that still goes.
    });
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(T.IsTapping());
    EXPECT_EQ(Play.PlayState, TPlayState::None);
    EXPECT_EQ(Play.PlayType, TPlayType::Normal);
    EXPECT_EQ(Play.SlowPlaySpeed(), 70);
    EXPECT_TRUE(H.Editor->UndoManager().CanUndo());
    // Opened from the slow type: a run at 100 % and the close bring it back.
    Play.SetPlayType(TPlayType::Slow);
    T.ShowTappingTool([&] {
        ASSERT_TRUE(Begin(100));
        EXPECT_EQ(Play.PlayType, TPlayType::Normal);
        T.StopTapping();
    });
    EXPECT_EQ(Play.PlayType, TPlayType::Slow);
}

TEST_F(TappingRun, WithoutShowPositionTheLineStaysHiddenUntilTheRunStops) {
    ASSERT_TRUE(Begin(100, false));
    rig.AdvanceTo(Start + 500);
    Play.PlayPosTimerTimer();
    EXPECT_EQ(Port.Position, -1);
    TapAt(1000);
    EXPECT_EQ(Port.Position, -1);
    T.StopTapping();
    EXPECT_EQ(Port.Position, -1);
    ASSERT_TRUE(Begin(100, true));
    rig.AdvanceTo(Start + 500);
    Play.PlayPosTimerTimer();
    EXPECT_GT(Port.Position, 0);
}

TEST_F(TappingRun, NothingToPlayStartsNoRun) {
    Note->SetFlagWord(Note->FlagWord() & ~TNoteFlags::Sound); // muted: nothing sounds
    EXPECT_FALSE(Begin());
    EXPECT_FALSE(T.IsRunning());
    EXPECT_FALSE(P.IsOuterGroupOpen());
    T.TapBar(LatencyMs);
    EXPECT_TRUE(Now().empty());
}

} // namespace
