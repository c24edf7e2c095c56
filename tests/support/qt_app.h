#pragma once
// The one QApplication of a widget test executable (ctest runs it with the offscreen platform).
// QTest's QVERIFY, QCOMPARE and QTRY_* report to QTest alone: in these GoogleTest programs a
// failing one passes the test. Wait with EXPECT_TRUE(QTest::qWaitFor(condition, ms)) instead.

#include <QApplication>
#include <QDialog>

inline QApplication& TestApplication() {
    static int argc = 1;
    static char name[] = "tavo-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
    (void)app;
    return *qApp;
}

// The font library keeps caches it never frees; they are not the program's leaks.
extern "C" __attribute__((used, weak)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\n";
}

#include <QTimer>
#include <QWidget>
#include <functional>

// Runs act on the modal dialog as soon as the next exec() shows it; the dialog is rejected
// afterwards if act left it open, so a test never waits for a person.
inline void WhenModalShown(std::function<void(QWidget&)> act) {
    QTimer::singleShot(0, [act = std::move(act)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        act(*modal);
        if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog->isVisible())
            dialog->reject();
    });
}
