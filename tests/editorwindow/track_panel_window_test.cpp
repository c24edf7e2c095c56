// The track panel, the new-note values and the status bar of a real editor window: the panel is
// built when a file opens (names readable at the dock's first width) and a saved file opens to
// the same rows; Hide Empty Tracks is the options' switch; Select Track follows "Focus on
// Filter"; New Note Properties reach an open window; the status texts over empty note area; the
// row buttons are reached by Tab and press with Space and Return.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <fstream>
#include <functional>

#include "controls/spin_edit.h"
#include "core/general_options.h"
#include "core/note_container.h"
#include "editorwindow/editor_actions.h"
#include "editorwindow/editor_entries.h"
#include "editorwindow/note_attributes_dialog.h"
#include "editorwindow/status_panels.h"
#include "editorwindow/support/editor_window_fixture.h"
#include "editorwindow/track_panel.h"
#include "noteeditor/editor_commands.h"
#include "noteeditor/editor_playback.h"
#include "noteeditor/editor_plugin.h"

namespace {

using C = TCommandId;

// Format 1, 120 ticks per quarter, four chunks: a conductor track (tempo), "Bass" with C3 for a
// quarter, an unnamed empty chunk, and "Lead" with E4 for a quarter at 20 s (40 quarters).
// clang-format off
const std::vector<uint8_t> FourTracks = {
    'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 4, 0, 120,
    'M', 'T', 'r', 'k', 0, 0, 0, 11,
    0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,         // 500000 us per quarter
    0x00, 0xFF, 0x2F, 0x00,
    'M', 'T', 'r', 'k', 0, 0, 0, 20,
    0x00, 0xFF, 0x03, 0x04, 'B', 'a', 's', 's',       // track name
    0x00, 0x90, 0x30, 0x64, 0x78, 0x80, 0x30, 0x00,   // C3, a quarter
    0x00, 0xFF, 0x2F, 0x00,
    'M', 'T', 'r', 'k', 0, 0, 0, 4,
    0x00, 0xFF, 0x2F, 0x00,
    'M', 'T', 'r', 'k', 0, 0, 0, 21,
    0x00, 0xFF, 0x03, 0x04, 'L', 'e', 'a', 'd',
    0xA5, 0x40, 0x90, 0x40, 0x50,                     // E4 after 4800 ticks (20 s)
    0x78, 0x80, 0x40, 0x00,
    0x00, 0xFF, 0x2F, 0x00,
};
// clang-format on

class TrackPanelWindowTest : public EditorWindowFixture {
protected:
    void SetUp() override {
        EditorWindowFixture::SetUp();
        Saved = GlobalGenData().EditorOptions;
        SavedDefaults = DefaultNoteAttributes();
        ASSERT_TRUE(Folder.isValid());
    }
    void TearDown() override {
        EditorWindowFixture::TearDown();
        GlobalGenData().EditorOptions = Saved;
        DefaultNoteAttributes() = SavedDefaults;
    }
    std::string Path(const char* name) const { return (Folder.path() + "/" + name).toStdString(); }
    void OpenFile(const std::string& path) {
        Doc = LoadNEData(path);
        Open();
        Panel = Window->findChild<TTrackPanel*>();
        ASSERT_NE(Panel, nullptr);
    }
    void OpenFixture() {
        const std::string path = Path("four.mid");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(FourTracks.data()),
                   std::streamsize(FourTracks.size()));
        OpenFile(path);
    }
    void Close() {
        delete Window;
        Window = nullptr;
        Panel = nullptr;
    }
    std::vector<std::string> RowNames() const {
        std::vector<std::string> names;
        for (int t = 1; t <= Panel->RowCount(); ++t)
            names.push_back(Panel->Row(t)->NameLabel->text().toStdString());
        return names;
    }

    QTemporaryDir Folder;
    TEditorOptions Saved;
    NENoteAttributes SavedDefaults;
    TTrackPanel* Panel = nullptr;
};

TEST_F(TrackPanelWindowTest, AnOpenedFileShowsItsTracksAndASavedCopyOpensToTheSameRows) {
    OpenFixture();
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"Bass", "", "Lead"}));
    EXPECT_EQ(Panel->Row(1)->toolTip(), "Notes in track: 1");
    // At the dock's first width the whole row shows: the name and the three toggles.
    for (int t : {1, 3}) {
        TTrackRow* row = Panel->Row(t);
        EXPECT_TRUE(row->NameLabel->isVisible());
        EXPECT_GE(row->NameLabel->width(),
                  row->NameLabel->fontMetrics().horizontalAdvance(row->NameLabel->text()));
        for (QAction* a : {row->doToggleMute, row->doToggleVisibility, row->doToggleSelection}) {
            QWidget* button = row->ToolBar->widgetForAction(a);
            ASSERT_NE(button, nullptr);
            EXPECT_TRUE(button->isVisible());
            EXPECT_LE(button->mapTo(Panel, QPoint(button->width(), 0)).x(),
                      Panel->viewport()->width());
        }
    }

    // Saved as .vqe twice and as .mid, each opens to the same rows.
    for (const char* name : {"a.vqe", "b.vqe", "c.mid"}) {
        ASSERT_TRUE(Window->SaveToFile(Path(name)) || std::string(name) == "c.mid");
        Close();
        OpenFile(Path(name));
        EXPECT_EQ(RowNames(), (std::vector<std::string>{"Bass", "", "Lead"})) << name;
        EXPECT_EQ(Doc->Notes->Tracks.size(), 4u) << name;
    }
}

