/*
 * Drives playback in one note editor window. Play requests pass through SetPlayState, which marks
 * the editor busy, works out a time range in samples and hands notes to MidiPlayer with the range
 * in milliseconds. While the player runs, its position is read back to move the play mark and
 * scroll the view, and its messages return to SetPlayState, matched by session number. The Play
 * tool takes a separate path: dragging sounds the notes passed over through the preview stream,
 * and starting playback ends such a drag first.
 */
#include "noteeditor/editor_playback.h"

#include <algorithm>
#include <exception>

#include "core/note_container.h"
#include "midi/global_player.h"
#include "midi/note_preview.h"
#include "noteeditor/note_editor.h"
#include "noteeditor/view_geometry.h"

namespace {

// Negative times count as 0; converted directly to uint64_t they would become huge.
uint32_t MsOfSamples(int32_t samples) {
    return static_cast<uint32_t>(TNotes::MsOfSamples(uint64_t(std::max(samples, 0))));
}

// A note the sequencer sends (the same test as its own).
bool IsPlayable(const TNote* note) {
    const uint32_t flags = note->FlagWord();
    // Channels count from 1 here, so a note on channel 0 or 17 is refused, as is one with either
    // mark set, even if its Sound flag is on.
    return (flags & TNoteFlags::Sound) && !(flags & (TNoteFlags::MarkA | TNoteFlags::MarkB)) &&
           note->Channel >= 1 && note->Channel <= 16;
}

} // namespace

TEditorPlayback::TEditorPlayback(TNoteEditor& editor, TWindowId window, TEditorPlaybackPort& port,
                                 TNoteMIDIStream* preview)
    : FEditor(editor), FWindow(window), FPort(port), FPreview(preview) {
    // Another tool chosen while the Play tool scrubs: its notes stop.
    FEditor.OnLeavingPlayTool([this] { EndScrub(); });
    FEditor.OnScrubAfterScroll([this] { ContinueScrubAfterScroll(); });
}

// Both callbacks capture this, so they are cleared before the object goes. Scrubbed notes still
// sounding are stopped here directly, and the player is stopped only if this window owns it,
// because another window may be playing.
TEditorPlayback::~TEditorPlayback() {
    FEditor.OnLeavingPlayTool(nullptr);
    FEditor.OnScrubAfterScroll(nullptr);
    if (FScrubActive && FPreview)
        for (const TSimpleNote& n : FSounding)
            FPreview->StopNote(n);
    if (MidiPlayer.Owner() == FWindow) MidiPlayer.Stop(FWindow);
}

bool TEditorPlayback::IsPlaying() const {
    return FEditor.IsPlaying();
}

// Owner 0 stands for no owner, so a window id of 0 must not match it.
bool TEditorPlayback::OwnsPlayer() const {
    return FWindow != 0 && MidiPlayer.Owner() == FWindow;
}

// Both ends of the range count. The scan relies on events being in time order: it gives up at the
// first one after to. With from 100 the search asks for the last event before 99 and steps one on;
// from 0 is handled apart because from - 1 would wrap to the largest uint32_t.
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

bool TEditorPlayback::SetPlayState(TPlayState state) {
    const TPlayState current = PlayState;
    if (state == current) return true;
    // Changing from one kind of play to another goes through Stop, which leaves PlayState at None,
    // so the second call reaches the switch as a fresh start. Stop is used rather than None
    // because None would replay the old range when Loop is on.
    if (current != TPlayState::None && state >= TPlayState::All &&
        state <= TPlayState::FromScreenStart) {
        SetPlayState(TPlayState::Stop);
        return SetPlayState(state);
    }
    switch (state) {
    case TPlayState::None:
        // StopPlayback reads PlayState and the busy state to decide whether the player must be
        // stopped, so both may change only after it.
        StopPlayback();
        if (Loop) {
            // PlayState is reset by hand so that the nested call is not taken for a request of the
            // state already reached. The busy state stays Playing between rounds. If the replay
            // fails, PlayRange or PlaySelection goes to Stop, which ends the loop.
            PlayState = TPlayState::None;
            return SetPlayState(current);
        }
        SetBusyState(TBusyState::Editing);
        HidePosition();
        PlayState = TPlayState::None;
        FPort.PlayStateChanged();
        return true;
    case TPlayState::Stop:
        StopPlayback();
        SetBusyState(TBusyState::Editing);
        PlayState = TPlayState::None;
        HidePosition();
        FPort.PlayStateChanged();
        return true;
    case TPlayState::All:
    case TPlayState::Screen:
    case TPlayState::Selection:
    case TPlayState::FromScreenStart:
        // The busy state comes first because the player's thread reads the document's notes, which
        // must not change from then on. PlayState is set before the start as well, so a start that
        // fails can be undone by a nested change to Stop.
        SetBusyState(TBusyState::Playing);
        PlayState = state;
        FPort.PlayStateChanged();
        switch (state) {
        case TPlayState::All:
            return PlayAll();
        case TPlayState::Screen:
            return PlayScreen();
        case TPlayState::Selection:
            return PlaySelection();
        default:
            return PlayFromScreenStart();
        }
    default:
        return false;
    }
}

