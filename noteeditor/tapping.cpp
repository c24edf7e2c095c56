#include "noteeditor/tapping.h"

#include <algorithm>
#include <iterator>

#include "core/bars.h"
#include "core/note_container.h"
#include "midi/global_player.h"
#include "noteeditor/bar_processor.h"
#include "noteeditor/editor_playback.h"
#include "noteeditor/note_editor.h"
#include "noteeditor/window_rules.h"

namespace {

// Linux input codes (linux/input-event-codes.h) and the virtual key of each, US labels.
struct TKeyCodeEntry {
    uint16_t Code;
    uint8_t VirtualKey;
};
// The table keeps its rows of keys.
// clang-format off
constexpr TKeyCodeEntry KeyCodeTable[] = {
    {1, 0x1B},                                                                 // Esc
    {2, 0x31}, {3, 0x32}, {4, 0x33}, {5, 0x34}, {6, 0x35},                     // 1..5
    {7, 0x36}, {8, 0x37}, {9, 0x38}, {10, 0x39}, {11, 0x30},                   // 6..9, 0
    {12, 0xBD}, {13, 0xBB}, {14, 0x08}, {15, 0x09},                            // - = Backspace Tab
    {16, 'Q'}, {17, 'W'}, {18, 'E'}, {19, 'R'}, {20, 'T'},
    {21, 'Y'}, {22, 'U'}, {23, 'I'}, {24, 'O'}, {25, 'P'},
    {26, 0xDB}, {27, 0xDD}, {28, 0x0D}, {29, 0x11},                            // [ ] Enter LeftCtrl
    {30, 'A'}, {31, 'S'}, {32, 'D'}, {33, 'F'}, {34, 'G'},
    {35, 'H'}, {36, 'J'}, {37, 'K'}, {38, 'L'},
    {39, 0xBA}, {40, 0xDE}, {41, 0xC0}, {42, 0x10}, {43, 0xDC},                // ; ' ` LeftShift backslash
    {44, 'Z'}, {45, 'X'}, {46, 'C'}, {47, 'V'}, {48, 'B'}, {49, 'N'}, {50, 'M'},
    {51, 0xBC}, {52, 0xBE}, {53, 0xBF}, {54, 0x10},                            // , . / RightShift
    {55, 0x6A}, {56, 0x12}, {57, 0x20}, {58, 0x14},                            // KP* LeftAlt Space CapsLock
    {59, 0x70}, {60, 0x71}, {61, 0x72}, {62, 0x73}, {63, 0x74},                // F1..F5
    {64, 0x75}, {65, 0x76}, {66, 0x77}, {67, 0x78}, {68, 0x79},                // F6..F10
    {69, 0x90}, {70, 0x91},                                                    // NumLock ScrollLock
    {71, 0x67}, {72, 0x68}, {73, 0x69}, {74, 0x6D},                            // KP7 KP8 KP9 KP-
    {75, 0x64}, {76, 0x65}, {77, 0x66}, {78, 0x6B},                            // KP4 KP5 KP6 KP+
    {79, 0x61}, {80, 0x62}, {81, 0x63}, {82, 0x60}, {83, 0x6E},                // KP1 KP2 KP3 KP0 KP.
    {86, 0xE2}, {87, 0x7A}, {88, 0x7B},                                        // ISO <> F11 F12
    {96, 0x0D}, {97, 0x11}, {98, 0x6F}, {99, 0x2C}, {100, 0x12},               // KPEnter RightCtrl KP/ SysRq RightAlt
    {102, 0x24}, {103, 0x26}, {104, 0x21}, {105, 0x25}, {106, 0x27},           // Home Up PageUp Left Right
    {107, 0x23}, {108, 0x28}, {109, 0x22}, {110, 0x2D}, {111, 0x2E},           // End Down PageDown Insert Delete
    {119, 0x13}, {121, 0x6C},                                                  // Pause KP,
    {125, 0x5B}, {126, 0x5C}, {127, 0x5D},                                     // LeftMeta RightMeta Menu
    {138, 0x2F}, {142, 0x5F},                                                  // Help Sleep
    {183, 0x7C}, {184, 0x7D}, {185, 0x7E}, {186, 0x7F}, {187, 0x80}, {188, 0x81},  // F13..F18
    {189, 0x82}, {190, 0x83}, {191, 0x84}, {192, 0x85}, {193, 0x86}, {194, 0x87},  // F19..F24
};
// clang-format on
// XKB numbers the keys from the input codes plus this.
constexpr uint32_t XkbOffset = 8;

// The bar standing nearest to t, within the catch distance, in the map as it is now.
bool FindBarNear(const TBars& bars, uint32_t t, TBar& found) {
    const uint32_t low =
        t > TEditorTapping::BarCatchDistance ? t - TEditorTapping::BarCatchDistance : 0;
    bool any = false;
    uint32_t best = 0;
    for (auto it = bars.lower_bound(low);
         it != bars.end() && uint64_t(it->first) <= uint64_t(t) + TEditorTapping::BarCatchDistance;
         ++it) {
        const uint32_t distance = it->first > t ? it->first - t : t - it->first;
        if (!any || distance < best) {
            found = {it->first, it->second.Number, it->second.Beats};
            best = distance;
            any = true;
        }
    }
    return any;
}

} // namespace

