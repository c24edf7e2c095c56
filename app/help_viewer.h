#pragma once

// The program's own help: HTML pages in the Qt resources (":/help/"), keyed by context number
// (index.html the contents, <number>.html a topic), shown in one reused viewer window.

#include <QPointer>
#include <QWidget>

#include "platform/qt/help_service.h"

class QListWidget;
class QTextBrowser;
class QLabel;

class HelpViewer : public QWidget {
    Q_OBJECT
public:
    explicit HelpViewer(QWidget* parent = nullptr);

    // The topic of the context; an unknown number shows the contents with a line saying so.
    void ShowContext(int context);
    void ShowContents();
    // The context shown (0 for the contents).
    int currentContext() const { return context_; }
    QTextBrowser* browser() const { return browser_; }
    QLabel* noticeLabel() const { return notice_; }

    // True when the program carries a page for the context.
    static bool hasTopic(int context);

private:
    void showPage(const QString& page, int context);
    void linkClicked(const QUrl& url);

    QListWidget* topics_ = nullptr;
    QTextBrowser* browser_ = nullptr;
    QLabel* notice_ = nullptr;
    int context_ = 0;
};

// The help service of the program: one viewer, made on the first request.
class AppHelpService : public platform::HelpService {
public:
    ~AppHelpService() override;
    void ShowContext(int context) override;
    void ShowContents() override;
    void CloseAll() override;
    HelpViewer* viewer() const { return viewer_.data(); }

private:
    HelpViewer* ensureViewer();
    QPointer<HelpViewer> viewer_;
};

// Makes the program's resources (help pages) available; safe to call more than once.
void InitAppResources();
