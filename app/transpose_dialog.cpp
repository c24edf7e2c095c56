/*
 * Asks for one whole number, either a transposition or a velocity change, with a single form that
 * holds a panel for each question. A Prime method picks the panel and resets its value, exec shows
 * the form, and the matching Collect method reads the number after OK. Validate decides which
 * field to check by the panel that is showing, so priming must come before exec.
 */
#include "app/transpose_dialog.h"

#include <cmath>

#include "app/dialog_forms.h"

namespace {

QWidget* MakePanel(QWidget* parent, const QString& caption, TQuorSpinEdit*& spin, double min,
                   double max, const QString& unit) {
    auto* panel = new QWidget(parent);
    // The panels cover the same area above the buttons, so no more than one may be shown at a
    // time.
    panel->setGeometry(0, 0, 400, 185 - TButtonBarDialog::ButtonPanelHeight);
    PlaceLabel(panel, caption, 60, 48);
    spin = new TQuorSpinEdit(panel);
    spin->setGeometry(190, 44, 81, 24);
    spin->setRange(min, max);
    spin->SetPrecision(0);
    spin->SetIncrement(1);
    if (!unit.isEmpty()) PlaceLabel(panel, unit, 280, 48);
    return panel;
}

int ReadTruncated(const TQuorSpinEdit* spin) {
    try {
        // Cuts towards zero: 2.7 gives 2 and -2.7 gives -2.
        return static_cast<int>(std::trunc(spin->GetValue()));
    } catch (const std::invalid_argument&) {
        return 0; // refused by Validate before this is read
    }
}

} // namespace

TNotePropertyForm::TNotePropertyForm(QWidget* owner) : TSmallDialog(owner, TPlacement::Owner) {
    setWindowTitle("Transposition");
    HelpBtn()->hide();
    TransposePanel = MakePanel(Content(), "Transpose by", TransposeSpin, -36, 36, "semitones");
    PanelRelativeVelocity =
        MakePanel(Content(), "Change velocity by", RelativeVelocitySpin, -127, 127, "");
    InstrumentPanel = new QWidget(Content());
    InstrumentPanel->setGeometry(0, 0, 400, 185 - ButtonPanelHeight);
    PlaceLabel(InstrumentPanel, "GM Patch (Instrument):", 40, 48);
    GMPatchBox = new QComboBox(InstrumentPanel);
    GMPatchBox->setGeometry(190, 44, 170, 24);
    HideAllPanels();
}

void TNotePropertyForm::HideAllPanels() {
    TransposePanel->hide();
    PanelRelativeVelocity->hide();
    InstrumentPanel->hide();
}

void TNotePropertyForm::PrimeTranspose() {
    setWindowTitle("Transpose");
    // Hiding all panels first removes the one a previous question may have left showing. The focus
    // goes to the field last, once its panel is shown.
    HideAllPanels();
    TransposeSpin->SetValue(0);
    TransposePanel->show();
    TransposeSpin->setFocus();
}

void TNotePropertyForm::PrimeVelocityChange() {
    setWindowTitle("Change Velocity");
    HideAllPanels();
    RelativeVelocitySpin->SetValue(0);
    PanelRelativeVelocity->show();
    RelativeVelocitySpin->setFocus();
}

int TNotePropertyForm::CollectTranspose() const {
    return ReadTruncated(TransposeSpin);
}

int TNotePropertyForm::CollectVelocityChange() const {
    return ReadTruncated(RelativeVelocitySpin);
}

bool TNotePropertyForm::Validate() {
    double value = 0;
    // isVisibleTo asks whether the panel would show along with the form, even if the form itself
    // is not on screen. A hidden panel is skipped, so unreadable text left in its field cannot
    // block OK.
    if (TransposePanel->isVisibleTo(this) && !TransposeSpin->ReadValue(value)) return false;
    if (PanelRelativeVelocity->isVisibleTo(this) && !RelativeVelocitySpin->ReadValue(value))
        return false;
    return true;
}

bool ExecuteTransposeDialog(int8_t& semitones) {
    TNotePropertyForm& form = DialogForm<TNotePropertyForm>();
    form.PrimeTranspose();
    if (form.exec() != QDialog::Accepted) return false;
    // The field's range of -36 to 36 fits int8_t. On Cancel the caller's value is left alone.
    semitones = static_cast<int8_t>(form.CollectTranspose());
    return true;
}

bool ExecuteVelocityChangeDialog(int& amount) {
    TNotePropertyForm& form = DialogForm<TNotePropertyForm>();
    form.PrimeVelocityChange();
    if (form.exec() != QDialog::Accepted) return false;
    amount = form.CollectVelocityChange();
    return true;
}
