// The editor-wide dialogs offscreen: primed, filled, confirmed (or cancelled, or closed by the
// close box) and read back, without exec(): the colours dialog (and its stored form), New Note
// Properties and Note Properties, and the note filter.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableWidget>
#include <QTest>
#include <filesystem>

#include "app/dialog_forms.h"
#include "app/preset_frame.h"
#include "controls/color_combo.h"
#include "controls/spin_edit.h"
#include "core/note.h"
#include "core/registry_store.h"
#include "core/serial.h"
#include "editorwindow/colors_dialog.h"
#include "editorwindow/note_attributes_dialog.h"
#include "editorwindow/note_filter_dialog.h"
#include "platform/qt/user_prompts.h"
#include <support/memory_registry.h>
#include <support/qt_app.h> // the tests' shared one, whatever this folder's support holds

using platform::TScriptedUserPrompts;

namespace {

// Exercises the editor's dialogs through their own methods and widgets, then compares what they
// show, write back, store and broadcast. The usual path is to build or prime a form, change
// controls, finish it by OK, cancel or close, and read the result or the bound data. Each fixture
// builds on the one here, whose constructor ends before a derived fixture's members start, so a
// form held as a member finds the application and the scripted prompts in place. Colour forms edit
// a live scheme directly, while the note and filter forms hand values over when confirmed.
struct DialogTest : ::testing::Test {
    // The application exists before any member widget.
    DialogTest() { TestApplication(); }
    TScriptedUserPrompts prompts;
    // Holds on to prompts, so it must stay declared after it: it is then destroyed first and the
    // script outlives its installation.
    platform::TScopedScriptedPrompts installed{prompts};
};

struct ColorsTest : DialogTest {
    // Form gets the address of this scheme and a callback that touches Broadcasts, so both must
    // stay declared before Form.
    NEColorStructure Live = DefaultColorScheme();
    int Broadcasts = 0;
    TNEColors Form{nullptr, &Live, [this] { ++Broadcasts; }};
};

// The stored form in a store of its own; custom colours are the application's, so every test
// starts them white.
struct ColorsStorageTest : DialogTest {
    ColorsStorageTest() {
        for (int i = 0; i < QColorDialog::customCount(); ++i)
            QColorDialog::setCustomColor(i, Qt::white);
    }
    // Builds another form on the same Live and the same store. What a new form shows at once is
    // therefore what it read from the store while being constructed.
    std::unique_ptr<TNEColors> Make() {
        return std::make_unique<TNEColors>(nullptr, &Live, [] {});
    }
    // Returns a copy, so values taken earlier do not follow later writes; call it again to see
    // what a second form has stored.
    platform::TMemoryRegistry::Values Stored() const { return Store.mem->KeyValues(Path); }
    void Set(const char* name, platform::TMemoryRegistry::Value v) {
        Store.mem->SetValue(Path, name, std::move(v));
    }

    ScopedMemoryRegistry Store;
    const std::string Path = std::string(ProgramRegistryKey) + "\\NE Colors Dialog";
    NEColorStructure Live = DefaultColorScheme();
};

} // namespace

