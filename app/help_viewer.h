#pragma once

// The program's own help: HTML pages in the Qt resources (":/help/"), keyed by context number
// (index.html the contents, <number>.html a topic), shown in one reused viewer window.

#include <QPointer>
#include <QWidget>

#include "platform/qt/help_service.h"

class QListWidget;
class QTextBrowser;
class QLabel;

class THelpViewer : public QWidget {
    Q_OBJECT
public:
    explicit THelpViewer(QWidget* parent = nullptr);

    // The topic of the context; an unknown number shows the contents with a line saying so.
    void ShowContext(int context);
    void ShowContents();
    // The context shown (0 for the contents).
    int CurrentContext() const { return FContext; }
    QTextBrowser* Browser() const { return FBrowser; }
    QLabel* NoticeLabel() const { return FNotice; }

    // True when the program carries a page for the context.
    static bool HasTopic(int context);

private:
    void ShowPage(const QString& page, int context);
    void LinkClicked(const QUrl& url);

    QListWidget* FTopics = nullptr;
    QTextBrowser* FBrowser = nullptr;
    QLabel* FNotice = nullptr;
    int FContext = 0;
};

// The help service of the program: one viewer, made on the first request. The viewer belongs
// to the window that asked: the modal dialog open at the request, so that it stands above that
// dialog and takes the keyboard and mouse while the dialog waits; otherwise, and again when that
// dialog closes, the main window, above which it stays.
class TAppHelpService : public QObject, public platform::THelpService {
    Q_OBJECT
public:
    ~TAppHelpService() override;
    void ShowContext(int context) override;
    void ShowContents() override;
    void CloseAll() override;
    THelpViewer* Viewer() const { return FViewer.data(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    THelpViewer* EnsureViewer();
    void Present(THelpViewer* viewer);
    // The window the viewer belongs to now (null: none); `closing` is leaving.
    static QWidget* Owner(const QWidget* closing = nullptr);
    void AttachTo(QWidget* owner);
    QPointer<THelpViewer> FViewer;
    QPointer<QWidget> FWatched;
};

// Makes the program's resources (help pages) available; safe to call more than once.
void InitAppResources();
