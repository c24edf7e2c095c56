/*
 * Draws rectangles, lines and stretched images by writing 32-bit pixels straight into a QImage,
 * and text through a QPainter opened on the same image at the first text call. Callers pass
 * logical coordinates, which Span, Rectangle and StretchImage multiply by the scale and then cut
 * to a clip held in device pixels with exclusive right and bottom edges. FillRect, LineTo and the
 * less common rectangles all end in Span. Pen, brush and current point last from call to call, so
 * they must be set before the drawing that uses them.
 */
#include "editorwindow/qt_canvas.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <vector>

// bits() detaches the image from shared copies, and the pointer is kept for the canvas's life, so
// the image must not be reassigned or detached meanwhile. FW and FH are declared before the clip
// fields, which lets those start from them.
TQtCanvas::TQtCanvas(QImage& target, int scale)
    : FImage(target), FBits(reinterpret_cast<uint32_t*>(target.bits())),
      FStride(target.bytesPerLine() / 4), FScale(std::max(scale, 1)), FW(target.width()),
      FH(target.height()), FClipX2(FW), FClipY2(FH), FBaseClipX2(FW) {}

void TQtCanvas::SetClip(const QRect& clip) {
    const QRect r =
        QRect(clip.topLeft() * FScale, clip.size() * FScale).intersected(QRect(0, 0, FW, FH));
    FClipX1 = r.left();
    FClipY1 = r.top();
    // Left plus width, not right(), which QRect defines as one less; the clip's far edges are
    // exclusive.
    FClipX2 = r.left() + r.width();
    FClipY2 = r.top() + r.height();
    // The new base also drops any narrowing left by LimitColumns.
    FBaseClipX1 = FClipX1;
    FBaseClipX2 = FClipX2;
    if (FTextPainter) FTextPainter->setClipRect(QRect(r.topLeft() / FScale, r.size() / FScale));
}

// Defined here, where QPainter is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
TQtCanvas::~TQtCanvas() = default;

// Cuts from the base columns each time, so calls do not add up and a later one can widen the clip
// again. At scale 2, columns 10 to 30 within a base of 0 to 100 give 20 to 60. The product is
// 64-bit so that a far-off column is clamped, not overflowed.
void TQtCanvas::LimitColumns(int left, int right) {
    const auto device = [this](int x) {
        return static_cast<int>(std::clamp<int64_t>(int64_t{x} * FScale, 0, FW));
    };
    FClipX1 = std::max(FBaseClipX1, device(left));
    FClipX2 = std::min(FBaseClipX2, device(right));
}

void TQtCanvas::Span(int x1, int y1, int x2, int y2, uint32_t pixel, TPenMode mode, bool dotted) {
    x1 *= FScale;
    y1 *= FScale;
    x2 *= FScale;
    y2 *= FScale;
    x1 = std::max(x1, FClipX1);
    y1 = std::max(y1, FClipY1);
    x2 = std::min(x2, FClipX2);
    y2 = std::min(y2, FClipY2);
    if (x1 >= x2 || y1 >= y2) return;
    if (!dotted && mode == TPenMode::Copy && x2 - x1 <= 4) {
        // The few columns of a short note or a pen band, row by row without a fill's setup.
        const int n = x2 - x1;
        // The end pointer is the same column y2 - y1 rows down, so stepping by the stride meets it
        // exactly.
        for (uint32_t *p = FBits + static_cast<qsizetype>(y1) * FStride + x1,
                      *end = p + static_cast<qsizetype>(y2 - y1) * FStride;
             p != end; p += FStride) {
            p[0] = pixel;
            if (n > 1) p[1] = pixel;
            if (n > 2) p[2] = pixel;
            if (n > 3) p[3] = pixel;
        }
        return;
    }
    for (int y = y1; y < y2; ++y) {
        uint32_t* row = FBits + static_cast<qsizetype>(y) * FStride;
        if (dotted) {
            // Draws the pixels whose x + y is even: from x1 = 5 in row 2 the first is 6. The
            // pattern hangs on the image, not on the span, so neighbouring spans and partial
            // repaints fit together.
            for (int x = x1 + ((x1 + y) & 1); x < x2; x += 2)
                row[x] = mode == TPenMode::Mask ? row[x] & pixel : pixel;
        } else if (mode == TPenMode::Mask) {
            for (int x = x1; x < x2; ++x)
                row[x] &= pixel;
        } else {
            std::fill(row + x1, row + x2, pixel);
        }
    }
}

