#pragma once

// Arranging the document windows in the main window's MDI area: the grid of fixed 370 x 135
// windows (most recently created first), minimised windows in rows along the bottom, Minimize
// All, and the Window menu's shortened captions.

#include <QString>
#include <vector>

class QMdiArea;
class QPoint;

constexpr int ArrangedWindowWidth = 370;
constexpr int ArrangedWindowHeight = 135;

struct TGridLayout {
    int Columns = 1;
    int Rows = 0;
    int VerticalStep = 0;
    int RowShift = 0;
};

// The grid for count windows. width is the main window's width (it has no side docks, so this
// is its client width), height the MDI viewport's height. count 0 gives 0 rows and places
// nothing.
TGridLayout ComputeGridLayout(int width, int height, int count);
// Top-left corner of the index-th placed window (0 = the first placed).
QPoint GridPosition(const TGridLayout& layout, int index);

// The Arrange command. Fewer than two document windows: only the icons are arranged.
void ArrangeDocumentWindows(QMdiArea* area, int mainWindowWidth);
// Minimised subwindows in a row along the bottom of the viewport, left to right, wrapping
// upwards. Qt has no call for it.
void ArrangeIcons(QMdiArea* area);
// Every subwindow minimised, the most recent first.
void MinimizeAllWindows(QMdiArea* area);

// A caption cut to at most width characters: head, "...", tail of (width - 3) / 2 each.
QString CompactCaption(const QString& caption, int width = 40);
