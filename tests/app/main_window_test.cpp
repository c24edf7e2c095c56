// The main window: menus, shortcuts, command enabling, hints, the first show, help routing,
// menu merging, the tool bar's logo and layout, and the exit with its stored settings.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStatusTipEvent>
#include <QToolBar>

#include "app/help_viewer.h"
#include "app/main_window.h"
#include "app/support/app_rig.h"
#include "app/support/wait.h"
#include "app/toolbar_customize_dialog.h"
#include "core/general_options.h"
#include "core/open_documents.h"
#include "documents/ne_data.h"
#include "support/memory_registry.h"
#include <QCheckBox>
#include <QTest>
#include <QTimer>

using platform::TSaveQuestionAnswer;
using Kind = platform::TScriptedUserPrompts::Kind;

namespace {

// The entries of a menu as text, separators as "|", shortcuts after a tab.
std::vector<std::string> Entries(QMenu* menu) {
    std::vector<std::string> entries;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            entries.push_back("|");
            continue;
        }
        // The order of the shortcuts counts in the comparison: an action with Ctrl+O and then F3
        // reads "&Open...\tCtrl+O, F3", and an action without shortcuts gets no tab at all.
        std::string text = action->text().toStdString();
        QStringList keys;
        for (const QKeySequence& key : action->shortcuts())
            keys << key.toString();
        if (!keys.isEmpty()) text += "\t" + keys.join(QStringLiteral(", ")).toStdString();
        entries.push_back(text);
    }
    return entries;
}

// Titles are read from the bar's action list from left to right, so a menu merged in by a document
// window shows up here at its place.
std::vector<std::string> BarMenus(QMainWindow& window) {
    std::vector<std::string> names;
    for (QAction* action : window.menuBar()->actions())
        names.push_back(action->text().toStdString());
    return names;
}

// GoogleTest builds a new fixture for each test, and the windows are locals of the test bodies, so
// they are destroyed while the rig with its scripted prompts and recorders still exists.
class MainWindowTest : public ::testing::Test {
protected:
    // A main window shown and through its first show.
    std::unique_ptr<TMainWindow> start(QStringList commandLine = {}) {
        // The command line runs some time after show(), so the helper waits for the run count to
        // reach 1. Callers that need a window without documents pass a file name such as
        // "missing.mid", because an empty command line makes the first show open a new
        // composition.
        auto window = std::make_unique<TMainWindow>(commandLine);
        window->show();
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros can be used only in functions
        // that return void.
        EXPECT_TRUE(WaitUntil([&] { return window->CommandLineRuns() == 1; }));
        return window;
    }

    FakeEditorWindow* addWindow(TMainWindow& window) {
        // The new window is made active explicitly, since the menu commands follow the active
        // document window. The caller gets a plain pointer for setting up the document and does
        // not delete it; a test that wants the window gone closes or deletes its SubWindow().
        auto* child = new FakeEditorWindow(NewComposition(1));
        AddDocumentWindow(window.MdiArea(), child);
        window.MdiArea()->setActiveSubWindow(child->SubWindow());
        return child;
    }

    // It has to outlive each window a test makes, as closing a window still asks the scripted
    // prompts and writes the settings.
    AppRig rig;
};

