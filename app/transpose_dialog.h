#pragma once
// One form for the note changes that ask a number: transposition and the relative velocity
// change (a panel each; one shows at a time).

#include <QComboBox>
#include <QWidget>
#include <cstdint>

#include "app/small_dialog.h"
#include "controls/spin_edit.h"

class TNotePropertyForm : public TSmallDialog {
    Q_OBJECT

public:
    explicit TNotePropertyForm(QWidget* owner = nullptr);

    void HideAllPanels();
    // Caption, the panel and its spin edit at 0.
    void PrimeTranspose();
    void PrimeVelocityChange();
    // The shown spin edit's value truncated toward zero.
    int CollectTranspose() const;
    int CollectVelocityChange() const;

    QWidget* TransposePanel;
    TQuorSpinEdit* TransposeSpin;
    QWidget* PanelRelativeVelocity;
    TQuorSpinEdit* RelativeVelocitySpin;
    QWidget* InstrumentPanel; // never shown
    QComboBox* GMPatchBox;

protected:
    bool Validate() override;
};

// Semitones -36..36, starting at 0; true on OK.
bool ExecuteTransposeDialog(int8_t& semitones);
// A velocity difference -127..127, starting at 0; true on OK.
bool ExecuteVelocityChangeDialog(int& amount);
