// The track panel's rows and commands without widgets: counts, images and enabling, hide-empty,
// colours, and mute / hide / delete / new track with undo and redo.

#include <gtest/gtest.h>

#include "core/note_container.h"
#include "noteeditor/track_statistics.h"
#include "support/editor_harness.h"
#include "support/note_editor_door.h"

namespace {

// Sets up tracks 1 to 3 holding one, two and three notes, then drives a TTrackEditor over them and
// reads its state back as rows. Commands act on the notes through the editor, so their effect
// shows only after the statistics are counted again, which Rows() does before it builds the rows.
// Rows are indexed by track number minus one, while Statistics is indexed by the track number
// itself. Undo and redo go through the editor, not the panel. The last test leaves the fixture out
// and counts the notes of a bare container.
struct Panel : ::testing::Test {
    void SetUp() override {
        TNotes& n = H.Notes();
        for (int track = 1; track <= 3; ++track)
            for (int i = 0; i < track; ++i)
                Notes.push_back(
                    n.AddNote(22050 * i, 22050 * i + 1000, 40 + track, -624, 0, track, 1));
        n.Tracks[1].Name = "Piano";
        n.Tracks[2].Name = "Bass";
        Door(*H.Editor).CollectVisibleNotes();
        Tracks.Rebuild();
    }
    std::vector<TTrackRowState> Rows() {
        Tracks.UpdateStatistics();
        return Tracks.Rows(0x00FF00);
    }
    EditorHarness H;
    // Must stay declared after H: members are built in order, and this one is initialised from H's
    // editor.
    TTrackEditor Tracks{*H.Editor};
    std::vector<TNote*> Notes; // track 1: [0], track 2: [1..2], track 3: [3..5]
};

} // namespace

TEST_F(Panel, RowsForTracksOneUpWithCountsAndColours) {
    // Written before Rows() runs, so the property list must already reach index 2 once SetUp is
    // done.
    H.Doc->Properties->Tracks[2].Color = 0x123456;
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Number, 1);
    EXPECT_EQ(rows[0].Name, "Piano");
    EXPECT_EQ(rows[2].Hint, "Notes in track: 3");
    EXPECT_EQ(rows[0].Color, 0x00FF00u);
    EXPECT_EQ(rows[1].Color, 0x123456u);
    EXPECT_EQ(H.Doc->Properties->Tracks.size(), H.Notes().Tracks.size());
    for (const auto& r : rows) {
        EXPECT_TRUE(r.TogglesEnabled && r.SelectEnabled && r.Visible);
        // The same image stands for no note muted and for all muted; only a mix has its own, so
        // Muted is what tells the two apart.
        EXPECT_EQ(r.MuteImageIndex, MuteImage);
    }
}

TEST_F(Panel, PartialStatesShowThePartImagesAndMuteAllInOneStep) {
    Notes[3]->ClearFlags(TNoteFlags::Sound); // one of three muted
    H.Group().AddNote(Notes[4]);
    auto rows = Rows();
    EXPECT_EQ(rows[2].MuteImageIndex, MutePartImage);
    EXPECT_FALSE(rows[2].Muted);
    EXPECT_EQ(rows[2].SelectImageIndex, SelectPartImage);

    Tracks.ToggleMute(3);
    rows = Rows();
    EXPECT_TRUE(rows[2].Muted);
    EXPECT_EQ(rows[2].MuteImageIndex, MuteImage);
    EXPECT_EQ(Tracks.Statistics[3].Muted, 3);
    // Undo has to bring back the mix of one muted note in three, not simply unmute the track.
    H.Editor->UndoStep();
    EXPECT_EQ(Rows()[2].MuteImageIndex, MutePartImage);
    H.Editor->RedoStep();
    EXPECT_TRUE(Rows()[2].Muted);
    Tracks.ToggleMute(3); // all muted: unmutes all
    Tracks.UpdateStatistics();
    EXPECT_EQ(Tracks.Statistics[3].Muted, 0);
}

