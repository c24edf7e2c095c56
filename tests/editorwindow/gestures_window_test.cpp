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
#include <QWheelEvent>
#include <algorithm>
#include <memory>
#include <vector>

#include "core/general_options.h"
#include "core/note_container.h"
#include "documents/ne_data.h"
#include "editorwindow/editor_actions.h"
#include "editorwindow/editor_surface.h"
#include "editorwindow/note_editor_window.h"
#include "editorwindow/status_panels.h"
#include "editorwindow/support/editor_window_fixture.h"
#include "noteeditor/editor_commands.h"
#include "noteeditor/editor_playback.h"
#include "noteeditor/selection_summary.h"
#include "support/note_editor_door.h"

namespace {

using Bars = std::vector<uint32_t>;

class GesturesWindowTest : public EditorWindowFixture {
protected:
    void Open(int height = 400) {
        EditorWindowFixture::Open(height);
        Area = Window->NoteArea();
    }
    Bars Now() const {
        Bars out;
        for (const auto& [p, info] : Doc->Notes->Bars)
            out.push_back(p);
        return out;
    }
    // A point of the note area on another surface, and back.
    QPoint On(QWidget* surface, QPoint inArea) const {
        return surface->mapFromGlobal(Area->mapToGlobal(inArea));
    }
    QPoint InArea(QWidget* surface, QPoint p) const {
        return Area->mapFromGlobal(surface->mapToGlobal(p));
    }
    // A move with the given buttons held, at a point of the note area, sent to a surface.
    void MoveOn(QWidget* surface, QPoint inArea, Qt::MouseButtons buttons = Qt::LeftButton) {
        const QPointF global = Area->mapToGlobal(QPointF(inArea));
        QMouseEvent e(QEvent::MouseMove, surface->mapFromGlobal(global), global, Qt::NoButton,
                      buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(surface, &e);
    }
    // A press, one held move and a release on a surface, in note-area points.
    void DragOn(QWidget* surface, QPoint from, QPoint to) {
        QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, On(surface, from));
        MoveOn(surface, to);
        QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, On(surface, to));
    }
    // The right button pressed while the left still holds a drag, with the context menu
    // request the window system sends for that press.
    void RightPressDuringDrag(QPoint at) {
        const QPointF global = Area->mapToGlobal(QPointF(at));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::RightButton,
                          Qt::LeftButton | Qt::RightButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Area, &press);
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, global.toPoint());
        QCoreApplication::sendEvent(Area, &menu);
        QCoreApplication::processEvents();
    }
    void Release(Qt::MouseButton button, QPoint at, Qt::MouseButtons still) {
        const QPointF global = Area->mapToGlobal(QPointF(at));
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, button, still,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(Area, &release);
        QCoreApplication::processEvents();
    }
    void WheelOn(QWidget* target, int delta, Qt::MouseButtons buttons) {
        const QPointF at(10, 10);
        QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), buttons,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(target, &e);
    }
    void SetBars(const Bars& positions) {
        for (uint32_t p : positions)
            Doc->Notes->Bars.AddBar(p, 4);
        Door(Window->Editor()).CollectVisibleNotes();
    }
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
    const Case cases[] = {
        {false, 200, {10559, 11000, 33441}}, {false, 100, {10559, 33441}},
        {true, 600, {10559, 33000, 33441}},  {true, 700, {10559, 33441}},
        {true, 400, {10559, 22000, 33441}},
    };
    for (const Case& c : cases) {
        QWidget* surface = c.timeLine ? static_cast<QWidget*>(Window->TimeLine()) : Area;
        const int y = c.timeLine ? InArea(surface, {0, surface->height() / 2}).y() : Row(40);
        DragOn(surface, {400, y}, {c.to, y});
        EXPECT_EQ(Window->Editor().EditorMode(), TEditorMode::Edit);
        EXPECT_EQ(Now(), c.after) << c.to;
        if (c.to == 400) {
            EXPECT_FALSE(Window->Editor().UndoManager().CanUndo())
                << "a bar dropped where it stood";
            continue;
        }
        ASSERT_TRUE(Window->Commands().Execute(TCommandId::Undo));
        EXPECT_EQ(Now(), (Bars{10559, 22000, 33441})) << c.to;
        EXPECT_FALSE(Window->Editor().UndoManager().CanUndo()) << c.to;
    }
}

