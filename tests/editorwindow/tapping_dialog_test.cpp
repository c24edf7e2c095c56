// The tapping tool and the latency calibration as real dialogs over a real editor window, with
// the loopback output, the manual clock and the window-message dispatcher: keys that tap (once
// per press, never clicking the focused button), Esc stopping and then closing, the end of
// playback, the play type around the tool, and the calibration's stored latency.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include "app/options_dialog.h"
#include "controls/spin_edit.h"
#include "core/general_options.h"
#include "documents/ne_data.h"
#include "editorwindow/editor_actions.h"
#include "editorwindow/editor_entries.h"
#include "editorwindow/editor_surface.h"
#include "editorwindow/latency_dialog.h"
#include "editorwindow/note_editor_window.h"
#include "editorwindow/tapping_dialog.h"
#include "midi/global_player.h"
#include "noteeditor/editor_playback.h"
#include "noteeditor/tapping.h"
#include "platform/midi_output.h"
#include "platform/midi_output_loopback.h"
#include "platform/qt/help_service.h"
#include "platform/qt/user_prompts.h"
#include "platform/qt/window_message_dispatcher.h"
#include "platform/registry.h"
#include "platform/timer.h"
#include "support/qt_app.h"

namespace {

// Each case pairs a Qt key and its modifiers with the Windows virtual key expected for it. Symbols
// resolve to the key that carries them on a US layout, even where the modifiers lack Shift: ")"
// alone gives 0x30, the 0 key. The keypad modifier picks other codes for the same Qt key, so "*"
// is 0x6A on the pad and 0x38 off it. Function keys count up from F1, so F24 is 0x70 + 23 = 0x87.
// A key outside the set gives 0.
TEST(QtTapKeys, KeysMapToTheVirtualKeySet) {
    TestApp();
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        int vk;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier, pad = Qt::KeypadModifier;
    const Case cases[] = {
        {"space", Qt::Key_Space, none, 0x20},
        {"A", Qt::Key_A, none, 0x41},
        {"shifted A", Qt::Key_A, Qt::ShiftModifier, 0x41},
        {"7", Qt::Key_7, none, 0x37},
        {"!", Qt::Key_Exclam, Qt::ShiftModifier, 0x31},
        {")", Qt::Key_ParenRight, none, 0x30},
        {"keypad 7", Qt::Key_7, pad, 0x67},
        {"keypad *", Qt::Key_Asterisk, pad, 0x6A},
        {"*", Qt::Key_Asterisk, none, 0x38},
        {"keypad ,", Qt::Key_Comma, pad, 0x6E},
        {"keypad Enter", Qt::Key_Enter, pad, 0x0D},
        {"keypad Home", Qt::Key_Home, pad, 0x24},
        {"F1", Qt::Key_F1, none, 0x70},
        {"F2", Qt::Key_F2, none, 0x71},
        {"F24", Qt::Key_F24, none, 0x87},
        {"Esc", Qt::Key_Escape, none, 0x1B},
        {"Enter", Qt::Key_Return, none, 0x0D},
        {"Tab", Qt::Key_Tab, none, 0x09},
        {"Meta", Qt::Key_Meta, none, 0x5B},
        {"Menu", Qt::Key_Menu, none, 0x5D},
        {";", Qt::Key_Semicolon, none, 0xBA},
        {"~", Qt::Key_AsciiTilde, none, 0xC0},
        {"]", Qt::Key_BracketRight, none, 0xDD},
        {"\"", Qt::Key_QuoteDbl, none, 0xDE},
        {"Delete", Qt::Key_Delete, none, 0x2E},
        {"Shift", Qt::Key_Shift, none, 0x10},
        {"a-umlaut", Qt::Key_Adiaeresis, none, 0},
        {"volume up", Qt::Key_VolumeUp, none, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VirtualKeyOfQtKey(c.key, c.modifiers), c.vk) << c.name;
    // Under the offscreen platform the Qt key decides, even with a scan code.
    QKeyEvent e(QEvent::KeyPress, Qt::Key_Less, Qt::NoModifier, 94, 0, 0, "<");
    // "<" is the shifted comma on a US layout, hence the comma key's code 0xBC.
    EXPECT_EQ(VirtualKeyOf(e), 0xBC);
}

// What both dialogs play on: the application, the manual clock, the loopback output, the
// scripted prompts, and a run's start on the clock.
struct ManualPlayback : ::testing::Test {
    // The clock to ms after the run's start, running what falls due on the way.
    void AdvanceTo(uint64_t ms) { timers.Advance(StartMs + ms - timers.ManualTimeMs()); }

    // Comes first, so the application exists before any widget that a derived fixture holds as a
    // member is constructed.
    QApplication& App = TestApp();
    // Members are destroyed in reverse order, so each scope below ends before the timer service,
    // output device or prompts it was given.
    TTimerService timers{TTimerService::Mode::Manual};
    TScopedTimerService timerScope{timers};
    std::shared_ptr<TLoopbackMidiOutput> device = std::make_shared<TLoopbackMidiOutput>();
    TScopedMidiOutputBackend deviceScope{device};
    platform::TScriptedUserPrompts Prompts;
    platform::TScopedScriptedPrompts PromptsGuard{Prompts};
    // Zero until a fixture's Start() sets it; AdvanceTo counts from here, so a test starts a run
    // before it asks for a time.
    uint64_t StartMs = 0;
};

// A window on a 30 s piece with notes to its end; the program's tool form, primed on it.
class TapDialogTest : public ManualPlayback {
protected:
    void SetUp() override {
        InstallTappingHooks();
        platform::InstallRegistry(nullptr);
        platform::InstallWindowMessageDispatcher();
        platform::SetHelpService(&Help);
        timers.SetTime(500000);
        // Taps are moved back by this latency, so the bar positions expected below lie 100 ms
        // before the clock time of the tap.
        GlobalGenData().MIDILatency = 100;
        Doc = NewComposition(30);
        // Positions run at 22050 per second: 2205 is 0.1 s and 2205 * 290 = 639450 is 29 s. The
        // one long note keeps the player busy until then, so a run does not end by itself in the
        // middle of a test.
        Doc->Notes->AddNote(2205, 2205 * 290, 40, -624, 0, 1, 1); // 0.1-29 s
        Window = static_cast<TNoteEditorForm*>(OpenNoteEditor(Doc));
        Window->NoteArea()->setFixedSize(800, 400);
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window));
    }
    void TearDown() override {
        // The form is bound to the window, so it is dismissed, which also ends a run, while the
        // window still exists.
        if (Form.isVisible()) Form.reject();
        delete Window;
        Window = nullptr;
        // Help is a member of this fixture, so the global pointer to it must be cleared before the
        // fixture goes.
        platform::SetHelpService(nullptr);
        // The options are global to the process and would carry the latency into the next test.
        GlobalGenData().MIDILatency = 0;
        EXPECT_EQ(MidiPlayer.Owner(), 0u);
        EXPECT_EQ(device->StuckNotes(), std::vector<std::string>{});
    }
    // Shows the form without a modal loop, so the test body can drive it directly. Closing the
    // form unbinds it from the editor, which is why it is primed before it is shown.
    void ShowForm() {
        Form.Prime(Window, Window->Tapping(), false);
        Form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
    }
    void Start() {
        QTest::mouseClick(Form.StartBtn, Qt::LeftButton);
        // The manual clock stands still during the click, so the time read after it is still the
        // moment the run began.
        StartMs = timers.ManualTimeMs();
    }
    // Advancing the clock only runs the timers that fall due; messages they post wait for the
    // event loop, which is run here.
    void At(uint64_t ms) {
        AdvanceTo(ms);
        QCoreApplication::processEvents();
    }
    // A key event straight to a widget of the form, as the focus would get it.
    static void Send(QWidget* to, QEvent::Type type, int key, bool repeat = false) {
        QKeyEvent e(type, key, Qt::NoModifier, QString(), repeat);
        QApplication::sendEvent(to, &e);
    }
    // The keys of Bars are the positions, in the same 22050 per second units as the notes.
    std::vector<uint32_t> BarPositions() const {
        std::vector<uint32_t> out;
        for (const auto& [p, info] : Doc->Notes->Bars)
            out.push_back(p);
        return out;
    }

