// Mouse gestures on the real editor window at the start view (time = 55·x, row(k) = 8·(83−k)+4):
// bar drags on the note area and the time line with their limits and undo, the time line's bar
// cursor and Delete Bar, the Note Map frame drag and its menu, the bands' auto-scroll, and the
// Play tool's scrub ending when another tool is chosen.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <memory>
#include <vector>

#include "core/note_container.h"
#include "documents/ne_data.h"
#include "noteeditor/editor_commands.h"
#include "noteeditor/editor_playback.h"
#include "noteeditor/qt/editor_actions.h"
#include "noteeditor/qt/editor_surface.h"
#include "noteeditor/qt/note_editor_window.h"
#include "noteeditor/qt/support/editor_window_fixture.h"

namespace {

using Bars = std::vector<uint32_t>;

// The tests name places as note-area points and convert them just before an event is sent, so one
// pair of coordinates serves the note area, the time line and the keyboard alike.
class GesturesWindowTest : public EditorWindowFixture {
protected:
    // Fills Area, which On, InArea and the drag helpers dereference, so a test calls this before
    // it uses them. It hides the fixture's method of the same name and calls it first, because the
    // window has to exist before its note area can be fetched.
    void Open(int height = 400) {
        EditorWindowFixture::Open(height);
        Area = Window->NoteArea();
    }
    // Reads the bar positions straight from the document rather than from what the window shows.
    // The expected lists are written in ascending time to match.
    Bars Now() const {
        Bars out;
        for (const auto& [p, info] : Doc->Notes->Bars) out.push_back(p);
        return out;
    }
    // A point of the note area on another surface, and back.
    QPoint On(QWidget* surface, QPoint inArea) const { return surface->mapFromGlobal(Area->mapToGlobal(inArea)); }
    QPoint InArea(QWidget* surface, QPoint p) const { return Area->mapFromGlobal(surface->mapToGlobal(p)); }
    // A move with the given buttons held, at a point of the note area, sent to a surface.
    void MoveOn(QWidget* surface, QPoint inArea, Qt::MouseButtons buttons = Qt::LeftButton) {
        // The global point is worked out first and mapped back into the surface, so the point may
        // lie outside it; the auto-scroll test relies on that. A Qt move event names no button of
        // its own, and the held ones travel in the buttons argument. sendEvent delivers at once,
        // so the effects can be checked on return.
        const QPointF global = Area->mapToGlobal(QPointF(inArea));
        QMouseEvent e(QEvent::MouseMove, surface->mapFromGlobal(global), global, Qt::NoButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(surface, &e);
    }
    // A press, one held move and a release on a surface, in note-area points.
    void DragOn(QWidget* surface, QPoint from, QPoint to) {
        QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, On(surface, from));
        MoveOn(surface, to);
        QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, On(surface, to));
    }
    // Bars go into the document directly and not through a command, so the undo list stays empty
    // and a later CanUndo check speaks only of the gesture. CollectVisibleNotes then lets the
    // editor pick up the new bars.
    void SetBars(const Bars& positions) {
        for (uint32_t p : positions) Doc->Notes->Bars.AddBar(p, 4);
        Window->Editor().CollectVisibleNotes();
    }
    // Null until Open has run.
    QWidget* Area = nullptr;
};

