#pragma once
// One-note preview of a note-editor window: sounds single notes at once, independently of the
// global player. A timed note (PlayNote) gets its note-off from a one-shot timer of its own; the
// play tool starts and stops notes itself (StartNote / StopNote). The output port is held while
// anything sounds and released when the last note has ended.
//
// Threads: the interface thread plays, starts, stops and closes; the timer thread runs the
// note-offs. Every operation holds the preview's re-entrant lock for its whole work and takes
// only the port table's lock inside it (never the player's).

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "core/note.h"

class TNoteMIDIStream {
public:
    struct MIDINoteAttrib {
        uint8_t Key = 0;     // key index (MIDI key - 24)
        uint8_t Channel = 0; // 1..16 send; anything else is silent
    };
    // Where the output device's name comes from; asked at every open.
    using DeviceNameSource = std::function<std::string()>;

    explicit TNoteMIDIStream(DeviceNameSource deviceName);
    // Close, then waits for a note-off callback that may still be under way.
    ~TNoteMIDIStream();
    TNoteMIDIStream(const TNoteMIDIStream&) = delete;
    TNoteMIDIStream& operator=(const TNoteMIDIStream&) = delete;

    // Sounds the note for its length. Throws std::runtime_error
    // "TNoteMIDIStream: MIDIOutOpen error." when the port cannot be opened.
    void PlayNote(const TSimpleNote& note);
    // Program change and note-on with no timer (the play tool stops the note itself). Nothing
    // happens when the port cannot be opened.
    void StartNote(const TSimpleNote& note);
    // Note-off for the note's key and channel.
    void StopNote(const TSimpleNote& note);
    // Note-off for every note still sounding (timed or started), then the timer period and the
    // port are released.
    void Close();

    // The timer callback's entry (timer thread).
    void OnTimer(uint32_t timerId);

    // Inspection.
    bool IsOpen() const;
    uint32_t Device() const;
    int32_t Slot() const;
    std::size_t PendingCount() const; // timed notes whose note-off is still to come
    std::size_t StartedCount() const; // play-tool notes not stopped yet

private:
    using TAutoMutex = std::lock_guard<std::recursive_mutex>;

    bool Open();
    void SendNoteStart(const TSimpleNote& note);
    void SendNoteOff(const MIDINoteAttrib& note);
    void StopAll();
    void StopPendingNote(uint32_t timerId, const MIDINoteAttrib& note);
    bool BeginTimerPeriod();
    void EndTimerPeriod();
    uint32_t ScheduleNoteOff(uint32_t delayMs);
    void CloseWhenSilent();

    mutable std::recursive_mutex FLock;
    DeviceNameSource FDeviceName;
    bool FOpen = false;
    uint32_t FDevice = 0;
    int32_t FSlot = -1;
    uint32_t FResolution = 0;
    std::map<uint32_t, MIDINoteAttrib> FPending;
    // Play-tool notes sounding: they keep the port open, so that their StopNote is not lost.
    std::multiset<std::pair<uint8_t, uint8_t>> FStarted;
};

// The note PreviewKey sounds: one second (0..22050) on the key, level -1548 (velocity 60),
// audible and visible, with the given program, track and channel (the default note attributes).
TSimpleNote PreviewKeyNote(uint8_t key, uint8_t program, uint8_t track, uint8_t channel);
