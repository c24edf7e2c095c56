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
class AboutBox;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // commandLine: the parameters after the program name (Qt's own options already taken out).
    explicit MainWindow(QStringList commandLine = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    QMdiArea* mdiArea() const { return mdiArea_; }
    QToolBar* mainToolBar() const { return toolBar_; }
    QMenu* fileMenu() const { return fileMenu_; }
    QMenu* windowMenu() const { return windowMenu_; }
    QMenu* reopenMenu() const { return reopenMenu_; }
    QAction* logoAction() const { return logoAction_; }
    QLabel* hintLabel() const { return hintLabel_; }
    RecentFiles& recentFiles() { return recent_; }

    // Command enabling (also every 150 ms and on every change of the active window).
    void updateMenuItems();
    // Rebuilds the Window menu's list of document windows (done when the menu opens).
    void rebuildWindowList();
    // The logo shows only while the tool bar is docked at the top or the bottom.
    void updateLogoVisibility();
    void setLargeIcons(bool large);
    void arrangeDocumentWindows();
    void addRecentFile(const std::string& path);
    void openCommandLine();

    bool firstShowDone() const { return firstShowDone_; }
    int commandLineRuns() const { return commandLineRuns_; }
    QTimer& commandTimer() { return timer_; }

    // The status-bar text of a hint: line feeds become blanks, at most 299 characters.
    static QString formatHint(const QString& hint);

    struct Actions {
        QAction* newDocument = nullptr;
        QAction* open = nullptr;
        QAction* save = nullptr;
        QAction* saveAs = nullptr;
        QAction* close = nullptr;
        QAction* reopen = nullptr;
        QAction* exit = nullptr;
        QAction* generalOptions = nullptr;
        QAction* customizeMainToolbar = nullptr;
        QAction* customizeEditorToolbars = nullptr;
        QAction* editorColors = nullptr;
        QAction* arrange = nullptr;
        QAction* cascade = nullptr;
        QAction* tile = nullptr;
        QAction* arrangeIcons = nullptr;
        QAction* minimizeAll = nullptr;
        QAction* helpTopics = nullptr;
        QAction* features = nullptr;
        QAction* webSite = nullptr;
        QAction* userForum = nullptr;
        QAction* about = nullptr;
    };
    const Actions& actions() const { return actions_; }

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
    void createActions();
    void createMenus();
    void createToolBar();
    void restorePlacement();
    void storePlacement();
    void firstShow();
    void loadEditorState();
    void subWindowActivated(QMdiSubWindow* sub);
    void mergeMenus(TMDIChild* child);
    void rebuildReopenMenu();
    void doOpen();
    void doSave(bool as);
    void doExit();
    void doAbout();
    void updateTitle();
    std::string ChooseFileToOpen();

    QStringList commandLine_;
    QMdiArea* mdiArea_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QMenu* optionsMenu_ = nullptr;
    QMenu* windowMenu_ = nullptr;
    QMenu* helpMenu_ = nullptr;
    QMenu* reopenMenu_ = nullptr;
    QAction* windowListSeparator_ = nullptr;
    QList<QAction*> windowListActions_;
    QAction* logoAction_ = nullptr;
    QLabel* hintLabel_ = nullptr;
    Actions actions_;
    QList<QPointer<QAction>> mergedMenuActions_;
    QPointer<TMDIChild> mergedChild_;
    std::unique_ptr<TQuorState> openDocuments_;
    RecentFiles recent_;
    std::string lastOpenName_;
    QString savedCaption_;
    QTimer timer_;
    AboutBox* aboutBox_ = nullptr;
    bool firstShowDone_ = false;
    bool closing_ = false;
    int commandLineRuns_ = 0;
};
