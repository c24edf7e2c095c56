// The whole input surface of a real editor window over an edited piece of a few hundred notes on
// four tracks: every visible part of the window gets the wheel each way with no modifier, Shift,
// Ctrl and Alt (as X11 delivers it), a press and release of each mouse button, a double-click, a
// small drag, and then Esc, Enter and Space where the keyboard is; playback is stopped after
// each. The window must live through it (the sanitizers watch), after each part the keyboard must
// be back in the note area and Space must still start and stop playback (heard on the loopback
// device), and at the end one Undo per recorded edit must give back the piece as it was loaded.
// Dialogs and menus the gestures open are closed at once; the order of the parts and every
// position are fixed, so a failure repeats. With the track panel floated by its Float button and
// the tool bars dragged out of the window, a click on each kind of control of each floating
// window leaves the editor window active with the keyboard in the note area, where Space and
// Ctrl+Z work, and a turn of the wheel over a floating bar scrolls the view.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QDialog>
#include <QDockWidget>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionToolBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWheelEvent>
#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/note_container.h"
#include "editorwindow/editor_actions.h"
#include "editorwindow/editor_surface.h"
#include "editorwindow/note_editor_window.h"
#include "editorwindow/support/editor_window_fixture.h"
#include "noteeditor/editor_commands.h"
#include "noteeditor/editor_playback.h"

