// The built-in synthesizer, rendered offline (no audio driver): a note-on gives sound, a note-off
// lets it die away, a reset silences it at once; messages handed over ahead of time sound at
// their sample positions, and what is dropped or reset before its time never sounds.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "platform/midi_output.h"
#include "platform/timer.h"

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
        if (FSynth) FSynth->SetOfflineClock(std::nullopt);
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
        for (std::size_t i = 0; i < frames; ++i)
            sum += double(left[i]) * left[i] + double(right[i]) * right[i];
        return std::sqrt(sum / double(2 * frames));
    }
    void send(uint8_t s, uint8_t d1, uint8_t d2) {
        ASSERT_EQ(MidiNoError, FSynth->ShortMessage(FHandle, MidiShortMessage(s, d1, d2)));
    }
    // Hands a message over for the time `ms` after the offline clock's start.
    void at(double ms, uint8_t s, uint8_t d1, uint8_t d2, HMIDIOUT handle = 0) {
        ASSERT_EQ(MidiNoError,
                  FSynth->ScheduledMessage(handle ? handle : FHandle, MidiShortMessage(s, d1, d2),
                                           uint64_t(int64_t(StartNs) + int64_t(ms * 1e6))));
    }

    // The left channel of the next `seconds`, rendered in calls of `piece` frames as an audio
    // driver's callbacks would ask for them.
    static std::vector<float> renderLeft(double seconds, std::size_t piece = 441) {
        const std::size_t frames = std::size_t(seconds * FSynth->SampleRate());
        std::vector<float> left(frames), right(frames);
        for (std::size_t done = 0; done < frames; done += piece)
            FSynth->RenderOffline(left.data() + done, right.data() + done,
                                  std::min(piece, frames - done));
        return left;
    }
    // The first frame louder than a whisper; -1 when there is none.
    static std::ptrdiff_t onset(const std::vector<float>& samples, std::size_t from = 0) {
        for (std::size_t i = from; i < samples.size(); ++i)
            if (std::fabs(samples[i]) > 1e-5f) return std::ptrdiff_t(i);
        return -1;
    }
    // Root mean square level of frames [from, to).
    static double level(const std::vector<float>& samples, std::size_t from, std::size_t to) {
        double sum = 0;
        for (std::size_t i = from; i < to; ++i)
            sum += double(samples[i]) * samples[i];
        return std::sqrt(sum / double(to - from));
    }
    static std::size_t frameAt(double ms) {
        return std::size_t(ms * FSynth->SampleRate() / 1000.0 + 0.5);
    }

    // The timer time of the first offline sample in the tests that schedule.
    static constexpr uint64_t StartNs = 5000000000;
    // A message takes effect at the start of the synthesizer's 64-frame block nearest to its
    // time, or at the next one when that lies before the rendering call; the sound then needs a
    // few frames to rise above the onset threshold.
    static constexpr std::ptrdiff_t BlockHalf = 32, BlockLate = 63, Attack = 12;

    // The messages the synthesizer applies while it lives, with the time of their sample.
    struct TApplied {
        TApplied() { FSynth->SetSoundProbe(&TApplied::Record, this); }
        ~TApplied() { Stop(); }
        void Stop() { FSynth->SetSoundProbe(nullptr, nullptr); }
        static void Record(void* context, uint32_t message, uint64_t soundNs) {
            static_cast<TApplied*>(context)->Messages.emplace_back(message, soundNs);
        }
        std::vector<std::pair<uint32_t, uint64_t>> Messages;
    };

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
    EXPECT_LT(render(0.1), 1e-6); // silence before
    send(0xC0, 0, 0);             // piano
    send(0x90, 60, 100);
    const double sounding = render(0.3);
    EXPECT_GT(sounding, 1e-3);
    send(0x80, 60, 0);
    render(2.0); // the release
    EXPECT_LT(render(0.1), sounding / 100);
}

