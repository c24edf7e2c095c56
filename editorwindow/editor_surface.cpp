/*
 * Paints through a back buffer and passes input to optional callbacks. A paint event has Render
 * fit the buffer to the widget and call the owner's Paint, then copies the damaged part to the
 * screen; RenderNow does the drawing without the copy.
 */
#include "editorwindow/editor_surface.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <exception>

#include "editorwindow/qt_canvas.h"

namespace {

// No exception leaves an event handler: it is logged and the event is dropped.
template <class F> void Guarded(const char* what, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        qWarning("%s: %s", what, e.what());
    } catch (...) {
        qWarning("%s: unknown error", what);
    }
}

} // namespace

TEditorSurface::TEditorSurface(const QString& name, QWidget* parent) : QWidget(parent) {
    setObjectName(name);
    // Qt then skips its own background fill, as paintEvent covers the whole damaged area from the
    // buffer.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

int TEditorSurface::Scale() const {
    // Whole numbers only: a ratio of 1.25 gives 1 and 1.5 gives 2.
    return std::max(1, qRound(devicePixelRatioF()));
}

void TEditorSurface::Render(const QRect& clip) {
    const int scale = Scale();
    // An empty widget still gets a buffer, because a null image cannot be painted on. At scale 2,
    // 300 by 200 becomes 600 by 400.
    const QSize device = size().expandedTo(QSize(1, 1)) * scale;
    if (FBuffer.size() != device) {
        FBuffer = QImage(device, QImage::Format_RGB32);
        FBuffer.setDevicePixelRatio(scale);
        FBuffer.fill(palette().color(QPalette::Button));
    }
    if (!Paint) return;
    TQtCanvas canvas(FBuffer, scale);
    canvas.SetFont(font());
    canvas.SetClip(clip);
    Paint(canvas, clip);
}

void TEditorSurface::RenderNow() {
    Guarded("paint", [&] { Render(rect()); });
}

void TEditorSurface::paintEvent(QPaintEvent* event) {
    const QRect clip = event->rect();
    Guarded("paint", [&] { Render(clip); });
    QPainter p(this);
    const int scale = Scale();
    // The source rectangle counts image pixels: at scale 2 a clip at (10, 5) is read from (20,
    // 10).
    p.drawImage(clip, FBuffer, QRect(clip.topLeft() * scale, clip.size() * scale));
}

void TEditorSurface::mousePressEvent(QMouseEvent* event) {
    if (MousePress) Guarded("mouse", [&] { MousePress(event); });
}

void TEditorSurface::mouseMoveEvent(QMouseEvent* event) {
    if (MouseMove) Guarded("mouse", [&] { MouseMove(event); });
}

void TEditorSurface::mouseReleaseEvent(QMouseEvent* event) {
    if (MouseRelease) Guarded("mouse", [&] { MouseRelease(event); });
}

void TEditorSurface::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (MouseLeave) Guarded("mouse", [&] { MouseLeave(); });
}

void TEditorSurface::wheelEvent(QWheelEvent* event) {
    if (!Wheel) return QWidget::wheelEvent(event);
    Guarded("wheel", [&] { Wheel(event); });
    // Accepted even when the handler failed, so the turn does not also go to the parent.
    event->accept();
}

void TEditorSurface::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (Resized) Guarded("resize", [&] { Resized(size()); });
}
