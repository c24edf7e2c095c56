// Real editor windows inside the main window, driven by keys: every key an item shows runs that
// item's command and no other; a menu opened from the menu bar takes its letters while notes are
// selected; Ctrl+W arranges and Ctrl+F4 closes a document window.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "app/main_window.h"
#include "app/support/app_rig.h"
#include "app/support/wait.h"
#include "core/note_container.h"
#include "documents/ne_data.h"
#include "editorwindow/editor_actions.h"
#include "editorwindow/editor_surface.h"
#include "editorwindow/note_editor_window.h"
#include "noteeditor/support/stub_command_port.h"
#include "platform/qt/window_message_dispatcher.h"

namespace {

QStringList& Warnings() {
    static QStringList warnings;
    return warnings;
}

void RecordWarning(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg) Warnings() << text;
}

class EditorKeysTest : public ::testing::Test {
protected:
    EditorKeysTest() {
        platform::InstallWindowMessageDispatcher();
        window.resize(1500, 950);
        window.show();
        WaitUntil([&] { return window.CommandLineRuns() == 1; });
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        // A dialog a command opens by mistake is closed, and counted, instead of waiting for a
        // person.
        QObject::connect(&modalCloser, &QTimer::timeout, [this] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                dialogs << d->objectName();
                d->reject();
            }
        });
        modalCloser.start(20);
        Warnings().clear();
        previousHandler = qInstallMessageHandler(RecordWarning);
    }
    ~EditorKeysTest() override {
        qInstallMessageHandler(previousHandler);
        for (QMdiSubWindow* sub : window.MdiArea()->subWindowList())
            delete sub;
    }

    // A new window on a 30-second piece, active, its note area focused; with notes on keys 60, 62
    // and 64 when asked.
    TNoteEditorForm* AddEditor(bool notes) {
        TPtr<TNEData> doc = NewComposition(30);
        if (notes)
            for (auto [start, key] : {std::pair{11025, 60}, {22050, 62}, {33075, 64}})
                doc->Notes->AddNote(uint32_t(start), uint32_t(start + 4410), uint8_t(key), -624, 0,
                                    1, 1);
        auto* editor = static_cast<TNoteEditorForm*>(OpenNoteEditor(doc));
        QMdiSubWindow* sub = AddDocumentWindow(window.MdiArea(), editor);
        sub->resize(1300, 700);
        window.MdiArea()->setActiveSubWindow(sub);
        Focus(editor);
        return editor;
    }
    static QWidget* Panel(TNoteEditorForm* editor) {
        return editor->findChild<QWidget*>(QStringLiteral("EditPanel"));
    }
    // The main window active (a closed dialog may have left another one active), the note area
    // focused.
    void Focus(TNoteEditorForm* editor) {
        QCoreApplication::processEvents();
        if (!window.isActiveWindow()) {
            window.activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        }
        Panel(editor)->setFocus();
        QCoreApplication::processEvents();
    }
    static bool AllSound(TNoteEditorForm* editor) {
        for (const TNote* n : editor->Editor().Notes().Notes())
            if (!n->HasFlags(TNoteFlags::Sound)) return false;
        return true;
    }
    // The popup a key opened from the menu bar.
    QMenu* OpenedMenu() {
        WaitUntil([] { return QApplication::activePopupWidget() != nullptr; });
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }

    AppRig rig;
    TMainWindow window{QStringList{QStringLiteral("missing.mid")}};
    QTimer modalCloser;
    QStringList dialogs;
    QtMessageHandler previousHandler = nullptr;
};

