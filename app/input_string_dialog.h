#pragma once
// Asks for one line of text.

#include <QLabel>
#include <QLineEdit>
#include <string>

#include "app/small_dialog.h"

// What the edited text is stored as: 8-bit text (a track name) or a file name (a preset).
enum class TInputTextKind { EightBit, FileName };

class TInputStringForm : public TSmallDialog {
    Q_OBJECT

public:
    explicit TInputStringForm(QWidget* owner = nullptr);

    void Prime(const std::string& caption, const std::string& prompt, const std::string& text,
               int helpContext, TInputTextKind kind);
    std::string Collect() const;

    QLabel* LabelMessage;
    QLineEdit* EditString;
    // Says why a character was refused (8-bit text only).
    QLabel* HintLabel;

protected:
    void showEvent(QShowEvent* event) override;
    bool Validate() override;

private:
    TInputTextKind FKind = TInputTextKind::EightBit;
    QValidator* FEightBit;
};

// Shows the dialog; on OK text := the edited text and true. Cancel, Esc and the close box give
// false and leave text as it was.
bool ExecuteInputStringDialog(const std::string& caption, const std::string& prompt,
                              std::string& text, int helpContext, TInputTextKind kind);