namespace {

using C = TCommandId;

// What the piece is: every note's times and values (not its selection), the bars, the tracks.
struct PieceImage {
    std::vector<std::tuple<uint32_t, uint32_t, int, int32_t, int, int, int, bool>> Notes;
    std::vector<std::tuple<uint32_t, int32_t, int32_t>> Bars;
    std::vector<std::string> TrackNames;
    bool operator==(const PieceImage&) const = default;
};

PieceImage ImageOf(const TNotes& notes) {
    PieceImage p;
    for (const TNote* n : notes.Notes())
        p.Notes.emplace_back(n->Time(), n->EndTime(), n->Key, n->Level, n->Program, n->Track,
                             n->Channel, n->HasFlags(TNoteFlags::Sound));
    std::sort(p.Notes.begin(), p.Notes.end());
    for (const auto& [at, bar] : notes.Bars)
        p.Bars.emplace_back(at, bar.Number, bar.Beats);
    for (const TTrackInfo& t : notes.Tracks)
        p.TrackNames.push_back(t.Name);
    return p;
}

std::string NameOf(const QWidget* w) {
    std::string name = w->metaObject()->className();
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (!p->objectName().isEmpty()) return name + " in " + p->objectName().toStdString();
    return name;
}

class InputSweepTest : public EditorWindowFixture {
protected:
    void SetUp() override {
        EditorWindowFixture::SetUp();
        // A dialog a gesture opens is closed at once, and so is a menu.
        QObject::connect(&closer, &QTimer::timeout, [this] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                ++dialogs;
                // The window a window manager activates when the dialog has gone: its owner's
                // (the frame's dialogs have none here, without a main window: the editor's).
                dialogOwner = d->parentWidget() ? d->parentWidget()->window() : Window;
                d->reject();
            }
            if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        });
        closer.start(10);
    }
    void TearDown() override {
        closer.stop();
        EditorWindowFixture::TearDown();
    }

    // 320 notes on four tracks over the 30 seconds, in bars of a second.
    void MakePiece() {
        std::mt19937 random(47);
        for (int i = 0; i < 320; ++i) {
            const uint32_t start = random() % 640000;
            const uint32_t length = 2000 + random() % 20000;
            const auto key = uint8_t(10 + random() % 64);
            const auto track = uint8_t(1 + i % 4);
            Doc->Notes->AddNote(start, start + length, key, -624 + int32_t(random() % 400), 0,
                                track, track);
        }
        for (uint32_t bar = 0; bar <= 661500; bar += 22050)
            Doc->Notes->Bars.AddBar(bar, 4);
    }
    bool IsTextFieldFocused() const {
        for (QWidget* k = QApplication::focusWidget(); k; k = k->parentWidget())
            if (qobject_cast<QLineEdit*>(k) || qobject_cast<QAbstractSpinBox*>(k)) return true;
        return false;
    }
    QWidget* KeyTarget() const {
        QWidget* w = QApplication::focusWidget();
        return w ? w : Window->focusWidget();
    }
    // Until the closer has closed what a gesture opened and the keyboard has been handed back.
    void Settle() {
        QCoreApplication::processEvents();
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QApplication::activeModalWidget(); }, 5000))
            << "a dialog stays";
        QCoreApplication::processEvents();
        // A window manager gives the window back its activation when a dialog has gone.
        if (!Window->isActiveWindow()) {
            Window->activateWindow();
            EXPECT_TRUE(QTest::qWaitFor([this] { return Window->isActiveWindow(); }, 2000));
        }
    }
    // The bars, the dock and the time ruler as they were at the start, docked.
    void ShowParts() {
        for (QToolBar* bar : bars)
            if (bar && bar->isHidden()) bar->show();
        if (QDockWidget* dock = Window->findChild<QDockWidget*>()) {
            if (dock->isFloating()) dock->setFloating(false);
            if (dock->isHidden()) dock->show();
        }
        if (!Window->IsTimeRulerVisible()) Window->ShowTimeRuler(true);
        if (!Window->IsNoteMapVisible()) Window->ShowNoteMap(true);
        if (!Window->isActiveWindow()) {
            Window->activateWindow();
            EXPECT_TRUE(QTest::qWaitFor([this] { return Window->isActiveWindow(); }, 2000));
        }
    }

    void Wheel(QWidget* w, const QPointF& at, int notches, Qt::KeyboardModifiers mods) {
        // Qt on X11 turns Alt+wheel into a sideways turn.
        const QPoint delta =
            mods & Qt::AltModifier ? QPoint(120 * notches, 0) : QPoint(0, 120 * notches);
        QWheelEvent e(at, w->mapToGlobal(at), QPoint(), delta, Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&e);
        QApplication::instance()->notify(w, &e); // spontaneous, as from the window system
    }

    // Everything a hand can do to one widget, each step only while the widget is still shown.
    void Sweep(QWidget* widget) {
        QPointer<QWidget> w(widget);
        auto alive = [&] { return w && w->isVisible() && !QApplication::activeModalWidget(); };
        const QPoint at(w->width() / 2, w->height() / 2);
        for (const Qt::KeyboardModifiers mods :
             {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier),
              Qt::KeyboardModifiers(Qt::ControlModifier), Qt::KeyboardModifiers(Qt::AltModifier)})
            for (const int notches : {1, -1}) {
                if (!alive()) return;
                Wheel(w, at, notches, mods);
                Settle();
            }
        for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
            if (!alive()) return;
            QTest::mousePress(w, button, Qt::NoModifier, at);
            Settle();
            if (!alive()) return;
            QTest::mouseRelease(w, button, Qt::NoModifier, at);
            Settle();
        }
        if (!alive()) return;
        QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, at);
        Settle();
        if (!alive()) return;
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at);
        for (const QPoint step : {QPoint(3, 2), QPoint(6, 4)}) {
            if (!alive()) break;
            QTest::mouseMove(w, at + step);
        }
        if (alive()) QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at + QPoint(6, 4));
        Settle();
        // A click leaves the keyboard in the note area, or in the text field clicked into.
        bool typing = false;
        for (QWidget* k = KeyTarget(); k && !typing; k = k->parentWidget())
            typing = qobject_cast<QLineEdit*>(k) || qobject_cast<QAbstractSpinBox*>(k);
        EXPECT_TRUE(typing ||
                    KeyTarget() == Window->findChild<QWidget*>(QStringLiteral("EditPanel")))
            << "the clicks on " << NameOf(w) << " left the keyboard in " << NameOf(KeyTarget());
        // The keys go where the keyboard is, as typed keys do.
        for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Space}) {
            if (!alive()) return;
            QTest::keyClick(KeyTarget(), key);
            Settle();
        }
    }

    // Space where the keyboard is starts playback, which is heard when the screen (brought back
    // to the start view) shows a note that sounds, and Space stops it.
    void SpaceStartsAndStops(const std::string& after) {
        SCOPED_TRACE("after " + after);
        Window->Stop();
        Window->View().ZoomNormal();
        Window->View().ScrollToBegin();
        Window->VerticalBar()->setValue(80);
        Settle();
        ASSERT_EQ(Window->PlayState(), TPlayState::None);
        const TNoteEditor& e = Window->Editor();
        const int32_t t0 = e.TimeAtX(0), t1 = e.TimeAtX(e.NoteAreaWidth() - 1);
        const int32_t top = e.KeyAtY(0), bottom = e.KeyAtY(e.NoteAreaHeight() - 1);
        const bool audible =
            std::any_of(e.Notes().Notes().begin(), e.Notes().Notes().end(), [&](const TNote* n) {
                return n->HasFlags(TNoteFlags::Sound) && n->HasFlags(TNoteFlags::Visible) &&
                       int32_t(n->Time()) >= t0 && int32_t(n->Time()) < t1 && n->Key >= bottom &&
                       n->Key <= top;
            });
        if (!audible) ++silentScreens;
        // A click on a control that takes no typing gave the keyboard back, and Esc or Enter took
        // it out of a text field.
        EXPECT_EQ(KeyTarget(), Window->findChild<QWidget*>(QStringLiteral("EditPanel")))
            << "the keyboard is in " << NameOf(KeyTarget());
        const int before = NoteOns();
        QTest::keyClick(KeyTarget(), Qt::Key_Space);
        EXPECT_NE(Window->PlayState(), TPlayState::None) << "Space starts playback";
        if (audible) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return NoteOns() > before; }, 3000))
                << "and it is heard";
        }
        QTest::keyClick(KeyTarget(), Qt::Key_Space);
        EXPECT_EQ(Window->PlayState(), TPlayState::None) << "Space stops it";
        Window->Stop();
    }

    // Drags the bar by its handle to below the window, where it floats in a window of its own.
    void DragOut(QToolBar* bar) {
        // The grip at the bar's start, where the style draws it.
        QStyleOptionToolBar opt;
        opt.initFrom(bar);
        opt.features = QStyleOptionToolBar::Movable;
        opt.state |= QStyle::State_Horizontal;
        const QPoint handle =
            bar->style()->subElementRect(QStyle::SE_ToolBarHandle, &opt, bar).center();
        const QPoint target = Window->mapToGlobal(QPoint(60, Window->height() + 80));
        QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, handle);
        for (int step = 1; step <= 8 && !bar->isWindow(); ++step) {
            const QPoint global = bar->mapToGlobal(handle);
            QTest::mouseMove(bar, bar->mapFromGlobal(global + (target - global) * step / 8));
        }
        for (int step = 0; step < 4 && bar->isWindow(); ++step)
            QTest::mouseMove(bar, bar->mapFromGlobal(target + QPoint(step, step)));
        QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, bar->mapFromGlobal(target));
        QCoreApplication::processEvents();
    }
    // Until the closer has closed what a click opened, without handing the window its
    // activation back.
    void SettleWithoutActivating() {
        QCoreApplication::processEvents();
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QApplication::activeModalWidget(); }, 5000));
        QTest::qWait(20);
    }

    QTimer closer;
    int dialogs = 0;
    QPointer<QWidget> dialogOwner;
    int silentScreens = 0; // after the track rows' toggles muted or hid every note of the screen
    std::vector<QPointer<QToolBar>> bars;
};

