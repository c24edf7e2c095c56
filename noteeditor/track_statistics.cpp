/*
 * Counts the selected, muted and hidden notes of each track, turns the counts into rows for the
 * track panel, and carries out the panel's commands. Rebuild brings the track list, the colour
 * list and Statistics into step, and Rows then reads them without counting again. The toggles
 * recount first, because the state of the whole track decides their direction. After that they
 * change the selection group or run an undoable operation, and ask the window to refresh what
 * depends on it.
 */
#include "noteeditor/track_statistics.h"

#include "core/general_options.h"
#include "core/note_container.h"
#include "documents/ne_data.h"
#include "noteeditor/note_editor.h"
#include "noteeditor/selection_commands.h"

void CountTrackNotes(const TNotes& notes, std::vector<TTrackStatistics>& statistics) {
    statistics.assign(notes.Tracks.size(), TTrackStatistics{});
    const std::size_t size = statistics.size();
    ForEachNoteFetchingAhead(notes.Notes(), [&](const TNote* note) {
        const std::size_t track = note->Track;
        // Notes on a track beyond the list are left out of the statistics.
        if (track >= size) return;
        const uint32_t flags = note->FlagWord();
        TTrackStatistics& s = statistics[track];
        s.Selected += (flags & TNoteFlags::Selected) != 0;
        // A set Sound or Visible bit means audible or shown, so the clear bits are counted.
        s.Muted += (flags & TNoteFlags::Sound) == 0;
        s.Hidden += (flags & TNoteFlags::Visible) == 0;
    });
}

std::vector<TTrackRowState> TrackRows(const TTracks& tracks,
                                      const std::vector<TTrackStatistics>& statistics,
                                      const TNEProperties& properties, bool hideEmpty,
                                      uint32_t defaultColor) {
    std::vector<TTrackRowState> rows;
    // Track 0 gets no row, so the row of track i is at index i - 1.
    for (std::size_t i = 1; i < tracks.size(); ++i) {
        const TTrackInfo& info = tracks[i];
        const TTrackStatistics stats = i < statistics.size() ? statistics[i] : TTrackStatistics{};
        TTrackRowState r;
        r.Number = static_cast<int>(i);
        r.Name = info.Name;
        r.Hint = "Notes in track: " + std::to_string(info.Count);
        r.Visible = !(hideEmpty && info.Name.empty() && info.Count == 0);
        r.DeleteEnabled = !info.Name.empty() || info.Count > 0;
        // Without this test an empty track would pass as wholly muted, selected and hidden, since
        // 0 equals 0.
        if (info.Count > 0) {
            r.TogglesEnabled = true;
            r.Muted = stats.Muted == info.Count;
            // The part image marks a mixed track. Of 10 notes, 4 muted gives MutePartImage with
            // Muted false, while 0 or 10 gives MuteImage and Muted tells the two apart.
            r.MuteImageIndex = stats.Muted == 0 || r.Muted ? MuteImage : MutePartImage;
            r.Selected = stats.Selected == info.Count;
            r.SelectImageIndex = stats.Selected == 0 || r.Selected ? SelectImage : SelectPartImage;
            r.Hidden = stats.Hidden == info.Count;
            // A track hidden in part can still be selected, a wholly hidden one cannot.
            r.SelectEnabled = !r.Hidden;
            r.HideImageIndex = stats.Hidden == 0 || r.Hidden ? HideImage : HidePartImage;
        }
        const uint32_t own =
            i < properties.Tracks.size() ? properties.Tracks[i].Color : NoTrackColor;
        // A track without an entry in the colour list is treated like one that has no colour of
        // its own.
        r.Color = own == NoTrackColor ? defaultColor : own;
        rows.push_back(std::move(r));
    }
    return rows;
}

// Works in both directions: surplus entries are dropped with their colours, and added ones start
// with default attributes.
void FitTrackColorList(TNEProperties& properties, std::size_t trackCount) {
    properties.Tracks.resize(trackCount, NETrackAttributes{});
}

TTrackEditor::TTrackEditor(TNoteEditor& editor)
    : Editor(editor), MuteOperation(&editor.ViewState()), HideOperation(&editor.ViewState()),
      DeleteOperation(&editor.ViewState()) {}

