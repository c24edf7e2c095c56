#pragma once
// Asks the quantization step and what to quantize. The two check boxes keep their state from one
// use to the next.

#include <QCheckBox>
#include <QComboBox>
#include <cstdint>

#include "app/small_dialog.h"
#include "noteeditor/editor_dialogs.h"

// In: the bar's metre. Out: which times to snap and the step in divisions of a whole note.
struct TQuantizeRequest {
    uint8_t Numerator = 4;
    uint8_t DenominatorExponent = 2;
    uint8_t QuantizeOnsets = 1;
    uint8_t QuantizeEnds = 1;
    int16_t Step = 2;
};

class TQuantizeForm : public TSmallDialog {
    Q_OBJECT

public:
    static constexpr int HelpContextNumber = 20830;
    static constexpr const char* NotDivisibleText = "Bar is not divisible by quantization step";
    static constexpr const char* NoActionText = "No quantization action is set";

    explicit TQuantizeForm(QWidget* owner = nullptr);

    // Lists the steps for the metre (those that do not divide the bar in brackets), selects the
    // first allowed one and keeps the metre for the OK check.
    void FillQuantizeSteps(uint8_t numerator, uint8_t exponent);
    void Collect(TQuantizeRequest& request) const;

    QComboBox* CBoxQuantize;
    QCheckBox* CBoxQuantizeBegins;
    QCheckBox* CBoxQuantizeEnds;

protected:
    bool Validate() override;

private:
    uint8_t FNumerator = 4;
    uint8_t FExponent = 2;
};

// Fills the list for the request's metre; on OK the request's flags and step and true.
bool ExecuteQuantizeDialog(TQuantizeRequest& request);
// The same for the editor's question: the metre of the document, the answer as the editor keeps
// it (Steps = the step, Onsets and Ends the two boxes). Cancel leaves the choice as it was.
bool ExecuteQuantizeDialog(int numerator, int exponent, TQuantizeChoice& choice);
