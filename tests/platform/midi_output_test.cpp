/*
 * Checks the MIDI output layer through a loopback back end that records calls in a log instead of
 * playing them, and then the ALSA and system back ends on whatever the machine offers. The
 * loopback tests open handles, send messages through the global midiOut functions or straight to
 * the back end, and compare the log, the return codes and the notes left on. Tests that look at
 * times install a manual clock first, so a log time is an exact number set by the test. The
 * remaining tests cover message packing, the mapper's choice of device and the error texts.
 */
#include "platform/midi_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "platform/midi_output_loopback.h"
#include "platform/timer.h"

namespace {

using Kind = TLoopbackMidiOutput::Kind;
using Dev = TLoopbackMidiOutput::Device;

TEST(MidiShortMessage, PacksStatusThenData) {
    // The status is the lowest byte, the first data byte comes next and the second above it: 0x90,
    // 0x3C, 0x7F pack to 0x007F3C90. The text form prints them in sending order.
    EXPECT_EQ(0x007F3C90u, MidiShortMessage(0x90, 0x3C, 0x7F));
    EXPECT_EQ(0x000000C3u, MidiShortMessage(0xC3, 0, 0));
    EXPECT_EQ("90 3C 7F", TLoopbackMidiOutput::MessageText(0x007F3C90u));
    // A program change has one data byte, so the text stops after 05 instead of adding a 00.
    EXPECT_EQ("C3 05", TLoopbackMidiOutput::MessageText(0x000005C3u));
}

TEST(TSoundingKeys, TracksOnesSwitchedOnAndNotOff) {
    TSoundingKeys keys;
    keys.Track(MidiShortMessage(0x90, 60, 100)); // ch 1 key 60 on
    // The low four bits of the status hold the channel counted from 0, while IsOn counts from 1:
    // 0x9F is channel 16.
    keys.Track(MidiShortMessage(0x9F, 10, 1));   // ch 16 key 10 on
    keys.Track(MidiShortMessage(0x91, 62, 90));  // ch 2 key 62 on ...
    keys.Track(MidiShortMessage(0x81, 62, 64));  // ... and off by note-off
    keys.Track(MidiShortMessage(0x90, 64, 90));  // ch 1 key 64 on ...
    keys.Track(MidiShortMessage(0x90, 64, 0));   // ... and off by velocity 0
    keys.Track(MidiShortMessage(0xB0, 123, 0));  // controllers change nothing
    keys.Track(MidiShortMessage(0x92, 70, 0));   // a velocity-0 note-on of a key not on
    EXPECT_TRUE(keys.IsOn(1, 60));
    EXPECT_TRUE(keys.IsOn(16, 10));
    EXPECT_FALSE(keys.IsOn(2, 62));
    EXPECT_FALSE(keys.IsOn(1, 64));
    // What is left comes back as ready-made note-off messages with velocity 0, channel 1 before
    // channel 16.
    EXPECT_EQ((std::vector<uint32_t>{MidiShortMessage(0x80, 60, 0), MidiShortMessage(0x8F, 10, 0)}),
              keys.TakeNoteOffs());
    // Taking the note-offs also forgets the keys, so a second call has nothing to give.
    EXPECT_FALSE(keys.Any());
    EXPECT_TRUE(keys.TakeNoteOffs().empty());
}

// The mapper rule: first outside synthesizer, else the built-in synthesizer, else device 0.
TEST(MidiMapper, PicksByKind) {
    // The expected value is an index into the list, or -1 when the list is empty. In the fourth
    // list the outside synthesizer at 1 wins over the built-in one at 2 and over the second
    // outside one at 3. In the last list no entry is a synthesizer, so the choice falls back to 0.
    struct Case {
        std::vector<Dev> devices;
        int64_t expected;
    } cases[] = {
        {{}, -1},
        {{{"Interface", TMidiDeviceKind::Port}}, 0},
        {{{"Interface", TMidiDeviceKind::Port},
          {"Built-in Synthesizer", TMidiDeviceKind::BuiltInSynth}},
         1},
        {{{"Interface", TMidiDeviceKind::Port},
          {"Soft Synth", TMidiDeviceKind::PortSynth},
          {"Built-in Synthesizer", TMidiDeviceKind::BuiltInSynth},
          {"Second Synth", TMidiDeviceKind::PortSynth}},
         1},
        {{{"A", TMidiDeviceKind::Port}, {"B", TMidiDeviceKind::Port}}, 0},
    };
    for (const Case& c : cases) {
        TLoopbackMidiOutput loop(c.devices);
        EXPECT_EQ(c.expected, MidiMapperDevice(loop)) << c.devices.size() << " devices";
    }
}

// Gives a test a fresh loopback with a plain port as device 0 and a synthesizer port as device 1,
// so the mapper has to pass over the first entry. The fixture does not install it: tests of the
// midiOut functions do that themselves with a scoped back end, the others call FLoop directly.
class InstalledLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        FLoop = std::make_shared<TLoopbackMidiOutput>(std::vector<Dev>{
            {"Interface", TMidiDeviceKind::Port}, {"Synth", TMidiDeviceKind::PortSynth}});
    }
    std::shared_ptr<TLoopbackMidiOutput> FLoop;
};

