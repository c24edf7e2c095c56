/*
 * Maps editor options to the window's switches and back, and decides how play messages and
 * clipboard commands depend on the current state. LoadViewOptions and StoreViewOptions mirror each
 * other field by field, so a switch added to one alone would not survive a round trip.
 */
#include "noteeditor/window_rules.h"

#include "core/general_options.h"
#include "platform/window_messages.h"

TEditorSwitches LoadViewOptions(const TEditorOptions& o) {
    TEditorSwitches s;
    s.SlowSpeed = o.SlowSpeed;
    s.LoopPlayback = o.LoopPlayback;
    s.SelectionMode = o.AddToSelection ? TSelectionMode::Add : TSelectionMode::Replace;
    s.HideEmptyTracks = o.HideEmptyTracks;
    s.ShowTrackEditor = o.ShowTrackEditor;
    s.ShowNoteMap = o.ShowPositionBar;
    s.BarGrid = o.ShowBarGrid;
    s.BarsOnTimeLine = o.ShowBarsOnTimeline;
    s.SpectrumShown = o.ShowGS;
    s.ShowTimeRuler = o.ShowTimeRuler;
    s.LargeIcons = o.LargeIcons;
    return s;
}

void StoreViewOptions(const TEditorSwitches& s, TEditorOptions& o) {
    o.SlowSpeed = static_cast<int32_t>(s.SlowSpeed);
    o.LoopPlayback = s.LoopPlayback;
    // A single flag holds the mode, so anything other than Add is loaded back as Replace.
    o.AddToSelection = s.SelectionMode == TSelectionMode::Add;
    o.HideEmptyTracks = s.HideEmptyTracks;
    o.ShowTrackEditor = s.ShowTrackEditor;
    o.ShowPositionBar = s.ShowNoteMap;
    o.ShowBarGrid = s.BarGrid;
    o.ShowBarsOnTimeline = s.BarsOnTimeLine;
    o.ShowGS = s.SpectrumShown;
    o.ShowTimeRuler = s.ShowTimeRuler;
    o.LargeIcons = s.LargeIcons;
}

TPlayMessageAction ActionForPlayMessage(uint32_t message, bool tapping) {
    TPlayMessageAction a;
    if (message != WM_MIDI_PLAY_END && message != WM_MIDI_OUT_TAKEN) return a;
    // Tapping takes precedence for both messages: only the stop request is set and PlayState keeps
    // its default.
    if (tapping) {
        a.StopTapping = true;
        return a;
    }
    a.PlayState = message == WM_MIDI_PLAY_END ? TPlayState::None : TPlayState::Stop;
    return a;
}

TClipboardEnabling ClipboardCommandsEnabled(bool canCopy, bool canCut, bool canPaste,
                                            bool playing) {
    TClipboardEnabling e;
    e.Copy = canCopy && !playing;
    e.Cut = canCut && !playing;
    e.Paste = canPaste && !playing;
    // Taken from the finished Paste value, so the popup entry is blocked during playback too.
    e.PopupPaste = e.Paste;
    return e;
}
