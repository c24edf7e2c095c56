// A piece that reaches the latest time a piece holds (2^31 - 1 samples, about 27 hours), opened
// from a record that held notes past it: every edit keeps the notes that stay on the keyboard,
// before that time and near it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/serial.h"
#include "noteeditor/clipboard_operations.h"
#include "noteeditor/support/editor_harness.h"
#include "noteeditor/support/scripted_dialogs.h"
#include "support/note_editor_door.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t Latest = TNotes::LatestTime;

struct LatestTimeEdits : ::testing::Test {
    EditorHarness H;
    ScriptedDialogs D;
    TNoteClipboard Clipboard;
    fs::path Folder = fs::temp_directory_path() / ("latest_time_" + std::to_string(::getpid()));

    // The notes near 0 and near the latest time, and two past it, made through the document's
    // calls and saved; the editor shows the document the record opens as.
    void SetUp() override {
        fs::create_directories(Folder);
        const TPtr<TNEData> made = NewComposition(10);
        for (const uint32_t start :
             {1000u, 2000u, 2147000000u, 2147482000u, 2200000000u, 4000000000u})
            made->Notes->AddNote(start, start + 1000, 40, -624, 0, 1, 1);
        made->UpdateLength();
        const std::string path = (Folder / "far.vqe").string();
        made->SaveToFile(path);

        H.Editor.reset();
        H.Doc = LoadNEData(path);
        H.Editor = std::make_unique<TNoteEditor>(H.Doc, &H.Window, &H.Options);
        H.Editor->SetNoteAreaSize(1000, 672);
        H.Editor->InitEditor();
        Door(*H.Editor).CollectVisibleNotes();
        ASSERT_EQ(H.Notes().NoteCount(), 4);
        ASSERT_EQ(H.Editor->PieceLength(), int32_t{Latest});
    }
    void TearDown() override { fs::remove_all(Folder); }

    void SelectAll() {
        for (TNote* n : H.Notes().Notes())
            H.Group().AddNote(n);
    }
};

TEST_F(LatestTimeEdits, TransposeAndNotePropertiesKeepEveryNote) {
    SelectAll();
    D.Transpose = 1;
    H.Editor->TransposeSelection(
        std::make_unique<TNEDlgTranspose_Operation>(&H.Editor->ViewState(), &D));
    ASSERT_EQ(H.Notes().NoteCount(), 4);
    for (const TNote* n : H.Notes().Notes())
        EXPECT_EQ(n->Key, 41) << n->Time();

    D.Properties = [](TSimpleNote& t) { t.Channel = 7; };
    D.PropertiesFilled = {};
    D.PropertiesFilled.Channel = true;
    H.Editor->EditNoteProperties(
        H.Notes().Notes()[0], std::make_unique<TNEDlgMody_Operation>(&H.Editor->ViewState(), &D));
    ASSERT_EQ(H.Notes().NoteCount(), 4);
    for (const TNote* n : H.Notes().Notes())
        EXPECT_EQ(n->Channel, 7) << n->Time();

    // A duration longer than the time left ends every note with the piece.
    D.Properties = [](TSimpleNote& t) { t.SetEnd(0xFFFFFFFFu); };
    D.PropertiesFilled = {};
    D.PropertiesFilled.Duration = true;
    H.Editor->EditNoteProperties(
        H.Notes().Notes()[0], std::make_unique<TNEDlgMody_Operation>(&H.Editor->ViewState(), &D));
    ASSERT_EQ(H.Notes().NoteCount(), 4);
    for (const TNote* n : H.Notes().Notes())
        EXPECT_EQ(n->EndTime(), Latest) << n->Time();
}

TEST_F(LatestTimeEdits, PasteAtTheStartKeepsEveryNote) {
    SelectAll();
    H.Group().LeftEdge.SetTime(0);
    H.Group().RightEdge.SetTime(Latest);
    TNECopy_BufferOperation copy{&H.Editor->ViewState(), &Clipboard};
    ASSERT_TRUE(copy.Apply());
    H.Editor->ViewState().ScrollX = 0;
    TNEPaste_BufferOperation paste{&H.Editor->ViewState(), &Clipboard};
    ASSERT_TRUE(paste.Apply());
    EXPECT_EQ(H.Notes().NoteCount(), 8);
}

} // namespace