// Two forms in turn: the first writes on closing, the second reads while it is built. The inner
// scope ends the first form before the store is looked at.
TEST_F(ColorsStorageTest, ClosingStoresPlacementAndCustomColoursAndTheNextFormTakesThem) {
    {
        auto form = Make();
        form->Prime(true);
        form->show();
        // One colour dialog, the combo's, however often the combo is placed or hidden (here by
        // scrolling the current row out of a short grid).
        form->ColorGrid->setFixedHeight(60);
        // Lets the layout take the reduced height, so that the scrolling below works on the real
        // viewport.
        QApplication::processEvents();
        // Row 8 does not fit beside row 0 in a grid 60 pixels high. Selecting it scrolls down, and
        // setting the bar to 0 moves the row and its combo out of view.
        form->SelectRow(8);
        form->ColorGrid->verticalScrollBar()->setValue(0);
        EXPECT_TRUE(form->ColorCombo->isHidden());
        EXPECT_EQ(form->findChildren<QColorDialog*>().size(), 1);
        EXPECT_EQ(form->ColorCombo->ColorDialog(), form->ColorDialog);
        form->move(120, 90);
        // Slots 0 and 15 are the first and last of the lettered entries, ColorA and ColorP, so
        // both ends of the stored string are checked.
        QColorDialog::setCustomColor(0, ColorFromValue(0x0000FF));
        QColorDialog::setCustomColor(15, ColorFromValue(0x123456));
        form->close(); // the close box
        // Closing counts as a cancel for the result, yet placement and custom colours are stored
        // all the same.
        EXPECT_EQ(form->result(), QDialog::Rejected);
    }
    const auto values = Stored();
    using V = platform::TMemoryRegistry::Value;
    EXPECT_EQ(values.at("Left"), V(int32_t{120}));
    EXPECT_EQ(values.at("Top"), V(int32_t{90}));
    EXPECT_EQ(values.at("Width"), V(int32_t{484}));
    EXPECT_EQ(values.at("Height"), V(int32_t{362}));
    EXPECT_EQ(values.at("ColorDialog.Options"), V(int32_t{0}));
    const std::string colours = std::get<std::string>(values.at("ColorDialog.CustomColors"));
    // Each entry with its comma takes 14 characters, so 29 characters cover ColorA, ColorB and the
    // first letter of the next entry.
    EXPECT_EQ(colours.substr(0, 29), "ColorA=0000FF,ColorB=FFFFFF,C");
    EXPECT_EQ(colours.substr(colours.size() - 14), ",ColorP=123456");
    // One equals sign per entry, so the count shows that every custom colour was written, the
    // white ones too.
    EXPECT_EQ(std::count(colours.begin(), colours.end(), '='), QColorDialog::customCount());

    // The custom colours outlive the first form. Whitening them makes sure that the colours seen
    // next come from the store.
    for (int i = 0; i < QColorDialog::customCount(); ++i)
        QColorDialog::setCustomColor(i, Qt::white);
    auto next = Make();
    EXPECT_EQ(ValueFromColor(QColorDialog::customColor(0)), 0x0000FFu);
    EXPECT_EQ(ValueFromColor(QColorDialog::customColor(15)), 0x123456u);
    next->Prime(false);
    next->show();
    EXPECT_EQ(next->pos(), QPoint(120, 90));
    next->OKBtnClick();
    EXPECT_EQ(Stored().at("Left"), V(int32_t{120}));
}

// The stored text mixes good and bad entries. ColorB is plain, and colorc shows that a leading
// space and lower case are accepted. ColorQ lies past the last slot, zz is no number, 1000000 is
// above FFFFFF and junk has no value. A bad entry costs only itself: its slot stays white and the
// others are still taken.
TEST_F(ColorsStorageTest, ADamagedStoredFormIsSkippedValueByValue) {
    // Good entries are taken; a bad letter, a bad number, a value beyond a colour are not.
    Set("ColorDialog.CustomColors",
        std::string("ColorB=00FF00, colorc=abcdef,ColorQ=000000,ColorD=zz,"
                    "ColorE=1000000,junk"));
    // Two flags are stored together, and only NoButtons is dropped on loading; the other must
    // survive.
    Set("ColorDialog.Options",
        int32_t{QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog});
    Set("Left", int32_t{-100000});
    Set("Top", int32_t{-100000});
    auto form = Make();
    EXPECT_EQ(ValueFromColor(QColorDialog::customColor(1)), 0x00FF00u);
    EXPECT_EQ(ValueFromColor(QColorDialog::customColor(2)), 0xABCDEFu);
    EXPECT_EQ(ValueFromColor(QColorDialog::customColor(3)), 0xFFFFFFu);
    EXPECT_EQ(ValueFromColor(QColorDialog::customColor(4)), 0xFFFFFFu);
    // Without buttons the colour dialog could not be confirmed.
    EXPECT_EQ(form->ColorDialog->options(), QColorDialog::DontUseNativeDialog);
    form->show();
    // Kept as the reference for the second form, which must open at the same place when its stored
    // position is unusable.
    const QPoint centred = form->pos();
    EXPECT_GT(centred.x(), -1000); // off every screen: left where the dialog centres itself
    form->reject();

    // A value of another type leaves the dialog as built.
    Set("Left", std::string("left"));
    Set("ColorDialog.CustomColors", int32_t{7});
    auto other = Make();
    other->show();
    EXPECT_EQ(other->pos(), centred);
    // Slot 1 is still the green taken from the first string: a number where text is expected is
    // ignored and does not reset the colours.
    EXPECT_EQ(ValueFromColor(QColorDialog::customColor(1)), 0x00FF00u);
}

