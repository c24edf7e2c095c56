// The global player: ownership between windows, the two window messages with their play-session
// numbers, ms conversions, device selection and errors, on a manual clock and a loopback device.

#include "midi/global_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "midi/support/player_rig.h"

namespace {

using Lines = std::vector<std::string>;

// Window ids need to differ from each other and from 0, which Owner() returns when no window holds
// the player.
constexpr TWindowId A = 11;
constexpr TWindowId B = 12;

// The tests share the process-wide MidiPlayer, so what one leaves behind would reach the next:
// TearDown frees it and puts the device choice back before it checks for hanging notes, timer
// periods and port slots.
class GlobalPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Times are in units of 1/22050 second, so the two notes fill 0 to 1000 ms and 1000 to
        // 2000 ms. The traces show them 24 higher: 36 becomes 60 (3C) and 38 becomes 62 (3E).
        notes->AddNote(0, 22050, 36, 0, 0, 0, 1);
        notes->AddNote(22050, 44100, 38, 0, 0, 0, 1);
    }
    void TearDown() override {
        MidiPlayer.Release(MidiPlayer.Owner()); // frees the player without a message
        MidiPlayer.SelectDevice("MIDI Mapper");
        rig.ExpectNothingSounding(*notes);
        EXPECT_EQ(rig.timers.PeriodBalance(), 0);
        EXPECT_EQ(MidiPorts.SlotCount(), 0u);
    }
    TNotesPlayer& Seq() { return MidiPlayer.Player(); }
    std::vector<TWindowMessage> Posts(uint32_t message) const {
        std::vector<TWindowMessage> out;
        for (const auto& m : rig.posts.Messages())
            if (m.Message == message) out.push_back(m);
        return out;
    }

    PlayerRig rig;
    TPtr<TNotes> notes = TPtr<TNotes>::Make();
};

TEST_F(GlobalPlayerTest, PrepareWithoutCuePlaysAtOnceAndTheEndIsPostedToTheOwner) {
    MidiPlayer.Prepare(A, notes, 100, false);
    EXPECT_EQ(MidiPlayer.Owner(), A);
    EXPECT_EQ(Seq().State(), TNotesPlayer::Playing);
    EXPECT_EQ(Seq().TimeBase(), 22050u);
    rig.AdvanceTo(3000);
    EXPECT_EQ(rig.Trace(), (Lines{"0 open 0", "0 C0 00", "0 90 3C 7F", "1000 80 3C 00",
                                  "1000 90 3E 7F", "2000 80 3E 00", "2000 silence", "2000 close"}));
    const auto ends = Posts(WM_MIDI_PLAY_END);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].Window, A);
    // The end message names the sequencer in wParam, while the taken message names MidiPlayer
    // itself; lParam is the session number in both.
    EXPECT_EQ(ends[0].wParam, reinterpret_cast<uintptr_t>(&MidiPlayer.Player()));
    EXPECT_EQ(ends[0].lParam, intptr_t(MidiPlayer.Session()));
    // The end of play does not free the player; the owner's Stop does, silently.
    EXPECT_EQ(MidiPlayer.Owner(), A);
    MidiPlayer.Stop(A);
    EXPECT_EQ(MidiPlayer.Owner(), 0u);
    EXPECT_EQ(Seq().State(), TNotesPlayer::Closed);
    EXPECT_EQ(rig.posts.Count(), 1u);
}

TEST_F(GlobalPlayerTest, AnotherWindowTakesThePlayerAndTheFormerOwnerIsToldAndIgnored) {
    MidiPlayer.Prepare(A, notes, 100, false);
    const uint32_t sessionA = MidiPlayer.Session();
    rig.AdvanceTo(500);
    // B's Prepare cuts A's play at 500 and starts the notes from their beginning, so B's events
    // lie 500 ms later than in a lone play: the second note at 1500, the end at 2500.
    MidiPlayer.Prepare(B, notes, 100, false);
    EXPECT_EQ(MidiPlayer.Owner(), B);
    EXPECT_NE(MidiPlayer.Session(), sessionA);

    const auto taken = Posts(WM_MIDI_OUT_TAKEN);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].Window, A);
    EXPECT_EQ(taken[0].wParam, reinterpret_cast<uintptr_t>(&MidiPlayer));
    EXPECT_EQ(taken[0].lParam, intptr_t(sessionA));

    // A's commands change nothing now.
    const auto before = rig.device->Log().size();
    // A command from a window that is not the owner is dropped without an exception: port log,
    // owner, state and range must stay as B's Prepare left them.
    MidiPlayer.Stop(A);
    MidiPlayer.Start(A);
    MidiPlayer.Seek(A, 1500);
    MidiPlayer.SetRangeStart(A, 1500);
    MidiPlayer.SetRangeEnd(A, 100);
    EXPECT_EQ(rig.device->Log().size(), before);
    EXPECT_EQ(MidiPlayer.Owner(), B);
    EXPECT_EQ(Seq().State(), TNotesPlayer::Playing);
    EXPECT_EQ(Seq().RangeStart(), 0u);
    EXPECT_EQ(Seq().RangeEnd(), 44100u);

    rig.AdvanceTo(5000);
    EXPECT_EQ(rig.Trace(), (Lines{"0 open 0", "0 C0 00", "0 90 3C 7F", "500 silence", "500 close",
                                  "500 open 0", "500 C0 00", "500 90 3C 7F", "1500 80 3C 00",
                                  "1500 90 3E 7F", "2500 80 3E 00", "2500 silence", "2500 close"}));
    const auto ends = Posts(WM_MIDI_PLAY_END);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].Window, B);
}

