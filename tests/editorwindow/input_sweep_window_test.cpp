// The whole input surface of a real editor window over an edited piece of a few hundred notes on
// four tracks: every visible part of the window gets the wheel each way with no modifier, Shift,
// Ctrl and Alt (as X11 delivers it), a press and release of each mouse button, a double-click, a
// small drag, and then Esc, Enter and Space where the keyboard is; playback is stopped after
// each. The window must live through it (the sanitizers watch), after each part the keyboard must
// be back in the note area and Space must still start and stop playback (heard on the loopback
// device), and at the end one Undo per recorded edit must give back the piece as it was loaded.
// Dialogs and menus the gestures open are closed at once; the order of the parts and every
// position are fixed, so a failure repeats.

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDialog>
#include <QDockWidget>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWheelEvent>
#include <algorithm>
#include <random>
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

    QTimer closer;
    int dialogs = 0;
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

} // namespace