TEST_F(BuiltInSynth, ResetSilencesAtOnceEvenWithoutNoteOff) {
    send(0xC0, 48, 0); // strings: they sustain for as long as the key is held
    send(0x90, 60, 110);
    send(0x90, 67, 110);
    const double sounding = render(0.3);
    ASSERT_GT(sounding, 1e-3);
    const double held = render(0.05);
    EXPECT_GT(held, sounding / 3); // still sounding without the reset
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

// Handed over ahead of time, a note-on sounds at its sample position, whatever the size of the
// callbacks that render it and wherever it falls in them.
TEST_F(BuiltInSynth, ScheduledNoteOnsSoundAtTheirSamplePositions) {
    EXPECT_EQ(100000000u, FSynth->ScheduleLeadNs(FHandle));
    EXPECT_EQ(0u, FSynth->ScheduleLeadNs(999));
    const struct {
        double ms;
        std::size_t piece;
    } cases[] = {{0, 441},    {12.5, 441}, {50, 256},   {123.4, 1000},
                 {250, 4410}, {301.7, 64}, {77.7, 8192}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ms << " ms in callbacks of " << c.piece << " frames");
        FSynth->SetOfflineClock(StartNs);
        send(0xC0, 0, 0);
        at(c.ms, 0x90, 60, 110);
        at(c.ms + 100, 0x80, 60, 0);
        TApplied applied;
        const std::vector<float> left = renderLeft(0.5, c.piece);
        applied.Stop();
        ASSERT_EQ(3u, applied.Messages.size()); // the program change, the note-on and the note-off
        const auto [message, soundNs] = applied.Messages[1];
        EXPECT_EQ(MidiShortMessage(0x90, 60, 110), message);
        const std::ptrdiff_t expected = std::ptrdiff_t(frameAt(c.ms));
        const std::ptrdiff_t effect = std::ptrdiff_t(frameAt(double(soundNs - StartNs) / 1e6));
        EXPECT_GE(effect, expected - BlockHalf);
        EXPECT_LE(effect, expected + BlockLate);
        // And that is where it is heard.
        const std::ptrdiff_t heard = onset(left);
        EXPECT_GE(heard, effect);
        EXPECT_LE(heard, effect + Attack);
        ASSERT_EQ(MidiNoError, FSynth->Reset(FHandle));
        for (int i = 0; i < 100 && render(0.1) >= 1e-7; ++i) {
        }
    }
}

// A message whose time has gone by sounds at once, in the order handed over: a note-on and
// note-off both late end the note, they do not leave it on.
TEST_F(BuiltInSynth, MessagesWhoseTimeHasPassedSoundAtOnce) {
    FSynth->SetOfflineClock(StartNs);
    send(0xC0, 48, 0); // strings: they sustain for as long as the key is held
    EXPECT_LT(level(renderLeft(0.1), 0, frameAt(100)), 1e-6);
    at(50, 0x90, 60, 110); // the render clock is at 100 ms already
    at(10, 0x80, 60, 0);   // handed over after the note-on, for an earlier time
    at(1, 0x90, 64, 110);
    std::vector<float> left = renderLeft(0.3);
    EXPECT_LE(onset(left), BlockLate + Attack);
    const double sounding = level(left, frameAt(100), frameAt(300));
    ASSERT_GT(sounding, 1e-3);
    at(-100, 0x80, 64, 0); // long past
    render(3.0);
    EXPECT_LT(render(0.1), sounding / 100);
}

