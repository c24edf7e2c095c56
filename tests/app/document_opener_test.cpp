// Opening documents: every failure with its caption and text, one window per file however it
// is spelled, special files, the recent list, the command line and dropped files.

#include <gtest/gtest.h>

#include <QDropEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QUrl>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "app/document_opener.h"
#include "app/main_window.h"
#include "app/recent_files.h"
#include "app/support/app_rig.h"
#include "app/support/wait.h"
#include "core/note_container.h"
#include "core/open_documents.h"
#include "documents/ne_data.h"

using Message = platform::TRecordingMessageSink::Message;

namespace {

// Drives a real main window through its ways of opening documents and compares the messages,
// document windows and recent list that result. Each fixture test starts with a fresh AppRig,
// whose prompts answer dialogs from queues and record the calls, and with a window whose command
// line has already run. A test writes its files through the rig, opens them by function, menu,
// command line or drop, then reads the results back. Clearing rig.prompts.Calls separates one step
// from the next. The recent list is also checked by itself, without a window.
class OpenerTest : public ::testing::Test {
protected:
    OpenerTest() {
        // The name is relative, so it must not exist in the directory the tests run from. Waiting
        // for the run keeps its effects out of the test body, which starts with an empty MDI area.
        window = std::make_unique<TMainWindow>(QStringList{QStringLiteral("missing.mid")});
        window->show();
        WaitUntil([&] { return window->CommandLineRuns() == 1; });
    }
    ~OpenerTest() override {
        // The list is a copy, so deleting while walking it is fine. Deleting sends the sub window
        // no close event, so no save question comes up here.
        for (QMdiSubWindow* sub : window->MdiArea()->subWindowList())
            delete sub;
    }

    // Creation order, not stacking order, so expected lists can be written in the order of opening
    // whichever window is active.
    std::vector<std::string> captions() const {
        std::vector<std::string> result;
        for (QMdiSubWindow* sub : window->MdiArea()->subWindowList(QMdiArea::CreationOrder))
            result.push_back(sub->windowTitle().toStdString());
        return result;
    }

    // Declared before the window so that it is destroyed after it: the window's prompts go through
    // the rig for as long as it lives.
    AppRig rig;
    std::unique_ptr<TMainWindow> window;
};

TEST_F(OpenerTest, EveryFailureIsShownWithItsTextAndLeavesNothingBehind) {
    const struct {
        std::string file;
        std::string bytes; // "-": do not create the file
        std::string text;
    } cases[] = {
        {"missing.mid", "-", "File does not exist"},
        {"old.gs", "GS data", "GS files are no longer supported."},
        {"notes.txt", "text", "Unknown file type"},
        {"tune.nt", "text", "Unknown file type"},
        {"broken.mid", "MThd\x01\x02 random bytes", "Error reading MIDI file"},
        {"broken.vqe", "not a document", "Error reading Sonavera Editor file. "},
    };
    // One entry is there beforehand, so the check in the loop notices both a failed path being
    // added and the list being emptied.
    window->AddToRecentFiles("/kept/first.mid");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        rig.prompts.Calls.clear();
        // path() only names a file in the rig's folder, while writeBytes() creates it and returns
        // its path.
        const std::string path =
            c.bytes == "-" ? rig.path(c.file) : rig.writeBytes(c.file, c.bytes);
        OpenDocumentFile(path);
        const auto messages = rig.prompts.Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].Caption, "Error opening file");
        // Only the start is compared, over the length of the expected text, because a message may
        // go on with details of the failure.
        EXPECT_EQ(messages[0].Text.substr(0, c.text.size()), c.text);
        EXPECT_TRUE(window->MdiArea()->subWindowList().isEmpty());
        EXPECT_TRUE(OpenDocuments()->Documents().empty());
        EXPECT_EQ(window->RecentFileList().Entries(),
                  (std::vector<std::string>{"/kept/first.mid"}));
    }
}

