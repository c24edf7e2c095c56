// The "Options" dialog: pages, live editor pages and Cancel, Default, the OK order, the metre
// text, the device list and the device change on the loopback output.

#include "app/options_dialog.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <memory>

#include "app/dialog_forms.h"
#include "midi/global_player.h"
#include "platform/midi_output_loopback.h"
#include "platform/qt/user_prompts.h"
#include "support/qt_app.h"

namespace {

// Checks that what is clicked and typed in the options dialog reaches the global settings, the
// algorithm parameters and the MIDI player at the right moment. Each test queues a callback with
// WhenModalShown and then makes the blocking call that opens the dialog, so the callback has to be
// registered first. The hooks count how often open editors would be refreshed, and the scripted
// prompts record message boxes. The settings are process-wide, so they are put back to defaults
// before and after each test.
class OptionsDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApplication();
        GlobalGenData().TakeAll(wGenData());
        GlobalAlgData().ResetDefaults();
        MidiPlayer.SelectDevice("MIDI Mapper");
        hooks.ApplyViewOptionsToAllEditors = [this] { ++applied; };
        hooks.ReloadActiveEditorOptions = [this] { ++reloaded; };
        // Stands in for the interactive calibration: it succeeds at once with 42, the value the OK
        // test later finds in MIDILatency.
        hooks.RunMidiLatencyCalibration = [](int& ms) {
            ms = 42;
            return true;
        };
        OptionsDialogHooks() = hooks;
    }
    void TearDown() override {
        DestroyDialogForms();
        // The installed hooks capture this fixture, so they must be cleared before it is destroyed
        // or they would keep a dangling pointer.
        OptionsDialogHooks() = {};
        GlobalGenData().TakeAll(wGenData());
        GlobalAlgData().ResetDefaults();
        MidiPlayer.SelectDevice("MIDI Mapper");
    }
    TSOptions& Form() { return DialogForm<TSOptions>(); }

    std::shared_ptr<TLoopbackMidiOutput> output = std::make_shared<TLoopbackMidiOutput>(
        std::vector<TLoopbackMidiOutput::Device>{{"Synth A", TMidiDeviceKind::PortSynth}});
    // Members are built in declaration order and destroyed in reverse, so the backend is in place
    // before SetUp selects a device and is removed while the output still exists.
    TScopedMidiOutputBackend installedOutput{output};
    TOptionsDialogHooks hooks;
    int applied = 0;
    int reloaded = 0;
    platform::TScriptedUserPrompts prompts;
    platform::TScopedScriptedPrompts installed{prompts};
};

} // namespace

TEST_F(OptionsDialogTest, PagesAndTheEditorPageFromTheMenu) {
    WhenModalShown([](QWidget& w) {
        auto& form = static_cast<TSOptions&>(w);
        EXPECT_EQ(form.windowTitle(), "Options");
        QStringList tabs;
        for (int i = 0; i < form.Pages->count(); ++i)
            tabs << form.Pages->tabText(i);
        EXPECT_EQ(tabs,
                  (QStringList{"General ", " New File ", " Editor ", "Playback", "Focusing"}));
        // The argument picks the opening page: 0 gives index 2, " Editor ", and 1 gives index 3,
        // "Playback".
        EXPECT_EQ(form.Pages->currentIndex(), 2);
        EXPECT_TRUE(form.WaveLatencySEdit->isHidden());
        EXPECT_TRUE(form.CalibrateWaveBtn->isHidden());
        // "MIDI Mapper" takes entry 0, so the loopback's single port comes second.
        EXPECT_EQ(form.ComboMIDI_Out_Dev->count(), 2);
        EXPECT_EQ(form.ComboMIDI_Out_Dev->itemText(1), "Synth A");
        // Entry 8 is one sharp, which puts the key without accidentals at entry 7; the OK test
        // relies on this offset.
        EXPECT_EQ(form.SMidiKey->itemText(8), "1 sharp  (G/Em)");
        EXPECT_EQ(form.LargeIconsCBox->toolTip(), "Use large icons for Editor Toolbars");
        EXPECT_EQ(form.SelectionCenterRButton->statusTip(), "Focus on center of selection");
    });
    EXPECT_FALSE(ExecuteOptionsDialog(0));
    WhenModalShown(
        [](QWidget& w) { EXPECT_EQ(static_cast<TSOptions&>(w).Pages->currentIndex(), 3); });
    EXPECT_FALSE(ExecuteOptionsDialog(1));
}

