// The MIDI file named at start, read while the main window comes up: the editor window that opens
// shows every note of it, in the Note Map as well, as a window on the file read at opening does,
// and the first edit after opening acts on all of them.

#include <gtest/gtest.h>

#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QTest>
#include <fstream>

#include "app/document_window.h"
#include "app/editor_hooks.h"
#include "app/main_window.h"
#include "app/support/app_rig.h"
#include "app/support/wait.h"
#include "core/note_container.h"
#include "documents/document_preload.h"
#include "documents/ne_data.h"
#include "editorwindow/editor_surface.h"
#include "editorwindow/note_editor_window.h"
#include "platform/qt/window_message_dispatcher.h"

namespace {

// A piece of `count` notes on three tracks over about a minute, saved as a Standard MIDI File.
std::string WritePiece(const AppRig& rig, int count) {
    const std::string path = rig.path("piece.mid");
    TPtr<TNEData> piece = NewComposition(1);
    for (int i = 0; i < count; ++i) {
        const uint32_t start = static_cast<uint32_t>(i) * 9;
        piece->Notes->AddNote(start, start + 400 + static_cast<uint32_t>(i % 7) * 90,
                              static_cast<uint8_t>(20 + i % 48), -600, 0,
                              static_cast<uint8_t>(1 + i % 3), static_cast<uint8_t>(1 + i % 3));
    }
    piece->SaveToFile(path);
    return path;
}

class StartupReadAheadTest : public ::testing::Test {
protected:
    StartupReadAheadTest() {
        platform::InstallWindowMessageDispatcher();
        // Real editor windows (the rig's opener makes stand-ins).
        AppEditorHooks().OpenNoteEditor = OpenNoteEditor;
    }
    ~StartupReadAheadTest() override { SetDocumentPreload(nullptr); }

    static TNoteEditorForm* EditorOf(QMdiSubWindow* sub) {
        return dynamic_cast<TNoteEditorForm*>(sub->widget());
    }
    // What the Note Map shows once it has been painted and the events after that have run (a
    // large piece's first picture comes one paint after the rest of the window).
    static QImage NoteMapImage(TNoteEditorForm* editor) {
        editor->NoteMap()->grab();
        WaitUntil([] { return false; }, 50);
        return editor->NoteMap()->grab().toImage();
    }

    AppRig rig;
};

} // namespace

TEST_F(StartupReadAheadTest, TheFileReadAtStartShowsEveryNoteAndTakesTheFirstEdit) {
    const int count = 150000; // above 1 MiB of events: decoded on a thread of its own as well
    const std::string path = WritePiece(rig, count);
    TDocumentPreload preload;
    ASSERT_TRUE(preload.Start(path));
    SetDocumentPreload(&preload);

    TMainWindow window{QStringList{QString::fromStdString(path)}};
    window.show();
    ASSERT_TRUE(WaitUntil([&] { return window.CommandLineRuns() == 1; }, 60000));
    ASSERT_EQ(window.MdiArea()->subWindowList().size(), 1);
    QMdiSubWindow* sub = window.MdiArea()->subWindowList()[0];
    TNoteEditorForm* editor = EditorOf(sub);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->Editor().Notes().NoteCount(), count);
    EXPECT_FALSE(preload.Take(path)); // handed to the window, once

    // The same piece read at opening, in a window of the same size: the same Note Map.
    TNoteEditorForm* plain = static_cast<TNoteEditorForm*>(OpenNoteEditor(LoadNEData(path)));
    QMdiSubWindow* plainSub = AddDocumentWindow(window.MdiArea(), plain);
    TNoteEditorForm* empty = static_cast<TNoteEditorForm*>(
        OpenNoteEditor(NewComposition(plain->Editor().PieceLength() / 22050.0)));
    QMdiSubWindow* emptySub = AddDocumentWindow(window.MdiArea(), empty);
    for (QMdiSubWindow* s : {sub, plainSub, emptySub}) {
        s->showNormal();
        s->setGeometry(0, 0, 900, 500);
    }
    WaitUntil([] { return false; }, 200);
    const QImage shown = NoteMapImage(editor);
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown, NoteMapImage(plain));
    EXPECT_NE(shown, NoteMapImage(empty)); // the notes are drawn at all

    // Select All and Delete take every note; Undo brings them all back.
    window.MdiArea()->setActiveSubWindow(sub);
    QWidget* panel = editor->findChild<QWidget*>(QStringLiteral("EditPanel"));
    ASSERT_NE(panel, nullptr);
    panel->setFocus();
    QCoreApplication::processEvents();
    QTest::keyClick(panel, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(static_cast<int>(editor->Editor().SelectionGroup().Size()), count);
    QTest::keyClick(panel, Qt::Key_Delete);
    EXPECT_EQ(editor->Editor().Notes().NoteCount(), 0);
    QTest::keyClick(panel, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor->Editor().Notes().NoteCount(), count);

    for (QMdiSubWindow* s : window.MdiArea()->subWindowList())
        delete s;
}

TEST_F(StartupReadAheadTest, AFileThatCannotBeReadIsReportedAsWhenOpenedWithoutReadingAhead) {
    const std::string path = rig.path("broken.mid");
    {
        std::ofstream out(path, std::ios::binary);
        out << "MThd this is no MIDI file";
    }
    TDocumentPreload preload;
    ASSERT_TRUE(preload.Start(path));
    SetDocumentPreload(&preload);
    TMainWindow window{QStringList{QString::fromStdString(path)}};
    window.show();
    ASSERT_TRUE(WaitUntil([&] { return window.CommandLineRuns() == 1; }, 20000));
    EXPECT_TRUE(window.MdiArea()->subWindowList().empty());
    ASSERT_FALSE(rig.prompts.Messages().empty());
    EXPECT_EQ(rig.prompts.Messages().back().Caption, "Error opening file");
    EXPECT_NE(rig.prompts.Messages().back().Text.find("Error reading MIDI file"),
              std::string::npos);
}
