// The About box's version text, the start-up logo's lifetime, and the help viewer's topics.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTextBrowser>

#include "app/about_box.h"
#include "app/help_viewer.h"
#include "app/main_window.h"
#include "app/support/app_rig.h"
#include "app/support/wait.h"

namespace {

// Checks the About box, the start-up logo, the help viewer and the program's web links by driving
// real widgets and reading what the test rig recorded. Links are followed by emitting the widgets'
// own signals, so addresses end up in the rig's URL list and F1 requests in its help list. The
// tests for viewer pages create a help service of their own and close it at the end. Whatever
// depends on the window system or on deferred deletion is polled with a time limit.
TEST(AboutBoxTest, VersionLabelFromTheFileVersion) {
    EXPECT_EQ(FormatVersionLabel(QStringLiteral("1.3.2.125")),
              QStringLiteral("Version 1.3.2 Build 125"));
    // With no dot there is nothing to put before the build number, so two spaces stay between the
    // words.
    EXPECT_EQ(FormatVersionLabel(QStringLiteral("125")), QStringLiteral("Version  Build 125"));
    // An empty file version gives a fixed label, not an empty one.
    EXPECT_EQ(FormatVersionLabel(QString()), QStringLiteral("Version 1.3 Build 125"));
}

TEST(AboutBoxTest, NamesTheProgramAndOpensItsLinksThroughTheOpener) {
    AppRig rig;
    TAboutBox box;
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(box.size(), QSize(550, 349));
    std::vector<std::string> texts;
    QList<QLabel*> links;
    for (QLabel* label : box.findChildren<QLabel*>()) {
        texts.push_back(label->text().toStdString());
        if (label->text().contains(QStringLiteral("href"))) links << label;
    }
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Tavo MIDI Editor by Pellacor"), texts.end());
    for (const char* caption : {"Mail:", "Support:", "HTTP:", "Forum:"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), caption), texts.end()) << caption;
    // Stops the test here if the count is off, since the recorded addresses are indexed below.
    ASSERT_EQ(links.size(), 4);
    for (QLabel* link : links) {
        const QString text = link->text();
        // Six is the length of href=" so start lands on the address itself. In <a href="x"> the
        // match is at 3, start is 9, the closing quote is at 10, and mid takes 10 - 9 = 1
        // character.
        const int start = text.indexOf(QStringLiteral("href=\"")) + 6;
        // Emitting the signal replaces a click, so the box need not be shown or the link's
        // position known.
        emit link->linkActivated(text.mid(start, text.indexOf(QLatin1Char('"'), start) - start));
    }
    ASSERT_EQ(rig.urls.Urls.size(), 4u);
    EXPECT_EQ(rig.urls.Urls[0], "mailto:info@cantabel.example");
    for (const std::string& url : rig.urls.Urls)
        EXPECT_NE(url.find("cantabel.example"), std::string::npos);
    QTest::keyClick(&box, Qt::Key_F1);
    EXPECT_EQ(rig.help.Requests, (std::vector<int>{10000}));
}

TEST(StartupLogoTest, ClosesAfterItsDelayOrAtAClickAndDeletesItself) {
    TestApp();
    // The logo is never deleted by the test. QPointer turns null when the object is destroyed,
    // which tells deletion apart from mere hiding.
    QPointer<TStartupLogo> timed = new TStartupLogo(400);
    timed->ShowNow();
    EXPECT_TRUE(timed->isVisible());
    EXPECT_EQ(timed->size(), QSize(300, 311));
    EXPECT_EQ(timed->palette().color(QPalette::Window), QColor(128, 255, 255));
    EXPECT_TRUE(WaitUntil([&] { return timed.isNull(); }, 2000));

    // The delay is far longer than the two-second wait below, so only the click can explain the
    // logo's going.
    QPointer<TStartupLogo> clicked = new TStartupLogo(60000);
    clicked->ShowNow();
    QTest::mouseClick(clicked.data(), Qt::LeftButton);
    EXPECT_TRUE(WaitUntil([&] { return clicked.isNull(); }, 2000));
}