bool TEditorPlayback::StartStop() {
    if (PlayState != TPlayState::None) {
        Stop();
        return true;
    }
    return SetPlayState(StartStopMode);
}

bool TEditorPlayback::PlayAll() {
    return PlayRange(0, FEditor.PieceLength());
}

bool TEditorPlayback::PlayScreen() {
    // Starting one sample after the left edge leaves out an event exactly on it when
    // HasPlayableEvent searches; PlayFromScreenStart includes that event.
    return PlayRange(FEditor.TimeAtX(0) + 1, FEditor.TimeAtX(FEditor.NoteAreaWidth()));
}

bool TEditorPlayback::PlayFromScreenStart() {
    return PlayRange(FEditor.TimeAtX(0), FEditor.PieceLength());
}

int TEditorPlayback::SpeedOfPlayType() const {
    return PlayType == TPlayType::Slow ? SlowPlaySpeed() : 100;
}

bool TEditorPlayback::PlayRange(int32_t from, int32_t to) {
    bool started = false;
    if (PlayType > TPlayType::Slow) {
        FEditor.WindowPort().ReportInternalError("Bad Play Mode");
    } else if (HasPlayableEvent(FEditor.Notes(), uint32_t(std::max(from, 0)),
                                uint32_t(std::max(to, 0)))) {
        // Only an event inside the range makes the player sound something; a range inside one
        // long note would end at once and, with loop on, replay without end.
        started = StartPlayback(from, to, SpeedOfPlayType());
    }
    // SetPlayState has already marked the window as playing, so each failure has to undo that.
    // None would not do here: with Loop on it would try the same failing range again and again.
    if (!started) SetPlayState(TPlayState::Stop);
    return started;
}

void TEditorPlayback::PrepareMidiOut(const TPtr<TNotes>& notes, uint32_t fromMs, uint32_t toMs,
                                     int speed) {
    MidiPlayer.Prepare(FWindow, notes, speed, true);
    // HandleMessage compares this number with the one a message carries, so it must belong to the
    // play being prepared.
    Session = MidiPlayer.Session();
    MidiPlayer.SetRangeStart(FWindow, fromMs);
    MidiPlayer.SetRangeEnd(FWindow, toMs);
    MidiPlayer.Seek(FWindow, fromMs);
}

bool TEditorPlayback::StartPlayback(int32_t from, int32_t to, int speed) {
    return StartPlaybackOf(FEditor.Document().Notes, from, to, speed);
}

bool TEditorPlayback::StartPlaybackOf(const TPtr<TNotes>& notes, int32_t from, int32_t to,
                                      int speed) {
    // An exception from the player is shown to the user and becomes false; the caller must then go
    // to Stop. The position timer is enabled only after Start, so it stays off when Start throws.
    try {
        PrepareMidiOut(notes, MsOfSamples(from), MsOfSamples(to), speed);
        ScrollIntoView(from);
        MidiPlayer.Start(FWindow);
        PlayPosTimerEnabled = true;
        FPort.StartPlayPosTimer();
        FEditor.UpdateCursor();
        return true;
    } catch (const std::exception& e) {
        FPort.ShowPlayError(ErrorCaption, e.what());
    } catch (...) {
        FPort.ShowPlayError(ErrorCaption, "Unknown Error");
    }
    return false;
}

