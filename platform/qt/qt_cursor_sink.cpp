#include "platform/qt/qt_cursor_sink.h"

#include <QCursor>
#include <QGuiApplication>

namespace platform {

QtCursorSink::~QtCursorSink() {
    if (FOverriding && QGuiApplication::instance()) QGuiApplication::restoreOverrideCursor();
}

void QtCursorSink::ApplyCursor(CursorShape shape) {
    if (!QGuiApplication::instance()) return;
    if (shape == CursorShape::Default) {
        if (FOverriding) QGuiApplication::restoreOverrideCursor();
        FOverriding = false;
        return;
    }
    const Qt::CursorShape qtShape = shape == CursorShape::HourGlass ? Qt::WaitCursor : Qt::ArrowCursor;
    if (FOverriding)
        QGuiApplication::changeOverrideCursor(QCursor(qtShape));
    else
        QGuiApplication::setOverrideCursor(QCursor(qtShape));
    FOverriding = true;
}

}  // namespace platform
