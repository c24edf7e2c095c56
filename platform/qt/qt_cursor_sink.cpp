/*
 * Keeps at most one entry of its own on Qt's override cursor stack: the first shape pushes it,
 * later shapes change it in place, and Default or the destructor pops it.
 */
#include "platform/qt/qt_cursor_sink.h"

#include <QCursor>
#include <QGuiApplication>

namespace platform {

TQtCursorSink::~TQtCursorSink() {
    if (FOverriding && QGuiApplication::instance()) QGuiApplication::restoreOverrideCursor();
}

void TQtCursorSink::ApplyCursor(TCursorShape shape) {
    if (!QGuiApplication::instance()) return;
    if (shape == TCursorShape::Default) {
        if (FOverriding) QGuiApplication::restoreOverrideCursor();
        FOverriding = false;
        return;
    }
    const Qt::CursorShape qtShape =
        shape == TCursorShape::HourGlass ? Qt::WaitCursor : Qt::ArrowCursor;
    // A second push would need a second restore.
    if (FOverriding)
        QGuiApplication::changeOverrideCursor(QCursor(qtShape));
    else
        QGuiApplication::setOverrideCursor(QCursor(qtShape));
    FOverriding = true;
}

} // namespace platform
