#include "midi/note_preview.h"

#include <algorithm>
#include <stdexcept>

#include "core/note_container.h"
#include "midi/midi_ports.h"
#include "platform/timer.h"

namespace {

void PreviewTimerProc(uint32_t timerId, void* user) {
    static_cast<TNoteMIDIStream*>(user)->OnTimer(timerId);
}

bool SendingChannel(uint8_t channel) {
    return channel >= 1 && channel <= 16;
}

uint8_t MidiKey(uint8_t keyIndex) {
    return uint8_t(MidiKeyOf(keyIndex) & 0x7F);
}

} // namespace

TNoteMIDIStream::TNoteMIDIStream(DeviceNameSource deviceName)
    : FDeviceName(std::move(deviceName)) {}

TNoteMIDIStream::~TNoteMIDIStream() {
    Close();
    // A note-off callback already under way waits for our lock and then finds nothing to do;
    // wait for it before the object goes away (without the lock, which it needs).
    CurrentTimerService().CancelAllAndWait(this);
}

bool TNoteMIDIStream::BeginTimerPeriod() {
    if (FResolution) return true;
    TIMECAPS caps{};
    if (timeGetDevCaps(&caps) != TimerNoError) return false;
    const uint32_t resolution = std::min(std::max(caps.wPeriodMin, 1u), caps.wPeriodMax);
    if (timeBeginPeriod(resolution) != TimerNoError) return false;
    FResolution = resolution;
    return true;
}

void TNoteMIDIStream::EndTimerPeriod() {
    if (!FResolution) return;
    timeEndPeriod(FResolution);
    FResolution = 0;
}

uint32_t TNoteMIDIStream::ScheduleNoteOff(uint32_t delayMs) {
    return timeSetEvent(delayMs, FResolution, PreviewTimerProc, this, TimeOneShot);
}

bool TNoteMIDIStream::Open() {
    TAutoMutex lock(FLock);
    if (!FOpen) {
        if (!BeginTimerPeriod()) return false;
        // Looked up at every open, so a device chosen in the options applies to the next note.
        FDevice = MidiOutFindDevice(FDeviceName ? FDeviceName() : std::string());
        if (MidiOutOpenShared(FDevice, FSlot) != MidiNoError) {
            EndTimerPeriod();
            FSlot = -1;
            return false;
        }
        FOpen = true;
    }
    return FOpen;
}

void TNoteMIDIStream::PlayNote(const TSimpleNote& note) {
    TAutoMutex lock(FLock);
    if (!Open()) throw std::runtime_error("TNoteMIDIStream: MIDIOutOpen error.");
    const uint32_t delay =
        uint32_t(uint64_t(note.GetEnd() - note.GetStart()) * 1000 / TNotes::TimeBase);
    // The timer is set before the note starts; the lock keeps its note-off from overtaking.
    const uint32_t id = ScheduleNoteOff(delay);
    if (id == 0) {
        // Refused: nothing sounds. Do not hold the port for nothing.
        CloseWhenSilent();
        return;
    }
    SendNoteStart(note);
    FPending[id] = MIDINoteAttrib{note.Key, note.Channel};
}

void TNoteMIDIStream::SendNoteStart(const TSimpleNote& note) {
    if (!note.HasFlags(TNoteFlags::Sound) || !SendingChannel(note.Channel)) return;
    const uint8_t c = uint8_t(note.Channel - 1);
    // A program change at every note: the player may have changed the channel's program since.
    if (note.Program < 128)
        MidiOutSendShared(FSlot, MidiShortMessage(uint8_t(0xC0 + c), note.Program, 0));
    MidiOutSendShared(
        FSlot, MidiShortMessage(uint8_t(0x90 + c), MidiKey(note.Key), uint8_t(note.Velocity())));
}

void TNoteMIDIStream::StartNote(const TSimpleNote& note) {
    TAutoMutex lock(FLock);
    if (!Open()) return;
    SendNoteStart(note);
    FStarted.insert({note.Key, note.Channel});
}

void TNoteMIDIStream::SendNoteOff(const MIDINoteAttrib& note) {
    if (!SendingChannel(note.Channel)) return;
    MidiOutSendShared(FSlot,
                      MidiShortMessage(uint8_t(0x80 + note.Channel - 1), MidiKey(note.Key), 0));
}

void TNoteMIDIStream::StopNote(const TSimpleNote& note) {
    TAutoMutex lock(FLock);
    auto it = FStarted.find({note.Key, note.Channel});
    if (it != FStarted.end()) FStarted.erase(it);
    SendNoteOff(MIDINoteAttrib{note.Key, note.Channel});
}

void TNoteMIDIStream::OnTimer(uint32_t timerId) {
    TAutoMutex lock(FLock);
    auto it = FPending.find(timerId);
    if (it == FPending.end()) return; // killed, or already ended by Close
    timeKillEvent(timerId);
    SendNoteOff(it->second);
    FPending.erase(it);
    CloseWhenSilent();
}

void TNoteMIDIStream::CloseWhenSilent() {
    // Play-tool notes still sounding keep the port: their StopNote must reach the device.
    if (FPending.empty() && FStarted.empty()) Close();
}

void TNoteMIDIStream::StopPendingNote(uint32_t timerId, const MIDINoteAttrib& note) {
    timeKillEvent(timerId);
    SendNoteOff(note);
}

void TNoteMIDIStream::StopAll() {
    for (const auto& [id, note] : FPending)
        StopPendingNote(id, note);
    FPending.clear();
    for (const auto& [key, channel] : FStarted)
        SendNoteOff(MIDINoteAttrib{key, channel});
    FStarted.clear();
}

void TNoteMIDIStream::Close() {
    TAutoMutex lock(FLock);
    if (!FOpen) return;
    StopAll();
    EndTimerPeriod();
    MidiOutCloseShared(FSlot);
    FOpen = false;
    FSlot = -1;
}

bool TNoteMIDIStream::IsOpen() const {
    TAutoMutex lock(FLock);
    return FOpen;
}

uint32_t TNoteMIDIStream::Device() const {
    TAutoMutex lock(FLock);
    return FDevice;
}

int32_t TNoteMIDIStream::Slot() const {
    TAutoMutex lock(FLock);
    return FSlot;
}

std::size_t TNoteMIDIStream::PendingCount() const {
    TAutoMutex lock(FLock);
    return FPending.size();
}

std::size_t TNoteMIDIStream::StartedCount() const {
    TAutoMutex lock(FLock);
    return FStarted.size();
}

TSimpleNote PreviewKeyNote(uint8_t key, uint8_t program, uint8_t track, uint8_t channel) {
    TSimpleNote note;
    note.Init(0, TNotes::TimeBase, key, -1548, program, track, channel);
    note.SetFlagWord(TNoteFlags::Sound | TNoteFlags::Visible);
    return note;
}
