// The note sequencer against a manual clock and a loopback device: which messages go out, in
// which order and at which times, and that no note is left sounding or marked afterwards.

#include "midi/note_sequencer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "midi/support/player_rig.h"

namespace {

using Lines = std::vector<std::string>;

// Arbitrary id; ExpectEndedOnce looks for the same number in the posted message.
constexpr TWindowId Window = 7;

// Two units of time run through these tests: notes and Position() count in units of the time base,
// while the clock, the ticks and PlayPosition() count in milliseconds. Open() sets 22050 units per
// second, so 22050 units last 1000 ms at speed 100. The fixture leaves opening to each test,
// because notes are added first.
class SequencerTest : public ::testing::Test {
protected:
    // The key is an index 24 below the MIDI key: 36 is sent as 3C (60), 38 as 3E (62). Channels
    // count from 1, so the default channel 1 gives status bytes ending in 0, and level 0 gives the
    // full velocity 7F.
    TNote* Add(uint32_t start, uint32_t end, uint8_t key, int32_t level = 0, uint8_t program = 0,
               uint8_t channel = 1) {
        return notes->AddNote(start, end, key, level, program, 0, channel);
    }
    // A failed ASSERT here leaves just this helper, not the calling test, so the test goes on with
    // a player that is not open.
    void Open() {
        ASSERT_TRUE(player.Open(notes, 22050));
        player.SetNotify(Window, WM_MIDI_PLAY_END);
    }
    // Each bound is passed twice, in note units and in play milliseconds. The two agree at speed
    // 100; at another speed the millisecond values would have to be scaled.
    void SetRange(uint32_t fromMs, uint32_t toMs) {
        player.SetRangeStart(Ms(fromMs), fromMs);
        player.SetRangeEnd(Ms(toMs), toMs);
    }
    // Delay of the pending tick from now, -1 when none.
    int64_t PendingDelay() const {
        uint64_t due = 0;
        if (!rig.timers.NextDue(due)) return -1;
        return int64_t(due) - int64_t(rig.timers.ManualTimeMs());
    }
    // Expects exactly one post since the recorder was last cleared, so a test that plays twice
    // must clear the posts in between. Call it before Close(), as it wants the state Stopped and
    // compares with the current session. The count is an ASSERT because the next line reads the
    // first message.
    void ExpectEndedOnce() {
        ASSERT_EQ(rig.posts.Count(), 1u);
        const TWindowMessage m = rig.posts.Messages()[0];
        EXPECT_EQ(m.Window, Window);
        EXPECT_EQ(m.Message, WM_MIDI_PLAY_END);
        EXPECT_EQ(m.wParam, reinterpret_cast<uintptr_t>(&player));
        EXPECT_EQ(m.lParam, intptr_t(player.PlaySession()));
        EXPECT_EQ(player.State(), TNotesPlayer::Stopped);
        EXPECT_FALSE(player.PortOpen());
        EXPECT_EQ(rig.timers.PeriodBalance(), 0);
        EXPECT_EQ(rig.timers.PendingCount(), 0u);
    }
    // Runs after a failed ASSERT as well. Tests that have already closed the player come through
    // here too, so a second Close() has to be harmless. MidiPorts is not a member of the fixture:
    // a slot kept by one test would show up in the next.
    void TearDown() override {
        player.Close();
        rig.ExpectNothingSounding(*notes);
        EXPECT_EQ(rig.timers.PeriodBalance(), 0);
        EXPECT_EQ(MidiPorts.SlotCount(), 0u);
    }