TEST_F(GesturesWindowTest, TheTimeLineBarCursorEnablesDeleteBarForThatBar) {
    Open();
    SetBars({11000, 22000, 33000});
    QWidget* line = Window->TimeLine();
    TEditorActions& commands = Window->Commands();
    const int y = line->height() / 2;
    QTest::mouseMove(line, QPoint(On(line, {401, 0}).x(), y));
    EXPECT_TRUE(Window->Editor().IsBarUnderMouse());
    EXPECT_EQ(line->cursor().shape(), Qt::ArrowCursor) << "bars are not shown on the time line";
    Window->SetBarsOnTimeLine(true);
    QTest::mouseMove(line, QPoint(On(line, {400, 0}).x(), y));
    EXPECT_EQ(line->cursor().shape(), Qt::SizeHorCursor);
    commands.Refresh();
    EXPECT_TRUE(Window->Action("doDeleteBar")->isEnabled());
    ASSERT_TRUE(commands.Execute(TCommandId::DeleteBar));
    EXPECT_EQ(Now(), (Bars{11000, 33000}));
    QTest::mouseMove(line, QPoint(On(line, {450, 0}).x(), y));
    EXPECT_EQ(line->cursor().shape(), Qt::ArrowCursor);
    EXPECT_FALSE(Window->Editor().IsBarUnderMouse());
    commands.Refresh();
    EXPECT_FALSE(Window->Action("doDeleteBar")->isEnabled());
    ASSERT_TRUE(commands.Execute(TCommandId::Undo));
    EXPECT_EQ(Now(), (Bars{11000, 22000, 33000}));
    EXPECT_FALSE(Window->Editor().UndoManager().CanUndo()) << "Delete Bar was one step";
}