TEST_F(TrackPanelWindowTest, HideEmptyTracksIsTheOptionsSwitch) {
    GlobalGenData().EditorOptions.HideEmptyTracks = true;
    OpenFixture();
    QAction* hide = Window->Commands().Action(C::HideEmptyTracks);
    Window->Commands().Refresh();
    EXPECT_TRUE(Panel->PopupMenu->actions().contains(hide));
    EXPECT_EQ(Panel->HideEmptyTracksAction, hide);
    EXPECT_TRUE(hide->isChecked());
    EXPECT_TRUE(Panel->Row(2)->isHidden());

    hide->trigger(); // as the panel's menu does
    Window->Commands().Refresh();
    EXPECT_FALSE(hide->isChecked());
    EXPECT_FALSE(Panel->Row(2)->isHidden());
    Window->StoreViewOptions(); // as the options dialog does before it opens
    EXPECT_FALSE(GlobalGenData().EditorOptions.HideEmptyTracks);

    GlobalGenData().EditorOptions.HideEmptyTracks = true; // the dialog's tick, applied at once
    Window->LoadViewOptions();
    Window->Commands().Refresh();
    EXPECT_TRUE(hide->isChecked());
    EXPECT_TRUE(Panel->Row(2)->isHidden());
}

TEST_F(TrackPanelWindowTest, SelectTrackFocusesTheSelectionOnlyWhenTheOptionSaysSo) {
    for (bool focus : {false, true}) {
        GlobalGenData().EditorOptions.FocusOnFilter = focus;
        OpenFixture();
        ASSERT_EQ(Window->Editor().ViewState().ScrollX, 0);
        Panel->Row(3)->doToggleSelection->trigger(); // "Lead" at 20 s, off screen
        EXPECT_EQ(Window->Editor().SelectionGroup().Size(), 1u);
        const TSimpleNote* lead = Window->Editor().SelectionGroup().FirstNote();
        EXPECT_EQ(Window->Editor().IsNoteVisible(lead), focus) << focus;
        Close();
    }
}