    platform::TRecordingHelpService Help;
    TPtr<TNEData> Doc;
    TNoteEditorForm* Window = nullptr;
    // The shared form that the TappingMode command also opens, not one made for each test, so a
    // test must not leave it open.
    TNETappingForm& Form = TappingForm();
};

TEST_F(TapDialogTest, KeysTapOncePerPressAndNeverClickTheFocusedButton) {
    ShowForm();
    EXPECT_EQ(Form.windowTitle(), "Tapping Tool");
    EXPECT_FALSE(Form.StopBtn->isEnabled());
    EXPECT_FALSE(Form.AddBarBtn->isEnabled());
    Start();
    ASSERT_TRUE(Form.IsRunning());
    EXPECT_FALSE(Form.StartBtn->isEnabled());
    EXPECT_FALSE(Form.SMIDISpeed->isEnabled());
    EXPECT_FALSE(Form.CBUpdate->isEnabled());
    EXPECT_EQ(Window->PlayState(), TPlayState::FromScreenStart);

    At(2000);
    // Space on the Stop button (where the focus went) taps and does not stop.
    Send(Form.StopBtn, QEvent::KeyPress, Qt::Key_Space);
    EXPECT_TRUE(Form.AddBarBtn->isDown());
    Send(Form.StopBtn, QEvent::KeyPress, Qt::Key_Space, true); // held: the repeats do not tap
    // Some platforms report a held key as pairs of release and press, both flagged as repeats.
    // Such a release must not count as letting the key go, or the press after it would add a
    // second bar.
    Send(Form.StopBtn, QEvent::KeyRelease, Qt::Key_Space, true);
    Send(Form.StopBtn, QEvent::KeyPress, Qt::Key_Space, true);
    // 2000 ms less the latency of 100 is 1900 ms, and 1900 * 22.05 = 41895.
    EXPECT_EQ(BarPositions(), (std::vector<uint32_t>{41895}));
    Send(Form.StopBtn, QEvent::KeyRelease, Qt::Key_Space);
    EXPECT_FALSE(Form.AddBarBtn->isDown());
    EXPECT_TRUE(Form.IsRunning()) << "Space never clicked Stop";

    At(4100);
    Send(Form.CloseBtn, QEvent::KeyPress, Qt::Key_A);
    Send(Form.CloseBtn, QEvent::KeyRelease, Qt::Key_A);
    At(5000);
    for (int key : {int(Qt::Key_F1), int(Qt::Key_Meta), int(Qt::Key_Return)}) {
        Send(Form.StopBtn, QEvent::KeyPress, key);
        Send(Form.StopBtn, QEvent::KeyRelease, key);
    }
    // The A key's tap at 4100 ms lands at 4000 ms of the piece, 4000 * 22.05 = 88200. The three
    // keys pressed at 5000 ms add nothing.
    EXPECT_EQ(BarPositions(), (std::vector<uint32_t>{41895, 88200}));
    EXPECT_EQ(Help.Requests, (std::vector<int>{20810})) << "F1 opens the topic and does not tap";
    EXPECT_TRUE(Form.isVisible());

    // A click on the tap button taps too.
    At(6000);
    QTest::mouseClick(Form.AddBarBtn, Qt::LeftButton);
    EXPECT_EQ(BarPositions().size(), 3u);

    // Esc stops, a second Esc closes.
    QTest::keyClick(Form.StopBtn, Qt::Key_Escape);
    EXPECT_FALSE(Form.IsRunning());
    EXPECT_TRUE(Form.isVisible());
    EXPECT_FALSE(Window->IsPlaying());
    EXPECT_EQ(MidiPlayer.Owner(), 0u);
    EXPECT_TRUE(Form.StartBtn->isEnabled());
    QTest::keyClick(Form.StartBtn, Qt::Key_Escape);
    EXPECT_FALSE(Form.isVisible());
    EXPECT_FALSE(Form.IsBound());

    // The run is one undo step.
    Window->Editor().UndoManager().Undo();
    // One Undo takes away all three bars. The note was put straight into the container in SetUp,
    // so no older step is left to undo.
    EXPECT_TRUE(BarPositions().empty());
    EXPECT_FALSE(Window->Editor().UndoManager().CanUndo());
    EXPECT_TRUE(Prompts.Messages().empty());
}

