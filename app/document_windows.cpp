/*
 * Holds two process-wide slots, the main MDI area and the recent-file handler, through which
 * callers reach the main window's documents. While a slot is empty, its functions return null or
 * an empty list, or do nothing.
 */
#include "app/document_windows.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include "app/document_window.h"

namespace {

// Turns null by itself when the area is destroyed, so no dangling area is handed out.
QPointer<QMdiArea> mainArea;
std::function<void(const std::string&)> recentFileHandler;

} // namespace

QMdiArea* MainMdiArea() {
    return mainArea.data();
}

void SetMainMdiArea(QMdiArea* area) {
    mainArea = area;
}

std::vector<TMDIChild*> DocumentWindowsOf(QMdiArea* area) {
    std::vector<TMDIChild*> windows;
    if (!area) return windows;
    for (QMdiSubWindow* sub : area->subWindowList(QMdiArea::CreationOrder))
        if (TMDIChild* child = DocumentWindowOf(sub)) windows.push_back(child);
    return windows;
}

std::vector<TMDIChild*> DocumentWindows() {
    return DocumentWindowsOf(mainArea.data());
}

TMDIChild* ActiveDocumentWindow() {
    if (!mainArea) return nullptr;
    return DocumentWindowOf(mainArea->currentSubWindow());
}

void ForEachDocumentWindow(const std::function<void(TMDIChild&)>& f) {
    // A snapshot in guarded pointers, since f may destroy windows: those read as null below, and
    // windows that f opens are not visited.
    std::vector<QPointer<TMDIChild>> windows;
    for (TMDIChild* child : DocumentWindows())
        windows.emplace_back(child);
    for (const QPointer<TMDIChild>& child : windows)
        if (child) f(*child);
}

void AddRecentFile(const std::string& path) {
    if (recentFileHandler) recentFileHandler(path);
}

void SetRecentFileHandler(std::function<void(const std::string&)> handler) {
    recentFileHandler = std::move(handler);
}
