#include "platform/midi_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <thread>
#include <sstream>

#include "platform/midi_output_loopback.h"
#include "platform/timer.h"

namespace {

using Kind = LoopbackMidiOutput::Kind;
using Dev = LoopbackMidiOutput::Device;

TEST(MidiShortMessage, PacksStatusThenData) {
    EXPECT_EQ(0x007F3C90u, MidiShortMessage(0x90, 0x3C, 0x7F));
    EXPECT_EQ(0x000000C3u, MidiShortMessage(0xC3, 0, 0));
    EXPECT_EQ("90 3C 7F", LoopbackMidiOutput::messageText(0x007F3C90u));
    EXPECT_EQ("C3 05", LoopbackMidiOutput::messageText(0x000005C3u));
}

TEST(SoundingKeys, TracksOnesSwitchedOnAndNotOff) {
    SoundingKeys keys;
    keys.track(MidiShortMessage(0x90, 60, 100));  // ch 1 key 60 on
    keys.track(MidiShortMessage(0x9F, 10, 1));    // ch 16 key 10 on
    keys.track(MidiShortMessage(0x91, 62, 90));   // ch 2 key 62 on ...
    keys.track(MidiShortMessage(0x81, 62, 64));   // ... and off by note-off
    keys.track(MidiShortMessage(0x90, 64, 90));   // ch 1 key 64 on ...
    keys.track(MidiShortMessage(0x90, 64, 0));    // ... and off by velocity 0
    keys.track(MidiShortMessage(0xB0, 123, 0));   // controllers change nothing
    keys.track(MidiShortMessage(0x92, 70, 0));    // a velocity-0 note-on of a key not on
    EXPECT_TRUE(keys.isOn(1, 60));
    EXPECT_TRUE(keys.isOn(16, 10));
    EXPECT_FALSE(keys.isOn(2, 62));
    EXPECT_FALSE(keys.isOn(1, 64));
    EXPECT_EQ((std::vector<uint32_t>{MidiShortMessage(0x80, 60, 0), MidiShortMessage(0x8F, 10, 0)}), keys.takeNoteOffs());
    EXPECT_FALSE(keys.any());
    EXPECT_TRUE(keys.takeNoteOffs().empty());
}

// The mapper rule: first outside synthesizer, else the built-in synthesizer, else device 0.
TEST(MidiMapper, PicksByKind) {
    struct Case {
        std::vector<Dev> devices;
        int64_t expected;
    } cases[] = {
        {{}, -1},
        {{{"Interface", MidiDeviceKind::Port}}, 0},
        {{{"Interface", MidiDeviceKind::Port}, {"Built-in Synthesizer", MidiDeviceKind::BuiltInSynth}}, 1},
        {{{"Interface", MidiDeviceKind::Port},
          {"Soft Synth", MidiDeviceKind::PortSynth},
          {"Built-in Synthesizer", MidiDeviceKind::BuiltInSynth},
          {"Second Synth", MidiDeviceKind::PortSynth}},
         1},
        {{{"A", MidiDeviceKind::Port}, {"B", MidiDeviceKind::Port}}, 0},
    };
    for (const Case& c : cases) {
        LoopbackMidiOutput loop(c.devices);
        EXPECT_EQ(c.expected, MidiMapperDevice(loop)) << c.devices.size() << " devices";
    }
}

class InstalledLoopback : public ::testing::Test {
protected:
    void SetUp() override { loop_ = std::make_shared<LoopbackMidiOutput>(std::vector<Dev>{
                                {"Interface", MidiDeviceKind::Port}, {"Synth", MidiDeviceKind::PortSynth}}); }
    std::shared_ptr<LoopbackMidiOutput> loop_;
};

TEST_F(InstalledLoopback, CallsReachTheInstalledBackEndAndAreLoggedInOrder) {
    TimerService clock(TimerService::Mode::Manual);
    clock.setTime(5);
    ScopedTimerService useClock(clock);
    ScopedMidiOutputBackend use(loop_);

    EXPECT_EQ(2u, midiOutGetNumDevs());
    MidiOutCaps caps;
    ASSERT_EQ(kMidiNoError, midiOutGetDevCapsA(1, &caps));
    EXPECT_EQ("Synth", caps.name);
    EXPECT_EQ(kMidiBadDeviceId, midiOutGetDevCapsA(2, &caps));
    EXPECT_EQ("", caps.name);  // a failed call leaves no stale name

    HMIDIOUT mapped = 0, direct = 0;
    ASSERT_EQ(kMidiNoError, midiOutOpen(&mapped, kMidiMapper));
    ASSERT_EQ(kMidiNoError, midiOutOpen(&direct, 0));
    EXPECT_NE(mapped, direct);
    clock.advance(3);
    EXPECT_EQ(kMidiNoError, midiOutShortMsg(mapped, 0x007F3C90));
    EXPECT_EQ(kMidiNoError, midiOutReset(mapped));
    EXPECT_EQ(kMidiNoError, midiOutClose(mapped));
    EXPECT_EQ(kMidiInvalidHandle, midiOutShortMsg(mapped, 0x00003C80));  // closed handle
    EXPECT_EQ(kMidiNoError, midiOutClose(direct));

    const auto log = loop_->log();
    ASSERT_EQ(7u, log.size());
    const Kind kinds[] = {Kind::Open, Kind::Open, Kind::Short, Kind::Reset, Kind::Close, Kind::Short, Kind::Close};
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(kinds[i], log[i].kind) << i;
        EXPECT_EQ(i + 1, log[i].seq);
    }
    EXPECT_EQ(1u, log[0].device);  // the mapper went to the synthesizer port
    EXPECT_EQ(0u, log[1].device);
    EXPECT_EQ(5000000u, log[0].timeNs);
    EXPECT_EQ(8000000u, log[2].timeNs);
    EXPECT_EQ(0x3Cu, log[2].data1());
    EXPECT_EQ(1, log[2].channel());
    EXPECT_EQ(kMidiInvalidHandle, log[5].result);
    EXPECT_EQ(0u, loop_->openHandleCount());
    EXPECT_EQ(std::vector<std::string>{"90 3C 7F"}, loop_->messageTexts());
}

