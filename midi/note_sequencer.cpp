/*
 * Plays a note container through a chain of one-shot timer ticks. Seek places the current event
 * and ties play time to the clock; Advance sends what is due, hands over what falls within the
 * port's lead and returns the wait until the next tick, where 0 means that play is over. OnTimer
 * and the starting operations turn that result into a new timer event or into EndOfPlay. Two
 * cursors run over the same event index: the current event follows the clock and sets the marks,
 * while FSendIndex runs ahead with the messages, and FAhead holds one entry for each event between
 * them.
 */
#include "midi/note_sequencer.h"

#include <algorithm>
#include <limits>

#include "midi/midi_ports.h"
#include "platform/timer.h"

namespace {

const char* const InvalidState = "Invalid sequencer state.";
const char* const CantStartTimer = "Can't start timer.";
const char* const CantSetTimerEvent = "Can't set timer event.";

// Outside the program range 0..127, so it differs from any program that can be sent and forces a
// program change at a channel's next note.
constexpr uint8_t NoProgram = 255;

} // namespace

void PlayerTimerProc(uint32_t timerId, void* user) {
    static_cast<TNotesPlayer*>(user)->OnTimer(timerId);
}

TNotesPlayer::TNotesPlayer() {
    std::fill(std::begin(FProgramCache), std::end(FProgramCache), NoProgram);
    Reset();
}

TNotesPlayer::~TNotesPlayer() {
    {
        // The inner block gives the lock back before the wait below. A tick blocked on the lock
        // could otherwise not finish, and the wait would not end.
        TAutoMutex lock(*this);
        Close();
    }
    // A tick may be under way on the timer thread (it found its id stale or is waiting for the
    // lock); the members must outlive it.
    CurrentTimerService().CancelAllAndWait(this);
}

// --- small helpers ---

void TNotesPlayer::RecomputeRate() {
    // The product needs 64 bits. The lower limit of 1 matters because the rate is a divisor: time
    // base 22050 at 50 percent gives 11025, while time base 10 at 5 percent gives 0 and is raised
    // to 1.
    const uint64_t rate = uint64_t(FTimeBase) * uint64_t(FSpeed) / 100u;
    FScaledRate = uint32_t(std::clamp<uint64_t>(rate, 1, std::numeric_limits<uint32_t>::max()));
}

uint32_t TNotesPlayer::PlayTime(uint32_t time) const {
    TAutoMutex lock(*this);
    // Rounds down to whole milliseconds: 22050 units at rate 11025 are 2000 ms.
    return uint32_t(uint64_t(time) * 1000u / FScaledRate);
}

bool TNotesPlayer::Fail(const char* text) {
    // Code 1 goes with a text of the player's own. Just the pointer is kept, so the text must
    // outlive the player; the callers pass constants. The false result lets them return the call
    // directly.
    FErrorCode = 1;
    FErrorText = text;
    return false;
}

void TNotesPlayer::ClearError() {
    FErrorCode = 0;
    FErrorText = nullptr;
}

void TNotesPlayer::Send(uint32_t message, uint64_t dueNs) {
    if (dueNs == 0)
        MidiOutSendShared(FPortSlot, message);
    else
        MidiOutSendSharedAt(FPortSlot, message, dueNs);
}

uint32_t TNotesPlayer::Clock() const {
    // Wraps after 2^32 ms, about 49.7 days, so values from here are meant for differences and not
    // for comparing directly.
    return timeGetTime();
}

uint32_t TNotesPlayer::NotesEndTime() const {
    return FNotes ? FNotes->EndTime() : 0;
}

void TNotesPlayer::Reset() {
    // Speed, device, notify target, error and session number are left alone and so survive a
    // close. The time base must be set before RecomputeRate, which reads it.
    FState = Closed;
    FPosition = 0;
    FPlayPosition = 0;
    FRangeStart = FRangeEnd = 0;
    FRangeStartPlay = FRangeEndPlay = 0;
    FTimeBase = 1000;
    RecomputeRate();
    FCurrentEvent = nullptr;
    FNextIndex = 0;
    FAhead.clear();
    FHandedOn.clear();
    FSendIndex = 0;
}

// --- timer ---