TEST_F(GesturesWindowTest, TheNoteMapFrameDragMovesTheViewAndTheRightPressOpensTheBarMenu) {
    Open();
    ASSERT_TRUE(Window->IsNoteMapVisible());
    QWidget* map = Window->NoteMap();
    const TMapRect frame = Window->NoteMapFrame();
    const QPoint grab((frame.Left + frame.Right) / 2, (frame.Top + frame.Bottom) / 2);
    QTest::mouseMove(map, grab);
    EXPECT_EQ(map->cursor().shape(), Qt::SizeAllCursor);
    QTest::mousePress(map, Qt::LeftButton, Qt::NoModifier, grab);
    EXPECT_EQ(Window->Editor().ViewState().ScrollX, 0) << "grabbing the frame does not move it";
    QMouseEvent move(QEvent::MouseMove, QPointF(grab + QPoint(200, 0)),
                     map->mapToGlobal(QPointF(grab + QPoint(200, 0))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(map, &move);
    QTest::mouseRelease(map, Qt::LeftButton, Qt::NoModifier, grab + QPoint(200, 0));
    EXPECT_GT(Window->Editor().ViewState().ScrollX, 0);
    EXPECT_EQ(Window->HorizontalBar()->value(), Window->Editor().ViewState().ScrollX);
    const TMapRect moved = Window->NoteMapFrame();
    EXPECT_NEAR((moved.Left + moved.Right) / 2, grab.x() + 200, 3)
        << "the frame follows the pointer";

    QTest::mousePress(map, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->objectName(), QStringLiteral("NoteMapBarMenu"));
    menu->close();
    QTest::mouseRelease(map, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
}

TEST_F(GesturesWindowTest, TheBandsAutoScrollAlongTheirOwnAxis) {
    Open(200); // 25 of the 84 key rows
    TNoteEditor& e = Window->Editor();
    e.ScrollTo(0, 200);
    ASSERT_TRUE(e.ViewState().YScrollEnabled);
    QWidget* keys = Window->Keyboard();
    const int kx = keys->width() / 2;
    QTest::mousePress(keys, Qt::LeftButton, Qt::NoModifier, QPoint(kx, On(keys, {0, 100}).y()));
    MoveOn(keys, {-kx, -60});
    EXPECT_TRUE(QTest::qWaitFor([&e] { return e.ViewState().ScrollY < 200; }, 10000));
    EXPECT_EQ(e.ViewState().ScrollX, 0);
    QTest::mouseRelease(keys, Qt::LeftButton, Qt::NoModifier, QPoint(kx, On(keys, {0, -60}).y()));
    EXPECT_EQ(e.EditorMode(), TEditorMode::Edit);
    EXPECT_FALSE(Window->findChild<QTimer*>(QStringLiteral("AutoScrollTimer"))->isActive());

    const int scrollY = e.ViewState().ScrollY;
    QWidget* line = Window->TimeLine();
    const int ly = line->height() / 2;
    QTest::mousePress(line, Qt::LeftButton, Qt::NoModifier, QPoint(On(line, {700, 0}).x(), ly));
    MoveOn(line, {900, InArea(line, {0, ly}).y()});
    EXPECT_TRUE(QTest::qWaitFor([&e] { return e.ViewState().ScrollX > 0; }, 10000));
    EXPECT_EQ(e.ViewState().ScrollY, scrollY) << "the pointer above the area scrolls nothing up";
    QTest::mouseRelease(line, Qt::LeftButton, Qt::NoModifier, QPoint(On(line, {900, 0}).x(), ly));
    EXPECT_EQ(e.EditorMode(), TEditorMode::Edit);
}

// A: 11000..15410 on key 60 (x 200..280).
TEST_F(GesturesWindowTest, ChoosingAnotherToolEndsTheScrubAndItsNotes) {
    Doc->Notes->AddNote(11000, 15410, 60, -624, 0, 1, 1);
    Open();
    TEditorActions& commands = Window->Commands();
    ASSERT_TRUE(commands.Execute(TCommandId::PlayToolMode));
    QTest::mousePress(Area, Qt::LeftButton, Qt::NoModifier, QPoint(150, Row(60)));
    MoveOn(Area, {240, Row(60)});
    ASSERT_EQ(Window->Playback().ScrubNotes().size(), 1u);
    EXPECT_EQ(NoteOns(), 1);
    ASSERT_TRUE(commands.Execute(TCommandId::EditMode));
    EXPECT_FALSE(Window->Playback().IsScrubbing());
    EXPECT_EQ(device->StuckNotes(), std::vector<std::string>{});
    MoveOn(Area, {400, Row(60)});
    QTest::mouseRelease(Area, Qt::LeftButton, Qt::NoModifier, QPoint(400, Row(60)));
    EXPECT_EQ(NoteOns(), 1);
    EXPECT_EQ(Window->Editor().EditorMode(), TEditorMode::Edit);
    EXPECT_FALSE(Window->Editor().UndoManager().CanUndo());
}

// A right press ends a note drag and does only that: no popup opens, the small move and the
// releases that follow change nothing more, and the document holds the drag's result alone.
// A right press with no drag going on opens the popup as before.
TEST_F(GesturesWindowTest, ARightPressEndingADragOpensNoPopup) {
    TNote* a = Doc->Notes->AddNote(11000, 15410, 60, -624, 0, 1, 1); // x 200..280
    TNote* b = Doc->Notes->AddNote(33000, 37410, 60, -624, 0, 1, 1); // x 600..680
    Open();
    TNoteEditor& e = Window->Editor();
    QTest::mousePress(Area, Qt::LeftButton, Qt::NoModifier, QPoint(240, Row(60)));
    MoveOn(Area, {300, Row(60)});
    MoveOn(Area, {340, Row(60)});
    ASSERT_EQ(e.EditorMode(), TEditorMode::NoteDrag);
    RightPressDuringDrag({340, Row(60)});
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr)
        << "the press that ends a drag opens no menu";
    EXPECT_EQ(e.EditorMode(), TEditorMode::Edit);
    ASSERT_TRUE(e.UndoManager().CanUndo());
    const uint32_t moved = a->Time();
    EXPECT_EQ(moved, 11000u + 100 * 55);
    // A small move, then both buttons up over the other note.
    MoveOn(Area, {620, Row(60)}, Qt::LeftButton | Qt::RightButton);
    Release(Qt::RightButton, {620, Row(60)}, Qt::LeftButton);
    Release(Qt::LeftButton, {620, Row(60)}, Qt::NoButton);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(Doc->Notes->Notes().size(), 2u);
    EXPECT_EQ(a->Time(), moved);
    EXPECT_EQ(b->Time(), 33000u);
    EXPECT_TRUE(a->HasFlags(TNoteFlags::Selected)) << "the release is no click on the other note";
    EXPECT_FALSE(b->HasFlags(TNoteFlags::Selected));
    ASSERT_TRUE(Window->Commands().Execute(TCommandId::Undo));
    EXPECT_EQ(a->Time(), 11000u);
    EXPECT_FALSE(e.UndoManager().CanUndo()) << "one step: the drag";

    // Without a drag the right press opens the note area's popup.
    const QPointF global = Area->mapToGlobal(QPointF(100, Row(40)));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, Row(40)), global, Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Area, &press);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(100, Row(40)), global.toPoint());
    QCoreApplication::sendEvent(Area, &menu);
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->objectName(), QStringLiteral("dxEditBarPopupMenu"));
    popup->close();
    Release(Qt::RightButton, {100, Row(40)}, Qt::NoButton);
}