// One form is primed for both modes in turn, so the second Prime has to replace the title, the row
// captions and the visibility of the contrast group left by the first.
TEST_F(ColorsTest, ModesCaptionsAndTheContrastGroup) {
    Form.Prime(true);
    EXPECT_EQ(Form.windowTitle(), "Sonavera Editor Colors");
    EXPECT_FALSE(Form.ContrastGBox->isHidden());
    EXPECT_EQ(Form.ContrastBar->value(), 13);
    EXPECT_EQ(Form.ColorGrid->item(1, 0)->text(), "Spectrum Middle Point");
    Form.Prime(false);
    EXPECT_EQ(Form.windowTitle(), "Sonavera Editor Colors - MIDI Only");
    EXPECT_TRUE(Form.ContrastGBox->isHidden());
    EXPECT_EQ(Form.ColorGrid->item(2, 0)->text(), "Note Background");
    EXPECT_EQ(Form.HelpContext(), 20300);
}

// Edits go straight into Live, before OK is pressed. Row 3 maps to the Notes slot, and OK has only
// to keep what is there already.
TEST_F(ColorsTest, EditsApplyAtOnceAndDefaultRestoresTheShownSlots) {
    Form.Prime(true);
    Form.SelectRow(3); // Notes
    Form.ColorCombo->SetSelectedColor(0x0000FF);
    Form.ColorComboSelect();
    EXPECT_EQ(Live.Spectrum.Slots[NEColorSheet::Notes], 0x0000FF);
    Form.ContrastBar->setValue(7);
    EXPECT_EQ(Live.Spectrum.ContrastValue(), 7);
    // One broadcast for the colour and one for the contrast; priming the form added none.
    EXPECT_EQ(Broadcasts, 2);

    Form.DefaultBtnClick();
    EXPECT_EQ(Live, DefaultColorScheme());
    EXPECT_EQ(Form.ContrastBar->value(), 13);
    // Default resets colours and contrast together but announces them once, so the count goes from
    // 2 to 3, although the slider moves as well.
    EXPECT_EQ(Broadcasts, 3);
    Form.OKBtnClick();
    EXPECT_EQ(Form.result(), QDialog::Accepted);
    EXPECT_EQ(Live, DefaultColorScheme());
}

