#include "app/input_string_dialog.h"

#include <QShowEvent>

#include "app/dialog_forms.h"

TInputStringForm::TInputStringForm(QWidget* owner) : TSmallDialog(owner) {
    LabelMessage = PlaceLabel(Content(), "", 25, 24, 349, 25);
    LabelMessage->setAlignment(Qt::AlignCenter);
    EditString = new QLineEdit(Content());
    EditString->setGeometry(25, 60, 349, 28);
}

void TInputStringForm::Prime(const std::string& caption, const std::string& prompt, const std::string& text,
                             int helpContext) {
    SetHelpContext(helpContext);
    setWindowTitle(QString::fromStdString(caption));
    LabelMessage->setText(QString::fromStdString(prompt));
    EditString->setText(QString::fromStdString(text));
    EditString->selectAll();
}

std::string TInputStringForm::Collect() const { return EditString->text().toStdString(); }

void TInputStringForm::showEvent(QShowEvent* event) {
    TSmallDialog::showEvent(event);
    EditString->setFocus();
}

bool ExecuteInputStringDialog(const std::string& caption, const std::string& prompt, std::string& text,
                              int helpContext) {
    TInputStringForm& form = DialogForm<TInputStringForm>();
    form.Prime(caption, prompt, text, helpContext);
    if (form.exec() != QDialog::Accepted) return false;
    text = form.Collect();
    return true;
}