// Whatever order messages are handed over in, they sound by their times, those of one time in
// the order handed over, and those whose time has passed at once, after what was due before
// them. Control changes of an unused controller tell the messages apart.
TEST_F(BuiltInSynth, MessagesSoundInTimeOrderWhateverOrderTheyCameIn) {
    HMIDIOUT other = 0;
    ASSERT_EQ(MidiNoError, FSynth->Open(0, other));
    const auto marker = [](int i) {
        return MidiShortMessage(uint8_t(0xB0 + i / 128 % 16), 3, uint8_t(i % 128));
    };
    struct THanded {
        int64_t Tenths; // of a millisecond after the clock's start
        int Id;
        bool Other;
    };
    const auto run = [&](const std::vector<THanded>& handed, std::size_t piece) {
        FSynth->SetOfflineClock(StartNs);
        renderLeft(0.02, piece); // the clock is at 20 ms: what is due by then sounds at once
        TApplied applied;
        for (const THanded& h : handed)
            ASSERT_EQ(MidiNoError,
                      FSynth->ScheduledMessage(h.Other ? other : FHandle, marker(h.Id),
                                               uint64_t(int64_t(StartNs) + h.Tenths * 100000)));
        renderLeft(0.3, piece);
        applied.Stop();
        // By time, the past ones at 20 ms; of one time, in the order handed over.
        std::vector<THanded> expected = handed;
        std::stable_sort(expected.begin(), expected.end(), [](const THanded& a, const THanded& b) {
            return std::max<int64_t>(a.Tenths, 200) < std::max<int64_t>(b.Tenths, 200);
        });
        ASSERT_EQ(expected.size(), applied.Messages.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(marker(expected[i].Id), applied.Messages[i].first) << i;
            if (i > 0) {
                EXPECT_LE(applied.Messages[i - 1].second, applied.Messages[i].second) << i;
            }
        }
    };
    {
        SCOPED_TRACE("a few, by hand");
        run({{3000, 0, false},
             {1000, 1, false},
             {2000, 2, true},
             {1000, 3, false},
             {50, 4, false},
             {-500, 5, true},
             {1000, 6, true},
             {200, 7, false},
             {2500, 8, false},
             {10, 9, false}},
            441);
    }
    for (const std::size_t piece : {64, 441, 4410}) {
        SCOPED_TRACE(testing::Message() << "shuffled, in callbacks of " << piece << " frames");
        std::mt19937 random{unsigned(piece)};
        std::vector<THanded> handed;
        // Mostly in time order, as a player hands them over, with runs of one time and
        // stragglers for earlier times (some past already) from either handle.
        int64_t tenths = 0;
        for (int i = 0; i < 1500; ++i) {
            if (random() % 4 != 0) tenths += int64_t(random() % 3);
            const int64_t t = random() % 10 == 0 ? int64_t(random() % 2800) - 200 : tenths;
            handed.push_back({t, i, random() % 3 == 0});
        }
        run(handed, piece);
    }
    EXPECT_EQ(MidiNoError, FSynth->Close(other));
}

// Dropping what was handed over for after a time leaves what comes before it, and leaves what
// other handles handed over.
TEST_F(BuiltInSynth, DropScheduledAfterDropsTheLaterOnesOnly) {
    HMIDIOUT other = 0;
    ASSERT_EQ(MidiNoError, FSynth->Open(0, other));
    FSynth->SetOfflineClock(StartNs);
    send(0xC0, 0, 0);
    at(20, 0x90, 60, 110);
    at(80, 0x80, 60, 0);
    at(300, 0x90, 67, 110); // dropped
    at(400, 0x80, 67, 0);
    at(600, 0x91, 72, 110, other); // kept: another handle's
    at(700, 0x81, 72, 0, other);
    ASSERT_EQ(MidiNoError, FSynth->DropScheduledAfter(FHandle, StartNs + 200000000));
    EXPECT_EQ(MidiInvalidHandle, FSynth->DropScheduledAfter(999, 0));
    const std::vector<float> left = renderLeft(0.9);
    const std::ptrdiff_t first = onset(left);
    EXPECT_GE(first, std::ptrdiff_t(frameAt(20)) - BlockHalf);
    EXPECT_LE(first, std::ptrdiff_t(frameAt(20)) + BlockLate + Attack);
    // The first note's release dies away through the dropped note's time: no new onset.
    const double firstNote = level(left, frameAt(20), frameAt(80));
    ASSERT_GT(firstNote, 1e-3);
    for (double ms = 250; ms < 550; ms += 25)
        EXPECT_LE(level(left, frameAt(ms + 25), frameAt(ms + 50)),
                  level(left, frameAt(ms), frameAt(ms + 25)) * 1.5 + 1e-6)
            << "a rise at " << ms + 25 << " ms";
    EXPECT_GT(level(left, frameAt(600), frameAt(650)), firstNote / 4); // the other handle's note
    EXPECT_EQ(MidiNoError, FSynth->Close(other));
}

