/*
 * Converts stored bytes to and from QString and keeps a line edit to text that has a byte for each
 * character, so that reading the field back with ToEightBitText loses nothing.
 */
#include "platform/qt/widget_text.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QValidator>

namespace {

// Typed keys, pastes and drops all pass here, so the hint is shown from here too.
class TEightBitValidator : public QValidator {
public:
    TEightBitValidator(QLineEdit* edit, QLabel* hint) : QValidator(edit), FHint(hint) {}
    State validate(QString& input, int& /*pos*/) const override {
        if (IsEightBitText(input)) return Acceptable;
        if (FHint) FHint->show();
        return Invalid;
    }

private:
    // The edit owns the validator but not the label, so the label may go first; the pointer then
    // reads null and validate skips the hint.
    QPointer<QLabel> FHint;
};

} // namespace

const char* const EightBitTextHint =
    "Only 8-bit (Latin-1) characters can be stored in this text; that character was refused.";

QString FromEightBitText(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string ToEightBitText(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

bool IsEightBitText(const QString& text) {
    // Characters beyond U+FFFF arrive as two surrogates, both above 0xFF, so they are refused too;
    // empty text passes.
    for (const QChar c : text)
        if (c.unicode() > 0xFF) return false;
    return true;
}

QValidator* RestrictToEightBitText(QLineEdit& edit, QLabel& hint) {
    auto* validator = new TEightBitValidator(&edit, &hint);
    edit.setValidator(validator);
    hint.setText(QString::fromLatin1(EightBitTextHint));
    hint.setWordWrap(true);
    hint.hide();
    // A refused edit leaves the text unchanged and emits no textChanged, so the hint stays up
    // until a real change.
    QObject::connect(&edit, &QLineEdit::textChanged, &hint, &QLabel::hide);
    return validator;
}

QString FromFileName(const std::string& bytes) {
    return QFile::decodeName(bytes.c_str());
}

std::string ToFileName(const QString& name) {
    return QFile::encodeName(name).toStdString();
}