TEST_F(MainWindowTest, MenusReadInTheirOrderWithTheirShortcuts) {
    TMainWindow window;
    EXPECT_EQ(BarMenus(window),
              (std::vector<std::string>{"&File", "&Options", "&Window", "&Help"}));
    EXPECT_EQ(Entries(window.FileMenu()),
              (std::vector<std::string>{"New...", "&Open...\tCtrl+O, F3", "&Save\tCtrl+S, F2",
                                        "Save &as...\tAlt+F2", "&Close", "|", "R&eopen", "|",
                                        "E&xit\tCtrl+Q"}));
    // The index relies on the order of the bar checked above: 1 is Options, and 3 further down is
    // Help.
    QMenu* options = window.menuBar()->actions()[1]->menu();
    EXPECT_EQ(Entries(options),
              (std::vector<std::string>{"&General Options\u2026", "|", "&Customize Main Toolbar",
                                        "Customize Editor Toolbars", "Customize Editor &Colors"}));
    window.RebuildWindowList();
    std::vector<std::string> windowMenu = Entries(window.WindowMenu());
    // Only the six fixed entries are compared; what follows them depends on the open windows. With
    // fewer than six, resize() pads with empty strings and the comparison fails cleanly.
    windowMenu.resize(6);
    EXPECT_EQ(windowMenu, (std::vector<std::string>{"&Arrange\tCtrl+W", "|", "&Cascade", "&Tile",
                                                    "Arrange &Icons", "&Minimize All"}));
    QMenu* help = window.menuBar()->actions()[3]->menu();
    EXPECT_EQ(Entries(help), (std::vector<std::string>{"&Help Topics\tF1", "&Features", "|",
                                                       "&Web Site", "&User Forum", "|", "&About"}));
    EXPECT_EQ(window.MenuActions().Exit->statusTip().toStdString(), "Exit Tavo MIDI Editor");
    EXPECT_EQ(window.MenuActions().WebSite->statusTip().toStdString(),
              "Open Tavo MIDI Editor site in Web Browser ");
    EXPECT_EQ(window.windowTitle().toStdString(), "Tavo MIDI Editor");
    EXPECT_EQ(window.MainToolBar()->objectName().toStdString(), "Main Tool Bar");
    EXPECT_EQ(window.MainToolBar()->iconSize(), QSize(24, 24));
}

TEST_F(MainWindowTest, SaveAndCloseFollowTheActiveDocumentWindow) {
    TMainWindow window;
    window.show();
    // The update is called directly, here and after each change below, so that the checks do not
    // depend on when the program would next refresh its commands.
    window.UpdateMenuItems();
    const TMainWindow::Actions& a = window.MenuActions();
    EXPECT_TRUE(a.Open->isEnabled());
    EXPECT_FALSE(a.Close->isEnabled());
    EXPECT_FALSE(a.Save->isEnabled());
    EXPECT_FALSE(a.SaveAs->isEnabled());
    EXPECT_FALSE(a.CustomizeEditorToolbars->isVisible());
    EXPECT_FALSE(a.EditorColors->isVisible());
    // The second round shows that another window leaves the commands enabled. It also leaves
    // window 2 active, which is why the title below ends in "#2".
    for (int count = 1; count <= 2; ++count) {
        SCOPED_TRACE(count);
        addWindow(window);
        window.UpdateMenuItems();
        EXPECT_TRUE(a.Close->isEnabled());
        EXPECT_TRUE(a.Save->isEnabled());
        EXPECT_TRUE(a.SaveAs->isEnabled());
        EXPECT_TRUE(a.CustomizeEditorToolbars->isVisible());
        EXPECT_TRUE(a.EditorColors->isVisible());
    }
    // A maximised document window names itself in the title.
    window.MdiArea()->activeSubWindow()->showMaximized();
    window.UpdateMenuItems();
    EXPECT_EQ(window.windowTitle().toStdString(),
              "Tavo MIDI Editor - [Unsaved \"New Composition.vqe\" #2]");
    window.MdiArea()->activeSubWindow()->showNormal();
    window.UpdateMenuItems();
    EXPECT_EQ(window.windowTitle().toStdString(), "Tavo MIDI Editor");
}

TEST_F(MainWindowTest, HintsShowOnOneLineOfAtMost299Characters) {
    QString hint;
    // Each line is 7 characters with its line break, as i % 10 keeps the number to one digit: 40
    // lines make 280, still under the limit. Doubled to 560 the hint must be cut, which gives
    // exactly 299.
    for (int i = 0; i < 40; ++i)
        hint += QStringLiteral("line %1\n").arg(i % 10);
    EXPECT_EQ(hint.size(), 280);
    hint += hint;
    const QString shown = TMainWindow::FormatHint(hint);
    EXPECT_EQ(shown.size(), 299);
    EXPECT_FALSE(shown.contains(QLatin1Char('\n')));
    TMainWindow window;
    QStatusTipEvent tip(hint);
    // sendEvent() delivers the event before it returns, so the label can be checked at once. It
    // must show the same text that FormatHint() gives for the raw hint.
    QCoreApplication::sendEvent(&window, &tip);
    EXPECT_EQ(window.HintLabel()->text(), shown);
}

