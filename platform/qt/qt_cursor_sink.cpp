#include "platform/qt/qt_cursor_sink.h"

#include <QCursor>
#include <QGuiApplication>

namespace platform {

QtCursorSink::~QtCursorSink() {
    if (overriding_ && QGuiApplication::instance()) QGuiApplication::restoreOverrideCursor();
}

void QtCursorSink::ApplyCursor(CursorShape shape) {
    if (!QGuiApplication::instance()) return;
    if (shape == CursorShape::Default) {
        if (overriding_) QGuiApplication::restoreOverrideCursor();
        overriding_ = false;
        return;
    }
    const Qt::CursorShape qtShape = shape == CursorShape::HourGlass ? Qt::WaitCursor : Qt::ArrowCursor;
    if (overriding_)
        QGuiApplication::changeOverrideCursor(QCursor(qtShape));
    else
        QGuiApplication::setOverrideCursor(QCursor(qtShape));
    overriding_ = true;
}

}  // namespace platform
