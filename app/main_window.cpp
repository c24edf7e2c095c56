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
#include "core/folders.h"
#include "core/general_options.h"
#include "documents/program_options.h"
#include "core/message_box.h"
#include "core/open_documents.h"
#include "core/plugin_store.h"
#include "core/registry_store.h"
#include "platform/message_box.h"
#include "platform/qt/help_service.h"
#include "platform/qt/url_opener.h"
#include "platform/qt/user_prompts.h"
#include "platform/registry.h"

namespace {

constexpr const char* WebSiteUrl = "https://www.cantabel.example/";
constexpr const char* ForumUrl = "https://forum.cantabel.example/";

QString FromPath(const std::string& path) { return QFile::decodeName(path.c_str()); }
std::string ToPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

TMDIChild* ActiveChildOf(QMdiArea* area) { return DocumentWindowOf(area->currentSubWindow()); }

std::vector<TMDIChild*> ChildrenOf(QMdiArea* area) {
    std::vector<TMDIChild*> windows;
    for (QMdiSubWindow* sub : area->subWindowList(QMdiArea::CreationOrder))
        if (TMDIChild* child = DocumentWindowOf(sub)) windows.push_back(child);
    return windows;
}

QAction* MakeAction(QObject* parent, const QString& text, const QString& hint) {
    auto* action = new QAction(text, parent);
    action->setStatusTip(hint);
    return action;
}

// The stored editor state exists only once it was written at an exit with Auto Save on.
bool EditorStateStored(const std::string& name) {
    try {
        auto key = platform::Registry().OpenKey(ProgramRegistryKey, false);
        return key && key->ValueExists(name);
    } catch (...) {
        return false;
    }
}

}  // namespace

MainWindow::MainWindow(QStringList commandLine, QWidget* parent)
    : QMainWindow(parent), commandLine_(std::move(commandLine)) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowIcon(ProgramIcon());
    mdiArea_ = new QMdiArea(this);
    mdiArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdiArea_);
    SetMainMdiArea(mdiArea_);

    createActions();
    createMenus();
    createToolBar();
    hintLabel_ = new QLabel(this);
    hintLabel_->setMinimumWidth(1);
    statusBar()->addWidget(hintLabel_, 1);
    statusBar()->setSizeGripEnabled(true);
    resize(852, 435 + menuBar()->sizeHint().height() + toolBar_->sizeHint().height() +
                     statusBar()->sizeHint().height());

    // In the order of the frame's construction: placement, recent files and tool-bar layout,
    // the registry of open documents, caption, hint and help routing, options, icon size,
    // applied options, open filter, drop target.
    restorePlacement();
    openDocuments_ = std::make_unique<TQuorState>();
    SetOpenDocuments(openDocuments_.get());
    SetRecentFileHandler([this](const std::string& path) { addRecentFile(path); });
    setWindowTitle(QString::fromLatin1(Title));
    LoadProgramOptions();
    setLargeIcons(GlobalGenData().MainLargeIcons);
    ApplyProgramOptions();
    platform::SetOpenFileQuestion([this] { return ChooseFileToOpen(); });
    setAcceptDrops(true);

    timer_.setInterval(150);
    connect(&timer_, &QTimer::timeout, this, [this] { GuardedCall(Title, [this] { updateMenuItems(); }); });
    connect(mdiArea_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
        GuardedCall(Title, [this, sub] { subWindowActivated(sub); });
    });
    updateMenuItems();
}

MainWindow::~MainWindow() {
    timer_.stop();
    platform::CurrentHelpService().CloseAll();
    platform::SetOpenFileQuestion({});
    SetRecentFileHandler({});
    // The document windows go with the MDI area; their registry entries must go first.
    for (QMdiSubWindow* sub : mdiArea_->subWindowList()) delete sub;
    if (OpenDocuments() == openDocuments_.get()) SetOpenDocuments(nullptr);
    if (MainMdiArea() == mdiArea_) SetMainMdiArea(nullptr);
}