// The Play tool's scrub goes on when the view moves under the resting mouse: a wheel step and a
// scroll-bar move bring a note under it, and it sounds at once.
TEST_F(GesturesWindowTest, TheScrubGoesOnAfterAWheelStepOrAScrollBarMove) {
    Doc->Notes->AddNote(16000, 20000, 50, -624, 0, 1, 1); // under x 240 after one wheel step
    Doc->Notes->AddNote(30000, 34000, 52, -624, 0, 1, 1);
    Open();
    ASSERT_TRUE(Window->Commands().Execute(TCommandId::PlayToolMode));
    QTest::mousePress(Area, Qt::LeftButton, Qt::NoModifier, QPoint(150, Row(60)));
    MoveOn(Area, {240, Row(60)}); // time 13200: nothing sounds
    ASSERT_TRUE(Window->Playback().IsScrubbing());
    EXPECT_EQ(NoteOns(), 0);
    WheelOn(Area, 120, Qt::LeftButton); // 20 units on: time 17600 under the mouse
    ASSERT_EQ(Window->Editor().ViewState().ScrollX, 20);
    EXPECT_EQ(NoteOns(), 1);
    ASSERT_EQ(Window->Playback().ScrubNotes().size(), 1u);
    EXPECT_EQ(Window->Playback().ScrubNotes()[0].Key, 50);
    Window->HorizontalBar()->setValue(85); // time 31900 under the mouse
    EXPECT_EQ(NoteOns(), 2);
    const auto& sounding = Window->Playback().ScrubNotes();
    EXPECT_TRUE(std::any_of(sounding.begin(), sounding.end(),
                            [](const TSimpleNote& n) { return n.Key == 52; }));
    QTest::mouseRelease(Area, Qt::LeftButton, Qt::NoModifier, QPoint(240, Row(60)));
    EXPECT_FALSE(Window->Playback().IsScrubbing());
}

// With the mouse resting on a note, a change of the selection shows that note in the status bar
// (and the new count), not the selection's summary; off the notes, the summary.
TEST_F(GesturesWindowTest, ASelectionChangeUnderTheMouseShowsTheNoteUnderIt) {
    TNote* a = Doc->Notes->AddNote(11000, 15410, 60, -624, 0, 1, 1);
    Doc->Notes->AddNote(33000, 37410, 48, -300, 0, 2, 1);
    Open();
    TNoteEditor& e = Window->Editor();
    MoveOn(Area, {240, Row(60)}, Qt::NoButton);
    ASSERT_EQ(e.ViewState().NoteUnderMouse, a);
    QTest::keyClick(Window->findChild<QWidget*>(QStringLiteral("EditPanel")), Qt::Key_A,
                    Qt::ControlModifier);
    ASSERT_EQ(e.SelectionGroup().Size(), 2u);
    const bool useH = GlobalGenData().UseHForSi;
    EXPECT_EQ(Window->Status()->Texts(), SummarizeNoteOrSelection(a, e.SelectionGroup(), useH));
    EXPECT_NE(Window->Status()->Texts(), summarize(e.SelectionGroup(), useH));
    EXPECT_EQ(Window->Status()->Texts()[8], "Selected: 2");
    MoveOn(Area, {500, Row(30)}, Qt::NoButton);
    ASSERT_TRUE(Window->Commands().Execute(TCommandId::SelectAll));
    EXPECT_EQ(Window->Status()->Texts(), summarize(e.SelectionGroup(), useH));
}

// Insert Bar three pixels after time 0 (165 samples): the bar at 0 stays in place, and Undo
// takes away only the new bar.
TEST_F(GesturesWindowTest, InsertBarJustAfterTimeZeroKeepsTheBarAtZero) {
    Open();
    SetBars({0, 88200});
    QTest::mousePress(Area, Qt::RightButton, Qt::NoModifier, QPoint(3, Row(40)));
    QTest::mouseRelease(Area, Qt::RightButton, Qt::NoModifier, QPoint(3, Row(40)));
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    ASSERT_EQ(Window->Editor().ViewState().PressTime, 165);
    QAction* insert = Window->Action("doInsertBar");
    ASSERT_TRUE(insert->isEnabled());
    insert->trigger();
    EXPECT_EQ(Now(), (Bars{0, 165, 88200}));
    ASSERT_TRUE(Window->Commands().Execute(TCommandId::Undo));
    EXPECT_EQ(Now(), (Bars{0, 88200}));
}

} // namespace