// Reset and Close drop what is pending, so a note handed over for later never sounds, and end
// the keys that did sound even though their note-offs were dropped with the rest.
TEST_F(BuiltInSynth, ResetAndCloseDropWhatIsPendingAndLeaveSilence) {
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "close" : "reset");
        if (close) {
            ASSERT_EQ(MidiNoError, FSynth->Open(0, FHandle));
        }
        FSynth->SetOfflineClock(StartNs);
        send(0xC0, 48, 0);
        at(10, 0x90, 60, 110);
        at(2000, 0x80, 60, 0);  // dropped: the key is ended all the same
        at(400, 0x90, 67, 110); // dropped: never sounds
        at(2000, 0x80, 67, 0);
        TApplied applied;
        const std::vector<float> before = renderLeft(0.2);
        const double held = level(before, frameAt(100), frameAt(200));
        ASSERT_GT(held, 1e-3);
        if (close) {
            ASSERT_EQ(MidiNoError, FSynth->Close(FHandle));
            FHandle = 0;
        } else {
            ASSERT_EQ(MidiNoError, FSynth->Reset(FHandle));
        }
        const std::vector<float> after = renderLeft(3.0);
        applied.Stop();
        for (const auto& [message, soundNs] : applied.Messages)
            EXPECT_NE(MidiShortMessage(0x90, 67, 110), message) << "the dropped note sounded";
        // A reset stops the voices at once: what is left is the reverb's tail, a tenth of the
        // level at most and dying away; the key is ended, not held, either way.
        if (!close) {
            for (double ms = 100; ms < 3000; ms += 50)
                EXPECT_LT(level(after, frameAt(ms), frameAt(ms + 50)), held / 10)
                    << "at " << 200 + ms << " ms";
        }
        EXPECT_LT(level(after, frameAt(2900), frameAt(3000)), held / 100);
        for (int i = 0; i < 100 && render(0.1) >= 1e-7; ++i) {
        }
    }
}

// Without an offline clock the rendering maps the timer clock to samples as the audio driver's
// callback does: the stream plays its frames one after the other, so callbacks that run late
// (a busy machine, a driver that asks in bursts) do not move where a message sounds; a stream
// that stalls for longer starts the mapping again from the clock.
TEST_F(BuiltInSynth, TheDriversClockFollowsTheStreamNotLateCallbacks) {
    TTimerService timers(TTimerService::Mode::Manual);
    TScopedTimerService timerScope(timers);
    FSynth->SetOfflineClock(std::nullopt);
    send(0xC0, 0, 0);
    TApplied applied;
    const uint64_t startMs = 1000;
    const uint64_t dueNs = (startMs + 505) * 1000000u;
    ASSERT_EQ(MidiNoError,
              FSynth->ScheduledMessage(FHandle, MidiShortMessage(0x90, 60, 110), dueNs));
    ASSERT_EQ(MidiNoError,
              FSynth->ScheduledMessage(FHandle, MidiShortMessage(0x80, 60, 0), dueNs + 50000000u));
    // Callbacks of 10 ms, each late by up to 9 ms and every fourth on time.
    const uint64_t lateMs[] = {0, 3, 9, 6, 0, 7, 2, 8, 0, 5, 9, 1};
    std::vector<float> left, right;
    const std::size_t piece = 441;
    for (uint64_t k = 0; k < 80; ++k) {
        timers.SetTime(startMs + k * 10 + lateMs[k % std::size(lateMs)]);
        left.resize(left.size() + piece);
        right.resize(right.size() + piece);
        FSynth->RenderOffline(left.data() + left.size() - piece,
                              right.data() + right.size() - piece, piece);
    }
    ASSERT_EQ(3u, applied.Messages.size());
    EXPECT_NEAR(double(applied.Messages[1].second), double(dueNs), 1.2e6);
    const std::ptrdiff_t expected = std::ptrdiff_t(frameAt(505));
    EXPECT_NEAR(double(onset(left)), double(expected), double(BlockHalf + 18 + Attack));

    // A stall of two seconds: the next note sounds at its time after it, not two seconds later.
    for (int i = 0; i < 100 && render(0.1) >= 1e-7; ++i) {
    }
    timers.SetTime(timers.ManualTimeMs() + 2000);
    const uint64_t afterStallNs = (timers.ManualTimeMs() + 55) * 1000000u;
    ASSERT_EQ(MidiNoError,
              FSynth->ScheduledMessage(FHandle, MidiShortMessage(0x90, 64, 110), afterStallNs));
    for (uint64_t k = 0; k < 10; ++k) {
        std::vector<float> l(piece), r(piece);
        FSynth->RenderOffline(l.data(), r.data(), piece);
        timers.SetTime(timers.ManualTimeMs() + 10);
    }
    ASSERT_EQ(4u, applied.Messages.size());
    EXPECT_NEAR(double(applied.Messages[3].second), double(afterStallNs), 1.2e6);
}

