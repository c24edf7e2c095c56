#pragma once
// What the player tests stand on: a manual clock, a loopback MIDI device and a window-message
// recorder, installed for one test, and a readable trace of what the device received.
//
// A trace line is "<ms since the rig started> <what>", where <what> is a short message as hex
// ("90 3C 7F"), "open <device>", "close" or "reset". The silencing sequence of the port table
// (controller 121 and 123 on all 16 channels, then the device reset) reads as one "silence".

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/note_container.h"
#include "midi/midi_ports.h"
#include "platform/midi_output.h"
#include "platform/midi_output_loopback.h"
#include "platform/timer.h"
#include "platform/window_messages.h"

class PlayerRig {
public:
    using Entry = TLoopbackMidiOutput::Entry;
    using Kind = TLoopbackMidiOutput::Kind;

    // The clock starts here, well away from 0, so that "clock + offset" is exercised.
    static constexpr uint64_t StartMs = 100000;

    explicit PlayerRig(std::vector<std::string> names = {"Synth A", "Synth B"})
        : device(std::make_shared<TLoopbackMidiOutput>(names)), deviceScope(device) {
        timers.SetTime(StartMs);
    }

    // ms since the rig started.
    uint64_t Now() const { return timers.ManualTimeMs() - StartMs; }
    void AdvanceTo(uint64_t ms) {
        if (ms > Now()) timers.Advance(ms - Now());
    }

    std::vector<std::string> Trace(uint64_t baseMs = StartMs) const {
        return Trace(device->Log(), baseMs);
    }

    static std::vector<std::string> Trace(const std::vector<Entry>& log,
                                          uint64_t baseMs = StartMs) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < log.size(); ++i) {
            const Entry& e = log[i];
            const std::string at = std::to_string(e.TimeNs / 1000000u - baseMs) + " ";
            if (IsSilence(log, i)) {
                out.push_back(at + "silence");
                i += 32;
                continue;
            }
            switch (e.Kind) {
            case Kind::Open:
                out.push_back(at + "open " + std::to_string(e.Device));
                break;
            case Kind::Close:
                out.push_back(at + "close");
                break;
            case Kind::Reset:
                out.push_back(at + "reset");
                break;
            case Kind::Short:
                out.push_back(at + TLoopbackMidiOutput::MessageText(e.Message));
                break;
            }
        }
        return out;
    }

    // The 32 controllers and the reset, on one handle, starting at index i.
    static bool IsSilence(const std::vector<Entry>& log, std::size_t i) {
        if (i + 32 >= log.size()) return false;
        const HMIDIOUT handle = log[i].Handle;
        for (int k = 0; k < 32; ++k) {
            const Entry& e = log[i + k];
            const uint32_t expected =
                MidiShortMessage(uint8_t(0xB0 + k % 16), k < 16 ? 121 : 123, 0);
            if (e.Kind != Kind::Short || e.Handle != handle || e.Message != expected) return false;
        }
        return log[i + 32].Kind == Kind::Reset && log[i + 32].Handle == handle;
    }

    // Every note-on answered by a note-off or a reset, and no note left with a sounding mark.
    void ExpectNothingSounding(const TNotes& notes) const {
        EXPECT_EQ(device->StuckNotes(), std::vector<std::string>{});
        for (int i = 0; i < notes.Notes().Size(); ++i)
            EXPECT_FALSE(notes.Notes()[i]->HasAnyFlag(TNoteFlags::Sounding))
                << "note " << i << " still marked";
    }

    TTimerService timers{TTimerService::Mode::Manual};
    TScopedTimerService timerScope{timers};
    std::shared_ptr<TLoopbackMidiOutput> device;
    TScopedMidiOutputBackend deviceScope;
    TWindowMessageRecorder posts;
    TScopedWindowMessageSink postScope{posts};
};

// Samples (22050 per second) of a time in ms, for readable note layouts.
constexpr uint32_t Ms(uint32_t ms) {
    return uint32_t(uint64_t(ms) * 22050u / 1000u);
}
