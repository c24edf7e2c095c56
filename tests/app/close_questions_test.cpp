// Real editor windows inside the main window, changed and closed by keys and menus: No to All
// answers for the close that asked it (one window's, or the exit's for every window the exit goes
// on to) and never for a close that comes later, so a document changed afterwards is asked about
// again, by File > Close, Ctrl+F4 and Ctrl+Q alike.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/support/app_rig.h"
#include "app/support/wait.h"
#include "core/note_container.h"
#include "core/open_documents.h"
#include "documents/ne_data.h"
#include "editorwindow/note_editor_window.h"
#include "platform/qt/window_message_dispatcher.h"

namespace {

using platform::TSaveQuestionAnswer;
using Kind = platform::TScriptedUserPrompts::Kind;

class CloseQuestionsTest : public ::testing::Test {
protected:
    CloseQuestionsTest() {
        platform::InstallWindowMessageDispatcher();
        Start();
    }
    ~CloseQuestionsTest() override { Quit(); }

    // A main window as the program starts it; the empty document its start opens has nothing to
    // lose and goes.
    void Start() {
        Quit();
        owned = std::make_unique<TMainWindow>(QStringList{});
        owned->resize(1200, 800);
        owned->show();
        WaitUntil([&] { return owned->CommandLineRuns() == 1; });
        for (QMdiSubWindow* sub : owned->MdiArea()->subWindowList())
            delete sub;
    }
    void Quit() {
        if (!owned) return;
        for (QMdiSubWindow* sub : owned->MdiArea()->subWindowList()) {
            sub->setAttribute(Qt::WA_DeleteOnClose, false);
            delete sub;
        }
        owned.reset();
    }