// A click makes the logo the active window; when it closes, the window behind it takes the
// keyboard back at once.
TEST(StartupLogoTest, AClickHandsTheKeyboardBackToTheMainWindow) {
    TestApp();
    QWidget main;
    main.resize(300, 200);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    QPointer<TStartupLogo> logo = new TStartupLogo(60000);
    logo->SetHandBackWindow(&main);
    logo->ShowNow();
    logo->activateWindow();
    // The logo must really hold the activation first. Otherwise the main window could still be
    // active from before, and the last check would prove nothing.
    ASSERT_TRUE(WaitUntil([&] { return logo->isActiveWindow(); }, 2000));
    QTest::mouseClick(logo.data(), Qt::LeftButton);
    EXPECT_TRUE(WaitUntil([&] { return logo.isNull() && main.isActiveWindow(); }, 2000));
}

// Ctrl+Q in the help viewer runs the main window's Exit, as in the program's other windows.
TEST(HelpViewerTest, CtrlQRunsExit) {
    AppRig rig;
    TMainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int exits = 0;
    // Counts runs of the action itself, so a key press that triggered it twice would show up as
    // well as one that did nothing.
    QObject::connect(window.MenuActions().Exit, &QAction::triggered, [&] { ++exits; });
    TAppHelpService service;
    service.ShowContext(20000);
    THelpViewer* viewer = service.Viewer();
    ASSERT_NE(viewer, nullptr);
    viewer->activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return viewer->isActiveWindow(); }, 2000));
    // The key goes to the text browser inside the viewer, the widget a reader would be typing in,
    // and not to the viewer window.
    QTest::keyClick(viewer->Browser(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(window.isVisible());
    service.CloseAll();
}

// F1 with the File menu (or its Reopen list) open shows the main window's page and closes the
// menu; elsewhere in the main window F1 is Help Topics.
TEST(HelpViewerTest, F1InTheFileMenuShowsTheMainWindowsPage) {
    AppRig rig;
    TMainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return window.isActiveWindow(); }, 2000));
    for (QMenu* menu : {window.FileMenu(), window.ReopenMenu()}) {
        SCOPED_TRACE(menu->title().toStdString());
        // Each round compares the whole list, so requests from the previous menu must go first.
        rig.help.Requests.clear();
        // popup() returns at once, unlike exec(), which would block the test before it could send
        // F1.
        menu->popup(window.mapToGlobal(QPoint(20, 20)));
        ASSERT_TRUE(WaitUntil([&] { return QApplication::activePopupWidget() == menu; }, 2000));
        QTest::keyClick(menu, Qt::Key_F1);
        EXPECT_EQ(rig.help.Requests, (std::vector<int>{TMainWindow::HelpContext}));
        // Also keeps the next round from starting with this menu still open.
        EXPECT_TRUE(WaitUntil([&] { return !QApplication::activePopupWidget(); }, 2000));
    }
    rig.help.Requests.clear();
    QTest::keyClick(&window, Qt::Key_F1);
    // Help Topics is recorded as -1, which sets it apart from a request for a numbered page.
    EXPECT_EQ(rig.help.Requests, (std::vector<int>{-1}));
}

