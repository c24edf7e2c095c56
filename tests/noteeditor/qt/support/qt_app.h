#pragma once
// One QApplication for a test program (offscreen under ctest).

#include <QApplication>

inline QApplication& TestApp() {
    static int argc = 1;
    static char name[] = "tavo-test";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}
