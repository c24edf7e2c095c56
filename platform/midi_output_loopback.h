#pragma once
// A MIDI output back end that only records: for tests, and for the whole program when
// TAVO_MIDI_OUTPUT=loopback is set. Every call goes into one append-only log (and, when
// TAVO_MIDI_LOG names a file, one line per call appended to it), so that tests can check the
// messages, their order, their times and that no note is left sounding.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/midi_output.h"

class LoopbackMidiOutput : public MidiOutputBackend {
public:
    enum class Kind { Open, Close, Reset, Short };

    struct Entry {
        uint64_t seq = 0;      // global sequence number, from 1
        uint64_t timeNs = 0;   // the timer service's clock (the manual clock in tests that use one)
        HMIDIOUT handle = 0;   // 0 for a failed open
        uint32_t device = 0;   // device id the handle is open on (the mapper already resolved)
        Kind kind = Kind::Short;
        uint32_t message = 0;  // packed short message (Short only)
        MMRESULT result = 0;   // what the call returned
        std::thread::id thread;

        uint8_t status() const { return uint8_t(message & 0xFF); }
        uint8_t data1() const { return uint8_t((message >> 8) & 0xFF); }
        uint8_t data2() const { return uint8_t((message >> 16) & 0xFF); }
        // 1..16 for channel messages, 0 otherwise.
        int channel() const { return status() >= 0x80 && status() < 0xF0 ? (status() & 0x0F) + 1 : 0; }
        bool ok() const { return result == kMidiNoError; }
    };

    struct Device {
        std::string name;
        MidiDeviceKind kind = MidiDeviceKind::PortSynth;
    };

    // One synthesizer device named "Loopback" unless TAVO_MIDI_LOOPBACK_DEVICES lists others
    // (names separated by ';', empty = no device at all).
    LoopbackMidiOutput();
    explicit LoopbackMidiOutput(const std::vector<std::string>& names);
    explicit LoopbackMidiOutput(std::vector<Device> devices);
    ~LoopbackMidiOutput() override;

    // --- configuration ---
    void setDevices(std::vector<Device> devices);
    // Opening the device returns code (0 = works again).
    void failOpen(uint32_t device, MMRESULT code);
    // Short messages to handles on the device return code and are not delivered (0 = works again).
    void failShort(uint32_t device, MMRESULT code);
    // Appends one line per call to the file ("" = no file). TAVO_MIDI_LOG sets it at construction.
    void setLogFile(const std::string& path);

    // --- MidiOutputBackend ---
    uint32_t deviceCount() override;
    MMRESULT deviceCaps(uint32_t device, MidiOutCaps& caps) override;
    MMRESULT open(uint32_t device, HMIDIOUT& handle) override;
    MMRESULT shortMessage(HMIDIOUT handle, uint32_t message) override;
    MMRESULT reset(HMIDIOUT handle) override;
    MMRESULT close(HMIDIOUT handle) override;
    std::string backendName() const override { return "loopback"; }

    // --- the log ---
    std::vector<Entry> log() const;
    void clearLog();
    // Successful short messages (of one handle, when handle != 0).
    std::vector<Entry> shortMessages(HMIDIOUT handle = 0) const;
    // Successful short messages of one channel (1..16).
    std::vector<Entry> channelMessages(int channel) const;
    // The successful short messages as "90 3C 7F" texts, in order (of one handle, when != 0).
    std::vector<std::string> messageTexts(HMIDIOUT handle = 0) const;
    std::size_t count(Kind kind) const;
    std::size_t openHandleCount() const;
    // Waits until pred(log) holds or the timeout passes; returns whether it held.
    bool waitFor(const std::function<bool(const std::vector<Entry>&)>& pred, std::chrono::milliseconds timeout);

    // Notes left sounding: every successful note-on with non-zero velocity must have a later
    // note-off (8n, or 9n with velocity 0) for the same handle, channel and key, or a later reset
    // of that handle. Returns one text per stuck note ("handle 1 channel 1 key 60"), empty when none.
    std::vector<std::string> stuckNotes() const;
    static std::vector<std::string> stuckNotes(const std::vector<Entry>& log);

    static std::string messageText(uint32_t message);
    static const char* kindName(Kind kind);

private:
    struct Handle {
        uint32_t device;
    };
    Entry& appendLocked(Kind kind, HMIDIOUT handle, uint32_t device, uint32_t message, MMRESULT result);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Device> devices_;
    std::map<uint32_t, MMRESULT> openFailures_;
    std::map<uint32_t, MMRESULT> shortFailures_;
    std::map<HMIDIOUT, Handle> handles_;
    HMIDIOUT nextHandle_ = 1;
    std::vector<Entry> log_;
    uint64_t nextSeq_ = 1;
    std::FILE* logFile_ = nullptr;
};
