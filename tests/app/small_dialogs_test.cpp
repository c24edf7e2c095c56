// The small dialogs: text input, transpose and velocity change, piece length and quantize,
// primed, filled, confirmed and read back.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "app/dialog_forms.h"
#include "app/input_string_dialog.h"
#include "app/piece_length_dialog.h"
#include "app/quantize_dialog.h"
#include "app/transpose_dialog.h"
#include "platform/qt/help_service.h"
#include "platform/qt/user_prompts.h"
#include "support/qt_app.h"

using platform::TScriptedUserPrompts;

namespace {

// Fixture for the tests below. Each form is an instance that DialogForm hands out again on the
// next request, so its widgets carry state from one question to the next within a test; TearDown
// destroys the forms so that the next test meets them in their initial state.
class SmallDialogsTest : public ::testing::Test {
protected:
    void SetUp() override { TestApplication(); }
    void TearDown() override { DestroyDialogForms(); }
    // Sends real key events rather than setting the text, so the field's own input handling and
    // limits apply as they would for a user. The field is cleared first because the keys would
    // otherwise be added to the primed value.
    void Type(TQuorSpinEdit* spin, const char* text) {
        spin->lineEdit()->clear();
        QTest::keyClicks(spin, text);
    }
    // Must stay declared before the member below: that one refers to it, and members are destroyed
    // in reverse order, so the scripted prompts are uninstalled while they still exist.
    TScriptedUserPrompts prompts;
    platform::TScopedScriptedPrompts installed{prompts};
};

} // namespace

// The callback is handed to WhenModalShown before the Execute call, because that call returns only
// once the form has closed. This order holds for every modal question in these tests.
TEST_F(SmallDialogsTest, InputStringOkTakesTheTextCancelKeepsIt) {
    std::string text = "old";
    WhenModalShown([](QWidget& w) {
        auto& form = static_cast<TInputStringForm&>(w);
        EXPECT_EQ(form.windowTitle(), "Add Preset");
        EXPECT_EQ(form.LabelMessage->text(), "Enter preset name:");
        // The primed text is wholly selected and has the focus, so the first key typed replaces
        // it.
        EXPECT_EQ(form.EditString->selectedText(), "old");
        EXPECT_EQ(form.focusWidget(), form.EditString);
        form.EditString->setText("Warm");
        form.OKBtnClick();
    });
    EXPECT_TRUE(ExecuteInputStringDialog("Add Preset", "Enter preset name:", text, 30500,
                                         TInputTextKind::FileName));
    EXPECT_EQ(text, "Warm");
    // The help context passed to the call stays on the shared form after it has closed, which is
    // why it can be read here.
    EXPECT_EQ(DialogForm<TInputStringForm>().HelpContext(), 30500);

    // The close box, Esc and Cancel all reject.
    WhenModalShown([](QWidget& w) {
        // The field is edited before the form is closed, so the unchanged "Warm" below shows that
        // a rejected form never copies its field back to the caller.
        static_cast<TInputStringForm&>(w).EditString->setText("changed");
        w.close();
    });
    EXPECT_FALSE(ExecuteInputStringDialog("Add Preset", "Enter preset name:", text, 30500,
                                          TInputTextKind::FileName));
    WhenModalShown([](QWidget& w) { QTest::keyClick(&w, Qt::Key_Escape); });
    EXPECT_FALSE(ExecuteInputStringDialog("Add Preset", "Enter preset name:", text, 30500,
                                          TInputTextKind::FileName));
    EXPECT_EQ(text, "Warm");
}