// The preset file holds both sheets in colours unlike the defaults, which shows which of them a
// load touches. The same form is primed again for the second pass, so a finished form must be
// reusable.
TEST_F(ColorsTest, PresetChangesTheEditedSheetAndCancelOrCloseBoxRestoreAll) {
    const std::string path = Form.Presets->GetFolder() + "mine.vqec";
    NEColorStructure preset;
    preset.Spectrum.Slots.fill(0x111111);
    preset.MidiOnly.Slots.fill(0x222222);
    // SavePreset writes the scheme the form is bound to, so Live has to hold the preset while it
    // is saved and goes back to the defaults afterwards.
    Live = preset;
    ASSERT_TRUE(Form.Presets->SavePreset(path, false));
    Live = DefaultColorScheme();

    for (bool closeBox : {false, true}) {
        Form.Prime(true);
        Form.SelectRow(0);
        Form.ColorCombo->SetSelectedColor(0x00FF00);
        Form.ColorComboSelect();
        ASSERT_TRUE(Form.Presets->LoadPreset(path));
        Form.Presets->DoUpdate();
        EXPECT_EQ(Live.Spectrum, preset.Spectrum);
        // The form was primed for the spectrum, so the file's 0x222222 for the other sheet must
        // not get into Live.
        EXPECT_EQ(Live.MidiOnly, DefaultColorScheme().MidiOnly);
        Form.DefaultBtnClick();
        const int before = Broadcasts;
        if (closeBox) {
            // QDialog turns a close into a reject only while it is visible, so the form must be
            // shown before close() can act as the close box.
            Form.show();
            Form.close();
        } else {
            Form.reject();
        }
        EXPECT_EQ(Live, DefaultColorScheme()) << closeBox;
        // Either way of cancelling announces the restored scheme exactly once.
        EXPECT_EQ(Broadcasts, before + 1);
        EXPECT_EQ(Form.result(), QDialog::Rejected);
    }
}

// The same attributes are primed and collected. Channel is left alone and must come back as 1,
// while the edited fields replace their old values.
TEST_F(DialogTest, NewNotePropertiesPrimeAndCollect) {
    TNEDefNoteAttributesForm form;
    EXPECT_EQ(form.windowTitle(), "New Note Properties");
    EXPECT_EQ(form.GMPatchBox->count(), 128);
    NENoteAttributes a;
    form.Prime(a);
    EXPECT_EQ(form.VelSpin->text(), "100");
    EXPECT_EQ(form.DurSpin->text(), "0.200");
    form.VelSpin->SetValue(64);
    form.DurSpin->SetValue(1.25);
    form.TrkSpin->SetValue(3);
    // This list has no undefined entry, so the index is the patch number itself: 75 comes back as
    // 75.
    form.GMPatchBox->setCurrentIndex(75);
    form.OKBtnClick();
    ASSERT_EQ(form.result(), QDialog::Accepted);
    form.Collect(a);
    EXPECT_EQ(a.Velocity, 64);
    EXPECT_DOUBLE_EQ(a.Duration, 1.25);
    EXPECT_EQ(a.Track, 3);
    EXPECT_EQ(a.Channel, 1);
    EXPECT_EQ(a.Patch, 75);
}