int TTrackEditor::Rebuild(bool countAll) {
    TNotes& notes = Editor.Notes();
    // Trimming comes first, because the colour list and the statistics take their size from the
    // track list.
    notes.Tracks.TrimIdle();
    if (Editor.Document().Properties)
        FitTrackColorList(*Editor.Document().Properties, notes.Tracks.size());
    countAll ? UpdateStatistics() : UpdateStatisticsFromChanges();
    // Track 0 is left out, which matches the number of rows TrackRows makes.
    return static_cast<int>(notes.Tracks.size()) - 1;
}

void TTrackEditor::UpdateStatistics() {
    CountTrackNotes(Editor.Notes(), Statistics);
    // The kept counts are dropped here, so the next UpdateStatisticsFromChanges counts the
    // document afresh.
    Editor.TrackCounts().Invalidate();
}

// The selected notes of a track are the group's; the muted and hidden ones are counted over the
// document once and then kept by the note processor from what each change does.
void TTrackEditor::UpdateStatisticsFromChanges() {
    const TNotes& notes = Editor.Notes();
    TTrackFlagCounts& counts = Editor.TrackCounts();
    if (counts.Valid) {
        // Notes the processor did not bring show in the document's own counts.
        int64_t total = 0;
        for (std::size_t t = 0; t < counts.Notes.size(); ++t) {
            total += counts.Notes[t];
            if (t < notes.Tracks.size() && counts.Notes[t] != notes.Tracks[t].Count)
                counts.Valid = false;
        }
        // The total catches what the comparison by track skips. With 3 tracks in the list, a note
        // added on track 5 shows up only here.
        if (total != notes.NoteCount()) counts.Valid = false;
    }
    if (!counts.Valid) {
        counts.Muted.fill(0);
        counts.Hidden.fill(0);
        counts.Notes.fill(0);
        // Must be set before the walk, because Count does nothing while Valid is false.
        counts.Valid = true;
        ForEachNoteFetchingAhead(notes.Notes(), [&](const TNote* note) { counts.Count(*note, 1); });
    }
    // The kept counts have 256 entries, which also keeps the cast to uint8_t below from wrapping.
    // Tracks past them keep zero statistics.
    const std::size_t size = std::min<std::size_t>(notes.Tracks.size(), counts.Muted.size());
    Statistics.assign(notes.Tracks.size(), TTrackStatistics{});
    for (std::size_t t = 0; t < size; ++t) {
        TTrackStatistics& s = Statistics[t];
        s.Selected = Editor.SelectionGroup().SelectedInTrack(static_cast<uint8_t>(t));
        s.Muted = counts.Muted[t];
        s.Hidden = counts.Hidden[t];
    }
}

std::vector<TTrackRowState> TTrackEditor::Rows(uint32_t defaultColor) const {
    // Stands in when the document has no properties: its colour list is empty, so each row gets
    // the default colour.
    static const TNEProperties none;
    const TNEProperties& properties =
        Editor.Document().Properties ? *Editor.Document().Properties : none;
    return TrackRows(Editor.Notes().Tracks, Statistics, properties, HideEmptyTracks, defaultColor);
}

// A track outside the list, negative numbers included, counts as having no notes.
int TTrackEditor::Count(int track) const {
    const TTracks& tracks = Editor.Notes().Tracks;
    return track >= 0 && static_cast<std::size_t>(track) < tracks.size() ? tracks[track].Count : 0;
}

namespace {
TTrackStatistics StatisticsOf(const std::vector<TTrackStatistics>& list, int track) {
    return track >= 0 && static_cast<std::size_t>(track) < list.size() ? list[track]
                                                                       : TTrackStatistics{};
}
} // namespace

void TTrackEditor::ToggleSelect(int track) {
    UpdateStatistics();
    // Only a wholly selected track is unselected. One selected in part, or without notes, goes to
    // SelectTrack.
    const bool selected =
        Count(track) > 0 && StatisticsOf(Statistics, track).Selected == Count(track);
    if (selected)
        UnselectTrack(track);
    else
        SelectTrack(track);
}

void TTrackEditor::SelectTrack(int track) {
    TNoteGroup& group = Editor.SelectionGroup();
    // In Replace mode the old selection goes even if the track then adds no notes.
    if (Editor.SelectionMode() == TSelectionMode::Replace) group.Reset();
    for (TNote* note : Editor.Notes().Notes())
        if (note->Track == track) group.AddNote(note);
    TNoteEditorWindow& w = Editor.WindowPort();
    w.InvalidateView();
    w.RenderNoteMap();
    w.RefreshSelectionDisplay();
    w.RefreshTrackPanel();
    if (Editor.EditorOptions().FocusOnFilter) FocusSelection(Editor);
}