bool TEditorPlayback::PlaySelection() {
    if ((!FEditor.SelectionGroup().Empty() ||
         FEditor.SelectionGroup().LeftEdge.Value() != FEditor.SelectionGroup().RightEdge.Value()) &&
        PlaySelectedNotes())
        return true;
    SetPlayState(TPlayState::Stop);
    return false;
}

bool TEditorPlayback::PlaySelectedNotes() {
    if (FEditor.SelectionGroup().Empty()) return false;
    // The player gets a container of its own, filled from the selection's copies, so unselected
    // notes are not heard.
    auto copy = TPtr<TNotes>::Make();
    bool any = false;
    uint32_t start = UINT32_MAX;
    for (const auto& [key, entry] : FEditor.SelectionGroup().Copies) {
        // A copy marked deleted is on its way out of the document: it must not sound.
        if (entry.Copy.HasAnyFlag(TNoteFlags::Deleted)) continue;
        copy->AddNoteCopy(entry.Copy);
        start = std::min(start, entry.Copy.Time());
        any = true;
    }
    if (!any) return false;
    // Play runs from the earliest copied note to the later of the piece's end and the copies' end:
    // with a piece length of 1000 and a last copy ending at 1200, it ends at 1200.
    const uint32_t length = uint32_t(std::max(FEditor.PieceLength(), 0));
    if (!HasPlayableEvent(*copy, start, std::max(length, copy->EndTime()))) return false;
    // The member keeps the container alive after this function returns, while playback goes on.
    FSelectionCopy = copy;
    return StartPlaybackOf(copy, int32_t(start), int32_t(std::max(length, copy->EndTime())),
                           SpeedOfPlayType());
}

void TEditorPlayback::StopPlayback() {
    PlayPosTimerEnabled = false;
    FPort.StopPlayPosTimer();
    if (IsPlaying() && PlayState != TPlayState::None) {
        // The final position is read before Stop, while the player still holds it for this window.
        if (MidiPlayer.Owner() == FWindow) ShowPlayerPosition();
        MidiPlayer.Stop(FWindow);
        FEditor.UpdateCursor();
    }
}

// The speed is read only when a play starts, so a running play is stopped and started again under
// the new type. It begins at the start of its range, not where it had got to.
void TEditorPlayback::SetPlayType(TPlayType type) {
    const TPlayState previous = PlayState;
    if (previous != TPlayState::None) SetPlayState(TPlayState::Stop);
    PlayType = type;
    FPort.PlayStateChanged();
    if (previous != TPlayState::None) SetPlayState(previous);
}

bool TEditorPlayback::SelectStartPlayMode(TPlayState mode) {
    // During play the new mode is tried at once; if it cannot start, StartStopMode keeps its old
    // value.
    if (IsPlaying() && !SetPlayState(mode)) return false;
    StartStopMode = mode;
    FPort.PlayStateChanged();
    return true;
}

void TEditorPlayback::SetBusyState(TBusyState state) {
    // Notes held by a scrub would otherwise sound on into the playback.
    if (state == TBusyState::Playing && FScrubActive) EndScrub();
    FEditor.CommandStarts();
    if (state == FEditor.BusyState()) return;
    FEditor.SetBusyState(state);
    FPort.PlayStateChanged();
}

// ---------------------------------------------------------------- position

void TEditorPlayback::SetStartPlayPositionAt(int32_t x) {
    // A negative piece length counts as 0, since std::clamp needs its lower bound not to exceed
    // the upper.
    StartPlayPosition = std::clamp(FEditor.TimeAtX(x), 0, std::max(FEditor.PieceLength(), 0));
    FPort.ShowStartPlayPosition(StartPlayPosition);
}

void TEditorPlayback::ScrollIntoView(int32_t time) {
    if (FEditor.IsTimeVisible(time)) return;
    FEditor.ScrollTo(SaturatedInt32(time / FEditor.Unit()), FEditor.ViewState().ScrollY);
}

void TEditorPlayback::ShowPosition(int32_t time) {
    PlayPosition = time;
    FPort.ShowPlayPosition(time);
}

void TEditorPlayback::HidePosition() {
    // A negative PlayPosition means that no position is shown, so a repeated call does nothing.
    if (PlayPosition < 0) return;
    PlayPosition = -1;
    FPort.HidePlayPosition();
}

