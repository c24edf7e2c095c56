// The wheel over every part of a real editor window, with no modifier, Shift, Ctrl and Alt (as
// X11 delivers it: a sideways turn): Shift and the vertical scroll bar's zone move the view up
// and down by a tenth of its page, every other turn moves it along time by a tenth of its page,
// whichever part the pointer is over (the Note Map and the tool bars lie outside the note area's
// panel); the speed box takes the wheel only once clicked into and never takes the keyboard by a
// turn.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>
#include <string>
#include <vector>

#include "core/note_container.h"
#include "editorwindow/editor_actions.h"
#include "editorwindow/editor_surface.h"
#include "editorwindow/note_editor_window.h"
#include "editorwindow/status_panels.h"
#include "editorwindow/support/editor_window_fixture.h"
#include "editorwindow/track_panel.h"
#include "noteeditor/editor_commands.h"
#include "noteeditor/editor_playback.h"
#include "platform/qt/field_wheel.h"

namespace {

using C = TCommandId;

enum class Mod { None, Shift, Ctrl, Alt };

const char* NameOf(Mod m) {
    switch (m) {
    case Mod::None:
        return "no modifier";
    case Mod::Shift:
        return "Shift";
    case Mod::Ctrl:
        return "Ctrl";
    case Mod::Alt:
        return "Alt";
    }
    return "";
}

// One notch at the middle of the widget, as the window system hands it over.
void Turn(QWidget* target, int notches, Mod mod) {
    const QPointF at(target->width() / 2, target->height() / 2);
    Qt::KeyboardModifiers mods = Qt::NoModifier;
    QPoint delta(0, 120 * notches);
    if (mod == Mod::Shift) mods = Qt::ShiftModifier;
    if (mod == Mod::Ctrl) mods = Qt::ControlModifier;
    if (mod == Mod::Alt) {
        mods = Qt::AltModifier;
        delta = QPoint(120 * notches, 0);
    }
    QWheelEvent e(at, target->mapToGlobal(at), QPoint(), delta, Qt::NoButton, mods,
                  Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&e);
    // As the window system delivers it (sendEvent would make it non-spontaneous): a part that
    // leaves the turn hands it to its parent.
    QApplication::instance()->notify(target, &e);
}

class WheelWindowTest : public EditorWindowFixture {
protected:
    void OpenWithTracks() {
        for (uint8_t track = 1; track <= 3; ++track)
            Doc->Notes->AddNote(2205u * track, 2205u * track + 4410, uint8_t(40 + track), -624, 0,
                                track, track);
        Open();
        Window->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([this] { return Window->isActiveWindow(); }, 5000));
    }
    QWidget* Named(const char* name) const {
        auto* w = Window->findChild<QWidget*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QWidget* Panel() const { return Named("EditPanel"); }
    // Both positions in the middle of their range, so a notch either way shows.
    void Centre() {
        QScrollBar* x = Window->HorizontalBar();
        QScrollBar* y = Window->VerticalBar();
        x->setValue((x->minimum() + x->maximum()) / 2);
        y->setValue((y->minimum() + y->maximum()) / 2);
        QCoreApplication::processEvents();
    }
};

TEST_F(WheelWindowTest, EveryPartOfTheWindowWithEachModifier) {
    OpenWithTracks();
    QScrollBar* x = Window->HorizontalBar();
    QScrollBar* y = Window->VerticalBar();
    ASSERT_TRUE(x->isEnabled() && y->isEnabled());
    TTrackPanel* tracks = Window->findChild<TTrackPanel*>();
    ASSERT_NE(tracks, nullptr);
    ASSERT_NE(tracks->Row(1), nullptr);
    struct Part {
        std::string Name;
        QWidget* Widget;
        bool VerticalZone; // the vertical bar and its zoom buttons
    };
    std::vector<Part> parts = {
        {"note area", Window->NoteArea(), false},
        {"keyboard strip", Window->Keyboard(), false},
        {"time line", Window->TimeLine(), false},
        {"Note Map", Window->NoteMap(), false},
        {"horizontal bar", x, false},
        {"zoom X in button", Named("ZoomXInBtn"), false},
        {"default zoom button", Named("ZoomNormalBtn"), false},
        {"vertical bar", y, true},
        {"zoom Y out button", Named("ZoomYOutBtn"), true},
        {"track panel", tracks->viewport(), false},
        {"track row name", tracks->Row(1)->NameLabel, false},
        {"track row toggles", tracks->Row(1)->ToolBar, false},
        {"status bar", Window->Status(), false},
        {"Note Map bar", Named("Note Map"), false},
        {"track dock", Window->findChild<QDockWidget*>(), false},
    };
    for (QToolBar* bar : Window->findChildren<QToolBar*>()) {
        if (!bar->isVisible() || bar->objectName() == QLatin1String("Note Map")) continue;
        parts.push_back({"tool bar " + bar->objectName().toStdString(), bar, false});
        for (QToolButton* b : bar->findChildren<QToolButton*>())
            if (b->isVisible()) {
                parts.push_back({"a button of " + bar->objectName().toStdString(), b, false});
                break;
            }
    }
    for (const Part& part : parts) {
        ASSERT_NE(part.Widget, nullptr) << part.Name;
        ASSERT_TRUE(part.Widget->isVisible()) << part.Name;
        for (const Mod mod : {Mod::None, Mod::Shift, Mod::Ctrl, Mod::Alt}) {
            for (const int notches : {1, -1}) {
                SCOPED_TRACE(part.Name + ", " + NameOf(mod) +
                             (notches > 0 ? ", away" : ", towards"));
                Centre();
                const int x0 = x->value(), y0 = y->value();
                Turn(part.Widget, notches, mod);
                QCoreApplication::processEvents();
                if (part.VerticalZone || mod == Mod::Shift) {
                    EXPECT_EQ(y->value(), y0 + notches * y->pageStep() / 10);
                    EXPECT_EQ(x->value(), x0);
                } else {
                    EXPECT_EQ(x->value(), x0 + notches * x->pageStep() / 10);
                    EXPECT_EQ(y->value(), y0);
                }
                EXPECT_EQ(QApplication::focusWidget(), Panel());
            }
        }
    }
}

// The steps that crashed the window: a piece emptied by Ctrl+A and Delete, a notch over the map.
TEST_F(WheelWindowTest, ANotchOverTheNoteMapOfAnEmptiedPiece) {
    OpenWithTracks();
    QTest::keyClick(Panel(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(Panel(), Qt::Key_Delete);
    ASSERT_EQ(Doc->Notes->NoteCount(), 0u);
    Centre();
    const int x0 = Window->HorizontalBar()->value();
    Turn(Window->NoteMap(), 1, Mod::None);
    EXPECT_EQ(Window->HorizontalBar()->value(), x0 + Window->HorizontalBar()->pageStep() / 10);
    ASSERT_TRUE(Window->Editor().UndoManager().CanUndo());
}

// A field of a tool bar (the speed box) takes the wheel only once a click has given it the
// keyboard: before, a turn over it scrolls the view as a turn over the bar does and leaves its
// value. Then it steps (Ctrl by ten steps, Alt's sideways turn not at all), as PgUp and PgDn do by
// ten steps, and the view stays.
TEST_F(WheelWindowTest, AToolBarFieldTakesTheWheelOnlyOnceClickedInto) {
    OpenWithTracks();
    QSpinBox* speed = Window->Commands().SlowPlaybackSpin();
    ASSERT_TRUE(speed->isVisible());
    speed->setValue(100);
    QScrollBar* x = Window->HorizontalBar();
    QScrollBar* y = Window->VerticalBar();
    std::vector<QWidget*> fields;
    for (QToolBar* bar : Window->findChildren<QToolBar*>())
        for (QWidget* w : bar->findChildren<QWidget*>())
            if (w->isVisible() && platform::IsWheelField(w)) fields.push_back(w);
    ASSERT_FALSE(fields.empty());
    for (QWidget* field : fields)
        for (const Mod mod : {Mod::None, Mod::Shift, Mod::Ctrl, Mod::Alt}) {
            SCOPED_TRACE(field->objectName().toStdString() + ", " + NameOf(mod));
            const QString shown =
                field->property("text").toString() + field->property("currentText").toString();
            Centre();
            const int x0 = x->value(), y0 = y->value();
            Turn(field, 1, mod);
            QCoreApplication::processEvents();
            EXPECT_EQ(field->property("text").toString() +
                          field->property("currentText").toString(),
                      shown);
            if (mod == Mod::Shift)
                EXPECT_EQ(y->value(), y0 + y->pageStep() / 10);
            else
                EXPECT_EQ(x->value(), x0 + x->pageStep() / 10);
            EXPECT_EQ(QApplication::focusWidget(), Panel());
        }

    QTest::mouseClick(speed, Qt::LeftButton);
    ASSERT_TRUE(speed->hasFocus());
    Centre();
    const int x0 = x->value(), y0 = y->value();
    const std::pair<Mod, int> cases[] = {
        {Mod::None, 110}, {Mod::Shift, 120}, {Mod::Ctrl, 220}, {Mod::Alt, 220}};
    for (const auto& [mod, value] : cases) {
        SCOPED_TRACE(NameOf(mod));
        Turn(speed, 1, mod);
        QCoreApplication::processEvents();
        EXPECT_EQ(speed->value(), value);
        EXPECT_TRUE(speed->hasFocus());
    }
    for (const auto& [key, value] : {std::pair{Qt::Key_PageUp, 320}, {Qt::Key_PageDown, 220}}) {
        QTest::keyClick(speed, key);
        EXPECT_EQ(speed->value(), value);
    }
    EXPECT_EQ(x->value(), x0);
    EXPECT_EQ(y->value(), y0);
    EXPECT_EQ(Window->Playback().SlowSpeed, 220);
}

} // namespace