void MainWindow::createActions() {
    Actions& a = actions_;
    a.newDocument = MakeAction(this, QStringLiteral("New..."), QStringLiteral("Create a new Note Editor window."));
    a.newDocument->setIcon(CommandIcon(CommandPicture::New));
    a.newDocument->setIconText(QStringLiteral("New"));
    a.open = MakeAction(this, QStringLiteral("&Open..."), QStringLiteral("Open MIDI or Note Editor file"));
    a.open->setIconText(QStringLiteral("Open file"));
    a.open->setIcon(CommandIcon(CommandPicture::Open));
    a.open->setShortcuts({QKeySequence(QStringLiteral("Ctrl+O")), QKeySequence(Qt::Key_F3)});
    a.save = MakeAction(this, QStringLiteral("&Save"), QStringLiteral("Save file"));
    a.save->setIconText(QStringLiteral("Save"));
    a.save->setIcon(CommandIcon(CommandPicture::Save));
    a.save->setShortcuts({QKeySequence(QStringLiteral("Ctrl+S")), QKeySequence(Qt::Key_F2)});
    a.saveAs = MakeAction(this, QStringLiteral("Save &as..."), QStringLiteral("Save file with different name"));
    a.saveAs->setShortcut(QKeySequence(QStringLiteral("Alt+F2")));
    a.close = MakeAction(this, QStringLiteral("&Close"), QStringLiteral("Close current file"));
    a.close->setIconText(QStringLiteral("Close file"));
    a.close->setIcon(CommandIcon(CommandPicture::Close));
    a.exit = MakeAction(this, QStringLiteral("E&xit"), QStringLiteral("Exit Tavo MIDI Editor"));
    a.exit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));

    a.generalOptions = MakeAction(this, QStringLiteral("&General Options\u2026"), QString());
    a.customizeMainToolbar = MakeAction(this, QStringLiteral("&Customize Main Toolbar"), QString());
    a.customizeEditorToolbars = MakeAction(this, QStringLiteral("Customize Editor Toolbars"), QString());
    a.editorColors = MakeAction(this, QStringLiteral("Customize Editor &Colors"), QString());

    a.arrange = MakeAction(this, QStringLiteral("&Arrange"), QStringLiteral("Arrange all windows"));
    a.arrange->setIcon(CommandIcon(CommandPicture::Arrange));
    a.arrange->setShortcut(QKeySequence(QStringLiteral("Ctrl+W")));
    a.cascade = MakeAction(this, QStringLiteral("&Cascade"), QStringLiteral("Arrange windows to overlap"));
    a.tile = MakeAction(this, QStringLiteral("&Tile"), QStringLiteral("Arrange windows without overlap"));
    a.arrangeIcons = MakeAction(this, QStringLiteral("Arrange &Icons"),
                                QStringLiteral("Arrange window icons at bottom of main window"));
    a.minimizeAll = MakeAction(this, QStringLiteral("&Minimize All"), QStringLiteral("Minimize all windows"));

    a.helpTopics = MakeAction(this, QStringLiteral("&Help Topics"), QStringLiteral("Show Help Topics"));
    a.helpTopics->setShortcut(QKeySequence(Qt::Key_F1));
    a.features = MakeAction(this, QStringLiteral("&Features"), QStringLiteral("Show list of features"));
    a.webSite = MakeAction(this, QStringLiteral("&Web Site"), QStringLiteral("Open Tavo MIDI Editor site in Web Browser "));
    a.userForum = MakeAction(this, QStringLiteral("&User Forum"), QStringLiteral("Open User Forum in Web Browser "));
    a.about = MakeAction(this, QStringLiteral("&About"), QStringLiteral("Show About dialog"));

    auto guard = [this](QAction* action, std::function<void()> f) {
        connect(action, &QAction::triggered, this, [f = std::move(f)] { GuardedCall(Title, f); });
    };
    guard(a.newDocument, [] { NewNoteEditorDocument(); });
    guard(a.open, [this] { doOpen(); });
    guard(a.save, [this] { doSave(false); });
    guard(a.saveAs, [this] { doSave(true); });
    guard(a.close, [this] {
        if (TMDIChild* child = ActiveChildOf(mdiArea_)) child->CloseWindow();
    });
    guard(a.exit, [this] { doExit(); });
    guard(a.generalOptions, [this] {
        if (editorHooks().runEditorOptions) editorHooks().runEditorOptions(ActiveChildOf(mdiArea_), 0);
    });
    guard(a.customizeMainToolbar, [this] {
        ToolbarCustomizeDialog dialog(this, {toolBar_}, GlobalGenData().MainLargeIcons,
                                      [this](bool large) { setLargeIcons(large); });
        dialog.exec();
    });
    guard(a.customizeEditorToolbars, [this] {
        if (editorHooks().customizeEditorToolbars) editorHooks().customizeEditorToolbars(ActiveChildOf(mdiArea_));
    });
    guard(a.editorColors, [this] {
        if (editorHooks().editEditorColors) editorHooks().editEditorColors(ActiveChildOf(mdiArea_));
    });
    guard(a.arrange, [this] { arrangeDocumentWindows(); });
    guard(a.cascade, [this] { mdiArea_->cascadeSubWindows(); });
    guard(a.tile, [this] { mdiArea_->tileSubWindows(); });
    guard(a.arrangeIcons, [this] { ArrangeIcons(mdiArea_); });
    guard(a.minimizeAll, [this] { MinimizeAllWindows(mdiArea_); });
    guard(a.helpTopics, [] { platform::CurrentHelpService().ShowContents(); });
    guard(a.features, [] { platform::CurrentHelpService().ShowContext(10250); });
    guard(a.webSite, [] { platform::CurrentUrlOpener().OpenUrl(WebSiteUrl); });
    guard(a.userForum, [] { platform::CurrentUrlOpener().OpenUrl(ForumUrl); });
    guard(a.about, [this] { doAbout(); });
}

