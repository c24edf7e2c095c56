/*
 * Builds the application frame: an MDI area for the documents, actions shared by the menus and the
 * tool bar, and a hint label in the status bar. Construction restores placement and options; the
 * first show queues loading of the editor state and the command line's files; closing asks the
 * documents first and then stores placement and options. In between, a timer and the area's
 * activation signal refresh the commands from the current subwindow. The frame also puts itself
 * into process-wide slots, such as the MDI area and the recent-file handler, which the destructor
 * clears again.
 */
#include "app/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include "app/about_box.h"
#include "app/document_opener.h"
#include "app/document_window.h"
#include "app/document_windows.h"
#include "app/editor_hooks.h"
#include "app/guarded_call.h"
#include "app/program_art.h"
#include "app/toolbar_customize_dialog.h"
#include "app/window_arrangement.h"
#include "core/close_question.h"
#include "core/folders.h"
#include "core/general_options.h"
#include "core/message_box.h"
#include "core/open_documents.h"
#include "core/plugin_store.h"
#include "core/registry_store.h"
#include "documents/document_preload.h"
#include "documents/program_options.h"
#include "platform/message_box.h"
#include "platform/qt/help_service.h"
#include "platform/qt/url_opener.h"
#include "platform/qt/user_prompts.h"
#include "platform/qt/widget_text.h"
#include "platform/registry.h"

namespace {

constexpr const char* WebSiteUrl = "https://www.cantabel.example/";
constexpr const char* ForumUrl = "https://forum.cantabel.example/";

// Works like ActiveDocumentWindow, but on the area passed in rather than on the installed one.
TMDIChild* ActiveChildOf(QMdiArea* area) {
    return DocumentWindowOf(area->currentSubWindow());
}

// The hint travels as a status tip: pointing at the action sends a StatusTip event, which
// TMainWindow::event writes into FHintLabel.
QAction* MakeAction(QObject* parent, const QString& text, const QString& hint) {
    auto* action = new QAction(text, parent);
    action->setStatusTip(hint);
    return action;
}

// The stored editor state exists only once it was written at an exit with Auto Save on.
bool EditorStateStored(const std::string& name) {
    // Any failure to read the store counts as not stored, so LoadEditorState turns to the default
    // scheme and no error is shown for it.
    try {
        auto key = platform::Registry().OpenKey(ProgramRegistryKey, false);
        return key && key->ValueExists(name);
    } catch (...) {
        return false;
    }
}

} // namespace

TMainWindow::TMainWindow(QStringList commandLine, QWidget* parent)
    : QMainWindow(parent), FCommandLine(std::move(commandLine)) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowIcon(ProgramIcon());
    FMdiArea = new QMdiArea(this);
    FMdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    FMdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(FMdiArea);
    // From here on MainMdiArea() returns this area, which OpenDocumentWindow needs in order to
    // place a new editor window.
    SetMainMdiArea(FMdiArea);

    CreateActions();
    CreateMenus();
    CreateToolBar();
    FHintLabel = new QLabel(this);
    // A label normally claims the width of its whole text; with this minimum a long hint is cut
    // off instead of forcing the window wider.
    FHintLabel->setMinimumWidth(1);
    statusBar()->addWidget(FHintLabel, 1);
    statusBar()->setSizeGripEnabled(true);
    // The heights of the three bars are added so that about 435 pixels remain for the MDI area.
    // RestorePlacement may replace this size with the stored one.
    resize(852, 435 + menuBar()->sizeHint().height() + FToolBar->sizeHint().height() +
                    statusBar()->sizeHint().height());

    // In the order of the frame's construction: placement, recent files and tool-bar layout,
    // the registry of open documents, caption, hint and help routing, options, icon size,
    // applied options, open filter, drop target.
    RestorePlacement();
    FOpenDocuments = std::make_unique<TQuorState>();
    SetOpenDocuments(FOpenDocuments.get());
    SetRecentFileHandler([this](const std::string& path) { AddToRecentFiles(path); });
    setWindowTitle(QString::fromLatin1(Title));
    LoadProgramOptions();
    // The flag is assigned to itself here, so the only effect is on the tool bar's icon size. It
    // follows LoadProgramOptions so that a loaded value is the one applied.
    SetLargeIcons(GlobalGenData().MainLargeIcons);
    ApplyProgramOptions();
    platform::SetOpenFileQuestion([this] { return ChooseFileToOpen(); });
    setAcceptDrops(true);

    // Only the interval is set here; FirstShow starts the timer. From then on the state of the
    // commands is polled every 150 ms, so a document need not announce that, say, its CanSave has
    // changed.
    FTimer.setInterval(150);
    connect(&FTimer, &QTimer::timeout, this,
            [this] { GuardedCall(Title, [this] { UpdateMenuItems(); }); });
    connect(FMdiArea, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
        GuardedCall(Title, [this, sub] { SubWindowActivated(sub); });
    });
    // The timer is not running yet, so the commands get their first state from this call.
    UpdateMenuItems();
}

