#pragma once

// How editor windows and dialogs reach the main window's document windows without including
// the main window: the MDI area it installs, the active document window, broadcasts, and the
// recent-file list.

#include <functional>
#include <string>
#include <vector>

class QMdiArea;
class TMDIChild;

// The main window's MDI area (null without a main window; tests may install a bare one).
QMdiArea* MainMdiArea();
void SetMainMdiArea(QMdiArea* area);

// The document windows of the main area, in creation order (initialised or not).
std::vector<TMDIChild*> DocumentWindows();
// The same for any area.
std::vector<TMDIChild*> DocumentWindowsOf(QMdiArea* area);
// The active subwindow's document window, or null.
TMDIChild* ActiveDocumentWindow();
// Calls f on every document window, in creation order (a window that goes during the walk is
// skipped).
void ForEachDocumentWindow(const std::function<void(TMDIChild&)>& f);

// Puts a path at the top of the recent-file list (the main window installs the handler;
// without one nothing happens).
void AddRecentFile(const std::string& path);
void SetRecentFileHandler(std::function<void(const std::string&)> handler);
