// Where the keyboard goes on a real editor window: after every dialog and menu the editor opens,
// closed by OK or by Esc, the note area has the keyboard again, so the next Space plays (heard
// on the loopback device) and Ctrl+Z undoes at once, wherever the keyboard was before (the
// scroll bar here: in an edit box such as the speed box the commands would not run at all); the
// window starts with the note area focused; Enter and Esc in the speed box hand the keyboard
// back, and so does a click on any control that takes no typing; a control that is disabled
// (the track rows while playing) or hidden (a tool bar) with the keyboard hands it to the note
// area, not to the next control.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <string>

#include "core/note_container.h"
#include "editorwindow/editor_actions.h"
#include "editorwindow/note_editor_window.h"
#include "editorwindow/status_panels.h"
#include "editorwindow/support/editor_window_fixture.h"
#include "editorwindow/track_panel.h"
#include "noteeditor/editor_commands.h"
#include <support/qt_app.h> // the tests' shared one

namespace {

using C = TCommandId;

class EditorFocusTest : public EditorWindowFixture {
protected:
    void Open() {
        // A: selected, the one the dialogs act on; B: sounds when Space plays the screen.
        A = Doc->Notes->AddNote(2205, 6615, 60, -624, 0, 1, 1);
        Doc->Notes->AddNote(4410, 8820, 64, -624, 0, 1, 1);
        // Bars of a second, so Quantize has its grid and shows its dialog.
        for (uint32_t bar = 0; bar <= 88200; bar += 22050)
            Doc->Notes->Bars.AddBar(bar, 4);
        EditorWindowFixture::Open();
        Window->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([this] { return Window->isActiveWindow(); }, 5000));
        Window->Editor().SelectionGroup().AddNote(A);
        Window->RefreshSelectionDisplay();
    }
    QWidget* Panel() const { return Window->findChild<QWidget*>(QStringLiteral("EditPanel")); }
    // Where a key typed now goes.
    QWidget* KeyTarget() const {
        QWidget* w = QApplication::focusWidget();
        return w ? w : Window->focusWidget();
    }
    // Space plays, and stops again; Ctrl+Z undoes the last step. All typed where the keyboard is,
    // once the window is active again (a window manager gives it back when the dialog or menu
    // has gone; here the test does).
    void SpaceAndUndoReachTheNoteArea() {
        QTest::qWait(20);
        if (!Window->isActiveWindow()) {
            Window->activateWindow();
            ASSERT_TRUE(QTest::qWaitFor([this] { return Window->isActiveWindow(); }, 5000));
        }
        ASSERT_EQ(KeyTarget(), Panel());
        const int before = NoteOns();
        QTest::keyClick(KeyTarget(), Qt::Key_Space);
        EXPECT_NE(Window->PlayState(), TPlayState::None) << "Space starts playback";
        EXPECT_TRUE(QTest::qWaitFor([&] { return NoteOns() > before; }, 5000)) << "and it is heard";
        QTest::keyClick(KeyTarget(), Qt::Key_Space);
        EXPECT_TRUE(QTest::qWaitFor([&] { return Window->PlayState() == TPlayState::None; }, 5000))
            << "Space stops it";
        ASSERT_TRUE(Window->Editor().UndoManager().CanUndo());
        QTest::keyClick(KeyTarget(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(Window->Editor().UndoManager().CanRedo()) << "Ctrl+Z undid the step";
    }
    TNote* A = nullptr;
};

QPushButton* OkButton(QWidget& dialog) {
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
        if (b->text().remove(QLatin1Char('&')) == QLatin1String("OK") && b->isVisible() &&
            b->isEnabled())
            return b;
    return nullptr;
}

TEST_F(EditorFocusTest, ANewWindowStartsWithTheNoteAreaFocused) {
    Open();
    EXPECT_EQ(KeyTarget(), Panel());
}

// Each dialog the editor's commands open, closed by OK and by Esc, with the keyboard elsewhere
// before it opened.
TEST_F(EditorFocusTest, AfterEveryDialogSpaceAndCtrlZReachTheNoteArea) {
    Open();
    const C dialogs[] = {C::EditNote,  C::EditNAttr,          C::Transpose, C::EditRelativeVelocity,
                         C::Quantize,  C::FilterSelectionSel, C::SetLength, C::MIDIProperties,
                         C::EditColors};
    QWidget* elsewhere = Window->HorizontalBar();
    for (const C id : dialogs) {
        for (const bool ok : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << CommandInfoOf(id).Name << (ok ? " closed by OK" : " closed by Esc"));
            // A step to undo, and the keyboard away from the note area.
            ASSERT_TRUE(Window->Commands().Execute(C::MuteNote));
            elsewhere->setFocus();
            ASSERT_EQ(KeyTarget(), elsewhere);
            std::string shown;
            WhenModalShown([&](QWidget& dialog) {
                shown = dialog.windowTitle().toStdString();
                if (!ok) {
                    QTest::keyClick(&dialog, Qt::Key_Escape);
                } else if (QPushButton* button = OkButton(dialog)) {
                    button->click();
                }
            });
            ASSERT_TRUE(Window->Commands().Execute(id));
            EXPECT_FALSE(shown.empty()) << "a dialog was shown";
            ASSERT_EQ(QApplication::activeModalWidget(), nullptr);
            SpaceAndUndoReachTheNoteArea();
            // What OK applied is taken back too; the selection stays on A.
            while (Window->Editor().UndoManager().CanUndo())
                ASSERT_TRUE(Window->Commands().Execute(C::Undo));
            Window->Editor().SelectionGroup().Reset();
            Window->Editor().SelectionGroup().AddNote(A);
        }
    }
}

// The note area's popup and the Play Mode drop-down: an item chosen or the menu closed by Esc.
TEST_F(EditorFocusTest, AfterThePopupAndTheDropDownsTheNoteAreaHasTheKeyboard) {
    Open();
    QWidget* elsewhere = Window->HorizontalBar();
    for (const bool choose : {true, false}) {
        SCOPED_TRACE(choose ? "an item chosen" : "closed by Esc");
        ASSERT_TRUE(Window->Commands().Execute(C::MuteNote));
        elsewhere->setFocus();
        auto* popup = Window->findChild<QMenu*>(QStringLiteral("dxEditBarPopupMenu"));
        ASSERT_NE(popup, nullptr);
        popup->popup(Window->NoteArea()->mapToGlobal(QPoint(100, 100)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }, 2000));
        if (choose) Window->Action("doToggleBarsGrid")->trigger();
        popup->close();
        SpaceAndUndoReachTheNoteArea();
        while (Window->Editor().UndoManager().CanUndo())
            ASSERT_TRUE(Window->Commands().Execute(C::Undo));

        ASSERT_TRUE(Window->Commands().Execute(C::MuteNote));
        elsewhere->setFocus();
        QToolButton* modes = Window->Commands().PlayModeButton();
        QMenu* menu = modes->menu();
        menu->popup(modes->mapToGlobal(QPoint(0, modes->height())));
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000));
        if (choose) Window->Commands().Action(C::SetStartPlayModeScreen)->trigger();
        menu->close();
        SpaceAndUndoReachTheNoteArea();
        while (Window->Editor().UndoManager().CanUndo())
            ASSERT_TRUE(Window->Commands().Execute(C::Undo));
    }
}

