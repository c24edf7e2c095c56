// The track panel widget on an editor with three named and unnamed tracks: rows built and
// rebuilt with the track list, the toggles driven through the rows' actions with undo and redo,
// delete, new track, rename and colour.

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QToolButton>

#include "core/note_container.h"
#include "documents/ne_data.h"
#include "editorwindow/track_panel.h"
#include "noteeditor/note_editor.h"
#include "noteeditor/support/editor_harness.h"
#include <support/qt_app.h> // the tests' shared one, whatever this folder's support holds

namespace {

// The window port of the editor forwards the panel requests to the panel, as the editor window
// does.
struct PanelWindow : FakeWindow {
    void RebuildTrackPanel() override {
        if (Panel) Panel->Rebuild();
    }
    void RefreshTrackPanel() override {
        if (Panel) Panel->Refresh();
    }
    TTrackPanel* Panel = nullptr;
};

// The application exists before the fixture's widgets.
struct WithApplication : ::testing::Test {
    WithApplication() { TestApplication(); }
};

struct TrackPanelTest : WithApplication {
    TrackPanelTest() {
        Editor.InitEditor();
        TNotes& notes = *Doc->Notes;
        for (int track = 1; track <= 3; ++track)
            for (int i = 0; i < track; ++i)
                notes.AddNote(22050 * i, 22050 * i + 5000, 40 + track, -624, 0, track, 1);
        notes.Tracks[1].Name = "Piano";
        notes.Tracks[3].Name = "Drums";
        notes.Tracks.emplace_back(); // an idle entry the panel trims
        Window.Panel = &Panel;
        Panel.SetDefaultTrackColor(0x8080FF);
        Panel.Build();
    }
    int VisibleRows() const {
        int n = 0;
        for (int t = 1; t <= Panel.RowCount(); ++t)
            n += !Panel.Row(t)->isHidden();
        return n;
    }
    TPtr<TNEData> Doc = NewComposition(30);
    PanelWindow Window;
    TEditorOptions Options;
    TNoteEditor Editor{Doc, &Window, &Options};
    TTrackEditor Tracks{Editor};
    TTrackPanel Panel{Tracks};
};

} // namespace

TEST_F(TrackPanelTest, RowsShowNumbersNamesCountsAndColours) {
    ASSERT_EQ(Panel.RowCount(), 3);
    EXPECT_EQ(Doc->Notes->Tracks.size(), 4u);
    EXPECT_EQ(Panel.Row(1)->NumLabel->text(), "1");
    EXPECT_EQ(Panel.Row(1)->NameLabel->text(), "Piano");
    EXPECT_EQ(Panel.Row(3)->toolTip(), "Notes in track: 3");
    EXPECT_EQ(Panel.Row(2)->State().Color, 0x8080FFu);
    EXPECT_EQ(Panel.Row(1)->ColorButton->toolTip(), "Click to change color");
    EXPECT_EQ(Panel.Row(0), nullptr);
}

TEST_F(TrackPanelTest, MuteHideSelectThroughTheRowActionsWithUndoAndRedo) {
    TTrackRow* row = Panel.Row(2);
    row->doToggleMute->trigger();
    EXPECT_TRUE(row->doToggleMute->isChecked());
    for (TNote* n : Doc->Notes->Notes()) {
        if (n->Track == 2) {
            EXPECT_FALSE(n->HasFlags(TNoteFlags::Sound));
        }
    }
    Editor.UndoStep();
    EXPECT_FALSE(row->doToggleMute->isChecked());
    Editor.RedoStep();
    EXPECT_TRUE(row->doToggleMute->isChecked());

    Panel.Row(3)->doToggleVisibility->trigger();
    EXPECT_TRUE(Panel.Row(3)->doToggleVisibility->isChecked());
    EXPECT_FALSE(Panel.Row(3)->doToggleSelection->isEnabled());

    Panel.Row(1)->doToggleSelection->trigger();
    EXPECT_EQ(Editor.SelectionGroup().Size(), 1u);
    EXPECT_TRUE(Panel.Row(1)->doToggleSelection->isChecked());
    Panel.Row(1)->doToggleSelection->trigger();
    EXPECT_TRUE(Editor.SelectionGroup().Empty());
}

TEST_F(TrackPanelTest, DeleteNewTrackAndHideEmptyChangeTheRows) {
    Panel.Row(2)->doDelete->trigger(); // middle track: its row stays, empty
    ASSERT_EQ(Panel.RowCount(), 3);
    EXPECT_EQ(Panel.Row(2)->toolTip(), "Notes in track: 0");
    EXPECT_FALSE(Panel.Row(2)->doToggleMute->isEnabled());
    Tracks.HideEmptyTracks = true;
    Panel.Refresh();
    EXPECT_EQ(VisibleRows(), 2);

    Panel.Row(3)->doDelete->trigger(); // the last track: its row goes, and the idle track 2 with it
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Panel.RowCount(), 1);
    Editor.UndoStep();
    EXPECT_EQ(Panel.RowCount(), 3);
    EXPECT_EQ(Panel.Row(3)->NameLabel->text(), "Drums");

    Doc->Saved = 1;
    Panel.NewTrackAction->trigger();
    ASSERT_EQ(Panel.RowCount(), 4);
    EXPECT_EQ(Panel.Row(4)->NameLabel->text(), "New Track");
    EXPECT_FALSE(Panel.Row(4)->doToggleSelection->isEnabled());
    EXPECT_EQ(Doc->Saved, 1);
}

TEST_F(TrackPanelTest, RenameAndColourClearTheSavedFlag) {
    Doc->Saved = 1;
    Panel.AskTrackName = [](std::string& name) {
        EXPECT_EQ(name, "Piano");
        name = "Organ";
        return true;
    };
    Panel.Row(1)->TrackNameButton->click();
    EXPECT_EQ(Panel.Row(1)->NameLabel->text(), "Organ");
    EXPECT_EQ(Doc->Notes->Tracks[1].Name, "Organ");
    EXPECT_EQ(Doc->Saved, 0);

    int repaints = 0;
    Panel.ColorsChanged = [&] { ++repaints; };
    Panel.ChooseColor = [](uint32_t& c) {
        c = 0x00FF00;
        return true;
    };
    Panel.Row(2)->ColorButton->click();
    EXPECT_EQ(Doc->Properties->Tracks[2].Color, 0x00FF00u);
    EXPECT_EQ(Panel.Row(2)->State().Color, 0x00FF00u);
    Panel.ChooseColor = [](uint32_t& c) {
        c = 0x8080FF; // the default colour: none of its own
        return true;
    };
    Panel.Row(2)->ColorButton->click();
    EXPECT_EQ(Doc->Properties->Tracks[2].Color, NoTrackColor);
    EXPECT_EQ(repaints, 2);
}
