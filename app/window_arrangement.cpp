/*
 * Lays out the subwindows of an MDI area and shortens captions. Arranging counts the windows that
 * are not minimised, turns that count into a grid, moves each document window of an arranged kind
 * to its cell, and finally lines up the minimised ones. The grid functions are plain arithmetic on
 * sizes and touch no window.
 */
#include "app/window_arrangement.h"

#include <QList>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPoint>
#include <algorithm>

#include "app/document_window.h"

TGridLayout ComputeGridLayout(int width, int height, int count) {
    TGridLayout grid;
    // At least one column, since GridPosition divides by it. Width 1000 gives 995 / 370 = 2.
    grid.Columns = std::max(1, (width - 5) / ArrangedWindowWidth);
    grid.Rows = (count + grid.Columns - 1) / grid.Columns; // ceiling of the real quotient
    // With one row (or none, when every window is minimised) nothing is stepped; the guard
    // keeps the divisions below away from d - 1 <= 0.
    if (grid.Rows > 1) {
        // Five windows in 1000 x 600 make 3 rows: step (600 - 137) / 2 = 231, shift (1000 - 740 -
        // 5) / 2 = 127. The minimum of 20 can push later rows below the viewport; a width under
        // 375 can make the shift negative.
        grid.VerticalStep = std::max(20, (height - ArrangedWindowHeight - 2) / (grid.Rows - 1));
        grid.RowShift = (width - grid.Columns * ArrangedWindowWidth - 5) / (grid.Rows - 1);
    }
    return grid;
}

QPoint GridPosition(const TGridLayout& layout, int index) {
    const int row = index / layout.Columns;
    const int column = index % layout.Columns;
    return {layout.RowShift * row + ArrangedWindowWidth * column, layout.VerticalStep * row};
}

namespace {

bool IsArrangedKind(QMdiSubWindow* sub) {
    const uint8_t kind = DocumentKindOfWindow(sub);
    return kind == MidDataKind || kind == GSDataKind || kind == NEDataKind;
}

} // namespace

void ArrangeDocumentWindows(QMdiArea* area, int mainWindowWidth) {
    if (!area) return;
    QList<QMdiSubWindow*> windows = area->subWindowList(QMdiArea::CreationOrder);
    int documents = 0;
    for (QMdiSubWindow* sub : windows)
        if (DocumentWindowOf(sub)) ++documents;
    if (documents < 2) {
        ArrangeIcons(area);
        return;
    }
    std::reverse(windows.begin(), windows.end()); // the most recently created first
    int count = 0;
    for (QMdiSubWindow* sub : windows) {
        if (sub->isMaximized()) sub->showNormal();
        if (!sub->isMinimized()) ++count;
    }
    const TGridLayout grid = ComputeGridLayout(mainWindowWidth, area->viewport()->height(), count);
    int placed = 0;
    for (QMdiSubWindow* sub : windows) {
        if (sub->isMinimized() || !IsArrangedKind(sub)) continue;
        if (DocumentKindOfWindow(sub) == NEDataKind)
            sub->resize(ArrangedWindowWidth, ArrangedWindowHeight);
        sub->move(GridPosition(grid, placed));
        // Advances only for moved windows, so skipped ones leave no empty cell.
        ++placed;
    }
    ArrangeIcons(area);
}

void ArrangeIcons(QMdiArea* area) {
    if (!area) return;
    const QRect view = area->viewport()->rect();
    int x = 0;
    // QRect::bottom() is the last row inside, hence the + 1.
    int bottom = view.bottom() + 1;
    for (QMdiSubWindow* sub : area->subWindowList(QMdiArea::CreationOrder)) {
        if (!sub->isMinimized()) continue;
        const QSize size = sub->size();
        // Testing x > 0 lets an icon wider than the viewport stay in a fresh row.
        if (x > 0 && x + size.width() > view.width()) {
            x = 0;
            bottom -= size.height();
        }
        sub->move(x, bottom - size.height());
        x += size.width();
    }
}

void MinimizeAllWindows(QMdiArea* area) {
    if (!area) return;
    QList<QMdiSubWindow*> windows = area->subWindowList(QMdiArea::CreationOrder);
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        (*it)->showMinimized();
}

QString CompactCaption(const QString& caption, int width) {
    if (caption.size() <= width) return caption;
    if (width < 3) return QStringLiteral("...").left(std::max(0, width));
    // Rounds down: width 40 keeps 18 at each end, 39 characters in all.
    const int keep = (width - 3) / 2;
    return caption.left(keep) + QStringLiteral("...") + caption.right(keep);
}
