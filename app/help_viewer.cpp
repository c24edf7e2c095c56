#include "app/help_viewer.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "app/guarded_call.h"
#include "app/main_window.h"
#include "platform/qt/url_opener.h"

static void InitResourcesOnce() {
    static const bool done = [] {
        Q_INIT_RESOURCE(tavo);
        return true;
    }();
    (void)done;
}

void InitAppResources() {
    InitResourcesOnce();
}

namespace {

struct TTopic {
    int Context;
    const char* Title;
};

// The contents list, in reading order.
const TTopic Topics[] = {
    {10630, "The main window"},
    {20000, "The note editor"},
    {20500, "The track panel"},
    {20100, "Default note attributes"},
    {20200, "Note attributes"},
    {20800, "The note filter"},
    {20820, "Piece length"},
    {20830, "Quantize Notes"},
    {20300, "Colours"},
    {30500, "Presets"},
    {20400, "MIDI properties"},
    {10640, "Options"},
    {20810, "Tapping and latency"},
    {10250, "Features"},
    {10200, "The start-up logo"},
    {10000, "About"},
};

QString PageOf(int context) {
    return QStringLiteral("qrc:/help/%1.html").arg(context);
}

} // namespace

bool THelpViewer::HasTopic(int context) {
    InitResourcesOnce();
    return context > 0 && QFile::exists(QStringLiteral(":/help/%1.html").arg(context));
}

// A dialog-type window: the window system keeps such a window above the one it belongs to (X11
// marks only dialog, tool and popup windows as belonging to another), and it is not modal.
THelpViewer::THelpViewer(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint) {
    InitResourcesOnce();
    setWindowTitle(QStringLiteral("Tavo MIDI Editor Help"));
    setObjectName(QStringLiteral("HelpViewer"));
    FTopics = new QListWidget(this);
    auto* contents = new QListWidgetItem(QStringLiteral("Contents"), FTopics);
    contents->setData(Qt::UserRole, 0);
    for (const TTopic& topic : Topics) {
        auto* item = new QListWidgetItem(QString::fromLatin1(topic.Title), FTopics);
        item->setData(Qt::UserRole, topic.Context);
    }
    connect(FTopics, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        const int context = item->data(Qt::UserRole).toInt();
        if (context == 0)
            ShowContents();
        else
            ShowContext(context);
    });
    connect(FTopics, &QListWidget::itemClicked, FTopics, &QListWidget::itemActivated);

    FNotice = new QLabel(QStringLiteral("No help topic is available for this window."), this);
    FNotice->setVisible(false);
    FBrowser = new QTextBrowser(this);
    FBrowser->setOpenLinks(false);
    connect(FBrowser, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& url) { GuardedCall("Help", [this, &url] { LinkClicked(url); }); });

    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(FNotice);
    rightLayout->addWidget(FBrowser);
    auto* splitter = new QSplitter(this);
    splitter->addWidget(FTopics);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({180, 520});
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(splitter);
    resize(760, 540);
    // Esc closes the viewer, as it closes the program's dialogs.
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    close->setContext(Qt::WindowShortcut);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    // Ctrl+Q runs the program's Exit here too, as in every other window of the program; not
    // while a dialog waits for its answer, when the other windows take no commands either.
    auto* exit = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Q")), this);
    exit->setObjectName(QStringLiteral("Exit"));
    exit->setContext(Qt::WindowShortcut);
    connect(exit, &QShortcut::activated, this, [] {
        if (QApplication::activeModalWidget()) return;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* main = qobject_cast<TMainWindow*>(w)) {
                if (QAction* a = main->MenuActions().Exit) a->trigger();
                return;
            }
    });
    ShowContents();
}

void THelpViewer::ShowPage(const QString& page, int context) {
    FContext = context;
    FBrowser->setSource(QUrl(page));
    for (int i = 0; i < FTopics->count(); ++i)
        if (FTopics->item(i)->data(Qt::UserRole).toInt() == context) FTopics->setCurrentRow(i);
}

void THelpViewer::ShowContents() {
    FNotice->setVisible(false);
    ShowPage(QStringLiteral("qrc:/help/index.html"), 0);
}

