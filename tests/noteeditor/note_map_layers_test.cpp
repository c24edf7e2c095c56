// The Note Map and the track panel's counts kept from what changed: over random histories of
// selections, edits, drags, undos and redos, the picture drawn from the changes equals the one
// drawn over every note, and the counts equal a count over every note.

#include <gtest/gtest.h>

#include <random>

#include "core/note_container.h"
#include "noteeditor/color_scheme.h"
#include "noteeditor/note_map_painting.h"
#include "noteeditor/painting_colors.h"
#include "noteeditor/selection_commands.h"
#include "noteeditor/support/editor_harness.h"
#include "noteeditor/track_statistics.h"
#include "support/note_editor_door.h"

namespace {

struct MapRunner {
    explicit MapRunner(unsigned seed) : rng(seed), tracks(*h.Editor) {
        h.Options.FocusOnUndo = false;
        thumbnail.Resize(Width, KeyCount);
        thumbnail.Fill(0, 0, Width, KeyCount, colors.BackgroundPixel);
        trackColors.resize(5);
        for (std::size_t t = 0; t < trackColors.size(); ++t)
            trackColors[t].Color = 0x102030u * static_cast<uint32_t>(t + 1);
        // Several tracks and overlapping notes on few keys, so that the order of drawing shows.
        for (int i = 0; i < 300; ++i) {
            const uint32_t start = Pick(0, 600000);
            h.Notes().AddNote(start, start + Pick(1, 40000), static_cast<uint8_t>(Pick(38, 44)),
                              -600, 0, static_cast<uint8_t>(Pick(1, 4)), 1);
        }
        Door(E()).CollectVisibleNotes();
    }

    uint32_t Pick(uint32_t lo, uint32_t hi) {
        return std::uniform_int_distribution<uint32_t>(lo, hi)(rng);
    }
    TNoteEditor& E() { return *h.Editor; }

    void SelectSome() {
        E().SelectNone();
        for (TNote* n : h.Notes().Notes())
            if (Pick(0, 3) == 0) E().SelectionGroup().AddNote(n);
    }

    void Act() {
        TNECurrentState& s = E().ViewState();
        switch (Pick(0, 9)) {
        case 0:
            E().SelectAll();
            break;
        case 1:
            E().SelectNone();
            break;
        case 2:
            SelectSome();
            break;
        case 3:
            InvertSelection(E());
            break;
        case 4: { // a drag of the selection, several steps drawn, then dropped
            if (Pick(0, 1)) SelectSome();
            Door(E()).NewMoveOperation();
            s.MouseX = s.PressX = static_cast<int32_t>(Pick(0, 900));
            s.MouseY = s.PressY = static_cast<int32_t>(Pick(100, 500));
            s.PressTime = E().TimeAtX(s.PressX);
            if (!Door(E()).BeginCurrentOperation()) break;
            for (int i = Pick(1, 4); i > 0; --i) {
                s.MouseX = static_cast<int32_t>(Pick(0, 999));
                s.MouseY = static_cast<int32_t>(Pick(100, 500));
                Door(E()).ApplyCurrentOperation();
                Check("drag step");
            }
            Door(E()).CommitCurrentOperation();
            break;
        }
        case 5:
            SelectSome();
            E().DeleteSelectedNotes();
            break;
        case 6:
            SelectSome();
            E().MuteSelectedNotes();
            break;
        case 7:
            E().UndoStep();
            break;
        case 8:
            E().RedoStep();
            break;
        default:
            if (h.Notes().NoteCount() > 0) E().SelectionGroup().RemoveNote(h.Notes().Notes()[0]);
            break;
        }
        Check("after the action");
    }

    // The selection pressed at (300, 300), one drag step to (x, y) checked, then dropped.
    void DragSelection(int32_t x, int32_t y) {
        TNECurrentState& s = E().ViewState();
        Door(E()).NewMoveOperation();
        s.MouseX = s.PressX = 300;
        s.MouseY = s.PressY = 300;
        s.PressTime = E().TimeAtX(s.PressX);
        ASSERT_TRUE(Door(E()).BeginCurrentOperation());
        s.MouseX = x;
        s.MouseY = y;
        Door(E()).ApplyCurrentOperation();
        Check("a drag step of everything");
        Door(E()).CommitCurrentOperation();
        Check("dropped");
    }

    void Check(const char* when) {
        SCOPED_TRACE(when);
        TMemoryImage expected;
        RenderNoteMap(expected, thumbnail, h.Notes(), &E().SelectionGroup(), colors, trackColors,
                      PieceLength);
        layers.Render(picture, thumbnail, h.Notes(), &E().SelectionGroup(), colors, trackColors,
                      PieceLength, E().NoteMapChanges());
        ASSERT_EQ(picture.Width(), expected.Width());
        for (int y = 0; y < expected.Height(); ++y)
            for (int x = 0; x < expected.Width(); ++x)
                ASSERT_EQ(picture.Pixel(x, y), expected.Pixel(x, y)) << "pixel " << x << ", " << y;
        std::vector<TTrackStatistics> counted;
        CountTrackNotes(h.Notes(), counted);
        tracks.UpdateStatisticsFromChanges();
        ASSERT_EQ(tracks.Statistics, counted);
    }

