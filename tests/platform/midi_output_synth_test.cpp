// The built-in synthesizer, rendered offline (no audio driver): a note-on gives sound, a note-off
// lets it die away, a reset silences it at once.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/midi_output.h"

namespace {

class BuiltInSynth : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string path = FindDefaultSoundFont();
        if (!path.empty()) FSynth = TBuiltInSynthOutput::Create(path, false).release();
    }
    static void TearDownTestSuite() {
        delete FSynth;
        FSynth = nullptr;
    }
    void SetUp() override {
        if (!FSynth) GTEST_SKIP() << "no General MIDI SoundFont installed";
        ASSERT_EQ(MidiNoError, FSynth->Open(0, FHandle));
    }
    void TearDown() override {
        if (FSynth && FHandle) {
            FSynth->Reset(FHandle);
            FSynth->Close(FHandle);
        }
        // The tests share one synthesizer: let the reverb tail die out, whatever the order.
        for (int i = 0; FSynth && i < 100 && render(0.1) >= 1e-7; ++i) {
        }
    }

    // Root mean square level of the next `seconds` of output.
    static double render(double seconds) {
        const std::size_t frames = std::size_t(seconds * FSynth->SampleRate());
        std::vector<float> left(frames), right(frames);
        FSynth->RenderOffline(left.data(), right.data(), frames);
        double sum = 0;
        for (std::size_t i = 0; i < frames; ++i) sum += double(left[i]) * left[i] + double(right[i]) * right[i];
        return std::sqrt(sum / double(2 * frames));
    }
    void send(uint8_t s, uint8_t d1, uint8_t d2) { ASSERT_EQ(MidiNoError, FSynth->ShortMessage(FHandle, MidiShortMessage(s, d1, d2))); }

    static TBuiltInSynthOutput* FSynth;
    HMIDIOUT FHandle = 0;
};

TBuiltInSynthOutput* BuiltInSynth::FSynth = nullptr;

TEST_F(BuiltInSynth, IsListedAsOneDevice) {
    EXPECT_EQ(1u, FSynth->DeviceCount());
    TMidiOutCaps caps;
    ASSERT_EQ(MidiNoError, FSynth->DeviceCaps(0, caps));
    EXPECT_EQ("Built-in Synthesizer", caps.Name);
    EXPECT_EQ(TMidiDeviceKind::BuiltInSynth, caps.Kind);
    HMIDIOUT h = 0;
    EXPECT_EQ(MidiBadDeviceId, FSynth->Open(1, h));
}

TEST_F(BuiltInSynth, NoteOnSoundsAndNoteOffDiesAway) {
    EXPECT_LT(render(0.1), 1e-6);  // silence before
    send(0xC0, 0, 0);              // piano
    send(0x90, 60, 100);
    const double sounding = render(0.3);
    EXPECT_GT(sounding, 1e-3);
    send(0x80, 60, 0);
    render(2.0);  // the release
    EXPECT_LT(render(0.1), sounding / 100);
}

TEST_F(BuiltInSynth, ResetSilencesAtOnceEvenWithoutNoteOff) {
    send(0xC0, 48, 0);  // strings: they sustain for as long as the key is held
    send(0x90, 60, 110);
    send(0x90, 67, 110);
    const double sounding = render(0.3);
    ASSERT_GT(sounding, 1e-3);
    const double held = render(0.05);
    EXPECT_GT(held, sounding / 3);  // still sounding without the reset
    ASSERT_EQ(MidiNoError, FSynth->Reset(FHandle));
    // The voices stop at once; what is left is the tail of the reverb, about a tenth of the
    // level at first and dying away.
    render(0.1);
    EXPECT_LT(render(0.05), held / 10);
    render(0.4);
    EXPECT_LT(render(0.1), sounding / 200);
}

TEST_F(BuiltInSynth, VelocityZeroNoteOnEndsTheNoteAndBadMessagesAreRefused) {
    send(0xC0, 48, 0);
    send(0x91, 64, 100);
    const double sounding = render(0.3);
    ASSERT_GT(sounding, 1e-3);
    send(0x91, 64, 0);
    render(3.0);
    EXPECT_LT(render(0.1), sounding / 100);
    EXPECT_EQ(MidiInvalidParam, FSynth->ShortMessage(FHandle, 0x3C));    // data byte as status
    EXPECT_EQ(MidiInvalidParam, FSynth->ShortMessage(FHandle, 0xF8));    // system real-time
    EXPECT_EQ(MidiInvalidHandle, FSynth->ShortMessage(999, 0x00403C90)); // not open
}

TEST_F(BuiltInSynth, ClosingAHandleEndsTheNotesItLeftOn) {
    send(0xC0, 48, 0);
    send(0x90, 72, 110);
    const double sounding = render(0.3);
    ASSERT_GT(sounding, 1e-3);
    ASSERT_EQ(MidiNoError, FSynth->Close(FHandle));
    FHandle = 0;
    render(3.0);
    EXPECT_LT(render(0.1), sounding / 100);
}

// The SoundFont is the default-GM link the distribution's SoundFont packages keep: the .sf2 one
// in the sf2 folder, else the .sf3 one in the sf3 folder; a dangling link counts as none.
TEST(SoundFontLookup, FollowsTheDefaultLinksOfBothFolders) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") / "sounds-lookup";
    fs::remove_all(root);
    fs::create_directories(root / "sf2");
    fs::create_directories(root / "sf3");
    EXPECT_EQ("", FindDefaultSoundFont(root.string()));
    fs::create_symlink(root / "sf2" / "Piano.sf2", root / "sf2" / "default-GM.sf2");  // dangling for now
    EXPECT_EQ("", FindDefaultSoundFont(root.string()));
    std::ofstream(root / "sf3" / "General.sf3") << "sf3";
    fs::create_symlink(root / "sf3" / "General.sf3", root / "sf3" / "default-GM.sf3");
    EXPECT_EQ((root / "sf3" / "default-GM.sf3").string(), FindDefaultSoundFont(root.string()));
    std::ofstream(root / "sf2" / "Piano.sf2") << "sf2";  // the .sf2 link resolves now and comes first
    EXPECT_EQ((root / "sf2" / "default-GM.sf2").string(), FindDefaultSoundFont(root.string()));
    fs::remove_all(root);
}

}  // namespace
