#pragma once
// The numeric field of every dialog: a line of text read as a real number, with arrows, limits,
// a step and a number of decimals.

#include <QAbstractSpinBox>
#include <string>

#include "controls/spin_rules.h"

class TQuorSpinEdit : public QAbstractSpinBox {
    Q_OBJECT

public:
    explicit TQuorSpinEdit(QWidget* parent = nullptr);

    // The text as a number, limited to the range; an empty text reads as MinValue when AllowEmpty
    // is set. Throws std::invalid_argument "'<text>' is not a valid floating point value".
    double GetValue() const;
    // The text of the limited value, with Precision decimals.
    void SetValue(double x);
    double CheckValue(double x) const { return CheckSpinValue({FMinValue, FMaxValue}, x); }

    // Both limits at once; use it instead of the single setters, which clamp against the other.
    void setRange(double min, double max);
    void SetMinValue(double x);
    void SetMaxValue(double x);
    double MinValue() const { return FMinValue; }
    double MaxValue() const { return FMaxValue; }
    // Zero is ignored.
    void SetIncrement(double x);
    double Increment() const { return FIncrement; }
    void SetPrecision(int precision);
    int Precision() const { return FPrecision; }
    void SetAllowEmpty(bool allow) { FAllowEmpty = allow; }
    bool AllowEmpty() const { return FAllowEmpty; }
    // Without the editor the arrows still step, but nothing is typed, pasted or cut.
    void SetEditorEnabled(bool enabled);
    bool EditorEnabled() const { return FEditorEnabled; }

    virtual bool IsValidChar(char32_t ch) const;
    virtual void UpClick();
    virtual void DownClick();

    // For a dialog's OK: the value, or false after showing the conversion error (caption "Error")
    // with the focus put back into the field.
    bool ReadValue(double& value);

    using QAbstractSpinBox::lineEdit;
    QString text() const;
    void setText(const QString& text);

    // Wide enough for the widest value the limits and decimals allow, in the current font.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

signals:
    // The text changed, by the user or by the program.
    void Changed();

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    char DecimalSeparator() const;

    double FMinValue = 0;
    double FMaxValue = 0;
    double FIncrement = 1;
    bool FEditorEnabled = true;
    int FPrecision = 2;
    bool FAllowEmpty = false;
};