    // Members are destroyed in reverse order, so the player goes first, while its notes and the
    // rig's timers and device still exist. Keep the rig at the top.
    PlayerRig rig;
    TPtr<TNotes> notes = TPtr<TNotes>::Make();
    TNotesPlayer player;
};

// Two notes back to back; key index 36 is MIDI key 60 (3C).
class TwoNotesTest : public SequencerTest {
protected:
    // A sounds from 0 to 1000 ms and B from 1000 to 2000 ms, so A's note-off and B's note-on fall
    // on the same moment. The player is left open and stopped.
    void SetUp() override {
        a = Add(0, 22050, 36);
        b = Add(22050, 44100, 38);
        Open();
    }
    TNote* a = nullptr;
    TNote* b = nullptr;
};

// Play() sends the events at time 0 itself, so A is marked before the clock moves, and the first
// tick is due at A's end. At 1000 the note-off goes before the note-on. Advancing to 3000, a
// second past the end, would reveal anything sent after the close.
TEST_F(TwoNotesTest, PlaysThePieceAndEndsWithSilenceCloseAndOnePost) {
    ASSERT_TRUE(player.Play());
    EXPECT_EQ(player.State(), TNotesPlayer::Playing);
    EXPECT_EQ(PendingDelay(), 1000);
    EXPECT_TRUE(a->HasFlags(TNoteFlags::Sounding));
    rig.AdvanceTo(1000);
    EXPECT_EQ(PendingDelay(), 1000);
    EXPECT_FALSE(a->HasAnyFlag(TNoteFlags::Sounding));
    EXPECT_TRUE(b->HasFlags(TNoteFlags::Sounding));
    rig.AdvanceTo(3000);
    // The program change goes out once: the channel's program did not change.
    EXPECT_EQ(rig.Trace(), (Lines{"0 open 0", "0 C0 00", "0 90 3C 7F", "1000 80 3C 00",
                                  "1000 90 3E 7F", "2000 80 3E 00", "2000 silence", "2000 close"}));
    ExpectEndedOnce();
    EXPECT_EQ(player.PlaySession(), 1u);
}

// Play begins 500 ms into A, so A's end at 1000 comes 500 ms later. From there B's end is 1000 ms
// away but the range end at 1500 just 500, and the nearer one sets the tick.
TEST_F(TwoNotesTest, RangeInsideNotesStartsNothingThatSoundsAtItsStart) {
    SetRange(500, 1500);
    ASSERT_TRUE(player.Play());
    EXPECT_EQ(PendingDelay(), 500);
    rig.AdvanceTo(500);
    EXPECT_EQ(PendingDelay(), 500); // to the range end, not to the next event
    rig.AdvanceTo(3000);
    // The note-off of A goes out although A was never started; the seek cleared the program
    // cache, so B's program is sent; B ends with the silence, not with a note-off.
    EXPECT_EQ(rig.Trace(), (Lines{"0 open 0", "500 80 3C 00", "500 C0 00", "500 90 3E 7F",
                                  "1000 silence", "1000 close"}));
    ExpectEndedOnce();
}

// UpdatePosition() takes the position from the clock: 250 ms after the start it is 250 in play
// time and Ms(250) in note units. After Stop() the clock moves on to 600, but the update leaves
// the stored value alone.
TEST_F(TwoNotesTest, PositionFollowsTheClockWhilePlaying) {
    ASSERT_TRUE(player.Play());
    rig.AdvanceTo(250);
    player.UpdatePosition();
    EXPECT_EQ(player.PlayPosition(), 250u);
    EXPECT_EQ(player.Position(), Ms(250));
    player.Stop();
    rig.AdvanceTo(600);
    player.UpdatePosition(); // not playing: the position stays
    EXPECT_EQ(player.Position(), Ms(250));
}

// The port stays open through a pause, so the trace has a single open. A had 500 ms left at the
// pause; resumed at 5000, its note-off comes at 5500 and B runs from 5500 to 6500. The program is
// sent again because resuming does not rely on what the channel was told before.
TEST_F(TwoNotesTest, PauseSilencesAndResumeGoesOnWithoutRestartingSoundingNotes) {
    ASSERT_TRUE(player.Play());
    rig.AdvanceTo(500);
    ASSERT_TRUE(player.Pause());
    EXPECT_EQ(player.State(), TNotesPlayer::Paused);
    EXPECT_TRUE(player.PortOpen());
    EXPECT_EQ(PendingDelay(), -1);
    EXPECT_FALSE(a->HasAnyFlag(TNoteFlags::Sounding));
    rig.AdvanceTo(5000); // nothing happens while paused
    ASSERT_TRUE(player.Play());
    rig.AdvanceTo(9000);
    // A is not struck again; the rest comes at the times after the pause.
    EXPECT_EQ(rig.Trace(), (Lines{"0 open 0", "0 C0 00", "0 90 3C 7F", "500 silence",
                                  "5500 80 3C 00", "5500 C0 00", "5500 90 3E 7F", "6500 80 3E 00",
                                  "6500 silence", "6500 close"}));
    ExpectEndedOnce();
}

// At half speed play times double while note units stay: position 500 ms becomes 500 x 100 / 50 =
// 1000, and the range end 2000 becomes 4000. The change silences the device and play goes on
// without another Play(). B then lasts two seconds, from 1500 to 3500.
TEST_F(TwoNotesTest, SpeedChangeWhilePlayingKeepsThePositionInNoteUnits) {
    ASSERT_TRUE(player.Play());
    rig.AdvanceTo(500);
    player.SetSpeed(50);
    EXPECT_EQ(player.Position(), Ms(500));
    EXPECT_EQ(player.PlayPosition(), 1000u);
    EXPECT_EQ(player.RangeEndPlay(), 4000u);
    EXPECT_FALSE(a->HasAnyFlag(TNoteFlags::Sounding));
    rig.AdvanceTo(9000);
    // Half a second of the piece is left to A: a whole second at half speed.
    EXPECT_EQ(rig.Trace(), (Lines{"0 open 0", "0 C0 00", "0 90 3C 7F", "500 silence",
                                  "1500 80 3C 00", "1500 C0 00", "1500 90 3E 7F", "3500 80 3E 00",
                                  "3500 silence", "3500 close"}));
    ExpectEndedOnce();
}

// Events exactly at the target belong to the play after the seek. Both A's note-off and B's
// note-on lie at 1000, so both go out at once at 200, right after the silence, and B ends a full
// second later at 1200.
TEST_F(TwoNotesTest, SeekWhilePlayingSilencesAndGoesOnFromTheTarget) {
    ASSERT_TRUE(player.Play());
    rig.AdvanceTo(200);
    player.SeekPlaying(Ms(1000), 1000); // exactly B's start: B is struck
    EXPECT_FALSE(a->HasAnyFlag(TNoteFlags::Sounding));
    EXPECT_TRUE(b->HasFlags(TNoteFlags::Sounding));
    rig.AdvanceTo(3000);
    EXPECT_EQ(rig.Trace(),
              (Lines{"0 open 0", "0 C0 00", "0 90 3C 7F", "200 silence", "200 80 3C 00",
                     "200 C0 00", "200 90 3E 7F", "1200 80 3E 00", "1200 silence", "1200 close"}));
    ExpectEndedOnce();
}

// The position 600 lies behind the new range end 500, so Play() falls back to the range start and
// strikes A at 0. A would last until 1000, but the range end cuts it with the silence and no
// note-off is sent.
TEST_F(TwoNotesTest, SeekWhileStoppedOnlyStoresAndPlayOutsideTheRangeStartsAtItsStart) {
    player.SeekPlaying(Ms(600), 600);
    EXPECT_EQ(player.Position(), Ms(600));
    EXPECT_TRUE(rig.device->Log().empty());
    player.SetRangeEnd(Ms(500), 500); // the stored position now lies after the range
    ASSERT_TRUE(player.Play());
    rig.AdvanceTo(2000);
    EXPECT_EQ(rig.Trace(),
              (Lines{"0 open 0", "0 C0 00", "0 90 3C 7F", "500 silence", "500 close"}));
}

// Choice 0 is the mapper, so choice 1 is output 0 and choice 2 is output 1; the trace shows the
// output's index. The old port is silenced and closed before the new one opens.
TEST_F(TwoNotesTest, DeviceChangeWhilePlayingGoesOnAtTheSamePlaceOnTheNewDevice) {
    ASSERT_TRUE(player.SetDevice(1)); // stopped: only remembered
    EXPECT_TRUE(rig.device->Log().empty());
    ASSERT_TRUE(player.Play());
    rig.AdvanceTo(500);
    ASSERT_TRUE(player.SetDevice(2));
    EXPECT_EQ(player.State(), TNotesPlayer::Playing);
    EXPECT_FALSE(a->HasAnyFlag(TNoteFlags::Sounding));
    rig.AdvanceTo(3000);
    EXPECT_EQ(rig.Trace(), (Lines{"0 open 0", "0 C0 00", "0 90 3C 7F", "500 silence", "500 close",
                                  "500 open 1", "1000 80 3C 00", "1000 C0 00", "1000 90 3E 7F",
                                  "2000 80 3E 00", "2000 silence", "2000 close"}));
    const auto log = rig.device->Log();
    // The first entry is the open of the old port and the last the close of the new one; different
    // handles show that the close went to the newly opened port.
    EXPECT_NE(log.front().Handle, log.back().Handle);
    ExpectEndedOnce();
}

// Output 1 is what choice 2 opens. The old port is already given up when the new one refuses, so
// play cannot go on there: the player stops and releases its timer and period, yet keeps the new
// choice.
TEST_F(TwoNotesTest, ANewDeviceThatCannotBeOpenedIsReportedAndLeavesThePlayerStopped) {
    ASSERT_TRUE(player.Play());
    rig.AdvanceTo(500);
    rig.device->FailOpen(1, MidiAllocated);
    EXPECT_FALSE(player.SetDevice(2));
    EXPECT_EQ(player.ErrorCode(), MidiAllocated);
    EXPECT_EQ(player.State(), TNotesPlayer::Stopped);
    EXPECT_FALSE(player.PortOpen());
    EXPECT_EQ(player.Device(), 2u);
    EXPECT_EQ(rig.timers.PeriodBalance(), 0);
    EXPECT_EQ(rig.timers.PendingCount(), 0u);
    // Code 0 takes the injected failure back.
    rig.device->FailOpen(1, 0);
}

// The count of 3 is the mapper plus the two synths, so 2 is the highest choice. A refused choice
// leaves the current one in place. Choosing Synth B first makes the fall back to 0 visible:
// without it, an ignored call would look the same.
TEST_F(TwoNotesTest, DeviceChoicesOutsideTheListAreRefusedAndUnknownNamesMeanTheMapper) {
    EXPECT_EQ(MidiOutDeviceCount(), 3u);
    EXPECT_FALSE(player.SetDevice(3));
    EXPECT_EQ(player.Device(), 0u);
    ASSERT_TRUE(player.SetDeviceByName("Synth B"));
    EXPECT_EQ(player.Device(), 2u);
    ASSERT_TRUE(player.SetDeviceByName("synth b")); // names match exactly
    EXPECT_EQ(player.Device(), 0u);
}

// Pausing a stopped player opens the port without playing, which is why the trace starts with an
// open. Changing the device then swaps the ports at once and sends no note.
TEST_F(TwoNotesTest, PausedPlayerChangesDeviceAndStaysPaused) {
    ASSERT_TRUE(player.Pause());
    ASSERT_TRUE(player.SetDevice(2));
    EXPECT_EQ(player.State(), TNotesPlayer::Paused);
    EXPECT_EQ(rig.Trace(), (Lines{"0 open 0", "0 silence", "0 close", "0 open 1"}));
    ASSERT_TRUE(player.Play()); // from the range start
    rig.AdvanceTo(3000);
    // Entry 4 is the first line after the four of the pause and the device change, so the paused
    // port is reused without another open. at() throws if the trace is shorter.
    EXPECT_EQ(rig.Trace().at(4), "0 C0 00");
    ExpectEndedOnce();
}

// The position 500 is already behind the new end 250, but nothing is sent at that moment: the tick
// still due at 1000 finds the range over. A's note-off at 1000 lies after the end and is not sent;
// the silence ends A.
TEST_F(TwoNotesTest, EarlierRangeEndWhilePlayingEndsAtTheNextTick) {
    ASSERT_TRUE(player.Play());
    rig.AdvanceTo(500);
    player.SetRangeEnd(Ms(250), 250);
    rig.AdvanceTo(3000);
    EXPECT_EQ(rig.Trace(),
              (Lines{"0 open 0", "0 C0 00", "0 90 3C 7F", "1000 silence", "1000 close"}));
    ExpectEndedOnce();
}

// The position 100 lies before the new start, so the change acts like a seek: silence, then the
// events at 1000 right away. B plays its full second, from 100 to 1100.
TEST_F(TwoNotesTest, LaterRangeStartWhilePlayingJumpsToIt) {
    ASSERT_TRUE(player.Play());
    rig.AdvanceTo(100);
    player.SetRangeStart(Ms(1000), 1000);
    rig.AdvanceTo(3000);
    EXPECT_EQ(rig.Trace(),
              (Lines{"0 open 0", "0 C0 00", "0 90 3C 7F", "100 silence", "100 80 3C 00",
                     "100 C0 00", "100 90 3E 7F", "1100 80 3E 00", "1100 silence", "1100 close"}));
}

// The first tick, due at 1000, lies 300 ms behind the wrap, so both the delay and the elapsed time
// are worked out across it. Trace(base) counts from this start instead of the rig's usual one,
// giving the same lines as an ordinary play.
TEST_F(TwoNotesTest, ClockWrapDuringPlayChangesNothing) {
    const uint64_t base = (uint64_t(1) << 32) - 700; // the 32-bit clock wraps 700 ms into the play
    rig.timers.SetTime(base);
    ASSERT_TRUE(player.Play());
    rig.timers.Advance(3000);
    EXPECT_EQ(rig.Trace(base),
              (Lines{"0 open 0", "0 C0 00", "0 90 3C 7F", "1000 80 3C 00", "1000 90 3E 7F",
                     "2000 80 3E 00", "2000 silence", "2000 close"}));
}

// Whatever stops, pauses or moves the play while A sounds and A's note-off is the next event,
// A's mark goes and nothing is left sounding.
TEST_F(TwoNotesTest, NoMarkOrNoteOutlivesStopPauseSeekSpeedOrDeviceChange) {
    // The actions are plain function pointers, so the lambdas cannot capture; what they need comes
    // in as the argument.
    struct Case {
        const char* name;
        void (*act)(TNotesPlayer&);
    };
    const Case cases[] = {
        {"stop", [](TNotesPlayer& p) { p.Stop(); }},
        {"pause", [](TNotesPlayer& p) { EXPECT_TRUE(p.Pause()); }},
        {"seek", [](TNotesPlayer& p) { p.SeekPlaying(Ms(500), 500); }},
        {"speed", [](TNotesPlayer& p) { p.SetSpeed(200); }},
        {"device", [](TNotesPlayer& p) { EXPECT_TRUE(p.SetDevice(2)); }},
        {"close", [](TNotesPlayer& p) { p.Close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The close case leaves the player closed, and a case placed after it needs this to start
        // again.
        if (player.State() == TNotesPlayer::Closed) Open();
        // Stopping comes first: on a stopped player the device, position and speed below are
        // merely stored, while on a playing one each would silence or reopen the port. The log is
        // cleared last, so it holds this case alone.
        player.Stop();
        player.SetDevice(0);
        player.SeekPlaying(0, 0);
        player.SetSpeed(100);
        rig.device->ClearLog();
        ASSERT_TRUE(player.Play());
        // At 400 ms A is sounding and its end at 1000 is the next event, so it has to be the
        // action, not a tick, that clears the mark.
        rig.timers.Advance(400);
        ASSERT_TRUE(a->HasFlags(TNoteFlags::Sounding));
        c.act(player);
        EXPECT_FALSE(a->HasAnyFlag(TNoteFlags::Sounding));
        EXPECT_TRUE(player.MarkedNotes().empty());
        EXPECT_EQ(rig.device->StuckNotes(), Lines{});
    }
}

// A tick can already be running when its timer is killed, and it then arrives with the old id.
// Pause and resume give the timer a new id, and PlayerTimerProc has to drop the old one, as well
// as 0, without sending, posting or changing the state.
TEST_F(TwoNotesTest, ATickWithAStaleIdDoesNothing) {
    ASSERT_TRUE(player.Play());
    const uint32_t first = player.TimerId();
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(player.Pause());
    ASSERT_TRUE(player.Play());
    ASSERT_NE(player.TimerId(), first);
    const auto before = rig.device->Log().size();
    PlayerTimerProc(first, &player); // a tick already under way when its timer was killed
    PlayerTimerProc(0, &player);
    EXPECT_EQ(rig.device->Log().size(), before);
    EXPECT_EQ(player.State(), TNotesPlayer::Playing);
    EXPECT_EQ(rig.posts.Count(), 0u);
}

// SetUp() has already opened the player, so a second Open() is refused. A successful Play() clears
// the error, while a refused call sets code 1 and its text and leaves the state as it was. Close()
// puts the time base back to 1000.
TEST_F(TwoNotesTest, WrongStatesAreRefusedWithTheirText) {
    EXPECT_FALSE(player.Open(notes, 22050));
    EXPECT_EQ(player.ErrorCode(), 1u);
    EXPECT_EQ(player.ErrorText(), "Invalid sequencer state.");
    ASSERT_TRUE(player.Play());
    EXPECT_EQ(player.ErrorText(), "");
    EXPECT_FALSE(player.Play());
    EXPECT_EQ(player.ErrorText(), "Invalid sequencer state.");
    ASSERT_TRUE(player.Pause());
    EXPECT_FALSE(player.Pause());
    EXPECT_EQ(player.ErrorCode(), 1u);
    player.Close();
    EXPECT_EQ(player.State(), TNotesPlayer::Closed);
    EXPECT_EQ(player.TimeBase(), 1000u);
    EXPECT_FALSE(player.Play());
    EXPECT_EQ(player.ErrorText(), "Invalid sequencer state.");
    EXPECT_EQ(rig.timers.PeriodBalance(), 0);
}

TEST_F(SequencerTest, SpeedScalesEveryTimeAndSpeedsBelowFivePercentCountAsFive) {
    Add(22050, 44100, 36);
    struct Case {
        int speed;
        uint64_t noteOnMs;
    };
    // 22050 x 1000 / (22050 x speed / 100), truncated.
    const Case cases[] = {{100, 1000}, {50, 2000}, {200, 500}, {400, 250},
                          {5, 20009},  {4, 20009}, {0, 20009}, {-30, 20009}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        Open();
        player.SetSpeed(c.speed);
        EXPECT_EQ(player.Speed(), std::max(c.speed, 5));
        rig.device->ClearLog();
        // The clock runs on from case to case, so times are measured from this case's start.
        const uint64_t start = rig.timers.ManualTimeMs();
        ASSERT_TRUE(player.Play());
        // One millisecond early nothing has gone out, not even the program change, which is sent
        // together with its note. One more and both are there: the program change first, the
        // note-on as message 1.
        rig.timers.Advance(c.noteOnMs - 1);
        EXPECT_EQ(rig.device->ShortMessages().size(), 0u);
        rig.timers.Advance(1);
        ASSERT_EQ(rig.device->ShortMessages().size(), 2u);
        EXPECT_EQ(rig.device->ShortMessages()[1].TimeNs / 1000000u - start, c.noteOnMs);
        player.Close();
    }
}

// The late tick catches up on everything due up to the range end, in order and all at 2600: A's
// note-off at 1000 and the second note's start at 1500. What counts is the event's place in the
// piece, so the third note is dropped although the clock is past its start too.
TEST_F(SequencerTest, ALateTickSendsNothingAfterTheRangeEnd) {
    Add(0, Ms(1000), 36);
    Add(Ms(1500), Ms(2000), 38); // starts exactly at the range end: still played
    Add(Ms(2000), Ms(2500), 40); // after the end: never sent
    Open();
    SetRange(0, 1500);
    ASSERT_TRUE(player.Play());
    // SetTime() moves the clock without running the tick that falls due; RunDue() then runs it,
    // already late.
    rig.timers.SetTime(PlayerRig::StartMs + 2600); // the tick due at 1000 comes 1.6 s late
    rig.timers.RunDue();
    EXPECT_EQ(rig.Trace(), (Lines{"0 open 0", "0 C0 00", "0 90 3C 7F", "2600 80 3C 00",
                                  "2600 90 3E 7F", "2600 silence", "2600 close"}));
    ExpectEndedOnce();
}

// An event exactly on the range end is still sent, before the silence. The next event lies at
// 60000, and a tick set for it would keep the port open for almost a minute.
TEST_F(SequencerTest, PlayEndsAtTheRangeEndEvenWhenTheNextEventIsFarBehindIt) {
    Add(0, Ms(1500), 36); // its note-off falls on the range end
    Add(Ms(60000), Ms(61000), 38);
    Open();
    SetRange(0, 1500);
    ASSERT_TRUE(player.Play());
    rig.AdvanceTo(1500);
    EXPECT_EQ(rig.Trace(), (Lines{"0 open 0", "0 C0 00", "0 90 3C 7F", "1500 80 3C 00",
                                  "1500 silence", "1500 close"}));
    ExpectEndedOnce();
}

// Play() succeeds and has ended before it returns: the port is opened, silenced and closed, and
// the message posted, without the clock moving. The range 1000 to 2000 lies between the end of one
// note and the start of the next.
TEST_F(SequencerTest, AnEmptyRangeOrAnEmptyPieceEndsAtOnce) {
    // The order matters: the first pass adds notes and clears them at its end, which leaves the
    // piece empty for the second.
    for (bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "empty piece" : "range without events");
        if (!empty) {
            Add(0, Ms(500), 36);
            Add(Ms(3000), Ms(3500), 38);
        }
        Open();
        if (!empty) SetRange(1000, 2000);
        // ExpectEndedOnce() wants exactly one post, so that of the previous pass has to go.
        rig.posts.Clear();
        rig.device->ClearLog();
        EXPECT_TRUE(player.Play());
        EXPECT_EQ(rig.Trace(), (Lines{"0 open 0", "0 silence", "0 close"}));
        ExpectEndedOnce();
        player.Close();
        notes->Clear();
    }
}

// The player remembers the last program per channel. Program 130 is above the MIDI maximum of 127
// and sends nothing. At 1000 the second note on channel 2 needs no change, while channel 3 gets
// its own C2 05. After the seek both channels get their program again, and the two notes last
// their 500 ms up to 1700.
TEST_F(SequencerTest, ProgramChangesOnlyForRealProgramsAndOnlyWhenTheChannelsProgramChanges) {
    Add(0, Ms(500), 36, 0, 130); // no program
    Add(Ms(500), Ms(1000), 38, 0, 5, 2);
    Add(Ms(1000), Ms(1500), 40, 0, 5, 2); // same channel, same program
    Add(Ms(1000), Ms(1500), 41, 0, 5, 3); // same program on another channel
    Open();
    ASSERT_TRUE(player.Play());
    rig.AdvanceTo(1200);
    player.SeekPlaying(Ms(1000), 1000); // the seek forgets the programs
    rig.AdvanceTo(5000);
    EXPECT_EQ(rig.Trace(), (Lines{"0 open 0", "0 90 3C 7F", "500 80 3C 00", "500 C1 05",
                                  "500 91 3E 7F", "1000 81 3E 00", "1000 91 40 7F", "1000 C2 05",
                                  "1000 92 41 7F", "1200 silence", "1200 81 3E 00", "1200 C1 05",
                                  "1200 91 40 7F", "1200 C2 05", "1200 92 41 7F", "1700 81 40 00",
                                  "1700 82 41 00", "1700 silence", "1700 close"}));
}

// Six notes sound over the same second and the trace holds the messages of the first alone.
// Clearing Sound, or setting MarkA or MarkB, takes a note out entirely. Channels 0 and 17 lie
// outside the MIDI channels 1 to 16: nothing can be sent for them, but the mark still comes at the
// start and goes at the end.
TEST_F(SequencerTest, MutedAndMarkedNotesStayQuietUnmarkedWhileOtherChannelsGetOnlyTheMark) {
    TNote* plain = Add(0, Ms(1000), 36);
    TNote* muted = Add(0, Ms(1000), 37);
    muted->ClearFlags(TNoteFlags::Sound);
    TNote* markA = Add(0, Ms(1000), 38);
    markA->SetFlags(TNoteFlags::MarkA);
    TNote* markB = Add(0, Ms(1000), 39);
    markB->SetFlags(TNoteFlags::MarkB);
    TNote* channel0 = Add(0, Ms(1000), 40, 0, 0, 0);
    TNote* channel17 = Add(0, Ms(1000), 41, 0, 0, 17);
    Open();
    ASSERT_TRUE(player.Play());
    EXPECT_TRUE(plain->HasFlags(TNoteFlags::Sounding));
    EXPECT_FALSE(muted->HasAnyFlag(TNoteFlags::Sounding));
    EXPECT_FALSE(markA->HasAnyFlag(TNoteFlags::Sounding));
    EXPECT_FALSE(markB->HasAnyFlag(TNoteFlags::Sounding));
    EXPECT_TRUE(channel0->HasFlags(TNoteFlags::Sounding));
    EXPECT_TRUE(channel17->HasFlags(TNoteFlags::Sounding));
    rig.AdvanceTo(2000);
    EXPECT_EQ(rig.Trace(), (Lines{"0 open 0", "0 C0 00", "0 90 3C 7F", "1000 80 3C 00",
                                  "1000 silence", "1000 close"}));
    EXPECT_TRUE(player.MarkedNotes().empty());
}

TEST_F(SequencerTest, VelocityComesFromTheLevel) {
    struct Case {
        int32_t level;
        const char* noteOn;
    };
    // The values fit 127 x (level + 2934) / 2934, rounded to the nearest and held between 0 and
    // 127. Level -1548 gives 59.99, so 60 (3C); -2922 gives 0.52, so 1, and -2923 gives 0.48, so
    // 0. A level above 0 stays at 7F.
    const Case cases[] = {{0, "90 3C 7F"},     {100, "90 3C 7F"},   {-1548, "90 3C 3C"},
                          {-1155, "90 3C 4D"}, {-2922, "90 3C 01"}, {-2923, "90 3C 00"},
                          {-2934, "90 3C 00"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        notes->Clear();
        // Program 200 is not a real program, so no program change goes out and message 0 is the
        // note-on.
        Add(0, Ms(100), 36, c.level, 200);
        Open();
        rig.device->ClearLog();
        ASSERT_TRUE(player.Play());
        ASSERT_FALSE(rig.device->MessageTexts().empty());
        EXPECT_EQ(rig.device->MessageTexts()[0], c.noteOn);
        player.Close();
    }
}

// Both Play() and Pause() have to open the port, so both report the failure. The player stays
// stopped, gives the timer period back and posts nothing, since play did not begin.
TEST_F(SequencerTest, OpeningThePortFailsWithThePlatformsCodeAndLeavesNothingHeld) {
    Add(0, Ms(500), 36);
    // The choice counts the mapper as 0, while failingDevice is an output's index, one less than
    // the choice. A failure of 0 injects nothing: in the first case the open fails because there
    // is no output at all.
    struct Case {
        std::vector<std::string> devices;
        uint32_t choice;
        uint32_t failingDevice;
        MMRESULT failure;
        MMRESULT reported;
    };
    const Case cases[] = {
        {{}, 0, 0, 0, MidiNoDriver}, // the mapper alone: bad id reads as no driver
        {{"Synth A", "Synth B"},
         2,
         1,
         MidiBadDeviceId,
         MidiBadDeviceId}, // a real choice keeps its code
        {{"Synth A"}, 1, 0, MidiAllocated, MidiAllocated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reported);
        std::vector<TLoopbackMidiOutput::Device> devices;
        for (const auto& name : c.devices)
            devices.push_back({name, TMidiDeviceKind::PortSynth});
        rig.device->SetDevices(devices);
        rig.device->FailOpen(c.failingDevice, c.failure);
        Open();
        // Accepted although the open will fail: a stopped player merely stores the choice, and the
        // port is not tried before Play().
        ASSERT_TRUE(player.SetDevice(c.choice));
        EXPECT_FALSE(player.Play());
        EXPECT_EQ(player.ErrorCode(), c.reported);
        EXPECT_EQ(player.ErrorText(), MidiOutErrorText(c.reported));
        EXPECT_EQ(player.State(), TNotesPlayer::Stopped);
        EXPECT_FALSE(player.PortOpen());
        EXPECT_EQ(rig.timers.PeriodBalance(), 0);
        EXPECT_FALSE(player.Pause());
        EXPECT_EQ(player.ErrorCode(), c.reported);
        EXPECT_EQ(rig.posts.Count(), 0u);
        rig.device->FailOpen(c.failingDevice, 0);
        player.Close();
        player.SetDevice(0);
    }
}

TEST_F(SequencerTest, TimerFailures) {
    Add(0, Ms(500), 36);
    Add(Ms(500), Ms(1000), 38);
    Open();
    // The timer is prepared before the port is opened, so when its capabilities or its period
    // cannot be had, the device log stays empty and there is nothing to close.
    rig.timers.FailDevCaps(true);
    EXPECT_FALSE(player.Play());
    EXPECT_EQ(player.ErrorText(), "Can't start timer.");
    rig.timers.FailDevCaps(false);
    rig.timers.FailBeginPeriod(true);
    EXPECT_FALSE(player.Pause());
    EXPECT_EQ(player.ErrorText(), "Can't start timer.");
    rig.timers.FailBeginPeriod(false);
    EXPECT_TRUE(rig.device->Log().empty());

    // The first tick cannot be scheduled: play ends (and says so) at once.
    rig.timers.RefuseEvents(true);
    // The note at 0 is sent before the next tick is requested, so it is already sounding when the
    // request is refused. It has to be silenced and the port closed, and the window is told even
    // though Play() itself returns false.
    EXPECT_FALSE(player.Play());
    EXPECT_EQ(player.ErrorCode(), 1u);
    EXPECT_EQ(player.ErrorText(), "Can't set timer event.");
    EXPECT_EQ(rig.Trace(), (Lines{"0 open 0", "0 C0 00", "0 90 3C 7F", "0 silence", "0 close"}));
    ExpectEndedOnce();
    rig.timers.RefuseEvents(false);

    // A tick that cannot schedule the next ends play quietly: a post, no error.
    rig.posts.Clear();
    rig.device->ClearLog();
    // One event is granted, the tick at 500 that Play() asks for. That tick sends its messages,
    // fails to get the next one and ends play with the second note just struck, so the silence has
    // to end it.
    rig.timers.RefuseEventsAfter(1);
    ASSERT_TRUE(player.Play());
    rig.AdvanceTo(500);
    EXPECT_EQ(rig.Trace(), (Lines{"0 open 0", "0 C0 00", "0 90 3C 7F", "500 80 3C 00",
                                  "500 90 3E 7F", "500 silence", "500 close"}));
    EXPECT_EQ(player.ErrorCode(), 0u);
    ExpectEndedOnce();
}

// The session number travels in lParam, so a receiver can tell a post of an earlier opening from
// one of the current. It goes up by one with Open(), not with Play(): the number read before the
// first play is the one its post carries.
TEST_F(SequencerTest, EachOpenStartsANewPlaySession) {
    Add(0, Ms(100), 36);
    Open();
    const uint32_t first = player.PlaySession();
    ASSERT_TRUE(player.Play());
    rig.AdvanceTo(200);
    player.Close();
    Open();
    ASSERT_TRUE(player.Play());
    rig.AdvanceTo(400);
    const auto posts = rig.posts.Messages();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].lParam, intptr_t(first));
    EXPECT_EQ(posts[1].lParam, intptr_t(first + 1));
}

// --- an output that schedules timestamped messages itself ---

constexpr uint64_t QueueLeadNs = 100000000; // 100 ms, as the ALSA back end takes

// One piece on four channels: program changes, a muted note, a note on channel 0, notes that
// overlap pauses and seeks, and gaps longer than the lead.
void AddQueuePiece(TNotes& notes) {
    // Starts lie 27 or 42 ms apart and lengths run from 60 to 330 ms, so several notes overlap at
    // a time. A key returns on the same channel 20 notes later, about 740 ms on, long after its
    // last note has ended. As 4 and 5 share no factor, each of the four channels gets both
    // programs.
    for (uint32_t k = 0; k < 40; ++k) {
        const uint32_t start = Ms(k * 37 + (k % 3) * 5);
        notes.AddNote(start, start + Ms(60 + (k % 4) * 90), uint8_t(30 + k % 20), -int32_t(k * 40),
                      uint8_t(k % 5 == 0 ? 7 : 3), 0, uint8_t(1 + k % 4));
    }
    notes.AddNote(Ms(2000), Ms(2600), 40, 0, 9, 0, 2); // after a gap of half a second
    notes.AddNote(Ms(300), Ms(900), 41, 0, 3, 0, 0);   // marked, never sent
    TNote* muted = notes.AddNote(Ms(400), Ms(500), 42, 0, 3, 0, 1);
    muted->ClearFlags(TNoteFlags::Sound);
}

// One action, run 700 ms into the piece. It gets the rig as well, so that it can let time pass
// between two commands, as the pause does.
struct TQueueScript {
    const char* name;
    void (*act)(TNotesPlayer&, PlayerRig&);
};

// What one run leaves behind, in a form that can be compared directly between two runs.
struct TPlayed {
    std::vector<std::string> trace;
    std::vector<std::string> marks; // the marked notes after every millisecond
    std::vector<std::string> stuck;
    std::size_t posts = 0;
};

// Plays the piece on a rig of its own, so two runs of a script start from the same clock and an
// empty log and can be compared line by line. A lead of 0 means messages are sent at their time.
// Both outputs get the lead, because one script moves to the second.
TPlayed PlayScript(const TQueueScript& script, uint64_t leadNs) {
    PlayerRig rig;
    rig.device->SetScheduleLead(0, leadNs);
    rig.device->SetScheduleLead(1, leadNs);
    auto notes = TPtr<TNotes>::Make();
    AddQueuePiece(*notes);
    TPlayed played;
    {
        TNotesPlayer player;
        EXPECT_TRUE(player.Open(notes, 22050));
        player.SetNotify(Window, WM_MIDI_PLAY_END);
        EXPECT_TRUE(player.Play());
        // Records which notes are marked, by index and with the current time, so a mark that comes
        // or goes even one millisecond off makes the runs differ.
        auto sample = [&] {
            std::string marked;
            for (int i = 0; i < notes->Notes().Size(); ++i)
                if (notes->Notes()[i]->HasAnyFlag(TNoteFlags::Sounding))
                    marked += std::to_string(i) + " ";
            played.marks.push_back(std::to_string(rig.Now()) + ": " + marked);
        };
        // Each pass samples before it advances, so times 0 to 699 are sampled and the action comes
        // at 700.
        for (int ms = 0; ms < 700; ++ms, rig.timers.Advance(1))
            sample();
        script.act(player, rig);
        // Long enough for the piece, which ends at 2600, except at half speed: there 3500 ms cover
        // 1750 ms of it, up to 2450. Close() then cuts the note that sounds from 2000 to 2600, so
        // closing during play is compared too.
        for (int ms = 0; ms < 3500; ++ms, rig.timers.Advance(1))
            sample();
        // Closing before the trace is read puts the silence and close it causes into the
        // comparison.
        player.Close();
        played.trace = rig.Trace();
        played.stuck = rig.device->StuckNotes();
        played.posts = rig.posts.Count();
        for (int i = 0; i < notes->Notes().Size(); ++i)
            EXPECT_FALSE(notes->Notes()[i]->HasAnyFlag(TNoteFlags::Sounding))
                << "note " << i << " still marked";
        EXPECT_EQ(rig.device->ScheduledCount(), 0u); // nothing is left to sound after the player
    }
    return played;
}

// Handed over ahead of time, every message still sounds at the moment it sounds when sent at its
// time, every mark comes and goes at the same moment, and silencing drops exactly what was handed
// over and has not sounded yet, through pause, resume, seek, speed and device changes.
TEST(QueuedOutput, SoundsAndMarksExactlyAsMessagesSentAtTheirTime) {
    const TQueueScript scripts[] = {
        {"plays through", [](TNotesPlayer&, PlayerRig&) {}},
        {"pause and resume",
         [](TNotesPlayer& p, PlayerRig& rig) {
             EXPECT_TRUE(p.Pause());
             rig.timers.Advance(250);
             EXPECT_TRUE(p.Play());
         }},
        {"seek back", [](TNotesPlayer& p, PlayerRig&) { p.SeekPlaying(Ms(120), 120); }},
        {"seek ahead", [](TNotesPlayer& p, PlayerRig&) { p.SeekPlaying(Ms(1290), 1290); }},
        {"half speed", [](TNotesPlayer& p, PlayerRig&) { p.SetSpeed(50); }},
        {"other device", [](TNotesPlayer& p, PlayerRig&) { EXPECT_TRUE(p.SetDevice(2)); }},
        {"stop", [](TNotesPlayer& p, PlayerRig&) { p.Stop(); }},
        {"later range start", [](TNotesPlayer& p, PlayerRig&) { p.SetRangeStart(Ms(1000), 1000); }},
    };
    for (const TQueueScript& script : scripts) {
        SCOPED_TRACE(script.name);
        const TPlayed direct = PlayScript(script, 0);
        // With the lead, messages up to about 800 are already handed over when the action comes at
        // 700. Those have to be dropped and, where play goes on, handed over again for their new
        // times, or the trace would show extra or missing lines against the direct run.
        const TPlayed queued = PlayScript(script, QueueLeadNs);
        EXPECT_EQ(queued.trace, direct.trace);
        EXPECT_EQ(queued.marks, direct.marks);
        EXPECT_EQ(queued.stuck, Lines{});
        EXPECT_EQ(direct.stuck, Lines{});
        EXPECT_EQ(queued.posts, direct.posts);
    }
}

// The lead is set before the player opens a port, on both outputs. The piece is left to the tests,
// as in SequencerTest.
class QueuedOutputTest : public SequencerTest {
protected:
    void SetUp() override {
        rig.device->SetScheduleLead(0, QueueLeadNs);
        rig.device->SetScheduleLead(1, QueueLeadNs);
    }
};

// Whether a note plays is decided when its messages are handed over: a note muted after that
// still sounds and gets its mark, and ends at its end (not only when play stops); one muted
// before neither sounds nor is marked.
TEST_F(QueuedOutputTest, MutingAfterTheHandOverKeepsSoundAndMarkTogether) {
    Add(0, Ms(200), 36);
    TNote* early = Add(Ms(1000), Ms(1200), 38);
    TNote* late = Add(Ms(2000), Ms(2200), 40);
    Open();
    ASSERT_TRUE(player.Play());
    rig.AdvanceTo(950); // the first note's end and the second's messages are handed over
    // With a lead of 100 ms the note-on at 1000 was handed over at 900. Its note-off at 1200 is
    // not due for that before 1100, and no program change is needed, so a single message waits.
    EXPECT_EQ(rig.device->ScheduledCount(), 1u); // the note-on at 1000
    early->ClearFlags(TNoteFlags::Sound);
    late->ClearFlags(TNoteFlags::Sound); // before its hand-over at 1900
    rig.AdvanceTo(1000);
    EXPECT_TRUE(early->HasFlags(TNoteFlags::Sounding));
    rig.AdvanceTo(1200);
    EXPECT_FALSE(early->HasAnyFlag(TNoteFlags::Sounding));
    // Inside the time of the late note, 2000 to 2200, where a mark would show. Although muted, the
    // note still counts for the length of the piece: the silence comes at 2200, not at 1200.
    rig.AdvanceTo(2100);
    EXPECT_FALSE(late->HasAnyFlag(TNoteFlags::Sounding));
    rig.AdvanceTo(3000);
    EXPECT_EQ(rig.Trace(), (Lines{"0 open 0", "0 C0 00", "0 90 3C 7F", "200 80 3C 00",
                                  "1000 90 3E 7F", "1200 80 3E 00", "2200 silence", "2200 close"}));
    ExpectEndedOnce();
}

// A range end brought forward while playing drops what was handed over for a time after it.
TEST_F(QueuedOutputTest, AnEarlierRangeEndDropsWhatWasHandedOverForLater) {
    // A note every 10 ms, 5 ms long. At 500 the messages up to about 600 are handed over, an on
    // and an off for each of some ten notes, so plenty lies behind the new end at 520.
    for (uint32_t k = 0; k < 100; ++k)
        Add(Ms(k * 10), Ms(k * 10 + 5), uint8_t(30 + k % 10));
    Open();
    ASSERT_TRUE(player.Play());
    rig.AdvanceTo(500);
    EXPECT_GT(rig.device->ScheduledCount(), 10u);
    player.SetRangeEnd(Ms(520), 520);
    rig.AdvanceTo(2000);
    for (const auto& m : rig.device->ShortMessages()) {
        // The high half of the status byte is the kind of message, the low half the channel; 0x90
        // is a note-on. A start at exactly 520 is allowed, as the range end belongs to the range.
        if ((m.Status() & 0xF0) == 0x90) {
            EXPECT_LE(m.TimeNs / 1000000u - PlayerRig::StartMs, 520u);
        }
    }
    ExpectEndedOnce();
}

// The real timer thread against the interface thread: commands, position reads and flag reads
// while ticks run. Run under the thread sanitizer in CI.
TEST(SequencerThreads, CommandsWhileTicksRunAndDestructionWhilePlaying) {
    TTimerService timers(TTimerService::Mode::Real);
    TScopedTimerService timerScope(timers);
    auto device =
        std::make_shared<TLoopbackMidiOutput>(std::vector<std::string>{"Synth A", "Synth B"});
    TScopedMidiOutputBackend deviceScope(device);
    TWindowMessageRecorder posts;
    TScopedWindowMessageSink postScope(posts);

    auto notes = TPtr<TNotes>::Make();
    // 44 units at 22050 per second are about 2 ms and 200 units about 9 ms. The whole piece lasts
    // some 800 ms, longer than the loop below, so ticks keep coming while the commands run.
    for (uint32_t i = 0; i < 400; ++i) // a note every 2 ms on four channels
        notes->AddNote(i * 44, i * 44 + 200, uint8_t(20 + i % 40), 0, uint8_t(i % 3), 0,
                       uint8_t(1 + i % 4));

    // Held by pointer so that the test can destroy it at a chosen moment, with play still running.
    auto player = std::make_unique<TNotesPlayer>();
    ASSERT_TRUE(player->Open(notes, 22050));
    player->SetNotify(Window, WM_MIDI_PLAY_END);
    ASSERT_TRUE(player->Play());
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    for (int round = 0; std::chrono::steady_clock::now() < until; ++round) {
        player->UpdatePosition();
        (void)player->Position();
        uint32_t marked = 0;
        // The values are thrown away; the reads count, as the timer thread sets and clears the
        // same flags meanwhile.
        for (int i = 0; i < notes->Notes().Size(); ++i) // what painting reads
            marked += notes->Notes()[i]->HasAnyFlag(TNoteFlags::Sounding);
        (void)marked;
        // A cycle of 40 rounds: paused at 10, resumed at 12, then a seek, a speed change and a
        // device change. Speed and device alternate over 80 rounds, so each cycle really changes
        // them. Return values are ignored, since a command may meet a state that refuses it.
        switch (round % 40) {
        case 10:
            player->Pause();
            break;
        case 12:
            player->Play();
            break;
        case 20:
            // The target's play time depends on the current speed, 100 or 150, so the player
            // converts it.
            player->SeekPlaying(Ms(100), player->PlayTime(Ms(100)));
            break;
        case 30:
            player->SetSpeed(round % 80 == 30 ? 150 : 100);
            break;
        case 35:
            player->SetDevice(round % 80 == 35 ? 2 : 1);
            break;
        default:
            break;
        }
        // Starts again after play has ended or a command has left the player stopped; a paused
        // player waits for its resume in the cycle.
        if (player->State() != TNotesPlayer::Playing && player->State() != TNotesPlayer::Paused)
            player->Play();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // Play() resumes a paused or stopped player and refuses a playing one, so either outcome means
    // that play is running before the player is destroyed.
    ASSERT_TRUE(player->Play() || player->State() == TNotesPlayer::Playing);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    player.reset(); // while playing: closes, then waits for a tick under way
    // Checked with the player gone: no timer may remain that would call into it, and its period,
    // port slot, notes and marks have to be given back by the destructor alone.
    EXPECT_EQ(timers.PendingCount(), 0u);
    EXPECT_EQ(timers.PeriodBalance(), 0);
    EXPECT_EQ(device->StuckNotes(), Lines{});
    EXPECT_EQ(MidiPorts.SlotCount(), 0u);
    for (int i = 0; i < notes->Notes().Size(); ++i)
        EXPECT_FALSE(notes->Notes()[i]->HasAnyFlag(TNoteFlags::Sounding));
}

} // namespace
