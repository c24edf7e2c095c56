#include "midi/note_preview.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

#include "midi/midi_ports.h"
#include "platform/midi_output_loopback.h"
#include "platform/timer.h"

namespace {

using Kind = TLoopbackMidiOutput::Kind;

// A note value as the editor passes it (a plain copy).
TSimpleNote Note(uint32_t start, uint32_t end, uint8_t key, int32_t level = 0, uint8_t program = 0,
                 uint8_t channel = 1, bool muted = false) {
    TSimpleNote n;
    n.Init(start, end, key, level, program, 0, channel);
    n.SetFlagWord(muted ? TNoteFlags::Visible : TNoteFlags::DefaultFlags);
    return n;
}

// Loopback devices "Port A" (device 0) and "Synth B" (device 1, a synthesizer: the mapper's pick),
// the manual clock at 1000 ms, and a preview that reads the device name from `device`.
class Preview : public ::testing::Test {
protected:
    Preview()
        : loop_(std::make_shared<TLoopbackMidiOutput>(std::vector<TLoopbackMidiOutput::Device>{
              {"Port A", TMidiDeviceKind::Port}, {"Synth B", TMidiDeviceKind::PortSynth}})),
          useOutput_(loop_), timer_(TTimerService::Mode::Manual), useTimer_(timer_) {
        timer_.SetTime(1000);
        preview_ = std::make_unique<TNoteMIDIStream>([this] { return device_; });
    }
    ~Preview() override {
        preview_.reset();
        // After every scenario: nothing sounds, nothing is held.
        EXPECT_EQ(std::vector<std::string>{}, loop_->StuckNotes());
        EXPECT_EQ(0, timer_.PeriodBalance());
        EXPECT_EQ(0u, timer_.PendingCount());
        EXPECT_EQ(0u, MidiPorts.SlotCount());
        EXPECT_EQ(0u, loop_->OpenHandleCount());
    }

    // (ms since the start of the test, "90 3C 7F") of every message.
    std::vector<std::pair<uint64_t, std::string>> timeline() const {
        std::vector<std::pair<uint64_t, std::string>> out;
        for (const auto& e : loop_->ShortMessages())
            out.emplace_back(e.TimeNs / 1000000 - 1000,
                             TLoopbackMidiOutput::MessageText(e.Message));
        return out;
    }
    using Timeline = std::vector<std::pair<uint64_t, std::string>>;