// A property whose flag is off differs within the selection and shows as empty, as "..." or as
// <Undefined>. Collect has to tell three cases apart: a field left as it was, one emptied and one
// given a value.
TEST_F(DialogTest, NotePropertiesEmptyAndUnchangedFieldsOnAMixedSelection) {
    TNENoteAttributesForm form;
    EXPECT_EQ(form.windowTitle(), "Note Properties");
    EXPECT_EQ(form.GMPatchBox->itemText(0), "<Undefined>");
    EXPECT_EQ(form.GMPatchBox->itemText(1), "0 Acoustic Grand Piano");
    // The template of a selection whose notes share time, velocity and track only.
    TSimpleNote note;
    note.Init(1001, 5000, 30, -1549, 5, 2, 3);
    NENotePropertyFlags flags;
    flags.Time = flags.Velocity = flags.Track = true;
    form.Prime(note, flags, false);
    // 1001 samples at 22050 a second are 0.04539 s, shown as 0.045. Converted back, that text
    // would give about 992, so an untouched field must return the original sample and not its
    // displayed value.
    EXPECT_EQ(form.TimeSpin->text(), "0.045");
    EXPECT_EQ(form.KeyCBox->currentText(), "...");
    EXPECT_EQ(form.KeyCBox->itemText(11), "A#");
    EXPECT_EQ(form.OctaveSpin->text(), "");
    EXPECT_EQ(form.ChnlSpin->text(), "");
    EXPECT_EQ(form.GMPatchBox->currentIndex(), 0);

    // OK without changes: every value exact, the flags as they came.
    TSimpleNote out = note;
    NENotePropertyFlags outFlags = flags;
    form.OKBtnClick();
    ASSERT_EQ(form.result(), QDialog::Accepted);
    form.Collect(out, outFlags);
    EXPECT_TRUE(TSimpleNote::SameValues(out, note));
    EXPECT_EQ(outFlags, flags);

    // Empty the velocity, choose a channel and a key name with an empty octave.
    form.Prime(note, flags, true);
    EXPECT_EQ(form.KeyCBox->itemText(12), "H");
    form.VelSpin->setText("");
    form.ChnlSpin->SetValue(9);
    form.KeyCBox->setCurrentIndex(3); // D
    form.OKBtnClick();
    // Fresh copies of the input, so that the differences found below come from this Collect alone.
    out = note;
    outFlags = flags;
    form.Collect(out, outFlags);
    EXPECT_FALSE(outFlags.Velocity);
    EXPECT_TRUE(outFlags.Channel && outFlags.Key && outFlags.Time && outFlags.Track);
    EXPECT_EQ(out.Channel, 9);
    // The list starts with "...", so index 3 is D, semitone 2. The empty octave counts as 0, which
    // gives 0 * 12 + 2 = 2.
    EXPECT_EQ(out.Key, 2);
    EXPECT_EQ(out.Time(), 1001u);
}

namespace {

// The part of a spin field or a combo box that shows the text.
int TextRoom(QWidget* field) {
    if (auto* spin = qobject_cast<TQuorSpinEdit*>(field))
        return spin->lineEdit()->contentsRect().width() - 4;
    auto* box = qobject_cast<QComboBox*>(field);
    QStyleOptionComboBox option;
    option.initFrom(box);
    // initFrom fills in only what is common to all widgets. Editability must be set by hand,
    // because a style may place the text of an editable box differently.
    option.editable = box->isEditable();
    return box->style()
        ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box)
        .width();
}

} // namespace