// Enter in the speed box takes the speed and gives the keyboard back: the next Space plays.
TEST_F(EditorFocusTest, EnterInTheSpeedBoxHandsTheKeyboardBack) {
    Open();
    ASSERT_TRUE(Window->Commands().Execute(C::MuteNote));
    QSpinBox* speed = Window->Commands().SlowPlaybackSpin();
    speed->setFocus();
    speed->selectAll();
    QTest::keyClicks(speed, QStringLiteral("50"));
    QTest::keyClick(speed, Qt::Key_Return);
    EXPECT_EQ(speed->value(), 50);
    SpaceAndUndoReachTheNoteArea();
}

// Esc leaves the speed box as Enter does.
TEST_F(EditorFocusTest, EscInTheSpeedBoxHandsTheKeyboardBack) {
    Open();
    ASSERT_TRUE(Window->Commands().Execute(C::MuteNote));
    QSpinBox* speed = Window->Commands().SlowPlaybackSpin();
    QTest::mouseClick(speed, Qt::LeftButton, Qt::NoModifier, QPoint(5, speed->height() / 2));
    ASSERT_EQ(KeyTarget(), speed) << "a click into the box gives it the keyboard, not "
                                  << KeyTarget()->metaObject()->className();
    QTest::keyClick(speed, Qt::Key_Escape);
    EXPECT_EQ(speed->text(), QStringLiteral("50 %"));
    SpaceAndUndoReachTheNoteArea();
}

