// The status bar's "Selected:" count on the real editor window right after each way of changing
// the selection by the mouse, with the mouse left where the gesture ended (no move after it to
// refresh the panels): a click on empty note area, a drag that pushes notes off the keyboard, the
// Delete tool, the keyboard strip and the time line; then commands and undo.

#include <gtest/gtest.h>

#include <QTest>
#include <string>

#include "core/note_container.h"
#include "editorwindow/editor_actions.h"
#include "editorwindow/status_panels.h"
#include "editorwindow/support/editor_window_fixture.h"
#include "noteeditor/editor_commands.h"
#include "noteeditor/note_group.h"

namespace {

using C = TCommandId;

class SelectionCountWindowTest : public EditorWindowFixture {
protected:
    void Open() {
        EditorWindowFixture::Open();
        Area = Window->NoteArea();
    }
    std::string Shown() const { return Window->Status()->Texts()[8]; }
    std::string Expected() const {
        return "Selected: " + std::to_string(Window->Editor().SelectionGroup().Size());
    }
    // Button events only, at points of the surface, sent to it: nothing moves after them.
    void Send(QWidget* surface, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(at), surface->mapToGlobal(QPointF(at)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(surface, &e);
    }
    void Click(QWidget* surface, QPoint at) {
        Send(surface, QEvent::MouseButtonPress, at, Qt::LeftButton);
        Send(surface, QEvent::MouseButtonRelease, at, Qt::NoButton);
    }
    void Drag(QPoint from, QPoint to) {
        Send(Area, QEvent::MouseButtonPress, from, Qt::LeftButton);
        Send(Area, QEvent::MouseMove, to, Qt::LeftButton);
        Send(Area, QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
    void SelectAll() {
        ASSERT_TRUE(Window->Commands().Execute(C::SelectAll));
        ASSERT_GT(Window->Editor().SelectionGroup().Size(), 0u);
        ASSERT_EQ(Shown(), Expected());
    }
    QWidget* Area = nullptr;
};

TEST_F(SelectionCountWindowTest, EveryMouseRouteShowsTheNewCountAtOnce) {
    // Keys 80..83 at the top of the keyboard, and two more notes lower down (the area shows keys
    // 34..83); 55 samples a pixel.
    for (int i = 0; i < 4; ++i)
        Doc->Notes->AddNote(5500, 11000, static_cast<uint8_t>(80 + i), -624, 0, 1, 1);
    Doc->Notes->AddNote(22000, 27500, 40, -624, 0, 1, 1);
    Doc->Notes->AddNote(22000, 27500, 50, -624, 0, 1, 1);
    Open();

    SCOPED_TRACE("a click on empty note area");
    SelectAll();
    Click(Area, QPoint(700, Row(60)));
    EXPECT_EQ(Window->Editor().SelectionGroup().Size(), 0u);
    EXPECT_EQ(Shown(), "Selected: 0");

    {
        SCOPED_TRACE("a drag that pushes notes off the top of the keyboard");
        SelectAll();
        // Key 80 dragged up three rows: keys 81..83 go past key 83 and leave the piece.
        Drag(QPoint(150, Row(80)), QPoint(150, Row(83)));
        ASSERT_LT(Doc->Notes->NoteCount(), 6u);
        EXPECT_EQ(Window->Editor().SelectionGroup().Size(), Doc->Notes->NoteCount());
        EXPECT_EQ(Shown(), Expected());
        ASSERT_TRUE(Window->Commands().Execute(C::Undo));
        EXPECT_EQ(Shown(), Expected());
    }
    {
        SCOPED_TRACE("the Delete tool");
        SelectAll();
        ASSERT_TRUE(Window->Commands().Execute(C::DeleteMode));
        Click(Area, QPoint(450, Row(40)));
        EXPECT_EQ(Shown(), Expected());
        ASSERT_TRUE(Window->Commands().Execute(C::EditMode));
    }
    {
        SCOPED_TRACE("the keyboard strip and the time line");
        QWidget* keys = Window->findChild<QWidget*>(QStringLiteral("PianoPaintBox"));
        QWidget* line = Window->findChild<QWidget*>(QStringLiteral("TimeLinePaintBox"));
        ASSERT_NE(keys, nullptr);
        ASSERT_NE(line, nullptr);
        SelectAll();
        Click(keys, QPoint(keys->width() / 2,
                           keys->mapFromGlobal(Area->mapToGlobal(QPoint(0, Row(50)))).y()));
        EXPECT_EQ(Window->Editor().SelectionGroup().Size(), 1u);
        EXPECT_EQ(Shown(), Expected());
        SelectAll();
        Click(line, QPoint(line->mapFromGlobal(Area->mapToGlobal(QPoint(700, 0))).x(),
                           line->height() / 2));
        EXPECT_EQ(Shown(), Expected());
    }
    {
        SCOPED_TRACE("commands and undo");
        for (const C id : {C::SelectAll, C::ResetSelection, C::SelectionInverse, C::DeleteNote,
                           C::Undo, C::Redo, C::Undo}) {
            if (!Window->Commands().Execute(id)) continue;
            EXPECT_EQ(Shown(), Expected()) << CommandInfoOf(id).Name;
        }
    }
}

} // namespace