bool TNotesPlayer::BeginTimerPeriod() {
    if (FTimerResolution != 0) return true; // at most one period held
    TIMECAPS caps;
    if (timeGetDevCaps(&caps) != TimerNoError) return false;
    // The finest period on offer, but not below 1 ms within the maximum: FTimerResolution doubles
    // as the flag that a period is held, and 0 there means none.
    const uint32_t resolution = std::min(std::max(caps.wPeriodMin, 1u), caps.wPeriodMax);
    if (timeBeginPeriod(resolution) != TimerNoError) return false;
    FTimerResolution = resolution;
    return true;
}

void TNotesPlayer::EndTimerPeriod() {
    if (FTimerResolution == 0) return;
    // The period must be ended with the same value it was begun with, which is why the resolution
    // is stored.
    timeEndPeriod(FTimerResolution);
    FTimerResolution = 0;
}

bool TNotesPlayer::ScheduleTimer(uint32_t delayMs) {
    // Callers hold the lock, so a tick that fires before the id is stored waits in OnTimer and
    // then finds the right id. The 0 of a failed call also reads as no pending timer.
    FTimerId = timeSetEvent(delayMs, FTimerResolution, PlayerTimerProc, this, TimeOneShot);
    return FTimerId != 0;
}

void TNotesPlayer::KillTimer() {
    if (FTimerId == 0) return;
    timeKillEvent(FTimerId); // never waits; a tick already under way sees a stale id
    FTimerId = 0;
}

// --- port ---

bool TNotesPlayer::OpenPort() {
    int32_t slot = -1;
    const MMRESULT result = MidiOutOpenShared(FDevice, slot);
    if (result != MidiNoError) {
        // The MIDI result is kept without a text, so that ErrorText asks the platform for one. The
        // timer period is given back here because Play and Pause take it before opening the port.
        FErrorCode = result;
        FErrorText = nullptr;
        KillTimer();
        EndTimerPeriod();
        FPortSlot = -1;
        FPortOpen = 0;
        return false;
    }
    FPortSlot = slot;
    FPortOpen = 1;
    // A second at most: beyond that, pausing and muting would lag behind.
    FLeadMs = uint32_t(std::min<uint64_t>(MidiOutScheduleLeadShared(slot) / 1000000u, 1000));
    ForgetAhead();
    return true;
}

void TNotesPlayer::ReleasePort() {
    if (!FPortOpen) return;
    // Must come before the close, while the slot is still valid for the reset.
    SilencePort();
    MidiOutCloseShared(FPortSlot);
    FPortSlot = -1;
    FPortOpen = 0;
    FLeadMs = 0;
}

void TNotesPlayer::ClearSoundingMarks() {
    // Exactly the notes this player marked: the sounding set of the next event leaves out a note
    // whose end event is next, and that note would keep its mark for ever.
    for (TNote* note : FMarked)
        note->ClearFlags(TNoteFlags::Sounding);
    FMarked.clear();
}

void TNotesPlayer::SilencePort() {
    MidiOutResetShared(FPortSlot); // also drops what was handed over and has not sounded
    ClearSoundingMarks();
    ForgetAhead();
}

void TNotesPlayer::ForgetAhead() {
    FAhead.clear();
    FHandedOn.clear();
    // Keeps the rule that FSendIndex equals the current index plus the size of FAhead. With FAhead
    // empty, the next hand-over starts again at the current event.
    FSendIndex = FNotes ? CurrentIndex() : 0;
}

int32_t TNotesPlayer::CurrentIndex() const {
    // NextEvent has already stepped past the current event: with event 4 current, FNextIndex is 5.
    // Without a current event the notes must be attached, since their event count is the answer.
    return FCurrentEvent ? FNextIndex - 1 : FNotes->Events().Size();
}

void TNotesPlayer::EndOfPlay() {
    KillTimer();
    ReleasePort();
    // ReleasePort clears the marks itself only when a port was open, so they are cleared here for
    // the other case.
    ClearSoundingMarks();
    EndTimerPeriod();
    FState = Stopped;
    // The session number lets the receiver tell a late message of an earlier Open from one of the
    // present piece. Stop does not pass through here and posts nothing.
    if (FNotifyWindow != 0)
        PostWindowMessage(FNotifyWindow, FNotifyMessage, reinterpret_cast<uintptr_t>(this),
                          intptr_t(FSession));
}