bool IsTapKey(int vk) {
    if (vk >= 0x20 && vk <= 0x87)
        return !(vk >= 0x5B && vk <= 0x5D) && vk != 0x5F && vk != VirtualKeys::F1;
    return (vk >= 0xBA && vk <= 0xC0) || (vk >= 0xDB && vk <= 0xDF);
}

int VirtualKeyOfKeyCode(uint32_t keyCode) {
    if (keyCode < XkbOffset) return VirtualKeys::None;
    const uint32_t code = keyCode - XkbOffset;
    const auto it = std::lower_bound(std::begin(KeyCodeTable), std::end(KeyCodeTable), code,
                                     [](const TKeyCodeEntry& e, uint32_t c) { return e.Code < c; });
    return it != std::end(KeyCodeTable) && it->Code == code ? it->VirtualKey : VirtualKeys::None;
}

int64_t TapTime(uint32_t positionMs, int32_t latencyMs, int speedPercent) {
    // In hundredths of a millisecond, so that latency x speed / 100 loses nothing.
    const int64_t hundredths = int64_t(positionMs) * 100 - int64_t(latencyMs) * speedPercent;
    return hundredths * TNotes::TimeBase / 100000;
}

TEditorTapping::TEditorTapping(TNoteEditor& editor, TEditorPlayback& playback, TBarProcessor& bars)
    : FEditor(editor), FPlayback(playback), FBars(bars) {}

bool TEditorTapping::IsTapping() const {
    return FPlayback.Tapping;
}

bool TEditorTapping::IsRunning() const {
    return FPlayback.Tapping && FGroupOpened && FPlayback.PlayState == TPlayState::FromScreenStart;
}

void TEditorTapping::ShowTappingTool(const std::function<void()>& runTool) {
    FPlayback.Tapping = true;
    FPlayTypeSaved = false;
    if (runTool) runTool();
    // The tool stops its run as it closes; a run must never outlive it all the same.
    StopTapping();
    FPlayback.Tapping = false;
    if (FPlayTypeSaved) FPlayback.SetPlayType(FSavedPlayType);
    FPlayTypeSaved = false;
}

bool TEditorTapping::StartTapping(bool showPosition, bool /*audio: there is no audio playback*/,
                                  int speed) {
    FPlayback.SetPlayState(TPlayState::Stop);
    // The play type before the tool changed it, not the one an earlier run of this opening set.
    if (!FPlayTypeSaved) {
        FSavedPlayType = FPlayback.PlayType;
        FPlayTypeSaved = true;
    }
    FPlayback.SetPlayType(speed != 100 ? TPlayType::Slow : TPlayType::Normal);
    FPlayback.TappingSpeed = speed;
    FPlayback.Tapping = true;
    FPlayback.TappingShowsPosition = showPosition;
    FTapMade = false;
    FGroupOpened = false;
    if (!FPlayback.SetPlayState(TPlayState::FromScreenStart)) return false;
    if (!showPosition) FPlayback.HidePosition();
    FBars.BeginOuterGroup();
    FGroupOpened = true;
    return true;
}

void TEditorTapping::StopTapping() {
    if (!FPlayback.Tapping) return;
    // The view goes to where playback stopped even when the position was not followed.
    if (!FPlayback.TappingShowsPosition) FPlayback.UpdatePlayPosition();
    FPlayback.SetPlayState(TPlayState::Stop);
    FPlayback.Tapping = false;
    if (FGroupOpened) {
        FBars.EndOuterGroup();
        FGroupOpened = false;
    }
    FEditor.UpdateVisibleBars();
    FEditor.InvalidateView();
}

void TEditorTapping::TapBar(int32_t latencyMs) {
    if (!IsRunning() || !FPlayback.OwnsPlayer()) return;
    TNotesPlayer& player = MidiPlayer.Player();
    player.UpdatePosition();
    const uint32_t base = std::max(player.TimeBase(), 1u);
    const auto ms = static_cast<uint32_t>(uint64_t(player.Position()) * 1000u / base);
    const int64_t t = TapTime(ms, latencyMs, FPlayback.TappingSpeed);
    if (t > FEditor.PieceLength()) return;
    const auto time = static_cast<uint32_t>(std::max<int64_t>(t, 0));
    if (FTapMade) FBars.RemoveBarsInRange(FPreviousTapTime, time);
    // Looked up in the bar map as the removals just left it: a bar they took is not there.
    TBar close;
    if (FindBarNear(FEditor.Notes().Bars, time, close)) FBars.RemoveBar(close);
    FBars.InsertBar({time, 0, FEditor.Notes().Numerator});
    FEditor.Document().Saved = 0;
    FPreviousTapTime = time;
    FTapMade = true;
    if (FPlayback.TappingShowsPosition) {
        FEditor.UpdateVisibleBars();
        FEditor.InvalidateView();
        FPlayback.UpdatePlayPosition();
    }
}

bool TEditorTapping::HandleMessage(const TWindowMessage& message) {
    if (!ActionForPlayMessage(message.Message, FPlayback.Tapping).StopTapping) return false;
    // A message of an earlier play (posted just before this run started) must not end it.
    if (uint32_t(message.lParam) != FPlayback.Session) return true;
    if (PlaybackEnded) PlaybackEnded();
    StopTapping();
    return true;
}
