// The close question's own dialog, the scripted prompts, the message sink that routes the
// core's boxes to them, and the dispatcher of posted window messages.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <thread>

#include "core/message_box.h"
#include "platform/qt/help_service.h"
#include "platform/qt/save_changes_dialog.h"
#include "platform/qt/user_prompts.h"
#include "platform/qt/window_message_dispatcher.h"
#include "platform/window_messages.h"

// LeakSanitizer finds this hook by its name, hence the C linkage. Leaks with libfontconfig in
// their stack are left out of its report, while other leaks still count.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\n";
}

namespace {

using platform::TSaveQuestionAnswer;

// Widgets need a QApplication, and a process may hold just one, so the first call builds it and
// later calls return the same object. It keeps referring to argc and argv while it lives, so they
// are static too.
QApplication& App() {
    static int argc = 1;
    static char name[] = "tavo-prompts-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

TEST(SaveChangesDialogTest, ButtonsInTheirOrderEachGivingItsAnswer) {
    App();
    const TSaveQuestionAnswer answers[] = {TSaveQuestionAnswer::Yes, TSaveQuestionAnswer::No,
                                           TSaveQuestionAnswer::Cancel,
                                           TSaveQuestionAnswer::NoToAll};
    for (int i = 0; i < 4; ++i) {
        platform::TSaveChangesDialog dialog(QStringLiteral("Save x ?"), 0);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Confirm"));
        EXPECT_EQ(dialog.Text(), QStringLiteral("Save x ?"));
        QStringList captions;
        for (QPushButton* button : dialog.Buttons())
            captions << button->text();
        EXPECT_EQ(captions, (QStringList{"&Yes", "&No", "Cancel", "N&o to All"}));
        // Left to right on the screen as well.
        dialog.show();
        for (int j = 1; j < 4; ++j)
            EXPECT_LT(dialog.Buttons()[j - 1]->x(), dialog.Buttons()[j]->x());
        // The click is queued before exec() starts and runs once its event loop turns. Clicking
        // directly here would close the dialog first, and exec() would then show it again and wait
        // for an answer nobody gives.
        QTimer::singleShot(0, dialog.Buttons()[i], &QPushButton::click);
        dialog.exec();
        EXPECT_EQ(dialog.Answer(), answers[i]);
    }
}

TEST(SaveChangesDialogTest, EscapeIsCancelAndF1AsksForTheTopic) {
    App();
    platform::TRecordingHelpService help;
    platform::SetHelpService(&help);
    platform::TSaveChangesDialog dialog(QStringLiteral("Save x ?"), 20000);
    dialog.show();
    // keyClick delivers the key synchronously, so no event loop has to run. F1 must leave the
    // dialog open, since Escape is sent to the same dialog next.
    QTest::keyClick(&dialog, Qt::Key_F1);
    EXPECT_EQ(help.Requests, (std::vector<int>{20000}));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.Answer(), TSaveQuestionAnswer::Cancel);
    platform::SetHelpService(nullptr);
}

TEST(ScriptedPromptsTest, AnswersInOrderRecordsEveryCallAndTakesTheCoresBoxes) {
    platform::TScriptedUserPrompts prompts;
    platform::TScopedScriptedPrompts scoped(prompts);
    // One answer and one file name are scripted for four questions. The second save question falls
    // back to Cancel and the open question to an empty name, which gives Unanswered == 2; the
    // message box brings Calls to 5.
    prompts.SaveAnswers = {TSaveQuestionAnswer::No};
    prompts.SaveFileNames = {"/tmp/x.vqe"};
    EXPECT_EQ(platform::CurrentUserPrompts().AskSaveChanges("Save a ?", 5),
              TSaveQuestionAnswer::No);
    EXPECT_EQ(platform::CurrentUserPrompts().AskSaveChanges("Save b ?", 5),
              TSaveQuestionAnswer::Cancel);
    EXPECT_EQ(platform::CurrentUserPrompts().AskSaveFileName({}), "/tmp/x.vqe");
    EXPECT_EQ(platform::CurrentUserPrompts().AskOpenFileName({}), "");
    ShowMessageBox("Error opening file", "File does not exist");
    EXPECT_EQ(prompts.Unanswered, 2);
    EXPECT_EQ(prompts.Calls.size(), 5u);
    EXPECT_EQ(prompts.Messages(), (std::vector<platform::TRecordingMessageSink::Message>{
                                      {"Error opening file", "File does not exist"}}));
}

TEST(WindowMessageDispatcherTest, PostsFromAnyThreadAreDeliveredOnTheInterfaceThread) {
    App();
    platform::InstallWindowMessageDispatcher();
    std::vector<std::pair<uint32_t, std::thread::id>> seen;
    const TWindowId id =
        ProgramWindowMessageQueue().RegisterWindow([&seen](const TWindowMessage& m) {
            seen.emplace_back(m.Message, std::this_thread::get_id());
        });
    std::thread poster([id] {
        for (uint32_t i = 1; i <= 3; ++i)
            PostWindowMessage(id, i, 0, 0);
    });
    // This thread is blocked until all three posts are made, so no handler can run on it before
    // the loop below pumps events.
    poster.join();
    QElapsedTimer timer;
    timer.start();
    // The two-second limit turns a lost message into a failed assertion instead of a hang.
    while (seen.size() < 3 && timer.elapsed() < 2000)
        QCoreApplication::processEvents();
    ASSERT_EQ(seen.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[i].first, i + 1);
        EXPECT_EQ(seen[i].second, std::this_thread::get_id());
    }
    // The handler holds a reference to the local vector, so it must be gone before the test
    // returns.
    ProgramWindowMessageQueue().UnregisterWindow(id);
}

} // namespace