// A folder, a FIFO or a device is never opened (reading it could block), and since it exists the
// box says it cannot be read as a document, by every way of opening: the function, File > Open,
// Reopen and the command line. A name that leads nowhere still does not exist.
TEST_F(OpenerTest, OnlyRegularFilesOpenSoNothingCanBlock) {
    const std::string folder = rig.path("folder.mid");
    std::filesystem::create_directory(folder);
    const std::string fifo = rig.path("pipe.mid");
    // Opening a FIFO for reading waits until a writer comes, and here none ever does. A regression
    // would show as a hanging test, not as a failed check.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string deviceLink = rig.path("device.vqe");
    // /dev/zero never reaches an end, so reading it whole would not finish. The link gives it a
    // document's extension.
    std::filesystem::create_symlink("/dev/zero", deviceLink);
    const std::string dangling = rig.path("dangling.vqe");
    std::filesystem::create_symlink(rig.path("gone.vqe"), dangling);
    const std::string notReadable = "File cannot be read as a document";
    // What counts is where a path leads once links are followed: device.vqe ends at a device and
    // cannot be read, dangling.vqe ends at nothing and does not exist. /dev/null.mid only begins
    // like a device's name.
    const struct {
        std::string path, text;
    } cases[] = {{folder, notReadable},
                 {fifo, notReadable},
                 {"/dev/zero", notReadable},
                 {"/dev/null", notReadable},
                 {deviceLink, notReadable},
                 {"/dev/null.mid", "File does not exist"},
                 {dangling, "File does not exist"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        rig.prompts.Calls.clear();
        OpenDocumentFile(c.path);
        EXPECT_EQ(rig.prompts.Messages(), (std::vector<Message>{{"Error opening file", c.text}}));

        rig.prompts.Calls.clear();
        // One queued name answers the one dialog that the Open command shows.
        rig.prompts.OpenFileNames = {c.path};
        window->MenuActions().Open->trigger();
        EXPECT_EQ(rig.prompts.Messages(), (std::vector<Message>{{"Error opening file", c.text}}));

        rig.prompts.Calls.clear();
        // A failed open adds nothing to the list, so the path is put there by hand. The newest
        // entry comes first, which makes action 0 this case's path.
        window->AddToRecentFiles(c.path);
        ASSERT_FALSE(window->ReopenMenu()->actions().isEmpty());
        window->ReopenMenu()->actions()[0]->trigger();
        EXPECT_EQ(rig.prompts.Messages(), (std::vector<Message>{{"Error opening file", c.text}}));
    }
    EXPECT_TRUE(window->MdiArea()->subWindowList().isEmpty());

    // The command line passes over what does not exist and says why a FIFO or a device fails.
    window.reset();
    rig.prompts.Calls.clear();
    window = std::make_unique<TMainWindow>(QStringList{QString::fromStdString(fifo),
                                                       QString::fromStdString(deviceLink),
                                                       QString::fromStdString(dangling)});
    window->show();
    ASSERT_TRUE(WaitUntil([&] { return window->CommandLineRuns() == 1; }));
    // Three arguments give two messages: one each for the FIFO and the device link, none for the
    // dangling link.
    EXPECT_EQ(rig.prompts.Messages(), (std::vector<Message>{{"Error opening file", notReadable},
                                                            {"Error opening file", notReadable}}));
    EXPECT_TRUE(window->MdiArea()->subWindowList().isEmpty());
}

// A file that holds notes past the latest time a piece holds opens with the rest, and says once
// how many notes it cut or left out; a file that lost nothing says nothing.
TEST_F(OpenerTest, NotesPastTheLatestTimeAreToldOnceOnOpening) {
    // The first note ends at 2000 and is kept whole. The second starts at 2147483000, within the
    // limit, but ends past it and is cut. The last two start past the limit and are left out.
    // Hence "2 notes" and "1 note" in the message.
    const TPtr<TNEData> made = NewComposition(10);
    made->Notes->AddNote(1000, 2000, 40, 0, 0, 1, 1);
    made->Notes->AddNote(2147483000u, 2147484000u, 41, 0, 0, 1, 1);
    made->Notes->AddNote(3000000000u, 3000001000u, 42, 0, 0, 1, 1);
    made->Notes->AddNote(3000002000u, 3000003000u, 42, 0, 0, 1, 1);
    const std::string far = rig.path("far.vqe");
    made->SaveToFile(far);
    const std::string plain = rig.writeMidi("plain.mid");
    // The second round opens the same two paths again. They have windows already, so the count
    // stays at 2 and the message is not repeated.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        rig.prompts.Calls.clear();
        OpenDocumentFile(far);
        OpenDocumentFile(plain);
        ASSERT_EQ(window->MdiArea()->subWindowList().size(), 2);
        if (round == 0) {
            EXPECT_EQ(rig.prompts.Messages(),
                      (std::vector<Message>{{"Tavo MIDI Editor",
                                             "2 notes started past the longest piece (27 hours) "
                                             "and were left out. 1 note ran past the longest "
                                             "piece (27 hours) and was cut there."}}));
        } else {
            EXPECT_TRUE(rig.prompts.Messages().empty()) << "the windows were open already";
        }
    }
    EXPECT_EQ(OpenDocuments()->Documents().size(), 2u);
}