    // A window on a piece of three notes, saved as loaded.
    QPointer<TNoteEditorForm> AddEditor() {
        TPtr<TNEData> doc = NewComposition(10);
        for (int i = 0; i < 3; ++i)
            doc->Notes->AddNote(uint32_t(11025 * (i + 1)), uint32_t(11025 * (i + 1) + 4410),
                                uint8_t(60 + i), -624, 0, 1, 1);
        doc->Saved = 1;
        auto* editor = static_cast<TNoteEditorForm*>(OpenNoteEditor(doc));
        QMdiSubWindow* sub = AddDocumentWindow(window().MdiArea(), editor);
        sub->resize(700, 500);
        return editor;
    }
    // The window active, its note area focused.
    void Focus(TNoteEditorForm* editor) {
        window().MdiArea()->setActiveSubWindow(editor->SubWindow());
        if (!window().isActiveWindow()) {
            window().activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&window()));
        }
        Panel(editor)->setFocus();
        QCoreApplication::processEvents();
    }
    static QWidget* Panel(TNoteEditorForm* editor) {
        return editor->findChild<QWidget*>(QStringLiteral("EditPanel"));
    }
    // An edit as a musician makes it: Ctrl+A, Delete.
    void Change(TNoteEditorForm* editor) {
        Focus(editor);
        QTest::keyClick(Panel(editor), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(Panel(editor), Qt::Key_Delete);
        ASSERT_EQ(editor->Editor().Notes().NoteCount(), 0);
        ASSERT_FALSE(editor->Document()->Saved);
    }
    // Closes the window the way named: Ctrl+F4, File > Close, or the close box of its subwindow.
    void Close(TNoteEditorForm* editor, const std::string& how) {
        Focus(editor);
        if (how == "Ctrl+F4")
            QTest::keyClick(Panel(editor), Qt::Key_F4, Qt::ControlModifier);
        else if (how == "File > Close")
            window().MenuActions().Close->trigger();
        else
            editor->SubWindow()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Ctrl+Q from the note area of the window given.
    void Exit(TNoteEditorForm* editor) {
        Focus(editor);
        QTest::keyClick(Panel(editor), Qt::Key_Q, Qt::ControlModifier);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::size_t Questions() const { return rig.prompts.CallsOf(Kind::SaveQuestion).size(); }

    AppRig rig;
    std::unique_ptr<TMainWindow> owned;
    TMainWindow& window() { return *owned; }
};

// One window closed with No to All; another, changed before or after, is asked when its own close
// comes, whichever way it comes.
TEST_F(CloseQuestionsTest, NoToAllForOneWindowLeavesTheNextCloseAsking) {
    for (const char* first : {"Ctrl+F4", "File > Close", "close box"})
        for (const char* second : {"Ctrl+F4", "File > Close", "close box", "Ctrl+Q"})
            for (const bool changedBefore : {true, false}) {
                SCOPED_TRACE(std::string(first) + ", then " + second +
                             (changedBefore ? ", changed before" : ", changed after"));
                rig.prompts.Calls.clear();
                QPointer<TNoteEditorForm> a = AddEditor();
                QPointer<TNoteEditorForm> b = AddEditor();
                Change(a);
                if (changedBefore) Change(b);
                rig.prompts.SaveAnswers = {TSaveQuestionAnswer::NoToAll};
                Close(a, first);
                ASSERT_TRUE(WaitUntil([&] { return a.isNull(); })) << "No to All closes it";
                EXPECT_EQ(Questions(), 1u);
                if (!changedBefore) Change(b);
                // Cancel: the document stays, with its edit.
                rig.prompts.SaveAnswers = {TSaveQuestionAnswer::Cancel};
                if (std::string(second) == "Ctrl+Q")
                    Exit(b);
                else
                    Close(b, second);
                EXPECT_EQ(Questions(), 2u) << "the second close asks";
                ASSERT_FALSE(b.isNull()) << "Cancel keeps the window";
                EXPECT_TRUE(window().isVisible());
                EXPECT_EQ(b->Editor().Notes().NoteCount(), 0);
                // Asked again, No closes it unsaved.
                rig.prompts.SaveAnswers = {TSaveQuestionAnswer::No};
                Close(b, "Ctrl+F4");
                EXPECT_TRUE(WaitUntil([&] { return b.isNull(); }));
                EXPECT_EQ(Questions(), 3u);
                EXPECT_TRUE(OpenDocuments()->Documents().empty());
            }
}

// The exit asks each changed window in turn; No to All closes that one and every later one
// without a question. A cancelled exit ends its answer too: the next close asks.
TEST_F(CloseQuestionsTest, NoToAllInTheExitClosesEveryWindowItGoesOnTo) {
    struct Case {
        std::vector<TSaveQuestionAnswer> answers;
        std::size_t questions;
        bool exits;
    };
    const Case cases[] = {
        {{TSaveQuestionAnswer::NoToAll}, 1, true},
        {{TSaveQuestionAnswer::No, TSaveQuestionAnswer::NoToAll}, 2, true},
        {{TSaveQuestionAnswer::No, TSaveQuestionAnswer::No, TSaveQuestionAnswer::Cancel}, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.questions);
        Start();
        rig.prompts.Calls.clear();
        std::vector<QPointer<TNoteEditorForm>> editors;
        for (int i = 0; i < 3; ++i) {
            editors.push_back(AddEditor());
            Change(editors.back());
        }
        rig.prompts.SaveAnswers.assign(c.answers.begin(), c.answers.end());
        Exit(editors.back());
        EXPECT_EQ(Questions(), c.questions);
        if (c.exits) {
            EXPECT_TRUE(WaitUntil([&] { return window().MdiArea()->subWindowList().isEmpty(); }));
            EXPECT_FALSE(window().isVisible());
            EXPECT_TRUE(OpenDocuments()->Documents().empty());
            continue;
        }
        // Nothing closed; the next close of a changed window asks again.
        EXPECT_EQ(window().MdiArea()->subWindowList().size(), 3);
        rig.prompts.SaveAnswers = {TSaveQuestionAnswer::NoToAll};
        Close(editors.front(), "Ctrl+F4");
        EXPECT_TRUE(WaitUntil([&] { return editors.front().isNull(); }));
        EXPECT_EQ(Questions(), c.questions + 1);
        rig.prompts.SaveAnswers = {TSaveQuestionAnswer::No};
        Close(editors.back(), "File > Close");
        EXPECT_TRUE(WaitUntil([&] { return editors.back().isNull(); }));
        EXPECT_EQ(Questions(), c.questions + 2);
        rig.prompts.SaveAnswers = {TSaveQuestionAnswer::NoToAll, TSaveQuestionAnswer::No};
        Close(editors[1], "close box");
        EXPECT_TRUE(WaitUntil([&] { return editors[1].isNull(); }));
        EXPECT_EQ(Questions(), c.questions + 3);
    }
}

} // namespace
