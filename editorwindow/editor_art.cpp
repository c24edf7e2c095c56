/*
 * Paints the icons for the editor's commands and track toggles. The first valid request goes
 * through AllPictures, which builds the whole set in one go; later requests only copy an icon out
 * of the cache. For each command that HasPicture accepts, Drawn hands DrawnIcon a callback that
 * ends in DrawCommand, where one switch composes the picture from the small shape helpers. Apart
 * from Pencil, the helpers leave the painter's pen and brush as they last set them, so the order
 * of calls within a picture decides its colours as well as what covers what. The application
 * object must exist before the first request.
 */
#include "editorwindow/editor_art.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <array>
#include <cmath>
#include <numbers>
#include <tuple>

#include "app/program_art.h"

namespace {

using C = TCommandId;
using namespace art;

// Every picture is drawn on a 16 x 16 grid; lines of one unit lie on half units, so the small
// size and its double are drawn on whole pixels.
constexpr qreal Grid = 16;

// Note bars in the selection, align and quantize pictures take this colour, while a plain note, as
// in the copy or transpose picture, is Teal.
const QColor Selected = Amber;
// Fill of the bar that stands for the unselected note in the SelectionInverse picture, beside one
// in the Selected colour.
const QColor Shade(0xe8, 0xf1, 0xf3);
const QColor Rubber(0xe8, 0x7a, 0x7a);

// Round caps and joins let a stroke reach half its width beyond its end points. Where that would
// blur a plus, a minus or a bar line, the pictures build their own pen with a flat cap.
QPen InkPen(qreal width = 1.0) {
    return QPen(Ink, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Leaves the ink pen and the given fill on the painter, so a shape drawn next without its own
// brush is filled like the note.
void NoteBar(QPainter& p, const QRectF& r, const QColor& fill) {
    p.setPen(InkPen());
    p.setBrush(fill);
    p.drawRoundedRect(r, 1, 1);
}

void Polygon(QPainter& p, std::initializer_list<QPointF> points, const QColor& fill,
             const QPen& pen) {
    p.setPen(pen);
    p.setBrush(fill);
    p.drawPolygon(QPolygonF(QList<QPointF>(points)));
}

// The triangle's tip is the middle of the right edge of r: for (3.5, 2, 10, 12) the corners are
// (3.5, 2), (13.5, 8) and (3.5, 14).
void Play(QPainter& p, const QRectF& r) {
    Polygon(p, {r.topLeft(), QPointF(r.right(), r.center().y()), r.bottomLeft()}, Green,
            QPen(Green.darker(140), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

void Page(QPainter& p) {
    p.setPen(InkPen());
    p.setBrush(Paper);
    p.drawPath(PageOutline(QRectF(2.5, 1.5, 11, 13), 3.5));
}

// The handle comes first so that the filled lens covers its rounded inner end. The zoom pictures
// place their signs by the lens centre (6.5, 6.5), so moving the lens means moving those lines
// too.
void Magnifier(QPainter& p) {
    p.setPen(QPen(Ink, 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10.5, 10.5), QPointF(14, 14));
    p.setPen(InkPen(1.4));
    p.setBrush(Paper);
    p.drawEllipse(QPointF(6.5, 6.5), 4.8, 4.8);
}

void Speaker(QPainter& p) {
    Polygon(p, {{1.5, 5.5}, {4.5, 5.5}, {8.5, 2}, {8.5, 14}, {4.5, 10.5}, {1.5, 10.5}}, Ink,
            InkPen());
}

// Sets only the pen. The two diagonals run from corner to corner of r, and their round caps stick
// out by half the width.
void Cross(QPainter& p, const QRectF& r, qreal width = 1.8) {
    p.setPen(QPen(Red, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
}

// The brush is cleared so that a fill left over from an earlier shape does not cover what lies
// inside the frame.
void DashedFrame(QPainter& p, const QRectF& r) {
    p.setPen(QPen(Ink, 1, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
}

// A round badge in the lower right corner: a plus, a minus or a half-filled disc.
enum class TBadge { Plus, Minus, Half, Star };
// The disc is filled and spans 8.5 to 15.5 both ways, hiding whatever is below it. The badge
// therefore has to be drawn last, over a picture that keeps nothing important in that corner.
void DrawBadge(QPainter& p, TBadge badge) {
    const QPointF c(12, 12);
    p.setPen(InkPen());
    p.setBrush(Paper);
    p.drawEllipse(c, 3.5, 3.5);
    switch (badge) {
    case TBadge::Plus:
    case TBadge::Minus:
        p.setPen(QPen(badge == TBadge::Plus ? Green : Red, 1.6, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(9.8, 12), QPointF(14.2, 12));
        if (badge == TBadge::Plus) p.drawLine(QPointF(12, 9.8), QPointF(12, 14.2));
        break;
    case TBadge::Half: {
        QPainterPath half;
        half.moveTo(c);
        // Qt counts arc angles counter-clockwise from three o'clock, so 90 plus a sweep of 180
        // runs from the top over the left side to the bottom. Having started at the centre, the
        // closed path fills the left half.
        half.arcTo(QRectF(c.x() - 3.5, c.y() - 3.5, 7, 7), 90, 180);
        half.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(Ink);
        p.drawPath(half);
        break;
    }
    case TBadge::Star: {
        QPolygonF star;
        for (int i = 0; i < 10; ++i) {
            // Even points lie on the outer radius and odd ones on the inner, which gives five tips
            // from ten points.
            const qreal r = i % 2 ? 1.2 : 2.8;
            // Starts straight up and moves 36 degrees per point. The sine is subtracted below
            // because y grows downwards: point 0 lands at (12, 9.2), the top tip.
            const qreal a = std::numbers::pi / 2 + i * std::numbers::pi / 5;
            star << QPointF(c.x() + r * std::cos(a), c.y() - r * std::sin(a));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(Amber.darker(115));
        p.drawPolygon(star);
        break;
    }
    }
}

void Keyboard(QPainter& p, const QRectF& r) {
    p.setPen(InkPen());
    p.setBrush(Paper);
    p.drawRect(r);
    // Four white keys of equal width share the rectangle: a width of 13 gives keys of 3.25, with
    // dividers at 3.25, 6.5 and 9.75 from the left edge.
    const qreal key = r.width() / 4;
    for (int i = 1; i < 4; ++i)
        p.drawLine(QPointF(r.left() + i * key, r.top()), QPointF(r.left() + i * key, r.bottom()));
    p.setBrush(Ink);
    // Black keys sit centred on the first two dividers only, each 0.6 of a white key wide and 0.6
    // of the height. They come after the dividers so that they cover their upper part.
    for (int i : {1, 2})
        p.drawRect(QRectF(r.left() + i * key - key * 0.3, r.top(), key * 0.6, r.height() * 0.6));
}

// Draws two and a half sine periods as 24 short segments, swelling from nothing to full height and
// back. The curve stays within r, since neither factor exceeds 1.
void Wave(QPainter& p, const QRectF& r) {
    QPainterPath path;
    path.moveTo(r.left(), r.center().y());
    const int steps = 24;
    for (int i = 1; i <= steps; ++i) {
        const qreal t = qreal(i) / steps;
        // Zero at both ends and 1 in the middle, so the line starts and finishes on the centre
        // line. At t = 0.5 the inner sine is also 1 and the curve touches the top of r.
        const qreal envelope = std::sin(t * std::numbers::pi);
        path.lineTo(r.left() + t * r.width(),
                    r.center().y() -
                        envelope * r.height() / 2 * std::sin(t * 5 * std::numbers::pi));
    }
    p.setPen(QPen(Teal.darker(120), 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

// A curved arrow turning left (undo); the caller mirrors it for redo.
void TurnArrow(QPainter& p) {
    QPainterPath arc;
    const QRectF circle(4, 4.5, 9, 9);
    // Puts the path's start on the circle; without it arcTo would first draw a line from the
    // origin to the arc.
    arc.arcMoveTo(circle, -50);
    // From -50 degrees the sweep of 230 ends at 180, the leftmost point (4, 9). The arrow head
    // below is centred on x = 4 to cover that end, so a change to the angles or the circle has to
    // move it too.
    arc.arcTo(circle, -50, 230);
    p.setPen(InkPen(1.8));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arc);
    Polygon(p, {{1.2, 8}, {6.8, 8}, {4, 12}}, Ink, InkPen(0.8));
}

void Funnel(QPainter& p) {
    Polygon(p, {{1.5, 2.5}, {13.5, 2.5}, {8.8, 7.8}, {8.8, 13.5}, {6.2, 12}, {6.2, 7.8}}, Teal,
            InkPen());
}

void GoToEnd(QPainter& p) { // the first selected note: a bar at the left, the arrow pointing at it
    p.setPen(InkPen(1.4));
    p.drawLine(QPointF(1.5, 3), QPointF(1.5, 13));
    NoteBar(p, QRectF(2.5, 6, 5, 4), Selected);
    Polygon(p, {{14.5, 3.5}, {14.5, 12.5}, {9, 8}}, Ink, InkPen());
}

// Drawn lying flat with its tip to the left, then turned. The saved state keeps the move and the
// rotation, as well as pen and brush, from reaching later shapes.
void Pencil(QPainter& p) {
    p.save();
    p.translate(9.5, 6.5);
    // Negative angles turn counter-clockwise on screen, so the tip at (-7.5, 0) ends up near (4.2,
    // 11.8), at the lower left. In the NewNoteMode picture that is on the note bar.
    p.rotate(-45);
    p.setPen(InkPen());
    p.setBrush(Amber);
    p.drawRect(QRectF(-4, -2, 8.5, 4));
    Polygon(p, {{-4, -2}, {-7.5, 0}, {-4, 2}}, Paper, InkPen());
    p.setBrush(Ink);
    p.drawEllipse(QPointF(-7.2, 0), 0.6, 0.6);
    p.restore();
}

void Pointer(QPainter& p) {
    Polygon(p, {{4, 1.5}, {4, 13}, {6.8, 10.4}, {8.8, 14.5}, {10.6, 13.6}, {8.6, 9.6}, {12.3, 9.4}},
            Paper, InkPen());
}

void Eye(QPainter& p) {
    QPainterPath almond;
    almond.moveTo(1, 8);
    // A quadratic curve passes only halfway to its control point: with the control at y = 1 the
    // lid peaks at 4.5, and the lower one reaches 11.5, leaving room for the iris of radius 2.7.
    almond.quadTo(8, 1, 15, 8);
    almond.quadTo(8, 15, 1, 8);
    p.setPen(InkPen());
    p.setBrush(Paper);
    p.drawPath(almond);
    p.setBrush(Teal);
    p.drawEllipse(QPointF(8, 8), 2.7, 2.7);
    p.setPen(Qt::NoPen);
    p.setBrush(Ink);
    p.drawEllipse(QPointF(8, 8), 1.1, 1.1);
}

// Both lines keep to the left part of the grid, leaving the right side free for the cross or the
// badge that tells DeleteBar from InsertBar. The solid line is two units wide, hence centred on a
// whole unit: it covers 4 to 6.
void BarLine(QPainter& p) {
    p.setPen(QPen(Ink, 2, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(5, 1), QPointF(5, 15));
    p.setPen(QPen(Ink, 1, Qt::DotLine));
    p.drawLine(QPointF(1.5, 1), QPointF(1.5, 15));
}

// Paints one picture in grid units. Commands with the same meaning share a case. A command that
// HasPicture accepts but that has no case here gets an icon with nothing painted on it, so the two
// switches must be kept in step.
void DrawCommand(QPainter& p, TCommandId id) {
    switch (id) {
    case C::Undo:
        TurnArrow(p);
        break;
    case C::Redo:
        // Together with the scale this maps x to 16 - x, so the arrow head at x = 4 moves to 12
        // and half units stay half units. The mirroring is not undone, so whatever is added later
        // in this case is mirrored as well.
        p.translate(Grid, 0);
        p.scale(-1, 1);
        TurnArrow(p);
        break;
    case C::BufCut:
        p.setPen(InkPen(1.4));
        // The blades go first because the filled finger rings then hide their lower ends.
        p.drawLine(QPointF(5.6, 10), QPointF(11, 1.5));
        p.drawLine(QPointF(10.4, 10), QPointF(5, 1.5));
        p.setPen(QPen(Red, 1.5));
        p.setBrush(Paper);
        p.drawEllipse(QPointF(4.5, 12), 2.4, 2.4);
        p.drawEllipse(QPointF(11.5, 12), 2.4, 2.4);
        break;
    case C::BufCopy:
        p.setPen(InkPen());
        p.setBrush(Paper);
        p.drawRect(QRectF(1.5, 1.5, 8, 10));
        p.drawRect(QRectF(6.5, 4.5, 8, 10));
        NoteBar(p, QRectF(8, 8, 5, 3), Teal);
        break;
    case C::BufPaste:
    case C::BufPopupPaste:
        p.setPen(InkPen());
        p.setBrush(Amber);
        p.drawRoundedRect(QRectF(1.5, 2.5, 11, 12), 1, 1);
        p.setBrush(Ink);
        p.drawRect(QRectF(4.5, 1.5, 5, 2.5));
        p.setBrush(Paper);
        p.drawRect(QRectF(6.5, 6.5, 8, 8));
        NoteBar(p, QRectF(8, 9, 5, 3), Teal);
        break;
    case C::DeleteNote:
        NoteBar(p, QRectF(1.5, 5.5, 13, 5), Teal);
        Cross(p, QRectF(5, 4, 6, 8));
        break;
    case C::MuteNote:
        Speaker(p);
        Cross(p, QRectF(10.5, 5.5, 4, 5), 1.6);
        break;
    case C::EditNote:
        Page(p);
        NoteBar(p, QRectF(4.5, 4.5, 6, 3), Teal);
        p.setPen(InkPen());
        p.drawLine(QPointF(4.5, 10.5), QPointF(11.5, 10.5));
        p.drawLine(QPointF(4.5, 12.5), QPointF(9.5, 12.5));
        break;
    case C::EditNAttr:
        Page(p);
        NoteBar(p, QRectF(4.5, 4.5, 6, 3), Teal);
        DrawBadge(p, TBadge::Star);
        break;
    case C::Transpose:
        NoteBar(p, QRectF(1.5, 6, 7, 4), Teal);
        Polygon(p, {{12, 1}, {15, 5}, {9, 5}}, Ink, InkPen(0.8));
        Polygon(p, {{12, 15}, {15, 11}, {9, 11}}, Ink, InkPen(0.8));
        p.setPen(InkPen(1.4));
        p.drawLine(QPointF(12, 5), QPointF(12, 11));
        break;
    case C::EditRelativeVelocity:
        p.setPen(InkPen());
        p.setBrush(Teal);
        // Each bar is 3 units taller than the one before and starts 3 higher, so all of them stand
        // on y = 14.5; the last runs from 2.5 to 14.5.
        for (int i = 0; i < 4; ++i)
            p.drawRect(QRectF(1.5 + i * 3.5, 11.5 - i * 3, 2.5, 3 + i * 3));
        break;
    case C::AlignLeft:
    case C::AlignEnds: {
        const bool left = id == C::AlignLeft;
        p.setPen(InkPen(1.4));
        p.drawLine(QPointF(left ? 1.5 : 14.5, 1), QPointF(left ? 1.5 : 14.5, 15));
        // The three bars share one edge and differ in the other. For AlignEnds the left side is
        // 13.5 minus the width, so a bar of 8 runs from 5.5 to 13.5, one unit short of the rule at
        // 14.5.
        const qreal widths[] = {8, 11, 5};
        for (int i = 0; i < 3; ++i)
            NoteBar(p, QRectF(left ? 2.5 : 13.5 - widths[i], 2 + i * 4.5, widths[i], 3), Selected);
        break;
    }
    case C::Quantize:
        p.setPen(QPen(Ink, 1, Qt::DotLine));
        for (qreal x : {2.5, 7.5, 12.5})
            p.drawLine(QPointF(x, 1), QPointF(x, 15));
        // Every bar starts on one of the dotted lines, 2.5 or 7.5, while its end may fall between
        // them, as the second one does at 13.5.
        NoteBar(p, QRectF(2.5, 2.5, 5, 3), Selected);
        NoteBar(p, QRectF(7.5, 7, 6, 3), Selected);
        NoteBar(p, QRectF(2.5, 11.5, 10, 3), Selected);
        break;

    case C::EditMode:
        Pointer(p);
        break;
    case C::DeleteMode:
        // Only the two halves of the rubber are turned; the restore brings back the upright grid
        // for the level line under them.
        p.save();
        p.translate(8, 7.5);
        p.rotate(-40);
        p.setPen(InkPen());
        p.setBrush(Rubber);
        p.drawRoundedRect(QRectF(-6.5, -3, 6.5, 6), 1, 1);
        p.setBrush(Paper);
        p.drawRoundedRect(QRectF(0, -3, 6.5, 6), 1, 1);
        p.restore();
        p.setPen(InkPen());
        p.drawLine(QPointF(1.5, 14.5), QPointF(14.5, 14.5));
        break;
    case C::NewNoteMode:
        NoteBar(p, QRectF(1.5, 11.5, 8, 3), Teal);
        Pencil(p);
        break;
    case C::PlayToolMode:
        Speaker(p);
        p.setPen(QPen(Teal.darker(130), 1.4, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // drawArc takes sixteenths of a degree. From -55 with a span of 110 the arc is centred on
        // three o'clock and opens away from the speaker.
        p.drawArc(QRectF(6, 4.5, 6, 7), -55 * 16, 110 * 16);
        p.drawArc(QRectF(5, 2, 10, 12), -55 * 16, 110 * 16);
        break;
    case C::GlueMode:
        NoteBar(p, QRectF(1.5, 6, 7, 4), Teal);
        NoteBar(p, QRectF(7.5, 6, 7, 4), Teal);
        p.setPen(InkPen());
        p.setBrush(Amber);
        p.drawEllipse(QPointF(8, 8), 2.6, 2.6);
        break;

    case C::SelectAll:
    case C::ResetSelection:
    case C::SelectionInverse:
        DashedFrame(p, QRectF(1.5, 1.5, 13, 13));
        // ResetSelection keeps the empty frame. SelectAll shows both notes selected, and
        // SelectionInverse only the upper one.
        if (id != C::ResetSelection) {
            NoteBar(p, QRectF(3.5, 4, 7, 3), Selected);
            NoteBar(p, QRectF(5.5, 9, 7, 3), id == C::SelectAll ? Selected : Shade);
        }
        break;
    case C::FocusOnFirstInSelection:
        GoToEnd(p);
        break;
    case C::FocusOnLastInSelection:
        p.translate(Grid, 0);
        p.scale(-1, 1);
        GoToEnd(p);
        break;
    case C::FilterSelectionSel:
        Funnel(p);
        break;
    case C::FilterSelectionAdd:
        Funnel(p);
        DrawBadge(p, TBadge::Plus);
        break;
    case C::FilterSelectionNarrow:
        Funnel(p);
        DrawBadge(p, TBadge::Minus);
        break;
    case C::ToggleSelectionMode:
        DashedFrame(p, QRectF(1.5, 1.5, 10, 10));
        NoteBar(p, QRectF(3.5, 4.5, 6, 3), Selected);
        DrawBadge(p, TBadge::Plus);
        break;

    case C::Play:
    case C::StartStopPlay:
        Play(p, QRectF(3.5, 2, 10, 12));
        break;
    case C::PlayStop:
        p.setPen(QPen(Red.darker(130), 1));
        p.setBrush(Red);
        p.drawRoundedRect(QRectF(3.5, 3.5, 9, 9), 1, 1);
        break;
    case C::PlayAll:
    case C::SetStartPlayModeAll:
        NoteBar(p, QRectF(1.5, 11.5, 13, 3), Teal);
        Play(p, QRectF(4, 1.5, 8, 8));
        break;
    case C::PlayScreen:
    case C::SetStartPlayModeScreen:
        p.setPen(InkPen());
        p.setBrush(Paper);
        p.drawRect(QRectF(1.5, 2.5, 13, 9));
        p.drawLine(QPointF(5, 14.5), QPointF(11, 14.5));
        p.drawLine(QPointF(8, 11.5), QPointF(8, 14.5));
        Play(p, QRectF(6, 4.5, 5, 5));
        break;
    case C::PlaySelected:
    case C::SetStartPlayModeSelection:
        p.setPen(QPen(Selected.darker(130), 1, Qt::DashLine));
        // An alpha of 70 out of 255 leaves the fill about a quarter opaque, a tint behind the play
        // triangle.
        p.setBrush(QColor(Selected.red(), Selected.green(), Selected.blue(), 70));
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        Play(p, QRectF(5, 4, 7, 8));
        break;
    case C::PlayMIDIMode:
        Keyboard(p, QRectF(1.5, 3.5, 13, 9));
        break;
    case C::PlayMIDISlowMode:
        Keyboard(p, QRectF(0.5, 1.5, 12, 8));
        p.setPen(InkPen());
        p.setBrush(Paper);
        p.drawEllipse(QPointF(11.5, 11.5), 4, 4);
        p.drawLine(QPointF(11.5, 11.5), QPointF(11.5, 9));
        p.drawLine(QPointF(11.5, 11.5), QPointF(13.5, 11.5));
        break;
    case C::PlaySourceMode:
        Wave(p, QRectF(1, 3, 14, 10));
        break;
    case C::PlayBothMode:
        Wave(p, QRectF(1, 1, 14, 7));
        Keyboard(p, QRectF(2.5, 8.5, 11, 6));
        break;
    case C::LoopPlayMode: {
        QPainterPath arc;
        const QRectF circle(2.5, 2.5, 11, 11);
        arc.arcMoveTo(circle, 60);
        // The sweep of 270 from 60 leaves a gap of 90 degrees at the right. The arrow head sits at
        // the start of the arc, near (10.8, 3.2), and points right, so the loop reads as clockwise
        // although the path is drawn the other way.
        arc.arcTo(circle, 60, 270);
        p.setPen(QPen(Teal.darker(130), 1.8, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(arc);
        Polygon(p, {{7.5, 0.5}, {11.5, 3.3}, {7.5, 6}}, Teal.darker(130),
                QPen(Teal.darker(130), 0.8));
        break;
    }
    case C::TappingMode:
        Polygon(p, {{3.5, 14.5}, {12.5, 14.5}, {10, 1.5}, {6, 1.5}}, Amber, InkPen());
        p.setPen(InkPen(1.3));
        p.drawLine(QPointF(8, 12), QPointF(11.5, 3.5));
        p.setBrush(Ink);
        p.drawEllipse(QPointF(10.6, 5.8), 1.1, 1.1);
        break;

    case C::ToggleBarsGrid:
        p.setPen(InkPen());
        p.setBrush(Paper);
        p.drawRect(QRectF(1.5, 2.5, 13, 11));
        p.setPen(QPen(Ink, 1, Qt::DotLine));
        for (qreal x : {4.5, 11.5})
            p.drawLine(QPointF(x, 3), QPointF(x, 13));
        p.setPen(InkPen());
        p.drawLine(QPointF(8, 3), QPointF(8, 13));
        NoteBar(p, QRectF(3, 7, 7, 3), Teal);
        break;
    case C::ShowAllHiddenNotes:
        Eye(p);
        break;
    case C::EditColors:
        p.setPen(InkPen());
        p.setBrush(QColor(0xf7, 0xe3, 0xb8));
        p.drawEllipse(QRectF(1, 2, 14, 12));
        p.setPen(Qt::NoPen);
        // Only the first entry names the tuple type. The list's type is deduced from it and the
        // bare braces convert to it, so an entry placed in front has to carry the name.
        for (auto [x, y, c] :
             {std::tuple{5.0, 5.5, Red}, {9.0, 4.5, Teal}, {12.0, 7.5, Green}, {10.5, 11.0, Ink}}) {
            p.setBrush(c);
            p.drawEllipse(QPointF(x, y), 1.5, 1.5);
        }
        p.setPen(InkPen());
        p.setBrush(Paper);
        p.drawEllipse(QPointF(5, 10.5), 1.5, 1.5);
        break;
    case C::ZoomIn:
    case C::ZoomOut:
    case C::ZoomNormal:
        Magnifier(p);
        p.setPen(QPen(Ink, 1.4, Qt::SolidLine, Qt::FlatCap));
        if (id == C::ZoomNormal) {
            p.drawLine(QPointF(4.3, 5.5), QPointF(8.7, 5.5));
            p.drawLine(QPointF(4.3, 7.8), QPointF(8.7, 7.8));
        } else {
            p.drawLine(QPointF(4.2, 6.5), QPointF(8.8, 6.5));
            if (id == C::ZoomIn) p.drawLine(QPointF(6.5, 4.2), QPointF(6.5, 8.8));
        }
        break;

    case C::ZoomXIn:
    case C::ZoomXOut:
    case C::ZoomYIn:
    case C::ZoomYOut:
    case C::ZoomNormalNoCaption: {
        // The View bar's magnifier, with the axis it acts on as a double arrow below it (time)
        // or beside it (keys); the default zoom's equals sign without one.
        Magnifier(p);
        p.setPen(QPen(Ink, 1.4, Qt::SolidLine, Qt::FlatCap));
        if (id == C::ZoomNormalNoCaption) {
            p.drawLine(QPointF(4.3, 5.5), QPointF(8.7, 5.5));
            // Leaves the switch, not just the condition, so the default zoom ends here without the
            // axis arrow.
            p.drawLine(QPointF(4.3, 7.8), QPointF(8.7, 7.8));
            break;
        }
        p.drawLine(QPointF(4.2, 6.5), QPointF(8.8, 6.5));
        if (id == C::ZoomXIn || id == C::ZoomYIn) p.drawLine(QPointF(6.5, 4.2), QPointF(6.5, 8.8));
        const QPen arrow(Teal.darker(130), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(arrow);
        p.setBrush(Teal.darker(130));
        // The arrow of the time axis runs below the lens and that of the key axis to its right,
        // both outside the space the lens takes. The heads are drawn over the ends of the shaft.
        if (id == C::ZoomXIn || id == C::ZoomXOut) {
            p.drawLine(QPointF(2.5, 14.5), QPointF(8.5, 14.5));
            Polygon(p, {{0.8, 14.5}, {3, 12.8}, {3, 15.8}}, Teal.darker(130), arrow);
            Polygon(p, {{10.2, 14.5}, {8, 12.8}, {8, 15.8}}, Teal.darker(130), arrow);
        } else {
            p.drawLine(QPointF(14.5, 2.5), QPointF(14.5, 8.5));
            Polygon(p, {{14.5, 0.8}, {12.8, 3}, {16.2, 3}}, Teal.darker(130), arrow);
            Polygon(p, {{14.5, 10.2}, {12.8, 8}, {16.2, 8}}, Teal.darker(130), arrow);
        }
        break;
    }

    case C::DeleteBar:
        BarLine(p);
        Cross(p, QRectF(8.5, 5, 6, 6));
        break;
    case C::InsertBar:
        BarLine(p);
        DrawBadge(p, TBadge::Plus);
        break;
    case C::MIDIProperties:
        Page(p);
        Keyboard(p, QRectF(4.5, 8.5, 7, 4));
        p.setPen(InkPen());
        p.drawLine(QPointF(4.5, 4.5), QPointF(9.5, 4.5));
        break;
    case C::SetLength:
        p.setPen(InkPen(1.4));
        p.drawLine(QPointF(1.5, 3), QPointF(1.5, 13));
        p.drawLine(QPointF(14.5, 3), QPointF(14.5, 13));
        p.drawLine(QPointF(4, 8), QPointF(12, 8));
        Polygon(p, {{2.5, 8}, {5.5, 5.5}, {5.5, 10.5}}, Ink, InkPen(0.8));
        Polygon(p, {{13.5, 8}, {10.5, 5.5}, {10.5, 10.5}}, Ink, InkPen(0.8));
        break;
    case C::NewTrack:
        p.setPen(InkPen());
        p.setBrush(Paper);
        p.drawRect(QRectF(1.5, 3.5, 11, 6));
        NoteBar(p, QRectF(3, 5, 6, 3), Teal);
        DrawBadge(p, TBadge::Plus);
        break;
    default:
        break;
    }
}

// A command listed here is never drawn and keeps a null icon in the cache, which callers can tell
// from a blank one with isNull. A new command counts as having a picture until it is added to this
// list.
bool HasPicture(TCommandId id) {
    switch (id) {
    case C::TempSlowPlayChange:
    case C::ToggleBarsOnTimeLine:
    case C::TimeLineShowBars:
    case C::ShowTimeRuler:
    case C::ShowPositionBar:
    case C::ShowTrackEditor:
    case C::ShowGS:
    case C::SimpleSelectionMode:
    case C::AddToSelectionMode:
    case C::ScrollToBegin:
    case C::ScrollToEnd:
    case C::ScrollScreenForward:
    case C::ScrollScreenBackward:
    case C::GenerateMIDI:
    case C::SourceAssociate:
    case C::SourceOpen:
    case C::HideEmptyTracks:
    case C::Count:
        return false;
    default:
        return true;
    }
}

// The paint callback works in grid units whatever the pixel size. Each icon is requested at the
// small and large sizes and at twice each.
QIcon Drawn(const std::function<void(QPainter&)>& paint) {
    return DrawnIcon(Grid,
                     {EditorSmallIconSize, EditorLargeIconSize, 2 * EditorSmallIconSize,
                      2 * EditorLargeIconSize},
                     paint);
}

// Drawn once per run; the pictures go before the application does.
struct TPictures {
    // Indexed by the number of the TCommandId; entries without a picture stay null.
    std::array<QIcon, CommandCount> Commands;
    // The index modulo 3 picks the picture, and entries 3 to 5 repeat 0 to 2 with the half-filled
    // badge.
    std::array<QIcon, 6> Tracks;
};
// Hands out the pointer itself, by reference, so that both the builder and the clean-up can change
// it. The clean-up needs this access because qAddPostRoutine takes a plain function, so its lambda
// cannot capture anything.
TPictures*& Cache() {
    static TPictures* cache = nullptr;
    return cache;
}

// Builds both arrays when the pointer is null and otherwise returns them at once. There is no
// lock, so calls belong on the GUI thread.
TPictures& AllPictures() {
    TPictures*& cache = Cache();
    if (!cache) {
        cache = new TPictures;
        // Runs while the application object is being destroyed. Icons hold pixmaps, which must not
        // outlive it, so a plain static object would be released too late. Clearing the pointer
        // keeps a later call from reaching deleted memory.
        qAddPostRoutine([] {
            delete Cache();
            Cache() = nullptr;
        });
        for (int i = 0; i < CommandCount; ++i) {
            const C id = static_cast<C>(i);
            if (HasPicture(id))
                cache->Commands[static_cast<size_t>(i)] =
                    Drawn([id](QPainter& p) { DrawCommand(p, id); });
        }
        for (int i = 0; i < 6; ++i)
            cache->Tracks[static_cast<size_t>(i)] = Drawn([i](QPainter& p) {
                // For example, index 4 gives 4 % 3 = 1, the crossed-out eye, and gets the badge
                // afterwards because it is at least 3.
                switch (i % 3) {
                case 0:
                    Speaker(p);
                    Cross(p, QRectF(10.5, 5.5, 4, 5), 1.6);
                    break;
                case 1:
                    Eye(p);
                    p.setPen(QPen(Red, 1.6, Qt::SolidLine, Qt::RoundCap));
                    p.drawLine(QPointF(2.5, 13.5), QPointF(13.5, 2.5));
                    break;
                default:
                    DashedFrame(p, QRectF(1.5, 1.5, 13, 13));
                    NoteBar(p, QRectF(3.5, 4, 8, 3), Selected);
                    NoteBar(p, QRectF(3.5, 8.5, 6, 3), Selected);
                    break;
                }
                if (i >= 3) DrawBadge(p, TBadge::Half);
            });
    }
    return *cache;
}

} // namespace

// Count marks the end of the commands and yields a null icon. Other values index the array
// unchecked, so the id must be a real command. The returned icon shares its data with the cached
// one and stays usable by itself.
QIcon CommandImage(TCommandId id) {
    if (id == C::Count) return {};
    return AllPictures().Commands[static_cast<size_t>(id)];
}

// Accepts 0 to 5; anything else gives a null icon without building the cache.
QIcon TrackToggleImage(int index) {
    if (index < 0 || index >= 6) return {};
    return AllPictures().Tracks[static_cast<size_t>(index)];
}
