/*
 * Builds the song-property dialog and carries values between its controls and one document's
 * notes. ExecuteMidiPropertyDialog primes the form with the notes, runs it modally and releases
 * them again. Priming keeps a snapshot of what the controls show, and OK hands that snapshot and
 * the current readings to ApplySongPropertyEdits, whose result decides between accept and reject.
 * The key, metre and tempo controls come from TSongGroups and exist only after PlaceSongGroups has
 * run.
 */
#include "app/midi_properties_dialog.h"

#include <QGroupBox>
#include <QLabel>

#include "app/dialog_forms.h"
#include "core/algorithm_settings.h"
#include "core/note_container.h"
#include "platform/qt/widget_text.h"

// Two 255-wide groups with a gap of 12 fill the width of 522; below them, 110 + 10 + 60 gives the
// height of 180.
void TSongGroups::PlaceSongGroups(QWidget* parent, int x, int y) {
    auto* key = new QGroupBox("Key", parent);
    key->setGeometry(x, y, 255, 110);
    SMidiKey = new QComboBox(key);
    SMidiKey->setGeometry(12, 26, 231, 24);
    for (const char* name : MidiKeyNames)
        SMidiKey->addItem(name);
    SMidiMajor = new QRadioButton("Major", key);
    SMidiMajor->setGeometry(12, 66, 100, 22);
    SMidiMinor = new QRadioButton("Minor", key);
    SMidiMinor->setGeometry(130, 66, 100, 22);

    auto* meter = new QGroupBox("Meter", parent);
    meter->setGeometry(x + 267, y, 255, 110);
    PlaceLabel(meter, "Meter  =", 12, 44);
    SMidiMeterU = new TQuorSpinEdit(meter);
    SMidiMeterU->setGeometry(80, 40, 60, 24);
    SMidiMeterU->setRange(1, 32);
    SMidiMeterU->SetPrecision(0);
    PlaceLabel(meter, "/", 148, 44);
    SMidiMeterD = new QComboBox(meter);
    // Typing is allowed, but NoInsert keeps typed text out of the item list, so the indexes stay
    // those of MetreDenominatorItems.
    SMidiMeterD->setEditable(true);
    SMidiMeterD->setInsertPolicy(QComboBox::NoInsert);
    SMidiMeterD->setGeometry(162, 40, 70, 24);
    for (const char* item : MetreDenominatorItems)
        SMidiMeterD->addItem(item);

    auto* tempo = new QGroupBox("Tempo", parent);
    tempo->setGeometry(x, y + 120, 522, 60);
    SMidiTempo = new TQuorSpinEdit(tempo);
    SMidiTempo->setGeometry(12, 24, 80, 24);
    SMidiTempo->setRange(30, 250);
    SMidiTempo->SetPrecision(0);
    PlaceLabel(tempo, "Quaters per minute", 104, 28);
}

// Goes by the text, not currentIndex(), because typed text need not move the current index of an
// editable box.
int MeterDenominatorIndexOf(const QComboBox& box) {
    return MetreDenominatorIndex(box.currentText().toStdString());
}

TMidiPropertyForm::TMidiPropertyForm(QWidget* owner) : TBasicOptions(owner) {
    SetHelpContext(HelpContextNumber);
    auto* copyright = new QGroupBox("Copyright String", Content());
    copyright->setGeometry(12, 8, 522, 60);
    CopyrightEdit = new QLineEdit(copyright);
    CopyrightEdit->setGeometry(12, 24, 498, 24);
    PlaceSongGroups(Content(), 12, 78);
    CopyrightHint = new QLabel(Content());
    CopyrightHint->setGeometry(12, 260, 522, 30);
    RestrictToEightBitText(*CopyrightEdit, *CopyrightHint);
}

void TMidiPropertyForm::LoadControls(const TSongPropertyControls& v) {
    CopyrightEdit->setText(FromEightBitText(v.Copyright));
    SMidiKey->setCurrentIndex(v.KeyIndex);
    // Both calls are needed: Qt ignores unchecking the checked button of an exclusive pair, so the
    // call that passes true does the switching.
    SMidiMinor->setChecked(v.Minor);
    SMidiMajor->setChecked(!v.Minor);
    SMidiTempo->SetValue(v.Tempo);
    SMidiMeterU->SetValue(v.Numerator);
    SMidiMeterD->setCurrentIndex(v.DenominatorIndex);
    if (v.DenominatorIndex < 0) SMidiMeterD->setEditText("");
}

TSongPropertyControls TMidiPropertyForm::ReadControls() const {
    TSongPropertyControls v;
    v.Copyright = ToEightBitText(CopyrightEdit->text());
    v.KeyIndex = SMidiKey->currentIndex();
    v.Minor = SMidiMinor->isChecked();
    v.Numerator = SMidiMeterU->GetValue();
    v.DenominatorIndex = MeterDenominatorIndexOf(*SMidiMeterD);
    v.Tempo = SMidiTempo->GetValue();
    return v;
}

void TMidiPropertyForm::Prime(const TPtr<TNotes>& notes) {
    FNotes = notes;
    LoadControls(SongPropertyControlsOf(*notes));
    // Read back from the controls instead of kept from the loaded values, so that any adjustment a
    // control makes on loading doesn't count as an edit.
    FPrimed = ReadControls();
}

void TMidiPropertyForm::Release() {
    FNotes.Release();
    setWindowTitle("");
}

void TMidiPropertyForm::OKBtnClick() {
    double value = 0;
    // Checked before ReadControls, which throws on text that can't be converted; a failure leaves
    // the dialog open. The value itself is not used.
    if (!SMidiMeterU->ReadValue(value) || !SMidiTempo->ReadValue(value)) return;
    if (!IsEightBitText(CopyrightEdit->text())) {
        CopyrightHint->show();
        return;
    }
    if (FNotes && ApplySongPropertyEdits(*FNotes, FPrimed, ReadControls()))
        accept();
    else
        reject();
}

void TMidiPropertyForm::DefaultBtnClick() {
    if (!FNotes) return;
    // Changes only the controls; FPrimed stays, so OK still compares with what was shown at
    // opening.
    LoadControls(DefaultSongPropertyControls(GlobalAlgData(), FNotes->Copyright));
}

bool ExecuteMidiPropertyDialog(const TPtr<TNotes>& notes, const std::string& name) {
    if (!notes) return false;
    TMidiPropertyForm& form = DialogForm<TMidiPropertyForm>();
    form.setWindowTitle(FromFileName(name) + QStringLiteral(" properties"));
    form.Prime(notes);
    const bool ok = form.exec() == QDialog::Accepted;
    // Runs after either result, so the form doesn't hold its share of the notes once the dialog
    // has closed.
    form.Release();
    return ok;
}

bool ShowMidiProperties(const TPtr<TNotes>& notes, const std::string& name) {
    return ExecuteMidiPropertyDialog(notes, name);
}
