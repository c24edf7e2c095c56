#include "noteeditor/editor_playback.h"

#include <algorithm>
#include <exception>

#include "core/note_container.h"
#include "midi/global_player.h"
#include "midi/note_preview.h"
#include "noteeditor/note_editor.h"

namespace {

constexpr uint32_t SampleRate = TNotes::TimeBase;

uint32_t MsOfSamples(int32_t samples) {
    return static_cast<uint32_t>(uint64_t(std::max(samples, 0)) * 1000u / SampleRate);
}

// A note the sequencer sends (the same test as its own).
bool IsPlayable(const TNote* note) {
    const uint32_t flags = note->FlagWord();
    return (flags & TNoteFlags::Sound) && !(flags & (TNoteFlags::MarkA | TNoteFlags::MarkB)) &&
           note->Channel >= 1 && note->Channel <= 16;
}

}  // namespace

TEditorPlayback::TEditorPlayback(TNoteEditor& editor, WindowId window, TEditorPlaybackPort& port,
                                 TNoteMIDIStream* preview)
    : Editor(editor), Window(window), Port(port), Preview(preview) {
    // Another tool chosen while the Play tool scrubs: its notes stop.
    Editor.LeavingPlayTool = [this] { EndScrub(); };
}

TEditorPlayback::~TEditorPlayback() {
    Editor.LeavingPlayTool = nullptr;
    if (ScrubActive && Preview)
        for (const TSimpleNote& n : Sounding) Preview->StopNote(n);
    if (MidiPlayer.Owner() == Window) MidiPlayer.Stop(Window);
}

bool TEditorPlayback::IsPlaying() const { return Editor.IsPlaying(); }

bool TEditorPlayback::OwnsPlayer() const { return Window != 0 && MidiPlayer.Owner() == Window; }

bool TEditorPlayback::HasPlayableEvent(const TNotes& notes, uint32_t from, uint32_t to) {
    if (from > to) return false;
    const auto& events = notes.Events();
    // The first event at or after from.
    int i = from == 0 ? 0 : notes.FindEventBefore(from - 1) + 1;
    for (; i < events.Size(); ++i) {
        const TNoteEvent* e = events[i];
        if (e->Time > to) return false;
        if (IsPlayable(e->Note())) return true;
    }
    return false;
}

// ---------------------------------------------------------------- the state machine

bool TEditorPlayback::SetPlayState(int state) {
    const int current = PlayState;
    if (state == current) return true;
    if (current != PlayNone && state >= PlayAllState && state <= PlayFromScreenStartState) {
        SetPlayState(PlayStop);
        return SetPlayState(state);
    }
    switch (state) {
    case PlayNone:
        StopPlayback();
        if (Loop) {
            PlayState = PlayNone;
            return SetPlayState(current);
        }
        SetBusyState(0);
        HidePosition();
        PlayState = PlayNone;
        Port.PlayStateChanged();
        return true;
    case PlayStop:
        StopPlayback();
        SetBusyState(0);
        PlayState = PlayNone;
        HidePosition();
        Port.PlayStateChanged();
        return true;
    case PlayAllState:
    case PlayScreenState:
    case PlaySelectionState:
    case PlayFromScreenStartState:
        SetBusyState(1);
        PlayState = static_cast<uint8_t>(state);
        Port.PlayStateChanged();
        switch (state) {
        case PlayAllState: return PlayAll();
        case PlayScreenState: return PlayScreen();
        case PlaySelectionState: return PlaySelection();
        default: return PlayFromScreenStart();
        }
    default:
        return false;
    }
}

bool TEditorPlayback::StartStop() {
    if (PlayState != PlayNone) {
        Stop();
        return true;
    }
    return SetPlayState(StartStopMode);
}

bool TEditorPlayback::PlayAll() { return PlayRange(0, Editor.PieceLength()); }

bool TEditorPlayback::PlayScreen() {
    return PlayRange(Editor.TimeAtX(0) + 1, Editor.TimeAtX(Editor.NoteAreaWidth()));
}