// The right and bottom edges are exclusive. With pen width 3, x from 10 to 20 gives l = 9 and r =
// 21: the bands cover 9 to 11 and 18 to 20, centred on 10 and 19.
void TQtCanvas::Rectangle(int x1, int y1, int x2, int y2) {
    if (x2 <= x1 || y2 <= y1) return;
    const int w = FPenWidth, off = w / 2;
    // Pen bands on the outline (x1, y1)..(x2 - 1, y2 - 1), centred.
    const int l = x1 - off, t = y1 - off, r = x2 - 1 - off + w, b = y2 - 1 - off + w;
    if (FPenMode == TPenMode::Copy && FPenStyle == TPenStyle::Solid &&
        FBrushStyle == TBrushStyle::Solid) {
        // The common note rectangle: every pixel written once, row by row.
        const int s = FScale;
        const int cl = std::max(l * s, FClipX1), cr = std::min(r * s, FClipX2);
        const int ct = std::max(t * s, FClipY1), cb = std::min(b * s, FClipY2);
        if (cl >= cr || ct >= cb) return;
        // ir never falls below il, so a rectangle too narrow for an inside is all pen: with l =
        // 10, r = 11 and width 1 both become 11.
        const int il = std::clamp((l + w) * s, cl, cr), ir = std::clamp((r - w) * s, il, cr);
        const int it = (t + w) * s, ib = (b - w) * s;
        const uint32_t pen = FPenPixel, brush = FBrushPixel;
        for (int y = ct; y < cb; ++y) {
            uint32_t* row = FBits + static_cast<qsizetype>(y) * FStride;
            if (y < it || y >= ib) {
                for (int x = cl; x < cr; ++x)
                    row[x] = pen;
            } else {
                // One pass a row, pen at the sides and brush between: notes are narrow, and
                // three fills of a few pixels each cost more than the pixels.
                for (int x = cl; x < cr; ++x)
                    row[x] = x >= il && x < ir ? brush : pen;
            }
        }
        return;
    }
    // The brush fills only inside the bands, and the side bands leave the corners to the top and
    // bottom ones.
    if (FBrushStyle == TBrushStyle::Solid)
        Span(l + w, t + w, r - w, b - w, FBrushPixel, FPenMode, false);
    const bool dotted = FPenStyle == TPenStyle::Dot;
    Span(l, t, r, t + w, FPenPixel, FPenMode, dotted);
    Span(l, b - w, r, b, FPenPixel, FPenMode, dotted);
    Span(l, t + w, l + w, b - w, FPenPixel, FPenMode, dotted);
    Span(r - w, t + w, r, b - w, FPenPixel, FPenMode, dotted);
}

void TQtCanvas::FillRect(int x1, int y1, int x2, int y2) {
    Span(x1, y1, x2, y2, FBrushPixel, TPenMode::Copy, false);
}

// The end pixel is left out in either direction: 5 to 10 draws 5 to 9, and 10 to 5 draws 10 down
// to 6. A line to the current point draws nothing.
void TQtCanvas::LineTo(int x, int y) {
    const int w = FPenWidth, off = w / 2;
    const bool dotted = FPenStyle == TPenStyle::Dot;
    if (y == FCurY) {
        if (x > FCurX)
            Span(FCurX, y - off, x, y - off + w, FPenPixel, FPenMode, dotted);
        else
            Span(x + 1, y - off, FCurX + 1, y - off + w, FPenPixel, FPenMode, dotted);
    } else if (x == FCurX) {
        if (y > FCurY)
            Span(x - off, FCurY, x - off + w, y, FPenPixel, FPenMode, dotted);
        else
            Span(x - off, y + 1, x - off + w, FCurY + 1, FPenPixel, FPenMode, dotted);
    } else {
        // Diagonals (not used by the painting rules): a one-pixel line without its end point.
        const int dx = std::abs(x - FCurX), dy = -std::abs(y - FCurY);
        const int sx = FCurX < x ? 1 : -1, sy = FCurY < y ? 1 : -1;
        // Bresenham's error term, with dy held negative; pen width and dots are ignored here.
        int err = dx + dy, px = FCurX, py = FCurY;
        while (px != x || py != y) {
            Span(px, py, px + 1, py + 1, FPenPixel, FPenMode, false);
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                px += sx;
            }
            if (e2 <= dx) {
                err += dx;
                py += sy;
            }
        }
    }
    FCurX = x;
    FCurY = y;
}

