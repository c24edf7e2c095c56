/*
 * Asks for a piece length in seconds: Prime offers the present one, Validate refuses text that is
 * no number, and Collect returns the result within the limits.
 */
#include "app/piece_length_dialog.h"

#include <QLabel>
#include <algorithm>

#include "app/dialog_forms.h"

TEditLengthForm::TEditLengthForm(QWidget* owner) : TSmallDialog(owner, TPlacement::Owner) {
    setWindowTitle("Resize Piece");
    SetHelpContext(HelpContextNumber);
    PlaceLabel(Content(), "Set Length to ", 80, 36);
    LengthSpin = new TQuorSpinEdit(Content());
    LengthSpin->setGeometry(180, 32, 101, 24);
    LengthSpin->setRange(MinSeconds, MaxSeconds);
    LengthSpin->SetIncrement(1);
    LengthSpin->SetPrecision(2);
    LengthSpin->SetValue(10);
    PlaceLabel(Content(), "s", 290, 36);
    QLabel* warning =
        PlaceLabel(Content(), "WARNING: This change is irreversible!", 0, 80, 400, 20);
    warning->setAlignment(Qt::AlignCenter);
    QFont bold = warning->font();
    bold.setBold(true);
    warning->setFont(bold);
}

void TEditLengthForm::Prime(double seconds) {
    LengthSpin->SetValue(seconds);
    LengthSpin->setFocus();
    // With the old value selected, typing replaces it at once.
    LengthSpin->selectAll();
}

double TEditLengthForm::Collect() const {
    try {
        // Limits the number again on reading, whatever the edit lets through: 0.5 gives 1 and
        // 20000 gives 10000.
        return std::clamp(LengthSpin->GetValue(), MinSeconds, MaxSeconds);
    } catch (const std::invalid_argument&) {
        return MinSeconds; // refused by Validate before this is read
    }
}

bool TEditLengthForm::Validate() {
    double value = 0;
    return LengthSpin->ReadValue(value);
}

// The caller's variable is written only after OK, so on Cancel it keeps its value.
bool ExecuteEditLengthDialog(double& seconds) {
    TEditLengthForm& form = DialogForm<TEditLengthForm>();
    form.Prime(seconds);
    if (form.exec() != QDialog::Accepted) return false;
    seconds = form.Collect();
    return true;
}
