/*
 * Edits a floating-point number whose only storage is the line's text: GetValue parses it and
 * passes it through CheckValue, and SetValue checks, formats and replaces it. Typed keys are
 * filtered in keyPressEvent, and steps go through UpClick and DownClick. Text that does not parse
 * raises std::invalid_argument, which each caller here handles in its own way: setters and focus
 * loss leave the text alone, steps beep, and ReadValue tells the user.
 */
#include "controls/spin_edit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <algorithm>

#include "core/message_box.h"

TQuorSpinEdit::TQuorSpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setKeyboardTracking(true);
    lineEdit()->setText("0");
    // textChanged also fires for text set from code, so Changed follows SetValue as well as
    // typing. Connecting after the initial "0" keeps construction silent.
    connect(lineEdit(), &QLineEdit::textChanged, this, &TQuorSpinEdit::Changed);
}

char TQuorSpinEdit::DecimalSeparator() const {
    const QString point = locale().decimalPoint();
    // The parsing and formatting helpers take a single char, so a separator that is longer or not
    // ASCII falls back to '.'.
    return point.size() == 1 && point[0].unicode() < 128 ? static_cast<char>(point[0].unicode())
                                                         : '.';
}

QSize TQuorSpinEdit::sizeHint() const {
    ensurePolished();
    const QFontMetrics fm(fontMetrics());
    // Every digit counted as the font's widest, so any value up to the limits fits.
    QChar widest = u'0';
    for (char16_t d = u'1'; d <= u'9'; ++d)
        if (fm.horizontalAdvance(QChar(d)) > fm.horizontalAdvance(widest)) widest = QChar(d);
    int w = 0;
    // Either limit can be the wider one: from -100 to 99, the minimum has the sign and the extra
    // digit.
    for (double limit : {FMinValue, FMaxValue}) {
        QString shown =
            QString::fromStdString(FormatSpinValue(limit, FPrecision, DecimalSeparator()));
        for (QChar& c : shown)
            if (c.isDigit()) c = widest;
        w = std::max(w, fm.horizontalAdvance(shown));
    }
    // The line's own margins and the cursor.
    w += 2 * 2 + 2;
    // The style adds its frame and buttons around the content size.
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    const QSize content(w, lineEdit()->sizeHint().height());
    return style()->sizeFromContents(QStyle::CT_SpinBox, &option, content, this);
}

QSize TQuorSpinEdit::minimumSizeHint() const {
    return sizeHint();
}

QString TQuorSpinEdit::text() const {
    return lineEdit()->text();
}

void TQuorSpinEdit::setText(const QString& text) {
    lineEdit()->setText(text);
}

double TQuorSpinEdit::GetValue() const {
    const std::string current = text().toStdString();
    // Where empty is allowed it reads as the minimum; otherwise the empty text goes to the parser
    // like any other.
    if (current.empty() && FAllowEmpty) return FMinValue;
    return CheckValue(ParseSpinText(current, DecimalSeparator()));
}

void TQuorSpinEdit::SetValue(double x) {
    setText(QString::fromStdString(FormatSpinValue(CheckValue(x), FPrecision, DecimalSeparator())));
}

void TQuorSpinEdit::setRange(double min, double max) {
    FMinValue = min;
    // A reversed range collapses to its minimum: setRange(10, 5) gives 10 to 10.
    FMaxValue = max < min ? min : max;
    updateGeometry();
    if (text().isEmpty()) return;
    try {
        // The text follows the new range, so what is shown is what is read.
        const double raw = ParseSpinText(text().toStdString(), DecimalSeparator());
        // Compares the number as typed, because GetValue would return it already checked and hide
        // the difference. A text already in range is not rewritten.
        if (raw != CheckValue(raw)) SetValue(raw);
    } catch (const std::invalid_argument&) {
        // A text that is no number stays for the dialog's OK to report.
    }
}

void TQuorSpinEdit::SetMinValue(double x) {
    FMinValue = ClampedSpinMin({FMinValue, FMaxValue}, x);
    updateGeometry();
    try {
        if (GetValue() < FMinValue) SetValue(FMinValue);
    } catch (const std::invalid_argument&) {
    }
}

void TQuorSpinEdit::SetMaxValue(double x) {
    FMaxValue = ClampedSpinMax({FMinValue, FMaxValue}, x);
    updateGeometry();
    try {
        if (GetValue() > FMaxValue) SetValue(FMaxValue);
    } catch (const std::invalid_argument&) {
    }
}

void TQuorSpinEdit::SetIncrement(double x) {
    // A zero step is ignored and the old one kept. A negative one is accepted and swaps the
    // directions of up and down.
    if (x != 0) FIncrement = x;
}

