// What a real editor window paints for the selection shapes: the rubber band's rectangle on the
// Note Map while it is dragged, the keyboard strip's rows for each kind of band, and the sample
// of the selection colours on the note area while the colours dialog is open.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "core/note_container.h"
#include "editorwindow/colors_dialog.h"
#include "editorwindow/support/editor_window_fixture.h"
#include "noteeditor/note_map_painting.h"

namespace {

// A colour value 0x00BBGGRR as the buffer's 0xRRGGBB.
uint32_t Rgb(uint32_t bgr) {
    return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}
uint32_t At(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0xFFFFFF;
}

class BandPaintingWindowTest : public EditorWindowFixture {
protected:
    void Open() {
        EditorWindowFixture::Open();
        Area = Window->NoteArea();
    }
    uint32_t Selection() const {
        return Rgb(Window->Colors().Sheet.Color(NEColorSheet::Selection));
    }
    // A point of the note area on another surface.
    QPoint On(QWidget* surface, QPoint inArea) const {
        return surface->mapFromGlobal(Area->mapToGlobal(inArea));
    }
    void MoveHeld(QWidget* surface, QPoint inArea) {
        const QPointF global = Area->mapToGlobal(QPointF(inArea));
        QMouseEvent e(QEvent::MouseMove, surface->mapFromGlobal(global), global, Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(surface, &e);
    }
    QImage Picture(TEditorSurface* surface) {
        surface->RenderNow();
        return surface->BackBuffer().copy();
    }
    TEditorSurface* Area = nullptr;
};

TEST_F(BandPaintingWindowTest, TheNoteMapShowsTheBandWhileItIsDragged) {
    Open();
    TEditorSurface* map = Window->NoteMap();
    const QImage before = Picture(map);
    // From x 100 to 300 (5500..16500 samples) and key 70 down to key 50.
    QTest::mousePress(Area, Qt::LeftButton, Qt::NoModifier, QPoint(100, Row(70)));
    MoveHeld(Area, QPoint(300, Row(50)));
    const QImage during = Picture(map);
    const TNoteMapGeometry g{map->width(), map->height(), Window->Editor().PieceLength()};
    const int x = g.XAtTime(11000), y = g.YAtKey(60);
    EXPECT_EQ(At(during, x, y), At(before, x, y) & Selection());
    EXPECT_NE(At(during, x, y), At(before, x, y));
    // Outside the band's keys and times the map is as it was.
    EXPECT_EQ(At(during, x, g.YAtKey(20)), At(before, x, g.YAtKey(20)));
    EXPECT_EQ(At(during, g.XAtTime(400000), y), At(before, g.XAtTime(400000), y));
    QTest::mouseRelease(Area, Qt::LeftButton, Qt::NoModifier, QPoint(300, Row(50)));
    EXPECT_EQ(At(Picture(map), x, y), At(before, x, y));
}

// The keyboard strip shows the rows of a band begun on the note area or on the strip itself,
// and nothing of a band begun on the time line, which spans every key.
TEST_F(BandPaintingWindowTest, TheKeyboardStripShowsTheBandRowsExceptForATimeLineBand) {
    Open();
    TEditorSurface* keys = Window->Keyboard();
    const QImage before = Picture(keys);
    const int kx = keys->width() / 2;
    const struct {
        const char* name;
        TEditorSurface* surface;
        QPoint from, to;
        bool rowsShown;
    } bands[] = {
        {"note area", Area, {100, Row(70)}, {300, Row(50)}, true},
        {"keyboard", keys, {0, Row(70)}, {0, Row(50)}, true},
        {"time line", Window->TimeLine(), {100, 0}, {300, 0}, false},
    };
    for (const auto& b : bands) {
        QPoint press = On(b.surface, b.from);
        QPoint to = b.to;
        if (b.surface == keys) press.setX(kx);
        if (b.surface == Window->TimeLine()) {
            press.setY(b.surface->height() / 2);
            to.setY(Area->mapFromGlobal(b.surface->mapToGlobal(QPoint(0, press.y()))).y());
        }
        QTest::mousePress(b.surface, Qt::LeftButton, Qt::NoModifier, press);
        MoveHeld(b.surface, to);
        ASSERT_EQ(Window->Editor().EditorMode(), TEditorMode::RubberBand) << b.name;
        const QImage during = Picture(keys);
        int changedInside = 0, changedOutside = 0;
        for (int y = 0; y < during.height(); ++y)
            for (int x = 0; x < during.width(); ++x) {
                const bool changed = At(during, x, y) != At(before, x, y);
                const bool inside = y >= Row(70) - 4 && y <= Row(50) + 4;
                (inside ? changedInside : changedOutside) += changed;
            }
        EXPECT_EQ(changedInside > 0, b.rowsShown) << b.name;
        EXPECT_EQ(changedOutside, 0) << b.name;
        QTest::mouseRelease(b.surface, Qt::LeftButton, Qt::NoModifier, On(b.surface, b.to));
        ASSERT_EQ(Window->Editor().EditorMode(), TEditorMode::Edit) << b.name;
    }
}

TEST_F(BandPaintingWindowTest, EditColorsShowsTheSelectionSampleWhileTheDialogIsOpen) {
    Open();
    const QImage before = Picture(Area);
    const int w = Area->width() / 2, h = Area->height() / 2;
    QImage during;
    QTimer::singleShot(0, [&] {
        during = Picture(Area);
        if (QWidget* dialog = QApplication::activeModalWidget())
            static_cast<QDialog*>(dialog)->reject();
    });
    Window->EditColors();
    ASSERT_FALSE(during.isNull());
    // The sample covers (7, 7) to half the area's size; the rest is as it was.
    for (QPoint p : {QPoint(8, 8), QPoint(7 + w / 2, 7 + h / 2), QPoint(7 + w - 1, 7 + h - 1)})
        EXPECT_EQ(At(during, p.x(), p.y()), At(before, p.x(), p.y()) & Selection())
            << p.x() << "," << p.y();
    EXPECT_NE(At(during, 20, 20), At(before, 20, 20));
    for (QPoint p : {QPoint(3, 3), QPoint(7 + w + 10, 20), QPoint(20, 7 + h + 10)})
        EXPECT_EQ(At(during, p.x(), p.y()), At(before, p.x(), p.y())) << p.x() << "," << p.y();
    EXPECT_EQ(Picture(Area), before) << "the sample goes with the dialog";
}

} // namespace