TEST_F(OpenerTest, OneFileGetsOneWindowHoweverItIsSpelled) {
    const std::string file = rig.writeMidi("a.mid");
    const std::string link = rig.path("link.mid");
    std::filesystem::create_symlink(file, link);
    std::filesystem::create_directory(rig.path("sub"));
    OpenDocumentFile(file);
    ASSERT_EQ(window->MdiArea()->subWindowList().size(), 1);
    EXPECT_EQ(captions()[0], file);
    QMdiSubWindow* first = window->MdiArea()->subWindowList()[0];
    // Minimised so that the checks after the loop can tell whether opening another spelling really
    // brought this window forward.
    first->showMinimized();

    // The working directory belongs to the whole process, so it is put back for later tests. The
    // loop uses EXPECT, not ASSERT, so a failed check still reaches the line that restores it.
    const std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(rig.path("sub"));
    // From sub, "./../sub/../a.mid" goes up, into sub and up again, ending at the same a.mid. The
    // link has a different name altogether and matches only if it is followed to its target.
    for (const std::string& spelling :
         {std::string("../a.mid"), std::string("./../sub/../a.mid"), link}) {
        SCOPED_TRACE(spelling);
        OpenDocumentFile(spelling);
        EXPECT_EQ(window->MdiArea()->subWindowList().size(), 1);
    }
    std::filesystem::current_path(cwd);
    // Brought forward: restored and active; the recent list was not touched again.
    EXPECT_FALSE(first->isMinimized());
    EXPECT_EQ(window->MdiArea()->activeSubWindow(), first);
    EXPECT_EQ(window->RecentFileList().Entries(), (std::vector<std::string>{file}));
    EXPECT_TRUE(rig.prompts.Messages().empty());

    // Letter case names another file here.
    const std::string upper = rig.writeMidi("A.MID");
    OpenDocumentFile(upper);
    EXPECT_EQ(window->MdiArea()->subWindowList().size(), 2);
}

TEST_F(OpenerTest, ANameThatIsNotUtf8OpensOnceAndIsRememberedByItsBytes) {
    // The byte E9 begins a longer sequence in UTF-8 and the dot after it cannot continue one. A
    // plain conversion to QString and back would lose the byte and name another file.
    const std::string file = rig.writeMidi("caf\xe9.mid"); // Latin-1 bytes, not UTF-8
    OpenDocumentFile(file);
    OpenDocumentFile(file);
    EXPECT_TRUE(rig.prompts.Messages().empty());
    ASSERT_EQ(window->MdiArea()->subWindowList().size(), 1);
    EXPECT_EQ(window->RecentFileList().Entries(), (std::vector<std::string>{file}));
    // The Reopen entry opens the very same bytes again.
    delete window->MdiArea()->subWindowList()[0];
    // The window was deleted first, because otherwise this would only bring it forward and prove
    // nothing about the stored bytes.
    window->ReopenMenu()->actions()[0]->trigger();
    EXPECT_TRUE(rig.prompts.Messages().empty());
    EXPECT_EQ(window->MdiArea()->subWindowList().size(), 1);
    // And so does the list kept in the settings file.
    rig.prompts.SaveAnswers = {platform::TSaveQuestionAnswer::No};
    window->close();
    // The new window is built before the assignment destroys the old one, so the list has to be in
    // the settings by the time close() returns. Saving it in the destructor would be too late for
    // this check.
    window = std::make_unique<TMainWindow>(QStringList{QStringLiteral("missing.mid")});
    EXPECT_EQ(window->RecentFileList().Entries(), (std::vector<std::string>{file}));
}

TEST_F(OpenerTest, TheCommandLineOpensWhatExistsSilentlyAndArranges) {
    window.reset();
    const std::string a = rig.writeMidi("a.mid");
    const std::string b = rig.writeDocument("b.vqe");
    window = std::make_unique<TMainWindow>(
        QStringList{QString::fromStdString(a), QString::fromStdString(b),
                    QString::fromStdString(rig.path("missing.mid"))});
    window->resize(852, 600);
    window->show();
    ASSERT_TRUE(WaitUntil([&] { return window->CommandLineRuns() == 1; }));
    EXPECT_TRUE(rig.prompts.Calls.empty());
    // Windows are made in argument order, while the recent list checked below is newest first and
    // so runs the other way.
    EXPECT_EQ(captions(), (std::vector<std::string>{a, b}));
    const auto subs = window->MdiArea()->subWindowList(QMdiArea::CreationOrder);
    // The one made last goes to the top left.
    EXPECT_EQ(subs[1]->geometry(), QRect(0, 0, 370, 135));
    // The left edge is the width of the first tile, 370. Both together take 740 and fit side by
    // side in the 852 wide window.
    EXPECT_EQ(subs[0]->geometry(), QRect(370, 0, 370, 135));
    EXPECT_EQ(window->RecentFileList().Entries(), (std::vector<std::string>{b, a}));
}

