/*
 * Sets the application's identity and wraps Qt's event delivery, so that an exception from a
 * handler ends in a message box and control returns to the event loop.
 */
#include "app/application.h"

#include <exception>

#include "core/message_box.h"
#include "platform/registry.h"

TTavoApplication::TTavoApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // No display name: it would be appended to every window caption.
    setOrganizationName(QStringLiteral("Cantabel"));
    setApplicationName(QStringLiteral("Tavo MIDI Editor"));
    setDesktopFileName(QStringLiteral("tavo-midi-editor"));
}

bool TTavoApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowExceptionMessage("Tavo MIDI Editor", e);
    } catch (const platform::TRegistryError& e) {
        ShowMessageBox("Tavo MIDI Editor", e.Message());
    } catch (...) {
        ShowUnknownError("Tavo MIDI Editor");
    }
    // Reached only after a catch; the event is reported as not handled.
    return false;
}

QStringList CommandLineParameters() {
    // With no parameters the result is an empty list.
    return QCoreApplication::arguments().mid(1);
}