TEST_F(MainWindowTest, TheFirstShowRunsOnceAndOpensNewWithAnEmptyCommandLine) {
    rig.providePlugin = true;
    // The store is shared by the whole process and may already hold entries, so the test compares
    // the difference, one more after the first show, and not the total.
    const int registeredBefore = PluginDataStore.Count();
    auto window = start();
    ASSERT_EQ(window->MdiArea()->subWindowList().size(), 1);
    EXPECT_EQ(window->MdiArea()->subWindowList()[0]->windowTitle().toStdString(),
              "Unsaved \"New Composition.vqe\" #1");
    EXPECT_TRUE(window->CommandTimer().isActive());
    EXPECT_EQ(window->CommandTimer().interval(), 150);
    // No options stored yet: the default colour scheme is read from the program folder.
    ASSERT_EQ(rig.presetsLoaded.size(), 1u);
    // Only the file name and extension are compared, because the folder depends on where the
    // program runs.
    EXPECT_EQ(SplitPath(rig.presetsLoaded[0]).Name + SplitPath(rig.presetsLoaded[0]).Extension,
              "default.vqec");
    // Minimising and restoring shows the window again, which must not run the command line a
    // second time.
    window->showMinimized();
    QCoreApplication::processEvents();
    window->showNormal();
    // The condition never holds, so this simply handles events for 50 ms. A wrongly queued second
    // run would get its chance here, before the counts are checked.
    WaitUntil([] { return false; }, 50);
    EXPECT_EQ(window->CommandLineRuns(), 1);
    EXPECT_EQ(PluginDataStore.Count(), registeredBefore + 1);
    EXPECT_EQ(window->MdiArea()->subWindowList().size(), 1);
    EXPECT_TRUE(rig.prompts.Messages().empty());
    // The new composition is still open and unsaved when the window is destroyed; a save question
    // at that point would be answered with No.
    rig.prompts.SaveAnswers = {TSaveQuestionAnswer::No};
}

TEST_F(MainWindowTest, HelpAndLinksGoThroughTheirServices) {
    TMainWindow window;
    window.MenuActions().HelpTopics->trigger();
    window.MenuActions().Features->trigger();
    window.MenuActions().WebSite->trigger();
    window.MenuActions().UserForum->trigger();
    // Requests keeps the order of the triggers: Help Topics gives -1 and Features gives 10250. The
    // two links must not appear here but in the list of opened addresses.
    EXPECT_EQ(rig.help.Requests, (std::vector<int>{-1, 10250}));
    ASSERT_EQ(rig.urls.Urls.size(), 2u);
    for (const std::string& url : rig.urls.Urls)
        EXPECT_NE(url.find(".example/"), std::string::npos) << url;
}

TEST_F(MainWindowTest, AnActiveWindowsMenusFollowFileAndGoWhenItCloses) {
    TMainWindow window;
    window.show();
    QMenu edit(QStringLiteral("&Edit"));
    QMenu view(QStringLiteral("&View"));
    auto* child = new FakeEditorWindow(NewComposition(1));
    child->menus = {&edit, &view};
    AddDocumentWindow(window.MdiArea(), child);
    // Adding the window may already have made it active, and activating it again would then be no
    // change. Going through no active window makes the next line a real activation, which is what
    // merges the menus.
    window.MdiArea()->setActiveSubWindow(nullptr);
    window.MdiArea()->setActiveSubWindow(child->SubWindow());
    // The four own menus and the two of the child make 6. The result of the wait is not checked,
    // since the comparison below fails with the actual titles if the menus did not arrive.
    WaitUntil([&] { return window.menuBar()->actions().size() == 6; }, 500);
    EXPECT_EQ(BarMenus(window), (std::vector<std::string>{"&File", "&Edit", "&View", "&Options",
                                                          "&Window", "&Help"}));
    child->menus.clear();
    // Without this answer the save question could keep the sub-window open.
    rig.prompts.SaveAnswers = {TSaveQuestionAnswer::No};
    child->SubWindow()->close();
    // The sub-window leaves the area's list only once events are handled, so the bar is read after
    // the wait.
    WaitUntil([&] { return window.MdiArea()->subWindowList().isEmpty(); });
    EXPECT_EQ(BarMenus(window),
              (std::vector<std::string>{"&File", "&Options", "&Window", "&Help"}));

    // Without a File menu the merged menus go to the end.
    window.menuBar()->removeAction(window.FileMenu()->menuAction());
    auto* second = new FakeEditorWindow(NewComposition(1));
    second->menus = {&edit};
    AddDocumentWindow(window.MdiArea(), second);
    window.MdiArea()->setActiveSubWindow(second->SubWindow());
    // Three menus are left after File was removed, and the one merged menu makes 4.
    WaitUntil([&] { return window.menuBar()->actions().size() == 4; }, 500);
    EXPECT_EQ(BarMenus(window),
              (std::vector<std::string>{"&Options", "&Window", "&Help", "&Edit"}));
    // The two menus are locals declared after the main window, so they are destroyed before it.
    // The pointers are dropped and the document window is deleted first, so that no child of the
    // area still refers to them.
    second->menus.clear();
    delete second->SubWindow();
}

