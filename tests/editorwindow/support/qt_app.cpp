#include "qt_app.h"

// Fontconfig keeps its caches until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\n";
}

QApplication& TestApp() {
    static int argc = 1;
    static char name[] = "tavo-test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: a QApplication torn down among the static destructors outlives parts of Qt.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}