TEST_F(InstalledLoopback, CallsReachTheInstalledBackEndAndAreLoggedInOrder) {
    TTimerService clock(TTimerService::Mode::Manual);
    // Manual time is set in milliseconds and logged in nanoseconds: 5 becomes 5000000, and after
    // the advance by 3 the short message is logged at 8000000.
    clock.SetTime(5);
    TScopedTimerService useClock(clock);
    TScopedMidiOutputBackend use(FLoop);

    EXPECT_EQ(2u, midiOutGetNumDevs());
    TMidiOutCaps caps;
    ASSERT_EQ(MidiNoError, midiOutGetDevCapsA(1, &caps));
    EXPECT_EQ("Synth", caps.Name);
    EXPECT_EQ(MidiBadDeviceId, midiOutGetDevCapsA(2, &caps));
    EXPECT_EQ("", caps.Name); // a failed call leaves no stale name

    HMIDIOUT mapped = 0, direct = 0;
    ASSERT_EQ(MidiNoError, midiOutOpen(&mapped, MidiMapper));
    ASSERT_EQ(MidiNoError, midiOutOpen(&direct, 0));
    EXPECT_NE(mapped, direct);
    clock.Advance(3);
    EXPECT_EQ(MidiNoError, midiOutShortMsg(mapped, 0x007F3C90));
    EXPECT_EQ(MidiNoError, midiOutReset(mapped));
    EXPECT_EQ(MidiNoError, midiOutClose(mapped));
    // The refused call still enters the log, as the sixth entry with its error as the result.
    EXPECT_EQ(MidiInvalidHandle, midiOutShortMsg(mapped, 0x00003C80)); // closed handle
    EXPECT_EQ(MidiNoError, midiOutClose(direct));

    const auto log = FLoop->Log();
    // Two opens, two short messages, one reset and two closes; the device count and capability
    // queries are not logged.
    ASSERT_EQ(7u, log.size());
    const Kind kinds[] = {Kind::Open,  Kind::Open,  Kind::Short, Kind::Reset,
                          Kind::Close, Kind::Short, Kind::Close};
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(kinds[i], log[i].Kind) << i;
        EXPECT_EQ(i + 1, log[i].Seq);
    }
    EXPECT_EQ(1u, log[0].Device); // the mapper went to the synthesizer port
    EXPECT_EQ(0u, log[1].Device);
    EXPECT_EQ(5000000u, log[0].TimeNs);
    EXPECT_EQ(8000000u, log[2].TimeNs);
    EXPECT_EQ(0x3Cu, log[2].Data1());
    EXPECT_EQ(1, log[2].Channel());
    EXPECT_EQ(MidiInvalidHandle, log[5].Result);
    EXPECT_EQ(0u, FLoop->OpenHandleCount());
    // Two short messages were logged, but the one refused on the closed handle is left out of the
    // texts.
    EXPECT_EQ(std::vector<std::string>{"90 3C 7F"}, FLoop->MessageTexts());
}

TEST_F(InstalledLoopback, MapperWithoutAnyDeviceIsABadDeviceId) {
    FLoop->SetDevices({});
    TScopedMidiOutputBackend use(FLoop);
    // Starts at a value that is not 0, so the check below proves that the failed open cleared it.
    HMIDIOUT h = 77;
    EXPECT_EQ(MidiBadDeviceId, midiOutOpen(&h, MidiMapper));
    EXPECT_EQ(0u, h);
    EXPECT_EQ(MidiBadDeviceId, midiOutOpen(&h, 0));
    // The missing handle pointer is reported ahead of the bad device number, since there is no
    // device 0 here either.
    EXPECT_EQ(MidiInvalidParam, midiOutOpen(nullptr, 0));
}

