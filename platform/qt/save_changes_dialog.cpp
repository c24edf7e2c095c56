#include "platform/qt/save_changes_dialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

#include "platform/qt/help_service.h"

namespace platform {

SaveChangesDialog::SaveChangesDialog(const QString& text, int helpContext, QWidget* parent)
    : QDialog(parent), helpContext_(helpContext) {
    setWindowTitle(QStringLiteral("Confirm"));
    auto* icon = new QLabel(this);
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this).pixmap(size, size));
    label_ = new QLabel(text, this);
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);

    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addWidget(label_, 1);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    const struct {
        const char* caption;
        SaveQuestionAnswer answer;
    } choices[] = {{"&Yes", SaveQuestionAnswer::Yes},
                   {"&No", SaveQuestionAnswer::No},
                   {"Cancel", SaveQuestionAnswer::Cancel},
                   {"N&o to All", SaveQuestionAnswer::NoToAll}};
    for (const auto& choice : choices) {
        auto* button = new QPushButton(QString::fromLatin1(choice.caption), this);
        button->setAutoDefault(false);
        const SaveQuestionAnswer answer = choice.answer;
        connect(button, &QPushButton::clicked, this, [this, answer] { choose(answer); });
        row->addWidget(button);
        buttons_.append(button);
    }
    row->addStretch(1);
    buttons_.front()->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(row);
}

QString SaveChangesDialog::text() const { return label_->text(); }

void SaveChangesDialog::choose(SaveQuestionAnswer answer) {
    answer_ = answer;
    if (answer == SaveQuestionAnswer::Cancel)
        reject();
    else
        accept();
}

void SaveChangesDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        currentHelpService().showContext(helpContext_);
        return;
    }
    // Esc and the close box land in reject() with the answer still Cancel.
    QDialog::keyPressEvent(event);
}

}  // namespace platform