// Neighbours at 10559 and 33441: the bar at 22000 (x 400) may stand from 10999 to 33001, so
// x 200 and x 600 are one sample inside its limits and x 100 and x 700 stop on them.
TEST_F(GesturesWindowTest, BarDragsOnTheNoteAreaAndTheTimeLineStopOnTheirLimits) {
    Open();
    SetBars({10559, 22000, 33441});
    Window->SetBarsOnTimeLine(true);
    struct Case {
        bool timeLine;
        int to;
        Bars after;
    };
    // Targets in samples: x 200 is 11000 and x 600 is 33000, both inside the limits, so the bar
    // lands there. x 100 is 5500 and x 700 is 38500, both beyond them, and the expected list then
    // holds only the two neighbours, without an entry for the dragged bar.
    const Case cases[] = {
        {false, 200, {10559, 11000, 33441}}, {false, 100, {10559, 33441}}, {true, 600, {10559, 33000, 33441}},
        {true, 700, {10559, 33441}},         {true, 400, {10559, 22000, 33441}},
    };
    for (const Case& c : cases) {
        QWidget* surface = c.timeLine ? static_cast<QWidget*>(Window->TimeLine()) : Area;
        // DragOn takes note-area points, so the middle of the time line is converted to the note
        // area's y. Row(40) is 8·43+4 = 348, inside the 400 pixels opened above.
        const int y = c.timeLine ? InArea(surface, {0, surface->height() / 2}).y() : Row(40);
        DragOn(surface, {400, y}, {c.to, y});
        EXPECT_EQ(Window->Editor().EditorMode, ModeEdit);
        EXPECT_EQ(Now(), c.after) << c.to;
        // A press and release at the same x must leave no undo step, so there is nothing to take
        // back and the loop skips the undo below.
        if (c.to == 400) {
            EXPECT_FALSE(Window->Editor().UndoManager.CanUndo()) << "a bar dropped where it stood";
            continue;
        }
        // The undo also resets the scene: every case presses at x 400, so the bar must be back at
        // 22000 before the next one. CanUndo being false afterwards shows that the whole drag was
        // a single step.
        ASSERT_TRUE(Window->Commands().Execute(TCommandId::Undo));
        EXPECT_EQ(Now(), (Bars{10559, 22000, 33441})) << c.to;
        EXPECT_FALSE(Window->Editor().UndoManager.CanUndo()) << c.to;
    }
}

TEST_F(GesturesWindowTest, TheTimeLineBarCursorEnablesDeleteBarForThatBar) {
    Open();
    SetBars({11000, 22000, 33000});
    QWidget* line = Window->TimeLine();
    TEditorActions& commands = Window->Commands();
    const int y = line->height() / 2;
    // x 401 is time 22055, one pixel beside the bar at 22000, and still counts as being on it.
    // Only x is converted from the note area; y is the time line's own middle.
    QTest::mouseMove(line, QPoint(On(line, {401, 0}).x(), y));
    EXPECT_TRUE(Window->Editor().BarUnderMouseFound);
    EXPECT_EQ(line->cursor().shape(), Qt::ArrowCursor) << "bars are not shown on the time line";
    // Showing the bars changes only the cursor's answer: the bar under the mouse was already found
    // while they were hidden.
    Window->SetBarsOnTimeLine(true);
    QTest::mouseMove(line, QPoint(On(line, {400, 0}).x(), y));
    EXPECT_EQ(line->cursor().shape(), Qt::SizeHorCursor);
    // The action's enabled state is read only after a Refresh, here and again below once the mouse
    // has left the bar.
    commands.Refresh();
    EXPECT_TRUE(Window->Action("doDeleteBar")->isEnabled());
    ASSERT_TRUE(commands.Execute(TCommandId::DeleteBar));
    EXPECT_EQ(Now(), (Bars{11000, 33000}));
    // x 450 is time 24750, far from both bars that are left, so the cursor and the found flag must
    // fall back.
    QTest::mouseMove(line, QPoint(On(line, {450, 0}).x(), y));
    EXPECT_EQ(line->cursor().shape(), Qt::ArrowCursor);
    EXPECT_FALSE(Window->Editor().BarUnderMouseFound);
    commands.Refresh();
    EXPECT_FALSE(Window->Action("doDeleteBar")->isEnabled());
    ASSERT_TRUE(commands.Execute(TCommandId::Undo));
    EXPECT_EQ(Now(), (Bars{11000, 22000, 33000}));
    EXPECT_FALSE(Window->Editor().UndoManager.CanUndo()) << "Delete Bar was one step";
}

