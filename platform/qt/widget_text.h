#pragma once
// How the program's stored bytes meet widgets, one way for each kind of text.
//
// 8-bit text (copyright and other song texts, track names) is bytes without a code page, as the
// files hold them. In a widget each byte is one character (Latin-1), so a text the user does not
// touch keeps its bytes, and an edited one keeps every byte that was not changed. A character
// above U+00FF has no byte: fields of such text refuse it and say why, nothing is replaced.
//
// File names (document titles, preset names) are the file system's bytes, shown in its own
// encoding as the file dialogs show them.

#include <QString>
#include <string>

class QLabel;
class QLineEdit;
class QValidator;

QString FromEightBitText(const std::string& bytes);
// Only for text that IsEightBitText accepts; a field restricted below never holds other text.
std::string ToEightBitText(const QString& text);
bool IsEightBitText(const QString& text);

// Shown beside a field of 8-bit text when a character was refused.
extern const char* const EightBitTextHint;

// The field refuses, typed or pasted, any text with a character above U+00FF (the rest of the
// field stays as it was); the hint label is shown at each refusal and hidden again by the next
// accepted edit or by a text set by the program. Answers the validator (owned by the edit), so
// that a field used for other text too can take it off and put it back.
QValidator* RestrictToEightBitText(QLineEdit& edit, QLabel& hint);

QString FromFileName(const std::string& bytes);
std::string ToFileName(const QString& name);