// --- walking the events ---

void TNotesPlayer::NextEvent() {
    const auto& events = FNotes->Events();
    // Past the last event the index stays at the event count and the null current event tells the
    // callers that nothing is left.
    if (FNextIndex >= 0 && FNextIndex < events.Size()) {
        FCurrentEvent = events[FNextIndex];
        ++FNextIndex;
    } else {
        FCurrentEvent = nullptr;
    }
}

uint32_t TNotesPlayer::Seek(uint32_t target, uint32_t targetPlay) {
    const uint32_t end = NotesEndTime();
    const uint32_t endPlay = uint32_t(uint64_t(end) * 1000u / FScaledRate);
    if (target > end) target = end;
    if (targetPlay > endPlay) targetPlay = endPlay;

    // The first event at or after the target.
    const auto& events = FNotes->Events();
    // A negative index means that no event lies at or before the target. On an exact hit the loop
    // walks back over events of equal time, so that none of a chord is skipped: with events at 0,
    // 100, 100, 200 and target 100, index 2 becomes 1. From an earlier event it steps forward
    // instead, possibly to the event count.
    int index = FNotes->FindEventBefore(target);
    if (index < 0) {
        index = 0;
    } else if (events[index]->Time != target) {
        ++index;
    } else {
        while (index > 0 && events[index - 1]->Time == target)
            --index;
    }

    // Makes the first note on a channel after the seek send its program again, whatever the port
    // last received.
    std::fill(std::begin(FProgramCache), std::end(FProgramCache), NoProgram);
    FPosition = target;
    FPlayPosition = targetPlay;
    // Makes clock plus offset equal targetPlay at this moment. With targetPlay 500 and clock
    // 4294967000 the offset wraps to 796; 306 ms later the clock has wrapped to 10, and 10 + 796
    // gives 806, as it should.
    FClockOffset = targetPlay - Clock();
    FNextIndex = index;
    NextEvent();
    // Must follow NextEvent, because it sets the hand-over cursor from the current event.
    ForgetAhead();
    return Advance();
}

uint32_t TNotesPlayer::Advance() {
    if (!FCurrentEvent || FCurrentEvent->Time > FRangeEnd) return 0;
    uint32_t now = 0;
    uint32_t next = 0;
    for (;;) {
        // The clock is read again in each round, since sending takes time and further events may
        // have fallen due meanwhile.
        now = Clock() + FClockOffset;
        next = uint32_t(uint64_t(FCurrentEvent->Time) * 1000u / FScaledRate);
        // A late tick must not run past the range end: what lies after it is never sent.
        if (now < next || FCurrentEvent->Time > FRangeEnd) break;
        SendDueEvents(FCurrentEvent->Time);
        if (!FCurrentEvent) return 0;
    }
    // The position comes from the clock and not from the last event, so it also moves on through
    // rests and held notes.
    FPlayPosition = now;
    FPosition = uint32_t(uint64_t(now) * FScaledRate / 1000u);
    if (now > FRangeEndPlay) return 0;
    ScheduleAhead(now);
    // Waiting for an event beyond the end ends at the end (and at once when the end is now).
    if (next > FRangeEndPlay) return now < FRangeEndPlay ? FRangeEndPlay - now : 0;
    // Zero remains possible for an event just beyond the range end that rounds to the same
    // millisecond: at rate 22050, range end 22050 and event 22051 both give 1000 ms. At play time
    // 1000 the result is 0, which ends play without sending that event.
    const uint32_t delay = next > now ? next - now : 0;
    // The tick is set for the next event or for the moment when another message comes within the
    // lead, whichever is earlier.
    return delay == 0 ? 0 : std::min(delay, AheadDelay(now));
}

uint64_t TNotesPlayer::DueNs(uint32_t playTime) const {
    const uint64_t nowNs = CurrentTimerService().NowNs();
    // The clock is timeGetTime, the timer service's milliseconds cut to 32 bits.
    const int32_t ahead = int32_t((playTime - FClockOffset) - uint32_t(nowNs / 1000000u));
    if (ahead <= 0) return nowNs;
    // Counts from the whole millisecond: at 5000400000 ns, an event 20 ms ahead falls due at
    // 5020000000 ns. The fraction is dropped so that due times lie on the same millisecond grid as
    // the clock.
    return (nowNs / 1000000u + uint64_t(ahead)) * 1000000u;
}