// Both questions run on the same form instance: each sets the title and shows only its own panel.
// The title checked first is the one the form has before either question has primed it.
TEST_F(SmallDialogsTest, TransposeAndVelocityShareOneFormWithPanels) {
    TNotePropertyForm& form = DialogForm<TNotePropertyForm>();
    EXPECT_EQ(form.windowTitle(), "Transposition");
    EXPECT_TRUE(form.HelpBtn()->isHidden());
    WhenModalShown([this](QWidget& w) {
        auto& f = static_cast<TNotePropertyForm&>(w);
        EXPECT_EQ(f.windowTitle(), "Transpose");
        EXPECT_TRUE(f.TransposePanel->isVisible());
        EXPECT_FALSE(f.PanelRelativeVelocity->isVisible());
        EXPECT_EQ(f.TransposeSpin->text(), "0");
        Type(f.TransposeSpin, "40"); // limited to 36
        // Return in the spin field confirms the form, so the typed text must be taken over and
        // limited on this path too, without a click on OK.
        QTest::keyClick(f.TransposeSpin, Qt::Key_Return);
    });
    int8_t semitones = 0;
    EXPECT_TRUE(ExecuteTransposeDialog(semitones));
    EXPECT_EQ(semitones, 36);

    WhenModalShown([this](QWidget& w) {
        auto& f = static_cast<TNotePropertyForm&>(w);
        EXPECT_EQ(f.windowTitle(), "Change Velocity");
        EXPECT_FALSE(f.TransposePanel->isVisible());
        EXPECT_TRUE(f.PanelRelativeVelocity->isVisible());
        EXPECT_FALSE(f.InstrumentPanel->isVisible());
        // Typed below the range: -200 is brought up to -127, which replaces the starting amount of
        // 5. The cancelled call further down must then leave -127 alone.
        Type(f.RelativeVelocitySpin, "-200");
        f.OKBtnClick();
    });
    int amount = 5;
    EXPECT_TRUE(ExecuteVelocityChangeDialog(amount));
    EXPECT_EQ(amount, -127);
    WhenModalShown([](QWidget& w) { static_cast<TNotePropertyForm&>(w).CancelBtn()->click(); });
    EXPECT_FALSE(ExecuteVelocityChangeDialog(amount));
    EXPECT_EQ(amount, -127);
}

// The form is primed and shown by hand instead of through ExecuteTransposeDialog, so the test goes
// on after the refused OK and can check that the form is still visible.
TEST_F(SmallDialogsTest, BadNumberTextShowsTheMessageAndStaysOpen) {
    TNotePropertyForm& form = DialogForm<TNotePropertyForm>();
    form.PrimeTranspose();
    form.show();
    // A lone minus sign can be typed as the start of a negative number, but it is no number yet,
    // so it is OK that has to refuse it.
    Type(form.TransposeSpin, "-");
    form.OKBtnClick();
    EXPECT_TRUE(form.isVisible());
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(prompts.Messages()[0].Caption, "Error");
    EXPECT_EQ(prompts.Messages()[0].Text, "'-' is not a valid floating point value");
    // The refused OK left the form open, so the test closes it itself.
    form.reject();
}

TEST_F(SmallDialogsTest, PieceLengthIsLimitedAndItsHelpHasItsContext) {
    TEditLengthForm& form = DialogForm<TEditLengthForm>();
    EXPECT_EQ(form.windowTitle(), "Resize Piece");
    // The value before any question has primed the form; the modal call below replaces it with the
    // caller's length.
    EXPECT_EQ(form.LengthSpin->text(), "10.00");
    platform::TRecordingHelpService help;
    platform::SetHelpService(&help);
    form.HelpBtn()->click();
    // The recording service is a local object, so it is uninstalled before it goes out of scope.
    platform::SetHelpService(nullptr);
    EXPECT_EQ(help.Requests, std::vector<int>{20820});

    WhenModalShown([this](QWidget& w) {
        auto& f = static_cast<TEditLengthForm&>(w);
        // The caller's 30.006 is shown rounded to two decimals.
        EXPECT_EQ(f.LengthSpin->text(), "30.01");
        // Below the minimum: 0.5 is raised to 1, the value the caller reads back.
        Type(f.LengthSpin, "0.5");
        f.OKBtnClick();
    });
    double seconds = 30.006;
    EXPECT_TRUE(ExecuteEditLengthDialog(seconds));
    EXPECT_EQ(seconds, 1);
    WhenModalShown([](QWidget& w) { w.close(); });
    EXPECT_FALSE(ExecuteEditLengthDialog(seconds));
    EXPECT_EQ(seconds, 1);
}

