// The MIDI properties dialog on a notes container: odd stored values survive an OK without
// edits byte for byte, each field changed alone is written, Default and Cancel change nothing.

#include "app/midi_properties_dialog.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "app/dialog_forms.h"
#include "core/algorithm_settings.h"
#include "core/note_container.h"
#include "platform/qt/user_prompts.h"
#include "support/qt_app.h"

namespace {

// The stream fills the vector as the container writes itself. Comparing two such results finds a
// change in any stored field, including those no test names.
std::vector<uint8_t> Bytes(TNotes& notes) {
    std::vector<uint8_t> bytes;
    TMemStream s(bytes);
    notes.Write(s);
    return bytes;
}

// The exponent is the power of two of the denominator, so 2 stands for quarters and 5 for 7/32.
// The key is stored signed, which lets a test pass -8, a value the dialog's list does not have.
TPtr<TNotes> MakeNotes(double tempo, int numerator, int exponent, int key, bool minor,
                       const std::string& copyright) {
    TPtr<TNotes> notes;
    notes.Create();
    notes->AddNote(1000, 5000, 60, 100, 0, 0, 0);
    notes->Tempo = tempo;
    notes->Numerator = static_cast<uint8_t>(numerator);
    notes->DenominatorExponent = static_cast<uint8_t>(exponent);
    notes->KeySignature = static_cast<int8_t>(key);
    notes->Minor = minor;
    notes->Copyright = copyright;
    return notes;
}

class MidiPropertiesTest : public ::testing::Test {
protected:
    // Qt needs an application object before the first widget is made.
    void SetUp() override { TestApplication(); }
    void TearDown() override {
        // The dialog form and the default parameters are shared by the whole process. Without
        // this, the tempo 90 and key -3 set in one test would carry over to the next.
        DestroyDialogForms();
        GlobalAlgData().ResetDefaults();
    }
    platform::TScriptedUserPrompts prompts;
    platform::TScopedScriptedPrompts installed{prompts};
};

} // namespace

TEST_F(MidiPropertiesTest, OkWithoutEditsChangesNoByte) {
    // The dialog cannot show these values exactly, so writing back what it shows would alter them:
    // 97.25 would become 97. They survive only if untouched fields are not written.
    const TPtr<TNotes> odd[] = {
        MakeNotes(97.25, 4, 2, 0, false, "(c)"), // shown as 97
        MakeNotes(300, 4, 2, 0, false, ""),      // above the tempo field's range
        MakeNotes(120, 40, 2, 0, false, ""),     // numerator above 32
        MakeNotes(120, 4, 2, -8, false, ""),     // key without an entry
        MakeNotes(120, 7, 5, 0, true, ""),       // 7/32
    };
    for (const TPtr<TNotes>& notes : odd) {
        const std::vector<uint8_t> before = Bytes(*notes);
        // Has to be set up before the next line, which does not return until the dialog is closed;
        // the function given here runs while it is open and presses OK.
        WhenModalShown([](QWidget& w) { static_cast<TMidiPropertyForm&>(w).OKBtnClick(); });
        EXPECT_FALSE(ShowMidiProperties(notes, "Song"));
        EXPECT_EQ(Bytes(*notes), before) << notes->Tempo << " " << int(notes->Numerator);
    }
}

