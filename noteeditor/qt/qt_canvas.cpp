/*
 * Draws rectangles, lines and images by writing straight into a QImage's 32-bit pixels, and text
 * through a QPainter on the same image. Callers give unscaled coordinates; the pixel routines
 * multiply them by Scale and then cut them to a clip held in image pixels, with exclusive right
 * and bottom edges. SetClip has to keep that clip and the painter's in step, since the painter is
 * created only when text is first drawn. Pen, brush and current position persist between calls.
 */
#include "noteeditor/qt/qt_canvas.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <vector>

// Stride counts pixels, not bytes, so row arithmetic on Bits also holds for padded rows. The
// cached pointer is valid only while the image keeps its buffer. A scale below 1 becomes 1, which
// keeps the divisions by Scale defined.
TQtCanvas::TQtCanvas(QImage& target, int scale)
    : Image(target),
      Bits(reinterpret_cast<uint32_t*>(target.bits())),
      Stride(target.bytesPerLine() / 4),
      Scale(std::max(scale, 1)),
      W(target.width()),
      H(target.height()),
      ClipX2(W),
      ClipY2(H) {}

void TQtCanvas::SetClip(const QRect& clip) {
    // At scale 2 a clip at (10, 5) of 20 by 10 becomes (20, 10) of 40 by 20 before it is cut to
    // the image. A clip wholly outside gives zero width and height, so nothing is drawn.
    const QRect r = QRect(clip.topLeft() * Scale, clip.size() * Scale).intersected(QRect(0, 0, W, H));
    ClipX1 = r.left();
    ClipY1 = r.top();
    // Left plus width, because QRect::right() is one less than the exclusive edge the loops need.
    ClipX2 = r.left() + r.width();
    ClipY2 = r.top() + r.height();
    if (TextPainter) TextPainter->setClipRect(QRect(r.topLeft() / Scale, r.size() / Scale));
}

TQtCanvas::~TQtCanvas() = default;

void TQtCanvas::Span(int x1, int y1, int x2, int y2, uint32_t pixel, TPenMode mode, bool dotted) {
    x1 *= Scale;
    y1 *= Scale;
    x2 *= Scale;
    y2 *= Scale;
    x1 = std::max(x1, ClipX1);
    y1 = std::max(y1, ClipY1);
    x2 = std::min(x2, ClipX2);
    y2 = std::min(y2, ClipY2);
    if (x1 >= x2 || y1 >= y2) return;
    for (int y = y1; y < y2; ++y) {
        uint32_t* row = Bits + static_cast<qsizetype>(y) * Stride;
        if (dotted) {
            // Starts on the first x where x + y is even, so the dots follow the image's grid
            // wherever the clip cuts: x1 = 5 on row 2 starts at 6. Skipped pixels keep their
            // colour.
            for (int x = x1 + ((x1 + y) & 1); x < x2; x += 2) row[x] = mode == TPenMode::Mask ? row[x] & pixel : pixel;
        } else if (mode == TPenMode::Mask) {
            for (int x = x1; x < x2; ++x) row[x] &= pixel;
        } else {
            std::fill(row + x1, row + x2, pixel);
        }
    }
}

void TQtCanvas::Rectangle(int x1, int y1, int x2, int y2) {
    if (x2 <= x1 || y2 <= y1) return;
    // Width 3 on x1 = 10, x2 = 20 gives l = 9 and r = 21: the side bands cover 9..11 and 18..20,
    // centred on 10 and 19.
    const int w = PenWidth, off = w / 2;
    // Pen bands on the outline (x1, y1)..(x2 - 1, y2 - 1), centred.
    const int l = x1 - off, t = y1 - off, r = x2 - 1 - off + w, b = y2 - 1 - off + w;
    if (PenMode == TPenMode::Copy && PenStyle == TPenStyle::Solid && BrushStyle == TBrushStyle::Solid) {
        // The common note rectangle: every pixel written once, row by row.
        const int s = Scale;
        const int cl = std::max(l * s, ClipX1), cr = std::min(r * s, ClipX2);
        const int ct = std::max(t * s, ClipY1), cb = std::min(b * s, ClipY2);
        if (cl >= cr || ct >= cb) return;
        // The clamps keep cl <= il <= ir <= cr, so bands that overlap in a narrow rectangle or are
        // cut by the clip never give a reversed fill.
        const int il = std::clamp((l + w) * s, cl, cr), ir = std::clamp((r - w) * s, il, cr);
        for (int y = ct; y < cb; ++y) {
            uint32_t* row = Bits + static_cast<qsizetype>(y) * Stride;
            if (y < (t + w) * s || y >= (b - w) * s) {
                std::fill(row + cl, row + cr, PenPixel);
            } else {
                std::fill(row + cl, row + il, PenPixel);
                std::fill(row + il, row + ir, BrushPixel);
                std::fill(row + ir, row + cr, PenPixel);
            }
        }
        return;
    }
    // The fill stops at the bands, so under Mask the pen is not combined with a brush already
    // applied there.
    if (BrushStyle == TBrushStyle::Solid) Span(l + w, t + w, r - w, b - w, BrushPixel, PenMode, false);
    const bool dotted = PenStyle == TPenStyle::Dot;
    Span(l, t, r, t + w, PenPixel, PenMode, dotted);
    Span(l, b - w, r, b, PenPixel, PenMode, dotted);
    Span(l, t + w, l + w, b - w, PenPixel, PenMode, dotted);
    Span(r - w, t + w, r, b - w, PenPixel, PenMode, dotted);
}