    std::shared_ptr<TLoopbackMidiOutput> loop_;
    TScopedMidiOutputBackend useOutput_;
    TTimerService timer_;
    TScopedTimerService useTimer_;
    std::string device_ = "MIDI Mapper";
    std::unique_ptr<TNoteMIDIStream> preview_;
};

TEST_F(Preview, TimedNoteSoundsForItsLengthAndThenReleasesThePort) {
    preview_->PlayNote(
        Note(44100, 44100 + 11025, 36, 0, 5, 3)); // half a second, channel 3, program 5
    EXPECT_TRUE(preview_->IsOpen());
    EXPECT_EQ(1u, preview_->PendingCount());
    EXPECT_EQ(1, timer_.PeriodBalance());
    timer_.Advance(499);
    EXPECT_EQ((Timeline{{0, "C2 05"}, {0, "92 3C 7F"}}), timeline());
    timer_.Advance(1);
    EXPECT_EQ((Timeline{{0, "C2 05"}, {0, "92 3C 7F"}, {500, "82 3C 00"}}), timeline());
    EXPECT_FALSE(preview_->IsOpen());
    EXPECT_EQ(-1, preview_->Slot());
    EXPECT_EQ(1u, loop_->Count(Kind::Close));
    EXPECT_EQ(1u, timer_.BeginPeriodCalls());
}

TEST_F(Preview, TwoNotesSoundTogetherEndApartAndThePortOutlivesTheLaterOne) {
    preview_->PlayNote(Note(0, 22050, 40, -1155)); // 1 s, velocity 77
    timer_.Advance(100);
    preview_->PlayNote(Note(0, 4410, 43, -1548)); // 200 ms, velocity 60
    EXPECT_EQ(1u, loop_->Count(Kind::Open));      // one port for both
    timer_.Advance(1000);
    EXPECT_EQ((Timeline{{0, "C0 00"},
                        {0, "90 40 4D"},
                        {100, "C0 00"},
                        {100, "90 43 3C"},
                        {300, "80 43 00"},
                        {1000, "80 40 00"}}),
              timeline());
    const auto log = loop_->Log();
    EXPECT_EQ(Kind::Close, log.back().Kind);
    EXPECT_EQ(1000u, log.back().TimeNs / 1000000 - 1000); // right after the later note-off
}

// What a note sends at its start, by its attributes.
TEST_F(Preview, WhatANoteSendsDependsOnMuteChannelAndProgram) {
    struct Case {
        const char* what;
        TSimpleNote note;
        std::vector<std::string> atStart;
        std::vector<std::string> atEnd;
    } cases[] = {
        {"program 200: no program change",
         Note(0, 2205, 10, 0, 200, 2),
         {"91 22 7F"},
         {"81 22 00"}},
        {"program 127", Note(0, 2205, 10, 0, 127, 16), {"CF 7F", "9F 22 7F"}, {"8F 22 00"}},
        {"muted: only the note-off", Note(0, 2205, 10, 0, 0, 1, true), {}, {"80 22 00"}},
        {"channel 0: silent", Note(0, 2205, 10, 0, 0, 0), {}, {}},
        {"channel 255: silent", Note(0, 2205, 10, 0, 0, 255), {}, {}},
        {"level -2923: velocity 0", Note(0, 2205, 10, -2923), {"C0 00", "90 22 00"}, {"80 22 00"}},
        {"key index 110 wraps to 7 bits", Note(0, 2205, 110), {"C0 00", "90 06 7F"}, {"80 06 00"}},
    };
    for (const Case& c : cases) {
        loop_->ClearLog();
        preview_->PlayNote(c.note);
        EXPECT_EQ(c.atStart, loop_->MessageTexts()) << c.what;
        EXPECT_EQ(1u, preview_->PendingCount()) << c.what; // remembered even when silent
        EXPECT_TRUE(preview_->IsOpen()) << c.what;
        loop_->ClearLog();
        timer_.Advance(100);
        EXPECT_EQ(c.atEnd, loop_->MessageTexts()) << c.what;
        EXPECT_FALSE(preview_->IsOpen()) << c.what;
    }
}

TEST_F(Preview, EveryNoteSendsItsProgramChangeAgain) {
    preview_->PlayNote(Note(0, 2205, 10, 0, 7));
    preview_->PlayNote(Note(0, 2205, 12, 0, 7));
    EXPECT_EQ((std::vector<std::string>{"C0 07", "90 22 7F", "C0 07", "90 24 7F"}),
              loop_->MessageTexts());
    timer_.Advance(100);
}

TEST_F(Preview, PreviewKeyIsOneSecondAtVelocity60OnTheDefaultAttributes) {
    preview_->PlayNote(PreviewKeyNote(36, 19, 2, 10));
    timer_.Advance(999);
    EXPECT_EQ((Timeline{{0, "C9 13"}, {0, "99 3C 3C"}}), timeline());
    timer_.Advance(1);
    EXPECT_EQ((Timeline{{0, "C9 13"}, {0, "99 3C 3C"}, {1000, "89 3C 00"}}), timeline());
}

TEST_F(Preview, TheDeviceNameIsLookedUpAtEveryOpen) {
    struct {
        std::string name;
        uint32_t choice;
        uint32_t device; // of the loopback: the mapper goes to the synthesizer, device 1
    } cases[] = {{"Port A", 1, 0},
                 {"Synth B", 2, 1},
                 {"MIDI Mapper", 0, 1},
                 {"No Such Device", 0, 1},
                 {"port a", 0, 1}};
    for (const auto& c : cases) {
        device_ = c.name;
        loop_->ClearLog();
        preview_->PlayNote(Note(0, 220, 0));
        EXPECT_EQ(c.choice, preview_->Device()) << c.name;
        ASSERT_FALSE(loop_->Log().empty());
        EXPECT_EQ(c.device, loop_->Log().front().Device) << c.name;
        timer_.Advance(10);
    }
}

TEST_F(Preview, AnOpenFailureThrowsAndHoldsNothing) {
    loop_->FailOpen(1, MidiAllocated);
    try {
        preview_->PlayNote(Note(0, 2205, 10));
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("TNoteMIDIStream: MIDIOutOpen error.", e.what());
    }
    EXPECT_FALSE(preview_->IsOpen());
    EXPECT_EQ(0, timer_.PeriodBalance());
    // The play tool's start is silently ignored.
    preview_->StartNote(Note(0, 2205, 10));
    EXPECT_EQ(0u, preview_->StartedCount());
    EXPECT_TRUE(loop_->ShortMessages().empty());
    // A timer period that cannot be had is an open failure too.
    loop_->FailOpen(1, MidiNoError);
    timer_.FailBeginPeriod(true);
    EXPECT_THROW(preview_->PlayNote(Note(0, 2205, 10)), std::runtime_error);
    EXPECT_EQ(0u, loop_->Count(Kind::Open));
    timer_.FailBeginPeriod(false);
}

TEST_F(Preview, ARefusedTimerPlaysNothingAndKeepsNothing) {
    timer_.RefuseEvents(true);
    preview_->PlayNote(Note(0, 2205, 10));
    EXPECT_TRUE(loop_->ShortMessages().empty());
    EXPECT_EQ(0u, preview_->PendingCount());
    EXPECT_FALSE(preview_->IsOpen());
    timer_.RefuseEvents(false);
}

TEST_F(Preview, NotesShorterThanAMillisecondStillEnd) {
    preview_->PlayNote(Note(100, 110, 10)); // 0 ms
    EXPECT_EQ(2u, loop_->ShortMessages().size());
    timer_.RunDue();
    EXPECT_EQ((std::vector<std::string>{"C0 00", "90 22 7F", "80 22 00"}), loop_->MessageTexts());
    EXPECT_FALSE(preview_->IsOpen());
}

// Play-tool notes keep the port open: a timed note that ends meanwhile must not close it, or the
// later StopNote would be lost and the note would hang.
TEST_F(Preview, ATimedNoteEndingDoesNotCutOffPlayToolNotes) {
    preview_->StartNote(Note(0, 22050, 20, 0, 0, 1));
    preview_->PlayNote(Note(0, 2205, 30));
    timer_.Advance(100);             // the timed note ends
    EXPECT_TRUE(preview_->IsOpen()); // still open for the play-tool note
    preview_->StopNote(Note(0, 22050, 20, 0, 0, 1));
    EXPECT_EQ((std::vector<std::string>{"C0 00", "90 2C 7F", "C0 00", "90 36 7F", "80 36 00",
                                        "80 2C 00"}),
              loop_->MessageTexts());
    EXPECT_EQ(0u, preview_->StartedCount());
    EXPECT_TRUE(loop_->StuckNotes().empty());
    // The next timed note that ends with nothing else sounding releases the port.
    preview_->PlayNote(Note(0, 220, 30));
    timer_.Advance(10);
    EXPECT_FALSE(preview_->IsOpen());
}

TEST_F(Preview, CloseEndsTimedAndPlayToolNotesAlike) {
    preview_->StartNote(Note(0, 1, 20, 0, 0, 2));
    preview_->StartNote(Note(0, 1, 20, 0, 0, 2)); // the same key twice: two entries
    preview_->PlayNote(Note(0, 220500, 25, 0, 0, 3));
    loop_->ClearLog();
    preview_->Close();
    EXPECT_EQ((std::vector<std::string>{"82 31 00", "81 2C 00", "81 2C 00"}),
              loop_->MessageTexts());
    EXPECT_EQ(0u, timer_.PendingCount()); // the timed note's timer is gone
    EXPECT_FALSE(preview_->IsOpen());
    timer_.Advance(20000);
    EXPECT_EQ(3u, loop_->ShortMessages().size()); // nothing more
}

TEST_F(Preview, StaleTimerIdsDoNothing) {
    preview_->PlayNote(Note(0, 22050, 20));
    preview_->OnTimer(987654); // not ours
    EXPECT_EQ(1u, preview_->PendingCount());
    EXPECT_EQ(2u, loop_->ShortMessages().size());
    timer_.Advance(1000);
}

TEST_F(Preview, DestructionSilencesPendingNotesAndCancelsTheirTimers) {
    preview_->PlayNote(Note(0, 22050, 20));
    preview_->StartNote(Note(0, 22050, 21));
    preview_.reset();
    EXPECT_EQ(0u, timer_.PendingCount());
    EXPECT_EQ((std::vector<std::string>{"C0 00", "90 2C 7F", "C0 00", "90 2D 7F", "80 2C 00",
                                        "80 2D 00"}),
              loop_->MessageTexts());
}

TEST_F(Preview, SharesThePortWithAnotherUserOfTheSameChoice) {
    int32_t other = -1;
    ASSERT_EQ(MidiNoError, MidiOutOpenShared(0, other)); // e.g. the player on the mapper
    preview_->PlayNote(Note(0, 2205, 10));
    EXPECT_EQ(1u, loop_->Count(Kind::Open));
    timer_.Advance(100);
    EXPECT_EQ(0u, loop_->Count(Kind::Close)); // the other user still holds it
    MidiOutCloseShared(other);
    EXPECT_EQ(1u, loop_->Count(Kind::Close));
}

// The real timer thread sends the note-offs while the interface thread plays, starts and stops.
TEST(PreviewThreads, RealTimerNoteOffsRaceWithTheInterfaceThread) {
    auto loop = std::make_shared<TLoopbackMidiOutput>(std::vector<std::string>{"Port"});
    TScopedMidiOutputBackend use(loop);
    TTimerService timer(TTimerService::Mode::Real);
    TScopedTimerService useTimer(timer);
    for (int round = 0; round < 20; ++round) {
        TNoteMIDIStream preview([] { return std::string("Port"); });
        for (int i = 0; i < 10; ++i) {
            preview.PlayNote(Note(0, uint32_t(i % 3) * 22, uint8_t(i), 0, 0, 1)); // 0, 1 or 2 ms
            preview.StartNote(Note(0, 1, uint8_t(40 + i), 0, 0, 2));
            preview.StopNote(Note(0, 1, uint8_t(40 + i), 0, 0, 2));
        }
        if (round % 2) {
            // Half the rounds wait for the note-offs, the others destroy the preview at once.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (preview.PendingCount() != 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_EQ(0u, preview.PendingCount());
            // (It may stay open: a timed note that ended while a play-tool note sounded left the
            // port to it, and StopNote does not release the port.)
            EXPECT_EQ(0u, preview.StartedCount());
        }
    }
    EXPECT_EQ(std::vector<std::string>{}, loop->StuckNotes());
    EXPECT_EQ(0, timer.PeriodBalance());
    EXPECT_EQ(0u, loop->OpenHandleCount());
}

} // namespace