bool TEditorPlayback::PlayFromScreenStart() { return PlayRange(Editor.TimeAtX(0), Editor.PieceLength()); }

int TEditorPlayback::SpeedOfPlayType() const { return PlayType == PlayTypeSlow ? SlowPlaySpeed() : 100; }

bool TEditorPlayback::PlayRange(int32_t from, int32_t to) {
    bool started = false;
    if (PlayType > PlayTypeSlow) {
        Editor.WindowPort().ReportInternalError("Bad Play Mode");
    } else if (HasPlayableEvent(Editor.Notes(), uint32_t(std::max(from, 0)), uint32_t(std::max(to, 0)))) {
        // Only an event inside the range makes the player sound something; a range inside one
        // long note would end at once and, with loop on, replay without end.
        started = StartPlayback(from, to, SpeedOfPlayType());
    }
    if (!started) SetPlayState(PlayStop);
    return started;
}

void TEditorPlayback::PrepareMidiOut(const TPtr<TNotes>& notes, uint32_t fromMs, uint32_t toMs, int speed) {
    MidiPlayer.Prepare(Window, notes, speed, true);
    Session = MidiPlayer.Session();
    MidiPlayer.SetRangeStart(Window, fromMs);
    MidiPlayer.SetRangeEnd(Window, toMs);
    MidiPlayer.Seek(Window, fromMs);
}

bool TEditorPlayback::StartPlayback(int32_t from, int32_t to, int speed) {
    return StartPlaybackOf(Editor.Document->Notes, from, to, speed);
}

bool TEditorPlayback::StartPlaybackOf(const TPtr<TNotes>& notes, int32_t from, int32_t to, int speed) {
    try {
        PrepareMidiOut(notes, MsOfSamples(from), MsOfSamples(to), speed);
        ScrollIntoView(from);
        MidiPlayer.Start(Window);
        PlayPosTimerEnabled = true;
        Port.StartPlayPosTimer();
        Editor.UpdateCursor();
        return true;
    } catch (const std::exception& e) {
        Port.ShowPlayError(ErrorCaption, e.what());
    } catch (...) {
        Port.ShowPlayError(ErrorCaption, "Unknown Error");
    }
    return false;
}

bool TEditorPlayback::PlaySelection() {
    if ((!Editor.Group.Empty() || Editor.Group.LeftEdge.Value() != Editor.Group.RightEdge.Value()) &&
        PlaySelectedNotes())
        return true;
    SetPlayState(PlayStop);
    return false;
}

bool TEditorPlayback::PlaySelectedNotes() {
    if (Editor.Group.Empty()) return false;
    auto copy = TPtr<TNotes>::Make();
    bool any = false;
    uint32_t start = UINT32_MAX;
    for (const auto& [key, entry] : Editor.Group.Copies) {
        // A copy marked deleted is on its way out of the document: it must not sound.
        if (entry.Copy.HasAnyFlag(TNoteFlags::Deleted)) continue;
        copy->AddNoteCopy(entry.Copy);
        start = std::min(start, entry.Copy.Time());
        any = true;
    }
    if (!any) return false;
    const uint32_t length = uint32_t(std::max(Editor.PieceLength(), 0));
    if (!HasPlayableEvent(*copy, start, std::max(length, copy->EndTime()))) return false;
    SelectionCopy = copy;
    return StartPlaybackOf(copy, int32_t(start), int32_t(std::max(length, copy->EndTime())), SpeedOfPlayType());
}

void TEditorPlayback::StopPlayback() {
    PlayPosTimerEnabled = false;
    Port.StopPlayPosTimer();
    if (IsPlaying() && PlayState != PlayNone) {
        if (MidiPlayer.Owner() == Window) ShowPlayerPosition();
        MidiPlayer.Stop(Window);
        Editor.UpdateCursor();
    }
}

void TEditorPlayback::SetPlayType(uint8_t type) {
    const uint8_t previous = PlayState;
    if (previous != PlayNone) SetPlayState(PlayStop);
    PlayType = type;
    Port.PlayStateChanged();
    if (previous != PlayNone) SetPlayState(previous);
}

