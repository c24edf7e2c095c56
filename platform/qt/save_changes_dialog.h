#pragma once

// The close question of a document window. QMessageBox orders Yes, No, No to All, Cancel by the
// platform's layout; this question keeps Yes, No, Cancel, No to All, left to right.

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "platform/qt/user_prompts.h"

namespace platform {

class SaveChangesDialog : public QDialog {
    Q_OBJECT
public:
    SaveChangesDialog(const QString& text, int helpContext, QWidget* parent = nullptr);

    // The answer after exec(); Cancel also for Esc and the close box.
    SaveQuestionAnswer answer() const { return answer_; }
    // Left to right.
    QList<QPushButton*> buttons() const { return buttons_; }
    QString text() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void choose(SaveQuestionAnswer answer);

    SaveQuestionAnswer answer_ = SaveQuestionAnswer::Cancel;
    QList<QPushButton*> buttons_;
    QLabel* label_ = nullptr;
    int helpContext_ = 0;
};

}  // namespace platform