TEST_F(GlobalPlayerTest, TheOwnerPreparingAgainIsNotToldAndOldMessagesCarryTheOldSession) {
    MidiPlayer.Prepare(A, notes, 100, false);
    const uint32_t first = MidiPlayer.Session();
    rig.AdvanceTo(2500); // the end of play is posted and still waits in A's queue
    MidiPlayer.Prepare(A, notes, 100, false);
    EXPECT_EQ(Posts(WM_MIDI_OUT_TAKEN).size(), 0u);
    const auto ends = Posts(WM_MIDI_PLAY_END);
    ASSERT_EQ(ends.size(), 1u);
    // A window keeps Session() after its Prepare: the waiting message is recognisably the old one.
    EXPECT_EQ(ends[0].lParam, intptr_t(first));
    EXPECT_NE(ends[0].lParam, intptr_t(MidiPlayer.Session()));
    EXPECT_EQ(Seq().State(), TNotesPlayer::Playing);
}

TEST_F(GlobalPlayerTest, CuedPlayerWaitsPausedAndStartsTheRangeGivenInMilliseconds) {
    // With the cue flag Prepare opens the port and raises the timer period but stays paused, which
    // leaves time to set range and position before Start.
    MidiPlayer.Prepare(A, notes, 100, true);
    EXPECT_EQ(Seq().State(), TNotesPlayer::Paused);
    EXPECT_TRUE(Seq().PortOpen());
    EXPECT_EQ(rig.timers.PeriodBalance(), 1);
    // Milliseconds times 22050 / 1000 give note units: 500 becomes 11025 and 1500 becomes 33075.
    // RangeEndPlay is in ms of playing time, here still 1500 since the speed is 100.
    MidiPlayer.SetRangeStart(A, 500);
    MidiPlayer.SetRangeEnd(A, 1500);
    MidiPlayer.Seek(A, 500);
    EXPECT_EQ(Seq().RangeStart(), 11025u);
    EXPECT_EQ(Seq().RangeEnd(), 33075u);
    EXPECT_EQ(Seq().RangeEndPlay(), 1500u);
    EXPECT_EQ(Seq().Position(), 11025u);
    rig.AdvanceTo(100);
    EXPECT_EQ(rig.Trace(), (Lines{"0 open 0"})); // nothing sounds while cued
    MidiPlayer.Start(A);
    rig.AdvanceTo(3000);
    // Start comes at clock 100 with the position at 500 ms, so position 1000 falls at 600 and the
    // range end 1500 at 1100. The first note is entered midway and not struck, yet its note-off is
    // sent; the second is cut by the silence.
    EXPECT_EQ(rig.Trace(), (Lines{"0 open 0", "600 80 3C 00", "600 C0 00", "600 90 3E 7F",
                                  "1100 silence", "1100 close"}));
    EXPECT_EQ(Posts(WM_MIDI_PLAY_END).size(), 1u);
}

TEST_F(GlobalPlayerTest, MillisecondsBecomeNoteUnitsIn64BitsAndPlayTimeFollowsTheSpeed) {
    MidiPlayer.Prepare(A, notes, 50, true);
    // At speed 50 playing takes twice as long, so 1500 ms of notes are 3000 ms of play; the
    // position in note units does not depend on the speed.
    MidiPlayer.SetRangeEnd(A, 1500);
    EXPECT_EQ(Seq().RangeEnd(), 33075u);
    EXPECT_EQ(Seq().RangeEndPlay(), 3000u);
    MidiPlayer.Seek(A, 200000); // 200000 x 22050 does not fit in 32 bits
    // The product 4410000000 would wrap to 115032704 in 32 bits and give 115032 instead of
    // 4410000. The position lies far beyond the last note's end at 44100 and is not clamped.
    EXPECT_EQ(Seq().Position(), 4410000u);
    EXPECT_EQ(Seq().PlayPosition(), 400000u);
}

