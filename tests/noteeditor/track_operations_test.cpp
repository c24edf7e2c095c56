// Mute, hide and delete a whole track and make every note visible: one undo step each, the
// user's selection given back afterwards.

#include <gtest/gtest.h>

#include <functional>

#include "core/note_container.h"
#include "noteeditor/support/editor_harness.h"
#include "noteeditor/track_operations.h"
#include "support/note_editor_door.h"

namespace {

// Fixture for the whole-track operations: each test changes one small piece through them, then
// checks the note flags, the selection group and the undo list together. The three have to agree,
// because an operation works on notes the user did not select and must hand the selection back. H
// comes first since members are built in declaration order, and the references and operations
// below are taken from its editor.
struct Tracks : ::testing::Test {
    EditorHarness H;
    TNoteEditor& E = *H.Editor;
    TNoteGroup& G = E.SelectionGroup();
    TNEMuteTrackOperation Mute{&E.ViewState()};
    TNEHideTrackOperation Hide{&E.ViewState()};
    TNEDeleteTrackOperation Delete{&E.ViewState()};
    TNEShowAllOperation ShowAll{&E.ViewState()};

    TNote *A1, *B1, *C1, *A2, *B2;

    void SetUp() override {
        // Track 1: three notes, the middle one muted; track 2: two notes.
        A1 = Add(1000, 2000, 40, 1);
        B1 = Add(3000, 4000, 42, 1);
        C1 = Add(5000, 6000, 44, 1);
        // Cleared directly and not through an operation, so it leaves no undo step. B1 is the note
        // whose earlier state differs from its neighbours', which shows whether an undo restores
        // each note by itself.
        B1->ClearFlags(TNoteFlags::Sound);
        A2 = Add(1500, 2500, 50, 2);
        B2 = Add(7000, 8000, 52, 2);
        H.Notes().Tracks[1].Name = "Piano";
        H.Notes().Tracks[2].Name = "Bass";
    }
    TNote* Add(uint32_t s, uint32_t e, int key, int track) {
        TNote* n = H.Notes().AddNote(s, e, static_cast<uint8_t>(key), -624, 0,
                                     static_cast<uint8_t>(track), 1);
        // The note was put straight into the container, so the editor's list of visible notes has
        // to be collected again.
        Door(E).CollectVisibleNotes();
        return n;
    }
    // A rubber-band selection of one note of each track.
    void BandSelect() {
        G.AddNote(A1);
        G.AddNote(A2);
        // 800 and 2700 lie outside the two notes, which span 1000 to 2500, so a fixed edge cannot
        // be mistaken for one that follows the notes.
        G.LeftEdge.SetTime(800);
        G.RightEdge.SetTime(2700);
    }
    // Halves the entry count, as a step here takes two entries even when it changes no note.
    std::size_t Steps() const { return E.UndoManager().GetEntries().size() / 2; }
    bool Selected(const TNote* n) const { return n->HasFlags(TNoteFlags::Selected); }
};

TEST_F(Tracks, MuteTrackMutesEveryNoteAndGivesTheSelectionBack) {
    BandSelect();
    const std::vector<NoteValues> selection = H.Selection();
    // The second argument is the state the Sound flag gets, so false mutes the track and true
    // would make it sound.
    ASSERT_TRUE(Mute.SetTrackMuted(1, false));
    EXPECT_EQ(Mute.Status, OperationStatus::Recorded);
    for (TNote* n : {A1, B1, C1})
        EXPECT_FALSE(n->HasFlags(TNoteFlags::Sound));
    for (TNote* n : {A2, B2})
        EXPECT_TRUE(n->HasFlags(TNoteFlags::Sound));
    // The same notes selected (A1 now muted), the band's fixed edges kept.
    ASSERT_EQ(G.Size(), 2u);
    EXPECT_TRUE(G.Contains(A1));
    EXPECT_TRUE(G.Contains(A2));
    // The group keeps its own copy of each note, which must show the new flag as well as the note
    // itself.
    EXPECT_FALSE(G.Find(A1)->second.Copy.HasFlags(TNoteFlags::Sound));
    EXPECT_FALSE(G.LeftEdge.IsBound());
    EXPECT_EQ(G.LeftEdge.Value(), 800);
    EXPECT_FALSE(G.RightEdge.IsBound());
    EXPECT_EQ(G.RightEdge.Value(), 2700);
    for (TNote* n : {B1, C1, B2})
        EXPECT_FALSE(Selected(n));
    for (TNote* n : {A1, A2})
        EXPECT_TRUE(Selected(n));

    E.UndoManager().Undo();
    EXPECT_TRUE(A1->HasFlags(TNoteFlags::Sound));
    // B1 was muted before the operation and stays so: undo puts back the former flag of each note
    // and does not switch the whole track on.
    EXPECT_FALSE(B1->HasFlags(TNoteFlags::Sound));
    EXPECT_TRUE(C1->HasFlags(TNoteFlags::Sound));
    EXPECT_FALSE(E.UndoManager().CanUndo());
}

TEST_F(Tracks, MutingAMutedTrackOrAnEmptyTrackStillRecordsAStep) {
    Mute.SetTrackMuted(1, false);
    // Counted after the first mute, so the next one finds nothing left to change and must still
    // add a step.
    const std::size_t steps = Steps();
    Mute.SetTrackMuted(1, false);
    EXPECT_EQ(Steps(), steps + 1);
    Mute.SetTrackMuted(9, false); // no note on track 9: a step holding only the edges
    EXPECT_EQ(Steps(), steps + 2);
    EXPECT_EQ(Mute.Status, OperationStatus::Recorded);
}

TEST_F(Tracks, MuteTrackDoesNotGlueWithOtherTracks) {
    // An audible note of track 2 overlapping a note of track 1 on the same key.
    TNote* other = Add(1800, 3000, 40, 2);
    // With gluing on, A1 (1000 to 2000) and the new note (1800 to 3000) could merge on key 40.
    // That would lower the count of 6 or move the start from 1800.
    E.SetGlueNotes(true);
    Mute.SetTrackMuted(1, false);
    EXPECT_EQ(H.Notes().NoteCount(), 6);
    EXPECT_EQ(other->Time(), 1800u);
    EXPECT_TRUE(other->HasFlags(TNoteFlags::Sound));
    EXPECT_TRUE(E.GlueNotes()) << "the window's mode is left as it was";
    ShowAll.Apply();
    EXPECT_EQ(H.Notes().NoteCount(), 6);
}

TEST_F(Tracks, HideTrackDropsItsNotesFromTheSelectionAndShowDoesNotReselect) {
    G.AddNote(A1);
    G.AddNote(C1);
    G.AddNote(B2);
    // As with muting, the argument is the new flag state: false hides the track and the later true
    // shows it.
    Hide.SetTrackHidden(1, false);
    for (TNote* n : {A1, B1, C1})
        EXPECT_FALSE(n->HasFlags(TNoteFlags::Visible));
    EXPECT_EQ(G.Size(), 1u);
    EXPECT_TRUE(G.Contains(B2));
    EXPECT_FALSE(Selected(A1));
    Hide.SetTrackHidden(1, true);
    for (TNote* n : {A1, B1, C1})
        EXPECT_TRUE(n->HasFlags(TNoteFlags::Visible));
    EXPECT_EQ(G.Size(), 1u);
    EXPECT_FALSE(Selected(A1));
}

TEST_F(Tracks, DeleteTrackIsOneStepThatAlsoRestoresTheName) {
    G.AddNote(A1);
    G.AddNote(A2);
    ASSERT_TRUE(Delete.DeleteTrack(1));
    EXPECT_EQ(H.Notes().NoteCount(), 2);
    EXPECT_EQ(G.Size(), 1u);
    EXPECT_TRUE(G.Contains(A2));
    EXPECT_EQ(H.Notes().Tracks[1].Name, "");

    E.UndoStep();
    EXPECT_EQ(H.Notes().NoteCount(), 5);
    EXPECT_EQ(H.Notes().Tracks[1].Name, "Piano");
    EXPECT_EQ(H.Notes().Tracks[2].Name, "Bass");
    EXPECT_FALSE(E.UndoManager().CanUndo());
    E.RedoStep();
    EXPECT_EQ(H.Notes().NoteCount(), 2);
    EXPECT_EQ(H.Notes().Tracks[1].Name, "");
}

TEST_F(Tracks, UndoingMixedStepsGivesEachDeletedTrackItsOwnName) {
    // Three steps are stacked, two of them deletions with a mute between, and undone in reverse. A
    // name restored from the wrong step would show up on the other track or too early.
    Delete.DeleteTrack(2);
    Mute.SetTrackMuted(1, false);
    Delete.DeleteTrack(1);
    EXPECT_EQ(H.Notes().NoteCount(), 0);
    E.UndoManager().Undo();
    EXPECT_EQ(H.Notes().Tracks[1].Name, "Piano");
    EXPECT_EQ(H.Notes().Tracks[2].Name, "");
    E.UndoManager().Undo(); // the mute step
    EXPECT_EQ(H.Notes().Tracks[2].Name, "");
    E.UndoManager().Undo();
    EXPECT_EQ(H.Notes().Tracks[2].Name, "Bass");
    EXPECT_EQ(H.Notes().NoteCount(), 5);
    // Back and forth again, and a new deletion drops the redo tail.
    E.UndoManager().Redo();
    EXPECT_EQ(H.Notes().Tracks[2].Name, "");
    E.UndoManager().Undo();
    Delete.DeleteTrack(1);
    // The undone deletion of track 2 and the steps after it could still be redone until this new
    // deletion replaced them.
    EXPECT_FALSE(E.UndoManager().CanRedo());
    E.UndoManager().Undo();
    EXPECT_EQ(H.Notes().Tracks[1].Name, "Piano");
    EXPECT_EQ(H.Notes().Tracks[2].Name, "Bass");
}

TEST_F(Tracks, UndoOfDeletingATrackWithoutAnEntryLeavesTheTrackListAsItWas) {
    // The list has fewer than 10 entries, so track 9 has none. Comparing the whole list catches an
    // empty entry added by undo or redo, which a check of the names alone would miss.
    const TTracks before = H.Notes().Tracks;
    ASSERT_LT(before.size(), 10u);
    ASSERT_TRUE(Delete.DeleteTrack(9)); // no note, no name: a step holding only the edges
    E.UndoStep();
    EXPECT_EQ(H.Notes().Tracks, before);
    E.RedoStep();
    EXPECT_EQ(H.Notes().Tracks, before);
}

TEST_F(Tracks, ShowAllMakesEveryNoteVisibleInOneStep) {
    const std::size_t steps = Steps();
    ASSERT_TRUE(ShowAll.Apply()); // nothing hidden: still a step
    EXPECT_EQ(Steps(), steps + 1);
    Hide.SetTrackHidden(1, false);
    Hide.SetTrackHidden(2, false);
    ShowAll.Apply();
    for (TNote* n : {A1, B1, C1, A2, B2})
        EXPECT_TRUE(n->HasFlags(TNoteFlags::Visible));
    // The operation covers the whole piece, yet nothing was selected before it, so nothing may be
    // selected after it.
    EXPECT_TRUE(G.Empty());
    E.UndoManager().Undo();
    for (TNote* n : {A1, B1, C1, A2, B2})
        EXPECT_FALSE(n->HasFlags(TNoteFlags::Visible));
}

// Undo and Redo of each operation give back the user's own selection, never the operation's
// working set (a whole track, or the whole piece), and keep a band's fixed edges.
TEST_F(Tracks, UndoAndRedoLeaveTheUsersSelection) {
    struct Case {
        const char* name;
        std::function<void()> run;
        // A1 is the selected note and lies on track 1, so only hiding or deleting that track takes
        // it out of the selection.
        bool selectedAfter; // whether the selected note is still selected after the operation
    };
    const Case cases[] = {
        {"mute track 2", [&] { Mute.SetTrackMuted(2, false); }, true},
        {"mute track 1", [&] { Mute.SetTrackMuted(1, false); }, true},
        {"hide track 2", [&] { Hide.SetTrackHidden(2, false); }, true},
        {"hide track 1", [&] { Hide.SetTrackHidden(1, false); }, false},
        {"delete track 2", [&] { Delete.DeleteTrack(2); }, true},
        {"delete track 1", [&] { Delete.DeleteTrack(1); }, false},
        {"show all", [&] { ShowAll.Apply(); }, true},
    };
    // Lists the notes flagged as selected and checks on the way that flag and group match for each
    // note, since either could be left behind by an undo.
    auto selectedNotes = [&] {
        std::vector<const TNote*> out;
        for (TNote* n : H.Notes().Notes())
            if (Selected(n)) out.push_back(n);
        for (TNote* n : H.Notes().Notes())
            EXPECT_EQ(Selected(n), G.Contains(n)) << "flag and group agree";
        return out;
    };
    const std::vector<const TNote*> one{A1};
    const std::vector<const TNote*> none;
    for (const Case& c : cases) {
        for (bool band : {false, true}) {
            // The round before may have left fixed edges and a selected A1, so each round starts
            // from an empty group.
            G.Reset();
            G.AddNote(A1);
            if (band) {
                G.LeftEdge.SetTime(800);
                G.RightEdge.SetTime(2700);
            }
            c.run();
            EXPECT_EQ(selectedNotes(), c.selectedAfter ? one : none) << c.name;
            // The second pass undoes a step that has already been redone, so redo must leave the
            // step fit for another undo.
            for (int pass = 0; pass < 2; ++pass) {
                E.UndoStep();
                EXPECT_EQ(selectedNotes(), one) << c.name << " undone";
                EXPECT_EQ(G.LeftEdge.IsBound(), !band) << c.name;
                // Without a band the edges are bound to the selection and give A1's own times,
                // 1000 and 2000; with one they stay at 800 and 2700.
                EXPECT_EQ(G.LeftEdge.Value(), band ? 800 : 1000) << c.name;
                EXPECT_EQ(G.RightEdge.Value(), band ? 2700 : 2000) << c.name;
                E.RedoStep();
                EXPECT_EQ(selectedNotes(), c.selectedAfter ? one : none) << c.name << " redone";
            }
            E.UndoStep();
            EXPECT_FALSE(E.UndoManager().CanUndo()) << c.name;
            // The last undo leaves a step that can be redone, and clearing it keeps the cases
            // apart.
            Door(E).ClearUndoHistories();
        }
    }
    // B1 is left out because it was muted from the start. Selected is masked off since A1 is still
    // selected after the last undo.
    for (TNote* n : {A1, C1, A2, B2})
        EXPECT_EQ(n->FlagWord() & ~TNoteFlags::Selected, TNoteFlags::DefaultFlags);
    EXPECT_EQ(H.Notes().NoteCount(), 5);
}

// A selection made note by note keeps its order through the step, which Copy follows.
TEST_F(Tracks, UndoKeepsTheSelectionOrder) {
    // By start time the order would be A1, A2, C1, so a selection rebuilt from the piece would not
    // pass.
    for (TNote* n : {C1, A2, A1})
        G.AddNote(n);
    Mute.SetTrackMuted(2, false);
    E.UndoStep();
    std::vector<TNote*> order;
    // Order points at the copies held in Copies, so the note behind each one is found by comparing
    // addresses.
    for (TSimpleNote* copy : G.Order)
        for (auto& [key, e] : G.Copies)
            if (&e.Copy == copy) order.push_back(e.Note);
    EXPECT_EQ(order, (std::vector<TNote*>{C1, A2, A1}));
}

TEST(FlagSetters, ChangeOneBitOnly) {
    TSimpleNote n;
    n.SetFlagWord(TNoteFlags::DefaultFlags | TNoteFlags::Selected);
    SetSoundFlag(n, false);
    EXPECT_EQ(n.FlagWord(), TNoteFlags::Visible | TNoteFlags::Selected);
    SetVisibleFlag(n, false);
    SetDeletedFlag(n, true);
    EXPECT_EQ(n.FlagWord(), TNoteFlags::Deleted | TNoteFlags::Selected);
    // The setters return the note they changed, which allows the nesting: the inner call sets
    // Visible, the outer one Sound.
    SetSoundFlag(SetVisibleFlag(n, true), true);
    SetDeletedFlag(n, false);
    EXPECT_EQ(n.FlagWord(), TNoteFlags::DefaultFlags | TNoteFlags::Selected);
}

} // namespace