void TNotesPlayer::ScheduleAhead(uint32_t now) {
    if (FLeadMs == 0) return;
    const auto& events = FNotes->Events();
    // Resumes where the last hand-over stopped, so no event is handed over twice. Messages go out
    // in event order, which the program cache relies on.
    while (FSendIndex < events.Size()) {
        const TNoteEvent* event = events[FSendIndex];
        if (event->Time > FRangeEnd) break; // what lies after the end is never sent
        const uint32_t playTime = uint32_t(uint64_t(event->Time) * 1000u / FScaledRate);
        // The sum is taken in 64 bits, so that a time near the 32-bit limit does not wrap and end
        // up before now.
        if (uint64_t(playTime) > uint64_t(now) + FLeadMs) break;
        TNote* note = event->Note();
        // A note muted after its start was handed over still ends, or it would sound until the
        // player is silenced.
        auto on = std::find(FHandedOn.begin(), FHandedOn.end(), note);
        const bool plays = Plays(note) || (!event->IsStart() && on != FHandedOn.end());
        if (plays) SendEvent(event, DueNs(playTime));
        if (plays && event->IsStart() && on == FHandedOn.end()) FHandedOn.push_back(note);
        // The push above happens for start events alone, so the iterator is still valid here. The
        // order of the list has no meaning, which allows removal by moving the last entry into the
        // gap.
        if (!event->IsStart() && on != FHandedOn.end()) {
            *on = FHandedOn.back();
            FHandedOn.pop_back();
        }
        // Silent events get an entry too, because SendDueEvents takes one entry per event and
        // would otherwise pair them wrongly.
        FAhead.push_back(plays);
        ++FSendIndex;
    }
}

uint32_t TNotesPlayer::AheadDelay(uint32_t now) const {
    // The largest value means no wish for a tick, so the minimum in Advance falls back on the wait
    // for the next event.
    if (FLeadMs == 0) return std::numeric_limits<uint32_t>::max();
    const auto& events = FNotes->Events();
    if (FSendIndex >= events.Size() || events[FSendIndex]->Time > FRangeEnd)
        return std::numeric_limits<uint32_t>::max();
    const uint32_t playTime = uint32_t(uint64_t(events[FSendIndex]->Time) * 1000u / FScaledRate);
    // ScheduleAhead stopped at it: it lies beyond now + lead.
    return playTime - FLeadMs > now ? playTime - FLeadMs - now : 1;
}

bool TNotesPlayer::Plays(const TNote* note) {
    // The flags are read anew for each event, so a change made during play takes effect at the
    // next event still to be sent or handed over.
    const uint32_t flags = note->FlagWord();
    return (flags & TNoteFlags::Sound) && !(flags & (TNoteFlags::MarkA | TNoteFlags::MarkB));
}

void TNotesPlayer::MarkEvent(const TNoteEvent* event) {
    TNote* note = event->Note();
    if (event->IsStart()) {
        note->SetFlags(TNoteFlags::Sounding);
        // A note is listed once even if it is started again before its end, so that one removal at
        // its end event takes it off the list.
        if (std::find(FMarked.begin(), FMarked.end(), note) == FMarked.end())
            FMarked.push_back(note);
    } else {
        note->ClearFlags(TNoteFlags::Sounding);
        auto it = std::find(FMarked.begin(), FMarked.end(), note);
        if (it != FMarked.end()) {
            *it = FMarked.back();
            FMarked.pop_back();
        }
    }
}

void TNotesPlayer::SendEvent(const TNoteEvent* event, uint64_t dueNs) {
    const TNote* note = event->Note();
    const unsigned channel = note->Channel;
    if (channel < 1 || channel > 16) return; // marked, but nothing to send
    // MIDI counts channels from 0 in the low four bits of the status byte: channel 10 becomes 9
    // and its note-on status 0x99.
    const uint8_t c = uint8_t(channel - 1);
    // The mask keeps the top bit clear, which MIDI reserves for status bytes.
    const uint8_t key = uint8_t(MidiKeyOf(note->Key) & 0x7F);
    if (event->IsStart()) {
        // A program of 128 or more leaves the channel's program as it is. A change is sent before
        // the note-on and with the same due time, so that the note already sounds with it.
        if (note->Program < 128 && note->Program != FProgramCache[c]) {
            FProgramCache[c] = note->Program;
            Send(MidiShortMessage(uint8_t(0xC0 + c), note->Program, 0), dueNs);
        }
        Send(MidiShortMessage(uint8_t(0x90 + c), key, uint8_t(VelocityFromLevel(note->Level))),
             dueNs);
    } else {
        Send(MidiShortMessage(uint8_t(0x80 + c), key, 0), dueNs);
    }
}