TEST_F(Panel, HiddenTrackDisablesSelectAndSelectFollowsTheMode) {
    Tracks.ToggleHide(2);
    auto rows = Rows();
    EXPECT_TRUE(rows[1].Hidden);
    EXPECT_FALSE(rows[1].SelectEnabled);
    H.Editor->UndoStep();
    EXPECT_FALSE(Rows()[1].Hidden);

    H.Group().AddNote(Notes[0]);
    Tracks.ToggleSelect(3); // Replace mode: the selection is replaced
    EXPECT_EQ(H.Group().Size(), 3u);
    EXPECT_TRUE(Rows()[2].Selected);
    H.Editor->SetSelectionMode(TSelectionMode::Add); // Add mode keeps it
    Tracks.ToggleSelect(1);
    // The three notes of track 3 plus the one of track 1; taking track 3 out again below leaves 3
    // + 1 - 3 = 1.
    EXPECT_EQ(H.Group().Size(), 4u);
    Tracks.ToggleSelect(3); // all selected: unselects the track
    EXPECT_EQ(H.Group().Size(), 1u);
    EXPECT_GE(H.Window.TrackPanelRefreshed, 3);
}

TEST_F(Panel, DeleteKeepsMiddleRowsAndDropsTheLastWithUndo) {
    Tracks.DeleteTrack(2); // a middle track: the row stays, unnamed and empty
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].Name, "");
    EXPECT_EQ(rows[1].Hint, "Notes in track: 0");
    EXPECT_FALSE(rows[1].TogglesEnabled);
    EXPECT_FALSE(rows[1].DeleteEnabled);
    Tracks.HideEmptyTracks = true;
    EXPECT_FALSE(Rows()[1].Visible);
    EXPECT_TRUE(Rows()[0].Visible);

    const int rebuilt = H.Window.TrackPanelRebuilt;
    Tracks.DeleteTrack(3); // the last track: its row goes
    EXPECT_GT(H.Window.TrackPanelRebuilt, rebuilt);
    EXPECT_EQ(Tracks.Rebuild(), 1); // track 2 is idle now and trimmed with it
    // Undo runs newest first, so this brings back track 3 alone. The row count grows from 1 to 3,
    // hence the Rebuild before rows are read; track 2 stays empty until the second undo.
    H.Editor->UndoStep();
    Tracks.Rebuild();
    rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].Hint, "Notes in track: 3");
    H.Editor->UndoStep();
    rows = Rows();
    EXPECT_EQ(rows[1].Name, "Bass"); // the name came back with the notes
    EXPECT_EQ(rows[1].Hint, "Notes in track: 2");
}

TEST_F(Panel, NewTrackRenameAndColourTouchTheSavedFlagAsTheyShould) {
    H.Doc->Saved = 1;
    Tracks.NewTrack();
    // Adding an empty track leaves the flag as it was, while the rename below clears it.
    EXPECT_EQ(H.Doc->Saved, 1);
    Tracks.Rebuild();
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3].Name, "New Track");
    EXPECT_FALSE(rows[3].TogglesEnabled);
    EXPECT_TRUE(rows[3].Visible);

    Tracks.RenameTrack(4, "Strings");
    EXPECT_EQ(Rows()[3].Name, "Strings");
    EXPECT_EQ(H.Doc->Saved, 0);

    // Choosing the colour passed as the default stores NoTrackColor, so the row takes whatever
    // default Rows() is given.
    Tracks.SetTrackColor(1, 0x00FF00, 0x00FF00); // the default colour: none of its own
    EXPECT_EQ(H.Doc->Properties->Tracks[1].Color, NoTrackColor);
    Tracks.SetTrackColor(1, 0x0000FF, 0x00FF00);
    EXPECT_EQ(H.Doc->Properties->Tracks[1].Color, 0x0000FFu);
    EXPECT_EQ(Rows()[0].Color, 0x0000FFu);
}

TEST(TrackCounts, EveryNoteCountsOnItsTrack) {
    TNotes notes;
    TNote* a = notes.AddNote(0, 10, 40, 0, 0, 2, 1);
    TNote* b = notes.AddNote(0, 10, 41, 0, 0, 2, 1);
    notes.AddNote(0, 10, 42, 0, 0, 0, 1);
    a->SetFlags(TNoteFlags::Selected);
    a->ClearFlags(TNoteFlags::Sound);
    b->ClearFlags(TNoteFlags::Visible);
    std::vector<TTrackStatistics> stats;
    CountTrackNotes(notes, stats);
    ASSERT_EQ(stats.size(), 3u);
    // Note a is selected and muted, b is hidden, so each of the three counts is 1. The vector
    // starts empty and is sized by the call: highest track 2 gives three entries, and the plain
    // note on track 0 adds nothing to its entry.
    EXPECT_EQ(stats[2], (TTrackStatistics{1, 1, 1}));
    EXPECT_EQ(stats[0], (TTrackStatistics{}));
}
