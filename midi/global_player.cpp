/*
 * Guards one shared sequencer with a single owner field. Prepare evicts the current owner through
 * Release, opens and starts the sequencer, and records the new owner last. The transport commands
 * then compare their window with that field and return silently on a mismatch, while sequencer
 * failures leave through Throw.
 */
#include "midi/global_player.h"

#include <stdexcept>

#include "midi/midi_ports.h"
#include "platform/midi_output.h"
#include "platform/timer.h"

QuorMidiOut MidiPlayer;

void QuorMidiOut::Throw() const {
    throw std::runtime_error(FPlayer.ErrorText());
}

// The product is taken in 64 bits, since at 22050 units per second 32 bits would wrap after about
// 194 seconds. The division truncates: 15 ms gives 330, not 330.75.
uint32_t QuorMidiOut::NoteUnits(uint32_t ms) const {
    return uint32_t(uint64_t(ms) * FPlayer.TimeBase() / 1000u);
}

void QuorMidiOut::Prepare(TWindowId window, const TPtr<TNotes>& notes, int speed, bool cue) {
    Release(window);
    if (!FPlayer.Open(notes, TimeBase)) Throw();
    FPlayer.SetNotify(window, WM_MIDI_PLAY_END);
    FPlayer.SetSpeed(speed);
    if (!(cue ? FPlayer.Pause() : FPlayer.Play())) Throw();
    // Set only once nothing can throw any more; Release has left it 0 until here.
    FOwner = window;
}

void QuorMidiOut::PrepareNormalSpeed(TWindowId window, const TPtr<TNotes>& notes, bool cue) {
    Prepare(window, notes, 100, cue);
}

void QuorMidiOut::Release(TWindowId window) {
    // The message names the play that was taken away, so the old owner can tell it from a later
    // one.
    const uint32_t session = FPlayer.PlaySession();
    FPlayer.Close();
    if (FOwner != 0 && FOwner != window)
        PostWindowMessage(FOwner, WM_MIDI_OUT_TAKEN, reinterpret_cast<uintptr_t>(this),
                          intptr_t(session));
    FOwner = 0;
}

void QuorMidiOut::Start(TWindowId window) {
    // Without the zero test, a window of 0 would match a free player.
    if (FOwner == 0 || window != FOwner) return;
    if (!FPlayer.Play()) Throw();
}

void QuorMidiOut::Stop(TWindowId window) {
    if (FOwner != 0 && window == FOwner) Release(window);
}

void QuorMidiOut::Seek(TWindowId window, uint32_t ms) {
    if (FOwner == 0 || window != FOwner) return;
    const uint32_t t = NoteUnits(ms);
    FPlayer.SeekPlaying(t, FPlayer.PlayTime(t));
}

void QuorMidiOut::SetRangeStart(TWindowId window, uint32_t ms) {
    if (FOwner == 0 || window != FOwner) return;
    const uint32_t t = NoteUnits(ms);
    FPlayer.SetRangeStart(t, FPlayer.PlayTime(t));
}

void QuorMidiOut::SetRangeEnd(TWindowId window, uint32_t ms) {
    if (FOwner == 0 || window != FOwner) return;
    const uint32_t t = NoteUnits(ms);
    FPlayer.SetRangeEnd(t, FPlayer.PlayTime(t));
}

void QuorMidiOut::SelectDevice(const std::string& name) {
    FPlayer.SetDeviceByName(name);
    // Failure shows only in the error text; ownership is not checked or changed here.
    if (!FPlayer.ErrorText().empty()) Throw();
}

void QuorMidiOut::Shutdown() {
    FPlayer.Close();
    FOwner = 0;
    // The sequencer's address is the key its timer callbacks are cancelled by.
    CurrentTimerService().CancelAllAndWait(&FPlayer);
}

void ShutdownMidiPlayback() {
    MidiPlayer.Shutdown();
    MidiPorts.Shutdown();
    ShutdownMidiOutput();
    ShutdownTimerService();
}
