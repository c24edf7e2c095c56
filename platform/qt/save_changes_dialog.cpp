/*
 * Asks a question with four buttons in a fixed order and turns the click into an answer. Each
 * button's click goes to Choose, which stores the answer before it ends the dialog, so the caller
 * reads it through Answer() once exec() has returned.
 */
#include "platform/qt/save_changes_dialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

#include "platform/qt/help_service.h"

namespace platform {

TSaveChangesDialog::TSaveChangesDialog(const QString& text, int helpContext, QWidget* parent)
    : QDialog(parent), FHelpContext(helpContext) {
    setWindowTitle(QStringLiteral("Confirm"));
    auto* icon = new QLabel(this);
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(
        style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this).pixmap(size, size));
    FLabel = new QLabel(text, this);
    // Left to guess the format, QLabel would treat a text that looks like HTML as markup and hide
    // its tags.
    FLabel->setTextFormat(Qt::PlainText);
    FLabel->setWordWrap(true);

    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addWidget(FLabel, 1);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    const struct {
        const char* caption;
        TSaveQuestionAnswer answer;
    } choices[] = {{"&Yes", TSaveQuestionAnswer::Yes},
                   {"&No", TSaveQuestionAnswer::No},
                   {"Cancel", TSaveQuestionAnswer::Cancel},
                   {"N&o to All", TSaveQuestionAnswer::NoToAll}};
    for (const auto& choice : choices) {
        auto* button = new QPushButton(QString::fromLatin1(choice.caption), this);
        // Buttons in a dialog are auto-default, so the default mark would move with the focus;
        // with this off it stays on the first button, Yes.
        button->setAutoDefault(false);
        const TSaveQuestionAnswer answer = choice.answer;
        connect(button, &QPushButton::clicked, this, [this, answer] { Choose(answer); });
        row->addWidget(button);
        FButtons.append(button);
    }
    row->addStretch(1);
    FButtons.front()->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(row);
}

QString TSaveChangesDialog::Text() const {
    return FLabel->text();
}

void TSaveChangesDialog::Choose(TSaveQuestionAnswer answer) {
    FAnswer = answer;
    // The result code only tells Cancel from the rest: Yes, No and No to All are all Accepted, so
    // callers need Answer() to tell them apart.
    if (answer == TSaveQuestionAnswer::Cancel)
        reject();
    else
        accept();
}

void TSaveChangesDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        CurrentHelpService().ShowContext(FHelpContext);
        return;
    }
    // Esc and the close box land in reject() with the answer still Cancel.
    QDialog::keyPressEvent(event);
}

} // namespace platform