TEST_F(TapDialogTest, TheEndOfPlaybackStopsTheControlsThroughTheDispatcher) {
    ShowForm();
    Start();
    At(1000);
    QTest::keyClick(Form.StopBtn, Qt::Key_Space);
    // The player's last event is the note's end at 29 s: it posts the end of play.
    timers.Advance(29500);
    // The posted message is handled only when events are processed, which qWaitFor does while it
    // waits. Its limit of 10000 ms is real time, not the manual clock.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !Form.IsRunning(); }, 10000));
    EXPECT_TRUE(Form.StartBtn->isEnabled());
    EXPECT_FALSE(Window->Tapping().IsTapping());
    EXPECT_FALSE(Window->IsPlaying());
    EXPECT_EQ(Window->PlayState(), TPlayState::None);
    EXPECT_TRUE(Window->Editor().UndoManager().CanUndo());
    EXPECT_EQ(BarPositions().size(), 1u);
}

TEST_F(TapDialogTest, TheToolRunsAtItsSpeedAndPutsThePlayTypeBack) {
    bool ran = false;
    // Marked as saved beforehand, so that the 0 at the end shows the tap made the document count
    // as changed.
    Doc->Saved = 1;
    // Queued before the command because Execute returns only once the dialog is closed; the lambda
    // runs inside the dialog's own event loop. The flag "ran" shows that it did run, as its checks
    // would otherwise be skipped unnoticed.
    QTimer::singleShot(0, [&] {
        TNETappingForm& form = TappingForm();
        EXPECT_TRUE(form.isVisible());
        EXPECT_TRUE(Window->Tapping().IsTapping());
        EXPECT_TRUE(Window->Switches().BarGrid);
        form.SMIDISpeed->SetValue(50);
        QTest::mouseClick(form.StartBtn, Qt::LeftButton);
        EXPECT_TRUE(form.IsRunning());
        EXPECT_EQ(Window->Playback().PlayType, TPlayType::Slow);
        EXPECT_EQ(MidiPlayer.Player().Speed(), 50);
        timers.Advance(4000);
        QTest::keyClick(form.StopBtn, Qt::Key_Space);
        // The latency comes off in clock time before the speed is applied: (4000 - 100) * 50% =
        // 1950 ms, and 1950 * 22.05 = 42997.5, cut to 42997.
        EXPECT_EQ(BarPositions(), (std::vector<uint32_t>{42997})); // 1950 ms of the piece
        ran = true;
        QTest::mouseClick(form.CloseBtn, Qt::LeftButton); // closing stops the run
    });
    Window->Commands().Execute(TCommandId::TappingMode);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(Window->Tapping().IsTapping());
    EXPECT_FALSE(Window->IsPlaying());
    EXPECT_EQ(Window->Playback().PlayType, TPlayType::Normal);
    EXPECT_TRUE(Window->Editor().UndoManager().CanUndo());
    EXPECT_EQ(Doc->Saved, 0);
}

