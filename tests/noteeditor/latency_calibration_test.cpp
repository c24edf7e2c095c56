// The latency calibration without a window: the statistics as a table, a tap's offset from the
// nearest click, the click track's notes and what the player sends of them, and a whole
// measurement on the manual clock with the player's end message.

#include "noteeditor/latency_calibration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi/global_player.h"
#include "midi/support/player_rig.h"

namespace {

std::vector<int32_t> Repeat(std::initializer_list<std::pair<int, int32_t>> runs) {
    std::vector<int32_t> out;
    for (auto [count, value] : runs)
        out.insert(out.end(), std::size_t(count), value);
    return out;
}

TEST(ComputeLatency, Table) {
    struct Case {
        const char* name;
        std::vector<int32_t> taps;
        bool success;
        double mean, variance; // checked when there are enough taps
    };
    const Case cases[] = {
        {"20 taps 40 ms late", Repeat({{20, 40}}), true, 40, 0},
        {"15 taps too few", Repeat({{15, 40}}), false, 0, 0},
        {"16 taps are enough", Repeat({{16, 40}}), true, 40, 0},
        // m0 = 80: the five 200 ms taps are the farthest and go.
        {"five outliers dropped", Repeat({{15, 40}, {5, 200}}), true, 40, 0},
        {"on the click is no latency", Repeat({{20, 0}}), false, 0, 0},
        {"early on average", Repeat({{20, -30}}), false, -30, 0},
        // The spread divides by k squared: 37333.3 / 225 stays below 169.
        {"spread below the limit", Repeat({{8, 0}, {7, 100}, {5, 500}}), true, 700 / 15.0,
         165.925925925926},
        {"too uneven", Repeat({{8, -20}, {7, 120}, {5, 600}}), false, 680 / 15.0, 325.214814814815},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double mean = 0, variance = 0;
        EXPECT_EQ(ComputeLatency(c.taps, mean, variance), c.success);
        if (c.taps.size() < 16) continue;
        EXPECT_NEAR(mean, c.mean, 1e-9);
        EXPECT_NEAR(variance, c.variance, 1e-9);
    }
}

TEST(ComputeLatency, TiesAtEqualDistanceDropTheLaterTaps) {
    // m0 = 50: 0 and 100 lie equally far; the stable sort keeps the first of them, so the
    // result depends only on the order of the taps, never on the sort's whims.
    std::vector<int32_t> taps = Repeat({{8, 50}});
    for (int i = 0; i < 6; ++i) {
        taps.push_back(0);
        taps.push_back(100);
    }
    double mean = 0, variance = 0;
    ComputeLatency(taps, mean, variance);
    // Kept: 8 x 50 and the first 7 of the 12 far taps (0, 100, 0, 100, 0, 100, 0).
    EXPECT_DOUBLE_EQ(mean, (8 * 50 + 3 * 100) / 15.0);
}

TEST(TapOffsets, FromTheNearestClick) {
    struct Case {
        uint32_t ms;
        bool counts;
        int32_t offset;
    };
    const Case cases[] = {
        {0, false, 0},
        {449, false, 0},
        {450, true, -250},
        {700, true, 0},
        {740, true, 40},
        {1000, true, 300},        // 300 ms after the first click
        {1100, true, -300 + 700}, // 300 ms before the second click: 400 ms late for the first
        {1149, true, 449},
        {1150, true, -250},
        {14700, true, 0},
    };
    for (const Case& c : cases) {
        int32_t offset = -9999;
        EXPECT_EQ(TapOffset(c.ms, offset), c.counts) << c.ms;
        if (c.counts) {
            EXPECT_EQ(offset, c.offset) << c.ms;
        }
    }
}

TEST(ClickTrack, TwentyClicksAndASilentEnd) {
    const TPtr<TNotes> track = BuildClickTrack();
    const auto& notes = track->Notes();
    ASSERT_EQ(notes.Size(), 21);
    for (int i = 0; i < 20; ++i) {
        const TNote* n = notes[i];
        EXPECT_EQ(n->Time(), 15435u * uint32_t(i + 1)) << i;
        EXPECT_EQ(n->EndTime() - n->Time(), 1543u) << i;
        EXPECT_EQ(n->Key, 51);
        EXPECT_EQ(n->Level, -1155);
        EXPECT_EQ(n->Channel, 10);
        EXPECT_EQ(n->Track, 1);
        EXPECT_EQ(n->Program, 0);
    }
    EXPECT_EQ(notes[20]->Time(), 324135u);
    EXPECT_EQ(notes[20]->EndTime(), 324136u);
    EXPECT_EQ(notes[20]->Level, -2934);
}

constexpr TWindowId Dialog = 41;

class Calibration : public ::testing::Test {
protected:
    void TearDown() override {
        C.Stop();
        EXPECT_EQ(MidiPlayer.Owner(), 0u);
        EXPECT_EQ(rig.device->StuckNotes(), std::vector<std::string>{});
    }
    void TapAt(uint64_t ms) {
        rig.AdvanceTo(Start + ms);
        int32_t offset = 0;
        C.RecordTap(offset);
    }
    // The end message of the track, delivered.
    bool DeliverEnd() {
        bool ended = false;
        for (const TWindowMessage& m : rig.posts.Messages())
            if (m.Window == Dialog) ended = C.HandleMessage(m) || ended;
        rig.posts.Clear();
        return ended;
    }