TEST(HelpViewerTest, TopicsByNumberAndTheContentsForAnUnknownOne) {
    AppRig rig;
    for (int context : {10000, 10200, 10250, 10630, 10640, 20000, 20100, 20200, 20300, 20400, 20500,
                        20800, 20810, 20820, 20830, 30500})
        EXPECT_TRUE(THelpViewer::HasTopic(context)) << context;
    EXPECT_FALSE(THelpViewer::HasTopic(0));
    EXPECT_FALSE(THelpViewer::HasTopic(12345));

    TAppHelpService service;
    service.ShowContext(20000);
    THelpViewer* viewer = service.Viewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Tavo MIDI Editor Help"));
    EXPECT_EQ(viewer->CurrentContext(), 20000);
    EXPECT_TRUE(viewer->Browser()->toPlainText().contains(QStringLiteral("New Note Tool")));
    // isVisibleTo asks whether the label would show within the viewer, so the answer doesn't
    // depend on the viewer being on screen.
    EXPECT_FALSE(viewer->NoticeLabel()->isVisibleTo(viewer));

    service.ShowContext(12345);
    EXPECT_EQ(service.Viewer(), viewer); // one viewer, reused
    // An unknown number ends at context 0, the contents. HasTopic(0) is false all the same,
    // because the contents page doesn't count as a topic.
    EXPECT_EQ(viewer->CurrentContext(), 0);
    EXPECT_TRUE(viewer->NoticeLabel()->isVisibleTo(viewer));
    EXPECT_TRUE(viewer->Browser()->toPlainText().contains(QStringLiteral("Tavo MIDI Editor Help")));

    // An internal link stays in the viewer; a web link goes to the opener.
    emit viewer->Browser()->anchorClicked(QUrl(QStringLiteral("10630.html")));
    // The number in the link's file name becomes the current context: 10630.html gives 10630.
    EXPECT_EQ(viewer->CurrentContext(), 10630);
    emit viewer->Browser()->anchorClicked(QUrl(QStringLiteral("https://www.cantabel.example/")));
    // Comparing the whole list also shows that the internal link never reached the opener.
    EXPECT_EQ(rig.urls.Urls, (std::vector<std::string>{"https://www.cantabel.example/"}));

    service.CloseAll();
    // The service no longer gives out a viewer, so the local pointer must not be used from here
    // on.
    EXPECT_EQ(service.Viewer(), nullptr);
}

// Every web and mail link of the program (Help's Web Site and User Forum, the About box's
// addresses, a web link in a help page) goes to the desktop; where nothing can be started to
// open it, a message box says so, and only then.
TEST(WebLinksTest, WhereNoBrowserCanBeStartedAMessageSaysSo) {
    AppRig rig;
    TMainWindow window;
    TAboutBox box;
    TAppHelpService help;
    // Opens the viewer that the loop below reaches through help.Viewer().
    help.ShowContents();
    QList<QLabel*> links;
    for (QLabel* label : box.findChildren<QLabel*>())
        if (label->text().contains(QStringLiteral("href"))) links << label;
    ASSERT_EQ(links.size(), 4);
    for (const bool opens : {true, false}) {
        SCOPED_TRACE(opens ? "a browser starts" : "no browser starts");
        // Sets the outcome the recording opener reports. The same links are followed in both
        // rounds, and only the messages may differ.
        rig.urls.Opens = opens;
        rig.urls.Urls.clear();
        rig.prompts.Calls.clear();
        window.MenuActions().WebSite->trigger();
        window.MenuActions().UserForum->trigger();
        for (QLabel* link : links) {
            const QString text = link->text();
            const int start = text.indexOf(QStringLiteral("href=\"")) + 6;
            emit link->linkActivated(
                text.mid(start, text.indexOf(QLatin1Char('"'), start) - start));
        }
        emit help.Viewer()->Browser()->anchorClicked(
            QUrl(QStringLiteral("https://www.cantabel.example/help")));
        // Two menu items, four About box links and one help page link make seven. Failed attempts
        // are recorded too, so the count holds in both rounds.
        ASSERT_EQ(rig.urls.Urls.size(), 7u);
        EXPECT_EQ(rig.urls.Urls[0], "https://www.cantabel.example/");
        EXPECT_EQ(rig.urls.Urls[1], "https://forum.cantabel.example/");
        // Stays empty when a browser starts. Otherwise it holds one message for each address, in
        // the order the links were followed.
        std::vector<platform::TRecordingMessageSink::Message> expected;
        if (!opens)
            for (const std::string& url : rig.urls.Urls)
                expected.push_back({platform::NoBrowserCaption, platform::NoBrowserText(url)});
        EXPECT_EQ(rig.prompts.Messages(), expected);
    }
    EXPECT_EQ(platform::NoBrowserText("https://forum.cantabel.example/"),
              "No web browser could be started to open https://forum.cantabel.example/.");
    // A mail address gets its own wording and is shown without the mailto: prefix.
    EXPECT_EQ(platform::NoBrowserText("mailto:info@cantabel.example"),
              "No mail program could be started to write to info@cantabel.example.");
    help.CloseAll();
}

} // namespace