TEST_F(InstalledLoopback, InjectedFailuresPerDevice) {
    FLoop->FailOpen(1, MidiAllocated);
    FLoop->FailShort(0, MidiNotReady);
    HMIDIOUT h0 = 0, h1 = 0;
    EXPECT_EQ(MidiAllocated, FLoop->Open(1, h1));
    EXPECT_EQ(0u, h1);
    ASSERT_EQ(MidiNoError, FLoop->Open(0, h0));
    EXPECT_EQ(MidiNotReady, FLoop->ShortMessage(h0, 0x00403C90));
    EXPECT_TRUE(FLoop->ShortMessages().empty()); // failed sends are logged but were not delivered
    EXPECT_TRUE(FLoop->StuckNotes().empty());
    // An injected failure stays in force until it is replaced; MidiNoError switches it off.
    FLoop->FailOpen(1, MidiNoError);
    FLoop->FailShort(0, MidiNoError);
    EXPECT_EQ(MidiNoError, FLoop->Open(1, h1));
    EXPECT_EQ(MidiNoError, FLoop->ShortMessage(h0, 0x00403C90));
    // Failed calls are not counted: of two short messages one got through, and of three opens two
    // did.
    EXPECT_EQ(1u, FLoop->Count(Kind::Short));
    EXPECT_EQ(2u, FLoop->Count(Kind::Open));
}

TEST(LoopbackStuckNotes, EveryNoteOnNeedsALaterNoteOffOrReset) {
    TLoopbackMidiOutput loop(std::vector<std::string>{"A"});
    HMIDIOUT a = 0, b = 0;
    loop.Open(0, a);
    loop.Open(0, b);
    loop.ShortMessage(a, MidiShortMessage(0x90, 60, 100));
    loop.ShortMessage(a, MidiShortMessage(0x90, 62, 0));   // velocity 0: not a sounding note
    loop.ShortMessage(b, MidiShortMessage(0x90, 60, 100)); // same key on another handle
    loop.ShortMessage(a, MidiShortMessage(0x80, 60, 0));   // ends a's, not b's
    loop.ShortMessage(a, MidiShortMessage(0x93, 70, 50));
    // Notes are listed in the order they were switched on, not by handle: b's key 60 came before
    // a's key 70. Status 0x93 is channel 4, and handles are numbered from 1 in the order opened.
    EXPECT_EQ((std::vector<std::string>{"handle 2 channel 1 key 60", "handle 1 channel 4 key 70"}),
              loop.StuckNotes());
    loop.Reset(a); // a reset of a ends a's notes only
    EXPECT_EQ(std::vector<std::string>{"handle 2 channel 1 key 60"}, loop.StuckNotes());
    loop.ShortMessage(b, MidiShortMessage(0x90, 60, 0)); // note-on with velocity 0 is a note-off
    EXPECT_TRUE(loop.StuckNotes().empty());
    // A note-on after the reset is stuck again.
    loop.ShortMessage(a, MidiShortMessage(0x90, 48, 1));
    EXPECT_EQ(std::vector<std::string>{"handle 1 channel 1 key 48"}, loop.StuckNotes());
}

TEST(LoopbackLogFile, AppendsOneLinePerCall) {
    const std::string path =
        std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/midi-log.txt";
    // The log file is appended to, so lines left by an earlier run would break the comparison.
    std::remove(path.c_str());
    {
        TTimerService clock(TTimerService::Mode::Manual);
        clock.SetTime(2);
        TScopedTimerService useClock(clock);
        TLoopbackMidiOutput loop(std::vector<std::string>{"A"});
        loop.SetLogFile(path);
        HMIDIOUT h = 0;
        loop.Open(0, h);
        loop.ShortMessage(h, 0x007F3C90);
        loop.Reset(h);
        loop.Close(h);
    }
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // The fields are sequence number, time in nanoseconds, handle, device, call, message as six
    // hex digits and result. Calls without a message write 000000.
    EXPECT_EQ(
        (std::vector<std::string>{"1 2000000 1 0 open 000000 0", "2 2000000 1 0 short 7F3C90 0",
                                  "3 2000000 1 0 reset 000000 0", "4 2000000 1 0 close 000000 0"}),
        lines);
    std::remove(path.c_str());
}