TEST_F(InputSweepTest, EveryPartOfTheWindowTakesEveryGesture) {
    MakePiece();
    const PieceImage loaded = ImageOf(*Doc->Notes);
    Open();
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([this] { return Window->isActiveWindow(); }, 5000));
    // An unsaved edit to begin with: one note muted.
    Window->Editor().SelectionGroup().AddNote(*Doc->Notes->Notes().begin());
    ASSERT_TRUE(Window->Commands().Execute(C::MuteNote));
    ASSERT_TRUE(Window->Commands().Execute(C::ResetSelection));
    for (QToolBar* bar : Window->findChildren<QToolBar*>())
        if (bar->isVisible()) bars.emplace_back(bar);

    std::vector<QPointer<QWidget>> parts;
    for (QWidget* w : Window->findChildren<QWidget*>())
        if (w->isVisible() && !w->isWindow() && w->width() > 0 && w->height() > 0)
            parts.emplace_back(w);
    ASSERT_GT(parts.size(), 50u);
    int swept = 0;
    for (const QPointer<QWidget>& w : parts) {
        ShowParts();
        if (!w || !w->isVisible()) continue;
        const std::string name = NameOf(w);
        Sweep(w);
        ++swept;
        ShowParts();
        ASSERT_NO_FATAL_FAILURE(SpaceStartsAndStops(name));
        if (HasFailure()) break;
    }
    EXPECT_GT(swept, 50);

    Window->Stop();
    Settle();
    QWidget* panel = Window->findChild<QWidget*>(QStringLiteral("EditPanel"));
    panel->setFocus();
    int undos = 0;
    while (Window->Editor().UndoManager().CanUndo() && undos < 5000) {
        ASSERT_TRUE(Window->Commands().Execute(C::Undo)) << "after " << undos << " undos";
        ++undos;
    }
    EXPECT_GT(undos, 1);
    EXPECT_TRUE(ImageOf(*Doc->Notes) == loaded) << "after " << undos << " undos";
    EXPECT_LT(silentScreens, swept / 2);
    std::printf("%d parts swept, %d undos, %d dialogs closed, %d silent screens\n", swept, undos,
                dialogs, silentScreens);
}

