// A real editor window offscreen over a piece whose notes keep the MIDI keys of a file, below
// and above the keyboard's rows: Select All and the edits a musician makes of all notes. An edit
// that leaves the keys alone keeps every note; a transpose that pushes notes off the keyboard
// removes them, says so in one message box, and Undo brings them back.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <vector>

#include "app/transpose_dialog.h"
#include "controls/spin_edit.h"
#include "core/general_options.h"
#include "core/note_container.h"
#include "editorwindow/editor_actions.h"
#include "editorwindow/note_attributes_dialog.h"
#include "editorwindow/status_panels.h"
#include "editorwindow/support/editor_window_fixture.h"
#include "noteeditor/attribute_tables.h"
#include "noteeditor/editor_commands.h"
#include <support/qt_app.h> // the shared one, with WhenModalShown

namespace {

class RemovedNotesWindowTest : public EditorWindowFixture {
protected:
    void SetUp() override {
        EditorWindowFixture::SetUp();
        // MIDI 21 and 23 (the piano's lowest A and B), 60, 108 and 110 (its top C and the D above).
        for (int i = 0; i < 5; ++i)
            Doc->Notes->AddNote(5500 + 1000 * i, 27500 + 1000 * i,
                                static_cast<uint8_t>(KeyOfMidiKey(MidiKeys[i])),
                                LevelFromVelocity(80), 0, 1, 1);
        Open();
        Panel()->setFocus();
        QCoreApplication::processEvents();
    }
    QWidget* Panel() const { return Window->findChild<QWidget*>(QStringLiteral("EditPanel")); }
    std::vector<int> Keys() const {
        std::vector<int> out;
        for (const TNote* n : Doc->Notes->Notes())
            out.push_back(static_cast<uint8_t>(MidiKeyOf(n->Key)));
        std::sort(out.begin(), out.end());
        return out;
    }
    void SelectAll() {
        QTest::keyClick(Panel(), Qt::Key_A, Qt::ControlModifier);
        ASSERT_EQ(Window->Editor().SelectionGroup().Size(), 5u);
        Window->Commands().Refresh();
    }
    void Run(TCommandId command) {
        QAction* action = Window->Commands().Action(command);
        ASSERT_TRUE(action->isEnabled());
        action->trigger();
        QCoreApplication::processEvents(); // the message box comes once the command is over
        Window->Commands().Refresh();
    }
    static constexpr int MidiKeys[] = {21, 23, 60, 108, 110};
};

} // namespace

TEST_F(RemovedNotesWindowTest, VelocityForAllKeepsTheNotesBelowAndAboveTheKeyboard) {
    SelectAll();
    // Note Properties: only the velocity filled in.
    WhenModalShown([](QWidget& w) {
        auto& form = static_cast<TNENoteAttributesForm&>(w);
        form.VelSpin->setText("100");
        form.OKBtnClick();
    });
    Run(TCommandId::EditNote);
    for (const TNote* n : Doc->Notes->Notes())
        EXPECT_EQ(n->Velocity(), 100);
    // Velocity change by -10.
    WhenModalShown([](QWidget& w) {
        auto& form = static_cast<TNotePropertyForm&>(w);
        form.RelativeVelocitySpin->setText("-10");
        form.OKBtnClick();
    });
    Run(TCommandId::EditRelativeVelocity);
    for (const TNote* n : Doc->Notes->Notes())
        EXPECT_EQ(n->Velocity(), 90);
    EXPECT_EQ(Keys(), (std::vector<int>{21, 23, 60, 108, 110}));
    EXPECT_TRUE(Prompts.Messages().empty());
}

