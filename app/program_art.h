#pragma once

// The program's own pictures, drawn at run time: the start-up logo, the About background, the
// MDI background tile, the tool-bar logo, the program icon and the main tool bar's icons.
// The program icon uses shapes only, so it also draws without a window system (the build
// renders the installed icon sizes with it).

#include <QImage>
#include <QIcon>
#include <QPixmap>

QImage ProgramIconImage(int size);
QIcon ProgramIcon();
QPixmap StartupLogoPicture();   // 300 x 311
QPixmap AboutPicture();         // 550 x 349
QPixmap BackgroundTile();       // 126 x 126
QPixmap ToolbarLogoPicture();   // 32 x 32

enum class CommandPicture { New, Open, Save, Close, Arrange, Document };
// The icon in 24 and 32 pixels.
QIcon CommandIcon(CommandPicture picture);
