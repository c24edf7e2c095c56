#pragma once
// The editor's playback control, without a window: the play-state machine behind Play All, Play
// Screen, Play Selection, Stop and Start/Stop, the play type (normal or slow), loop playback, the
// play-position display that the view follows, the two player messages, the busy state, and the
// Play tool's scrub through the one-note preview.
//
// The window owns one of these beside its editor core, calls UpdatePlayPosition from a 50 ms
// timer and hands every posted message to HandleMessage. Everything runs on the interface thread.

#include <cstdint>
#include <string>
#include <vector>

#include "core/note_container.h"
#include "core/shared_ptr.h"
#include "noteeditor/editor_modes.h"
#include "platform/window_messages.h"

class TNoteEditor;
class TNoteMIDIStream;

// What the playback control asks of the window.
class TEditorPlaybackPort {
public:
    virtual ~TEditorPlaybackPort() = default;
    // The 50 ms play-position timer.
    virtual void StartPlayPosTimer() {}
    virtual void StopPlayPosTimer() {}
    // The play-position line (and its Note Map twin) at a time, or hidden.
    virtual void ShowPlayPosition(int32_t /*time*/) {}
    virtual void HidePlayPosition() {}
    // A playback failure, shown to the user ("Error Playing MIDI").
    virtual void ShowPlayError(const std::string& /*caption*/, const std::string& /*text*/) {}
    // The play state, play type, Start/Stop mode or busy state changed: commands re-enable.
    virtual void PlayStateChanged() {}
    // The start-of-play mark moved to a time (samples): the Note Map shows it there.
    virtual void ShowStartPlayPosition(int32_t /*time*/) {}
};

class TEditorPlayback {
public:
    static constexpr const char* ErrorCaption = "Error Playing MIDI";
    static constexpr int PlayPosTimerInterval = 50; // ms

    // preview: the window's one-note preview for the Play tool (may be null: no scrub sound).
    TEditorPlayback(TNoteEditor& editor, TWindowId window, TEditorPlaybackPort& port,
                    TNoteMIDIStream* preview = nullptr);
    // Stops the player when this window still owns it.
    ~TEditorPlayback();
    TEditorPlayback(const TEditorPlayback&) = delete;
    TEditorPlayback& operator=(const TEditorPlayback&) = delete;

    // --- the commands ---
    bool PlayAllCommand() { return SetPlayState(TPlayState::All); }
    bool PlayScreenCommand() { return SetPlayState(TPlayState::Screen); }
    bool PlaySelectionCommand() { return SetPlayState(TPlayState::Selection); }
    // Stops while playing, else starts the Start/Stop mode.
    bool StartStop();
    void Stop() { SetPlayState(TPlayState::Stop); }
    void SetLoop(bool on) { Loop = on; }
    void SetPlayType(TPlayType type);
    bool SelectStartPlayMode(TPlayState mode);
    void SetSlowSpeed(double percent) { SlowSpeed = percent; }

    // --- the state machine and its steps ---
    bool SetPlayState(TPlayState state);
    bool PlayAll();
    bool PlayScreen();
    bool PlayFromScreenStart();
    bool PlaySelection();
    bool PlayRange(int32_t from, int32_t to);
    bool StartPlayback(int32_t from, int32_t to, int speed);
    bool StartPlaybackOf(const TPtr<TNotes>& notes, int32_t from, int32_t to, int speed);
    bool PlaySelectedNotes();
    void StopPlayback();
    // The tapping tool's speed while its flag is set, else the "Slow Playback" value.
    int SlowPlaySpeed() const { return Tapping ? TappingSpeed : static_cast<int>(SlowSpeed); }
    bool IsPlaying() const;
    // Whether this window owns the global player now.
    bool OwnsPlayer() const;

    // Entering Playing ends a Play-tool scrub and, like any change, forgets a pending drag.
    void SetBusyState(TBusyState state);

    // --- the position display (every 50 ms while playing) ---
    // While the tapping tool runs, the line moves only when the tool shows the position.
    void PlayPosTimerTimer() {
        if (!Tapping || TappingShowsPosition) UpdatePlayPosition();
    }
    void UpdatePlayPosition();
    void HidePosition();

    // --- the player's messages ---
    // WM_MIDI_PLAY_END ends play (a loop replays); WM_MIDI_OUT_TAKEN stops without replay. A
    // message of another play session than the current one is ignored. True when handled.
    bool HandleMessage(const TWindowMessage& message);

    // --- the Play tool ---
    // The note area's events while the Play tool is chosen, after the editor core has seen
    // them (it keeps the pointer): a left press begins the scrub at the pointer's time, moves
    // with the left button continue it, the release or a right press ends it. Nothing while
    // playing. shift holds TShiftState bits.
    void PlayToolPress(uint8_t button, uint8_t shift, int32_t x);
    void PlayToolMove(uint8_t shift, int32_t x);
    void PlayToolRelease(uint8_t button);
    // The one-note preview: a note as it stands, or one second of a key (velocity 60, the
    // default note's program, track and channel). Nothing without a preview.
    void PreviewNote(const TSimpleNote& note);
    void PreviewKey(int key);
    // A left press with Ctrl on a note in the note area previews it (the core does nothing more).
    void CtrlPressPreview(uint8_t button, uint8_t shift);
    // After the view moved under a scrub (auto-scroll): the scrub continues at the pointer.
    void ContinueScrubAfterScroll();
    void BeginScrub(int32_t time);
    void Scrub(int32_t time);
    void EndScrub();
    bool IsScrubbing() const { return FScrubActive; }
    const std::vector<TSimpleNote>& ScrubNotes() const { return FSounding; }

    // Whether an event (start or end) of a note the player sounds lies in from..to.
    static bool HasPlayableEvent(const TNotes& notes, uint32_t from, uint32_t to);

    // --- state (read by the window and the command table) ---
    TPlayState PlayState = TPlayState::None;
    TPlayState StartStopMode = TPlayState::Screen;
    TPlayType PlayType = TPlayType::Normal;
    bool Loop = false;
    double SlowSpeed = 50;
    bool PlayPosTimerEnabled = false;
    // The player's session of this window's current play (0: none).
    uint32_t Session = 0;
    // The start-of-play mark (samples): 0 at first, a click on the time line moves it.
    int32_t StartPlayPosition = 0;
    void SetStartPlayPositionAt(int32_t x);
    // The last position shown (samples), -1 when hidden.
    int32_t PlayPosition = -1;
    // The tapping tool's part (set by TEditorTapping): its flag, speed and "Show position".
    bool Tapping = false;
    int TappingSpeed = 100;
    bool TappingShowsPosition = true;

private:
    void PrepareMidiOut(const TPtr<TNotes>& notes, uint32_t fromMs, uint32_t toMs, int speed);
    void ShowPlayerPosition();
    void ShowPosition(int32_t time);
    void ScrollIntoView(int32_t time);
    int SpeedOfPlayType() const;

    TNoteEditor& FEditor;
    TWindowId FWindow;
    TEditorPlaybackPort& FPort;
    TNoteMIDIStream* FPreview;
    // Play Selection plays this copy; it lives as long as the player may read it.
    TPtr<TNotes> FSelectionCopy;
    bool FScrubActive = false;
    int32_t FScrubLastTime = 0;
    std::vector<TSimpleNote> FSounding; // ordered by note identity
    std::vector<uint64_t> FSoundingKeys;
};

// Selects the player's output device. When it fails while a window plays, that window gets the
// end of play (a device that failed cannot go on playing); the error text is returned, empty on
// success.
std::string SelectPlaybackDevice(const std::string& name);