void TQtCanvas::StretchImage(const TPixelImage& image, int sx, int sy, int sw, int sh, int dx,
                             int dy, int dw, int dh) {
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    dx *= FScale;
    dy *= FScale;
    dw *= FScale;
    dh *= FScale;
    const int x1 = std::max(dx, FClipX1), x2 = std::min(dx + dw, FClipX2);
    const int y1 = std::max(dy, FClipY1), y2 = std::min(dy + dh, FClipY2);
    if (x1 >= x2 || y1 >= y2) return;
    std::vector<int> columns(static_cast<std::size_t>(x2 - x1));
    for (int x = x1; x < x2; ++x) {
        // Measured from the unclipped dx, so a partial repaint picks the same source pixels as a
        // full one. With sx = 0, sw = 4 and dw = 8, offset 5 reads column 2.
        const int64_t c = sx + static_cast<int64_t>(x - dx) * sw / dw;
        columns[static_cast<std::size_t>(x - x1)] =
            static_cast<int>(std::clamp<int64_t>(c, 0, image.Width() - 1));
    }
    // No source row is -1, so the first row is always built before one is copied.
    int lastSource = -1;
    uint32_t* lastRow = nullptr;
    for (int y = y1; y < y2; ++y) {
        const int srcY = static_cast<int>(std::clamp<int64_t>(
            sy + static_cast<int64_t>(y - dy) * sh / dh, 0, image.Height() - 1));
        uint32_t* row = FBits + static_cast<qsizetype>(y) * FStride;
        if (srcY == lastSource) {
            // The same source row again: copy the row just made.
            std::copy(lastRow + x1, lastRow + x2, row + x1);
            continue;
        }
        const uint32_t* src = image.Row(srcY);
        for (int x = x1; x < x2; ++x)
            row[x] = 0xFF000000u | src[columns[static_cast<std::size_t>(x - x1)]];
        lastSource = srcY;
        lastRow = row;
    }
}

QFont TQtCanvas::FontOf(int height, bool bold) const {
    QFont f = FBaseFont;
    // Qt accepts only pixel sizes above zero.
    f.setPixelSize(std::max(height, 1));
    f.setBold(bold);
    return f;
}

// Once open, the painter stays until the canvas goes; it starts with the clip in force, divided
// back to logical units, and SetClip updates it afterwards.
QPainter& TQtCanvas::Painter() {
    if (!FTextPainter) {
        FTextPainter = std::make_unique<QPainter>(&FImage);
        FTextPainter->setRenderHint(QPainter::Antialiasing, false);
        FTextPainter->setBackgroundMode(Qt::TransparentMode);
        FTextPainter->setClipRect(QRect(FClipX1 / FScale, FClipY1 / FScale,
                                        (FClipX2 - FClipX1) / FScale,
                                        (FClipY2 - FClipY1) / FScale));
    }
    return *FTextPainter;
}

void TQtCanvas::Text(int x, int y, const std::string& text, int height, bool bold, uint32_t color) {
    QPainter& p = Painter();
    const QFont f = FontOf(height, bold);
    p.setFont(f);
    p.setPen(QColor::fromRgb(PixelOfColor(color)));
    // y is the top of the text, while drawText wants the baseline: y = 100 with an ascent of 12
    // draws at 112. Coordinates go in unscaled, so the image's device pixel ratio has to match the
    // scale.
    p.drawText(x, y + QFontMetrics(f).ascent(), QString::fromStdString(text));
}

int TQtCanvas::TextWidth(const std::string& text, int height, bool bold) {
    return QFontMetrics(FontOf(height, bold)).horizontalAdvance(QString::fromStdString(text));
}

int TQtCanvas::TextHeight(int height, bool bold) {
    return QFontMetrics(FontOf(height, bold)).height();
}
