// The track panel's commands on a real editor window: the status bar's selection summary follows
// each of them at once, Undo and Redo of a track operation or of Make All Notes Visible give
// back the user's own selection, never the operation's working set, and Undo of Delete Track
// gives back every value of the track the delete took, wherever the track stands.

#include <gtest/gtest.h>

#include <QAction>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <fstream>
#include <iterator>

#include "core/note_container.h"
#include "editorwindow/editor_actions.h"
#include "editorwindow/status_panels.h"
#include "editorwindow/support/editor_window_fixture.h"
#include "editorwindow/track_panel.h"
#include "noteeditor/editor_commands.h"

namespace {

class TrackCommandsWindowTest : public EditorWindowFixture {
protected:
    // Track t holds t notes, on key 40 + t, a second apart.
    void OpenWithThreeTracks() {
        for (int track = 1; track <= 3; ++track)
            for (int i = 0; i < track; ++i)
                Doc->Notes->AddNote(2000 + 22050 * i, 12000 + 22050 * i,
                                    static_cast<uint8_t>(40 + track), -624, 0,
                                    static_cast<uint8_t>(track), 1);
        Open();
        Window->RebuildTrackPanel(); // rows for the notes added before the window opened
        Panel = Window->findChild<TTrackPanel*>();
        ASSERT_NE(Panel, nullptr);
        ASSERT_EQ(Panel->RowCount(), 3);
    }
    std::string Summary() const { return Window->Status()->Texts()[8]; }
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* panel = Window->findChild<QWidget*>(QStringLiteral("EditPanel"));
        panel->setFocus();
        QTest::keyClick(panel, key, modifiers);
    }
    std::vector<const TNote*> SelectedNotes() const {
        std::vector<const TNote*> out;
        for (const TNote* n : Doc->Notes->Notes())
            if (n->HasFlags(TNoteFlags::Selected)) out.push_back(n);
        return out;
    }
    TTrackPanel* Panel = nullptr;
};

} // namespace

TEST_F(TrackCommandsWindowTest, TheSummaryFollowsEveryTrackPanelCommand) {
    OpenWithThreeTracks();
    ASSERT_TRUE(Window->Commands().Execute(TCommandId::SelectAll));
    EXPECT_EQ(Summary(), "Selected: 6");
    Panel->Row(3)->doToggleVisibility->trigger();
    EXPECT_EQ(Summary(), "Selected: 3") << "hidden notes leave the selection";
    Panel->Row(1)->doToggleMute->trigger();
    EXPECT_EQ(Summary(), "Selected: 3");
    Panel->Row(2)->doDelete->trigger();
    EXPECT_EQ(Summary(), "Selected: 1");
    Panel->Row(1)->doToggleSelection->trigger();
    EXPECT_EQ(Summary(), "Selected: 0");
    Panel->Row(1)->doToggleSelection->trigger();
    EXPECT_EQ(Summary(), "Selected: 1");
}

TEST_F(TrackCommandsWindowTest, UndoAndRedoGiveBackTheOneSelectedNote) {
    OpenWithThreeTracks();
    // The note of track 1 at 2000..12000 on key 41: x 36..218.
    QTest::mouseClick(Window->NoteArea(), Qt::LeftButton, {}, QPoint(100, Row(41)));
    const std::vector<const TNote*> one = SelectedNotes();
    ASSERT_EQ(one.size(), 1u);
    ASSERT_EQ(one.front()->Track, 1);
    QAction* const commands[] = {Panel->Row(2)->doToggleMute, Panel->Row(2)->doToggleVisibility,
                                 Panel->Row(3)->doDelete, Window->Action("doShowAllHidenNotes")};
    for (QAction* command : commands) {
        ASSERT_NE(command, nullptr);
        command->trigger();
        EXPECT_EQ(SelectedNotes(), one) << command->text().toStdString();
        Key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(SelectedNotes(), one) << command->text().toStdString() << " undone";
        EXPECT_EQ(Summary(), "Selected: 1");
        Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(SelectedNotes(), one) << command->text().toStdString() << " redone";
        Key(Qt::Key_Z, Qt::ControlModifier);
        // The row actions belong to rows a rebuild may replace: find them again.
        Panel = Window->findChild<TTrackPanel*>();
    }
    EXPECT_EQ(Doc->Notes->NoteCount(), 6);
    // Delete now removes only that note.
    Key(Qt::Key_Delete);
    EXPECT_EQ(Doc->Notes->NoteCount(), 5);
}

