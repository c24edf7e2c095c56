#pragma once
// The real-time player of one note container.
//
// TNotesPlayer walks the container's start and end events in event order and sends a program
// change and a note-on for each start and a note-off for each end through a slot of the port
// table, driven by one-shot timer events: each tick sends what is due and schedules the next
// tick for the next event (or the range end). It plays a time range at a speed in percent, can
// pause, resume, seek and change device while playing, marks sounding notes in their flag word
// and posts the notify message to its window at the end of play.
//
// Times: note units (22050 per second from the global player) and play milliseconds, where a
// time t is t x 1000 / scaled rate play ms (scaled rate = time base x speed / 100). The clock is
// timeGetTime; while playing, the position in play time is clock + clock offset. Arithmetic on
// play times is 32-bit unsigned on purpose: a clock wrap cancels out in the differences.
//
// Outputs that deliver timestamped messages themselves (the ALSA sequencer's queue) get each
// event's messages up to their lead ahead of its time, with that time, so that they sound on
// time however late the timer thread runs; whether a note plays (its flags) is then decided when
// its messages are handed over. The sounding marks still follow the events' times on the timer
// thread, for exactly the notes whose messages were handed over, and silencing drops whatever
// was handed over and has not sounded yet.
//
// Threads: every public operation and every tick take the player's re-entrant lock, so locked
// operations call each other freely and a tick never interleaves with a command. The tick runs on
// the timer thread; a tick whose id is not the pending one (killed while already under way) does
// nothing. The destructor closes the player under the lock and then waits, without it, until no
// callback for this player is under way. Lock order: this lock, then the port table's.

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "core/note_container.h"
#include "core/shared_ptr.h"
#include "platform/midi_output.h"
#include "platform/window_messages.h"

class TNotesPlayer {
public:
    enum TState : uint8_t { Closed = 0, Stopped = 1, Paused = 2, Playing = 3 };

    // Speeds below this are taken as this (a speed of 0 would divide by zero).
    static constexpr int MinSpeed = 5;

    // Scoped guard of the player's lock.
    class TAutoMutex {
    public:
        explicit TAutoMutex(const TNotesPlayer& player) : FGuard(player.FLock) {}
        TAutoMutex(const TAutoMutex&) = delete;
        TAutoMutex& operator=(const TAutoMutex&) = delete;

    private:
        std::lock_guard<std::recursive_mutex> FGuard;
    };

    TNotesPlayer();
    virtual ~TNotesPlayer();
    TNotesPlayer(const TNotesPlayer&) = delete;
    TNotesPlayer& operator=(const TNotesPlayer&) = delete;

    // Attaches the notes (only from closed); range = the whole piece, position 0, state stopped.
    // Each successful Open starts a new play session.
    bool Open(const TPtr<TNotes>& notes, uint32_t timeBase);
    // Stops, releases the notes and returns to closed.
    void Close();
    // From stopped or paused: start at the range start, or resume at a position inside the range.
    bool Play();
    // From stopped or playing: hold a port and the timer period, nothing sounds.
    bool Pause();
    // From paused or playing: to stopped, port released. The position stays.
    void Stop();
    // Moves the play position (re-seeks while playing; silences what sounds first).
    void SeekPlaying(uint32_t position, uint32_t playPosition);
    // Changes the speed keeping the position in note units.
    void SetSpeed(int percent);
    void SetRangeStart(uint32_t time, uint32_t playTime);
    void SetRangeEnd(uint32_t time, uint32_t playTime);
    // Selects the output choice; a playing or paused player continues on the new device.
    bool SetDevice(uint32_t choice);
    // An unknown name selects the mapper.
    bool SetDeviceByName(const std::string& name);
    // While playing, refreshes the position from the clock.
    void UpdatePosition();
    // The last error: 0 none, 1 own error, else a MIDI result (2 reads as 6 when the mapper is the
    // only choice).
    MMRESULT ErrorCode() const;
    // The own text, else the platform's text for ErrorCode, else "".
    std::string ErrorText() const;

    // Where the end-of-play message goes (window 0: nowhere).
    void SetNotify(TWindowId window, uint32_t message);

