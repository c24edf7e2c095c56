// The editor's commands on real windows offscreen: keys reach the active editor of two, nothing
// runs during a gesture or while playing, single-key shortcuts stay out of edit boxes, the
// numeric-pad zoom keys act once, Quantize's message, the Shift toggle, the tool shortcuts, the
// play type and the MIDI properties' metre change.

#include <gtest/gtest.h>

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <memory>

#include "core/note_container.h"
#include "core/open_documents.h"
#include "documents/ne_data.h"
#include "editorwindow/editor_actions.h"
#include "editorwindow/editor_surface.h"
#include "editorwindow/note_editor_window.h"
#include "noteeditor/editor_playback.h"
#include "noteeditor/support/stub_command_port.h"
#include "platform/qt/user_prompts.h"
#include "platform/registry.h"
#include "support/qt_app.h"

namespace {

// Drives two note editor windows through key events, triggered actions and direct Execute calls,
// then reads the outcome from the notes, bars, view state and playback. Each test gets fresh
// windows A and B under one shown host, so a command that leaks into the wrong editor shows up in
// the other. ThreeNotes supplies the usual content, and Focus must come before keys that are meant
// for a window. Mouse positions come from Row, which gives the middle of a key's 8-pixel row with
// key 83 at the top: key 60 is at 8 * 23 + 4 = 188.
int Row(int key) {
    return 8 * (83 - key) + 4;
}

// Two editors side by side in one top-level window, as in the main window's area.
class EditorCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        platform::InstallRegistry(nullptr);
        Host = new QWidget;
        auto* layout = new QHBoxLayout(Host);
        // The std::ref wrappers let the loop assign the members A and B themselves; a plain list
        // of pointers would only hold copies of their null values.
        for (TNoteEditorForm*& w : {std::ref(A), std::ref(B)}) {
            w = static_cast<TNoteEditorForm*>(OpenNoteEditor(NewComposition(30)));
            w->setParent(Host);
            layout->addWidget(w);
            // A fixed note area keeps the pixel coordinates used by the tests inside the view
            // whatever the layout does: 400 pixels hold 50 rows of 8.
            w->NoteArea()->setFixedSize(820, 400);
        }
        Host->resize(2400, 900);
        Host->show();
        // Focus and shortcuts depend on a window that is really shown, so a host that never gets
        // exposed ends the test here instead of causing odd failures later.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Host));
        QCoreApplication::processEvents();
    }
    // The editors were made children of Host, so this deletes both. It runs before the fixture's
    // members are destroyed, so the scripted prompts are still in place while the windows close.
    void TearDown() override { delete Host; }

    static QWidget* Panel(TNoteEditorForm* w) {
        return w->findChild<QWidget*>(QStringLiteral("EditPanel"));
    }
    // Gives the window's edit panel the keyboard focus and handles the pending events, so that the
    // focus change has taken effect before a test sends its first key.
    static void Focus(TNoteEditorForm* w) {
        Panel(w)->setFocus();
        QCoreApplication::processEvents();
    }
    // The S1 notes: 11000, 22000 and 33000 samples long 0.2 s on keys 60, 62, 64.
    static void ThreeNotes(TNoteEditorForm* w) {
        TNoteEditor& e = w->Editor();
        e.SetEditorMode(TEditorMode::NewNote);
        // At the starting zoom a pixel is 55 samples, so x 200 gives 200 * 55 = 11000, and 400 and
        // 600 give 22000 and 33000. Press and release at one point make one note.
        for (auto [x, key] : {std::pair{200, 60}, {400, 62}, {600, 64}}) {
            e.MainPaintBoxMouseDown(ButtonLeft, LeftButton, x, Row(key));
            e.MainPaintBoxMouseUp(ButtonLeft, 0, x, Row(key));
        }
        // Leaves the editor in Edit mode with nothing selected. The notes were made on the editor
        // directly, not through a command, so the actions are refreshed by hand.
        e.SetEditorMode(TEditorMode::Edit);
        e.SelectNone();
        w->Commands().Refresh();
    }
    static int Count(TNoteEditorForm* w) { return w->Editor().Notes().NoteCount(); }
    static int Selected(TNoteEditorForm* w) {
        return static_cast<int>(w->Editor().SelectionGroup().Size());
    }

    platform::TScriptedUserPrompts Prompts;
    // Declared after Prompts, so it is destroyed first and never refers to a dead script.
    platform::TScopedScriptedPrompts PromptsGuard{Prompts};
    QWidget* Host = nullptr;
    TNoteEditorForm* A = nullptr;
    TNoteEditorForm* B = nullptr;
};

} // namespace