void MainWindow::createMenus() {
    Actions& a = actions_;
    fileMenu_ = menuBar()->addMenu(QStringLiteral("&File"));
    fileMenu_->menuAction()->setStatusTip(QStringLiteral("File related commands"));
    fileMenu_->addActions({a.newDocument, a.open, a.save, a.saveAs, a.close});
    fileMenu_->addSeparator();
    reopenMenu_ = fileMenu_->addMenu(QStringLiteral("R&eopen"));
    a.reopen = reopenMenu_->menuAction();
    a.reopen->setStatusTip(QStringLiteral("Reopen a recently open file"));
    fileMenu_->addSeparator();
    fileMenu_->addAction(a.exit);
    rebuildReopenMenu();

    optionsMenu_ = menuBar()->addMenu(QStringLiteral("&Options"));
    optionsMenu_->menuAction()->setStatusTip(QStringLiteral("Set up different options"));
    optionsMenu_->addAction(a.generalOptions);
    optionsMenu_->addSeparator();
    optionsMenu_->addActions({a.customizeMainToolbar, a.customizeEditorToolbars, a.editorColors});

    windowMenu_ = menuBar()->addMenu(QStringLiteral("&Window"));
    windowMenu_->menuAction()->setStatusTip(QStringLiteral("Window related commands such as Tile and Cascade"));
    windowMenu_->addAction(a.arrange);
    windowMenu_->addSeparator();
    windowMenu_->addActions({a.cascade, a.tile, a.arrangeIcons, a.minimizeAll});
    windowListSeparator_ = windowMenu_->addSeparator();
    connect(windowMenu_, &QMenu::aboutToShow, this, [this] { GuardedCall(Title, [this] { rebuildWindowList(); }); });

    helpMenu_ = menuBar()->addMenu(QStringLiteral("&Help"));
    helpMenu_->menuAction()->setStatusTip(QStringLiteral("Help topics"));
    helpMenu_->addActions({a.helpTopics, a.features});
    helpMenu_->addSeparator();
    helpMenu_->addActions({a.webSite, a.userForum});
    helpMenu_->addSeparator();
    helpMenu_->addAction(a.about);
}