void TNotesPlayer::SendDueEvents(uint32_t time) {
    while (FCurrentEvent && FCurrentEvent->Time <= time) {
        if (!FAhead.empty()) {
            // Handed over ahead: it sounds now by itself; only the mark is left to set.
            const bool plays = FAhead.front() != 0;
            FAhead.pop_front();
            if (plays) MarkEvent(FCurrentEvent);
            NextEvent();
            continue;
        }
        if (Plays(FCurrentEvent->Note())) {
            MarkEvent(FCurrentEvent);
            SendEvent(FCurrentEvent, 0);
        }
        NextEvent();
        // Moves the hand-over cursor along with the event just handled, or ScheduleAhead would
        // send it a second time.
        FSendIndex = CurrentIndex();
    }
}

void TNotesPlayer::OnTimer(uint32_t timerId) {
    TAutoMutex lock(*this);
    if (timerId == 0 || timerId != FTimerId) return; // killed while already under way
    // Read after the lock has been obtained, so time spent waiting for it does not count.
    const uint64_t startNs = FTickProbe ? CurrentTimerService().NowNs() : 0;
    // The one-shot event has fired and is no longer pending; KillTimer then has nothing to kill if
    // play ends in this tick.
    FTimerId = 0;
    if (FState == Playing) {
        const uint32_t delay = Advance();
        if (delay == 0 || !ScheduleTimer(delay)) EndOfPlay(); // a failed reschedule ends silently
    }
    if (FTickProbe) FTickProbe(FTickProbeContext, CurrentTimerService().NowNs() - startNs);
}

// --- public operations ---

bool TNotesPlayer::Open(const TPtr<TNotes>& notes, uint32_t timeBase) {
    TAutoMutex lock(*this);
    if (FState != Closed) return Fail(InvalidState);
    FNotes = notes;
    FTimeBase = timeBase;
    // The rate must be known before the play time of the range end is derived from it below.
    RecomputeRate();
    FRangeStart = 0;
    FRangeEnd = NotesEndTime();
    FRangeStartPlay = 0;
    FRangeEndPlay = uint32_t(uint64_t(FRangeEnd) * 1000u / FScaledRate);
    FPosition = 0;
    FPlayPosition = 0;
    FCurrentEvent = nullptr;
    FNextIndex = 0;
    FState = Stopped;
    ++FSession;
    ClearError();
    return true;
}

void TNotesPlayer::Close() {
    TAutoMutex lock(*this);
    Stop();
    if (FState != Closed) {
        // FMarked holds plain pointers, so the flags must be cleared before the container is let
        // go. Stop does nothing for a player that is already stopped.
        ClearSoundingMarks();
        FNotes.Release();
        Reset();
    }
}

bool TNotesPlayer::Play() {
    TAutoMutex lock(*this);
    ClearError();
    if (FState != Stopped && FState != Paused) return Fail(InvalidState);
    // The period comes first, because OpenPort gives it back on failure and ScheduleTimer needs
    // its resolution.
    if (!BeginTimerPeriod()) return Fail(CantStartTimer);
    if (!FPortOpen && !OpenPort()) return false;

    const uint32_t startPlay = uint32_t(uint64_t(FRangeStart) * 1000u / FScaledRate);
    const uint32_t endPlay = uint32_t(uint64_t(FRangeEnd) * 1000u / FScaledRate);
    // The range is half open: a position at its end does not count as inside, so playing again
    // after the end starts from the beginning. Both units must lie inside.
    const bool inside = FRangeStart <= FPosition && FPosition < FRangeEnd &&
                        startPlay <= FPlayPosition && FPlayPosition < endPlay;
    if (!inside) {
        FPosition = FRangeStart;
        FPlayPosition = FRangeStartPlay;
    }
    // Events due at the start position are already sent within this call, before the first timer
    // event exists.
    const uint32_t delay = Seek(FPosition, FPlayPosition);
    if (delay == 0) {
        EndOfPlay(); // nothing left to play
        return true;
    }
    // Set before the timer is armed; a tick that comes at once waits for the lock and finds the
    // player playing.
    FState = Playing;
    if (!ScheduleTimer(delay)) {
        Fail(CantSetTimerEvent);
        EndOfPlay();
        return false;
    }
    return true;
}