// The steps seen in the program: a click on the note area, a click on a track row's Select (and
// Mute) toggle, Shift+Space plays the selection and disables the rows, Space stops it.
TEST_F(EditorFocusTest, AfterATrackToggleAndPlaySelectionSpaceStops) {
    Open();
    auto* tracks = Window->findChild<TTrackPanel*>();
    ASSERT_NE(tracks, nullptr);
    TTrackRow* row = tracks->Row(1);
    ASSERT_NE(row, nullptr);
    QSpinBox* speed = Window->Commands().SlowPlaybackSpin();
    for (QAction* toggle : {row->doToggleSelection, row->doToggleMute}) {
        SCOPED_TRACE(toggle->text().toStdString());
        QTest::mouseClick(Window->NoteArea(), Qt::LeftButton, Qt::NoModifier, QPoint(700, Row(30)));
        QWidget* button = row->ToolBar->widgetForAction(toggle);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        // Muted notes play nothing: the second click unmutes them again.
        if (toggle == row->doToggleMute) QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(KeyTarget(), Panel()) << "the click on the toggle gives the keyboard back";
        if (toggle == row->doToggleMute) {
            ASSERT_TRUE(Window->Commands().Execute(C::SelectAll));
        }
        ASSERT_FALSE(Window->Editor().SelectionGroup().Empty());
        QTest::keyClick(KeyTarget(), Qt::Key_Space, Qt::ShiftModifier);
        ASSERT_EQ(Window->PlayState(), TPlayState::Selection);
        EXPECT_FALSE(row->ToolBar->isEnabled()) << "the rows are disabled while playing";
        EXPECT_EQ(KeyTarget(), Panel());
        QTest::keyClick(KeyTarget(), Qt::Key_Space);
        EXPECT_EQ(Window->PlayState(), TPlayState::None) << "Space stops";
        EXPECT_EQ(speed->text(), QStringLiteral("50 %")) << "nothing was typed into the speed box";
    }
}

// The keyboard on a track row (as a click on the panel's free space or Tab can leave it) or in the
// speed box when playback disables the rows or the speed box's tool bar is hidden: the note area
// takes it, not the next control.
TEST_F(EditorFocusTest, ADisabledOrHiddenControlHandsTheKeyboardToTheNoteArea) {
    Open();
    auto* tracks = Window->findChild<TTrackPanel*>();
    ASSERT_NE(tracks, nullptr);
    tracks->setFocus();
    ASSERT_EQ(KeyTarget(), tracks);
    ASSERT_TRUE(Window->Commands().Execute(C::PlayAll));
    EXPECT_FALSE(tracks->isEnabled());
    EXPECT_EQ(KeyTarget(), Panel());
    ASSERT_TRUE(Window->Commands().Execute(C::PlayStop));

    QSpinBox* speed = Window->Commands().SlowPlaybackSpin();
    auto* bar = qobject_cast<QToolBar*>(speed->parentWidget());
    ASSERT_NE(bar, nullptr);
    speed->setFocus();
    ASSERT_EQ(KeyTarget(), speed);
    bar->hide();
    EXPECT_EQ(KeyTarget(), Panel());
    bar->show();
    ASSERT_TRUE(Window->Commands().Execute(C::MuteNote));
    SpaceAndUndoReachTheNoteArea();
}

// A click on any control of the window that takes no typing gives the keyboard back at the press,
// so the first press on the tool bar's Start/Stop stops while the speed box had the keyboard; a
// dock's or a tool bar's free space, a scroll bar, a track row's name and its toggles alike.
TEST_F(EditorFocusTest, AClickOnAControlGivesTheKeyboardBack) {
    Open();
    QSpinBox* speed = Window->Commands().SlowPlaybackSpin();
    QToolBar* playBar = qobject_cast<QToolBar*>(speed->parentWidget());
    ASSERT_NE(playBar, nullptr);
    QWidget* stop = playBar->widgetForAction(Window->Commands().Action(C::StartStopPlay));
    ASSERT_NE(stop, nullptr);
    ASSERT_TRUE(Window->Commands().Execute(C::PlayAll));
    speed->setFocus();
    QTest::mouseClick(stop, Qt::LeftButton);
    EXPECT_EQ(Window->PlayState(), TPlayState::None) << "the first press on Stop stops";
    EXPECT_EQ(KeyTarget(), Panel());

    auto* tracks = Window->findChild<TTrackPanel*>();
    ASSERT_NE(tracks, nullptr);
    TTrackRow* row = tracks->Row(1);
    ASSERT_NE(row, nullptr);
    const std::pair<const char*, QWidget*> controls[] = {
        {"track panel", tracks->viewport()},
        {"track row toggle", row->ToolBar->widgetForAction(row->doToggleVisibility)},
        {"track row number", row->NumLabel},
        {"tool bar", playBar},
        {"horizontal bar", Window->HorizontalBar()},
        {"vertical bar", Window->VerticalBar()},
        {"status bar", Window->Status()},
        {"Note Map", Window->NoteMap()},
        {"time line", Window->TimeLine()},
    };
    for (const auto& [name, w] : controls) {
        SCOPED_TRACE(name);
        ASSERT_NE(w, nullptr);
        speed->setFocus();
        ASSERT_EQ(KeyTarget(), speed);
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
        EXPECT_EQ(KeyTarget(), Panel());
    }
}

} // namespace