    PlayerRig rig;
    TLatencyCalibration C{Dialog};
    uint64_t Start = 0;
};

TEST_F(Calibration, ThePlayerSendsTheClicksSevenHundredMillisecondsApart) {
    Start = rig.Now();
    C.Start();
    EXPECT_EQ(MidiPlayer.Owner(), Dialog);
    rig.AdvanceTo(Start + 15000);
    std::vector<std::string> shorts;
    for (const std::string& line : rig.Trace(PlayerRig::StartMs + Start))
        if (line.find("open") == std::string::npos && line.find("silence") == std::string::npos)
            shorts.push_back(line);
    ASSERT_GE(shorts.size(), 43u);
    EXPECT_EQ(shorts[0], "700 C9 00");
    EXPECT_EQ(shorts[1], "700 99 4B 4D");
    EXPECT_EQ(shorts[2], "769 89 4B 00");
    EXPECT_EQ(shorts[3], "1400 99 4B 4D");
    EXPECT_EQ(shorts[39], "14000 99 4B 4D");
    EXPECT_EQ(shorts[40], "14069 89 4B 00");
    EXPECT_EQ(shorts[41], "14700 99 4B 00"); // the silent note keeps the track going
    EXPECT_EQ(rig.posts.Count(WM_MIDI_PLAY_END, Dialog), 1u);
    EXPECT_TRUE(DeliverEnd());
    EXPECT_FALSE(C.IsRunning());
    EXPECT_FALSE(C.Succeeded()) << "no taps";
    EXPECT_EQ(MidiPlayer.Owner(), 0u);
}

TEST_F(Calibration, TapsFortyMillisecondsLateGiveFortyAndAStaleEndIsIgnored) {
    Start = rig.Now();
    C.Start();
    const uint32_t session = MidiPlayer.Session();
    TapAt(200); // before any click: not counted
    for (int i = 1; i <= 20; ++i)
        TapAt(uint64_t(i) * 700 + 40);
    EXPECT_EQ(C.Taps(), std::vector<int32_t>(20, 40));
    // A message of an earlier play does not end this one.
    EXPECT_FALSE(C.HandleMessage({Dialog, WM_MIDI_PLAY_END, 0, intptr_t(session - 1)}));
    EXPECT_TRUE(C.IsRunning());
    rig.AdvanceTo(Start + 15000);
    EXPECT_TRUE(DeliverEnd());
    EXPECT_TRUE(C.Succeeded());
    EXPECT_EQ(C.Latency(), 40);
    EXPECT_DOUBLE_EQ(C.VarianceValue(), 0);
}

TEST_F(Calibration, StopComputesNothingAndStartClearsTheTaps) {
    Start = rig.Now();
    C.Start();
    for (int i = 1; i <= 17; ++i)
        TapAt(uint64_t(i) * 700 + 30);
    C.Stop();
    EXPECT_EQ(rig.posts.Count(WM_MIDI_PLAY_END, Dialog), 0u);
    // A late end message after Stop computes nothing either.
    EXPECT_FALSE(C.HandleMessage({Dialog, WM_MIDI_PLAY_END, 0, intptr_t(MidiPlayer.Session())}));
    EXPECT_FALSE(C.Succeeded());
    Start = rig.Now();
    C.Start();
    EXPECT_TRUE(C.Taps().empty());
}

TEST_F(Calibration, ThePlayerTakenFinishesWithTheTapsSoFar) {
    Start = rig.Now();
    C.Start();
    for (int i = 1; i <= 16; ++i)
        TapAt(uint64_t(i) * 700 + 20);
    MidiPlayer.Prepare(99, BuildClickTrack(), 100, true); // another window takes the player
    EXPECT_TRUE(DeliverEnd());
    EXPECT_TRUE(C.Succeeded());
    EXPECT_EQ(C.Latency(), 20);
    MidiPlayer.Release(99);
}

} // namespace
