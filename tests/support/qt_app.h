#pragma once
// The one QApplication of a widget test executable (ctest runs it with the offscreen platform).

#include <QApplication>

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