TEST_F(OptionsDialogTest, EditorPagesApplyAtOnceAndCancelRestores) {
    const TEditorOptions before = GlobalGenData().EditorOptions;
    WhenModalShown([this](QWidget& w) {
        auto& form = static_cast<TSOptions&>(w);
        EXPECT_EQ(applied + reloaded, 0); // loading applies nothing
        // The two clicks take different routes: the time ruler goes through the reload hook, the
        // thick border through the apply hook. Each counter therefore rises by one, and the option
        // is already off in the global block while the dialog is open.
        form.ShowTimeRulerCBox->click();
        EXPECT_FALSE(GlobalGenData().EditorOptions.ShowTimeRuler);
        EXPECT_EQ(reloaded, 1);
        form.ThickNoteBorderCBox->click();
        EXPECT_FALSE(GlobalGenData().EditorOptions.ThickNoteBorder);
        EXPECT_EQ(applied, 1);
        // "Large Icons" by keyboard is stored and applied too.
        form.Pages->setCurrentIndex(2);
        // The box must be on the current page to take the focus; Space then toggles it as a user
        // would.
        form.LargeIconsCBox->setFocus();
        QTest::keyClick(form.LargeIconsCBox, Qt::Key_Space);
        EXPECT_TRUE(GlobalGenData().EditorOptions.LargeIcons);
        EXPECT_EQ(applied, 2);
        form.CancelBtn()->click();
    });
    EXPECT_FALSE(RunOptionsDialog(0));
    EXPECT_EQ(GlobalGenData().EditorOptions, before);
    EXPECT_EQ(applied, 3); // Cancel re-applies the restored block
}

TEST_F(OptionsDialogTest, DefaultResetsTheBlockAtOnceAndCancelBringsBackTheRest) {
    // Three kinds of setting are moved off their defaults: one in the editor block, one plain
    // global and one algorithm parameter. Default changes the block live, while the other two must
    // come through Cancel as false and 99.
    GlobalGenData().EditorOptions.ShowGS = false;
    GlobalGenData().AskToSaveMIDI = false;
    GlobalAlgData().SetParameter(AlgParamMidiTempo, 99);
    const TEditorOptions remembered = GlobalGenData().EditorOptions;
    WhenModalShown([this](QWidget& w) {
        auto& form = static_cast<TSOptions&>(w);
        form.DefaultBtn()->click();
        EXPECT_TRUE(GlobalGenData().EditorOptions.ShowGS);
        EXPECT_TRUE(form.ShowGSCBox->isChecked());
        EXPECT_TRUE(form.CBoxAskMIDI->isChecked()); // the copy, not the global
        EXPECT_EQ(form.SMidiTempo->text(), "120");
        // One Default click refreshes the editors through both hooks, once each, however many
        // options it resets.
        EXPECT_EQ(applied, 1);
        EXPECT_EQ(reloaded, 1);
        form.reject();
    });
    EXPECT_FALSE(RunOptionsDialog(0));
    EXPECT_EQ(GlobalGenData().EditorOptions, remembered);
    EXPECT_FALSE(GlobalGenData().AskToSaveMIDI);
    EXPECT_EQ(GlobalAlgData().Parameter(AlgParamMidiTempo), 99);
}

