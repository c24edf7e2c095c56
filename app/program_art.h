#pragma once

// The program's own pictures, drawn at run time: the start-up logo, the About background, the
// MDI background tile, the tool-bar logo, the program icon and the main tool bar's icons.
// The program icon uses shapes only, so it also draws without a window system (the build
// renders the installed icon sizes with it).

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <functional>
#include <initializer_list>

class QPainter;
class QPainterPath;
class QRectF;

QImage ProgramIconImage(int size);
QIcon ProgramIcon();
QPixmap StartupLogoPicture(); // 300 x 311
QPixmap AboutPicture();       // 550 x 349
QPixmap BackgroundTile();     // 126 x 126
QPixmap ToolbarLogoPicture(); // 32 x 32

enum class TCommandPicture { New, Open, Save, Close, Arrange, Document };
// The icon in 24 and 32 pixels, and both at twice the pixels for a device pixel ratio of 2.
QIcon CommandIcon(TCommandPicture picture);

// The colours every picture of the program is drawn in.
namespace art {
inline const QColor Ink(0x1d, 0x3d, 0x5c);
inline const QColor Teal(0x1f, 0x9e, 0xa8);
inline const QColor Amber(0xf2, 0xa5, 0x3a);
inline const QColor Paper(0xfb, 0xfb, 0xf4);
inline const QColor Red(0xc0, 0x39, 0x2b);
inline const QColor Green(0x2e, 0x9e, 0x4f);
} // namespace art

// A sheet of paper in the rectangle, its upper right corner folded by fold units.
QPainterPath PageOutline(const QRectF& r, qreal fold);

// An icon drawn anew at every one of the sizes (in pixels): the painter's unit is the size
// divided by grid, so one drawing serves each size and stays sharp where a size is a whole
// multiple of the grid.
QIcon DrawnIcon(qreal grid, std::initializer_list<int> sizes,
                const std::function<void(QPainter&)>& paint);
