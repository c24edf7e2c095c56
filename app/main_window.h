#pragma once

// The main window: the MDI frame that holds the document windows, its menus and tool bar, the
// command enabling, the status-bar hints, the recent files, dropped files, and the start-up and
// shut-down work that belongs to it.

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "app/recent_files.h"

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;
class TMDIChild;
class TQuorState;
class TAboutBox;

class TMainWindow : public QMainWindow {
    Q_OBJECT
public:
    // commandLine: the parameters after the program name (Qt's own options already taken out).
    explicit TMainWindow(QStringList commandLine = {}, QWidget* parent = nullptr);
    ~TMainWindow() override;

    QMdiArea* MdiArea() const { return FMdiArea; }
    QToolBar* MainToolBar() const { return FToolBar; }
    QMenu* FileMenu() const { return FFileMenu; }
    QMenu* WindowMenu() const { return FWindowMenu; }
    QMenu* ReopenMenu() const { return FReopenMenu; }
    QAction* LogoAction() const { return FLogoAction; }
    QLabel* HintLabel() const { return FHintLabel; }
    TRecentFiles& RecentFileList() { return FRecent; }

    // Command enabling (also every 150 ms and on every change of the active window).
    void UpdateMenuItems();
    // Rebuilds the Window menu's list of document windows (done when the menu opens).
    void RebuildWindowList();
    // The logo shows only while the tool bar is docked at the top or the bottom.
    void UpdateLogoVisibility();
    void SetLargeIcons(bool large);
    void ArrangeWindows();
    void AddToRecentFiles(const std::string& path);
    void OpenCommandLine();

    int CommandLineRuns() const { return FCommandLineRuns; }
    QTimer& CommandTimer() { return FTimer; }

    // The status-bar text of a hint: line feeds become blanks, at most 299 characters.
    static QString FormatHint(const QString& hint);

    struct Actions {
        QAction* NewDocument = nullptr;
        QAction* Open = nullptr;
        QAction* Save = nullptr;
        QAction* SaveAs = nullptr;
        QAction* Close = nullptr;
        QAction* Reopen = nullptr;
        QAction* Exit = nullptr;
        QAction* GeneralOptions = nullptr;
        QAction* CustomizeMainToolbar = nullptr;
        QAction* CustomizeEditorToolbars = nullptr;
        QAction* EditorColors = nullptr;
        QAction* Arrange = nullptr;
        QAction* Cascade = nullptr;
        QAction* Tile = nullptr;
        QAction* ArrangeIcons = nullptr;
        QAction* MinimizeAll = nullptr;
        QAction* HelpTopics = nullptr;
        QAction* Features = nullptr;
        QAction* WebSite = nullptr;
        QAction* UserForum = nullptr;
        QAction* About = nullptr;
    };
    const Actions& MenuActions() const { return FActions; }

    static constexpr int HelpContext = 10630;
    static constexpr const char* Title = "Tavo MIDI Editor";

signals:
    // The first show's work is done (the command line has been opened).
    void firstShowFinished();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void RestorePlacement();
    void StorePlacement();
    void FirstShow();
    void LoadEditorState();
    void SubWindowActivated(QMdiSubWindow* sub);
    void MergeMenus(TMDIChild* child);
    void RebuildReopenMenu();
    void DoOpen();
    void DoSave(bool as);
    void DoExit();
    void DoAbout();
    void UpdateTitle();
    std::string ChooseFileToOpen();

    QStringList FCommandLine;
    QMdiArea* FMdiArea = nullptr;
    QToolBar* FToolBar = nullptr;
    QMenu* FFileMenu = nullptr;
    QMenu* FOptionsMenu = nullptr;
    QMenu* FWindowMenu = nullptr;
    QMenu* FHelpMenu = nullptr;
    QMenu* FReopenMenu = nullptr;
    QAction* FWindowListSeparator = nullptr;
    QList<QAction*> FWindowListActions;
    QAction* FLogoAction = nullptr;
    QLabel* FHintLabel = nullptr;
    Actions FActions;
    QList<QPointer<QAction>> FMergedMenuActions;
    QPointer<TMDIChild> FMergedChild;
    std::unique_ptr<TQuorState> FOpenDocuments;
    TRecentFiles FRecent;
    std::string FLastOpenName;
    QString FSavedCaption;
    QTimer FTimer;
    TAboutBox* FAboutBox = nullptr;
    bool FFirstShowDone = false;
    bool FClosing = false;
    int FCommandLineRuns = 0;
};
