// File > Save As... to a MIDI file from the main window's menu, in a real editor window whose
// tracks are muted with the track panel's buttons: the file holds the notes that sound, and one
// message box says how many muted notes it leaves out; an editor document keeps them all.

#include <gtest/gtest.h>

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QToolBar>
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "app/document_opener.h"
#include "app/document_window.h"
#include "app/main_window.h"
#include "app/support/app_rig.h"
#include "app/support/wait.h"
#include "core/note_container.h"
#include "documents/ne_data.h"
#include "editorwindow/note_editor_window.h"
#include "editorwindow/track_panel.h"
#include "midi/midi_import.h"
#include "platform/qt/window_message_dispatcher.h"
#include "support/hex_bytes.h"

using Message = platform::TRecordingMessageSink::Message;

namespace {

// Format 1 at 120 ticks per quarter: a conductor track, "Piano" with two quarters on channel 1,
// "Drums" with three hits on channel 10 and "Bell" with one note on channel 2.
const std::vector<uint8_t> ThreeTracks = hexbytes::Hex(R"(
    4D 54 68 64 00 00 00 06 00 01 00 04 00 78
    4D 54 72 6B 00 00 00 0B  00 FF 51 03 07 A1 20  00 FF 2F 00
    4D 54 72 6B 00 00 00 1D  00 FF 03 05 50 69 61 6E 6F        // "Piano"
        00 90 3C 64  78 80 3C 00  00 90 3E 64  78 80 3E 00  00 FF 2F 00
    4D 54 72 6B 00 00 00 25  00 FF 03 05 44 72 75 6D 73        // "Drums"
        00 99 24 64  3C 89 24 00  00 99 26 64  3C 89 26 00
        00 99 24 64  3C 89 24 00  00 FF 2F 00
    4D 54 72 6B 00 00 00 15  00 FF 03 04 42 65 6C 6C           // "Bell"
        00 91 48 50  81 70 81 48 00  00 FF 2F 00
)");

class SaveAsMidiMutedTest : public ::testing::Test {
protected:
    SaveAsMidiMutedTest() {
        platform::InstallWindowMessageDispatcher();
        window.show();
        WaitUntil([&] { return window.CommandLineRuns() == 1; });
    }
    ~SaveAsMidiMutedTest() override {
        for (QMdiSubWindow* sub : window.MdiArea()->subWindowList())
            delete sub;
    }

    // Clicks the mute button of the track's row in the editor's track panel.
    void ClickMute(TNoteEditorForm* editor, int track) {
        auto* panel = editor->findChild<TTrackPanel*>();
        ASSERT_NE(panel, nullptr);
        TTrackRow* row = panel->Row(track);
        ASSERT_NE(row, nullptr);
        QWidget* button = row->ToolBar->widgetForAction(row->doToggleMute);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(row->doToggleMute->isChecked());
    }

    // File > Save As... with the name typed into the file dialog; the message boxes it showed.
    std::vector<Message> SaveAs(TNoteEditorForm* editor, const std::string& name) {
        rig.prompts.Calls.clear();
        rig.prompts.SaveFileNames = {rig.path(name)};
        window.MdiArea()->setActiveSubWindow(editor->SubWindow());
        window.MenuActions().SaveAs->trigger();
        return rig.prompts.Messages();
    }

    // Channel and MIDI key of every note of a file, sorted.
    static std::vector<std::pair<int, int>> NotesOf(const std::string& path) {
        TNotes notes;
        EXPECT_EQ(LoadMidiFile(notes, path), 0) << path;
        std::vector<std::pair<int, int>> out;
        for (const TNote* n : notes.Notes())
            out.emplace_back(n->Channel, MidiKeyOf(n->Key));
        std::sort(out.begin(), out.end());
        return out;
    }

    AppRig rig;
    TMainWindow window{QStringList{QStringLiteral("missing.mid")}};
};

} // namespace

TEST_F(SaveAsMidiMutedTest, TheExportSaysHowManyMutedNotesItLeftOut) {
    const std::string source =
        rig.writeBytes("three.mid", std::string(ThreeTracks.begin(), ThreeTracks.end()));
    auto* editor = static_cast<TNoteEditorForm*>(OpenNoteEditor(LoadNEData(source)));
    ASSERT_NE(editor, nullptr);
    window.MdiArea()->setActiveSubWindow(AddDocumentWindow(window.MdiArea(), editor));
    const std::vector<std::pair<int, int>> all = {{1, 60},  {1, 62},  {2, 72},
                                                  {10, 36}, {10, 36}, {10, 38}};
    ASSERT_EQ(NotesOf(source), all);

    // Nothing muted: no message.
    EXPECT_TRUE(SaveAs(editor, "none.mid").empty());
    EXPECT_EQ(NotesOf(rig.path("none.mid")), all);

    ClickMute(editor, 3); // the bell's one note
    EXPECT_EQ(SaveAs(editor, "bell.mid"),
              (std::vector<Message>{
                  {"Tavo MIDI Editor", "1 muted note was not written to the MIDI file."}}));
    EXPECT_EQ(NotesOf(rig.path("bell.mid")),
              (std::vector<std::pair<int, int>>{{1, 60}, {1, 62}, {10, 36}, {10, 36}, {10, 38}}));

    ClickMute(editor, 2); // and the drums
    EXPECT_EQ(SaveAs(editor, "drums.mid"),
              (std::vector<Message>{
                  {"Tavo MIDI Editor", "4 muted notes were not written to the MIDI file."}}));
    EXPECT_EQ(NotesOf(rig.path("drums.mid")), (std::vector<std::pair<int, int>>{{1, 60}, {1, 62}}));
    // The export leaves the window on its document, muted notes and all.
    EXPECT_EQ(editor->Document()->Path, source);
    EXPECT_EQ(editor->Editor().Notes().NoteCount(), 6);

    // An editor document keeps every note, the muted ones muted, and says nothing.
    EXPECT_TRUE(SaveAs(editor, "kept.vqe").empty());
    const TPtr<TNEData> kept = LoadNEData(rig.path("kept.vqe"));
    ASSERT_EQ(kept->Notes->NoteCount(), 6);
    int muted = 0;
    for (const TNote* n : kept->Notes->Notes())
        muted += n->HasFlags(TNoteFlags::Sound) ? 0 : 1;
    EXPECT_EQ(muted, 4);
}