// The track panel floated by the Float button of its title, every tool bar dragged out (and the
// editor window active again after each drag): after a click on each kind of control of each
// floating window (the window itself, a row's toggle, its colour and name buttons, a tool button,
// the speed box after Enter), the editor window is the active one and the note area has the
// keyboard, so Space plays and Ctrl+Z undoes; a turn of the wheel over a floating bar or panel that
// takes none itself scrolls the view.
TEST_F(InputSweepTest, AClickOnAFloatingBarOrPanelGivesTheKeyboardBackToTheNoteArea) {
    MakePiece();
    Open();
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([this] { return Window->isActiveWindow(); }, 5000));
    QWidget* panel = Window->findChild<QWidget*>(QStringLiteral("EditPanel"));
    auto* dock = Window->findChild<QDockWidget*>();
    ASSERT_NE(dock, nullptr);
    auto* floatButton =
        dock->findChild<QAbstractButton*>(QStringLiteral("qt_dockwidget_floatbutton"));
    ASSERT_NE(floatButton, nullptr);
    QTest::mouseClick(floatButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dock->isFloating(); }, 2000));
    dock->resize(dock->width(), 500);
    std::vector<QWidget*> floating{dock};
    for (QToolBar* bar : Window->findChildren<QToolBar*>())
        if (bar->isVisible() && bar->parentWidget() == Window) {
            SCOPED_TRACE("dragging out " + bar->objectName().toStdString());
            DragOut(bar);
            ASSERT_TRUE(bar->isFloating());
            floating.push_back(bar);
            // The window manager activates the bar it now manages; the editor takes it back.
            QTest::qWait(20);
            if (!Window->isActiveWindow() && !bar->isActiveWindow()) bar->activateWindow();
            EXPECT_TRUE(QTest::qWaitFor([this] { return Window->isActiveWindow(); }, 2000))
                << "the dragged-out bar keeps the activation";
            EXPECT_EQ(KeyTarget(), panel);
        }
    ASSERT_GE(floating.size(), 4u);
    QTest::qWait(50);

    // Each floating window itself and the first control of each kind it holds.
    std::vector<QPointer<QWidget>> parts;
    for (QWidget* window : floating) {
        parts.emplace_back(window);
        std::set<std::string> kinds;
        for (QWidget* w : window->findChildren<QWidget*>())
            if (w->isVisible() && !w->isWindow() && w->width() > 4 && w->height() > 4 &&
                kinds.insert(w->metaObject()->className()).second)
                parts.emplace_back(w);
    }
    int undos = 0;
    for (const QPointer<QWidget>& part : parts) {
        if (!part || !part->isVisible()) continue;
        const std::string name = NameOf(part);
        SCOPED_TRACE(name);
        // The window manager activates the floating window the pointer clicks in.
        QWidget* own = part->window();
        own->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return own->isActiveWindow(); }, 2000));
        const QPoint at(part->width() / 2, part->height() / 2);
        const int dialogsBefore = dialogs;
        QTest::mouseClick(part, Qt::LeftButton, Qt::NoModifier, at);
        SettleWithoutActivating();
        if (dialogs > dialogsBefore && dialogOwner) {
            // A dialog the click opened (a row's colour) has gone: the window manager hands the
            // activation to the window that owned it.
            dialogOwner->activateWindow();
            EXPECT_TRUE(QTest::qWaitFor([&] { return dialogOwner->isActiveWindow(); }, 2000));
        }
        if (IsTextFieldFocused()) {
            // Typing in the speed box: Enter hands the keyboard back.
            QTest::keyClick(KeyTarget(), Qt::Key_Return);
            SettleWithoutActivating();
        }
        EXPECT_TRUE(QTest::qWaitFor([this] { return Window->isActiveWindow(); }, 2000))
            << "the floating window stays active: "
            << (QApplication::activeWindow() ? NameOf(QApplication::activeWindow()) : "none");
        EXPECT_EQ(KeyTarget(), panel) << "the keyboard is in " << NameOf(KeyTarget());

        // Ctrl+Z reaches the editor's commands: it runs Undo, once (a first Undo may only
        // bring the step into view).
        Window->Editor().SelectionGroup().AddNote(*Doc->Notes->Notes().begin());
        ASSERT_TRUE(Window->Commands().Execute(C::MuteNote));
        std::vector<TCommandId> ran;
        const QMetaObject::Connection watch =
            QObject::connect(&Window->Commands(), &TEditorActions::Executed,
                             [&ran](TCommandId id) { ran.push_back(id); });
        QTest::keyClick(KeyTarget(), Qt::Key_Z, Qt::ControlModifier);
        QObject::disconnect(watch);
        EXPECT_EQ(ran, std::vector<TCommandId>{C::Undo}) << "Ctrl+Z runs Undo";
        ++undos;
        ASSERT_TRUE(Window->Commands().Execute(C::ResetSelection));

        // The wheel over a floating window or a button of it scrolls the view.
        if (part == own || qobject_cast<QAbstractButton*>(part)) {
            QScrollBar* x = Window->HorizontalBar();
            x->setValue((x->minimum() + x->maximum()) / 2);
            const int x0 = x->value();
            Wheel(part, at, 1, Qt::NoModifier);
            QCoreApplication::processEvents();
            EXPECT_EQ(x->value(), x0 + x->pageStep() / 10) << "the wheel scrolls the view";
        }
        ASSERT_NO_FATAL_FAILURE(SpaceStartsAndStops(name));
        if (HasFailure()) break;
    }
    EXPECT_GT(undos, 10);
    std::printf("%d floating parts clicked, %d dialogs closed\n", undos, dialogs);
}

} // namespace