TEST_F(TapDialogTest, ThePlayTypeCommandIsThePlayTypePlaybackUses) {
    // The tool saves and restores playback's play type: it must be the one the menu shows.
    Window->SetSlowSpeed(40);
    ASSERT_TRUE(Window->Commands().Execute(TCommandId::PlayMIDISlowMode));
    ASSERT_TRUE(Window->Commands().Execute(TCommandId::PlayAll));
    EXPECT_EQ(MidiPlayer.Player().Speed(), 40);
    Window->Stop();
    ASSERT_TRUE(Window->Commands().Execute(TCommandId::PlayMIDIMode));
    ASSERT_TRUE(Window->Commands().Execute(TCommandId::PlayAll));
    EXPECT_EQ(MidiPlayer.Player().Speed(), 100);
    Window->Stop();
}

TEST_F(TapDialogTest, LatencyAndHelpButtons) {
    ShowForm();
    int shown = 0;
    Form.ShowLatencyOptions = [&](TNoteEditorEntry* editor) {
        // The hook receives the editor through its base type, so the window is cast to that type
        // before the pointers are compared.
        EXPECT_EQ(editor, static_cast<TNoteEditorEntry*>(Window));
        ++shown;
    };
    QTest::mouseClick(Form.LatencyBtn, Qt::LeftButton);
    QTest::mouseClick(Form.HelpBtn, Qt::LeftButton);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(Help.Requests, (std::vector<int>{20810}));
    EXPECT_EQ(Form.LatencyBtn->text(), "Latency...");
    EXPECT_EQ(Form.LatencyBtn->toolTip(), "Set playback latency");
    EXPECT_EQ(Form.SMIDISpeed->MinValue(), 10);
    EXPECT_EQ(Form.SMIDISpeed->MaxValue(), 100);
    EXPECT_EQ(Form.SMIDISpeed->Increment(), 5);
    EXPECT_TRUE(Form.CBUpdate->isChecked());
}