TEST(LoopbackWaitFor, SeesCallsFromAnotherThread) {
    TLoopbackMidiOutput loop(std::vector<std::string>{"A"});
    HMIDIOUT h = 0;
    loop.Open(0, h);
    std::thread t([&] { loop.ShortMessage(h, 0x00003C80); });
    // The log holds two entries once the other thread's message follows the open. The time limit
    // makes a lost message fail the test instead of hanging it.
    EXPECT_TRUE(
        loop.WaitFor([](const auto& log) { return log.size() == 2; }, std::chrono::seconds(10)));
    t.join();
    EXPECT_NE(std::this_thread::get_id(), loop.Log()[1].Thread);
}

TEST(MidiErrorText, EveryCodeHasItsOwnTextThatFitsTheBuffer) {
    const MMRESULT codes[] = {
        MidiNoError,       MidiError,    MidiBadDeviceId, MidiNotEnabled,   MidiAllocated,
        MidiInvalidHandle, MidiNoDriver, MidiNoMemory,    MidiNotSupported, MidiBadErrorNumber,
        MidiInvalidParam,  MidiNotReady, MidiNoDevice};
    std::set<std::string> seen;
    for (MMRESULT code : codes) {
        char text[MaxErrorLength];
        EXPECT_EQ(MidiNoError, midiOutGetErrorTextA(code, text, sizeof text)) << code;
        const std::string t = text;
        EXPECT_FALSE(t.empty()) << code;
        // A text that fills the buffer up to its terminator looks the same as one that was cut, so
        // the length must stay below that.
        EXPECT_LT(t.size(), MaxErrorLength - 1) << code << " would be cut: " << t;
        EXPECT_TRUE(seen.insert(t).second) << "same text twice: " << t;
        EXPECT_EQ(t, MidiOutErrorText(code));
    }
    // "No driver" tells the user how to get an output.
    EXPECT_NE(std::string::npos, MidiOutErrorText(MidiNoDriver).find("SoundFont"));

    char small[8];
    EXPECT_EQ(MidiNoError, midiOutGetErrorTextA(MidiNoDriver, small, sizeof small));
    EXPECT_EQ(7u, std::string(small).size()); // cut to the buffer, terminated
    char unknown[MaxErrorLength];
    // An unknown code returns an error but still fills the buffer, with a text that names the
    // number.
    EXPECT_EQ(MidiBadErrorNumber, midiOutGetErrorTextA(4242, unknown, sizeof unknown));
    EXPECT_NE(std::string::npos, std::string(unknown).find("4242"));
    EXPECT_EQ(MidiInvalidParam, midiOutGetErrorTextA(1, nullptr, 10));
    EXPECT_EQ(MidiInvalidParam, midiOutGetErrorTextA(1, unknown, 0));
}

TEST(ProcessBackEnd, LoopbackIsChosenByTheEnvironment) {
    // The test needs the variable set before the run, so it is skipped in an ordinary one.
    const char* choice = std::getenv("TAVO_MIDI_OUTPUT");
    if (!choice || std::string(choice) != "loopback")
        GTEST_SKIP() << "run without TAVO_MIDI_OUTPUT=loopback";
    EXPECT_EQ("loopback", CurrentMidiOutputBackend().BackendName());
}

// This machine may have no sequencer device (containers, CI): then the back end lists nothing,
// and every call fails cleanly instead of the program failing to start.
TEST(AlsaBackEnd, StartsWithOrWithoutASequencer) {
    auto alsa = MakeAlsaMidiOutput();
    ASSERT_TRUE(alsa);
    const uint32_t n = alsa->DeviceCount();
    TMidiOutCaps caps;
    for (uint32_t d = 0; d < n; ++d) {
        EXPECT_EQ(MidiNoError, alsa->DeviceCaps(d, caps));
        // The built-in synthesizer is added by the system back end, so it must not show up among
        // the ALSA ports.
        EXPECT_NE(BuiltInSynthName, caps.Name);
    }
    // The count is one past the last device, which makes it a bad number even when there are no
    // devices.
    EXPECT_EQ(MidiBadDeviceId, alsa->DeviceCaps(n, caps));
    HMIDIOUT h = 1;
    EXPECT_EQ(MidiBadDeviceId, alsa->Open(n, h));
    EXPECT_EQ(0u, h);
    EXPECT_EQ(MidiInvalidHandle, alsa->ShortMessage(12345, 0x00403C90));
    EXPECT_EQ(MidiInvalidHandle, alsa->Reset(12345));
    EXPECT_EQ(MidiInvalidHandle, alsa->Close(12345));
    // Timestamped output: no lead and no delivery on a handle that is not open.
    EXPECT_EQ(0u, alsa->ScheduleLeadNs(12345));
    EXPECT_EQ(MidiInvalidHandle, alsa->ScheduledMessage(12345, 0x00403C90, 1));
    EXPECT_EQ(MidiInvalidHandle, alsa->DropScheduledAfter(12345, 0));
}