TEST_F(SmallDialogsTest, QuantizeRefusesBadStepsAndKeepsItsCheckBoxes) {
    TQuantizeForm& form = DialogForm<TQuantizeForm>();
    EXPECT_EQ(form.windowTitle(), "Quantize Notes");
    EXPECT_TRUE(form.CBoxQuantizeBegins->isChecked());
    EXPECT_TRUE(form.CBoxQuantizeEnds->isChecked());
    EXPECT_EQ(form.CBoxQuantizeBegins->toolTip(), "Note onsets will be quantized");

    // 3/4: "[Half]" refused, then both boxes cleared refused, then OK with onsets only.
    WhenModalShown([this](QWidget& w) {
        auto& f = static_cast<TQuantizeForm&>(w);
        EXPECT_EQ(f.CBoxQuantize->count(), 9);
        EXPECT_EQ(f.CBoxQuantize->itemText(0), "[Half]");
        EXPECT_EQ(f.CBoxQuantize->currentText(), "Quarter");
        // A half note does not fit a 3/4 bar a whole number of times (3/4 divided by 1/2 is 1.5),
        // and the brackets mark such a step in the list. An eighth fits six times.
        f.CBoxQuantize->setCurrentIndex(0);
        f.OKBtnClick();
        EXPECT_TRUE(f.isVisible());
        f.CBoxQuantize->setCurrentIndex(4); // Eighth
        f.CBoxQuantizeBegins->setChecked(false);
        f.CBoxQuantizeEnds->setChecked(false);
        f.OKBtnClick();
        EXPECT_TRUE(f.isVisible());
        f.CBoxQuantizeBegins->setChecked(true);
        f.OKBtnClick();
    });
    TQuantizeRequest request;
    request.Numerator = 3;
    // The exponent is a power of two: 2 gives quarters, so with the numerator this is 3/4.
    request.DenominatorExponent = 2;
    EXPECT_TRUE(ExecuteQuantizeDialog(request));
    EXPECT_EQ(request.Step, 8);
    EXPECT_EQ(request.QuantizeOnsets, 1);
    EXPECT_EQ(request.QuantizeEnds, 0);
    const std::vector<platform::TRecordingMessageSink::Message> expected = {
        {"Error", "Bar is not divisible by quantization step"},
        {"Error", "No quantization action is set"}};
    // One message for each refused OK, in the order of the clicks; the third OK adds none.
    EXPECT_EQ(prompts.Messages(), expected);

    // The boxes keep their state; a damaged metre with no allowed step refuses OK.
    WhenModalShown([](QWidget& w) {
        auto& f = static_cast<TQuantizeForm&>(w);
        EXPECT_FALSE(f.CBoxQuantizeEnds->isChecked());
        // No step fits this metre, so nothing is selected in the list, and OK gives the same
        // message as for a bracketed step.
        EXPECT_EQ(f.CBoxQuantize->currentIndex(), -1);
        f.OKBtnClick();
    });
    TQuantizeRequest damaged;
    damaged.Numerator = 1;
    damaged.DenominatorExponent = 200;
    EXPECT_FALSE(ExecuteQuantizeDialog(damaged));
    EXPECT_EQ(prompts.Messages().back().Text, "Bar is not divisible by quantization step");

    // The editor's form of the question: 6/8 offers "Quarter" first.
    WhenModalShown([](QWidget& w) { static_cast<TQuantizeForm&>(w).OKBtnClick(); });
    TQuantizeChoice choice;
    // An exponent of 3 means eighths. In 6/8 a half note fits 1.5 times and a quarter three times,
    // so "Quarter" is preselected and OK alone returns 4. The boxes still stand as the first
    // question left them: onsets set, ends cleared.
    EXPECT_TRUE(ExecuteQuantizeDialog(6, 3, choice));
    EXPECT_EQ(choice.Steps, 4);
    EXPECT_TRUE(choice.Onsets);
    EXPECT_FALSE(choice.Ends);
}