// The calibration dialog on the manual clock: taps as key presses at chosen offsets after the
// clicks (700 ms apart from 700 ms on).
class LatencyDialogTest : public ManualPlayback {
protected:
    void SetUp() override {
        platform::InstallWindowMessageDispatcher();
        timers.SetTime(800000);
        Form.SetMode(TNELatencyForm::MidiMode);
        Form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
    }
    void TearDown() override {
        if (Form.isVisible()) Form.reject();
        EXPECT_EQ(MidiPlayer.Owner(), 0u);
        EXPECT_EQ(device->StuckNotes(), std::vector<std::string>{});
    }
    void Start() {
        QTest::mouseClick(Form.StartBtn, Qt::LeftButton);
        StartMs = timers.ManualTimeMs();
    }
    // The key goes to the Stop button, where it must tap and not stop. Press and release come at
    // the same clock time, so the next call is a fresh press and not a repeat.
    void TapAt(uint64_t ms) {
        AdvanceTo(ms);
        QTest::keyClick(Form.StopBtn, Qt::Key_Space);
    }
    void PlayToTheEnd() {
        // Later than the 20th click at 14000 ms and than the latest tap in these tests, at 14200
        // ms. Processing events then delivers the end of play, on which the result is settled.
        AdvanceTo(14800);
        QCoreApplication::processEvents();
    }

    TNELatencyForm Form;
};

TEST_F(LatencyDialogTest, TapsFortyMillisecondsLateGiveFortyAndEnableOK) {
    EXPECT_EQ(Form.windowTitle(), "Calibrating Tapping Delay");
    EXPECT_FALSE(Form.ButtonOK->isEnabled());
    Start();
    ASSERT_TRUE(Form.IsRunning());
    EXPECT_EQ(MidiPlayer.Owner(), Form.MessageWindow());
    TapAt(300); // before any click: ignored
    // Taps fall at 740, 1440 and so on to 14040 ms, each 40 ms after its click. The label already
    // shows the estimate during the run, while OK waits for the end.
    for (int i = 1; i <= 20; ++i)
        TapAt(uint64_t(i) * 700 + 40);
    EXPECT_EQ(Form.LabelLatency->text(), "40");
    // A stale end message (an earlier play's session) is ignored.
    Form.Dispatch({Form.MessageWindow(), WM_MIDI_PLAY_END, 0, intptr_t(MidiPlayer.Session() - 1)});
    EXPECT_TRUE(Form.IsRunning());
    PlayToTheEnd();
    EXPECT_FALSE(Form.IsRunning());
    EXPECT_EQ(Form.LabelLatency->text(), "40");
    EXPECT_TRUE(Form.ButtonOK->isEnabled());
    EXPECT_TRUE(Prompts.Messages().empty());
    EXPECT_EQ(MidiPlayer.Owner(), 0u);
}