// Each field shown with the widest value it can hold: the text fits the field in its font; and
// the two forms have no minimise or maximise buttons.
TEST_F(DialogTest, NoteAttributeFieldsShowTheirWidestValues) {
    TNENoteAttributesForm properties;
    TNEDefNoteAttributesForm defaults;
    TSimpleNote note;
    note.Init(0, 22050, 0, 0, 0, 1, 1);
    properties.Prime(note, NENotePropertyFlags{}, true);
    // One form derives from the other, so a single loop over base pointers measures both.
    for (TNEDefNoteAttributesForm* form :
         {static_cast<TNEDefNoteAttributesForm*>(&properties), &defaults}) {
        form->show();
        // The fields get their final widths only when the shown form has been laid out; measuring
        // earlier would compare against provisional sizes.
        QCoreApplication::processEvents();
        EXPECT_FALSE(form->windowFlags() &
                     (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        for (TQuorSpinEdit* spin : form->findChildren<TQuorSpinEdit*>()) {
            // The two ends of the range carry the longest texts, with the most digits or a minus
            // sign.
            for (double value : {spin->MinValue(), spin->MaxValue()}) {
                spin->SetValue(value);
                const int needed = spin->fontMetrics().horizontalAdvance(spin->text());
                EXPECT_LE(needed, TextRoom(spin))
                    << spin->objectName().toStdString() << " " << value;
            }
        }
        for (QComboBox* box : form->findChildren<QComboBox*>()) {
            // A box the form keeps hidden is not laid out for display, so its width says nothing.
            if (!box->isVisibleTo(form)) continue;
            for (int i = 0; i < box->count(); ++i) {
                const int needed = box->fontMetrics().horizontalAdvance(box->itemText(i));
                EXPECT_LE(needed, TextRoom(box)) << box->objectName().toStdString() << " " << i;
            }
        }
        form->hide();
    }
}

// Each caption sits beside its field or just above it, in both forms, however tall they grew.
TEST_F(DialogTest, NoteAttributeCaptionsSitAtTheirFields) {
    TNENoteAttributesForm properties;
    TNEDefNoteAttributesForm defaults;
    TSimpleNote note;
    note.Init(0, 22050, 0, 0, 0, 1, 1);
    properties.Prime(note, NENotePropertyFlags{}, true);
    for (TNEDefNoteAttributesForm* form :
         {static_cast<TNEDefNoteAttributesForm*>(&properties), &defaults}) {
        form->show();
        QCoreApplication::processEvents();
        int captions = 0;
        for (QLabel* label : form->findChildren<QLabel*>()) {
            // The buddy ties a caption to its field. Labels without one are plain text and are not
            // checked.
            QWidget* field = label->buddy();
            if (!field) continue;
            ++captions;
            SCOPED_TRACE(label->text().toStdString());
            // Label and field may have different parents, so both rectangles are mapped to the
            // form before they are compared.
            const QRect l(label->mapTo(form, QPoint(0, 0)), label->size());
            const QRect f(field->mapTo(form, QPoint(0, 0)), field->size());
            const bool beside =
                l.right() < f.left() && l.center().y() >= f.top() && l.center().y() <= f.bottom();
            // The label may be taller than its text, which is taken as centred in it. With top 10,
            // height 30 and a font height of 16, the text ends at 10 + 46 / 2 = 33.
            const int textBottom = l.top() + (l.height() + label->fontMetrics().height()) / 2;
            // The text may overlap the field's top by one pixel or end up to 12 pixels above it,
            // and the label must not start to the right of the field.
            const bool above =
                textBottom <= f.top() + 1 && f.top() - textBottom <= 12 && l.left() <= f.right();
            EXPECT_TRUE(beside || above)
                << "caption " << l.x() << "," << l.y() << " " << l.width() << "x" << l.height()
                << ", field " << f.x() << "," << f.y();
        }
        // Fixes the number of captions, since a label that lost its buddy would otherwise be
        // skipped without a failure.
        EXPECT_EQ(captions, form == &defaults ? 5 : 7);
        form->hide();
    }
}

// A press on the grid gives the colour box the focus; leaving the grid for another control
// hides the box.
TEST_F(ColorsTest, ThePressOnTheGridFocusesTheColourBoxAndLeavingTheGridHidesIt) {
    Form.Prime(true);
    Form.show();
    Form.activateWindow();
    // Qt gives a widget the keyboard only in the active window, so the focus checks below depend
    // on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form));
    QWidget* viewport = Form.ColorGrid->viewport();
    // The press lands in the caption column, while the colour box is expected over column 1 of the
    // same row.
    const QRect cell = Form.ColorGrid->visualItemRect(Form.ColorGrid->item(4, 0));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, cell.center());
    EXPECT_EQ(Form.CurrentRow(), 4);
    // The focus may move only after the click has been handled, so the event loop runs for up to
    // two seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Form.ColorCombo->hasFocus(); }, 2000));
    EXPECT_TRUE(Form.ColorCombo->isVisible());
    EXPECT_EQ(Form.ColorCombo->geometry(),
              Form.ColorGrid->visualItemRect(Form.ColorGrid->item(4, 1)));

    Form.OKBtn()->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Form.OKBtn()->hasFocus(); }, 2000));
    EXPECT_FALSE(Form.ColorCombo->isVisible());
    // Coming back by keyboard brings the box up again, without a press on a cell.
    Form.ColorGrid->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Form.ColorCombo->isVisible(); }, 2000));
    Form.reject();
}

