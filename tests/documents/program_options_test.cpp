// Applying the options at start-up: the player's device and the work folder.

#include "documents/program_options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/folders.h"
#include "core/general_options.h"
#include "midi/global_player.h"
#include "midi/support/player_rig.h"
#include "platform/message_box.h"

namespace {

using Messages = std::vector<platform::TRecordingMessageSink::Message>;

// Runs ApplyProgramOptions on default options and checks the work folder and MIDI device it leaves
// behind. The sink records message boxes, so an empty list means the call was silent. Options and
// player are globals that outlive a test, so TearDown resets both, and it does so while the rig's
// loopback devices still exist.
class ProgramOptionsTest : public ::testing::Test {
protected:
    void SetUp() override { GlobalGenData() = wGenData(); }
    void TearDown() override {
        MidiPlayer.SelectDevice("MIDI Mapper");
        GlobalGenData() = wGenData();
    }

    PlayerRig rig; // loopback devices "Synth A" and "Synth B"
    platform::TRecordingMessageSink sink;
    platform::TScopedMessageSink scoped{sink};
};

TEST_F(ProgramOptionsTest, ApplyFillsAnEmptyWorkFolderWithTheTemporaryFolder) {
    ApplyProgramOptions();
    EXPECT_EQ(sink.Messages, Messages{});
    const std::string temp = TempFolder();
    EXPECT_EQ(GlobalGenData().WorkFolder, temp);
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), '/');
    if (const char* env = std::getenv("TMPDIR"); env && *env) {
        std::string dir = env;
        if (dir.back() != '/') dir += '/';
        EXPECT_EQ(temp, dir);
    }

    // A folder that is already set must survive a second apply; only an empty one is filled.
    GlobalGenData().WorkFolder = "/kept/";
    ApplyProgramOptions();
    EXPECT_EQ(GlobalGenData().WorkFolder, "/kept/");
}

TEST_F(ProgramOptionsTest, ApplySelectsThePlayersDeviceByName) {
    GlobalGenData().MIDIOutDevice = "Synth B";
    ApplyProgramOptions();
    // Device 0 is the mapper, so "Synth B", the second loopback device, is number 2.
    EXPECT_EQ(MidiPlayer.Player().Device(), 2u);
    EXPECT_EQ(sink.Messages, Messages{});

    GlobalGenData().MIDIOutDevice = "No Such Device"; // falls back on the mapper silently
    ApplyProgramOptions();
    EXPECT_EQ(MidiPlayer.Player().Device(), 0u);
    EXPECT_EQ(sink.Messages, Messages{});
}

class StopPlayback : public ::testing::Environment {
public:
    void TearDown() override { ShutdownMidiPlayback(); }
};
// Registered during static initialisation, before the tests run; googletest owns the object and
// calls its TearDown once after the last test.
const auto* const StopPlaybackAtEnd = ::testing::AddGlobalTestEnvironment(new StopPlayback);

} // namespace