TEST_F(LatencyDialogTest, UnevenTappingShowsTheErrorAndKeepsOKDisabled) {
    Start();
    // Odd taps fall on the click and even ones 200 ms late, so the gaps alternate between 900 and
    // 500 ms. With ten taps of each kind, dropping five as outliers still leaves both kinds in the
    // rest.
    for (int i = 1; i <= 20; ++i)
        TapAt(uint64_t(i) * 700 + (i % 2 ? 0 : 200));
    PlayToTheEnd();
    EXPECT_FALSE(Form.ButtonOK->isEnabled());
    ASSERT_EQ(Prompts.Messages().size(), 1u);
    EXPECT_EQ(Prompts.Messages()[0].Caption, "Error calculating latency");
    EXPECT_EQ(Prompts.Messages()[0].Text,
              "The tapping was too uneven to determine the latency\nPlease, try once again.");
}

TEST_F(LatencyDialogTest, StopAndEscComputeNothingAndEscAgainCloses) {
    Start();
    // All these taps are equally late, so unevenness cannot be what keeps OK disabled afterwards.
    for (int i = 1; i <= 18; ++i)
        TapAt(uint64_t(i) * 700 + 40);
    QTest::mouseClick(Form.StopBtn, Qt::LeftButton);
    EXPECT_FALSE(Form.IsRunning());
    // Runs the clock past the time the stopped play would have ended, to show that no late result
    // or message comes from it.
    PlayToTheEnd();
    EXPECT_FALSE(Form.ButtonOK->isEnabled());
    EXPECT_TRUE(Prompts.Messages().empty());
    Start();
    QTest::keyClick(Form.StartBtn, Qt::Key_Escape);
    EXPECT_FALSE(Form.IsRunning());
    EXPECT_TRUE(Form.isVisible());
    QTest::keyClick(Form.StartBtn, Qt::Key_Escape);
    EXPECT_FALSE(Form.isVisible());
}

TEST_F(LatencyDialogTest, TheOptionsCalibrateButtonStoresTheLatencyWithoutTheOutliers) {
    // The calibration started from the options uses the shared LatencyForm(), a separate object
    // from the fixture's own form.
    Form.hide();
    InstallTappingHooks();
    OptionsDialogHooks().RunMidiLatencyCalibration = RunMidiLatencyCalibration;
    TNELatencyForm& form = LatencyForm();
    // 17 taps 60 ms late and 3 at 300 ms: the three and two more are dropped, 60 stays.
    QTimer::singleShot(0, [&] {
        QTest::mouseClick(form.StartBtn, Qt::LeftButton);
        StartMs = timers.ManualTimeMs();
        for (int i = 1; i <= 20; ++i) {
            // Taps 6, 12 and 18 are the late ones. Even they come before the next click, and the
            // times keep rising, as AdvanceTo needs: tap 6 is at 4500 ms and tap 7 at 4960.
            AdvanceTo(uint64_t(i) * 700 + (i % 6 == 0 ? 300 : 60));
            QTest::keyClick(form.StopBtn, Qt::Key_Space);
        }
        AdvanceTo(14800);
        // The end of play must be handled before the click below, since OK is disabled until then
        // and a disabled button ignores clicks.
        QCoreApplication::processEvents();
        QTest::mouseClick(form.ButtonOK, Qt::LeftButton);
    });
    // Differs from the calibrated 60, so the checks can tell a value that only reached the field
    // from one already stored.
    GlobalGenData().MIDILatency = 5;
    TNEOptions options;
    options.LoadEditorControls();
    QTest::mouseClick(options.CalibrateMIDIBtn, Qt::LeftButton);
    EXPECT_EQ(options.MIDILatencySEdit->GetValue(), 60);
    EXPECT_EQ(GlobalGenData().MIDILatency, 5) << "stored only by the options' OK";
    options.OKBtnClick();
    EXPECT_EQ(GlobalGenData().MIDILatency, 60);

    // Cancel gives no result, and the field keeps its value.
    QTimer::singleShot(0, [&] { QTest::mouseClick(form.CloseBtn, Qt::LeftButton); });
    // No latency the calibration would give, so finding it unchanged shows that Cancel does not
    // write to the argument.
    int latency = -1;
    EXPECT_FALSE(RunMidiLatencyCalibration(latency));
    EXPECT_EQ(latency, -1);
    // The hooks and the latency are global, so both are put back for the tests that follow in the
    // same process.
    OptionsDialogHooks() = {};
    GlobalGenData().MIDILatency = 0;
}

} // namespace