// The loopback's stand-in for a sequencer queue: a message handed over ahead enters the log at
// its time, one whose time has passed at once; a drop removes what is due after its time, a reset
// or close of the handle whatever is still waiting; a device without a lead sends at once.
TEST_F(InstalledLoopback, TimestampedMessagesSoundAtTheirTimeUnlessDroppedFirst) {
    TTimerService clock(TTimerService::Mode::Manual);
    TScopedTimerService clockScope(clock);
    clock.SetTime(1000);
    // Device 1 gets a lead of 50 ms and so holds messages back; device 0 keeps a lead of 0.
    FLoop->SetScheduleLead(1, 50000000);
    HMIDIOUT queued = 0, direct = 0;
    ASSERT_EQ(MidiNoError, FLoop->Open(1, queued));
    ASSERT_EQ(MidiNoError, FLoop->Open(0, direct));
    EXPECT_EQ(50000000u, FLoop->ScheduleLeadNs(queued));
    EXPECT_EQ(0u, FLoop->ScheduleLeadNs(direct));
    const uint64_t ms = 1000000;
    EXPECT_EQ(MidiNoError, FLoop->ScheduledMessage(queued, 0x7F3C90, 1020 * ms));
    EXPECT_EQ(MidiNoError, FLoop->ScheduledMessage(queued, 0x003C80, 1040 * ms));
    EXPECT_EQ(MidiNoError, FLoop->ScheduledMessage(queued, 0x7F3E90, 1010 * ms));
    EXPECT_EQ(MidiNoError, FLoop->ScheduledMessage(queued, 0x7F4090, 900 * ms)); // late: at once
    EXPECT_EQ(MidiNoError,
              FLoop->ScheduledMessage(direct, 0x7F4190, 1030 * ms)); // no lead: at once
    // Those for 1020, 1040 and 1010 ms are waiting; the late one and the direct one are in the log
    // already.
    EXPECT_EQ(3u, FLoop->ScheduledCount());
    // At 1015 ms the message for 1010 has gone out, and those for 1020 and 1040 still wait when
    // the drop comes.
    clock.Advance(15);
    EXPECT_EQ(MidiNoError, FLoop->DropScheduledAfter(queued, 1030 * ms)); // the note-off at 1040
    clock.Advance(100);
    FLoop->ScheduledMessage(queued, 0x7F4390, 1200 * ms);
    FLoop->Reset(queued);
    // Moves the clock from 1115 to 1315 ms, past the 1200 of the message the reset removed, so it
    // would show up if it were still queued.
    clock.Advance(200);
    std::vector<std::pair<uint64_t, std::string>> got;
    for (const auto& e : FLoop->ShortMessages())
        got.emplace_back(e.TimeNs / ms, TLoopbackMidiOutput::MessageText(e.Message));
    // A queued message carries its due time, 1020, though the clock had jumped to 1115. Those sent
    // at once carry the time of the call, 1000, not the 900 or 1030 asked for.
    const std::vector<std::pair<uint64_t, std::string>> expected{
        {1000, "90 40 7F"}, {1000, "90 41 7F"}, {1010, "90 3E 7F"}, {1020, "90 3C 7F"}};
    EXPECT_EQ(expected, got);
    EXPECT_EQ(0u, FLoop->ScheduledCount());
    EXPECT_EQ(MidiInvalidHandle, FLoop->DropScheduledAfter(9999, 0));
}

// The system back end lists the ALSA ports and then, when a SoundFont is installed, the built-in
// synthesizer; nothing is opened just by listing.
TEST(SystemBackEnd, ListsTheBuiltInSynthesizerLastWhenASoundFontExists) {
    auto system = MakeSystemMidiOutput();
    const uint32_t ports = MakeAlsaMidiOutput()->DeviceCount();
    const bool haveSoundFont = !FindDefaultSoundFont().empty();
    ASSERT_EQ(ports + (haveSoundFont ? 1 : 0), system->DeviceCount());
    if (haveSoundFont) {
        TMidiOutCaps caps;
        // The built-in synthesizer follows the ports, so its index equals their number.
        ASSERT_EQ(MidiNoError, system->DeviceCaps(ports, caps));
        EXPECT_EQ("Built-in Synthesizer", caps.Name);
        EXPECT_EQ(TMidiDeviceKind::BuiltInSynth, caps.Kind);
    }
}

} // namespace
