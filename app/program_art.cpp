/*
 * Draws the pictures with QPainter from fixed coordinates and a small set of colours, with no
 * image files. Draw supplies a transparent, antialiased canvas and turns it into a pixmap, and
 * most pictures are a paint function handed to it. DrawNoteRoll is the motif shared by the program
 * icon, the start-up logo and the About picture, and it scales to the rectangle it gets. DrawnIcon
 * repeats one paint function at several sizes, which is how CommandIcon makes its icons.
 */
#include "app/program_art.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace {

using art::Amber;
using art::Ink;
using art::Paper;
using art::Teal;

// A little piano roll: a few note bars over key stripes, in the given rectangle.
void DrawNoteRoll(QPainter& p, const QRectF& r) {
    // Everything below is a fraction of the rectangle, so the same roll fits a small icon and a
    // large picture. The painter's pen and brush are changed and not restored; callers set their
    // own again before drawing on.
    const int rows = 6;
    const qreal rowHeight = r.height() / rows;
    for (int i = 0; i < rows; ++i) {
        const QRectF stripe(r.left(), r.top() + i * rowHeight, r.width(), rowHeight);
        p.fillRect(stripe, i % 2 ? QColor(0xe4, 0xf1, 0xf3) : QColor(0xf4, 0xfa, 0xfb));
    }
    struct Bar {
        qreal start, length;
        int row;
        bool accent;
    };
    // Start and length are fractions of the width, row counts from the top. In a rectangle at (60,
    // 50) of 180 x 130 the second bar starts at 60 + 0.30 * 180 = 114 and is 0.22 * 180 = 39.6
    // wide.
    const Bar bars[] = {{0.05, 0.30, 4, false}, {0.30, 0.22, 2, true}, {0.50, 0.35, 3, false},
                        {0.12, 0.18, 0, false}, {0.70, 0.25, 1, true}, {0.40, 0.15, 5, false}};
    // The outline grows with the roll but never gets thinner than one unit: a height of 130 gives
    // about 2.2, a height of 20 gives 1.
    p.setPen(QPen(Ink, std::max<qreal>(1.0, r.height() / 60.0)));
    for (const Bar& b : bars) {
        const QRectF note(r.left() + b.start * r.width(),
                          r.top() + b.row * rowHeight + rowHeight * 0.15, b.length * r.width(),
                          rowHeight * 0.7);
        p.setBrush(b.accent ? Amber : Teal);
        p.drawRoundedRect(note, rowHeight * 0.2, rowHeight * 0.2);
    }
}

QPixmap Draw(int w, int h, const std::function<void(QPainter&)>& paint) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    // Painting has to be finished before the image is converted.
    p.end();
    return QPixmap::fromImage(image);
}

} // namespace

// Works on a QImage throughout, since a QPixmap would need a running GUI application.
QImage ProgramIconImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // All measures derive from size. For 32 the margin is 2, the body 28 x 28, and the roll, inset
    // by 4 on each side, 20 x 20.
    const qreal m = size / 16.0;
    QRectF body(m, m, size - 2 * m, size - 2 * m);
    p.setPen(Qt::NoPen);
    p.setBrush(Ink);
    p.drawRoundedRect(body, size / 6.0, size / 6.0);
    DrawNoteRoll(p, body.adjusted(size / 8.0, size / 8.0, -size / 8.0, -size / 8.0));
    return image;
}

QIcon ProgramIcon() {
    QIcon icon;
    // Each size is drawn anew rather than scaled from one image, so the small icons keep their
    // outline of at least one pixel.
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(ProgramIconImage(size)));
    return icon;
}

QPixmap StartupLogoPicture() {
    return Draw(300, 311, [](QPainter& p) {
        p.fillRect(0, 0, 300, 311, QColor(128, 255, 255));
        p.setPen(Qt::NoPen);
        p.setBrush(Ink);
        p.drawRoundedRect(QRectF(40, 30, 220, 170), 24, 24);
        DrawNoteRoll(p, QRectF(60, 50, 180, 130));
        // The roll left its own wider pen and a brush behind; text takes its colour from the pen.
        p.setPen(Ink);
        QFont title(QStringLiteral("Sans Serif"), 22, QFont::Bold);
        p.setFont(title);
        p.drawText(QRectF(0, 210, 300, 40), Qt::AlignCenter, QStringLiteral("Tavo"));
        QFont sub(QStringLiteral("Sans Serif"), 13);
        p.setFont(sub);
        p.drawText(QRectF(0, 248, 300, 30), Qt::AlignCenter, QStringLiteral("MIDI Editor"));
    });
}