TEST_F(GesturesWindowTest, TheNoteMapFrameDragMovesTheViewAndTheRightPressOpensTheBarMenu) {
    Open();
    ASSERT_TRUE(Window->IsNoteMapVisible());
    QWidget* map = Window->NoteMap();
    // A copy taken before the drag; the frame is asked for again afterwards to compare its centre
    // with the grab point.
    const TMapRect frame = Window->NoteMapFrame();
    const QPoint grab((frame.Left + frame.Right) / 2, (frame.Top + frame.Bottom) / 2);
    QTest::mouseMove(map, grab);
    EXPECT_EQ(map->cursor().shape(), Qt::SizeAllCursor);
    QTest::mousePress(map, Qt::LeftButton, Qt::NoModifier, grab);
    EXPECT_EQ(Window->Editor().State.ScrollX, 0) << "grabbing the frame does not move it";
    // Built by hand in the map's own coordinates, because MoveOn expects note-area points. The
    // left button is marked as held, which makes this a drag and not a hover.
    QMouseEvent move(QEvent::MouseMove, QPointF(grab + QPoint(200, 0)), map->mapToGlobal(QPointF(grab + QPoint(200, 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(map, &move);
    QTest::mouseRelease(map, Qt::LeftButton, Qt::NoModifier, grab + QPoint(200, 0));
    EXPECT_GT(Window->Editor().State.ScrollX, 0);
    // The scroll bar and the editor state must agree, whichever of them the map drag changed
    // first.
    EXPECT_EQ(Window->HorizontalBar()->value(), Window->Editor().State.ScrollX);
    const TMapRect moved = Window->NoteMapFrame();
    EXPECT_NEAR((moved.Left + moved.Right) / 2, grab.x() + 200, 3) << "the frame follows the pointer";

    // The press has to return with the menu still open, since the next line looks for it as the
    // active popup. A menu that ran its own event loop inside the press would never let the test
    // get there.
    QTest::mousePress(map, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->objectName(), QStringLiteral("NoteMapBarMenu"));
    // Closed before the release so that no popup stays active into the next test.
    menu->close();
    QTest::mouseRelease(map, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
}

TEST_F(GesturesWindowTest, TheBandsAutoScrollAlongTheirOwnAxis) {
    Open(200);  // 25 of the 84 key rows
    TNoteEditor& e = Window->Editor();
    // The 84 rows of 8 pixels are 672 high and 200 are visible, so starting at 200 leaves room to
    // scroll upwards.
    e.ScrollTo(0, 200);
    ASSERT_TRUE(e.State.YScrollEnabled);
    QWidget* keys = Window->Keyboard();
    const int kx = keys->width() / 2;
    QTest::mousePress(keys, Qt::LeftButton, Qt::NoModifier, QPoint(kx, On(keys, {0, 100}).y()));
    // The pointer is held 60 pixels above the note area. No further move is sent, so the scrolling
    // has to go on by itself while qWaitFor runs the event loop, for at most ten seconds.
    MoveOn(keys, {-kx, -60});
    EXPECT_TRUE(QTest::qWaitFor([&e] { return e.State.ScrollY < 200; }, 10000));
    EXPECT_EQ(e.State.ScrollX, 0);
    QTest::mouseRelease(keys, Qt::LeftButton, Qt::NoModifier, QPoint(kx, On(keys, {0, -60}).y()));
    EXPECT_EQ(e.EditorMode, ModeEdit);
    // The release must stop the timer; otherwise the view would keep drifting while the second
    // half of the test compares against the ScrollY saved next.
    EXPECT_FALSE(Window->findChild<QTimer*>(QStringLiteral("AutoScrollTimer"))->isActive());

    const int scrollY = e.State.ScrollY;
    QWidget* line = Window->TimeLine();
    const int ly = line->height() / 2;
    QTest::mousePress(line, Qt::LeftButton, Qt::NoModifier, QPoint(On(line, {700, 0}).x(), ly));
    // Seen from the note area this point is beyond the right side and also above the top, as the
    // time line lies there. Only the horizontal part may scroll the view.
    MoveOn(line, {900, InArea(line, {0, ly}).y()});
    EXPECT_TRUE(QTest::qWaitFor([&e] { return e.State.ScrollX > 0; }, 10000));
    EXPECT_EQ(e.State.ScrollY, scrollY) << "the pointer above the area scrolls nothing up";
    QTest::mouseRelease(line, Qt::LeftButton, Qt::NoModifier, QPoint(On(line, {900, 0}).x(), ly));
    EXPECT_EQ(e.EditorMode, ModeEdit);
}

// A: 11000..15410 on key 60 (x 200..280).
TEST_F(GesturesWindowTest, ChoosingAnotherToolEndsTheScrubAndItsNotes) {
    // Added before Open, so the note is already in the document when the window comes up.
    Doc->Notes->AddNote(11000, 15410, 60, -624, 0, 1, 1);
    Open();
    TEditorActions& commands = Window->Commands();
    ASSERT_TRUE(commands.Execute(TCommandId::PlayToolMode));
    // x 150 is time 8250, ahead of the note, so the press alone strikes nothing. The move to x 240
    // is time 13200, inside 11000..15410, and sounds the note once.
    QTest::mousePress(Area, Qt::LeftButton, Qt::NoModifier, QPoint(150, Row(60)));
    MoveOn(Area, {240, Row(60)});
    ASSERT_EQ(Window->Playback().ScrubNotes().size(), 1u);
    EXPECT_EQ(NoteOns(), 1);
    // The tool changes while the left button is still down. The scrub must end there and switch
    // its note off, without waiting for the release.
    ASSERT_TRUE(commands.Execute(TCommandId::EditMode));
    EXPECT_FALSE(Window->Playback().IsScrubbing());
    EXPECT_EQ(device->StuckNotes(), std::vector<std::string>{});
    // The rest of the gesture now reaches the Edit tool, which saw no press of its own: it must
    // neither sound a note nor record an edit.
    MoveOn(Area, {400, Row(60)});
    QTest::mouseRelease(Area, Qt::LeftButton, Qt::NoModifier, QPoint(400, Row(60)));
    EXPECT_EQ(NoteOns(), 1);
    EXPECT_EQ(Window->Editor().EditorMode, ModeEdit);
    EXPECT_FALSE(Window->Editor().UndoManager.CanUndo());
}

// Insert Bar three pixels after time 0 (165 samples): the bar at 0 stays in place, and Undo
// takes away only the new bar.
TEST_F(GesturesWindowTest, InsertBarJustAfterTimeZeroKeepsTheBarAtZero) {
    Open();
    SetBars({0, 88200});
    // The right press stores the time that Insert Bar uses later. The menu it may open is closed,
    // and the action is triggered directly.
    QTest::mousePress(Area, Qt::RightButton, Qt::NoModifier, QPoint(3, Row(40)));
    QTest::mouseRelease(Area, Qt::RightButton, Qt::NoModifier, QPoint(3, Row(40)));
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    ASSERT_EQ(Window->Editor().State.PressTime, 165);
    QAction* insert = Window->Action("doInsertBar");
    ASSERT_TRUE(insert->isEnabled());
    insert->trigger();
    // 165 samples is closer than the 440 that a dragged bar must keep from its neighbour, yet the
    // insert is accepted and the bar at 0 is not replaced.
    EXPECT_EQ(Now(), (Bars{0, 165, 88200}));
    ASSERT_TRUE(Window->Commands().Execute(TCommandId::Undo));
    EXPECT_EQ(Now(), (Bars{0, 88200}));
}

}  // namespace
