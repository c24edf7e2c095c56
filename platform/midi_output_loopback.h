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

class TLoopbackMidiOutput : public TMidiOutputBackend {
public:
    enum class Kind { Open, Close, Reset, Short };

    struct Entry {
        uint64_t Seq = 0;    // global sequence number, from 1
        uint64_t TimeNs = 0; // the timer service's clock (the manual clock in tests that use one)
        HMIDIOUT Handle = 0; // 0 for a failed open
        uint32_t Device = 0; // device id the handle is open on (the mapper already resolved)
        TLoopbackMidiOutput::Kind Kind = TLoopbackMidiOutput::Kind::Short;
        uint32_t Message = 0; // packed short message (Short only)
        MMRESULT Result = 0;  // what the call returned
        std::thread::id Thread;

        uint8_t Status() const { return uint8_t(Message & 0xFF); }
        uint8_t Data1() const { return uint8_t((Message >> 8) & 0xFF); }
        uint8_t Data2() const { return uint8_t((Message >> 16) & 0xFF); }
        // 1..16 for channel messages, 0 otherwise.
        int Channel() const {
            return Status() >= 0x80 && Status() < 0xF0 ? (Status() & 0x0F) + 1 : 0;
        }
        bool Ok() const { return Result == MidiNoError; }
    };

    struct Device {
        std::string Name;
        TMidiDeviceKind Kind = TMidiDeviceKind::PortSynth;
    };

    // One synthesizer device named "Loopback" unless TAVO_MIDI_LOOPBACK_DEVICES lists others
    // (names separated by ';', empty = no device at all).
    TLoopbackMidiOutput();
    explicit TLoopbackMidiOutput(const std::vector<std::string>& names);
    explicit TLoopbackMidiOutput(std::vector<Device> devices);
    ~TLoopbackMidiOutput() override;

    // --- configuration ---
    void SetDevices(std::vector<Device> devices);
    // Opening the device returns code (0 = works again).
    void FailOpen(uint32_t device, MMRESULT code);
    // Short messages to handles on the device return code and are not delivered (0 = works again).
    void FailShort(uint32_t device, MMRESULT code);
    // Handles on the device take timestamped messages handed over up to leadNs ahead, as the ALSA
    // sequencer's queue does (0 = sends at once, the default). Such a message enters the log when
    // the timer service's clock reaches its time (at once when that has passed), with that time;
    // a reset or close of its handle drops it before then.
    void SetScheduleLead(uint32_t device, uint64_t leadNs);
    // Appends one line per call to the file ("" = no file). TAVO_MIDI_LOG sets it at construction.
    void SetLogFile(const std::string& path);

    // --- TMidiOutputBackend ---
    uint32_t DeviceCount() override;
    MMRESULT DeviceCaps(uint32_t device, TMidiOutCaps& caps) override;
    MMRESULT Open(uint32_t device, HMIDIOUT& handle) override;
    MMRESULT ShortMessage(HMIDIOUT handle, uint32_t message) override;
    MMRESULT Reset(HMIDIOUT handle) override;
    MMRESULT Close(HMIDIOUT handle) override;
    uint64_t ScheduleLeadNs(HMIDIOUT handle) override;
    MMRESULT ScheduledMessage(HMIDIOUT handle, uint32_t message, uint64_t dueNs) override;
    MMRESULT DropScheduledAfter(HMIDIOUT handle, uint64_t afterNs) override;
    std::string BackendName() const override { return "loopback"; }
    // Timestamped messages handed over and not delivered yet.
    std::size_t ScheduledCount() const;

    // --- the log ---
    std::vector<Entry> Log() const;
    void ClearLog();
    // Room for this many entries, so that a long timed run never pays for the log's growth in
    // the middle of a message (a benchmark's measurement would count it as the player's).
    void ReserveLog(std::size_t entries);
    // Successful short messages (of one handle, when handle != 0).
    std::vector<Entry> ShortMessages(HMIDIOUT handle = 0) const;
    // Successful short messages of one channel (1..16).
    std::vector<Entry> ChannelMessages(int channel) const;
    // The successful short messages as "90 3C 7F" texts, in order (of one handle, when != 0).
    std::vector<std::string> MessageTexts(HMIDIOUT handle = 0) const;
    std::size_t Count(Kind kind) const;
    std::size_t OpenHandleCount() const;
    // Waits until pred(log) holds or the timeout passes; returns whether it held.
    bool WaitFor(const std::function<bool(const std::vector<Entry>&)>& pred,
                 std::chrono::milliseconds timeout);

    // Notes left sounding: every successful note-on with non-zero velocity must have a later
    // note-off (8n, or 9n with velocity 0) for the same handle, channel and key, or a later reset
    // of that handle. Returns one text per stuck note ("handle 1 channel 1 key 60"), empty when
    // none.
    std::vector<std::string> StuckNotes() const;
    static std::vector<std::string> StuckNotes(const std::vector<Entry>& log);

    static std::string MessageText(uint32_t message);
    static const char* KindName(Kind kind);

private:
    struct Handle {
        uint32_t Device;
    };
    struct Scheduled {
        uint64_t DueNs;
        HMIDIOUT Handle;
        uint32_t Device;
        uint32_t Message;
    };
    // timeNs 0: now.
    Entry& AppendLocked(Kind kind, HMIDIOUT handle, uint32_t device, uint32_t message,
                        MMRESULT result, uint64_t timeNs = 0) const;
    // Moves the timestamped messages whose time has come into the log, in time order.
    void FlushDueLocked() const;
    void DropScheduledLocked(HMIDIOUT handle, uint64_t afterNs);

    mutable std::mutex FMutex;
    mutable std::condition_variable FChanged;
    std::vector<Device> FDevices;
    std::map<uint32_t, MMRESULT> FOpenFailures;
    std::map<uint32_t, MMRESULT> FShortFailures;
    std::map<HMIDIOUT, Handle> FHandles;
    HMIDIOUT FNextHandle = 1;
    std::map<uint32_t, uint64_t> FLeads;
    mutable std::vector<Scheduled> FScheduled; // by time, then by hand-over
    mutable std::vector<Entry> FLog;
    mutable uint64_t FNextSeq = 1;
    std::FILE* FLogFile = nullptr;
};
