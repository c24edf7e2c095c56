#include "qt_app.h"

#include "platform/qt/field_wheel.h"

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
    // As the program does, before any window.
    static const bool wheelRule = (platform::InstallFieldWheelRule(), true);
    (void)wheelRule;
    return *app;
}