TMainWindow::~TMainWindow() {
    FTimer.stop();
    platform::CurrentHelpService().CloseAll();
    // This callback and the recent-file handler capture this; left installed, they would call into
    // a destroyed window.
    platform::SetOpenFileQuestion({});
    SetRecentFileHandler({});
    // The document windows go with the MDI area; their registry entries must go first.
    for (QMdiSubWindow* sub : FMdiArea->subWindowList())
        delete sub;
    // Each slot is cleared only while it still holds this window's own object, so a registry or an
    // area that was installed later stays in place. The registry is cleared after the document
    // windows are gone, because they still need it while they are being destroyed.
    if (OpenDocuments() == FOpenDocuments.get()) SetOpenDocuments(nullptr);
    if (MainMdiArea() == FMdiArea) SetMainMdiArea(nullptr);
}

void TMainWindow::CreateActions() {
    Actions& a = FActions;
    a.NewDocument = MakeAction(this, QStringLiteral("New..."),
                               QStringLiteral("Create a new Note Editor window."));
    a.NewDocument->setIcon(CommandIcon(TCommandPicture::New));
    a.NewDocument->setIconText(QStringLiteral("New"));
    a.Open = MakeAction(this, QStringLiteral("&Open..."),
                        QStringLiteral("Open MIDI or Note Editor file"));
    a.Open->setIconText(QStringLiteral("Open file"));
    a.Open->setIcon(CommandIcon(TCommandPicture::Open));
    // setShortcuts replaces the whole list, so both keys have to be given in one call.
    a.Open->setShortcuts({QKeySequence(QStringLiteral("Ctrl+O")), QKeySequence(Qt::Key_F3)});
    a.Save = MakeAction(this, QStringLiteral("&Save"), QStringLiteral("Save file"));
    a.Save->setIconText(QStringLiteral("Save"));
    a.Save->setIcon(CommandIcon(TCommandPicture::Save));
    a.Save->setShortcuts({QKeySequence(QStringLiteral("Ctrl+S")), QKeySequence(Qt::Key_F2)});
    a.SaveAs = MakeAction(this, QStringLiteral("Save &as..."),
                          QStringLiteral("Save file with different name"));
    a.SaveAs->setShortcut(QKeySequence(QStringLiteral("Alt+F2")));
    a.Close = MakeAction(this, QStringLiteral("&Close"), QStringLiteral("Close current file"));
    a.Close->setIconText(QStringLiteral("Close file"));
    a.Close->setIcon(CommandIcon(TCommandPicture::Close));
    a.Exit = MakeAction(this, QStringLiteral("E&xit"), QStringLiteral("Exit Tavo MIDI Editor"));
    a.Exit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));

    a.GeneralOptions = MakeAction(this, QStringLiteral("&General Options\u2026"), QString());
    a.CustomizeMainToolbar = MakeAction(this, QStringLiteral("&Customize Main Toolbar"), QString());
    a.CustomizeEditorToolbars =
        MakeAction(this, QStringLiteral("Customize Editor Toolbars"), QString());
    a.EditorColors = MakeAction(this, QStringLiteral("Customize Editor &Colors"), QString());

    a.Arrange = MakeAction(this, QStringLiteral("&Arrange"), QStringLiteral("Arrange all windows"));
    a.Arrange->setIcon(CommandIcon(TCommandPicture::Arrange));
    // Ctrl+W belongs to Arrange here; the Close command is given no shortcut.
    a.Arrange->setShortcut(QKeySequence(QStringLiteral("Ctrl+W")));
    a.Cascade =
        MakeAction(this, QStringLiteral("&Cascade"), QStringLiteral("Arrange windows to overlap"));
    a.Tile = MakeAction(this, QStringLiteral("&Tile"),
                        QStringLiteral("Arrange windows without overlap"));
    a.ArrangeIcons = MakeAction(this, QStringLiteral("Arrange &Icons"),
                                QStringLiteral("Arrange window icons at bottom of main window"));
    a.MinimizeAll =
        MakeAction(this, QStringLiteral("&Minimize All"), QStringLiteral("Minimize all windows"));

    a.HelpTopics =
        MakeAction(this, QStringLiteral("&Help Topics"), QStringLiteral("Show Help Topics"));
    a.HelpTopics->setShortcut(QKeySequence(Qt::Key_F1));
    a.Features =
        MakeAction(this, QStringLiteral("&Features"), QStringLiteral("Show list of features"));
    a.WebSite = MakeAction(this, QStringLiteral("&Web Site"),
                           QStringLiteral("Open Tavo MIDI Editor site in Web Browser "));
    a.UserForum = MakeAction(this, QStringLiteral("&User Forum"),
                             QStringLiteral("Open User Forum in Web Browser "));
    a.About = MakeAction(this, QStringLiteral("&About"), QStringLiteral("Show About dialog"));

    // The actions created above are all wired through this helper, so an exception thrown by a
    // command ends in a message box instead of crossing the event loop. A new action should be
    // connected the same way.
    auto guard = [this](QAction* action, std::function<void()> f) {
        connect(action, &QAction::triggered, this, [f = std::move(f)] { GuardedCall(Title, f); });
    };
    guard(a.NewDocument, [] { NewNoteEditorDocument(); });
    guard(a.Open, [this] { DoOpen(); });
    guard(a.Save, [this] { DoSave(false); });
    guard(a.SaveAs, [this] { DoSave(true); });
    guard(a.Close, [this] {
        if (TMDIChild* child = ActiveChildOf(FMdiArea)) child->CloseWindow();
    });
    guard(a.Exit, [this] { DoExit(); });
    guard(a.GeneralOptions, [this] {
        // This command stays available with no document open, so the window passed on may be null;
        // the 0 selects the editor page.
        if (AppEditorHooks().RunEditorOptions)
            AppEditorHooks().RunEditorOptions(ActiveChildOf(FMdiArea), 0);
    });
    guard(a.CustomizeMainToolbar, [this] {
        // The callback lets the dialog change the icon size through SetLargeIcons, which keeps the
        // option and the tool bar in step.
        TToolbarCustomizeDialog dialog(this, {FToolBar}, GlobalGenData().MainLargeIcons,
                                       [this](bool large) { SetLargeIcons(large); });
        dialog.exec();
    });
    guard(a.CustomizeEditorToolbars, [this] {
        // UpdateMenuItems hides this command and the editor colours one unless the current window
        // is a note editor.
        if (AppEditorHooks().CustomizeEditorToolbars)
            AppEditorHooks().CustomizeEditorToolbars(ActiveChildOf(FMdiArea));
    });
    guard(a.EditorColors, [this] {
        if (AppEditorHooks().EditEditorColors)
            AppEditorHooks().EditEditorColors(ActiveChildOf(FMdiArea));
    });
    guard(a.Arrange, [this] { ArrangeWindows(); });
    guard(a.Cascade, [this] { FMdiArea->cascadeSubWindows(); });
    guard(a.Tile, [this] { FMdiArea->tileSubWindows(); });
    guard(a.ArrangeIcons, [this] { ArrangeIcons(FMdiArea); });
    guard(a.MinimizeAll, [this] { MinimizeAllWindows(FMdiArea); });
    guard(a.HelpTopics, [] { platform::CurrentHelpService().ShowContents(); });
    // 10250 is the number of the "Features" topic in the help viewer's contents list.
    guard(a.Features, [] { platform::CurrentHelpService().ShowContext(10250); });
    guard(a.WebSite, [] { platform::OpenWebAddress(WebSiteUrl); });
    guard(a.UserForum, [] { platform::OpenWebAddress(ForumUrl); });
    guard(a.About, [this] { DoAbout(); });
}