QPixmap AboutPicture() {
    return Draw(550, 349, [](QPainter& p) {
        QLinearGradient sky(0, 0, 0, 349);
        sky.setColorAt(0, QColor(0xe8, 0xf7, 0xf8));
        sky.setColorAt(1, QColor(0xc9, 0xe9, 0xec));
        p.fillRect(0, 0, 550, 349, sky);
        // The opacity applies to the roll only and must go back to 1 before the line, which would
        // otherwise be faint too.
        p.setOpacity(0.35);
        DrawNoteRoll(p, QRectF(330, 120, 190, 130));
        p.setOpacity(1.0);
        p.setPen(QPen(Teal, 3));
        p.drawLine(20, 300, 530, 300);
    });
}

QPixmap BackgroundTile() {
    return Draw(126, 126, [](QPainter& p) {
        p.fillRect(0, 0, 126, 126, QColor(0x6c, 0x8a, 0x9e));
        p.setPen(QPen(QColor(0x7d, 0x9a, 0xad), 1));
        // The spacing divides the tile height, 126 = 7 * 18, so the line after the last one at 108
        // is the first of the tile below and the pattern repeats without a jump. The bars sit
        // between the lines: one from 21 to 33 has 3 units to the lines at 18 and 36.
        for (int y = 0; y < 126; y += 18)
            p.drawLine(0, y, 126, y);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x82, 0xa3, 0xb5));
        p.drawRoundedRect(QRectF(8, 21, 40, 12), 4, 4);
        p.drawRoundedRect(QRectF(58, 57, 52, 12), 4, 4);
        p.drawRoundedRect(QRectF(30, 93, 34, 12), 4, 4);
    });
}

QPixmap ToolbarLogoPicture() {
    return QPixmap::fromImage(ProgramIconImage(32));
}

QPainterPath PageOutline(const QRectF& r, qreal fold) {
    QPainterPath path;
    // Runs clockwise from the upper left. For the rectangle (5, 2, 15, 20) and a fold of 5 the cut
    // corner goes from (15, 2) to (20, 7). The fold should not exceed the width or height.
    path.moveTo(r.topLeft());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.bottomRight());
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    return path;
}

QIcon DrawnIcon(qreal grid, std::initializer_list<int> sizes,
                const std::function<void(QPainter&)>& paint) {
    QIcon icon;
    for (int size : sizes)
        icon.addPixmap(Draw(size, size, [&](QPainter& p) {
            // Scaling comes before paint, so pen widths scale as well: on a grid of 24, size 48
            // has a factor of 2 and a pen of 1.4 comes out 2.8 pixels wide.
            p.scale(size / grid, size / grid);
            paint(p);
        }));
    return icon;
}

QIcon CommandIcon(TCommandPicture picture) {
    return DrawnIcon(24, {24, 32, 48, 64}, [picture](QPainter& p) {
        p.setPen(QPen(Ink, 1.4));
        // Outlines the sheet with the current pen, so it must be called before a case switches the
        // pen off or changes its colour.
        auto page = [&p](QColor fill) {
            p.setBrush(fill);
            p.drawPath(PageOutline(QRectF(5, 2, 15, 20), 5));
        };
        switch (picture) {
        case TCommandPicture::New:
        case TCommandPicture::Document:
            page(Paper);
            p.setPen(Qt::NoPen);
            p.setBrush(Teal);
            p.drawRoundedRect(QRectF(8, 9, 7, 3), 1, 1);
            p.setBrush(Amber);
            p.drawRoundedRect(QRectF(10, 15, 7, 3), 1, 1);
            break;
        case TCommandPicture::Open:
            p.setBrush(Amber);
            p.drawRoundedRect(QRectF(2, 6, 20, 15), 2, 2);
            p.setBrush(QColor(0xf7, 0xc7, 0x7a));
            p.drawRoundedRect(QRectF(5, 10, 17, 11), 2, 2);
            break;
        case TCommandPicture::Save:
            p.setBrush(Teal);
            p.drawRoundedRect(QRectF(3, 3, 18, 18), 2, 2);
            p.setBrush(Paper);
            p.drawRect(QRectF(7, 3, 10, 7));
            p.drawRect(QRectF(6, 13, 12, 8));
            break;
        case TCommandPicture::Close:
            page(Paper);
            p.setPen(QPen(art::Red, 2.2));
            p.drawLine(QPointF(9, 10), QPointF(16, 17));
            p.drawLine(QPointF(16, 10), QPointF(9, 17));
            break;
        case TCommandPicture::Arrange:
            p.setBrush(Paper);
            p.drawRect(QRectF(2, 3, 9, 7));
            p.drawRect(QRectF(13, 3, 9, 7));
            p.drawRect(QRectF(4, 13, 9, 7));
            p.drawRect(QRectF(15, 13, 7, 7));
            break;
        }
    });
}