TEST_F(TrackPanelWindowTest, NewNotePropertiesReachTheOpenWindow) {
    Open();
    // The dialog, filled and confirmed while it runs from the window's command.
    QTimer::singleShot(0, [] {
        TNEDefNoteAttributesForm& form = DefaultNoteAttributesForm();
        form.VelSpin->SetValue(50);
        form.DurSpin->SetValue(1.5);
        form.ChnlSpin->SetValue(5);
        form.TrkSpin->SetValue(3);
        form.GMPatchBox->setCurrentIndex(10);
        form.OKBtn()->click();
    });
    ASSERT_TRUE(Window->Commands().Execute(C::EditNAttr));

    // A New Note drag on key 60 from x 100 to 200.
    ASSERT_TRUE(Window->Commands().Execute(C::NewNoteMode));
    QWidget* area = Window->NoteArea();
    QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, QPoint(100, Row(60)));
    QTest::mouseMove(area, QPoint(200, Row(60)));
    QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, QPoint(200, Row(60)));
    ASSERT_EQ(Doc->Notes->NoteCount(), 1);
    const TNote* n = Doc->Notes->Notes()[0];
    EXPECT_EQ(n->Velocity(), 50);
    EXPECT_EQ(n->Channel, 5);
    EXPECT_EQ(n->Track, 3);
    EXPECT_EQ(n->Program, 10);

    // A band on the keyboard strip from key 41 to key 40 sounds key 40 with program 10 on
    // channel 5.
    ASSERT_TRUE(Window->Commands().Execute(C::EditMode));
    QWidget* keys = Window->Keyboard();
    auto onKeys = [&](int key) {
        return QPoint(keys->width() / 2,
                      keys->mapFromGlobal(area->mapToGlobal(QPoint(0, Row(key)))).y());
    };
    QTest::mousePress(keys, Qt::LeftButton, Qt::NoModifier, onKeys(41));
    QMouseEvent move(QEvent::MouseMove, onKeys(40), keys->mapToGlobal(onKeys(40)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(keys, &move);
    QTest::mouseRelease(keys, Qt::LeftButton, Qt::NoModifier, onKeys(40));
    ASSERT_TRUE(QTest::qWaitFor([&] { return NoteOns() >= 1; }, 2000));
    bool program = false, noteOn = false;
    for (const TLoopbackMidiOutput::Entry& e : device->Log()) {
        if (e.Kind != TLoopbackMidiOutput::Kind::Short) continue;
        program = program || e.Message == 0x0AC4u;
        noteOn = noteOn || ((e.Message & 0xFF) == 0x94 && ((e.Message >> 16) & 0xFF) != 0);
    }
    EXPECT_TRUE(program);
    EXPECT_TRUE(noteOn);
    EXPECT_TRUE(QTest::qWaitFor([&] { return device->StuckNotes().empty(); }, 3000));
}

TEST_F(TrackPanelWindowTest, StatusBarOverEmptyAreaKeepsTheSelectionAndNamesKeysAsTheOptionSays) {
    Doc->Notes->AddNote(11000, 15410, 35, -624, 0, 1, 1); // key 35: B or H, octave 2
    Open();
    const TStatusTexts start = Window->Status()->Texts();
    EXPECT_EQ(start[0], "Mute");
    EXPECT_EQ(Window->Status()->Panel(0)->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    EXPECT_EQ(start[1], "Time:");
    EXPECT_EQ(start[8], "Selected: 0");

    const bool savedH = GlobalGenData().UseHForSi;
    QWidget* area = Window->NoteArea();
    const struct {
        bool useH;
        const char* key;
    } cases[] = {{true, "Key: H-2"}, {false, "Key: B-2"}};
    for (const auto& c : cases) {
        GlobalGenData().UseHForSi = c.useH;
        QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, QPoint(240, Row(35)));
        ASSERT_EQ(Window->Editor().SelectionGroup().Size(), 1u);
        QTest::mouseMove(area, QPoint(600, Row(70))); // empty area
        const TStatusTexts& t = Window->Status()->Texts();
        EXPECT_EQ(t[2], c.key);
        EXPECT_EQ(t[1], "Time: 0.499");
        EXPECT_EQ(t[8], "Selected: 1");
        QTest::mouseMove(area, QPoint(240, Row(35))); // over the note
        EXPECT_EQ(Window->Status()->Texts()[2], c.key);
    }
    GlobalGenData().UseHForSi = savedH;
    // Nothing selected: the bare captions.
    QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, QPoint(600, Row(70)));
    QTest::mouseMove(area, QPoint(610, Row(70)));
    EXPECT_EQ(Window->Status()->Texts()[2], "Key: ");
    EXPECT_EQ(Window->Status()->Texts()[8], "Selected: 0");
}

// Tab from the note area reaches every button of a row (colour, name, the three toggles); each,
// focused, presses with Space and with Return, neither of which starts playback then.
TEST_F(TrackPanelWindowTest, RowButtonsReachedByTabPressWithSpaceAndReturn) {
    OpenFixture();
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([this] { return Window->isActiveWindow(); }, 5000));
    TTrackRow* row = Panel->Row(1);
    int colors = 0, names = 0;
    Panel->ChooseColor = [&colors](uint32_t&) { return ++colors, false; };
    Panel->AskTrackName = [&names](std::string&) { return ++names, false; };
    struct Button {
        const char* name;
        QWidget* widget;
        std::function<int()> presses;
    };
    const auto checks = [](QAction* a) {
        return [a, last = a->isChecked(), flips = 0]() mutable {
            if (a->isChecked() != last) last = a->isChecked(), ++flips;
            return flips;
        };
    };
    const Button buttons[] = {
        {"colour", row->ColorButton, [&] { return colors; }},
        {"name", row->TrackNameButton, [&] { return names; }},
        {"mute", row->ToolBar->widgetForAction(row->doToggleMute), checks(row->doToggleMute)},
        {"hide", row->ToolBar->widgetForAction(row->doToggleVisibility),
         checks(row->doToggleVisibility)},
        {"select", row->ToolBar->widgetForAction(row->doToggleSelection),
         checks(row->doToggleSelection)},
    };
    for (const Button& b : buttons) {
        SCOPED_TRACE(b.name);
        ASSERT_NE(b.widget, nullptr);
        // Select Track is enabled only while the track shows.
        if (!b.widget->isEnabled()) row->doToggleVisibility->trigger();
        Window->NoteArea()->setFocus();
        int tabs = 0;
        while (QApplication::focusWidget() != b.widget && tabs < 100) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            ++tabs;
        }
        ASSERT_EQ(QApplication::focusWidget(), b.widget) << "Tab never reaches it";
        std::function<int()> presses = b.presses;
        const int before = presses();
        QTest::keyClick(b.widget, Qt::Key_Space);
        EXPECT_EQ(presses(), before + 1) << "Space presses it";
        EXPECT_EQ(Window->PlayState(), TPlayState::None) << "Space started playback";
        Window->Stop();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(presses(), before + 2) << "Return presses it";
        EXPECT_EQ(Window->PlayState(), TPlayState::None);
        Window->Stop();
    }
}

} // namespace
