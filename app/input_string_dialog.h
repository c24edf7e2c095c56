#pragma once
// Asks for one line of text.

#include <QLabel>
#include <QLineEdit>
#include <string>

#include "app/small_dialog.h"

class TInputStringForm : public TSmallDialog {
    Q_OBJECT

public:
    explicit TInputStringForm(QWidget* owner = nullptr);

    void Prime(const std::string& caption, const std::string& prompt, const std::string& text, int helpContext);
    std::string Collect() const;

    QLabel* LabelMessage;
    QLineEdit* EditString;

protected:
    void showEvent(QShowEvent* event) override;
};

// Shows the dialog; on OK text := the edited text and true. Cancel, Esc and the close box give
// false and leave text as it was.
bool ExecuteInputStringDialog(const std::string& caption, const std::string& prompt, std::string& text,
                              int helpContext);