void MainWindow::createToolBar() {
    toolBar_ = new QToolBar(QStringLiteral("Main Tool Bar"), this);
    toolBar_->setObjectName(QStringLiteral("Main Tool Bar"));
    toolBar_->addActions({actions_.newDocument, actions_.open, actions_.save, actions_.close, actions_.arrange});
    auto* spacer = new QWidget(toolBar_);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolBar_->addWidget(spacer);
    auto* logo = new QToolButton(toolBar_);
    logo->setObjectName(QStringLiteral("Logo"));
    logo->setAutoRaise(true);
    logo->setIcon(QIcon(ToolbarLogoPicture()));
    logo->setIconSize(QSize(32, 32));
    logo->setCursor(Qt::PointingHandCursor);
    logo->setToolTip(QStringLiteral("Logo"));
    logo->setStatusTip(QStringLiteral("Logo"));
    connect(logo, &QToolButton::clicked, this,
            [] { GuardedCall(Title, [] { platform::CurrentUrlOpener().OpenUrl(WebSiteUrl); }); });
    logoAction_ = toolBar_->addWidget(logo);
    addToolBar(Qt::TopToolBarArea, toolBar_);
    connect(toolBar_, &QToolBar::topLevelChanged, this, [this] { updateLogoVisibility(); });
    connect(toolBar_, &QToolBar::orientationChanged, this, [this] { updateLogoVisibility(); });
}

void MainWindow::updateLogoVisibility() {
    const Qt::ToolBarArea area = toolBarArea(toolBar_);
    logoAction_->setVisible(!toolBar_->isFloating() &&
                            (area == Qt::TopToolBarArea || area == Qt::BottomToolBarArea));
}

void MainWindow::setLargeIcons(bool large) {
    GlobalGenData().MainLargeIcons = large;
    toolBar_->setIconSize(large ? QSize(32, 32) : QSize(24, 24));
}

bool MainWindow::event(QEvent* event) {
    if (event->type() == QEvent::StatusTip) {
        hintLabel_->setText(formatHint(static_cast<QStatusTipEvent*>(event)->tip()));
        return true;
    }
    return QMainWindow::event(event);
}

QString MainWindow::formatHint(const QString& hint) {
    QString text = hint.left(299);
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Qt shows again after a restore from minimised; the first-show work runs once, queued
    // so that the command line's message boxes open inside the running loop.
    if (firstShowDone_) return;
    firstShowDone_ = true;
    QTimer::singleShot(0, this, [this] { GuardedCall(Title, [this] { firstShow(); }); });
}

void MainWindow::firstShow() {
    loadEditorState();
    savedCaption_ = windowTitle();
    mdiArea_->setBackground(QBrush(BackgroundTile()));
    timer_.start();
    openCommandLine();
    emit firstShowFinished();
}

