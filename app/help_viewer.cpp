#include "app/help_viewer.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QShortcut>
#include <QSplitter>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "app/guarded_call.h"
#include "platform/qt/url_opener.h"

static void InitResourcesOnce() {
    static const bool done = [] {
        Q_INIT_RESOURCE(tavo);
        return true;
    }();
    (void)done;
}

void InitAppResources() { InitResourcesOnce(); }

namespace {

struct Topic {
    int context;
    const char* title;
};

// The contents list, in reading order.
const Topic Topics[] = {
    {10630, "The main window"},  {20000, "The note editor"},       {20500, "The track panel"},
    {20100, "Default note attributes"}, {20200, "Note attributes"}, {20800, "The note filter"},
    {20820, "Piece length"},     {20300, "Colours"},               {30500, "Presets"},
    {20400, "MIDI properties"},  {20810, "Tapping and latency"},   {10250, "Features"},
    {10200, "The start-up logo"}, {10000, "About"},
};

QString PageOf(int context) { return QStringLiteral("qrc:/help/%1.html").arg(context); }

}  // namespace

bool HelpViewer::hasTopic(int context) {
    InitResourcesOnce();
    return context > 0 && QFile::exists(QStringLiteral(":/help/%1.html").arg(context));
}

HelpViewer::HelpViewer(QWidget* parent) : QWidget(parent, Qt::Window) {
    InitResourcesOnce();
    setWindowTitle(QStringLiteral("Tavo MIDI Editor Help"));
    setObjectName(QStringLiteral("HelpViewer"));
    topics_ = new QListWidget(this);
    auto* contents = new QListWidgetItem(QStringLiteral("Contents"), topics_);
    contents->setData(Qt::UserRole, 0);
    for (const Topic& topic : Topics) {
        auto* item = new QListWidgetItem(QString::fromLatin1(topic.title), topics_);
        item->setData(Qt::UserRole, topic.context);
    }
    connect(topics_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        const int context = item->data(Qt::UserRole).toInt();
        if (context == 0)
            ShowContents();
        else
            ShowContext(context);
    });
    connect(topics_, &QListWidget::itemClicked, topics_, &QListWidget::itemActivated);

    notice_ = new QLabel(QStringLiteral("No help topic is available for this window."), this);
    notice_->setVisible(false);
    browser_ = new QTextBrowser(this);
    browser_->setOpenLinks(false);
    connect(browser_, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& url) { GuardedCall("Help", [this, &url] { linkClicked(url); }); });

    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(notice_);
    rightLayout->addWidget(browser_);
    auto* splitter = new QSplitter(this);
    splitter->addWidget(topics_);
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
    ShowContents();
}

void HelpViewer::showPage(const QString& page, int context) {
    context_ = context;
    browser_->setSource(QUrl(page));
    for (int i = 0; i < topics_->count(); ++i)
        if (topics_->item(i)->data(Qt::UserRole).toInt() == context) topics_->setCurrentRow(i);
}

void HelpViewer::ShowContents() {
    notice_->setVisible(false);
    showPage(QStringLiteral("qrc:/help/index.html"), 0);
}

void HelpViewer::ShowContext(int context) {
    if (!hasTopic(context)) {
        ShowContents();
        notice_->setVisible(true);
        return;
    }
    notice_->setVisible(false);
    showPage(PageOf(context), context);
}

void HelpViewer::linkClicked(const QUrl& url) {
    const QUrl target = browser_->source().resolved(url);
    if (target.scheme() == QStringLiteral("qrc")) {
        const QString name = target.fileName();
        bool numbered = false;
        const int context = name.section(QLatin1Char('.'), 0, 0).toInt(&numbered);
        if (numbered)
            ShowContext(context);
        else
            ShowContents();
        if (!target.fragment().isEmpty()) browser_->scrollToAnchor(target.fragment());
        return;
    }
    // Web and mail links leave the help.
    platform::CurrentUrlOpener().OpenUrl(target.toString().toStdString());
}

AppHelpService::~AppHelpService() { CloseAll(); }

HelpViewer* AppHelpService::ensureViewer() {
    if (!viewer_) {
        viewer_ = new HelpViewer;
        viewer_->setAttribute(Qt::WA_DeleteOnClose);
        // The program ends with its main window, whether or not help is still open.
        viewer_->setAttribute(Qt::WA_QuitOnClose, false);
    }
    return viewer_;
}

void AppHelpService::ShowContext(int context) {
    HelpViewer* viewer = ensureViewer();
    viewer->ShowContext(context);
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
}

void AppHelpService::ShowContents() {
    HelpViewer* viewer = ensureViewer();
    viewer->ShowContents();
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
}

void AppHelpService::CloseAll() {
    if (viewer_) delete viewer_.data();
}