TEST_F(MainWindowTest, TheLogoShowsOnlyWithTheToolBarAtTheTopOrBottom) {
    TMainWindow window;
    window.show();
    EXPECT_TRUE(window.LogoAction()->isVisible());
    // For a tool bar that is already in the window, addToolBar() moves it to the given area. The
    // logo is then updated by hand, so no event handling is needed between the steps.
    window.addToolBar(Qt::LeftToolBarArea, window.MainToolBar());
    window.UpdateLogoVisibility();
    EXPECT_FALSE(window.LogoAction()->isVisible());
    window.addToolBar(Qt::BottomToolBarArea, window.MainToolBar());
    window.UpdateLogoVisibility();
    EXPECT_TRUE(window.LogoAction()->isVisible());
}

TEST_F(MainWindowTest, ExitWritesTheSettingsAndTheNextStartRestoresThem) {
    {
        // The inner scope destroys the first window before the file is read and a second window
        // starts. The bar's area, the icon size and the recent file set here are all read back
        // from that second window.
        auto window = start({QStringLiteral("missing.mid")});
        window->addToolBar(Qt::BottomToolBarArea, window->MainToolBar());
        window->SetLargeIcons(true);
        window->AddToRecentFiles("/tmp/one.mid");
        window->resize(900, 500);
        EXPECT_TRUE(window->close());
    }
    QSettings ini(QString::fromStdString(SettingsFilePath()), QSettings::IniFormat);
    const QByteArray options = ini.value(QStringLiteral("Options")).toByteArray();
    ASSERT_GE(options.size(), 12);
    // The length is given because the text contains zero bytes, and a plain C string would end at
    // the first of them: 8 letters and 4 bytes make 12. The size check above keeps left(12) from
    // returning less.
    EXPECT_EQ(options.left(12), QByteArray("wGenData\0\0\0\1", 12));
    EXPECT_EQ(ini.value(QStringLiteral("Options Size")).toInt(), options.size());
    EXPECT_FALSE(ini.value(QStringLiteral("Main Window/geometry")).toByteArray().isEmpty());
    EXPECT_EQ(ini.value(QStringLiteral("Main Window/FileReopenItem.Items")).toStringList(),
              QStringList{QStringLiteral("/tmp/one.mid")});
    EXPECT_FALSE(ini.contains(QStringLiteral("Settings")));

    TMainWindow again;
    again.show();
    EXPECT_EQ(again.toolBarArea(again.MainToolBar()), Qt::BottomToolBarArea);
    EXPECT_EQ(again.MainToolBar()->iconSize(), QSize(32, 32));
    EXPECT_EQ(again.RecentFileList().Entries(), (std::vector<std::string>{"/tmp/one.mid"}));
    // One stored file gives one entry, and with an entry present the Reopen command must be
    // enabled.
    EXPECT_EQ(again.ReopenMenu()->actions().size(), 1);
    EXPECT_TRUE(again.MenuActions().Reopen->isEnabled());
    again.close();
}