// Every key of the command table, and the key each menu item shows, sent to a window in which its
// command is enabled: that command runs, once, and nothing else does (no other editor command,
// no command of the main window).
TEST_F(EditorKeysTest, EveryKeyAnItemShowsRunsThatCommandAndNoOther) {
    std::map<std::string, int> mainRuns;
    for (QAction* a : window.findChildren<QAction*>())
        if (!qobject_cast<TNoteEditorForm*>(a->parent()))
            QObject::connect(a, &QAction::triggered,
                             [&mainRuns, a] { ++mainRuns[a->text().toStdString()]; });
    int sent = 0;
    for (int i = 0; i < CommandCount; ++i) {
        const TCommandId id = static_cast<TCommandId>(i);
        const TCommandInfo& info = CommandInfoOf(id);
        TNoteEditorForm* probe = AddEditor(false);
        QAction* action = probe->Commands().Action(id);
        QList<QKeySequence> keys = action->shortcuts();
        // A menu shows the text after a tab in place of the shortcut.
        const QString text = action->text();
        if (text.contains(QLatin1Char('\t')))
            keys << QKeySequence::fromString(text.section(QLatin1Char('\t'), 1),
                                             QKeySequence::PortableText);
        delete probe->SubWindow();
        for (const QKeySequence& key : keys) {
            SCOPED_TRACE(std::string(info.Name) + " " + key.toString().toStdString());
            TNoteEditorForm* editor = AddEditor(true);
            TEditorActions& c = editor->Commands();
            // No dialog or other window opens for the commands that would show one.
            TStubCommandPort port(*editor);
            c.SetCommandPort(port);
            port.ShowTappingToolStub = [] {};
            port.NoteFilterDialogStub = [](NENoteFilterSettings&) { return false; };
            port.OpenMidiWindowStub = [] {};
            port.EditColorsStub = [] {};
            port.EditDefaultNoteAttributesStub = [] {};
            port.ShowMidiPropertiesStub = [](TNotes&) { return false; };
            // Everything enabled at once: several notes selected, undo and redo both possible, the
            // clipboard filled, the audio play types shown.
            c.AnalysisData = true;
            ASSERT_TRUE(c.Execute(TCommandId::SelectAll));
            ASSERT_TRUE(c.Execute(TCommandId::MuteNote));
            ASSERT_TRUE(c.Execute(TCommandId::MuteNote));
            ASSERT_TRUE(c.Execute(TCommandId::Undo));
            ASSERT_TRUE(c.Execute(TCommandId::SelectAll));
            ASSERT_TRUE(c.Execute(TCommandId::BufCopy));
            c.Refresh();
            ASSERT_TRUE(c.Action(id)->isEnabled() && c.Action(id)->isVisible());
            std::vector<TCommandId> ran;
            QObject::connect(&c, &TEditorActions::Executed,
                             [&ran](TCommandId r) { ran.push_back(r); });
            mainRuns.clear();
            dialogs.clear();
            Focus(editor);
            const QKeyCombination k = key[0];
            QTest::keyClick(Panel(editor), k.key(), k.keyboardModifiers());
            EXPECT_EQ(ran, std::vector<TCommandId>{id});
            EXPECT_TRUE(mainRuns.empty()) << mainRuns.begin()->first;
            if (id == TCommandId::EditNote)
                EXPECT_EQ(dialogs.size(), 1) << "Note Properties opened";
            else
                EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join(QLatin1Char(',')).toStdString();
            ++sent;
            delete editor->SubWindow();
        }
    }
    EXPECT_GE(sent, 40);
    for (const QString& w : Warnings())
        EXPECT_FALSE(w.contains(QLatin1String("Ambiguous"))) << w.toStdString();
}