void THelpViewer::ShowContext(int context) {
    if (!HasTopic(context)) {
        ShowContents();
        FNotice->setVisible(true);
        return;
    }
    FNotice->setVisible(false);
    ShowPage(PageOf(context), context);
}

void THelpViewer::LinkClicked(const QUrl& url) {
    const QUrl target = FBrowser->source().resolved(url);
    if (target.scheme() == QStringLiteral("qrc")) {
        const QString name = target.fileName();
        bool numbered = false;
        const int context = name.section(QLatin1Char('.'), 0, 0).toInt(&numbered);
        if (numbered)
            ShowContext(context);
        else
            ShowContents();
        if (!target.fragment().isEmpty()) FBrowser->scrollToAnchor(target.fragment());
        return;
    }
    // Web and mail links leave the help.
    platform::OpenWebAddress(target.toString().toStdString());
}

TAppHelpService::~TAppHelpService() {
    CloseAll();
}

THelpViewer* TAppHelpService::EnsureViewer() {
    if (!FViewer) {
        FViewer = new THelpViewer(Owner());
        FViewer->setAttribute(Qt::WA_DeleteOnClose);
        // The program ends with its main window, whether or not help is still open.
        FViewer->setAttribute(Qt::WA_QuitOnClose, false);
    }
    return FViewer;
}

QWidget* TAppHelpService::Owner(const QWidget* closing) {
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != closing) return modal;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* main = qobject_cast<TMainWindow*>(w); main && main != closing) return main;
    return nullptr;
}

void TAppHelpService::AttachTo(QWidget* owner) {
    THelpViewer* viewer = FViewer;
    if (!viewer) return;
    const bool modal = owner && owner->isModal();
    // Over a modal dialog the page also stays on top: window managers stack a modal dialog
    // above every other window of its family, its own pages included.
    const Qt::WindowFlags flags = modal ? viewer->windowFlags() | Qt::WindowStaysOnTopHint
                                        : viewer->windowFlags() & ~Qt::WindowStaysOnTopHint;
    if (viewer->parentWidget() != owner || viewer->windowFlags() != flags) {
        // A window is blocked by a modal dialog unless it belongs to it. Changing the owner
        // hides the viewer; it comes back where it was.
        const bool shown = viewer->isVisible();
        const QRect place = viewer->geometry();
        viewer->setParent(owner, flags);
        viewer->setGeometry(place);
        if (shown) viewer->show();
    }
    // A modal owner hands the viewer on when it closes.
    if (FWatched && FWatched != owner) FWatched->removeEventFilter(this);
    FWatched = modal ? owner : nullptr;
    if (modal) owner->installEventFilter(this);
}

bool TAppHelpService::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FWatched && event->type() == QEvent::Hide) {
        auto* closing = static_cast<QWidget*>(watched);
        AttachTo(Owner(closing));
        // Whether the dialog still counted as modal while it closed, the owner is checked again
        // once it is gone.
        QTimer::singleShot(0, this, [this] {
            if (FViewer && FViewer->parentWidget() != Owner()) AttachTo(Owner());
        });
    }
    return false;
}

void TAppHelpService::Present(THelpViewer* viewer) {
    QWidget* owner = Owner();
    AttachTo(owner);
    // A page opening for a dialog stands beside it, as far as the screen allows, rather than
    // over the controls it tells about (the window system would centre it there).
    if (!viewer->isVisible() && owner && owner->isModal())
        if (QScreen* screen = owner->screen()) {
            const QRect area = screen->availableGeometry();
            const QRect dialog = owner->frameGeometry();
            const QSize size = viewer->frameGeometry().size();
            const int x =
                std::max(area.left(), std::min(dialog.right() + 8, area.right() - size.width()));
            const int y =
                std::max(area.top(), std::min(dialog.top(), area.bottom() - size.height()));
            viewer->move(x, y);
        }
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
}

void TAppHelpService::ShowContext(int context) {
    THelpViewer* viewer = EnsureViewer();
    viewer->ShowContext(context);
    Present(viewer);
}

void TAppHelpService::ShowContents() {
    THelpViewer* viewer = EnsureViewer();
    viewer->ShowContents();
    Present(viewer);
}

void TAppHelpService::CloseAll() {
    if (FWatched) FWatched->removeEventFilter(this);
    FWatched = nullptr;
    if (FViewer) delete FViewer.data();
}