TEST_F(MainWindowTest, ExitAsksEveryWindowFirstAndClosesNothingWhenOneRefuses) {
    auto started = start({QStringLiteral("missing.mid")});
    TMainWindow& window = *started;
    FakeEditorWindow* first = addWindow(window);
    FakeEditorWindow* second = addWindow(window);
    // Both documents are marked as unsaved, so closing has to ask about each of them.
    first->Document()->Saved = 0;
    second->Document()->Saved = 0;
    // The first window agrees and the second refuses. If windows were closed as soon as they
    // agreed, the first would be gone by now; that both remain shows that all questions come
    // before any closing.
    rig.prompts.SaveAnswers = {TSaveQuestionAnswer::No, TSaveQuestionAnswer::Cancel};
    EXPECT_FALSE(window.close());
    // Gives a close that was merely postponed 30 ms to take effect, so that the count of 2 below
    // means something.
    WaitUntil([] { return false; }, 30);
    EXPECT_EQ(window.MdiArea()->subWindowList().size(), 2);
    EXPECT_EQ(OpenDocuments()->Documents().size(), 2u);
    EXPECT_EQ(rig.prompts.CallsOf(Kind::SaveQuestion).size(), 2u);

    // Both say No: everything closes, and nobody is asked a second time.
    rig.prompts.Calls.clear();
    rig.prompts.SaveAnswers = {TSaveQuestionAnswer::No, TSaveQuestionAnswer::No};
    EXPECT_TRUE(window.close());
    WaitUntil([&] { return window.MdiArea()->subWindowList().isEmpty(); });
    // Two documents, two questions. A further question while the windows are really closing would
    // make it more than 2.
    EXPECT_EQ(rig.prompts.CallsOf(Kind::SaveQuestion).size(), 2u);
    EXPECT_TRUE(OpenDocuments()->Documents().empty());
}

TEST_F(MainWindowTest, WithAutoSaveOffTheNextStartShowsNoErrorAndLoadsTheDefaultScheme) {
    rig.providePlugin = true;
    {
        auto window = start({QStringLiteral("missing.mid")});
        // Switched off after the start, so it governs what this close writes: the Options entry is
        // stored all the same, at 114 bytes, but the editor's own entry is left out.
        GlobalGenData().AutoSaveOptions = false;
        EXPECT_TRUE(window->close());
    }
    QSettings ini(QString::fromStdString(SettingsFilePath()), QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("Options")).toByteArray().size(), 114);
    EXPECT_FALSE(ini.contains(QStringLiteral("Sonavera Editor")));
    // Both records still hold what the first start did. They are emptied so that the checks below
    // speak of the second start alone.
    rig.presetsLoaded.clear();
    rig.plugin.restored = 0;
    OptionsWereRead = true; // a new run
    auto window = start({QStringLiteral("missing.mid")});
    EXPECT_TRUE(OptionsWereRead);
    EXPECT_TRUE(rig.prompts.Messages().empty());
    // With no editor state stored, the default scheme is loaded exactly once and nothing is
    // restored into the plugin.
    EXPECT_EQ(rig.presetsLoaded.size(), 1u);
    EXPECT_EQ(rig.plugin.restored, 0);
    window->close();
}

TEST_F(MainWindowTest, AStoredEditorStateIsReadAtTheNextStart) {
    rig.providePlugin = true;
    // The temporary window lives until the end of this statement, so it is closed and destroyed
    // before the settings are opened below.
    start({QStringLiteral("missing.mid")})->close();
    QSettings ini(QString::fromStdString(SettingsFilePath()), QSettings::IniFormat);
    EXPECT_TRUE(ini.contains(QStringLiteral("Sonavera Editor")));
    rig.presetsLoaded.clear();
    rig.plugin.restored = 0;
    OptionsWereRead = true; // a new run
    auto window = start({QStringLiteral("missing.mid")});
    // The reverse of the test with auto save off: a stored state is restored into the plugin, and
    // the default scheme is not loaded over it.
    EXPECT_GT(rig.plugin.restored, 0);
    EXPECT_TRUE(rig.presetsLoaded.empty());
    EXPECT_TRUE(rig.prompts.Messages().empty());
    window->close();
}