// Select All, then the Window menu's Minimize All by its letters: the windows are minimised and
// no note is muted; the Operations menu's E opens the MIDI properties, not Note Properties.
TEST_F(EditorKeysTest, AnOpenMenuTakesItsLettersWhileNotesAreSelected) {
    TNoteEditorForm* editor = AddEditor(true);
    TEditorActions& c = editor->Commands();
    int properties = 0;
    TStubCommandPort port(*editor);
    c.SetCommandPort(port);
    port.ShowMidiPropertiesStub = [&](TNotes&) {
        ++properties;
        return false;
    };
    std::vector<TCommandId> ran;
    QObject::connect(&c, &TEditorActions::Executed, [&ran](TCommandId r) { ran.push_back(r); });
    QTest::keyClick(Panel(editor), Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(editor->Editor().SelectionGroup().Size(), 3u);

    QTest::keyClick(Panel(editor), Qt::Key_W, Qt::AltModifier);
    QMenu* menu = OpenedMenu();
    ASSERT_EQ(menu, window.WindowMenu());
    QTest::keyClick(menu, Qt::Key_M);
    EXPECT_TRUE(WaitUntil([&] { return editor->SubWindow()->isMinimized(); }));
    EXPECT_TRUE(AllSound(editor)) << "M muted the selected notes";

    editor->SubWindow()->showNormal();
    window.MdiArea()->setActiveSubWindow(editor->SubWindow());
    Focus(editor);
    ran.clear();
    QTest::keyClick(Panel(editor), Qt::Key_R, Qt::AltModifier);
    menu = OpenedMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->objectName(), QStringLiteral("NE Main Menu Operations"));
    QTest::keyClick(menu, Qt::Key_E);
    EXPECT_TRUE(WaitUntil([&] { return properties == 1; }));
    EXPECT_EQ(ran, std::vector<TCommandId>{TCommandId::MIDIProperties});
    EXPECT_TRUE(dialogs.isEmpty()) << "Note Properties opened";

    // The File menu's E opens its Reopen list; Escape closes both menus. No editor command ran.
    ran.clear();
    Focus(editor);
    QTest::keyClick(Panel(editor), Qt::Key_F, Qt::AltModifier);
    menu = OpenedMenu();
    ASSERT_EQ(menu, window.FileMenu());
    QTest::keyClick(menu, Qt::Key_E);
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_M);
    while (QWidget* popup = QApplication::activePopupWidget())
        QTest::keyClick(popup, Qt::Key_Escape);
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(dialogs.isEmpty());
    EXPECT_TRUE(AllSound(editor));
    EXPECT_EQ(editor->Editor().SelectionGroup().Size(), 3u);
    // With the menus closed the same letter acts in the editor again.
    Focus(editor);
    QTest::keyClick(Panel(editor), Qt::Key_M);
    EXPECT_FALSE(AllSound(editor));
}

// The note area's popup takes its letters too: M changes nothing, E is its Note Properties item.
TEST_F(EditorKeysTest, TheNoteAreaPopupTakesItsLetters) {
    TNoteEditorForm* editor = AddEditor(true);
    TEditorActions& c = editor->Commands();
    std::vector<TCommandId> ran;
    QObject::connect(&c, &TEditorActions::Executed, [&ran](TCommandId r) { ran.push_back(r); });
    ASSERT_TRUE(c.Execute(TCommandId::SelectAll));
    ran.clear();
    c.NoteAreaPopup()->popup(editor->NoteArea()->mapToGlobal(QPoint(400, 300)));
    QMenu* menu = OpenedMenu();
    ASSERT_EQ(menu, c.NoteAreaPopup());
    for (Qt::Key k : {Qt::Key_M, Qt::Key_Delete, Qt::Key_Space})
        QTest::keyClick(menu, k);
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(AllSound(editor));
    EXPECT_EQ(editor->Editor().Notes().NoteCount(), 3);
    EXPECT_EQ(editor->PlayState(), TPlayState::None);
    QTest::keyClick(menu, Qt::Key_E);
    EXPECT_TRUE(WaitUntil([&] { return !ran.empty(); }));
    EXPECT_EQ(ran, std::vector<TCommandId>{TCommandId::EditNote});
    EXPECT_TRUE(WaitUntil([&] { return dialogs.size() == 1; }));
}

