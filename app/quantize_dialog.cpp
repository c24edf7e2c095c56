/*
 * Runs the quantize dialog: fills the step list for a metre, checks the input on OK and copies the
 * answer out. ExecuteQuantizeDialog keeps the order FillQuantizeSteps, exec, Collect. Validate
 * judges the chosen step by the metre FillQuantizeSteps stored, so the list has to be filled
 * before the dialog is shown. The second overload wraps the first for callers with plain int
 * metres.
 */
#include "app/quantize_dialog.h"

#include <algorithm>

#include "app/dialog_forms.h"
#include "core/message_box.h"
#include "noteeditor/quantize_steps.h"

TQuantizeForm::TQuantizeForm(QWidget* owner) : TSmallDialog(owner) {
    setWindowTitle("Quantize Notes");
    SetHelpContext(HelpContextNumber);
    PlaceLabel(Content(), "Quantization Step:", 40, 20);
    CBoxQuantize = new QComboBox(Content());
    CBoxQuantize->setGeometry(180, 16, 170, 24);
    CBoxQuantizeBegins = new QCheckBox("Quantize Onsets", Content());
    CBoxQuantizeBegins->setGeometry(40, 56, 160, 22);
    // The boxes are set only here, at construction; neither FillQuantizeSteps nor the request's
    // flags touch them.
    CBoxQuantizeBegins->setChecked(true);
    CBoxQuantizeBegins->setToolTip("Note onsets will be quantized");
    CBoxQuantizeBegins->setStatusTip("Note onsets will be quantized");
    CBoxQuantizeEnds = new QCheckBox("Quantize Ends", Content());
    CBoxQuantizeEnds->setGeometry(40, 84, 160, 22);
    CBoxQuantizeEnds->setChecked(true);
    CBoxQuantizeEnds->setToolTip("Note ends will be quantized");
    CBoxQuantizeEnds->setStatusTip("Note ends will be quantized");
}

void TQuantizeForm::FillQuantizeSteps(uint8_t numerator, uint8_t exponent) {
    const TQuantizeStepList list = ListQuantizeSteps(numerator, exponent);
    // The form is used again, so the items of the previous metre must go first.
    CBoxQuantize->clear();
    for (const std::string& item : list.Items)
        CBoxQuantize->addItem(QString::fromStdString(item));
    CBoxQuantize->setCurrentIndex(list.Selected);
    FNumerator = numerator;
    FExponent = exponent;
}

bool TQuantizeForm::Validate() {
    // No selection counts as a step that does not divide the bar.
    if (!IsQuantizeStepAllowed(CBoxQuantize->currentIndex(), FNumerator, FExponent)) {
        ShowMessageBox("Error", NotDivisibleText);
        return false;
    }
    if (!CBoxQuantizeBegins->isChecked() && !CBoxQuantizeEnds->isChecked()) {
        ShowMessageBox("Error", NoActionText);
        return false;
    }
    return true;
}

void TQuantizeForm::Collect(TQuantizeRequest& request) const {
    const int index = CBoxQuantize->currentIndex();
    // List positions double as indexes into QuantizeSteps. Without a selection the index is -1 and
    // the request keeps the step it came with.
    if (index >= 0 && index < QuantizeStepCount)
        request.Step = static_cast<int16_t>(QuantizeSteps[static_cast<size_t>(index)].Step);
    request.QuantizeOnsets = CBoxQuantizeBegins->isChecked() ? 1 : 0;
    request.QuantizeEnds = CBoxQuantizeEnds->isChecked() ? 1 : 0;
}

bool ExecuteQuantizeDialog(TQuantizeRequest& request) {
    TQuantizeForm& form = DialogForm<TQuantizeForm>();
    form.FillQuantizeSteps(request.Numerator, request.DenominatorExponent);
    // Cancel returns before Collect, so the request stays unchanged.
    if (form.exec() != QDialog::Accepted) return false;
    form.Collect(request);
    return true;
}

bool ExecuteQuantizeDialog(int numerator, int exponent, TQuantizeChoice& choice) {
    TQuantizeRequest request;
    // Clamping before the cast keeps large values from wrapping: 256 becomes 255 instead of 0.
    request.Numerator = static_cast<uint8_t>(std::clamp(numerator, 0, 255));
    request.DenominatorExponent = static_cast<uint8_t>(std::clamp(exponent, 0, 255));
    if (!ExecuteQuantizeDialog(request)) return false;
    choice.Steps = request.Step;
    choice.Onsets = request.QuantizeOnsets != 0;
    choice.Ends = request.QuantizeEnds != 0;
    return true;
}
