#pragma once
// Asks the new length of the piece in seconds.

#include "app/small_dialog.h"
#include "controls/spin_edit.h"

class TEditLengthForm : public TSmallDialog {
    Q_OBJECT

public:
    static constexpr int HelpContextNumber = 20820;
    static constexpr double MinSeconds = 1;
    static constexpr double MaxSeconds = 10000;

    explicit TEditLengthForm(QWidget* owner = nullptr);

    void Prime(double seconds);
    // The spin edit's value limited to 1..10000.
    double Collect() const;

    TQuorSpinEdit* LengthSpin;

protected:
    bool Validate() override;
};

// Offers seconds; on OK seconds := the entered length (1..10000) and true.
bool ExecuteEditLengthDialog(double& seconds);