TEST_F(EditorCommandsTest, ShortcutsReachTheActiveEditorOfTwo) {
    ThreeNotes(A);
    ThreeNotes(B);
    Focus(B);
    QTest::keyClick(Panel(B), Qt::Key_A, Qt::ControlModifier);
    // Both editors hold three notes and share the same shortcuts, so the counts for A show that
    // neither Ctrl+A nor Delete crossed over from B.
    EXPECT_EQ(Selected(B), 3);
    EXPECT_EQ(Selected(A), 0);
    QTest::keyClick(Panel(B), Qt::Key_Delete);
    EXPECT_EQ(Count(B), 0);
    EXPECT_EQ(Count(A), 3);
    Focus(A);
    QTest::keyClick(Panel(A), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(A->Editor().EditorMode(), TEditorMode::NewNote);
    EXPECT_EQ(B->Editor().EditorMode(), TEditorMode::Edit);
    // Ctrl+E is the Edit tool's; Align Ends, reached through its menu item, shows no key.
    QTest::keyClick(Panel(A), Qt::Key_E, Qt::ControlModifier);
    // A was put in NewNote mode just above, so a return to Edit can only come from this key.
    EXPECT_EQ(A->Editor().EditorMode(), TEditorMode::Edit);
    EXPECT_TRUE(A->Commands().Action(TCommandId::AlignEnds)->shortcuts().isEmpty());
    EXPECT_FALSE(A->Commands().Action(TCommandId::AlignEnds)->text().contains(QLatin1Char('\t')));
}

TEST_F(EditorCommandsTest, NothingRunsDuringARubberBand) {
    ThreeNotes(A);
    Focus(A);
    TNoteEditor& e = A->Editor();
    // The band runs from x 150 to 500 and from key 58 to key 65. It takes in the notes at x 200
    // and 400 but not the one at 600, which is why two are selected once the button is released.
    e.MainPaintBoxMouseDown(ButtonLeft, LeftButton, 150, Row(58));
    e.MainPaintBoxMouseMove(LeftButton, 500, Row(65));
    ASSERT_EQ(e.EditorMode(), TEditorMode::RubberBand);
    QTest::keyClick(Panel(A), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(Panel(A), Qt::Key_Delete);
    EXPECT_EQ(Count(A), 3) << "neither undo nor delete ran";
    // Execute reports a refused command by returning false, so the block holds for direct calls as
    // well as for keys.
    EXPECT_FALSE(A->Commands().Execute(TCommandId::Undo));
    e.MainPaintBoxMouseUp(ButtonLeft, 0, 500, Row(65));
    EXPECT_EQ(Selected(A), 2);
    QTest::keyClick(Panel(A), Qt::Key_Delete);
    // The same Delete key that was ignored during the drag now removes the two selected notes, and
    // a single undo brings both back.
    EXPECT_EQ(Count(A), 1);
    QTest::keyClick(Panel(A), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Count(A), 3);
}

TEST_F(EditorCommandsTest, SingleKeysTypedInTheSpinBoxStayThere) {
    ThreeNotes(A);
    int plays = 0;
    // Counts each start of playback and stops it at once. If it kept playing, the M key sent after
    // Space would be refused as an editing command and the last check would fail.
    QObject::connect(&A->Commands(), &TEditorActions::Executed, [&](TCommandId id) {
        if (id != TCommandId::StartStopPlay) return;
        ++plays;
        A->Playback().Stop();
    });
    // With every note selected, a Delete or M that escaped from the spin box would change all
    // three notes and be noticed.
    A->Editor().SelectAll();
    QSpinBox* spin = A->Commands().SlowPlaybackSpin();
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->value(), 50);
    EXPECT_EQ(spin->minimum(), 5);
    EXPECT_EQ(spin->maximum(), 400);
    EXPECT_EQ(spin->singleStep(), 10);
    EXPECT_EQ(spin->suffix(), QStringLiteral(" %"));
    spin->setFocus();
    QCoreApplication::processEvents();
    for (Qt::Key k : {Qt::Key_Delete, Qt::Key_M, Qt::Key_Space, Qt::Key_E})
        QTest::keyClick(spin, k);
    EXPECT_EQ(Count(A), 3);
    for (const TNote* n : A->Editor().Notes().Notes())
        EXPECT_TRUE(n->HasFlags(TNoteFlags::Sound)) << "M stayed in the box";
    EXPECT_EQ(plays, 0) << "Space stayed in the box";
    // In the note area the same keys act.
    Focus(A);
    // Space goes first and its playback is stopped inside the Executed handler, so the editor is
    // free again when M arrives and clears the Sound flag of each selected note.
    QTest::keyClick(Panel(A), Qt::Key_Space);
    EXPECT_EQ(plays, 1);
    QTest::keyClick(Panel(A), Qt::Key_M);
    for (const TNote* n : A->Editor().Notes().Notes())
        EXPECT_FALSE(n->HasFlags(TNoteFlags::Sound));
}

TEST_F(EditorCommandsTest, NumericPadZoomKeysActOnceOnRelease) {
    Focus(A);
    TNoteEditor& e = A->Editor();
    QTest::keyPress(Panel(A), Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_EQ(e.ViewState().ZoomX, 4) << "nothing on the press";
    QTest::keyRelease(Panel(A), Qt::Key_Minus, Qt::KeypadModifier);
    // One minus step halves both scales, ZoomX from 4 to 2 and KeyHeight from 8 to 4.
    EXPECT_EQ(e.ViewState().ZoomX, 2);
    EXPECT_EQ(e.ViewState().KeyHeight, 4);
    // keyClick sends a press and a release. Acting on both would take ZoomX from 2 to 8, so the 4
    // shows that only one of them counts.
    QTest::keyClick(Panel(A), Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(e.ViewState().ZoomX, 4);
    EXPECT_EQ(e.ViewState().KeyHeight, 8);
    QTest::keyClick(Panel(A), Qt::Key_Asterisk, Qt::KeypadModifier);
    EXPECT_EQ(e.ViewState().ZoomX, 4);
    EXPECT_EQ(B->Editor().ViewState().ZoomX, 4);
}

TEST_F(EditorCommandsTest, QuantizeWithoutBarsShowsItsMessageOnce) {
    ThreeNotes(A);
    A->Editor().SelectAll();
    A->Commands().Refresh();
    // The command is enabled by the selection alone; the missing bars are only found when it runs,
    // and are then reported by a message.
    ASSERT_TRUE(A->Commands().Action(TCommandId::Quantize)->isEnabled());
    A->Commands().Action(TCommandId::Quantize)->trigger();
    const auto messages = Prompts.Messages();
    // The scripted prompts record the message instead of opening a modal box, which would block
    // the test. The size is asserted first because the next lines read element 0.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Caption, "Quantize Error");
    EXPECT_EQ(messages[0].Text,
              "There are no valid bars to perform quantization; place bar lines first.");
    EXPECT_EQ(Count(A), 3);
}

TEST_F(EditorCommandsTest, ShiftInvertsTheSelectionModeWhileHeld) {
    ThreeNotes(A);
    Focus(A);
    TNoteEditor& e = A->Editor();
    ASSERT_EQ(e.SelectionMode(), TSelectionMode::Replace);
    // The first press turns Replace into Add and disarms the toggle. Without that, the repeated
    // presses of a held key would flip the mode back and forth.
    QTest::keyPress(Panel(A), Qt::Key_Shift);
    EXPECT_EQ(e.SelectionMode(), TSelectionMode::Add);
    QTest::keyPress(Panel(A), Qt::Key_Shift, Qt::ShiftModifier,
                    -1); // auto-repeat finds it disarmed
    EXPECT_EQ(e.SelectionMode(), TSelectionMode::Add);
    QTest::keyRelease(Panel(A), Qt::Key_Shift);
    EXPECT_EQ(e.SelectionMode(), TSelectionMode::Replace);
    // The release restores the mode and also arms the toggle again, so that the next press of
    // Shift works.
    EXPECT_TRUE(e.ViewState().ShiftToggleArmed);
}

TEST_F(EditorCommandsTest, WhilePlayingEditingCommandsAreRefused) {
    ThreeNotes(A);
    TEditorActions& c = A->Commands();
    // Everything is selected so that DeleteNote and MuteNote have something to work on; what
    // disables them below is then the busy state and not an empty selection.
    A->Editor().SelectAll();
    // The state is set directly, without real playback, so the result does not depend on timing or
    // on a device.
    c.SetBusyState(TBusyState::Playing);
    for (TCommandId id : {TCommandId::Undo, TCommandId::DeleteNote, TCommandId::MuteNote,
                          TCommandId::BufPaste, TCommandId::ZoomIn, TCommandId::SelectAll,
                          TCommandId::EditMode, TCommandId::MIDIProperties})
        EXPECT_FALSE(c.Action(id)->isEnabled()) << CommandInfoOf(id).Name;
    // Commands that control the playback stay enabled. ResetSelection is among them although
    // SelectAll is refused.
    for (TCommandId id : {TCommandId::PlayStop, TCommandId::PlayAll, TCommandId::LoopPlayMode,
                          TCommandId::ResetSelection})
        EXPECT_TRUE(c.Action(id)->isEnabled()) << CommandInfoOf(id).Name;
    Focus(A);
    // The key is tried as well as the enabled state, since a shortcut could reach the command by
    // another way.
    QTest::keyClick(Panel(A), Qt::Key_Delete);
    EXPECT_EQ(Count(A), 3);
    c.SetBusyState(TBusyState::Editing);
    EXPECT_TRUE(c.Action(TCommandId::DeleteNote)->isEnabled());
}

// The play type, the Start/Stop mode and the loop have one owner, the window's playback: the
// commands set it there and their marks follow whoever changed it (the tapping tool sets the
// play type itself).
TEST_F(EditorCommandsTest, PlaybackChoicesLiveInThePlaybackAndTheMarksFollowIt) {
    TEditorActions& c = A->Commands();
    ASSERT_TRUE(c.Execute(TCommandId::PlayMIDISlowMode));
    EXPECT_EQ(A->Playback().PlayType, TPlayType::Slow);
    EXPECT_TRUE(c.Action(TCommandId::PlayMIDISlowMode)->isChecked());
    EXPECT_FALSE(c.Action(TCommandId::PlayMIDIMode)->isChecked());
    EXPECT_FALSE(c.Action(TCommandId::PlaySourceMode)->isVisible()) << "no analysis data";
    // Sets the play type on the playback itself, past the commands. The marks must follow without
    // a call to Refresh.
    A->Playback().SetPlayType(TPlayType::Normal);
    EXPECT_TRUE(c.Action(TCommandId::PlayMIDIMode)->isChecked());
    EXPECT_FALSE(c.Action(TCommandId::PlayMIDISlowMode)->isChecked());

    EXPECT_EQ(A->Playback().StartStopMode, TPlayState::Screen)
        << "a new window's Start/Stop plays the screen";
    ASSERT_TRUE(c.Execute(TCommandId::SetStartPlayModeSelection));
    EXPECT_EQ(A->Playback().StartStopMode, TPlayState::Selection);
    EXPECT_TRUE(c.Action(TCommandId::SetStartPlayModeSelection)->isChecked());
    EXPECT_FALSE(c.Action(TCommandId::SetStartPlayModeScreen)->isChecked());

    ASSERT_TRUE(c.Execute(TCommandId::LoopPlayMode));
    EXPECT_TRUE(A->Playback().Loop);
    EXPECT_TRUE(c.Action(TCommandId::LoopPlayMode)->isChecked());
    // The options take the window's loop and slow speed back.
    c.SlowPlaybackSpin()->setValue(70);
    // The spin box writes straight to the playback's speed, with no command in between.
    EXPECT_EQ(A->Playback().SlowSpeed, 70);
    // StoreViewOptions copies the loop and slow speed from the playback to the editor's options,
    // and LoadViewOptions below goes the other way. The options are changed in between so that the
    // load has a visible effect.
    A->StoreViewOptions();
    EXPECT_TRUE(A->Editor().EditorOptions().LoopPlayback);
    EXPECT_EQ(A->Editor().EditorOptions().SlowSpeed, 70);
    EXPECT_FALSE(B->Playback().Loop) << "the other window keeps its own";
    A->Editor().EditorOptions().LoopPlayback = false;
    A->Editor().EditorOptions().SlowSpeed = 50;
    A->LoadViewOptions();
    EXPECT_FALSE(A->Playback().Loop);
    EXPECT_EQ(c.SlowPlaybackSpin()->value(), 50);
}

TEST_F(EditorCommandsTest, MetreChangeFromFourToThreeIsOneUndoStep) {
    TEditorActions& c = A->Commands();
    // Three bars of four beats, 88200 samples apart. More than one bar is needed to show that the
    // change reaches them all and that one undo restores them all.
    for (uint32_t p : {0u, 88200u, 176400u})
        A->Bars().InsertBar({p, 0, 4});
    TNotes& notes = A->Editor().Notes();
    TStubCommandPort port(*A);
    c.SetCommandPort(port);
    // Stands in for the properties dialog: it edits the notes' metre and returns true for OK.
    // Returning false, as the later stub does, means Cancel.
    port.ShowMidiPropertiesStub = [](TNotes& n) {
        n.Numerator = 3;
        return true;
    };
    // Marked as saved beforehand, so that the 0 read after the command proves that the command set
    // the modified mark.
    A->Data()->Saved = 1;
    c.Action(TCommandId::MIDIProperties)->trigger();
    for (const auto& [p, info] : notes.Bars)
        EXPECT_EQ(info.Beats, 3) << p;
    EXPECT_EQ(A->Data()->Saved, 0);
    Focus(A);
    QTest::keyClick(Panel(A), Qt::Key_Z, Qt::ControlModifier);
    // Checked before the loop, because a loop over an empty map would pass without testing
    // anything.
    ASSERT_EQ(notes.Bars.size(), 3u);
    for (const auto& [p, info] : notes.Bars)
        EXPECT_EQ(info.Beats, 4) << p;
    // Cancelled: nothing, not even the modified mark.
    port.ShowMidiPropertiesStub = [](TNotes&) { return false; };
    A->Data()->Saved = 1;
    c.Action(TCommandId::MIDIProperties)->trigger();
    EXPECT_EQ(A->Data()->Saved, 1);
}

TEST_F(EditorCommandsTest, MenusToolBarsAndPopupHoldTheCommands) {
    QStringList titles;
    for (QMenu* m : A->MergedMenus())
        titles << m->title();
    EXPECT_EQ(titles,
              (QStringList{"&Edit", "&View", "&Tool", "&Selection", "&Play", "Ope&rations"}));
    QStringList popup;
    // Separators are skipped. A submenu is listed by its title and a plain command by its object
    // name, which is why "&Arrange" stands among the "do" names.
    for (QAction* a : A->Commands().NoteAreaPopup()->actions())
        if (!a->isSeparator()) popup << (a->menu() ? a->menu()->title() : a->objectName());
    EXPECT_EQ(popup, (QStringList{"doBufCut", "doBufCopy", "doBufPopupPaste", "doUndo", "doRedo",
                                  "&Arrange", "doEditNote", "doToggleBarsGrid", "doEditColors"}));
    // Create MIDI File has no visible item but its key is live on the window.
    QAction* create = A->Commands().Action(TCommandId::GenerateMIDI);
    // The action must belong to the window itself for its shortcut to work without a menu item,
    // and it must stay visible because Qt does not run the shortcut of an invisible action.
    EXPECT_TRUE(A->actions().contains(create));
    EXPECT_TRUE(create->isVisible());
    int opened = 0;
    TStubCommandPort port(*A);
    A->Commands().SetCommandPort(port);
    port.OpenMidiWindowStub = [&] { ++opened; };
    Focus(A);
    QTest::keyClick(Panel(A), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(opened, 1);
}

TEST_F(EditorCommandsTest, PopupPasteOnlyWhileThePopupIsOpenAndNeverWhilePlaying) {
    ThreeNotes(A);
    TEditorActions& c = A->Commands();
    A->Editor().SelectAll();
    Focus(A);
    // Copying first gives the paste commands something to paste, so the popup's paste is disabled
    // below only because the popup is closed.
    QTest::keyClick(Panel(A), Qt::Key_C, Qt::ControlModifier);
    c.Refresh();
    QAction* popupPaste = c.Action(TCommandId::BufPopupPaste);
    EXPECT_TRUE(c.Action(TCommandId::BufPaste)->isEnabled());
    EXPECT_FALSE(popupPaste->isEnabled()) << "closed popup";
    QMenu* popup = c.NoteAreaPopup();
    // QMenu::popup returns at once, unlike exec, so the test can go on and look at the actions
    // while the menu is open.
    popup->popup(A->NoteArea()->mapToGlobal(QPoint(300, Row(70))));
    QCoreApplication::processEvents();
    EXPECT_TRUE(popupPaste->isEnabled());
    // The state changes while the popup is still open, so an item that was already enabled has to
    // be withdrawn.
    c.SetBusyState(TBusyState::Playing);
    EXPECT_FALSE(popupPaste->isEnabled()) << "a paste would change notes the player walks";
    EXPECT_FALSE(c.Action(TCommandId::BufPaste)->isEnabled());
    c.SetBusyState(TBusyState::Editing);
    popup->hide();
    QCoreApplication::processEvents();
    EXPECT_FALSE(popupPaste->isEnabled());
}

TEST_F(EditorCommandsTest, InsertAndDeleteBarFromTheTimeLineAreOneStepEach) {
    TEditorActions& c = A->Commands();
    TNotes& notes = A->Editor().Notes();
    ASSERT_TRUE(A->Switches().BarGrid);
    // InsertBar takes its position from the time of the last press, so setting PressTime replaces
    // a click on the time line at sample 22050.
    A->Editor().ViewState().PressTime = 22050;
    A->Data()->Saved = 1;
    ASSERT_TRUE(c.Execute(TCommandId::InsertBar));
    ASSERT_EQ(notes.Bars.size(), 1u);
    EXPECT_EQ(notes.Bars.begin()->first, 22050u);
    // The new bar takes its number of beats from the notes' current metre.
    EXPECT_EQ(notes.Bars.begin()->second.Beats, notes.Numerator);
    EXPECT_EQ(A->Data()->Saved, 0);
    EXPECT_FALSE(c.Execute(TCommandId::DeleteBar)) << "no bar under the mouse";
    // DeleteBar works on the bar that FindBarUnderMouse has stored in the view state. Without this
    // call it refuses, as the line above shows, even though a bar exists.
    ASSERT_TRUE(A->Editor().FindBarUnderMouse(A->Editor().XAtTime(22050)));
    ASSERT_EQ(A->Editor().ViewState().BarUnderMouse.Position, 22050u);
    ASSERT_TRUE(c.Execute(TCommandId::DeleteBar));
    EXPECT_TRUE(notes.Bars.empty());
    // One undo brings back only the deleted bar; the insertion is a step of its own and stays.
    ASSERT_TRUE(c.Execute(TCommandId::Undo));
    EXPECT_EQ(notes.Bars.size(), 1u);
    // Neither bar grid nor bars on the time line: nowhere to see a new bar.
    c.Execute(TCommandId::ToggleBarsGrid);
    EXPECT_FALSE(A->Switches().BarGrid);
    EXPECT_FALSE(c.Execute(TCommandId::InsertBar));
}

TEST_F(EditorCommandsTest, HiddenToolBarButtonsAreKeptAndComeBackAtTheirPlace) {
    TEditorActions& c = A->Commands();
    auto* edit = A->findChild<QToolBar*>(QStringLiteral("Edit"));
    ASSERT_NE(edit, nullptr);
    auto names = [](QToolBar* bar) {
        QStringList out;
        for (QAction* a : bar->actions())
            if (!a->isSeparator()) out << a->objectName();
        return out;
    };
    EXPECT_EQ(names(edit),
              (QStringList{"doBufCut", "doBufCopy", "doBufPaste", "doUndo", "doRedo"}));
    c.SetButtonShown(edit, TCommandId::Undo, false);
    c.SetButtonShown(edit, TCommandId::BufCut, false);
    // SetButtonShown changes this window's bar only. Storing the choice is what lets a window
    // opened later start with the same buttons.
    c.StoreToolBarButtons();
    EXPECT_EQ(names(edit), (QStringList{"doBufCopy", "doBufPaste", "doRedo"}));
    // A window opened later builds its bars the same way.
    std::unique_ptr<TNoteEditorForm> other(
        static_cast<TNoteEditorForm*>(OpenNoteEditor(NewComposition(10))));
    EXPECT_EQ(names(other->findChild<QToolBar*>(QStringLiteral("Edit"))),
              (QStringList{"doBufCopy", "doBufPaste", "doRedo"}));
    // Undo returns before Cut does, yet each must land at its old place: Undo between Paste and
    // Redo, Cut at the front.
    c.SetButtonShown(edit, TCommandId::Undo, true);
    c.SetButtonShown(edit, TCommandId::BufCut, true);
    EXPECT_EQ(names(edit),
              (QStringList{"doBufCut", "doBufCopy", "doBufPaste", "doUndo", "doRedo"}));
    // Stores the full set again, so that the reduced bar saved above is not what the next window
    // reads.
    c.StoreToolBarButtons();
}
