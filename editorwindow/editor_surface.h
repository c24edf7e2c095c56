#pragma once
// A painting surface of the editor window (note area, keyboard strip, time line, Note Map): it
// keeps a QImage back buffer of its size, lets its owner draw the damaged part into it through a
// canvas and shows it. Mouse, wheel, leave and resize events go to the owner as they come.

#include <QImage>
#include <QWidget>
#include <functional>

class TQtCanvas;

class TEditorSurface : public QWidget {
    Q_OBJECT
public:
    explicit TEditorSurface(const QString& name, QWidget* parent = nullptr);

    // Draws the clip rectangle (buffer coordinates) into the buffer.
    std::function<void(TQtCanvas&, const QRect&)> Paint;
    std::function<void(QMouseEvent*)> MousePress, MouseMove, MouseRelease;
    std::function<void()> MouseLeave;
    std::function<void(QWheelEvent*)> Wheel;
    std::function<void(const QSize&)> Resized;

    // The last picture drawn, at device resolution (tests check its pixels at ratio 1).
    const QImage& BackBuffer() const { return FBuffer; }
    // Draws the whole surface into the buffer now, as a paint event would.
    void RenderNow();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Render(const QRect& clip);
    // Device pixels per logical pixel of the buffer.
    int Scale() const;
    QImage FBuffer;
};
