// The wheel over every part of the main window with a real editor window inside it (the menu
// bar, the document area, the sub-window's frame, every part of the editor), each way, with no
// modifier, Shift, Ctrl and Alt (as X11 delivers it: a sideways turn): nothing breaks, the editor
// keeps the keyboard in its note area, and a turn over the editor moves its view, never the
// document area behind it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/support/app_rig.h"
#include "app/support/wait.h"
#include "core/note_container.h"
#include "documents/ne_data.h"
#include "editorwindow/note_editor_window.h"
#include "platform/qt/window_message_dispatcher.h"

namespace {

void Turn(QWidget* w, int notches, Qt::KeyboardModifiers mods) {
    const QPointF at(w->width() / 2, w->height() / 2);
    const QPoint delta =
        mods & Qt::AltModifier ? QPoint(120 * notches, 0) : QPoint(0, 120 * notches);
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), delta, Qt::NoButton, mods, Qt::NoScrollPhase,
                  false);
    QSpontaneKeyEvent::setSpontaneous(&e);
    QApplication::instance()->notify(w, &e); // spontaneous, as from the window system
}

TEST(MainWindowWheel, EveryPartWithEachModifier) {
    AppRig rig;
    platform::InstallWindowMessageDispatcher();
    TMainWindow window{QStringList{QStringLiteral("missing.mid")}};
    window.resize(1200, 800);
    window.show();
    ASSERT_TRUE(WaitUntil([&] { return window.CommandLineRuns() == 1; }));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    TPtr<TNEData> doc = NewComposition(30);
    doc->Notes->AddNote(11025, 15435, 60, -624, 0, 1, 1);
    auto* editor = static_cast<TNoteEditorForm*>(OpenNoteEditor(doc));
    QMdiSubWindow* sub = AddDocumentWindow(window.MdiArea(), editor);
    // Larger than the area, so that the area itself could scroll.
    sub->resize(1400, 900);
    window.MdiArea()->setActiveSubWindow(sub);
    QWidget* panel = editor->findChild<QWidget*>(QStringLiteral("EditPanel"));
    panel->setFocus();
    QCoreApplication::processEvents();

    std::vector<QPointer<QWidget>> parts{&window};
    for (QWidget* w : window.findChildren<QWidget*>())
        if (w->isVisible() && !w->isWindow() && w->width() > 0 && w->height() > 0)
            parts.emplace_back(w);
    ASSERT_GT(parts.size(), 40u);
    QScrollBar* areaX = window.MdiArea()->horizontalScrollBar();
    QScrollBar* areaY = window.MdiArea()->verticalScrollBar();
    for (const QPointer<QWidget>& w : parts) {
        if (!w || !w->isVisible()) continue;
        const bool inEditor = w == editor || editor->isAncestorOf(w);
        for (const Qt::KeyboardModifiers mods :
             {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier),
              Qt::KeyboardModifiers(Qt::ControlModifier), Qt::KeyboardModifiers(Qt::AltModifier)})
            for (const int notches : {1, -1}) {
                SCOPED_TRACE(std::string(w->metaObject()->className()) + " " +
                             w->objectName().toStdString());
                const int x0 = areaX->value(), y0 = areaY->value();
                Turn(w, notches, mods);
                QCoreApplication::processEvents();
                ASSERT_EQ(QApplication::activeModalWidget(), nullptr);
                if (inEditor) {
                    EXPECT_EQ(areaX->value(), x0);
                    EXPECT_EQ(areaY->value(), y0);
                }
                EXPECT_EQ(QApplication::focusWidget(), panel);
            }
    }
    EXPECT_TRUE(editor->isVisible());
    delete sub;
}

} // namespace