TEST_F(MainWindowTest, AFailureStoringTheOptionsIsShownAndTheCloseFinishes) {
    auto window = start({QStringLiteral("missing.mid")});
    ScopedMemoryRegistry store;
    // Writes begin to fail only now, after the start is through, so the error can come only from
    // storing the options during the close.
    store.mem->SetFailWrites(true);
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    const auto messages = rig.prompts.Messages();
    // ASSERT stops the test here, because back() on an empty list is undefined.
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().Caption, "Error");
}

TEST_F(MainWindowTest, TheToolbarDialogShowsTheBarAndSwitchesLargeIconsAtOnce) {
    TMainWindow window;
    window.show();
    // The dialog is never run; its check boxes are switched directly. It reaches the icon size
    // through the callback, which ends in SetLargeIcons() of the window.
    TToolbarCustomizeDialog dialog(&window, {window.MainToolBar()}, false,
                                   [&window](bool large) { window.SetLargeIcons(large); });
    ASSERT_EQ(dialog.ToolBarBoxes().size(), 1);
    EXPECT_EQ(dialog.ToolBarBoxes()[0]->text(), QStringLiteral("Main Tool Bar"));
    // setChecked() signals the change at once, so bar and stored option have both changed before
    // any OK.
    dialog.LargeIconsBox()->setChecked(true);
    EXPECT_EQ(window.MainToolBar()->iconSize(), QSize(32, 32));
    EXPECT_TRUE(GlobalGenData().MainLargeIcons);
    dialog.ToolBarBoxes()[0]->setChecked(false);
    // isHidden() tells whether the bar itself was hidden, whatever the state of its parent window.
    EXPECT_TRUE(window.MainToolBar()->isHidden());
}

} // namespace

// F1, then Ctrl+Q, with the help viewer open or closed by Esc: the viewer goes with the frame
// and the event loop ends (a help window left open used to keep the program running).
TEST_F(MainWindowTest, ExitAfterHelpEndsTheEventLoop) {
    // A real help service replaces the rig's recorder, since the test needs an actual viewer
    // window that could hold the event loop open.
    TAppHelpService help;
    platform::SetHelpService(&help);
    for (const bool closedByEsc : {false, true}) {
        SCOPED_TRACE(closedByEsc ? "viewer closed by Esc" : "viewer open");
        auto window = start({QStringLiteral("missing.mid")});
        window->activateWindow();
        // Key clicks reach the shortcuts only in an active window, so the test stops here if
        // activation fails.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(window.get(), Qt::Key_F1);
        ASSERT_TRUE(WaitUntil([&] { return help.Viewer() && help.Viewer()->isVisible(); }));
        if (closedByEsc) {
            // The viewer is a window of the main window, which counts as active for it: wait
            // for the viewer itself.
            ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == help.Viewer(); }));
            QTest::keyClick(help.Viewer(), Qt::Key_Escape);
            // Viewer() becomes null once the viewer is gone, so this waits for its end and not
            // just for it to be hidden.
            ASSERT_TRUE(WaitUntil([&] { return !help.Viewer(); }));
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        }
        bool timedOut = false;
        // The timer fires only once exec() below is running. Pressed earlier, Ctrl+Q would close
        // the window with no loop to end, and exec() would then wait for nothing.
        QTimer::singleShot(0, window.get(),
                           [&] { QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier); });
        QTimer guard;
        guard.setSingleShot(true);
        // Turns a loop that never ends into a failed check: after 10 seconds it sets the flag and
        // quits the loop itself.
        QObject::connect(&guard, &QTimer::timeout, [&] {
            timedOut = true;
            QCoreApplication::quit();
        });
        guard.start(10000);
        QApplication::exec();
        guard.stop();
        EXPECT_FALSE(timedOut) << "the event loop did not end";
        EXPECT_FALSE(window->isVisible());
        EXPECT_TRUE(WaitUntil([&] { return !help.Viewer(); }));
    }
    // The local service ends with this function, so the rig's recorder is put back in its place.
    platform::SetHelpService(&rig.help);
}
