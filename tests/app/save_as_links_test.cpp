// Save As from the main window's menu, in real editor windows: a name that reaches the file
// another window shows (through a symbolic link, a hard link or another spelling) is refused with
// the clash message, so that window's file and its saved state stay as they were.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/document_opener.h"
#include "app/document_window.h"
#include "app/main_window.h"
#include "app/support/app_rig.h"
#include "app/support/wait.h"
#include "core/note_container.h"
#include "documents/ne_data.h"
#include "editorwindow/note_editor_window.h"
#include "platform/qt/window_message_dispatcher.h"

using Message = platform::TRecordingMessageSink::Message;

namespace {

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class SaveAsLinksTest : public ::testing::Test {
protected:
    SaveAsLinksTest() {
        platform::InstallWindowMessageDispatcher();
        window.show();
        WaitUntil([&] { return window.CommandLineRuns() == 1; });
    }
    ~SaveAsLinksTest() override {
        for (QMdiSubWindow* sub : window.MdiArea()->subWindowList())
            delete sub;
    }

    // A real editor window on the file (the rig's opener makes stand-ins).
    TNoteEditorForm* Open(const std::string& path) {
        auto* editor = static_cast<TNoteEditorForm*>(OpenNoteEditor(LoadNEData(path)));
        window.MdiArea()->setActiveSubWindow(AddDocumentWindow(window.MdiArea(), editor));
        return editor;
    }

    AppRig rig;
    TMainWindow window{QStringList{QStringLiteral("missing.mid")}};
};

} // namespace

TEST_F(SaveAsLinksTest, ANameThatReachesAnotherWindowsFileIsRefused) {
    const std::string x = rig.writeDocument("x.vqe");
    const std::string y = rig.writeDocument("y.vqe");
    std::filesystem::create_directory(rig.path("sub"));
    std::filesystem::create_symlink(x, rig.path("xlink.vqe"));
    std::filesystem::create_hard_link(x, rig.path("xhard.vqe"));
    TNoteEditorForm* first = Open(x);
    ASSERT_NE(first, nullptr);
    TNoteEditorForm* second = Open(y);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first, second);
    // The second window's piece differs from the first one's file.
    second->Editor().Notes().AddNote(0, 22050, 60, -624, 0, 1, 1);
    const std::string before = Bytes(x);

    const std::string clash =
        "Some other window is associated with this file. \nPlease close it first.";
    for (const std::string& name : {rig.path("xlink.vqe"), rig.path("xhard.vqe"),
                                    rig.path("sub/../x.vqe"), rig.path("./x.vqe")}) {
        SCOPED_TRACE(name);
        rig.prompts.Calls.clear();
        rig.prompts.SaveFileNames = {name};
        window.MdiArea()->setActiveSubWindow(second->SubWindow());
        window.MenuActions().SaveAs->trigger();
        EXPECT_EQ(rig.prompts.Messages(),
                  (std::vector<Message>{{"Error writing Sonavera Editor file", clash}}));
        EXPECT_EQ(Bytes(x), before);
        EXPECT_EQ(second->Document()->Path, y);
    }
    EXPECT_TRUE(first->Document()->Saved);

    // A link to a file nobody shows takes the save; the window then shows the link's name.
    std::filesystem::create_symlink(rig.path("z.vqe"), rig.path("zlink.vqe"));
    rig.prompts.Calls.clear();
    rig.prompts.SaveFileNames = {rig.path("zlink.vqe")};
    window.MdiArea()->setActiveSubWindow(second->SubWindow());
    window.MenuActions().SaveAs->trigger();
    EXPECT_TRUE(rig.prompts.Messages().empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(rig.path("z.vqe")));
    EXPECT_TRUE(std::filesystem::is_symlink(rig.path("zlink.vqe")));
}