void TMainWindow::CreateMenus() {
    Actions& a = FActions;
    FFileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    FFileMenu->menuAction()->setStatusTip(QStringLiteral("File related commands"));
    FFileMenu->addActions({a.NewDocument, a.Open, a.Save, a.SaveAs, a.Close});
    FFileMenu->addSeparator();
    FReopenMenu = FFileMenu->addMenu(QStringLiteral("R&eopen"));
    // This is the submenu's own action, so disabling it greys out the whole Reopen entry in the
    // File menu.
    a.Reopen = FReopenMenu->menuAction();
    a.Reopen->setStatusTip(QStringLiteral("Reopen a recently open file"));
    FFileMenu->addSeparator();
    FFileMenu->addAction(a.Exit);
    // Uses both FReopenMenu and FActions.Reopen, so it cannot run before they are set. The list is
    // still empty at this point; RestorePlacement fills it and rebuilds the menu.
    RebuildReopenMenu();
    // F1 with the File menu open shows the main window's page.
    for (QMenu* menu : {FFileMenu, FReopenMenu}) {
        platform::SetHelpContextOf(menu, HelpContext);
        platform::InstallHelpKey(menu);
    }

    FOptionsMenu = menuBar()->addMenu(QStringLiteral("&Options"));
    FOptionsMenu->menuAction()->setStatusTip(QStringLiteral("Set up different options"));
    FOptionsMenu->addAction(a.GeneralOptions);
    FOptionsMenu->addSeparator();
    FOptionsMenu->addActions({a.CustomizeMainToolbar, a.CustomizeEditorToolbars, a.EditorColors});

    FWindowMenu = menuBar()->addMenu(QStringLiteral("&Window"));
    FWindowMenu->menuAction()->setStatusTip(
        QStringLiteral("Window related commands such as Tile and Cascade"));
    FWindowMenu->addAction(a.Arrange);
    FWindowMenu->addSeparator();
    FWindowMenu->addActions({a.Cascade, a.Tile, a.ArrangeIcons, a.MinimizeAll});
    // RebuildWindowList appends one entry for each document window after this separator, and hides
    // the separator when there are none.
    FWindowListSeparator = FWindowMenu->addSeparator();
    // Building the list each time the menu opens keeps titles and check mark current without
    // following every change of a window.
    connect(FWindowMenu, &QMenu::aboutToShow, this,
            [this] { GuardedCall(Title, [this] { RebuildWindowList(); }); });

    FHelpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
    FHelpMenu->menuAction()->setStatusTip(QStringLiteral("Help topics"));
    FHelpMenu->addActions({a.HelpTopics, a.Features});
    FHelpMenu->addSeparator();
    FHelpMenu->addActions({a.WebSite, a.UserForum});
    FHelpMenu->addSeparator();
    FHelpMenu->addAction(a.About);
}