void MainWindow::loadEditorState() {
    TPlugin* plugin = editorHooks().editorPlugin ? editorHooks().editorPlugin() : nullptr;
    const auto loadDefaultScheme = [] {
        if (!editorHooks().loadColorPreset) return;
        try {
            editorHooks().loadColorPreset(ProgramFolder() + "/default.vqec");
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
    } catch (const platform::RegistryError& e) {
        ShowErrorText(e.Message());
    }
}

void MainWindow::openCommandLine() {
    ++commandLineRuns_;
    std::vector<std::string> parameters;
    for (const QString& parameter : commandLine_) parameters.push_back(ToPath(parameter));
    OpenCommandLineFiles(
        parameters, [] { GuardedCall(Title, [] { NewNoteEditorDocument(); }); },
        [this] { arrangeDocumentWindows(); });
}

void MainWindow::arrangeDocumentWindows() { ArrangeDocumentWindows(mdiArea_, width()); }

void MainWindow::updateMenuItems() {
    actions_.open->setEnabled(true);
    TMDIChild* active = ActiveChildOf(mdiArea_);
    const bool any = !mdiArea_->subWindowList().isEmpty() && active;
    actions_.close->setEnabled(any);
    const bool canSave = any && active->CanSave();
    actions_.save->setEnabled(canSave);
    actions_.saveAs->setEnabled(canSave);
    const bool editor = any && DocumentKindOfWindow(active) == NEDataKind;
    actions_.customizeEditorToolbars->setVisible(editor);
    actions_.editorColors->setVisible(editor);
    actions_.reopen->setEnabled(!recent_.empty());
    updateTitle();
}

void MainWindow::updateTitle() {
    QString title = QString::fromLatin1(Title);
    QMdiSubWindow* sub = mdiArea_->currentSubWindow();
    if (sub && sub->isMaximized()) title += QStringLiteral(" - [") + sub->windowTitle() + QStringLiteral("]");
    if (windowTitle() != title) setWindowTitle(title);
}

void MainWindow::subWindowActivated(QMdiSubWindow*) {
    // The area reports no active window while another top-level window (a dialog) is active;
    // its current window stays the one the commands and the merged menus belong to.
    mergeMenus(DocumentWindowOf(mdiArea_->currentSubWindow()));
    updateMenuItems();
}

void MainWindow::mergeMenus(TMDIChild* child) {
    if (child && child == mergedChild_) return;
    for (const QPointer<QAction>& action : mergedMenuActions_)
        if (action) menuBar()->removeAction(action);
    mergedMenuActions_.clear();
    mergedChild_ = child;
    if (!child) return;
    const QList<QAction*> bar = menuBar()->actions();
    const int file = bar.indexOf(fileMenu_ ? fileMenu_->menuAction() : nullptr);
    QAction* before = file >= 0 && file + 1 < bar.size() ? bar[file + 1] : nullptr;
    for (QMenu* menu : child->MergedMenus()) {
        if (!menu) continue;
        QAction* action = before ? menuBar()->insertMenu(before, menu) : menuBar()->addMenu(menu);
        mergedMenuActions_.append(action);
    }
}

void MainWindow::rebuildWindowList() {
    for (QAction* action : windowListActions_) {
        windowMenu_->removeAction(action);
        delete action;
    }
    windowListActions_.clear();
    QMdiSubWindow* active = mdiArea_->currentSubWindow();
    for (QMdiSubWindow* sub : mdiArea_->subWindowList(QMdiArea::CreationOrder)) {
        if (!DocumentWindowOf(sub)) continue;
        QString text = CompactCaption(sub->windowTitle(), 40);
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        auto* action = new QAction(text, windowMenu_);
        action->setCheckable(true);
        action->setChecked(sub == active);
        QPointer<QMdiSubWindow> target(sub);
        connect(action, &QAction::triggered, this, [this, target] {
            if (!target) return;
            if (target->isMinimized()) target->showNormal();
            mdiArea_->setActiveSubWindow(target);
        });
        windowMenu_->addAction(action);
        windowListActions_.append(action);
    }
    windowListSeparator_->setVisible(!windowListActions_.isEmpty());
}

void MainWindow::addRecentFile(const std::string& path) {
    recent_.add(path);
    rebuildReopenMenu();
}

void MainWindow::rebuildReopenMenu() {
    reopenMenu_->clear();
    if (recent_.empty()) {
        reopenMenu_->addAction(QStringLiteral("(None)"))->setEnabled(false);
    }
    for (const std::string& path : recent_.entries()) {
        QAction* action = reopenMenu_->addAction(FromPath(MenuTextOfPath(path)));
        action->setData(FromPath(path));
        action->setStatusTip(QStringLiteral("Reopen most recently used items"));
        connect(action, &QAction::triggered, this, [path] {
            TWaitCursor wait;
            OpenDocumentFile(path);
        });
    }
    actions_.reopen->setEnabled(!recent_.empty());
}

std::string MainWindow::ChooseFileToOpen() {
    platform::FileDialogOptions options;
    options.Filters = {"MIDI Files (*.mid)", "Sonavera Editor files (*.vqe)", "All files (*.*)"};
    options.DefaultSuffix = "mid";
    options.StartName = lastOpenName_;
    const std::string chosen = platform::CurrentUserPrompts().AskOpenFileName(options);
    if (!chosen.empty()) lastOpenName_ = chosen;
    return chosen;
}

void MainWindow::doOpen() {
    const std::string name = AskOpenFileName();
    if (name.empty()) return;
    TWaitCursor wait;
    OpenDocumentFile(name);
}

void MainWindow::doSave(bool as) {
    TMDIChild* active = ActiveChildOf(mdiArea_);
    if (!active) return;
    if (as)
        active->SaveAs();
    else
        active->Save();
}

void MainWindow::doExit() { close(); }

void MainWindow::doAbout() {
    if (!aboutBox_) aboutBox_ = new AboutBox(this);
    aboutBox_->exec();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (closing_) {
        event->accept();
        return;
    }
    // Every window is asked first; nothing closes when one refuses.
    const std::vector<TMDIChild*> windows = ChildrenOf(mdiArea_);
    for (TMDIChild* window : windows) {
        if (!window->QuerySaveChanges()) {
            event->ignore();
            return;
        }
    }
    for (TMDIChild* window : windows) window->SetCloseConfirmed(true);
    mdiArea_->closeAllSubWindows();
    closing_ = true;
    timer_.stop();
    // The placement first: saving the options writes the settings file, once, at its end.
    storePlacement();
    try {
        SaveProgramOptions();
    } catch (const std::exception& e) {
        ShowError(e);
    } catch (const platform::RegistryError& e) {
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
void MainWindow::restorePlacement() {
    platform::RegistryStore& store = platform::Registry();
    const auto read = [&store](const char* key, const auto& f) {
        try {
            if (auto k = store.OpenKey(std::string(ProgramRegistryKey) + "\\" + key, false)) f(*k);
        } catch (const platform::RegistryError& e) {
            ReportInternalError(e.Message());
        }
    };
    const auto bytes = [](platform::RegistryKey& key, const char* name) {
        if (!key.ValueExists(name)) return QByteArray();
        const std::vector<uint8_t> data = key.ReadBinaryData(name);
        return QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
    };
    read("Main Window", [&](platform::RegistryKey& key) {
        if (const QByteArray geometry = bytes(key, "geometry"); !geometry.isEmpty()) restoreGeometry(geometry);
        lastOpenName_ = key.ReadString("OpenDialog.FileName");
        recent_.assign(key.ReadStringList("FileReopenItem.Items"));
    });
    read("Main Toolbar", [&](platform::RegistryKey& key) {
        if (const QByteArray state = bytes(key, "state"); !state.isEmpty()) restoreState(state);
    });
    rebuildReopenMenu();
    updateLogoVisibility();
}

void MainWindow::storePlacement() {
    platform::RegistryStore& store = platform::Registry();
    const auto bytes = [](const QByteArray& data) { return std::vector<uint8_t>(data.begin(), data.end()); };
    // A store that cannot take them reports it with the options, once.
    try {
        if (auto key = store.OpenKey(std::string(ProgramRegistryKey) + "\\Main Window", true)) {
            key->WriteBinaryData("geometry", bytes(saveGeometry()));
            key->WriteString("OpenDialog.FileName", lastOpenName_);
            key->WriteStringList("FileReopenItem.Items", recent_.entries());
        }
        if (auto key = store.OpenKey(std::string(ProgramRegistryKey) + "\\Main Toolbar", true))
            key->WriteBinaryData("state", bytes(saveState()));
    } catch (const platform::RegistryError& e) {
        ReportInternalError(e.Message());
    }
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty()) return;
    event->acceptProposedAction();
    // Only the first dropped file opens.
    const QUrl first = urls.front();
    if (!first.isLocalFile()) return;
    const std::string path = ToPath(first.toLocalFile());
    GuardedCall(Title, [&path] { OpenDocumentFile(path); });
}