    // Reads (under the lock).
    uint32_t Position() const;
    uint32_t PlayPosition() const;
    uint32_t TimeBase() const;
    uint32_t ScaledRate() const;
    TState State() const;
    uint32_t Device() const;
    int Speed() const;
    uint32_t RangeStart() const;
    uint32_t RangeEnd() const;
    uint32_t RangeStartPlay() const;
    uint32_t RangeEndPlay() const;
    TWindowId NotifyWindow() const;
    uint32_t NotifyMessage() const;
    bool PortOpen() const;
    int32_t PortSlot() const;
    // The pending timer event (0: none).
    uint32_t TimerId() const;
    // The number of the current play session (carried in lParam of the end-of-play message).
    uint32_t PlaySession() const;
    // A time in note units as play milliseconds at the current speed.
    uint32_t PlayTime(uint32_t time) const;
    // The notes that carry this player's sounding mark now.
    std::vector<TNote*> MarkedNotes() const;

    // Measurement hook: called at the end of every tick, still under the lock, with the time the
    // tick held the lock so far (ns of the timer service's clock). Null: none.
    using TickProbe = void (*)(void* context, uint64_t heldNs);
    void SetTickProbe(TickProbe probe, void* context);

private:
    friend void PlayerTimerProc(uint32_t timerId, void* user);

    void Reset();
    uint32_t Seek(uint32_t target, uint32_t targetPlay);
    uint32_t Advance();
    void SendDueEvents(uint32_t time);
    // Whether the note of an event plays (sounds and gets the mark) by its flags.
    static bool Plays(const TNote* note);
    void MarkEvent(const TNoteEvent* event);
    // The event's messages, at once (dueNs 0) or for dueNs of the timer service's clock.
    void SendEvent(const TNoteEvent* event, uint64_t dueNs);
    // Hands over the messages of every event up to now + lead (and the range end).
    void ScheduleAhead(uint32_t now);
    // Ms from now until the next event to hand over falls within the lead; UINT32_MAX for none.
    uint32_t AheadDelay(uint32_t now) const;
    // Nanoseconds of the timer service's clock at which play time playTime falls due.
    uint64_t DueNs(uint32_t playTime) const;
    // Index of the current event in the event index (the event count when none).
    int32_t CurrentIndex() const;
    // Forgets what was handed over ahead (after silencing, or at a seek).
    void ForgetAhead();
    void ClearSoundingMarks();
    void SilencePort();
    void EndOfPlay();
    void OnTimer(uint32_t timerId);
    void NextEvent();
    uint32_t NotesEndTime() const;
    uint32_t Clock() const;
    bool BeginTimerPeriod();
    bool ScheduleTimer(uint32_t delayMs);
    void KillTimer();
    void EndTimerPeriod();

    bool OpenPort();
    void ReleasePort();
    bool Fail(const char* text);
    void ClearError();
    void Send(uint32_t message, uint64_t dueNs = 0);
    void RecomputeRate();

    uint32_t FPosition = 0;
    uint32_t FPlayPosition = 0;
    TState FState = Closed;
    int32_t FPortSlot = -1;
    uint8_t FPortOpen = 0;
    uint32_t FTimeBase = 1000;
    uint32_t FScaledRate = 1000;
    uint32_t FRangeStart = 0;
    uint32_t FRangeEnd = 0;
    uint32_t FRangeStartPlay = 0;
    uint32_t FRangeEndPlay = 0;
    uint32_t FDevice = 0;
    TWindowId FNotifyWindow = 0;
    uint32_t FNotifyMessage = 0;
    const char* FErrorText = nullptr;
    MMRESULT FErrorCode = 0;
    TPtr<TNotes> FNotes;
    uint32_t FTimerId = 0;
    uint32_t FTimerResolution = 0;
    uint32_t FClockOffset = 0;
    TNoteEvent* FCurrentEvent = nullptr;
    int32_t FNextIndex = 0;
    uint8_t FProgramCache[16] = {};
    int FSpeed = 100;
    uint32_t FSession = 0;
    // The notes this player marked as sounding and has not unmarked yet (at most the polyphony),
    // so that silencing clears exactly those.
    std::vector<TNote*> FMarked;
    // The port's lead for timestamped messages (ms, 0: everything is sent at its time).
    uint32_t FLeadMs = 0;
    // Events from the current one up to FSendIndex were handed over ahead; FAhead says for each,
    // in order, whether its note plays.
    int32_t FSendIndex = 0;
    std::deque<uint8_t> FAhead;
    // Notes whose note-on was handed over ahead and whose note-off was not yet.
    std::vector<TNote*> FHandedOn;
    TickProbe FTickProbe = nullptr;
    void* FTickProbeContext = nullptr;

    mutable std::recursive_mutex FLock;
};

// The timer callback: passes the tick to the player given as user pointer.
void PlayerTimerProc(uint32_t timerId, void* user);