TEST_F(MidiPropertiesTest, CaptionControlsAndEachFieldAlone) {
    struct Case {
        const char* what;
        std::function<void(TMidiPropertyForm&)> edit;
        std::function<bool(const TNotes&)> check;
    } cases[] = {
        {"copyright", [](TMidiPropertyForm& f) { f.CopyrightEdit->setText("mine"); },
         [](const TNotes& n) { return n.Copyright == "mine" && n.Tempo == 120; }},
        {"key and minor",
         [](TMidiPropertyForm& f) {
             // Entry 7 is key 0, as entry 4 is key -3 in the Default test: the index is the key
             // plus 7.
             f.SMidiKey->setCurrentIndex(7);
             f.SMidiMinor->setChecked(true);
         },
         [](const TNotes& n) { return n.KeySignature == 0 && n.Minor; }},
        {"tempo", [](TMidiPropertyForm& f) { f.SMidiTempo->SetValue(97); },
         [](const TNotes& n) { return n.Tempo == 97 && n.Numerator == 4; }},
        {"numerator", [](TMidiPropertyForm& f) { f.SMidiMeterU->SetValue(3); },
         [](const TNotes& n) { return n.Numerator == 3 && n.DenominatorExponent == 2; }},
        {"typed denominator", [](TMidiPropertyForm& f) { f.SMidiMeterD->setEditText("8"); },
         [](const TNotes& n) { return n.DenominatorExponent == 3; }},
    };
    for (const Case& c : cases) {
        // Fresh notes for each case, so that no edit builds on another. The typed denominator "8"
        // must come out as exponent 3, since 2 to the power of 3 is 8.
        const TPtr<TNotes> notes = MakeNotes(120, 4, 2, 2, false, "(c)");
        WhenModalShown([&](QWidget& w) {
            auto& form = static_cast<TMidiPropertyForm&>(w);
            EXPECT_EQ(form.windowTitle(), "Song properties");
            EXPECT_EQ(form.SMidiKey->currentText(), "2 sharps  (D/Hm)");
            EXPECT_EQ(form.SMidiTempo->text(), "120");
            c.edit(form);
            form.OKBtnClick();
        });
        EXPECT_TRUE(ShowMidiProperties(notes, "Song")) << c.what;
        EXPECT_TRUE(c.check(*notes)) << c.what;
        // This is the same shared form the call has just used. Its caption and its reference to
        // the notes must be cleared, so that it does not keep the container alive between calls.
        TMidiPropertyForm& form = DialogForm<TMidiPropertyForm>();
        EXPECT_EQ(form.windowTitle(), "");
        EXPECT_FALSE(form.Notes());
    }
}

TEST_F(MidiPropertiesTest, DefaultThenCancelChangesNothingAndKeepsTheCopyright) {
    // Both defaults differ from the values of the notes, 120 and 0, so that a press of Default is
    // visible.
    GlobalAlgData().SetParameter(AlgParamMidiTempo, 90);
    GlobalAlgData().SetParameter(AlgParamMidiKey, -3);
    const TPtr<TNotes> notes = MakeNotes(120, 4, 2, 0, false, "(c) me");
    const std::vector<uint8_t> before = Bytes(*notes);
    WhenModalShown([](QWidget& w) {
        auto& form = static_cast<TMidiPropertyForm&>(w);
        form.CopyrightEdit->setText("edited");
        form.DefaultBtn()->click();
        EXPECT_EQ(form.SMidiTempo->text(), "90");
        EXPECT_EQ(form.SMidiKey->currentIndex(), 4);
        EXPECT_EQ(form.CopyrightEdit->text(), "(c) me");
        form.CancelBtn()->click();
    });
    EXPECT_FALSE(ShowMidiProperties(notes, "Song"));
    EXPECT_EQ(Bytes(*notes), before);

    // Default then OK writes the defaults.
    WhenModalShown([](QWidget& w) {
        // The form opens again after the Cancel and has to start from the unchanged notes; this
        // time OK makes the defaults stick.
        static_cast<TMidiPropertyForm&>(w).DefaultBtn()->click();
        static_cast<TMidiPropertyForm&>(w).OKBtnClick();
    });
    EXPECT_TRUE(ShowMidiProperties(notes, "Song"));
    EXPECT_EQ(notes->Tempo, 90);
    EXPECT_EQ(notes->KeySignature, -3);
}

TEST_F(MidiPropertiesTest, BadTextKeepsTheDialogOpen) {
    const TPtr<TNotes> notes = MakeNotes(120, 4, 2, 0, false, "");
    WhenModalShown([](QWidget& w) {
        auto& form = static_cast<TMidiPropertyForm&>(w);
        form.SMidiTempo->setText("1-");
        // The bad text is reported through the scripted prompts, so the click returns at once and
        // the form can be seen to be still open.
        form.OKBtnClick();
        EXPECT_TRUE(form.isVisible());
    });
    // The form was never accepted, so the result is false and the tempo stays at 120.
    EXPECT_FALSE(ShowMidiProperties(notes, "Song"));
    EXPECT_EQ(notes->Tempo, 120);
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(prompts.Messages()[0].Text, "'1-' is not a valid floating point value");
}