// The ring to the rendering thread has a fixed size: when nothing renders, messages are refused
// once it is nearly full, but a reset and a close still get through, and nothing is left on.
TEST_F(BuiltInSynth, AFullRingRefusesMessagesButNotAReset) {
    FSynth->SetOfflineClock(StartNs);
    send(0xC0, 48, 0);
    int refused = 0;
    for (int i = 0; i < 20000; ++i)
        refused +=
            FSynth->ScheduledMessage(FHandle, MidiShortMessage(0x90, uint8_t(40 + i % 40), 100),
                                     StartNs + uint64_t(i) * 1000000u) == MidiNotReady;
    EXPECT_GT(refused, 0);
    EXPECT_EQ(MidiNoError, FSynth->Reset(FHandle));
    EXPECT_LT(render(0.5), 1e-4);
    send(0x90, 60, 110); // and it takes messages again
    EXPECT_GT(render(0.2), 1e-3);
}

// The rendering thread (as the audio driver's) against the threads that hand messages over,
// change programs, drop, reset, and open and close a second handle as the one-note preview does.
// Run under the thread sanitizer in CI. At the end nothing is left sounding.
TEST_F(BuiltInSynth, RenderingThreadAgainstTheHandingOverThreads) {
    FSynth->SetOfflineClock(std::nullopt); // follows the timer service's clock, as the driver does
    std::atomic<bool> stop{false};
    std::thread renderer([&] {
        std::vector<float> left(256), right(256);
        while (!stop.load()) {
            FSynth->RenderOffline(left.data(), right.data(), left.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::thread preview([&] {
        for (int i = 0; i < 40; ++i) {
            HMIDIOUT h = 0;
            if (FSynth->Open(0, h) != MidiNoError) continue;
            FSynth->ShortMessage(h, MidiShortMessage(0x9F, uint8_t(50 + i % 20), 90));
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            FSynth->ShortMessage(h, MidiShortMessage(0x8F, uint8_t(50 + i % 20), 0));
            FSynth->Close(h);
        }
    });
    std::mt19937 random(7);
    const TTimerService& timers = CurrentTimerService();
    for (int i = 0; i < 600; ++i) {
        const uint64_t due = timers.NowNs() + random() % 60000000u;
        const uint8_t key = uint8_t(30 + random() % 60), channel = uint8_t(random() % 4);
        FSynth->ScheduledMessage(FHandle, MidiShortMessage(uint8_t(0x90 + channel), key, 100), due);
        FSynth->ScheduledMessage(FHandle, MidiShortMessage(uint8_t(0x80 + channel), key, 0),
                                 due + 20000000u);
        if (i % 37 == 0) // reads a preset on this thread while the other renders
            FSynth->ScheduledMessage(
                FHandle, MidiShortMessage(uint8_t(0xC0 + channel), uint8_t(random() % 128), 0),
                due);
        if (i % 47 == 0) FSynth->DropScheduledAfter(FHandle, timers.NowNs() + 30000000u);
        if (i % 151 == 0) FSynth->Reset(FHandle);
        if (i % 2 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    preview.join();
    ASSERT_EQ(MidiNoError, FSynth->Reset(FHandle));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    renderer.join();
    render(1.0);
    EXPECT_LT(render(0.1), 1e-4);
}

// The SoundFont is the default-GM link the distribution's SoundFont packages keep: the .sf2 one
// in the sf2 folder, else the .sf3 one in the sf3 folder; a dangling link counts as none.
TEST(SoundFontLookup, FollowsTheDefaultLinksOfBothFolders) {
    namespace fs = std::filesystem;
    const fs::path root =
        fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") / "sounds-lookup";
    fs::remove_all(root);
    fs::create_directories(root / "sf2");
    fs::create_directories(root / "sf3");
    EXPECT_EQ("", FindDefaultSoundFont(root.string()));
    fs::create_symlink(root / "sf2" / "Piano.sf2",
                       root / "sf2" / "default-GM.sf2"); // dangling for now
    EXPECT_EQ("", FindDefaultSoundFont(root.string()));
    std::ofstream(root / "sf3" / "General.sf3") << "sf3";
    fs::create_symlink(root / "sf3" / "General.sf3", root / "sf3" / "default-GM.sf3");
    EXPECT_EQ((root / "sf3" / "default-GM.sf3").string(), FindDefaultSoundFont(root.string()));
    std::ofstream(root / "sf2" / "Piano.sf2")
        << "sf2"; // the .sf2 link resolves now and comes first
    EXPECT_EQ((root / "sf2" / "default-GM.sf2").string(), FindDefaultSoundFont(root.string()));
    fs::remove_all(root);
}

} // namespace