TEST_F(InstalledLoopback, MapperWithoutAnyDeviceIsABadDeviceId) {
    loop_->setDevices({});
    ScopedMidiOutputBackend use(loop_);
    HMIDIOUT h = 77;
    EXPECT_EQ(kMidiBadDeviceId, midiOutOpen(&h, kMidiMapper));
    EXPECT_EQ(0u, h);
    EXPECT_EQ(kMidiBadDeviceId, midiOutOpen(&h, 0));
    EXPECT_EQ(kMidiInvalidParam, midiOutOpen(nullptr, 0));
}

TEST_F(InstalledLoopback, InjectedFailuresPerDevice) {
    loop_->failOpen(1, kMidiAllocated);
    loop_->failShort(0, kMidiNotReady);
    HMIDIOUT h0 = 0, h1 = 0;
    EXPECT_EQ(kMidiAllocated, loop_->open(1, h1));
    EXPECT_EQ(0u, h1);
    ASSERT_EQ(kMidiNoError, loop_->open(0, h0));
    EXPECT_EQ(kMidiNotReady, loop_->shortMessage(h0, 0x00403C90));
    EXPECT_TRUE(loop_->shortMessages().empty());  // failed sends are logged but were not delivered
    EXPECT_TRUE(loop_->stuckNotes().empty());
    loop_->failOpen(1, kMidiNoError);
    loop_->failShort(0, kMidiNoError);
    EXPECT_EQ(kMidiNoError, loop_->open(1, h1));
    EXPECT_EQ(kMidiNoError, loop_->shortMessage(h0, 0x00403C90));
    EXPECT_EQ(1u, loop_->count(Kind::Short));
    EXPECT_EQ(2u, loop_->count(Kind::Open));
}

TEST(LoopbackStuckNotes, EveryNoteOnNeedsALaterNoteOffOrReset) {
    LoopbackMidiOutput loop(std::vector<std::string>{"A"});
    HMIDIOUT a = 0, b = 0;
    loop.open(0, a);
    loop.open(0, b);
    loop.shortMessage(a, MidiShortMessage(0x90, 60, 100));
    loop.shortMessage(a, MidiShortMessage(0x90, 62, 0));    // velocity 0: not a sounding note
    loop.shortMessage(b, MidiShortMessage(0x90, 60, 100));  // same key on another handle
    loop.shortMessage(a, MidiShortMessage(0x80, 60, 0));    // ends a's, not b's
    loop.shortMessage(a, MidiShortMessage(0x93, 70, 50));
    EXPECT_EQ((std::vector<std::string>{"handle 2 channel 1 key 60", "handle 1 channel 4 key 70"}), loop.stuckNotes());
    loop.reset(a);  // a reset of a ends a's notes only
    EXPECT_EQ(std::vector<std::string>{"handle 2 channel 1 key 60"}, loop.stuckNotes());
    loop.shortMessage(b, MidiShortMessage(0x90, 60, 0));  // note-on with velocity 0 is a note-off
    EXPECT_TRUE(loop.stuckNotes().empty());
    // A note-on after the reset is stuck again.
    loop.shortMessage(a, MidiShortMessage(0x90, 48, 1));
    EXPECT_EQ(std::vector<std::string>{"handle 1 channel 1 key 48"}, loop.stuckNotes());
}

TEST(LoopbackLogFile, AppendsOneLinePerCall) {
    const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/midi-log.txt";
    std::remove(path.c_str());
    {
        TimerService clock(TimerService::Mode::Manual);
        clock.setTime(2);
        ScopedTimerService useClock(clock);
        LoopbackMidiOutput loop(std::vector<std::string>{"A"});
        loop.setLogFile(path);
        HMIDIOUT h = 0;
        loop.open(0, h);
        loop.shortMessage(h, 0x007F3C90);
        loop.reset(h);
        loop.close(h);
    }
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_EQ((std::vector<std::string>{"1 2000000 1 0 open 000000 0", "2 2000000 1 0 short 7F3C90 0",
                                        "3 2000000 1 0 reset 000000 0", "4 2000000 1 0 close 000000 0"}),
              lines);
    std::remove(path.c_str());
}