void TEditorPlayback::ShowPlayerPosition() {
    const TNotesPlayer& player = MidiPlayer.Player();
    // Position counts in steps of TimeBase per second: 480 at a base of 960 gives 500 ms. A base
    // of 0 is raised to 1 to avoid dividing by zero, and the product is taken in 64 bits so it
    // cannot overflow.
    const uint32_t base = std::max(player.TimeBase(), 1u);
    const uint64_t ms = uint64_t(player.Position()) * 1000u / base;
    ShowPosition(static_cast<int32_t>(TNotes::SamplesOfMs(ms)));
}

void TEditorPlayback::UpdatePlayPosition() {
    if (!IsPlaying() || MidiPlayer.Owner() != FWindow) return;
    MidiPlayer.Player().UpdatePosition();
    const TNotesPlayer& player = MidiPlayer.Player();
    const uint32_t base = std::max(player.TimeBase(), 1u);
    const auto time =
        static_cast<int32_t>(TNotes::SamplesOfMs(uint64_t(player.Position()) * 1000u / base));
    // Screen play keeps the view still, as its range is the visible part. Otherwise, in an area
    // 800 wide, a position at x 900 scrolls the time at x 820 to the left edge, leaving the
    // position near x 80.
    if (PlayState != TPlayState::Screen && !FEditor.IsTimeVisible(time)) {
        // The position stays a tenth of the width from the left edge.
        const int32_t left = FEditor.TimeAtX(FEditor.XAtTime(time) - FEditor.NoteAreaWidth() / 10);
        FEditor.ScrollTo(SaturatedInt32(std::max(left, 0) / FEditor.Unit()),
                         FEditor.ViewState().ScrollY);
    }
    ShowPosition(time);
}

// ---------------------------------------------------------------- messages

bool TEditorPlayback::HandleMessage(const TWindowMessage& message) {
    if (message.Message != WM_MIDI_PLAY_END && message.Message != WM_MIDI_OUT_TAKEN) return false;
    // A message of an earlier play (posted just before a restart) must not end this one.
    if (uint32_t(message.lParam) != Session) return true;
    // The natural end maps to None, so Loop can replay; losing the output maps to Stop, which
    // never replays.
    SetPlayState(message.Message == WM_MIDI_PLAY_END ? TPlayState::None : TPlayState::Stop);
    return true;
}

// Returns an empty string on success, else the error text. The posted message carries the player's
// session because HandleMessage ignores one with a different number.
std::string SelectPlaybackDevice(const std::string& name) {
    try {
        MidiPlayer.SelectDevice(name);
        return {};
    } catch (const std::exception& e) {
        // The owner ends its play through its own message queue, as at the end of play.
        if (MidiPlayer.Owner() != 0)
            PostWindowMessage(MidiPlayer.Owner(), WM_MIDI_PLAY_END,
                              reinterpret_cast<uintptr_t>(&MidiPlayer.Player()),
                              intptr_t(MidiPlayer.Session()));
        return e.what();
    }
}

// ---------------------------------------------------------------- the Play tool

void TEditorPlayback::PlayToolPress(uint8_t button, uint8_t shift, int32_t x) {
    if (FEditor.EditorMode() != TEditorMode::Play || IsPlaying() || !FEditor.IsMouseInNoteArea())
        return;
    // The right button ends a scrub even while the left is still held; later moves then do
    // nothing, because Scrub returns once the scrub is inactive.
    if (button == ButtonRight) {
        EndScrub();
        return;
    }
    if (button != ButtonLeft || (shift & (AltKey | CtrlKey))) return;
    BeginScrub(FEditor.TimeAtX(x));
}

void TEditorPlayback::PlayToolMove(uint8_t shift, int32_t x) {
    if (FEditor.EditorMode() != TEditorMode::Play || IsPlaying() || !(shift & LeftButton)) return;
    Scrub(FEditor.TimeAtX(x));
}

void TEditorPlayback::PlayToolRelease(uint8_t button) {
    if (button == ButtonLeft) EndScrub();
}

void TEditorPlayback::PreviewNote(const TSimpleNote& note) {
    if (!FPreview) return;
    TSimpleNote value;
    value.Assign(note);
    FPreview->PlayNote(value);
}

void TEditorPlayback::PreviewKey(int key) {
    const TNEDefaultNoteValues& d = FEditor.DefaultNoteValues();
    // The key is clamped before it is narrowed, since -1 cast to uint8_t would become 255.
    PreviewNote(PreviewKeyNote(static_cast<uint8_t>(std::clamp(key, 0, TopKey)), d.Patch, d.Track,
                               d.Channel));
}

