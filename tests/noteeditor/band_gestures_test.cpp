// The keyboard-strip and time-line bands at the start view (time = 55·x, row(k) = 8·(83−k)+4).

#include "noteeditor/band_gestures.h"
#include "noteeditor/note_map_gestures.h"

#include <gtest/gtest.h>

#include "noteeditor/support/editor_harness.h"

namespace {

bool Selected(const TNote* n) {
    return n->HasFlags(TNoteFlags::Selected);
}

TEST(KeyboardBand, SelectsWholeRowsIncludingANoteEndingAtThePieceEnd) {
    EditorHarness h;
    const uint32_t length = uint32_t(h.Editor->PieceLength());
    TNote* last = h.Add(length - 4410, length, 60); // like the last note of a loaded file
    TNote* k61 = h.Add(1000, 5000, 61);
    TNote* k62 = h.Add(300000, 310000, 62);
    TNote* k63 = h.Add(2000, 6000, 63);
    KeyboardMouseDown(*h.Editor, ButtonLeft, LeftButton, EditorHarness::Row(62));
    ASSERT_EQ(h.Editor->EditorMode(), TEditorMode::RubberBand);
    KeyboardMouseMove(*h.Editor, EditorHarness::Row(60));
    KeyboardMouseUp(*h.Editor);
    EXPECT_EQ(h.Editor->EditorMode(), TEditorMode::Edit);
    EXPECT_TRUE(Selected(last) && Selected(k61) && Selected(k62));
    EXPECT_FALSE(Selected(k63));
    EXPECT_EQ(h.Group().LeftEdge.Value(), 0);
    EXPECT_EQ(h.Group().RightEdge.Value(), int32_t(length));
    EXPECT_EQ(h.Editor->Band().Origin(), TBandOrigin::NoteArea);
}

TEST(KeyboardBand, NotInOtherModesNorBelowTheKeyRows) {
    EditorHarness h(30.0, 1000, 800); // rows end at 672
    h.Add(1000, 5000, 0);
    KeyboardMouseDown(*h.Editor, ButtonLeft, LeftButton, 700);
    EXPECT_EQ(h.Editor->EditorMode(), TEditorMode::Edit);
    h.Editor->SetEditorMode(TEditorMode::NewNote);
    KeyboardMouseDown(*h.Editor, ButtonLeft, LeftButton, EditorHarness::Row(0));
    EXPECT_EQ(h.Editor->EditorMode(), TEditorMode::NewNote);
}

// S1 of the window scenarios: A 11000..15410 key 60, B 22000..26410 key 62, C 33000..37410 key 64.
TEST(TimeLineBand, SpansAllKeysAndFixesItsEdges) {
    EditorHarness h;
    TNote* a = h.Add(11000, 15410, 60);
    TNote* b = h.Add(22000, 26410, 62);
    TNote* c = h.Add(33000, 37410, 64);
    TNote* low = h.Add(12000, 13000, 2);
    TimeLineMouseDown(*h.Editor, ButtonLeft, LeftButton, 150);
    TimeLineMouseMove(*h.Editor, 500);
    EXPECT_FALSE(TimeLineMouseUp(*h.Editor, 500));
    EXPECT_TRUE(Selected(a) && Selected(b) && Selected(low));
    EXPECT_FALSE(Selected(c));
    EXPECT_EQ(h.Group().LeftEdge.Value(), 150 * 55);
    EXPECT_EQ(h.Group().RightEdge.Value(), 500 * 55);
}

TEST(TimeLineBand, TouchingNotesStayOutAndAClickIsReported) {
    EditorHarness h;
    // The band 1.0-2.0 s: 0.9-1.5 s is not wholly inside, 1.2-1.8 s is.
    TNote* early = h.Add(19845, 33075, 40);
    TNote* inside = h.Add(26460, 39690, 41);
    TimeLineMouseDown(*h.Editor, ButtonLeft, LeftButton, 401); // 22055
    TimeLineMouseMove(*h.Editor, 802);                         // 44110
    TimeLineMouseUp(*h.Editor, 802);
    EXPECT_FALSE(Selected(early));
    EXPECT_TRUE(Selected(inside));
    EXPECT_EQ(h.Group().LeftEdge.Value(), 401 * 55);
    EXPECT_EQ(h.Group().RightEdge.Value(), 802 * 55);

    // A click (any button, no move) is the start-of-play mark's and changes no selection.
    TimeLineMouseDown(*h.Editor, ButtonRight, 0, 300);
    EXPECT_TRUE(TimeLineMouseUp(*h.Editor, 300));
    EXPECT_TRUE(Selected(inside));
}

} // namespace

namespace {

// The Note Map of 1000 x 84 pixels over the 30 s piece (661 samples a pixel), its frame at
// x 100..200: a press in the frame grabs it where it was hit, a press outside centres the view.
TEST(NoteMapDrag, GrabsTheFrameWhereItWasHitAndElseCentresOnThePoint) {
    EditorHarness h;
    TNoteEditor& e = *h.Editor;
    const TNoteMapGeometry map{1000, 84, e.PieceLength()};
    const TMapRect frame{100, 0, 200, 84};
    auto centre = [&] { return e.TimeAtX(e.NoteAreaWidth() / 2); };
    TNoteMapDrag drag;
    NoteMapMouseDown(e, drag, map, frame, ButtonLeft, LeftButton, 180, 60);
    EXPECT_EQ(e.ViewState().ScrollX, 0) << "a press in the frame does not move the view";
    EXPECT_EQ(drag.OffsetX, 30);
    EXPECT_EQ(drag.OffsetY, 18);
    EXPECT_EQ(NoteMapMouseMove(e, drag, map, frame, LeftButton, 380, 60), TNoteMapCursor::Default);
    EXPECT_NEAR(centre(), map.TimeAtX(350), 440);
    const int32_t scroll = e.ViewState().ScrollX;
    EXPECT_EQ(NoteMapMouseMove(e, drag, map, frame, 0, 150, 60), TNoteMapCursor::SizeAll);
    EXPECT_EQ(e.ViewState().ScrollX, scroll) << "no button: the cursor only";

    NoteMapMouseDown(e, drag, map, frame, ButtonLeft, LeftButton, 500, 40);
    EXPECT_EQ(drag.OffsetX, 0);
    EXPECT_NEAR(centre(), map.TimeAtX(500), 440);
    const int32_t centred = e.ViewState().ScrollX;
    NoteMapMouseDown(e, drag, map, frame, ButtonRight, RightButton, 800, 40);
    EXPECT_EQ(e.ViewState().ScrollX, centred) << "the right button opens the bar's menu only";
}

} // namespace