    static constexpr int Width = 331; // not a divisor of the piece: pixels of uneven spans
    static constexpr int32_t PieceLength = 661500;
    EditorHarness h;
    std::mt19937 rng;
    TTrackEditor tracks;
    TPaintColors colors = SelectColorSheet(DefaultColorScheme(), false, 0xC0C0C0);
    std::vector<NETrackAttributes> trackColors;
    TMemoryImage thumbnail, picture;
    TNoteMapLayers layers;
};

TEST(NoteMapLayers, EqualTheWholePictureAndCountsOverRandomHistories) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        MapRunner r(seed);
        r.Check("opened");
        for (int i = 0; i < 120 && !::testing::Test::HasFatalFailure(); ++i)
            r.Act();
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// A large piece, with half the notes on one key and keys past the map's rows among the rest: the
// picture must be the one drawn over every note in the index's order, a later note covering an
// earlier one.
TEST(NoteMapLayers, ALargePieceGivesTheWholePicture) {
    MapRunner r(23);
    {
        TNotes::TBulkAdd bulk(r.h.Notes());
        for (int i = 0; i < 280000; ++i) {
            const uint32_t start = r.Pick(0, 600000);
            const auto key = static_cast<uint8_t>(i % 2 ? 41 : r.Pick(0, 120));
            r.h.Notes().AddNote(start, start + r.Pick(1, 20000), key, -600, 0,
                                static_cast<uint8_t>(r.Pick(1, 4)), 1);
        }
        bulk.Finish();
    }
    Door(r.E()).CollectVisibleNotes();
    r.E().NoteMapChanges().Everything();
    r.E().TrackCounts().Invalidate();
    r.Check("opened");
    r.SelectSome();
    r.Check("some selected");
    InvertSelection(r.E());
    r.Check("inverted");
    r.E().SelectNone();
    r.Check("none selected");
    // From the layer of every note in the selection's colour, drawn with the one above.
    r.E().SelectAll();
    r.Check("all selected");
}

// The changes the map is told are only a shortcut: a note put into the document behind the
// processor's back, or a new track colour, still gives the whole picture.
TEST(NoteMapLayers, ChangesNobodyToldStillShow) {
    MapRunner r(11);
    r.Check("opened");
    r.h.Add(1000, 90000, 40);
    r.Check("a note added directly");
    r.trackColors[2].Color = 0x00FF00;
    r.Check("a track colour");
    r.thumbnail.Fill(0, 0, 50, KeyCount, 0x123456);
    r.layers.Invalidate();
    r.Check("a new thumbnail");
}

// With every note selected the picture comes from a layer of every note in the selection's
// colour: it must still equal the whole render after edits under the selection, a drag that
// changes the copies, hidden notes, a new selection colour and a redone delete.
TEST(NoteMapLayers, EverythingSelectedGivesTheWholePicture) {
    MapRunner r(17);
    r.Check("opened");
    r.E().SelectAll();
    r.Check("select all");
    r.E().SelectNone();
    r.E().SelectAll();
    r.Check("select all again, the layer kept");
    r.E().MuteSelectedNotes();
    r.Check("muted under the selection");
    r.colors.Sheet.Slots[NEColorSheet::SelectedNotes] = 0x3366AA;
    r.Check("a new selection colour");
    r.DragSelection(420, 260);
    if (::testing::Test::HasFatalFailure()) return;
    r.E().SelectAll();
    // Hidden behind the editor's back, so both the map and the counts are told so.
    r.h.Notes().Notes()[5]->ClearFlags(TNoteFlags::Visible);
    r.E().NoteMapChanges().Everything();
    r.E().TrackCounts().Invalidate();
    r.E().SelectNone();
    r.E().SelectAll();
    r.Check("a hidden note");
    r.E().DeleteSelectedNotes();
    r.Check("deleted");
    r.E().UndoStep();
    r.Check("undone");
    r.E().SelectAll();
    r.Check("select all after the undo");
    r.E().RedoStep();
    r.E().UndoStep();
    r.E().SelectAll();
    r.Check("select all after a redo and an undo");
}

// A whole piece deleted and brought back comes back selected: the picture is drawn from the
// copies alone while the layer of track colours waits, and must still equal the whole render
// through edits of the document and the selection that follow.
TEST(NoteMapLayers, AWholePieceBroughtBackGivesTheWholePicture) {
    MapRunner r(23);
    r.Check("opened");
    r.E().SelectAll();
    r.E().DeleteSelectedNotes();
    ASSERT_EQ(0, r.h.Notes().NoteCount());
    r.Check("the whole piece deleted");
    // As a large piece's million places overflow what the map is told one by one.
    r.E().NoteMapChanges().Everything();
    r.E().UndoStep();
    ASSERT_EQ(static_cast<std::size_t>(r.h.Notes().NoteCount()),
              r.E().SelectionGroup().SelectedNotes());
    r.Check("brought back, every note selected");
    r.Check("painted again unchanged");
    r.E().MuteSelectedNotes();
    r.Check("muted under the selection");
    r.E().UndoStep();
    r.Check("the mute undone");
    r.DragSelection(380, 280);
    if (::testing::Test::HasFatalFailure()) return;
    r.E().SelectAll();
    r.Check("select all after the drop");
    r.E().RedoStep();
    r.E().UndoStep();
    r.Check("redone and undone");
    r.E().SelectionGroup().RemoveNote(r.h.Notes().Notes()[7]);
    r.Check("one note left out of the selection");
    r.E().SelectNone();
    r.Check("select none: the track colours' layer drawn at last");
}

} // namespace