TEST(LoopbackWaitFor, SeesCallsFromAnotherThread) {
    LoopbackMidiOutput loop(std::vector<std::string>{"A"});
    HMIDIOUT h = 0;
    loop.open(0, h);
    std::thread t([&] { loop.shortMessage(h, 0x00003C80); });
    EXPECT_TRUE(loop.waitFor([](const auto& log) { return log.size() == 2; }, std::chrono::seconds(10)));
    t.join();
    EXPECT_NE(std::this_thread::get_id(), loop.log()[1].thread);
}

TEST(MidiErrorText, EveryCodeHasItsOwnTextThatFitsTheBuffer) {
    const MMRESULT codes[] = {kMidiNoError,  kMidiError,   kMidiBadDeviceId,  kMidiNotEnabled, kMidiAllocated,
                              kMidiInvalidHandle, kMidiNoDriver, kMidiNoMemory, kMidiNotSupported, kMidiBadErrorNumber,
                              kMidiInvalidParam, kMidiNotReady, kMidiNoDevice};
    std::set<std::string> seen;
    for (MMRESULT code : codes) {
        char text[kMaxErrorLength];
        EXPECT_EQ(kMidiNoError, midiOutGetErrorTextA(code, text, sizeof text)) << code;
        const std::string t = text;
        EXPECT_FALSE(t.empty()) << code;
        EXPECT_LT(t.size(), kMaxErrorLength - 1) << code << " would be cut: " << t;
        EXPECT_TRUE(seen.insert(t).second) << "same text twice: " << t;
        EXPECT_EQ(t, MidiOutErrorText(code));
    }
    // "No driver" tells the user how to get an output.
    EXPECT_NE(std::string::npos, MidiOutErrorText(kMidiNoDriver).find("SoundFont"));

    char small[8];
    EXPECT_EQ(kMidiNoError, midiOutGetErrorTextA(kMidiNoDriver, small, sizeof small));
    EXPECT_EQ(7u, std::string(small).size());  // cut to the buffer, terminated
    char unknown[kMaxErrorLength];
    EXPECT_EQ(kMidiBadErrorNumber, midiOutGetErrorTextA(4242, unknown, sizeof unknown));
    EXPECT_NE(std::string::npos, std::string(unknown).find("4242"));
    EXPECT_EQ(kMidiInvalidParam, midiOutGetErrorTextA(1, nullptr, 10));
    EXPECT_EQ(kMidiInvalidParam, midiOutGetErrorTextA(1, unknown, 0));
}

TEST(ProcessBackEnd, LoopbackIsChosenByTheEnvironment) {
    const char* choice = std::getenv("TAVO_MIDI_OUTPUT");
    if (!choice || std::string(choice) != "loopback") GTEST_SKIP() << "run without TAVO_MIDI_OUTPUT=loopback";
    EXPECT_EQ("loopback", midiOutputBackend().backendName());
}

// This machine may have no sequencer device (containers, CI): then the back end lists nothing,
// and every call fails cleanly instead of the program failing to start.
TEST(AlsaBackEnd, StartsWithOrWithoutASequencer) {
    auto alsa = makeAlsaMidiOutput();
    ASSERT_TRUE(alsa);
    const uint32_t n = alsa->deviceCount();
    MidiOutCaps caps;
    for (uint32_t d = 0; d < n; ++d) {
        EXPECT_EQ(kMidiNoError, alsa->deviceCaps(d, caps));
        EXPECT_NE(kBuiltInSynthName, caps.name);
    }
    EXPECT_EQ(kMidiBadDeviceId, alsa->deviceCaps(n, caps));
    HMIDIOUT h = 1;
    EXPECT_EQ(kMidiBadDeviceId, alsa->open(n, h));
    EXPECT_EQ(0u, h);
    EXPECT_EQ(kMidiInvalidHandle, alsa->shortMessage(12345, 0x00403C90));
    EXPECT_EQ(kMidiInvalidHandle, alsa->reset(12345));
    EXPECT_EQ(kMidiInvalidHandle, alsa->close(12345));
}

// The system back end lists the ALSA ports and then, when a SoundFont is installed, the built-in
// synthesizer; nothing is opened just by listing.
TEST(SystemBackEnd, ListsTheBuiltInSynthesizerLastWhenASoundFontExists) {
    auto system = makeSystemMidiOutput();
    const uint32_t ports = makeAlsaMidiOutput()->deviceCount();
    const bool haveSoundFont = !findDefaultSoundFont().empty();
    ASSERT_EQ(ports + (haveSoundFont ? 1 : 0), system->deviceCount());
    if (haveSoundFont) {
        MidiOutCaps caps;
        ASSERT_EQ(kMidiNoError, system->deviceCaps(ports, caps));
        EXPECT_EQ("Built-in Synthesizer", caps.name);
        EXPECT_EQ(MidiDeviceKind::BuiltInSynth, caps.kind);
    }
}

}  // namespace