// With nothing selected, adding to or narrowing the selection makes no sense: the stored Narrow
// falls back to Select. Clear must not enable those buttons again.
TEST_F(DialogTest, FilterNeedsARuleAndClearKeepsAddAndNarrowDisabled) {
    TNENoteFilterForm form;
    EXPECT_EQ(form.windowTitle(), "Note Filter");
    EXPECT_EQ(form.DefaultBtn()->text(), "Clear");
    NENoteFilterSettings settings;
    settings.SelectionEmpty = true;
    settings.Action = NENoteFilterSettings::Narrow;
    form.Prime(settings, true);
    EXPECT_TRUE(form.SelectRBtn->isChecked());
    EXPECT_FALSE(form.AddSelRBtn->isEnabled());
    EXPECT_EQ(form.ToKeyCBox->currentText(), "H");

    form.OKBtnClick();
    // With no rule ticked, OK only shows a message and the dialog stays unconfirmed.
    EXPECT_NE(form.result(), QDialog::Accepted);
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(prompts.Messages()[0].Caption, "Selection Filter");
    EXPECT_EQ(prompts.Messages()[0].Text, "There are no filter rules selected.");

    // Editing a value ticks its rule.
    form.FromVelocitySpin->SetValue(64);
    EXPECT_TRUE(form.VelocityCheck->isChecked());
    form.DefaultBtnClick();
    EXPECT_FALSE(form.VelocityCheck->isChecked());
    EXPECT_FALSE(form.NarrowSelRBtn->isEnabled());
    EXPECT_EQ(form.ToTrackSpin->text(), "31");

    // Negating a rule implies using it, so the Not box ticks the rule's own box as well.
    form.NotKeyCheck->setChecked(true);
    EXPECT_TRUE(form.KeyCheck->isChecked());
    form.OKBtnClick();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    const NENoteFilterSettings& bound = form.Bound();
    EXPECT_TRUE(bound.Enabled.Key && bound.Not.Key);
    EXPECT_EQ(bound.From.Key, 0);
    EXPECT_EQ(bound.To.Key, 72); // Clear put C of octave 6 back
    EXPECT_TRUE(bound.SelectionEmpty);
}

// Writes uneven settings to the controls and reads them into a fresh object, so a pair of swapped
// or forgotten controls shows up as a difference.
TEST_F(DialogTest, FilterControlsWriteAndReadBackTheSettings) {
    TNENoteFilterForm form;
    NENoteFilterSettings s = ClearedFilterSettings();
    s.Enabled = {true, true, false, true, false, true, true};
    s.Not = {false, true, false, false, false, true, false};
    s.From.Time = 22050 * 2;
    // The product is about 2.2e11, far beyond 32 bits, so the factor must be a double.
    s.To.Time = 22050.0 * 10000000; // ten million seconds
    s.From.Key = 50;
    s.To.Key = 61;
    s.From.Duration = 2205;
    s.To.Duration = 44100;
    s.From.Track = 2;
    s.To.Track = 9;
    s.From.Patch = s.To.Patch = 40;
    s.Focus = true;
    s.Action = NENoteFilterSettings::Add;
    form.WriteControls(s);
    EXPECT_TRUE(form.AddSelRBtn->isChecked());
    // 50 is 4 * 12 + 2, so octave 4 and index 2. The key list here has no "..." entry, so the
    // index equals the semitone.
    EXPECT_EQ(form.FromKeyCBox->currentIndex(), 2);
    EXPECT_EQ(form.FromOctaveSpin->text(), "4");
    NENoteFilterSettings back;
    form.ReadControls(back);
    EXPECT_EQ(back, s);
    EXPECT_TRUE(form.SomeRule());
}

// ---- a preset's name typed into the box ----------------------------------------------------