void TQuorSpinEdit::SetPrecision(int precision) {
    if (precision == FPrecision) return;
    FPrecision = precision;
    updateGeometry();
    try {
        // Formats the current number again with the new precision. The early return above spares
        // the typed text when nothing changes.
        SetValue(GetValue());
    } catch (const std::invalid_argument&) {
    }
}

void TQuorSpinEdit::SetEditorEnabled(bool enabled) {
    // Only the inner line becomes read-only here. UpClick and DownClick ask the spin box's own
    // isReadOnly(), so stepping still works with typing turned off.
    FEditorEnabled = enabled;
    // Also closes the line's own context menu paths (paste, cut, delete).
    lineEdit()->setReadOnly(!enabled || isReadOnly());
}

bool TQuorSpinEdit::IsValidChar(char32_t ch) const {
    return IsValidSpinChar({text().toStdString(), DecimalSeparator(), FEditorEnabled, FAllowEmpty},
                           ch);
}

void TQuorSpinEdit::UpClick() {
    if (isReadOnly()) {
        QApplication::beep();
        return;
    }
    try {
        // The step starts from the checked value and SetValue checks the result again, so repeated
        // steps cannot leave the range.
        SetValue(GetValue() + FIncrement);
    } catch (const std::invalid_argument&) {
        QApplication::beep();
    }
}

void TQuorSpinEdit::DownClick() {
    if (isReadOnly()) {
        QApplication::beep();
        return;
    }
    try {
        SetValue(GetValue() - FIncrement);
    } catch (const std::invalid_argument&) {
        QApplication::beep();
    }
}

// On failure value is left untouched, and the focus and selection return to the text so the user
// can retype it at once.
bool TQuorSpinEdit::ReadValue(double& value) {
    try {
        value = GetValue();
        return true;
    } catch (const std::invalid_argument& e) {
        ShowErrorText(e.what());
        setFocus();
        selectAll();
        return false;
    }
}

// At most one of the loops runs, depending on the sign. Each step is checked separately.
void TQuorSpinEdit::stepBy(int steps) {
    for (; steps > 0; --steps)
        UpClick();
    for (; steps < 0; ++steps)
        DownClick();
}

// Accepts everything so that the base class never rejects or corrects the text; checking happens
// on key presses and when the value is read.
QValidator::State TQuorSpinEdit::validate(QString&, int&) const {
    return QValidator::Acceptable;
}

void TQuorSpinEdit::fixup(QString&) const {}

QAbstractSpinBox::StepEnabled TQuorSpinEdit::stepEnabled() const {
    return StepUpEnabled | StepDownEnabled;
}

void TQuorSpinEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up:
        UpClick();
        event->accept();
        return;
    case Qt::Key_Down:
        DownClick();
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // Dialog keys: the dialog's default or cancel button acts.
        event->ignore();
        return;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        if (!FEditorEnabled) {
            QApplication::beep();
            event->accept();
            return;
        }
        QAbstractSpinBox::keyPressEvent(event);
        return;
    default:
        break;
    }
    // Must come before the modifier test below, which would hand Ctrl+V and Ctrl+X to the base
    // class even with the editor disabled. The event is accepted either way, so it does not travel
    // on to the parent.
    if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut)) {
        if (FEditorEnabled && !isReadOnly()) QAbstractSpinBox::keyPressEvent(event);
        event->accept();
        return;
    }
    const QString typed = event->text();
    const bool command =
        event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Shortcuts, control characters and keys without text, such as Left or Home, keep their usual
    // handling.
    if (typed.size() != 1 || command || typed[0].unicode() < 32) {
        QAbstractSpinBox::keyPressEvent(event);
        return;
    }
    char32_t ch = typed[0].unicode();
    // Either key types the locale's separator: with a decimal comma, '.' enters ','. This must
    // precede IsValidChar, which is given that same separator.
    if (ch == ',' || ch == '.') ch = static_cast<unsigned char>(DecimalSeparator());
    event->accept();
    if (!IsValidChar(ch) || isReadOnly()) {
        QApplication::beep();
        return;
    }
    // Replaces any selected text, and the resulting textChanged reaches Changed.
    lineEdit()->insert(QString(QChar(static_cast<char16_t>(ch))));
}

void TQuorSpinEdit::focusOutEvent(QFocusEvent* event) {
    QAbstractSpinBox::focusOutEvent(event);
    // Writing the value back would fill an empty line with the minimum, so fields that may be
    // empty are left as typed.
    if (FAllowEmpty) return;
    try {
        SetValue(GetValue());
    } catch (const std::invalid_argument&) {
        // Kept as typed: the dialog's OK reports it and stays open.
    }
}
