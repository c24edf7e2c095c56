/*
 * Primes a form with caption, prompt and text, runs it modally and hands back the edited line when
 * it is accepted. The text kind passed to Prime decides the conversion in both directions and
 * whether the 8-bit check applies.
 */
#include "app/input_string_dialog.h"

#include <QShowEvent>

#include "app/dialog_forms.h"
#include "platform/qt/widget_text.h"

TInputStringForm::TInputStringForm(QWidget* owner) : TSmallDialog(owner) {
    LabelMessage = PlaceLabel(Content(), "", 25, 24, 349, 25);
    LabelMessage->setAlignment(Qt::AlignCenter);
    EditString = new QLineEdit(Content());
    EditString->setGeometry(25, 60, 349, 28);
    HintLabel = PlaceLabel(Content(), "", 25, 90, 349, 30);
    FEightBit = RestrictToEightBitText(*EditString, *HintLabel);
}

void TInputStringForm::Prime(const std::string& caption, const std::string& prompt,
                             const std::string& text, int helpContext, TInputTextKind kind) {
    SetHelpContext(helpContext);
    FKind = kind;
    setWindowTitle(QString::fromStdString(caption));
    LabelMessage->setText(QString::fromStdString(prompt));
    // Set on each call, because a form last used for 8-bit text would otherwise go on refusing
    // characters in a file name.
    EditString->setValidator(kind == TInputTextKind::EightBit ? FEightBit : nullptr);
    EditString->setText(kind == TInputTextKind::EightBit ? FromEightBitText(text)
                                                         : FromFileName(text));
    // Comes after setText, so the dialog does not open with a notice from an earlier use.
    HintLabel->hide();
    EditString->selectAll();
}

std::string TInputStringForm::Collect() const {
    return FKind == TInputTextKind::EightBit ? ToEightBitText(EditString->text())
                                             : ToFileName(EditString->text());
}

bool TInputStringForm::Validate() {
    // File names pass unchecked; 8-bit text that fails the check brings up the hint.
    if (FKind != TInputTextKind::EightBit || IsEightBitText(EditString->text())) return true;
    HintLabel->show();
    return false;
}

void TInputStringForm::showEvent(QShowEvent* event) {
    TSmallDialog::showEvent(event);
    // Otherwise a reused form could open with the focus on the button pressed last time.
    EditString->setFocus();
}

bool ExecuteInputStringDialog(const std::string& caption, const std::string& prompt,
                              std::string& text, int helpContext, TInputTextKind kind) {
    TInputStringForm& form = DialogForm<TInputStringForm>();
    form.Prime(caption, prompt, text, helpContext, kind);
    if (form.exec() != QDialog::Accepted) return false;
    text = form.Collect();
    return true;
}