TEST_F(OpenerTest, OnlyTheFirstDroppedFileOpens) {
    const std::string a = rig.writeMidi("a.mid");
    const std::string b = rig.writeMidi("b.mid");
    const std::string c = rig.writeDocument("c.vqe");
    // The events keep only a pointer to this object, so it has to outlive both of them.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(a)),
                  QUrl::fromLocalFile(QString::fromStdString(b)),
                  QUrl::fromLocalFile(QString::fromStdString(c))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &drop);
    // All three files could be opened, so being first in the list is what decides.
    EXPECT_EQ(captions(), (std::vector<std::string>{a}));
}

TEST_F(OpenerTest, TheOpenCommandAndTheReopenList) {
    const std::string a = rig.writeMidi("SONG.MID");
    // Answers are taken in order: the first dialog returns the file, the second an empty name,
    // which means cancelled.
    rig.prompts.OpenFileNames = {a, ""};
    window->MenuActions().Open->trigger();
    window->MenuActions().Open->trigger(); // cancelled
    const auto dialogs = rig.prompts.CallsOf(platform::TScriptedUserPrompts::Kind::OpenFile);
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].File.Filters,
              (std::vector<std::string>{"MIDI Files (*.mid)", "Sonavera Editor files (*.vqe)",
                                        "All files (*.*)"}));
    EXPECT_EQ(dialogs[0].File.DefaultSuffix, "mid");
    // The second dialog starts from the file chosen in the first.
    EXPECT_EQ(dialogs[1].File.StartName, a);
    EXPECT_EQ(captions(), (std::vector<std::string>{a}));

    // Reopen a file that has gone: the box, and the entry stays.
    rig.prompts.Calls.clear();
    // With its window still open the file would only be brought forward, and its absence from the
    // disk would go unnoticed.
    delete window->MdiArea()->subWindowList()[0];
    std::filesystem::remove(a);
    ASSERT_EQ(window->ReopenMenu()->actions().size(), 1);
    window->ReopenMenu()->actions()[0]->trigger();
    EXPECT_EQ(rig.prompts.Messages(),
              (std::vector<Message>{{"Error opening file", "File does not exist"}}));
    EXPECT_EQ(window->RecentFileList().Entries(), (std::vector<std::string>{a}));
}

TEST(RecentFilesTest, SevenNewestFirstExactMatchesMoveToTheTop) {
    TRecentFiles recent;
    // Eight additions to a list of seven push out the oldest, /f/1.mid.
    for (int i = 1; i <= 8; ++i)
        recent.Add("/f/" + std::to_string(i) + ".mid");
    EXPECT_EQ(recent.Entries(),
              (std::vector<std::string>{"/f/8.mid", "/f/7.mid", "/f/6.mid", "/f/5.mid", "/f/4.mid",
                                        "/f/3.mid", "/f/2.mid"}));
    // The entry moves up from fifth place and is not added twice, so the size stays 7.
    recent.Add("/f/4.mid");
    EXPECT_EQ(recent.Entries().front(), "/f/4.mid");
    EXPECT_EQ(recent.Entries().size(), 7u);
    recent.Add("/F/4.MID"); // another file on a case-sensitive system
    EXPECT_EQ(recent.Entries()[0], "/F/4.MID");
    EXPECT_EQ(recent.Entries()[1], "/f/4.mid");
    // Assign replaces the whole list, skips empty names and repeats, and keeps the given order.
    recent.Assign({"", "/x", "/x", "/y"});
    EXPECT_EQ(recent.Entries(), (std::vector<std::string>{"/x", "/y"}));
    // A menu takes a single & as the mark of an access key, so each one is doubled: "&" becomes
    // "&&" and "&&" becomes "&&&&".
    EXPECT_EQ(MenuTextOfPath("/a&b/c&&d.mid"), "/a&&b/c&&&&d.mid");
}

} // namespace