TEST_F(OptionsDialogTest, OkStoresInItsOrderAndSelectsTheNewDevice) {
    GlobalGenData().MIDIOutDevice = "Gone Device";
    WhenModalShown([](QWidget& w) {
        auto& form = static_cast<TSOptions&>(w);
        EXPECT_EQ(form.ComboMIDI_Out_Dev->currentIndex(), 0); // unknown name: "MIDI Mapper"
        form.ComboMIDI_Out_Dev->setCurrentIndex(1);
        // Entry 7 is stored as key 0, seven less than the index.
        form.SMidiKey->setCurrentIndex(7);
        form.SMidiMinor->setChecked(true);
        // The fraction is cut off, not rounded: "60.9" is stored as 60, where rounding would give
        // 61.
        form.SMIDILength->setText("60.9");
        form.SMidiMeterD->setEditText("8");
        form.RBUseBforSi->setChecked(true);
        form.SlowSpeedSpin->setText("77");
        form.CalibrateMIDIBtn->click();
        form.FocusOnCutCBox->setChecked(true);
        form.OKBtnClick();
    });
    EXPECT_TRUE(ExecuteOptionsDialog(0));
    const wGenData& g = GlobalGenData();
    EXPECT_EQ(g.MIDIOutDevice, "Synth A");
    // The running player has switched too, not just the stored name; its device number equals the
    // list entry chosen above.
    EXPECT_EQ(MidiPlayer.Player().Device(), 1u);
    EXPECT_FALSE(g.UseHForSi);
    EXPECT_EQ(g.EditorOptions.NewFileLength, 60);
    EXPECT_EQ(g.EditorOptions.SlowSpeed, 77);
    EXPECT_TRUE(g.EditorOptions.FocusOnCut);
    EXPECT_EQ(g.MIDILatency, 42);
    EXPECT_EQ(GlobalAlgData().Parameter(AlgParamMidiKey), 0);
    EXPECT_EQ(GlobalAlgData().Parameter(AlgParamMidiKeyMinor), 1);
    // The denominator is stored as a power of two: 8 is 2 to the power 3, so the parameter is 3.
    EXPECT_EQ(GlobalAlgData().Parameter(AlgParamMetreDenominator), 3);
    EXPECT_TRUE(prompts.Messages().empty());

    // The second opening shows the global values.
    WhenModalShown([](QWidget& w) {
        auto& form = static_cast<TSOptions&>(w);
        EXPECT_EQ(form.ComboMIDI_Out_Dev->currentText(), "Synth A");
        EXPECT_EQ(form.SMIDILength->text(), "60");
        EXPECT_TRUE(form.SMidiMinor->isChecked());
    });
    EXPECT_FALSE(ExecuteOptionsDialog(0));
}

TEST_F(OptionsDialogTest, AMetreTextOffTheListOrBadNumberKeepsTheDialogOpen) {
    // A copy, not a reference, so the comparison below can notice even one field stored by a
    // refused OK.
    const wGenData before = GlobalGenData();
    WhenModalShown([](QWidget& w) {
        auto& form = static_cast<TSOptions&>(w);
        form.SMidiMeterD->setEditText("7");
        // A valid change made beside the bad metre; it must not reach the globals when OK is
        // refused.
        form.CBoxAskMIDI->setChecked(false);
        form.OKBtnClick();
        EXPECT_TRUE(form.isVisible());
        // With the metre valid again, the tempo is the one bad value left, so the second OK gives
        // its own message.
        form.SMidiMeterD->setEditText("4");
        form.SMidiTempo->setText("-");
        form.OKBtnClick();
        EXPECT_TRUE(form.isVisible());
    });
    EXPECT_FALSE(ExecuteOptionsDialog(0));
    EXPECT_TRUE(GlobalGenData() == before);
    // Still the default, 4 as 2 to the power 2; neither the 7 nor the later 4 with a bad tempo was
    // taken over as a new value.
    EXPECT_EQ(GlobalAlgData().Parameter(AlgParamMetreDenominator), 2);
    const auto messages = prompts.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].Caption, "Error");
    EXPECT_EQ(messages[0].Text, AlgorithmParameterTable[AlgParamMetreDenominator].Message);
    EXPECT_EQ(messages[1].Text, "'-' is not a valid floating point value");
}