void TTrackEditor::UnselectTrack(int track) {
    TNoteGroup& group = Editor.SelectionGroup();
    // The notes are gathered first, since removing them while walking Copies could invalidate the
    // loop's iterator.
    std::vector<TNote*> leaving;
    for (auto& [key, entry] : group.Copies)
        if (entry.Note && entry.Note->Track == track) leaving.push_back(entry.Note);
    for (TNote* note : leaving)
        group.RemoveNote(note);
    TNoteEditorWindow& w = Editor.WindowPort();
    w.InvalidateView();
    w.RenderNoteMap();
    w.RefreshSelectionDisplay();
    w.RefreshTrackPanel();
}

void TTrackEditor::ToggleMute(int track) {
    UpdateStatistics();
    // A track muted in part counts as not muted: with 4 of 10 notes muted, the toggle mutes all
    // 10, and the next one makes all 10 audible.
    const bool muted = Count(track) > 0 && StatisticsOf(Statistics, track).Muted == Count(track);
    // Muted now means audible afterwards, and the other way round.
    MuteOperation.SetTrackMuted(static_cast<uint8_t>(track), muted);
    // The summary shows the muted state of the selected notes.
    Editor.WindowPort().RefreshSelectionDisplay();
    Editor.WindowPort().RefreshTrackPanel();
}

void TTrackEditor::ToggleHide(int track) {
    UpdateStatistics();
    // The value is passed on as the new visibility, so a wholly hidden track is shown and any
    // other is hidden whole.
    const bool hidden = Count(track) > 0 && StatisticsOf(Statistics, track).Hidden == Count(track);
    const bool glue = Editor.GlueNotes();
    // The operation turns gluing off for its own commit, but here it also stays off during the
    // view refresh that follows.
    Editor.SetGlueNotes(false);
    HideOperation.SetTrackHidden(static_cast<uint8_t>(track), hidden);
    Editor.SetGlueNotes(glue);
    // Hidden notes have left the selection.
    Editor.WindowPort().RefreshSelectionDisplay();
    Editor.WindowPort().RefreshTrackPanel();
}

void TTrackEditor::DeleteTrack(int track) {
    TTracks& tracks = Editor.Notes().Tracks;
    // Taken before the operation, which may itself shorten the list. An unchanged length needs
    // only a refresh of the rows, a changed one a rebuilt panel.
    const std::size_t before = tracks.size();
    DeleteOperation.DeleteTrack(static_cast<uint8_t>(track));
    tracks.TrimIdle();
    Editor.WindowPort().RefreshSelectionDisplay();
    if (tracks.size() == before)
        Editor.WindowPort().RefreshTrackPanel();
    else
        Editor.WindowPort().RebuildTrackPanel();
}

void TTrackEditor::NewTrack() {
    TTracks& tracks = Editor.Notes().Tracks;
    // Having a name keeps the row visible while empty tracks are hidden, although it has no notes
    // yet.
    tracks.push_back(TTrackInfo{"New Track", 0});
    Editor.WindowPort().RebuildTrackPanel();
}

void TTrackEditor::RenameTrack(int track, const std::string& name) {
    TTracks& tracks = Editor.Notes().Tracks;
    // Track 0 and numbers outside the list are ignored.
    if (track <= 0 || static_cast<std::size_t>(track) >= tracks.size()) return;
    tracks[track].Name = name;
    Editor.Document().Saved = 0;
    Editor.WindowPort().RefreshTrackPanel();
}

void TTrackEditor::SetTrackColor(int track, uint32_t color, uint32_t defaultColor) {
    if (track <= 0 || !Editor.Document().Properties) return;
    TNEProperties& properties = *Editor.Document().Properties;
    // The list may be shorter than the track number: setting track 5 in a list of 3 grows it to 6,
    // with defaults for 3 and 4.
    if (static_cast<std::size_t>(track) >= properties.Tracks.size())
        properties.Tracks.resize(track + 1);
    // Choosing the default colour stores no colour, so the track follows the default if that
    // changes later.
    properties.Tracks[track].Color = color == defaultColor ? NoTrackColor : color;
    Editor.Document().Saved = 0;
}