bool TNotesPlayer::Pause() {
    TAutoMutex lock(*this);
    ClearError();
    if (FState != Stopped && FState != Playing) return Fail(InvalidState);
    if (!BeginTimerPeriod()) return Fail(CantStartTimer);
    if (!FPortOpen) {
        if (!OpenPort()) return false;
        if (FState == Playing) KillTimer();
    } else if (FState == Playing) {
        // Keep the moment of the pause, so that resuming does not start again what sounded
        // before it.
        UpdatePosition();
        KillTimer();
        SilencePort();
    }
    // Port and timer period stay held, so Play can resume without opening the port again.
    FState = Paused;
    return true;
}

void TNotesPlayer::Stop() {
    TAutoMutex lock(*this);
    ClearError();
    if (FState != Paused && FState != Playing) return;
    KillTimer();
    ReleasePort();
    ClearSoundingMarks();
    EndTimerPeriod();
    // The position is not refreshed here and stays where the last update left it; a caller who
    // needs the exact moment calls UpdatePosition first, as SetDevice does.
    FState = Stopped;
}

void TNotesPlayer::SeekPlaying(uint32_t position, uint32_t playPosition) {
    TAutoMutex lock(*this);
    if (FState != Playing) {
        // Stored as given, without limits; Play checks them against the range later.
        FPosition = position;
        FPlayPosition = playPosition;
        return;
    }
    SilencePort();
    KillTimer();
    const uint32_t delay = Seek(position, playPosition);
    if (delay == 0 || !ScheduleTimer(delay)) EndOfPlay();
}

void TNotesPlayer::SetSpeed(int percent) {
    TAutoMutex lock(*this);
    // Must run before the rate changes, since the elapsed play time has to be converted at the old
    // speed. At time base 22050, position 22050 is 1000 ms at 100 percent and 2000 ms at 50
    // percent.
    UpdatePosition();
    const uint32_t keep = FPosition;
    FSpeed = std::max(percent, MinSpeed);
    RecomputeRate();
    FRangeStartPlay = uint32_t(uint64_t(FRangeStart) * 1000u / FScaledRate);
    FRangeEndPlay = uint32_t(uint64_t(FRangeEnd) * 1000u / FScaledRate);
    SeekPlaying(keep, uint32_t(uint64_t(keep) * 1000u / FScaledRate));
}

void TNotesPlayer::SetRangeStart(uint32_t time, uint32_t playTime) {
    TAutoMutex lock(*this);
    FRangeStart = time;
    FRangeStartPlay = playTime;
    if (FState == Playing) {
        UpdatePosition();
        // Jumps forward only when the new start has overtaken the position; otherwise play goes on
        // undisturbed.
        if (FPlayPosition < playTime) SeekPlaying(time, playTime);
    }
}

void TNotesPlayer::SetRangeEnd(uint32_t time, uint32_t playTime) {
    TAutoMutex lock(*this);
    FRangeEnd = time;
    FRangeEndPlay = playTime;
    if (FState != Playing) return;
    UpdatePosition(); // the next tick honours the new end
    // What was handed over for a time after the new end must not sound.
    const auto& events = FNotes->Events();
    bool dropped = false;
    // The newest handed-over event is the one before FSendIndex, so the loop works backwards from
    // there. An event that falls exactly on the new end stays.
    while (!FAhead.empty() &&
           uint32_t(uint64_t(events[FSendIndex - 1]->Time) * 1000u / FScaledRate) > FRangeEndPlay) {
        FAhead.pop_back();
        --FSendIndex;
        dropped = true;
    }
    if (dropped) MidiOutDropScheduledShared(FPortSlot, DueNs(FRangeEndPlay));
}

