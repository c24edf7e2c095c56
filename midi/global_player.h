#pragma once
// The one player of the program, shared by every window that plays.
//
// QuorMidiOut couples the note sequencer with the window that owns it. A window that prepares the
// player takes it from its previous owner, which gets WM_MIDI_OUT_TAKEN; the sequencer tells the
// owner that play has ended with WM_MIDI_PLAY_END. Commands from a window that does not own the
// player do nothing. Failures of the sequencer become std::runtime_error with its error text.
//
// Both messages carry a play-session number in lParam (a new one with every Prepare): a window
// keeps Session() after its Prepare and ignores a message that carries another number, so an
// end-of-play message posted just before a restart cannot stop the new play.
//
// Used from the interface thread only; the sequencer's ticks run on the timer thread under the
// sequencer's own lock.

#include <cstdint>
#include <string>

#include "core/note_container.h"
#include "core/shared_ptr.h"
#include "midi/note_sequencer.h"
#include "platform/window_messages.h"

class QuorMidiOut {
public:
    // Note units per second of the sequencer.
    static constexpr uint32_t TimeBase = TNotes::TimeBase;

    QuorMidiOut() = default;
    // Closes the sequencer (silences and releases its port).
    ~QuorMidiOut() = default;
    QuorMidiOut(const QuorMidiOut&) = delete;
    QuorMidiOut& operator=(const QuorMidiOut&) = delete;

    // Takes the player for the window and makes it ready: paused with its port open when cue is
    // set, playing the whole piece otherwise. Throws std::runtime_error; the owner then stays none.
    void Prepare(TWindowId window, const TPtr<TNotes>& notes, int speed, bool cue);
    void PrepareNormalSpeed(TWindowId window, const TPtr<TNotes>& notes, bool cue);
    // Closes the sequencer and frees the player; a previous owner other than window gets
    // WM_MIDI_OUT_TAKEN.
    void Release(TWindowId window);
    // Owner only: play (throws on failure).
    void Start(TWindowId window);
    // Owner only: release the player (no message: the owner is the caller).
    void Stop(TWindowId window);
    // Owner only; ms are milliseconds of the piece at normal speed.
    void Seek(TWindowId window, uint32_t ms);
    void SetRangeStart(TWindowId window, uint32_t ms);
    void SetRangeEnd(TWindowId window, uint32_t ms);
    // Selects the MIDI output choice by name; an unknown name selects "MIDI Mapper" without error.
    // A playing or paused player continues on the new device. Throws when the device fails.
    void SelectDevice(const std::string& name);

    // The window that owns the player (0: free).
    TWindowId Owner() const { return FOwner; }
    // The session number the owner's messages carry.
    uint32_t Session() const { return FPlayer.PlaySession(); }
    // The sequencer, for position reads (UpdatePosition, Position, TimeBase).
    TNotesPlayer& Player() { return FPlayer; }
    const TNotesPlayer& Player() const { return FPlayer; }

    // End of the program: closes the sequencer without telling anyone and waits until no timer
    // callback for it is under way. Call it before the port table, the MIDI output and the timer
    // service go away (ShutdownMidiPlayback does all of it in order).
    void Shutdown();

private:
    // t in note units from ms of the piece, and its play time.
    uint32_t NoteUnits(uint32_t ms) const;
    [[noreturn]] void Throw() const;

    TWindowId FOwner = 0;
    TNotesPlayer FPlayer;
};

// The program's one player.
extern QuorMidiOut MidiPlayer;

// End of the program, after every window (and with it every preview) is gone: stops the global
// player and waits for its callbacks, then shuts down the port table, the MIDI output and the timer
// service, in that order, so that no late tick reaches a layer that is already gone.
void ShutdownMidiPlayback();
