#pragma once
// The tapping tool without a window: which keys tap, where a tap puts its bar line, and one
// editor's tapping runs. A run plays the piece from the view's left edge; every tap puts a bar
// line at the play position less the MIDI latency and replaces the bar lines since the previous
// tap; the whole run is one undo step of the bar processor.

#include <cstdint>
#include <functional>

#include "noteeditor/editor_modes.h"
#include "platform/window_messages.h"

class TBarProcessor;
class TEditorPlayback;
class TNoteEditor;

// The tapping tool's own key codes, one byte per key, independent of the window system: the
// window side maps its keys to them (VirtualKeyOfKeyCode), and IsTapKey decides on them alone.
namespace VirtualKeys {
constexpr int None = 0;
constexpr int Escape = 0x1B;
constexpr int Space = 0x20;
constexpr int F1 = 0x70;
constexpr int Oem102 = 0xE2; // the ISO "<>" key
} // namespace VirtualKeys

// Space, the editing and arrow keys, digits, letters, the keypad and F2..F24 (0x20..0x87),
// except the two Meta keys and the Menu key (0x5B..0x5D), Sleep (0x5F) and F1, plus the
// punctuation keys (0xBA..0xC0 and 0xDB..0xDF).
bool IsTapKey(int virtualKey);

// The virtual key of a physical key, given as its XKB key code (the Linux input code + 8), as the
// key is labelled on a US keyboard; VirtualKeys::None for a key without a counterpart. Taps follow
// the key's place, not what the keyboard layout prints on it.
int VirtualKeyOfKeyCode(uint32_t keyCode);

// The bar-line time (samples) of a tap at a position of the piece (ms): the latency is real
// time, so at a reduced speed it covers less of the piece. Truncated toward zero; may be
// negative.
int64_t TapTime(uint32_t positionMs, int32_t latencyMs, int speedPercent);

class TEditorTapping {
public:
    // Tapping within this distance (samples) of a bar line replaces it.
    static constexpr uint32_t BarCatchDistance = 110;

    TEditorTapping(TNoteEditor& editor, TEditorPlayback& playback, TBarProcessor& bars);

    // The tool's opening: the tapping flag is set while runTool shows the tool; afterwards the
    // flag is cleared, a run still going is stopped and the play type is put back as it was
    // before the first run of this opening.
    void ShowTappingTool(const std::function<void()>& runTool);

    // Starts a run: play type slow at the speed (normal at 100 %), play from the view's left edge
    // to the end of the piece, one bar-edit group open. False when nothing plays.
    bool StartTapping(bool showPosition, bool audio, int speed);
    // Ends a run (nothing unless the tapping flag is set): playback stops, the group closes.
    void StopTapping();
    // One tap at the player's position, less the MIDI latency of the options (nothing unless a
    // run plays).
    void TapBar(int32_t latencyMs);
    // A posted player message while the tapping flag is set ends the run (PlaybackEnded first, so
    // the tool's controls go back to stopped); a message of an earlier play is dropped. False when
    // the message is not the tool's, so playback handles it.
    bool HandleMessage(const TWindowMessage& message);

    bool IsTapping() const;
    bool IsRunning() const;
    uint32_t PreviousTapTime() const { return FPreviousTapTime; }

    // The tool's controls back to stopped (the window sets it to reach the open tool).
    std::function<void()> PlaybackEnded;

private:
    TNoteEditor& FEditor;
    TEditorPlayback& FPlayback;
    TBarProcessor& FBars;
    bool FTapMade = false;
    uint32_t FPreviousTapTime = 0;
    TPlayType FSavedPlayType = TPlayType::Normal;
    bool FPlayTypeSaved = false;
    bool FGroupOpened = false;
};
