#pragma once
// Rules of the editor window that need no window: the view switches copied from and to the
// editor options, and what a posted playback message does.

#include <cstdint>
#include <optional>

#include "noteeditor/editor_modes.h"

struct TEditorOptions;

// The window's own switches; a new window takes them from the options, and they go back to the
// options only when asked (before the options dialog opens).
struct TEditorSwitches {
    double SlowSpeed = 50; // the "Slow Playback" spin value
    bool LoopPlayback = false;
    TSelectionMode SelectionMode = TSelectionMode::Replace;
    bool HideEmptyTracks = false;
    bool ShowTrackEditor = true;
    bool ShowNoteMap = true;
    bool BarGrid = true;
    bool BarsOnTimeLine = false;
    bool SpectrumShown = true; // the Show Spectral Background switch
    bool ShowTimeRuler = true;
    bool LargeIcons = false;
    bool operator==(const TEditorSwitches&) const = default;
};

TEditorSwitches LoadViewOptions(const TEditorOptions& options);
void StoreViewOptions(const TEditorSwitches& switches, TEditorOptions& options);

// A posted playback message: the tapping tool stops when it runs; otherwise the play state
// becomes None (end of playback, a loop replays) or Stop (the player was taken: no replay).
struct TPlayMessageAction {
    bool StopTapping = false;
    std::optional<TPlayState> PlayState; // empty: the play state stays
    bool operator==(const TPlayMessageAction&) const = default;
};
TPlayMessageAction ActionForPlayMessage(uint32_t message, bool tapping);

// The clipboard commands' enabling: Copy and Cut when their operation can run, Paste when the
// clipboard holds notes; none of them while playing (a paste would change notes the player
// walks). The popup Paste follows Paste.
struct TClipboardEnabling {
    bool Copy = false, Cut = false, Paste = false, PopupPaste = false;
    bool operator==(const TClipboardEnabling&) const = default;
};
TClipboardEnabling ClipboardCommandsEnabled(bool canCopy, bool canCut, bool canPaste, bool playing);