void TMainWindow::CreateToolBar() {
    FToolBar = new QToolBar(QStringLiteral("Main Tool Bar"), this);
    // saveState and restoreState recognise a tool bar by its object name; under another name a
    // stored layout would no longer be applied to it.
    FToolBar->setObjectName(QStringLiteral("Main Tool Bar"));
    FToolBar->addActions(
        {FActions.NewDocument, FActions.Open, FActions.Save, FActions.Close, FActions.Arrange});
    // The expanding spacer takes up the free length and so pushes the logo to the far end of the
    // bar.
    auto* spacer = new QWidget(FToolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    FToolBar->addWidget(spacer);
    auto* logo = new QToolButton(FToolBar);
    logo->setObjectName(QStringLiteral("Logo"));
    logo->setAutoRaise(true);
    logo->setIcon(QIcon(ToolbarLogoPicture()));
    logo->setIconSize(QSize(32, 32));
    logo->setCursor(Qt::PointingHandCursor);
    logo->setToolTip(QStringLiteral("Logo"));
    logo->setStatusTip(QStringLiteral("Logo"));
    connect(logo, &QToolButton::clicked, this,
            [] { GuardedCall(Title, [] { platform::OpenWebAddress(WebSiteUrl); }); });
    // Inside a tool bar a widget is shown and hidden through the action returned here, not through
    // the widget itself, so UpdateLogoVisibility works on FLogoAction.
    FLogoAction = FToolBar->addWidget(logo);
    addToolBar(Qt::TopToolBarArea, FToolBar);
    // Two signals are needed: pulling the bar loose or docking it sends the first, while moving it
    // between a horizontal and a vertical area sends the second.
    connect(FToolBar, &QToolBar::topLevelChanged, this, [this] { UpdateLogoVisibility(); });
    connect(FToolBar, &QToolBar::orientationChanged, this, [this] { UpdateLogoVisibility(); });
}

void TMainWindow::UpdateLogoVisibility() {
    // The logo shows only on a bar docked at the top or the bottom. Docked at the left, for
    // example, the area is LeftToolBarArea and the logo is hidden, as it is while the bar floats.
    const Qt::ToolBarArea area = toolBarArea(FToolBar);
    FLogoAction->setVisible(!FToolBar->isFloating() &&
                            (area == Qt::TopToolBarArea || area == Qt::BottomToolBarArea));
}

void TMainWindow::SetLargeIcons(bool large) {
    // The option is written along with the size, so a choice made in the customize dialog is not
    // limited to the tool bar on screen.
    GlobalGenData().MainLargeIcons = large;
    FToolBar->setIconSize(large ? QSize(32, 32) : QSize(24, 24));
}

bool TMainWindow::event(QEvent* event) {
    // Handled here and not passed on, because QMainWindow would show the tip as a temporary
    // status-bar message, and such a message covers FHintLabel. An empty tip clears the label.
    if (event->type() == QEvent::StatusTip) {
        FHintLabel->setText(FormatHint(static_cast<QStatusTipEvent*>(event)->tip()));
        return true;
    }
    return QMainWindow::event(event);
}

QString TMainWindow::FormatHint(const QString& hint) {
    // Keeps at most 299 characters and turns line breaks into spaces so that the hint stays on one
    // line: "Open" and "file" on two lines become "Open file".
    QString text = hint.left(299);
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

void TMainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Qt shows again after a restore from minimised; the first-show work runs once, queued
    // so that the command line's message boxes open inside the running loop.
    if (FFirstShowDone) return;
    FFirstShowDone = true;
    QTimer::singleShot(0, this, [this] { GuardedCall(Title, [this] { FirstShow(); }); });
}

void TMainWindow::FirstShow() {
    // Comes before OpenCommandLine, so that the stored state or the default scheme has been dealt
    // with when the first documents open. The signal is emitted last, once the command line has
    // been worked through.
    LoadEditorState();
    FSavedCaption = windowTitle();
    FMdiArea->setBackground(QBrush(BackgroundTile()));
    FTimer.start();
    OpenCommandLine();
    emit firstShowFinished();
}

void TMainWindow::LoadEditorState() {
    // Both a missing hook and a hook that returns null end up as a null plug-in. Registering and
    // reading are then skipped, but the default colour scheme is still tried.
    TPlugin* plugin = AppEditorHooks().EditorPlugin ? AppEditorHooks().EditorPlugin() : nullptr;
    const auto loadDefaultScheme = [] {
        if (!AppEditorHooks().LoadColorPreset) return;
        try {
            AppEditorHooks().LoadColorPreset(ProgramFolder() + "/default.vqec");
        } catch (...) {
            // A missing or unreadable default.vqec keeps the built-in scheme.
        }
    };
    try {
        if (plugin) PluginDataStore.RegisterEditorPlugin(*plugin);
        // Without a stored state (the options were never read, or Auto Save Options kept it
        // from being written) the default scheme is loaded, silently.
        if (plugin && OptionsWereRead && EditorStateStored(plugin->Name()))
            PluginDataStore.ReadAllPluginData();
        else
            loadDefaultScheme();
    } catch (const std::exception& e) {
        ShowError(e);
    } catch (const platform::TRegistryError& e) {
        ShowErrorText(e.Message());
    }
}

void TMainWindow::OpenCommandLine() {
    ++FCommandLineRuns;
    std::vector<std::string> parameters;
    for (const QString& parameter : FCommandLine)
        parameters.push_back(ToFileName(parameter));
    // The new-document callback has a guard of its own: a failure is shown at once and control
    // returns to the opener. If it escaped to the guard around FirstShow, the preload would not be
    // dropped and firstShowFinished would not be emitted.
    OpenCommandLineFiles(
        parameters, [] { GuardedCall(Title, [] { NewNoteEditorDocument(); }); },
        [this] { ArrangeWindows(); });
    // What was read ahead and not opened (a file given twice, an argument of Qt's) goes.
    if (TDocumentPreload* preload = DocumentPreload()) preload->Drop();
}

void TMainWindow::ArrangeWindows() {
    ArrangeDocumentWindows(FMdiArea, width());
}

void TMainWindow::UpdateMenuItems() {
    FActions.Open->setEnabled(true);
    TMDIChild* active = ActiveChildOf(FMdiArea);
    // Has to be tested before active is used: CanSave and the document kind are asked for only
    // when there is a window.
    const bool any = !FMdiArea->subWindowList().isEmpty() && active;
    FActions.Close->setEnabled(any);
    const bool canSave = any && active->CanSave();
    FActions.Save->setEnabled(canSave);
    FActions.SaveAs->setEnabled(canSave);
    // These two commands are hidden rather than greyed, so without a note editor in front they
    // disappear from the Options menu.
    const bool editor = any && DocumentKindOfWindow(active) == NEDataKind;
    FActions.CustomizeEditorToolbars->setVisible(editor);
    FActions.EditorColors->setVisible(editor);
    FActions.Reopen->setEnabled(!FRecent.Empty());
    UpdateTitle();
}

void TMainWindow::UpdateTitle() {
    // Starts from the constant and not from the present caption, so the suffix cannot be added
    // twice. A maximised window titled "song" gives the program title followed by " - [song]".
    QString title = QString::fromLatin1(Title);
    QMdiSubWindow* sub = FMdiArea->currentSubWindow();
    if (sub && sub->isMaximized())
        title += QStringLiteral(" - [") + sub->windowTitle() + QStringLiteral("]");
    // This runs on every timer tick, so the caption is touched only when it really differs.
    if (windowTitle() != title) setWindowTitle(title);
}

void TMainWindow::SubWindowActivated(QMdiSubWindow*) {
    // The area reports no active window while another top-level window (a dialog) is active;
    // its current window stays the one the commands and the merged menus belong to.
    MergeMenus(DocumentWindowOf(FMdiArea->currentSubWindow()));
    // Refreshes the commands at once instead of leaving them out of date until the next tick.
    UpdateMenuItems();
}

void TMainWindow::MergeMenus(TMDIChild* child) {
    // Activating the same document again leaves its menus in place. Null goes on, so that the
    // menus of the last document are taken off the bar.
    if (child && child == FMergedChild) return;
    // Removing an action only takes the menu off the bar; the menu itself is not deleted. An
    // action that was destroyed together with its window reads as null here and is skipped.
    for (const QPointer<QAction>& action : FMergedMenuActions)
        if (action) menuBar()->removeAction(action);
    FMergedMenuActions.clear();
    FMergedChild = child;
    if (!child) return;
    // The document's menus go directly after File. With File at index 0, before is the entry at
    // index 1, normally Options; it is null, which means append, when File is last or not on the
    // bar. Inserting each menu before the same entry keeps their order: A and B give File, A, B,
    // Options.
    const QList<QAction*> bar = menuBar()->actions();
    const int file = bar.indexOf(FFileMenu ? FFileMenu->menuAction() : nullptr);
    QAction* before = file >= 0 && file + 1 < bar.size() ? bar[file + 1] : nullptr;
    for (QMenu* menu : child->MergedMenus()) {
        if (!menu) continue;
        QAction* action = before ? menuBar()->insertMenu(before, menu) : menuBar()->addMenu(menu);
        FMergedMenuActions.append(action);
    }
}

void TMainWindow::RebuildWindowList() {
    for (QAction* action : FWindowListActions) {
        // removeAction leaves the action alive, and as a child of the menu it would stay until the
        // menu goes, so each old entry is also deleted.
        FWindowMenu->removeAction(action);
        delete action;
    }
    FWindowListActions.clear();
    QMdiSubWindow* active = FMdiArea->currentSubWindow();
    for (QMdiSubWindow* sub : FMdiArea->subWindowList(QMdiArea::CreationOrder)) {
        if (!DocumentWindowOf(sub)) continue;
        QString text = CompactCaption(sub->windowTitle(), 40);
        // A single ampersand in a menu text marks the shortcut letter, so "Rock & Roll" has to
        // become "Rock && Roll" to read as written. The doubling follows the shortening, which
        // therefore cannot split a pair.
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        auto* action = new QAction(text, FWindowMenu);
        action->setCheckable(true);
        action->setChecked(sub == active);
        // The window may be destroyed between the building of the list and the click; the guarded
        // pointer then makes the entry do nothing.
        QPointer<QMdiSubWindow> target(sub);
        connect(action, &QAction::triggered, this, [this, target] {
            if (!target) return;
            // Restored first, so that choosing a minimised window opens it up as well as
            // activating it.
            if (target->isMinimized()) target->showNormal();
            FMdiArea->setActiveSubWindow(target);
        });
        FWindowMenu->addAction(action);
        FWindowListActions.append(action);
    }
    FWindowListSeparator->setVisible(!FWindowListActions.isEmpty());
}

void TMainWindow::AddToRecentFiles(const std::string& path) {
    FRecent.Add(path);
    RebuildReopenMenu();
}

void TMainWindow::RebuildReopenMenu() {
    // clear also deletes these entries, because the menu itself created them and owns them; unlike
    // in RebuildWindowList, no separate delete is needed.
    FReopenMenu->clear();
    if (FRecent.Empty()) {
        FReopenMenu->addAction(QStringLiteral("(None)"))->setEnabled(false);
    }
    for (const std::string& path : FRecent.Entries()) {
        QAction* action = FReopenMenu->addAction(FromFileName(MenuTextOfPath(path)));
        action->setData(FromFileName(path));
        action->setStatusTip(QStringLiteral("Reopen most recently used items"));
        // The path is captured by value, so the entry does not depend on the list, which may
        // change while the menu exists.
        connect(action, &QAction::triggered, this, [path] {
            TWaitCursor wait;
            OpenDocumentFile(path);
        });
    }
    FActions.Reopen->setEnabled(!FRecent.Empty());
}

std::string TMainWindow::ChooseFileToOpen() {
    platform::TFileDialogOptions options;
    options.Filters = {"MIDI Files (*.mid)", "Sonavera Editor files (*.vqe)", "All files (*.*)"};
    options.DefaultSuffix = "mid";
    options.StartName = FLastOpenName;
    const std::string chosen = platform::CurrentUserPrompts().AskOpenFileName(options);
    // An empty answer means that no file was chosen and keeps the earlier name. StorePlacement
    // writes the name out, so the dialog of the next run starts from it too.
    if (!chosen.empty()) FLastOpenName = chosen;
    return chosen;
}

void TMainWindow::DoOpen() {
    const std::string name = AskOpenFileName();
    if (name.empty()) return;
    // Created only after the question has been answered, so the wait cursor covers the loading and
    // not the file dialog.
    TWaitCursor wait;
    OpenDocumentFile(name);
}

void TMainWindow::DoSave(bool as) {
    TMDIChild* active = ActiveChildOf(FMdiArea);
    // The enabled state of the command can be one timer tick old, so the window is checked again
    // here.
    if (!active) return;
    if (as)
        active->SaveAs();
    else
        active->Save();
}

void TMainWindow::DoExit() {
    // Exit goes through closeEvent, so it asks and stores exactly as the window's close box does.
    close();
}

void TMainWindow::DoAbout() {
    // Built on first use and then kept; as a child of this window it is destroyed with it.
    if (!FAboutBox) FAboutBox = new TAboutBox(this);
    FAboutBox->exec();
}

void TMainWindow::closeEvent(QCloseEvent* event) {
    // Set once an earlier close has gone through; a further close event must not ask the questions
    // or write the settings a second time.
    if (FClosing) {
        event->accept();
        return;
    }
    // Every window is asked first; nothing closes when one refuses. No to All holds for the
    // windows after the one that answered it, and for this exit only.
    const TCloseInProgress exiting;
    const std::vector<TMDIChild*> windows = DocumentWindowsOf(FMdiArea);
    for (TMDIChild* window : windows) {
        if (!window->QuerySaveChanges()) {
            event->ignore();
            return;
        }
    }
    // All the answers are in by now. The flag has to be set before closeAllSubWindows, which sends
    // each of these windows a close event of its own.
    for (TMDIChild* window : windows)
        window->SetCloseConfirmed(true);
    FMdiArea->closeAllSubWindows();
    FClosing = true;
    FTimer.stop();
    // The placement first: saving the options writes the settings file, once, at its end.
    StorePlacement();
    // A failure to save is shown but does not keep the program open: each handler falls through to
    // the accept at the end.
    try {
        SaveProgramOptions();
    } catch (const std::exception& e) {
        ShowError(e);
    } catch (const platform::TRegistryError& e) {
        ShowErrorText(e.Message());
    } catch (...) {
        ShowUnknownError("Error");
    }
    // The help windows close with the frame; left open they would keep the program running.
    platform::CurrentHelpService().CloseAll();
    event->accept();
}

// The frame's form storage lives in the program's settings store like everything else, so the
// store's guards (and its single write at exit) hold for it too. A damaged value leaves the part
// it belongs to as built.
void TMainWindow::RestorePlacement() {
    platform::TRegistryStore& store = platform::Registry();
    // Each group is read under its own handler, so an error in the main window's values still lets
    // the tool bar be restored. A group that does not exist gives a null key and is passed over.
    const auto read = [&store](const char* key, const auto& f) {
        try {
            if (auto k = store.OpenKey(std::string(ProgramRegistryKey) + "\\" + key, false)) f(*k);
        } catch (const platform::TRegistryError& e) {
            ReportInternalError(e.Message());
        }
    };
    const auto bytes = [](platform::TRegistryKey& key, const char* name) {
        // A missing value yields an empty array, which the callers test for, so a first run keeps
        // the size and layout set in the constructor.
        if (!key.ValueExists(name)) return QByteArray();
        const std::vector<uint8_t> data = key.ReadBinaryData(name);
        return QByteArray(reinterpret_cast<const char*>(data.data()),
                          static_cast<qsizetype>(data.size()));
    };
    read("Main Window", [&](platform::TRegistryKey& key) {
        if (const QByteArray geometry = bytes(key, "geometry"); !geometry.isEmpty())
            restoreGeometry(geometry);
        FLastOpenName = key.ReadString("OpenDialog.FileName");
        FRecent.Assign(key.ReadStringList("FileReopenItem.Items"));
    });
    read("Main Toolbar", [&](platform::TRegistryKey& key) {
        if (const QByteArray state = bytes(key, "state"); !state.isEmpty()) restoreState(state);
    });
    // Both calls are needed whether or not anything was read: the menu was built before the list
    // was loaded, and restoreState may have moved the tool bar to a side where the logo is hidden.
    RebuildReopenMenu();
    UpdateLogoVisibility();
}

void TMainWindow::StorePlacement() {
    platform::TRegistryStore& store = platform::Registry();
    const auto bytes = [](const QByteArray& data) {
        return std::vector<uint8_t>(data.begin(), data.end());
    };
    // A store that cannot take them reports it with the options, once.
    try {
        // The group and value names here must stay the same as those in RestorePlacement, or the
        // stored placement is not found at the next start.
        if (auto key = store.OpenKey(std::string(ProgramRegistryKey) + "\\Main Window", true)) {
            key->WriteBinaryData("geometry", bytes(saveGeometry()));
            key->WriteString("OpenDialog.FileName", FLastOpenName);
            key->WriteStringList("FileReopenItem.Items", FRecent.Entries());
        }
        if (auto key = store.OpenKey(std::string(ProgramRegistryKey) + "\\Main Toolbar", true))
            key->WriteBinaryData("state", bytes(saveState()));
    } catch (const platform::TRegistryError& e) {
        ReportInternalError(e.Message());
    }
}

void TMainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Without this acceptance Qt would not deliver the drop. Web addresses pass the test as well;
    // dropEvent turns them away by checking for a local file.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TMainWindow::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty()) return;
    event->acceptProposedAction();
    // Only the first dropped file opens.
    const QUrl first = urls.front();
    if (!first.isLocalFile()) return;
    const std::string path = ToFileName(first.toLocalFile());
    // Event handlers are not covered by the wiring of the actions, so the drop needs its own guard
    // to keep a failed open from crossing the event loop.
    GuardedCall(Title, [&path] { OpenDocumentFile(path); });
}