void TQtCanvas::FillRect(int x1, int y1, int x2, int y2) { Span(x1, y1, x2, y2, BrushPixel, TPenMode::Copy, false); }

void TQtCanvas::LineTo(int x, int y) {
    const int w = PenWidth, off = w / 2;
    const bool dotted = PenStyle == TPenStyle::Dot;
    // The start point is painted and the end is not, hence the + 1 when going backwards: from 10
    // to 4 paints 5..10. Equal points paint nothing.
    if (y == CurY) {
        if (x > CurX) Span(CurX, y - off, x, y - off + w, PenPixel, PenMode, dotted);
        else Span(x + 1, y - off, CurX + 1, y - off + w, PenPixel, PenMode, dotted);
    } else if (x == CurX) {
        if (y > CurY) Span(x - off, CurY, x - off + w, y, PenPixel, PenMode, dotted);
        else Span(x - off, y + 1, x - off + w, CurY + 1, PenPixel, PenMode, dotted);
    } else {
        // Diagonals (not used by the painting rules): a one-pixel line without its end point.
        const int dx = std::abs(x - CurX), dy = -std::abs(y - CurY);
        const int sx = CurX < x ? 1 : -1, sy = CurY < y ? 1 : -1;
        int err = dx + dy, px = CurX, py = CurY;
        while (px != x || py != y) {
            Span(px, py, px + 1, py + 1, PenPixel, PenMode, false);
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
    CurX = x;
    CurY = y;
}

void TQtCanvas::StretchImage(const TPixelImage& image, int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh) {
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    dx *= Scale;
    dy *= Scale;
    dw *= Scale;
    dh *= Scale;
    const int x1 = std::max(dx, ClipX1), x2 = std::min(dx + dw, ClipX2);
    const int y1 = std::max(dy, ClipY1), y2 = std::min(dy + dh, ClipY2);
    if (x1 >= x2 || y1 >= y2) return;
    std::vector<int> columns(static_cast<std::size_t>(x2 - x1));
    for (int x = x1; x < x2; ++x) {
        // Measured from the unclipped dx, so clipping does not shift the picture: with sw = 4 and
        // dw = 8, offset 5 reads sx + 2. Source positions outside the image repeat its edge
        // column.
        const int64_t c = sx + static_cast<int64_t>(x - dx) * sw / dw;
        columns[static_cast<std::size_t>(x - x1)] = static_cast<int>(std::clamp<int64_t>(c, 0, image.Width() - 1));
    }
    int lastSource = -1;
    uint32_t* lastRow = nullptr;
    for (int y = y1; y < y2; ++y) {
        const int srcY = static_cast<int>(std::clamp<int64_t>(sy + static_cast<int64_t>(y - dy) * sh / dh, 0, image.Height() - 1));
        uint32_t* row = Bits + static_cast<qsizetype>(y) * Stride;
        if (srcY == lastSource) {
            // The same source row again: copy the row just made.
            std::copy(lastRow + x1, lastRow + x2, row + x1);
            continue;
        }
        const uint32_t* src = image.Row(srcY);
        for (int x = x1; x < x2; ++x) row[x] = 0xFF000000u | src[columns[static_cast<std::size_t>(x - x1)]];
        lastSource = srcY;
        lastRow = row;
    }
}

// Measuring and drawing both build their font here, so the widths agree with what Text paints.
QFont TQtCanvas::FontOf(int height, bool bold) const {
    QFont f = BaseFont;
    f.setPixelSize(std::max(height, 1));
    f.setBold(bold);
    return f;
}

QPainter& TQtCanvas::Painter() {
    if (!TextPainter) {
        TextPainter = std::make_unique<QPainter>(&Image);
        TextPainter->setRenderHint(QPainter::Antialiasing, false);
        TextPainter->setBackgroundMode(Qt::TransparentMode);
        TextPainter->setClipRect(QRect(ClipX1 / Scale, ClipY1 / Scale, (ClipX2 - ClipX1) / Scale, (ClipY2 - ClipY1) / Scale));
    }
    return *TextPainter;
}

void TQtCanvas::Text(int x, int y, const std::string& text, int height, bool bold, uint32_t color) {
    QPainter& p = Painter();
    const QFont f = FontOf(height, bold);
    p.setFont(f);
    p.setPen(QColor::fromRgb(PixelOfColor(color)));
    // y is the top of the text, while drawText takes the baseline.
    p.drawText(x, y + QFontMetrics(f).ascent(), QString::fromStdString(text));
}

int TQtCanvas::TextWidth(const std::string& text, int height, bool bold) {
    return QFontMetrics(FontOf(height, bold)).horizontalAdvance(QString::fromStdString(text));
}

int TQtCanvas::TextHeight(int height, bool bold) { return QFontMetrics(FontOf(height, bold)).height(); }
