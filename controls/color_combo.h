#pragma once
// A drop-down list of colours: "Custom..." (which asks for any colour) and the 16 standard
// colours. Colours are 0x00BBGGRR values, as the colour records store them.

#include <QColorDialog>
#include <QComboBox>
#include <QPointer>
#include <cstdint>
#include <functional>

using TColorValue = uint32_t;

QColor ColorFromValue(TColorValue value);
TColorValue ValueFromColor(const QColor& color);

class TColorCombo : public QComboBox {
    Q_OBJECT

public:
    explicit TColorCombo(QWidget* parent = nullptr);

    // Selects the colour (shown in the "Custom..." entry when it is none of the standard ones).
    void SetSelectedColor(TColorValue color);
    TColorValue GetSelectedColor() const;
    // The dialog "Custom..." opens; when none is set, one is made on first use, owned by the
    // combo's parent, and reused.
    void SetColorDialog(QColorDialog* dialog);
    QColorDialog* ColorDialog() const { return FColorDialog; }
    // Runs the colour dialog primed with the remembered colour; true when it was confirmed.
    bool PickCustomColor();

signals:
    // The user chose a colour (after "Custom..." only when the dialog was confirmed).
    void Select();

protected:
    // Shows the dialog modally; tests replace it.
    virtual bool ExecColorDialog(QColorDialog& dialog);

private:
    void ParentSelect(int index);
    void ShowColor(TColorValue color);

    QPointer<QColorDialog> FColorDialog;
    TColorValue FRemembered = 0;
    bool FPicking = false;
};