bool TEditorPlayback::SelectStartPlayMode(uint8_t mode) {
    if (IsPlaying() && !SetPlayState(mode)) return false;
    StartStopMode = mode;
    Port.PlayStateChanged();
    return true;
}

void TEditorPlayback::SetBusyState(uint8_t state) {
    if (state == 1 && ScrubActive) EndScrub();
    Editor.PendingDrag = false;
    if (state == Editor.BusyState) return;
    Editor.SetBusyState(state);
    Port.PlayStateChanged();
}

// ---------------------------------------------------------------- position

void TEditorPlayback::SetStartPlayPositionAt(int32_t x) {
    StartPlayPosition = std::clamp(Editor.TimeAtX(x), 0, std::max(Editor.PieceLength(), 0));
    Port.ShowStartPlayPosition(StartPlayPosition);
}

void TEditorPlayback::ScrollIntoView(int32_t time) {
    if (Editor.IsTimeVisible(time)) return;
    Editor.ScrollTo(static_cast<int32_t>(time / Editor.Unit), Editor.State.ScrollY);
}

void TEditorPlayback::ShowPosition(int32_t time) {
    PlayPosition = time;
    Port.ShowPlayPosition(time);
}

void TEditorPlayback::HidePosition() {
    if (PlayPosition < 0) return;
    PlayPosition = -1;
    Port.HidePlayPosition();
}

void TEditorPlayback::ShowPlayerPosition() {
    const TNotesPlayer& player = MidiPlayer.Player();
    const uint32_t base = std::max(player.TimeBase(), 1u);
    const uint64_t ms = uint64_t(player.Position()) * 1000u / base;
    ShowPosition(static_cast<int32_t>(ms * SampleRate / 1000u));
}

void TEditorPlayback::UpdatePlayPosition() {
    if (!IsPlaying() || MidiPlayer.Owner() != Window) return;
    MidiPlayer.Player().UpdatePosition();
    const TNotesPlayer& player = MidiPlayer.Player();
    const uint32_t base = std::max(player.TimeBase(), 1u);
    const auto time = static_cast<int32_t>(uint64_t(player.Position()) * 1000u / base * SampleRate / 1000u);
    if (PlayState != PlayScreenState && !Editor.IsTimeVisible(time)) {
        // The position stays a tenth of the width from the left edge.
        const int32_t left = Editor.TimeAtX(Editor.XAtTime(time) - Editor.NoteAreaWidth() / 10);
        Editor.ScrollTo(static_cast<int32_t>(std::max(left, 0) / Editor.Unit), Editor.State.ScrollY);
    }
    ShowPosition(time);
}

// ---------------------------------------------------------------- messages

bool TEditorPlayback::HandleMessage(const WindowMessage& message) {
    if (message.Message != WM_MIDI_PLAY_END && message.Message != WM_MIDI_OUT_TAKEN) return false;
    // A message of an earlier play (posted just before a restart) must not end this one.
    if (uint32_t(message.lParam) != Session) return true;
    SetPlayState(message.Message == WM_MIDI_PLAY_END ? PlayNone : PlayStop);
    return true;
}

std::string SelectPlaybackDevice(const std::string& name) {
    try {
        MidiPlayer.SelectDevice(name);
        return {};
    } catch (const std::exception& e) {
        // The owner ends its play through its own message queue, as at the end of play.
        if (MidiPlayer.Owner() != 0)
            PostWindowMessage(MidiPlayer.Owner(), WM_MIDI_PLAY_END, reinterpret_cast<uintptr_t>(&MidiPlayer.Player()),
                              intptr_t(MidiPlayer.Session()));
        return e.what();
    }
}

// ---------------------------------------------------------------- the Play tool