namespace {

// Types the name into the dialog's preset box and leaves it by Tab, then presses Add, answering
// Yes to the overwrite question: nothing is loaded on the way and the file gets what the dialog
// shows.
void TypeNameTabAndAdd(QWidget& dialog, TPresetFrame& presets, TScriptedUserPrompts& prompts,
                       const char* name) {
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QLineEdit* edit = presets.PresetsCBox->lineEdit();
    edit->setFocus();
    QTest::keyClicks(edit, name);
    QTest::keyClick(edit, Qt::Key_Tab);
    ASSERT_FALSE(edit->hasFocus());
    edit->setFocus();
    // The answer has to be queued before the click, which asks the question while it is being
    // handled.
    prompts.YesNoAnswers = {true};
    QTest::mouseClick(presets.AddPresetBtn, Qt::LeftButton);
    ASSERT_EQ(prompts.CallsOf(TScriptedUserPrompts::Kind::YesNo).size(), 1u);
}

} // namespace

// The file first holds 4 and the dialog then 9. Had leaving the box loaded the preset, the dialog
// would show 4 again and Add would store that.
TEST_F(DialogTest, FilterPresetTypedByNameKeepsTheDialogsValuesAndAddSavesThem) {
    TNENoteFilterForm form;
    NENoteFilterSettings settings = ClearedFilterSettings();
    form.Prime(settings, true);
    const std::string path = form.Presets->GetFolder() + "Typed Filter.vqef";
    form.ToTrackSpin->SetValue(4);
    form.Presets->PresetsCBox->setEditText("Typed Filter");
    form.Presets->AddPresetBtnClick(); // a new preset: no question
    ASSERT_TRUE(std::filesystem::exists(path));

    form.ToTrackSpin->SetValue(9);
    TypeNameTabAndAdd(form, *form.Presets, prompts, "Typed Filter");
    EXPECT_EQ(form.ToTrackSpin->text(), "9") << "the stored preset was not loaded";
    NENoteFilterSettings stored;
    std::string text;
    ASSERT_TRUE(LoadSerialFromFile(path, stored, text)) << text;
    EXPECT_EQ(stored.To.Track, 9);
    // Nobody ticked the track rule: setting the spin field did, and the tick was saved with the
    // value.
    EXPECT_TRUE(stored.Enabled.Track);
    form.reject();
    // A file left behind would make the first Add of the next run ask about overwriting.
    std::filesystem::remove(path);
}

TEST_F(ColorsTest, ColourPresetTypedByNameKeepsTheLiveSchemeAndAddSavesIt) {
    const std::string path = Form.Presets->GetFolder() + "Typed Colours.vqec";
    NEColorStructure preset;
    preset.Spectrum.Slots.fill(0x111111);
    preset.MidiOnly.Slots.fill(0x222222);
    Live = preset;
    ASSERT_TRUE(Form.Presets->SavePreset(path, false));
    Live = DefaultColorScheme();

    Form.Prime(true);
    // The file was saved directly to its path, so the list is read again to make the typed name
    // match an entry.
    Form.Presets->RefreshPresetList(false);
    ASSERT_GE(Form.Presets->PresetsCBox->findText("Typed Colours"), 0)
        << "the preset is in the list";
    Form.SelectRow(0);
    Form.ColorCombo->SetSelectedColor(0x00FF00);
    Form.ColorComboSelect();
    // A copy of the defaults with the first spectrum slot changed, unlike the preset in every
    // other slot. A load on the way would therefore be noticed.
    const NEColorStructure shown = Live;
    TypeNameTabAndAdd(Form, *Form.Presets, prompts, "Typed Colours");
    EXPECT_EQ(Live, shown) << "the live scheme did not jump to the preset's";
    NEColorStructure stored;
    std::string text;
    ASSERT_TRUE(LoadSerialFromFile(path, stored, text)) << text;
    // Both sheets are compared, so the overwritten file must also have lost the preset's 0x222222.
    EXPECT_EQ(stored, shown);
    Form.reject();
    std::filesystem::remove(path);
}
