#pragma once
// The track panel without widgets: per-track counts of selected, muted and hidden notes, the
// state of every row (name, hint, visibility, toggles, images, colour), and the row commands
// (select, mute, hide, delete, rename, colour, new track) on an editor. The panel widget only
// shows the rows and forwards clicks here.

#include <cstdint>
#include <string>
#include <vector>

#include "noteeditor/track_operations.h"

class TNoteEditor;
class TNotes;
class TNEProperties;
class TTracks;

struct TTrackStatistics {
    int32_t Selected = 0;
    int32_t Muted = 0;  // Sound flag clear
    int32_t Hidden = 0; // Visible flag clear
    bool operator==(const TTrackStatistics&) const = default;
};

// Counts over every note of the document; the list is as long as the track list.
void CountTrackNotes(const TNotes& notes, std::vector<TTrackStatistics>& statistics);

// Images of the toggles: all or none / some.
enum TTrackImage {
    MuteImage = 0,
    HideImage = 1,
    SelectImage = 2,
    MutePartImage = 3,
    HidePartImage = 4,
    SelectPartImage = 5
};

struct TTrackRowState {
    int Number = 0;
    std::string Name;
    std::string Hint; // "Notes in track: N"
    bool Visible = true;
    bool TogglesEnabled = false;
    bool SelectEnabled = false;
    bool Muted = false, Hidden = false, Selected = false; // checked toggles
    int MuteImageIndex = MuteImage, HideImageIndex = HideImage, SelectImageIndex = SelectImage;
    uint32_t Color = 0; // 0x00BBGGRR
    bool DeleteEnabled = false;
    bool operator==(const TTrackRowState&) const = default;
};

// One row for track 1 up to the last entry of the track list.
std::vector<TTrackRowState> TrackRows(const TTracks& tracks,
                                      const std::vector<TTrackStatistics>& statistics,
                                      const TNEProperties& properties, bool hideEmpty,
                                      uint32_t defaultColor);

// The colour list made exactly as long as the track list (new entries without a colour).
void FitTrackColorList(TNEProperties& properties, std::size_t trackCount);

// The track member of an editor window: the three track operations bound to the editor, the
// statistics and the hide-empty switch. Each command tells the window what to redraw through
// the editor's window port (RefreshTrackPanel, or RebuildTrackPanel when the track list changed).
class TTrackEditor {
public:
    explicit TTrackEditor(TNoteEditor& editor);

    // Trims idle tracks and fits the colour list; the number of rows (tracks less entry 0). The
    // counts are made over every note, or without countAll from what changed.
    int Rebuild(bool countAll = true);
    // Counts over every note.
    void UpdateStatistics();
    // The same counts from the selection group and from what the note processor changed since
    // they were last made (again over every note where notes changed without it, as far as the
    // document's own track counts show). The panel's refresh after each command uses this.
    void UpdateStatisticsFromChanges();
    std::vector<TTrackRowState> Rows(uint32_t defaultColor) const;

    // The row toggles: each flips the state the row shows.
    void ToggleSelect(int track);
    void ToggleMute(int track);
    void ToggleHide(int track);
    // Select Track: Replace mode resets the selection first; every visible note of the track.
    void SelectTrack(int track);
    void UnselectTrack(int track);
    // One undoable step (the name is emptied inside it); then idle tracks are trimmed.
    void DeleteTrack(int track);
    // Appends "New Track"; the saved flag stays as it was.
    void NewTrack();
    // Not undoable; both clear the document's saved flag.
    void RenameTrack(int track, const std::string& name);
    // The default colour itself stores "no colour", so the track follows the scheme.
    void SetTrackColor(int track, uint32_t color, uint32_t defaultColor);

    TNoteEditor& Editor;
    TNEMuteTrackOperation MuteOperation;
    TNEHideTrackOperation HideOperation;
    TNEDeleteTrackOperation DeleteOperation;
    std::vector<TTrackStatistics> Statistics;
    bool HideEmptyTracks = false;

private:
    int Count(int track) const;
};