namespace {

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

// Every per-track value set through the panel (name, colour, muted, hidden), then Delete Track
// on the last, a middle and the only track, and Ctrl+Z: the document saved then is the one saved
// before, byte for byte, and the rows show the values again; Redo and Undo once more likewise.
TEST_F(TrackCommandsWindowTest, UndoOfDeleteTrackGivesBackEveryValueOfTheTrack) {
    struct Case {
        const char* what;
        int tracks;
        int deleted;
    };
    for (const Case c : {Case{"the last", 4, 4}, Case{"a middle", 4, 2}, Case{"the only", 1, 1}}) {
        SCOPED_TRACE(std::string(c.what) + " track");
        delete Window;
        Window = nullptr;
        Doc = NewComposition(30);
        for (int track = 1; track <= c.tracks; ++track)
            for (int i = 0; i < 2; ++i)
                Doc->Notes->AddNote(2000 + 22050 * i, 12000 + 22050 * i,
                                    static_cast<uint8_t>(40 + track), -624, 0,
                                    static_cast<uint8_t>(track), 1);
        Open();
        Window->RebuildTrackPanel();
        Panel = Window->findChild<TTrackPanel*>();
        ASSERT_NE(Panel, nullptr);
        ASSERT_EQ(Panel->RowCount(), c.tracks);
        for (int track = 1; track <= c.tracks; ++track) {
            TTrackRow* row = Panel->Row(track);
            const uint32_t color = 0x102030u * uint32_t(track);
            Panel->ChooseColor = [color](uint32_t& chosen) { return chosen = color, true; };
            QTest::mouseClick(row->ColorButton, Qt::LeftButton);
            const std::string name = "Track " + std::to_string(track);
            Panel->AskTrackName = [name](std::string& asked) { return asked = name, true; };
            QTest::mouseClick(row->TrackNameButton, Qt::LeftButton);
            ASSERT_EQ(row->State().Color, color);
            ASSERT_EQ(row->State().Name, name);
        }
        // The deleted track muted and hidden, one other track muted.
        Panel->Row(c.deleted)->doToggleMute->trigger();
        Panel->Row(c.deleted)->doToggleVisibility->trigger();
        if (c.tracks > 1) Panel->Row(1)->doToggleMute->trigger();
        const std::vector<TTrackRowState> rows = Panel->Tracks().Rows(Panel->DefaultTrackColor());
        QTemporaryDir dir;
        // The document names its own path, as it stood when the save began: every save goes to
        // one file, and the first only gives the document that path.
        const std::string path = dir.filePath("tracks.vqe").toStdString();
        ASSERT_TRUE(Window->SaveToFile(path));
        ASSERT_TRUE(Window->SaveToFile(path));
        const std::string before = Bytes(path);

        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "undone" : "redone and undone again");
            if (round == 0)
                Panel->Row(c.deleted)->doDelete->trigger();
            else
                Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            QCoreApplication::processEvents();
            ASSERT_EQ(Panel->RowCount(), c.deleted == c.tracks ? c.tracks - 1 : c.tracks);
            Key(Qt::Key_Z, Qt::ControlModifier);
            QCoreApplication::processEvents();
            Panel = Window->findChild<TTrackPanel*>();
            ASSERT_EQ(Panel->RowCount(), c.tracks);
            EXPECT_EQ(Panel->Tracks().Rows(Panel->DefaultTrackColor()), rows);
            for (int track = 1; track <= c.tracks; ++track)
                EXPECT_EQ(Panel->Row(track)->State(), rows[std::size_t(track - 1)])
                    << "row " << track << " shows its values";
            ASSERT_TRUE(Window->SaveToFile(path));
            EXPECT_TRUE(Bytes(path) == before) << "the saved document differs";
        }
    }
}
