/*
 * Builds two windows that use a picture as their background: a dialog with a version line and
 * clickable addresses, and a logo for start-up. The dialog is put together in its constructor and
 * afterwards only answers painting, links and keys. The logo starts its timer in the constructor;
 * the timeout and a mouse press both end in Finish, which closes it and hands activation to the
 * registered window.
 */
#include "app/about_box.h"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "app/guarded_call.h"
#include "app/program_art.h"
#include "platform/qt/help_service.h"
#include "platform/qt/url_opener.h"

#ifndef APP_FILE_VERSION
#define APP_FILE_VERSION ""
#endif

namespace {

QLabel* LinkLabel(QWidget* parent, const QString& url, const QString& shown) {
    // The two-argument arg() fills both places in one pass, so a percent sequence inside url, such
    // as %20, is not taken for a place marker.
    auto* label = new QLabel(
        QStringLiteral("<a href=\"%1\" style=\"color:#0000ff\">%2</a>").arg(url, shown), parent);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    label->setCursor(Qt::PointingHandCursor);
    QObject::connect(label, &QLabel::linkActivated, label, [](const QString& link) {
        GuardedCall("About", [&link] { platform::OpenWebAddress(link.toStdString()); });
    });
    return label;
}

} // namespace

QString FormatVersionLabel(const QString& fileVersion) {
    if (fileVersion.isEmpty()) return QStringLiteral("Version 1.3 Build 125");
    const int dot = fileVersion.lastIndexOf(QLatin1Char('.'));
    const QString head = dot < 0 ? QString() : fileVersion.left(dot);
    const QString build = dot < 0 ? fileVersion : fileVersion.mid(dot + 1);
    return QStringLiteral("Version ") + head + QStringLiteral(" Build ") + build;
}

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(550, 349);
    auto* title = new QLabel(QStringLiteral("Tavo MIDI Editor by Pellacor"), this);
    QFont big = title->font();
    big.setPointSize(big.pointSize() + 5);
    big.setBold(true);
    title->setFont(big);
    FVersion = new QLabel(FormatVersionLabel(QStringLiteral(APP_FILE_VERSION)), this);

    auto* links = new QGridLayout;
    const struct {
        const char* caption;
        const char* url;
        const char* shown;
    } rows[] = {{"Mail:", "mailto:info@cantabel.example", "info@cantabel.example"},
                {"Support:", "mailto:support@cantabel.example", "support@cantabel.example"},
                {"HTTP:", "https://www.cantabel.example/", "www.cantabel.example"},
                {"Forum:", "https://forum.cantabel.example/", "forum.cantabel.example"}};
    int row = 0;
    for (const auto& r : rows) {
        links->addWidget(new QLabel(QString::fromLatin1(r.caption), this), row, 0);
        links->addWidget(LinkLabel(this, QString::fromLatin1(r.url), QString::fromLatin1(r.shown)),
                         row, 1);
        ++row;
    }
    // The empty third column takes the spare width, which keeps captions and links together at the
    // left.
    links->setColumnStretch(2, 1);
    auto* notice = new QLabel(QStringLiteral("This program is provided as is, without warranty of "
                                             "any kind. All pictures are its own."),
                              this);
    notice->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 30, 30, 20);
    layout->addWidget(title);
    layout->addWidget(FVersion);
    layout->addSpacing(30);
    layout->addLayout(links);
    layout->addStretch(1);
    layout->addWidget(notice);
}

void TAboutBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Scales the picture to the whole dialog; the child labels are painted after their parent and
    // so stay on top.
    p.drawPixmap(rect(), AboutPicture());
}

void TAboutBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        platform::CurrentHelpService().ShowContext(HelpContext);
        return;
    }
    // Other keys must reach QDialog, which closes the box on Esc.
    QDialog::keyPressEvent(event);
}

TStartupLogo::TStartupLogo(int delayMs)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    // Closing schedules the deletion through deleteLater, so Finish can still read the members
    // after close().
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("StartupLogo"));
    setFixedSize(300, 311);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(128, 255, 255));
    setPalette(palette);
    setAutoFillBackground(true);
    setCursor(Qt::PointingHandCursor);
    // A screen area of 1920 x 1080 at the origin has its centre at (959, 539), so the logo goes to
    // (809, 384). With no screen it keeps its default position.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    // The delay counts from construction, but the timeout is delivered only while events are
    // processed, so a long start-up can keep the logo up beyond delayMs.
    FTimer.setSingleShot(true);
    FTimer.setInterval(delayMs);
    connect(&FTimer, &QTimer::timeout, this, &TStartupLogo::Finish);
    FTimer.start();
}

void TStartupLogo::ShowNow() {
    show();
    raise();
    // repaint() draws at once instead of queueing a paint event for a loop that may not be running
    // yet. User input is held back below, so no click or key is handled in the middle of start-up.
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TStartupLogo::Finish() {
    // After a click the timer is still running and could call Finish again before the deferred
    // deletion.
    FTimer.stop();
    // Must be read before close(), which takes the activation away. Another active window of the
    // program keeps it, unless the logo itself was the active one.
    const bool wasActive = isActiveWindow();
    close();
    if (QPointer<QWidget> window = FHandBack;
        window && (wasActive || !QApplication::activeWindow())) {
        window->activateWindow();
        window->raise();
    }
    // The window system takes the activation from the program while the closing logo still
    // holds the pointer; once it has let go, the window behind gets it back.
    if (QPointer<QWidget> window = FHandBack; window && FClicked) {
        // Each retry acts only while no window of the program is active, so it takes nothing from
        // a dialog opened meanwhile. The window is also the timer's context, so its destruction
        // cancels the remaining retries.
        for (int ms : {50, 250, 600, 1000})
            QTimer::singleShot(ms, window, [window] {
                if (window && window->isVisible() && !QApplication::activeWindow())
                    window->activateWindow();
            });
    }
}

void TStartupLogo::mousePressEvent(QMouseEvent*) {
    FClicked = true;
    Finish();
}

void TStartupLogo::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) platform::CurrentHelpService().ShowContext(HelpContext);
}

void TStartupLogo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, StartupLogoPicture());
}