void TNotesPlayer::UpdatePosition() {
    TAutoMutex lock(*this);
    if (FState != Playing) return;
    FPlayPosition = Clock() + FClockOffset;
    FPosition = uint32_t(uint64_t(FPlayPosition) * FScaledRate / 1000u);
}

bool TNotesPlayer::SetDevice(uint32_t choice) {
    TAutoMutex lock(*this);
    ClearError();
    if (choice >= MidiOutDeviceCount()) return false;
    // Returns before anything is stopped, so choosing the present device again does not interrupt
    // play.
    if (choice == FDevice) return true;
    const TState was = FState;
    if (was == Playing) UpdatePosition(); // continue where the old device left off
    if (was == Playing || was == Paused) Stop();
    FDevice = choice;
    // Stop left the player stopped with its position kept, and Play opens the new device there. If
    // that fails, the player stays stopped with the new choice in place.
    if (was == Playing) return Play();
    if (was == Paused) return Pause();
    return true;
}

bool TNotesPlayer::SetDeviceByName(const std::string& name) {
    return SetDevice(MidiOutFindDevice(name));
}

MMRESULT TNotesPlayer::ErrorCode() const {
    TAutoMutex lock(*this);
    if (FErrorCode == MidiBadDeviceId && MidiOutDeviceCount() == 1) return MidiNoDriver;
    return FErrorCode;
}

std::string TNotesPlayer::ErrorText() const {
    TAutoMutex lock(*this);
    if (FErrorText) return FErrorText;
    // Goes through ErrorCode and not the field, so that text and code agree when the code is
    // substituted; the lock is re-entrant. The zeroed buffer gives an empty text if the platform
    // writes nothing.
    const MMRESULT code = ErrorCode();
    if (code == 0) return {};
    char text[MaxErrorLength] = {};
    midiOutGetErrorTextA(code, text, MaxErrorLength);
    return text;
}

void TNotesPlayer::SetNotify(TWindowId window, uint32_t message) {
    TAutoMutex lock(*this);
    // Window and message change together under the lock, so a tick cannot post an old message
    // number to a new window.
    FNotifyWindow = window;
    FNotifyMessage = message;
}

void TNotesPlayer::SetTickProbe(TickProbe probe, void* context) {
    TAutoMutex lock(*this);
    FTickProbe = probe;
    FTickProbeContext = context;
}

// --- reads ---

#define TAVO_LOCKED_READ(type, name, field)                                                        \
    type TNotesPlayer::name() const {                                                              \
        TAutoMutex lock(*this);                                                                    \
        return field;                                                                              \
    }
// One read is consistent in itself, but a tick may come between two of them. MarkedNotes returns a
// copy of the list, though the notes it points to are still the container's.
TAVO_LOCKED_READ(uint32_t, Position, FPosition)
TAVO_LOCKED_READ(uint32_t, PlayPosition, FPlayPosition)
TAVO_LOCKED_READ(uint32_t, TimeBase, FTimeBase)
TAVO_LOCKED_READ(uint32_t, ScaledRate, FScaledRate)
TAVO_LOCKED_READ(TNotesPlayer::TState, State, FState)
TAVO_LOCKED_READ(uint32_t, Device, FDevice)
TAVO_LOCKED_READ(int, Speed, FSpeed)
TAVO_LOCKED_READ(uint32_t, RangeStart, FRangeStart)
TAVO_LOCKED_READ(uint32_t, RangeEnd, FRangeEnd)
TAVO_LOCKED_READ(uint32_t, RangeStartPlay, FRangeStartPlay)
TAVO_LOCKED_READ(uint32_t, RangeEndPlay, FRangeEndPlay)
TAVO_LOCKED_READ(TWindowId, NotifyWindow, FNotifyWindow)
TAVO_LOCKED_READ(uint32_t, NotifyMessage, FNotifyMessage)
TAVO_LOCKED_READ(bool, PortOpen, FPortOpen != 0)
TAVO_LOCKED_READ(int32_t, PortSlot, FPortSlot)
TAVO_LOCKED_READ(uint32_t, TimerId, FTimerId)
TAVO_LOCKED_READ(uint32_t, PlaySession, FSession)
TAVO_LOCKED_READ(std::vector<TNote*>, MarkedNotes, FMarked)
#undef TAVO_LOCKED_READ