TEST_F(GlobalPlayerTest, SelectDeviceByName) {
    MidiPlayer.SelectDevice("No Such Device");
    EXPECT_EQ(Seq().Device(), 0u);

    MidiPlayer.Prepare(A, notes, 100, false);
    rig.AdvanceTo(500);
    MidiPlayer.SelectDevice("Synth B"); // playing: goes on on the new device
    EXPECT_EQ(Seq().Device(), 2u);
    EXPECT_EQ(Seq().State(), TNotesPlayer::Playing);
    rig.AdvanceTo(1000);
    // The sounding note is not struck again on the new device, but its note-off goes there at
    // 1000, and the program change waits until just before the next note-on.
    EXPECT_EQ(rig.Trace(), (Lines{"0 open 0", "0 C0 00", "0 90 3C 7F", "500 silence", "500 close",
                                  "500 open 1", "1000 80 3C 00", "1000 C0 00", "1000 90 3E 7F"}));

    // A device that cannot be opened: the error reaches the options code.
    rig.device->FailOpen(0, MidiAllocated);
    try {
        MidiPlayer.SelectDevice("Synth A");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), MidiOutErrorText(MidiAllocated));
    }
    EXPECT_EQ(Seq().State(), TNotesPlayer::Stopped);
    EXPECT_EQ(Posts(WM_MIDI_PLAY_END).size(), 0u);
    rig.device->FailOpen(0, 0);
}

TEST_F(GlobalPlayerTest, FailedPrepareThrowsTheSequencersTextAndLeavesNoOwner) {
    MidiPlayer.Prepare(A, notes, 100, false);
    rig.device->SetDevices({}); // no MIDI output at all
    try {
        // A is told and loses the player although the port then fails to open, and the failure
        // does not give it back: nobody owns the player afterwards.
        MidiPlayer.Prepare(B, notes, 100, true);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), MidiOutErrorText(MidiNoDriver));
    }
    EXPECT_EQ(MidiPlayer.Owner(), 0u);
    EXPECT_EQ(Posts(WM_MIDI_OUT_TAKEN).size(), 1u); // A lost the player all the same

    rig.device->SetDevices({{"Synth A", TMidiDeviceKind::PortSynth}});
    MidiPlayer.Prepare(B, notes, 100, false); // the next Prepare closes the left-open sequencer
    EXPECT_EQ(MidiPlayer.Owner(), B);
    EXPECT_EQ(Seq().State(), TNotesPlayer::Playing);
    EXPECT_EQ(Posts(WM_MIDI_OUT_TAKEN).size(), 1u);
}

TEST_F(GlobalPlayerTest, StartFailuresThrowAndStartOnAPlayingPlayerIsAWrongState) {
    MidiPlayer.Prepare(A, notes, 100, false);
    try {
        // Prepare without a cue has already started play, so this Start is refused; the refusal
        // leaves the running play alone.
        MidiPlayer.Start(A);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid sequencer state.");
    }
    EXPECT_EQ(Seq().State(), TNotesPlayer::Playing);
}

TEST_F(GlobalPlayerTest, ShutdownClosesWithoutTellingAnyoneAndLeavesNoCallback) {
    // A local player keeps the shutdown away from MidiPlayer, which TearDown still uses. No timer
    // may stay pending, as its callback could reach a destroyed object once the test returns.
    QuorMidiOut player;
    player.Prepare(A, notes, 100, false);
    rig.AdvanceTo(500);
    player.Shutdown();
    EXPECT_EQ(player.Owner(), 0u);
    EXPECT_EQ(player.Player().State(), TNotesPlayer::Closed);
    EXPECT_EQ(rig.timers.PendingCount(), 0u);
    EXPECT_EQ(rig.posts.Count(), 0u);
    EXPECT_EQ(rig.Trace(),
              (Lines{"0 open 0", "0 C0 00", "0 90 3C 7F", "500 silence", "500 close"}));
}

// The end of the program, in a child process because it shuts the process-wide layers down: the
// playing global player is closed and its callbacks are waited for before the port table, the
// output and the timer go; afterwards nothing reaches a device.
TEST(GlobalPlayerExit, ShutdownWhilePlayingStopsEverythingInOrder) {
    const char* output = std::getenv("TAVO_MIDI_OUTPUT");
    if (!output || std::string(output) != "loopback")
        GTEST_SKIP() << "needs TAVO_MIDI_OUTPUT=loopback";
    // The threadsafe style runs the binary anew for the child instead of going on from a bare
    // fork, which would copy the parent's state without its other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Notes start every 220 units, about 10 ms, and the last ends after about 2.1 s, so 30 ms of
    // sleep lands well inside the play. The child exits with 0 if every check after the shutdown
    // holds.
    EXPECT_EXIT(
        {
            auto notes = TPtr<TNotes>::Make();
            for (uint32_t i = 0; i < 200; ++i)
                notes->AddNote(i * 220, i * 220 + 2000, uint8_t(i % 60), 0, 0, 0, 1);
            MidiPlayer.Prepare(A, notes, 100, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            ShutdownMidiPlayback();
            int32_t slot = -1;
            const bool ok = MidiPlayer.Player().State() == TNotesPlayer::Closed &&
                            MidiPlayer.Owner() == 0 && MidiPorts.Destroyed() &&
                            MidiPorts.SlotCount() == 0 && MidiOutOpenShared(0, slot) == MidiError &&
                            timeSetEvent(
                                1, 1, [](uint32_t, void*) {}, nullptr) == 0;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