// Ctrl+S in an editor whose file another program replaced (renamed its own over it, or wrote
// over it in place) asks first; No leaves the file and the window as they are, Yes writes. On
// the file the window saved itself it asks nothing.
TEST_F(EditorKeysTest, CtrlSAsksBeforeReplacingAFileChangedOnDisk) {
    const auto text = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    const std::string other = "another program's file";
    const std::function<void(const std::string&)> changes[] = {
        [&](const std::string& path) {
            std::filesystem::rename(rig.writeBytes("other.vqe", other), path);
        },
        [&](const std::string& path) { std::ofstream(path, std::ios::trunc) << other; },
    };
    for (const auto& change : changes) {
        TNoteEditorForm* editor = AddEditor(true);
        const std::string path = rig.path("tune.vqe");
        ASSERT_TRUE(editor->SaveToFile(path));
        const QString caption = editor->windowTitle();
        change(path);
        QTest::keyClick(Panel(editor), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(Panel(editor), Qt::Key_Delete);
        ASSERT_EQ(editor->Editor().Notes().NoteCount(), 0);
        ASSERT_EQ(editor->Document()->Saved, 0);

        rig.prompts.YesNoAnswers = {false};
        QTest::keyClick(Panel(editor), Qt::Key_S, Qt::ControlModifier);
        ASSERT_EQ(rig.prompts.CallsOf(platform::TScriptedUserPrompts::Kind::YesNo).size(), 1u);
        EXPECT_EQ(text(path), other);
        EXPECT_EQ(editor->Document()->Saved, 0);
        EXPECT_EQ(editor->windowTitle(), caption);

        rig.prompts.YesNoAnswers = {true};
        Focus(editor);
        QTest::keyClick(Panel(editor), Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(rig.prompts.CallsOf(platform::TScriptedUserPrompts::Kind::YesNo).size(), 2u);
        EXPECT_EQ(editor->Document()->Saved, 1);
        EXPECT_EQ(LoadNEData(path)->Notes->NoteCount(), 0);

        // Its own file now: an edit and Ctrl+S write without a question.
        QTest::keyClick(Panel(editor), Qt::Key_Z, Qt::ControlModifier);
        ASSERT_EQ(editor->Document()->Saved, 0);
        QTest::keyClick(Panel(editor), Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(rig.prompts.CallsOf(platform::TScriptedUserPrompts::Kind::YesNo).size(), 2u);
        EXPECT_EQ(LoadNEData(path)->Notes->NoteCount(), 3);
        rig.prompts.Calls.clear();
        delete editor->SubWindow();
    }
}

// Ctrl+W is Arrange: with two document windows open it places them side by side, and no
// document window's own Close claims the key. Ctrl+F4 closes the active document window.
TEST_F(EditorKeysTest, CtrlWArrangesTwoDocumentWindowsAndCtrlF4ClosesOne) {
    TNoteEditorForm* first = AddEditor(false);
    TNoteEditorForm* second = AddEditor(false);
    first->SubWindow()->setGeometry(50, 60, 400, 300);
    second->SubWindow()->setGeometry(80, 90, 400, 300);
    Focus(second);
    QTest::keyClick(Panel(second), Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(second->SubWindow()->geometry(), QRect(0, 0, 370, 135));
    EXPECT_EQ(first->SubWindow()->geometry(), QRect(370, 0, 370, 135));
    for (const QString& w : Warnings())
        EXPECT_FALSE(w.contains(QLatin1String("Ambiguous"))) << w.toStdString();
    for (QMdiSubWindow* sub : {first->SubWindow(), second->SubWindow()}) {
        QStringList closeKeys;
        for (QAction* a : sub->systemMenu()->actions())
            for (const QKeySequence& k : a->shortcuts())
                closeKeys << k.toString(QKeySequence::PortableText);
        EXPECT_FALSE(closeKeys.contains(QStringLiteral("Ctrl+W")))
            << closeKeys.join(QLatin1Char(',')).toStdString();
        EXPECT_TRUE(closeKeys.contains(QStringLiteral("Ctrl+F4")))
            << closeKeys.join(QLatin1Char(',')).toStdString();
    }
    QPointer<QMdiSubWindow> closing = second->SubWindow();
    Focus(second);
    QTest::keyClick(Panel(second), Qt::Key_F4, Qt::ControlModifier);
    EXPECT_TRUE(WaitUntil([&] { return closing.isNull(); }));
    EXPECT_EQ(window.MdiArea()->subWindowList().size(), 1);
}

} // namespace
