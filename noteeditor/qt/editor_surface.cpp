/*
 * Paints through an off-screen image and passes mouse, wheel and resize events to callbacks its
 * owner sets. paintEvent lets Paint draw the clip into Buffer and then copies that part to the
 * screen; RenderNow draws the whole surface into Buffer without showing it. Unset callbacks are
 * skipped, and what a set one throws is logged.
 */
#include "noteeditor/qt/editor_surface.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <exception>

#include "noteeditor/qt/qt_canvas.h"

namespace {

// No exception leaves an event handler: it is logged and the event is dropped.
template <class F>
void Guarded(const char* what, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        qWarning("%s: %s", what, e.what());
    } catch (...) {
        qWarning("%s: unknown error", what);
    }
}

}  // namespace

EditorSurface::EditorSurface(const QString& name, QWidget* parent) : QWidget(parent) {
    setObjectName(name);
    // Qt then does not erase the background first; paintEvent covers the clip from Buffer.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

void EditorSurface::Render(const QRect& clip) {
    if (Buffer.size() != size()) {
        // An image of zero size would be null, so at least one pixel is kept.
        Buffer = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        Buffer.fill(palette().color(QPalette::Button));
    }
    if (!Paint) return;
    QtCanvas canvas(Buffer);
    canvas.SetFont(font());
    canvas.SetClip(clip);
    Paint(canvas, clip);
}

void EditorSurface::RenderNow() { Guarded("paint", [&] { Render(rect()); }); }

void EditorSurface::paintEvent(QPaintEvent* event) {
    const QRect clip = event->rect();
    Guarded("paint", [&] { Render(clip); });
    QPainter p(this);
    p.drawImage(clip, Buffer, clip);
}

void EditorSurface::mousePressEvent(QMouseEvent* event) {
    if (MousePress) Guarded("mouse", [&] { MousePress(event); });
}

void EditorSurface::mouseMoveEvent(QMouseEvent* event) {
    if (MouseMove) Guarded("mouse", [&] { MouseMove(event); });
}

void EditorSurface::mouseReleaseEvent(QMouseEvent* event) {
    if (MouseRelease) Guarded("mouse", [&] { MouseRelease(event); });
}

void EditorSurface::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (MouseLeave) Guarded("mouse", [&] { MouseLeave(); });
}

void EditorSurface::wheelEvent(QWheelEvent* event) {
    // Without a handler QWidget decides; otherwise the event is accepted even when the handler
    // threw.
    if (!Wheel) return QWidget::wheelEvent(event);
    Guarded("wheel", [&] { Wheel(event); });
    event->accept();
}

void EditorSurface::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (Resized) Guarded("resize", [&] { Resized(size()); });
}