void TEditorPlayback::PlayToolPress(uint8_t button, uint8_t shift, int32_t x) {
    if (Editor.EditorMode != ModePlay || IsPlaying() || !Editor.IsMouseInNoteArea()) return;
    if (button == ButtonRight) {
        EndScrub();
        return;
    }
    if (button != ButtonLeft || (shift & (AltKey | CtrlKey))) return;
    BeginScrub(Editor.TimeAtX(x));
}

void TEditorPlayback::PlayToolMove(uint8_t shift, int32_t x) {
    if (Editor.EditorMode != ModePlay || IsPlaying() || !(shift & LeftButton)) return;
    Scrub(Editor.TimeAtX(x));
}

void TEditorPlayback::PlayToolRelease(uint8_t button) {
    if (button == ButtonLeft) EndScrub();
}

void TEditorPlayback::PreviewNote(const TSimpleNote& note) {
    if (!Preview) return;
    TSimpleNote value;
    value.Assign(note);
    Preview->PlayNote(value);
}

void TEditorPlayback::PreviewKey(int key) {
    TSimpleNote note;
    note.Init(0, SampleRate, static_cast<uint8_t>(std::clamp(key, 0, 83)), -1548, Editor.DefaultNote.Patch,
              Editor.DefaultNote.Track, Editor.DefaultNote.Channel);
    note.SetFlagWord(TNoteFlags::DefaultFlags);
    PreviewNote(note);
}

void TEditorPlayback::CtrlPressPreview(uint8_t button, uint8_t shift) {
    if (button != ButtonLeft || !(shift & CtrlKey) || (shift & AltKey) || IsPlaying()) return;
    if (!Editor.IsMouseInNoteArea()) return;
    if (TNote* n = Editor.State.NoteUnderMouse) PreviewNote(*n);
}

void TEditorPlayback::ContinueScrubAfterScroll() {
    if (ScrubActive) Scrub(Editor.TimeAtX(Editor.State.MouseX));
}

void TEditorPlayback::BeginScrub(int32_t time) {
    ScrubActive = true;
    ScrubLastTime = time;
    Scrub(time);
}

void TEditorPlayback::Scrub(int32_t time) {
    if (!ScrubActive) return;
    time = std::clamp(time, Editor.TimeAtX(7), std::max(Editor.TimeAtX(7), Editor.TimeAtX(Editor.NoteAreaWidth() - 7)));
    const int32_t last = ScrubLastTime;
    TNoteArray candidates;
    Editor.Notes().CollectNotes(candidates, uint32_t(std::max(std::min(last, time), 0)),
                                uint32_t(std::max(std::max(last, time), 0)));
    std::vector<TSimpleNote> now;
    std::vector<uint64_t> keys;
    std::sort(candidates.begin(), candidates.end(),
              [](const TNote* a, const TNote* b) { return a->Serial() < b->Serial(); });
    for (TNote* n : candidates) {
        if (!n->HasFlags(TNoteFlags::Visible) || !Editor.IsKeyVisible(n->Key)) continue;
        const auto s = int64_t(n->Time()), e = int64_t(n->EndTime());
        if ((s < time && e > last) || (s < last && e > time)) {
            TSimpleNote value;
            value.Assign(*n);
            now.push_back(value);
            keys.push_back(n->Serial());
        }
    }
    if (Preview) {
        for (std::size_t i = 0; i < SoundingKeys.size(); ++i)
            if (!std::binary_search(keys.begin(), keys.end(), SoundingKeys[i])) Preview->StopNote(Sounding[i]);
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (!std::binary_search(SoundingKeys.begin(), SoundingKeys.end(), keys[i])) Preview->StartNote(now[i]);
    }
    Sounding = std::move(now);
    SoundingKeys = std::move(keys);
    ScrubLastTime = time;
    ShowPosition(time);
    Editor.UpdateAutoScroll();
}

void TEditorPlayback::EndScrub() {
    if (!ScrubActive) return;
    ScrubActive = false;
    HidePosition();
    Editor.StopAutoScroll();
    if (Preview)
        for (const TSimpleNote& n : Sounding) Preview->StopNote(n);
    Sounding.clear();
    SoundingKeys.clear();
}