TEST_F(RemovedNotesWindowTest, ATransposePushingTwoNotesOffSaysSoOnceAndUndoBringsThemBack) {
    SelectAll();
    WhenModalShown([](QWidget& w) {
        auto& form = static_cast<TNotePropertyForm&>(w);
        form.TransposeSpin->lineEdit()->clear();
        QTest::keyClicks(form.TransposeSpin, "3");
        QTest::keyClick(form.TransposeSpin, Qt::Key_Return);
    });
    Run(TCommandId::Transpose);
    EXPECT_EQ(Keys(), (std::vector<int>{24, 26, 63}));
    const auto messages = Prompts.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Caption, "Notes Removed");
    EXPECT_EQ(messages[0].Text,
              "2 notes were moved outside the keyboard and removed. Undo brings them back.");

    // Undo by its key in the note area, the window active again after the dialog.
    Window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(Window));
    Panel()->setFocus();
    QCoreApplication::processEvents();
    Window->Commands().Refresh();
    ASSERT_TRUE(Window->Commands().Action(TCommandId::Undo)->isEnabled());
    QTest::keyClick(Panel(), Qt::Key_Z, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(Keys(), (std::vector<int>{21, 23, 60, 108, 110}));
    EXPECT_EQ(Prompts.Messages().size(), 1u);
}

namespace {

// Names with A# and B, whatever the option held before.
class KeyNamesWindowTest : public EditorWindowFixture {
protected:
    void SetUp() override {
        EditorWindowFixture::SetUp();
        GlobalGenData().UseHForSi = false;
    }
    void TearDown() override {
        GlobalGenData().UseHForSi = SavedH;
        EditorWindowFixture::TearDown();
    }
    const bool SavedH = GlobalGenData().UseHForSi;
};

} // namespace

// A note outside the rows is named by its MIDI key in the status bar and in Note Properties, in
// the program's octaves (MIDI 60 is C-3); choosing another name alone keeps its octave.
TEST_F(KeyNamesWindowTest, NotesOutsideTheRowsShowTheirMidiKeysNameAndOctave) {
    const struct {
        int midi;
        const char* status;
        const char* name;
        const char* octave;
    } cases[] = {{0, "Key: C--2", "C", "-2"},  {11, "Key: B--2", "B", "-2"},
                 {12, "Key: C--1", "C", "-1"}, {23, "Key: B--1", "B", "-1"},
                 {108, "Key: C-7", "C", "7"},  {127, "Key: G-8", "G", "8"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.midi);
        Doc = NewComposition(30);
        const auto key = static_cast<uint8_t>(KeyOfMidiKey(c.midi));
        Doc->Notes->AddNote(5500, 11000, key, LevelFromVelocity(80), 0, 1, 1);
        Open();
        ASSERT_TRUE(Window->Commands().Execute(TCommandId::SelectAll));
        EXPECT_EQ(Window->Status()->Texts()[2], c.status);
        std::string shownName, shownOctave;
        WhenModalShown([&](QWidget& w) {
            auto& form = static_cast<TNENoteAttributesForm&>(w);
            shownName = form.KeyCBox->currentText().toStdString();
            shownOctave = form.OctaveSpin->text().toStdString();
            form.KeyCBox->setCurrentIndex(3); // D, the octave left as shown
            form.OKBtnClick();
        });
        ASSERT_TRUE(Window->Commands().Execute(TCommandId::EditNote));
        QCoreApplication::processEvents(); // a message comes once the command is over
        EXPECT_EQ(shownName, c.name);
        EXPECT_EQ(shownOctave, c.octave);
        // D in the note's own octave: on the keyboard it stays there; off it, the edit removes it
        // as every edit that leaves a note off the keyboard does, and Undo brings it back.
        const int d = c.midi / 12 * 12 + 2;
        if (KeyOfMidiKey(d) >= 0 && KeyOfMidiKey(d) <= TopKey) {
            ASSERT_EQ(Doc->Notes->NoteCount(), 1u);
            EXPECT_EQ(MidiKeyOf((*Doc->Notes->Notes().begin())->Key), d);
            EXPECT_EQ(Window->Status()->Texts()[2],
                      std::string("Key: D-") + std::to_string(c.midi / 12 - 2));
        } else {
            EXPECT_EQ(Doc->Notes->NoteCount(), 0u);
            ASSERT_FALSE(Prompts.Messages().empty());
            EXPECT_EQ(Prompts.Messages().back().Text,
                      "1 note was moved outside the keyboard and removed. Undo brings it back.");
            ASSERT_TRUE(Window->Commands().Execute(TCommandId::Undo));
            ASSERT_EQ(Doc->Notes->NoteCount(), 1u);
            EXPECT_EQ(MidiKeyOfByte((*Doc->Notes->Notes().begin())->Key), c.midi);
        }
        delete Window;
        Window = nullptr;
    }
}