void TEditorPlayback::CtrlPressPreview(uint8_t button, uint8_t shift) {
    // PlayToolPress refuses Ctrl, so one click cannot both scrub and preview.
    if (button != ButtonLeft || !(shift & CtrlKey) || (shift & AltKey) || IsPlaying()) return;
    if (!FEditor.IsMouseInNoteArea()) return;
    if (TNote* n = FEditor.ViewState().NoteUnderMouse) PreviewNote(*n);
}

void TEditorPlayback::ContinueScrubAfterScroll() {
    // After a scroll the mouse may not have moved, but another time lies under it, so the scrub
    // goes on from the stored mouse position.
    if (FScrubActive) Scrub(FEditor.TimeAtX(FEditor.ViewState().MouseX));
}

void TEditorPlayback::BeginScrub(int32_t time) {
    FScrubActive = true;
    // Starting with last equal to the pressed time makes the first step a point: only notes
    // sounding across that time are picked up.
    FScrubLastTime = time;
    Scrub(time);
}

void TEditorPlayback::Scrub(int32_t time) {
    if (!FScrubActive) return;
    // The time is kept 7 pixels inside both edges. The inner max keeps the upper bound from
    // falling below the lower one in a very narrow note area.
    time = std::clamp(time, FEditor.TimeAtX(7),
                      std::max(FEditor.TimeAtX(7), FEditor.TimeAtX(FEditor.NoteAreaWidth() - 7)));
    const int32_t last = FScrubLastTime;
    TNoteArray candidates;
    FEditor.Notes().CollectNotes(candidates, uint32_t(std::max(std::min(last, time), 0)),
                                 uint32_t(std::max(std::max(last, time), 0)));
    std::vector<TSimpleNote> now;
    std::vector<uint64_t> keys;
    // Sorting by serial makes keys ascend, which the binary searches below need, both now and in
    // the next step, when these keys have become FSoundingKeys.
    std::sort(candidates.begin(), candidates.end(),
              [](const TNote* a, const TNote* b) { return a->Serial() < b->Serial(); });
    for (TNote* n : candidates) {
        if (!n->HasFlags(TNoteFlags::Visible) || !FEditor.IsKeyVisible(n->Key)) continue;
        const auto s = int64_t(n->Time()), e = int64_t(n->EndTime());
        // The two tests cover both drag directions. From 100 to 200 the first accepts notes that
        // start before 200 and end after 100; from 200 back to 100 the second accepts the same
        // notes. A note that only touches an end of the stretch is left out.
        if ((s < time && e > last) || (s < last && e > time)) {
            TSimpleNote value;
            value.Assign(*n);
            now.push_back(value);
            keys.push_back(n->Serial());
        }
    }
    if (FPreview) {
        // Only the differences are sent: with serials 3 and 7 sounding and 7 and 9 wanted, 3
        // stops, 9 starts and 7 sounds on without a new attack. Stops go first, so the stop of an
        // old note cannot follow the start of a new one on the same key.
        for (std::size_t i = 0; i < FSoundingKeys.size(); ++i)
            if (!std::binary_search(keys.begin(), keys.end(), FSoundingKeys[i]))
                FPreview->StopNote(FSounding[i]);
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (!std::binary_search(FSoundingKeys.begin(), FSoundingKeys.end(), keys[i]))
                FPreview->StartNote(now[i]);
    }
    // FSounding and FSoundingKeys run in parallel, index by index, so they must be replaced
    // together.
    FSounding = std::move(now);
    FSoundingKeys = std::move(keys);
    FScrubLastTime = time;
    ShowPosition(time);
    FEditor.UpdateAutoScroll();
}

void TEditorPlayback::EndScrub() {
    // Several paths end a scrub, such as a button release, a change of tool or the start of
    // playback, so a second call must do nothing. Clearing the flag first also keeps a late scroll
    // callback from sounding notes again.
    if (!FScrubActive) return;
    FScrubActive = false;
    HidePosition();
    FEditor.StopAutoScroll();
    if (FPreview)
        for (const TSimpleNote& n : FSounding)
            FPreview->StopNote(n);
    FSounding.clear();
    FSoundingKeys.clear();
}
