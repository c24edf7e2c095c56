#pragma once

// The close question of a document window. QMessageBox orders Yes, No, No to All, Cancel by the
// platform's layout; this question keeps Yes, No, Cancel, No to All, left to right.

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "platform/qt/user_prompts.h"

namespace platform {

class TSaveChangesDialog : public QDialog {
    Q_OBJECT
public:
    TSaveChangesDialog(const QString& text, int helpContext, QWidget* parent = nullptr);

    // The answer after exec(); Cancel also for Esc and the close box.
    TSaveQuestionAnswer Answer() const { return FAnswer; }
    // Left to right.
    QList<QPushButton*> Buttons() const { return FButtons; }
    QString Text() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Choose(TSaveQuestionAnswer answer);

    TSaveQuestionAnswer FAnswer = TSaveQuestionAnswer::Cancel;
    QList<QPushButton*> FButtons;
    QLabel* FLabel = nullptr;
    int FHelpContext = 0;
};

} // namespace platform
