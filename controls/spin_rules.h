#pragma once
// The number rules of the spin edit, without a widget: limiting, the range setters, formatting
// and which typed characters are taken.

#include <stdexcept>
#include <string>

struct TSpinRange {
    double Min = 0;
    double Max = 0;
};

// x limited to the range; no limit while Min equals Max.
double CheckSpinValue(const TSpinRange& range, double x);
// The new minimum: x when it is not above Max, else Max.
double ClampedSpinMin(const TSpinRange& range, double x);
// The new maximum: x when it is not below Min, else Min.
double ClampedSpinMax(const TSpinRange& range, double x);

// Fixed notation of x rounded to 10 significant digits, with `precision` decimals and the given
// decimal separator; no group separators. Values of 10^10 and above, which fixed notation cannot
// show in 10 digits, are written in exponent form.
std::string FormatSpinValue(double x, int precision, char decimalSeparator);

// The text as a number: optional blanks, a sign, digits with at most one separator, an optional
// exponent. Throws std::invalid_argument "'<text>' is not a valid floating point value".
double ParseSpinText(const std::string& text, char decimalSeparator);

struct TSpinCharContext {
    std::string Text; // the text before the character
    char DecimalSeparator = '.';
    bool EditorEnabled = true;
    bool AllowEmpty = false;
};

// Whether a typed character (after "," and "." became the separator) goes into the text.
bool IsValidSpinChar(const TSpinCharContext& context, char32_t ch);
