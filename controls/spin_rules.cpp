/*
 * Handles the numbers of a numeric input field as free functions that keep no state: limiting to a
 * range, number to text, text to number, and a filter for typed characters. Formatting and parsing
 * both work with '.' inside and swap the caller's separator in or out, so the two need the same
 * one. Parsing applies no range; limiting is a separate call.
 */
#include "controls/spin_rules.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

double CheckSpinValue(const TSpinRange& range, double x) {
    if (range.Min == range.Max) return x;
    if (x < range.Min) return range.Min;
    if (x > range.Max) return range.Max;
    return x;
}

// Clamps even while Min equals Max: on 0..0 a new minimum of 5 becomes 0, so the maximum has to be
// raised first.
double ClampedSpinMin(const TSpinRange& range, double x) {
    return x <= range.Max ? x : range.Max;
}

double ClampedSpinMax(const TSpinRange& range, double x) {
    return x >= range.Min ? x : range.Min;
}

std::string FormatSpinValue(double x, int precision, char decimalSeparator) {
    if (precision < 0) precision = 0;
    if (precision > 18) precision = 18;
    char buffer[64];
    // Round to ten significant digits first, then show the wanted decimals.
    std::snprintf(buffer, sizeof buffer, "%.9e", x);
    // At 4 decimals 12345678.9123 becomes 12345678.91 here and is shown as 12345678.9100.
    double rounded = std::strtod(buffer, nullptr);
    if (rounded == 0) rounded = 0; // no "-0.00"
    // Tests the rounded value, so 9999999999.9, which rounds up to 1e10, takes the exponent form.
    if (std::fabs(rounded) >= 1e10 || !std::isfinite(rounded))
        std::snprintf(buffer, sizeof buffer, "%.9E", rounded);
    else
        std::snprintf(buffer, sizeof buffer, "%.*f", precision, rounded);
    std::string text = buffer;
    if (decimalSeparator != '.')
        for (char& c : text)
            if (c == '.') c = decimalSeparator;
    return text;
}

double ParseSpinText(const std::string& text, char decimalSeparator) {
    auto fail = [&]() -> double {
        throw std::invalid_argument("'" + text + "' is not a valid floating point value");
    };
    size_t i = 0, n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    while (n > i && text[n - 1] == ' ')
        --n;
    std::string plain;
    size_t j = i;
    if (j < n && (text[j] == '+' || text[j] == '-')) plain += text[j++];
    bool digits = false, separator = false;
    for (; j < n; ++j) {
        const char c = text[j];
        if (c >= '0' && c <= '9') {
            digits = true;
            plain += c;
        } else if (c == decimalSeparator && !separator) {
            separator = true;
            plain += '.';
        } else {
            break;
        }
    }
    if (!digits) return fail();
    if (j < n && (text[j] == 'e' || text[j] == 'E')) {
        plain += 'e';
        ++j;
        if (j < n && (text[j] == '+' || text[j] == '-')) plain += text[j++];
        bool expDigits = false;
        for (; j < n && text[j] >= '0' && text[j] <= '9'; ++j) {
            expDigits = true;
            plain += text[j];
        }
        if (!expDigits) return fail();
    }
    // Whatever stopped the scan is still unread here: a second separator, a letter or an inner
    // blank refuses the whole text.
    if (j != n) return fail();
    const double value = std::strtod(plain.c_str(), nullptr);
    // An exponent too large, as in 1e999, gives infinity and is refused.
    if (!std::isfinite(value)) return fail();
    return value;
}

bool IsValidSpinChar(const TSpinCharContext& context, char32_t ch) {
    if (ch == static_cast<unsigned char>(context.DecimalSeparator))
        return context.Text.find(context.DecimalSeparator) == std::string::npos;
    bool valid =
        ch == '+' || ch == '-' || (ch >= '0' && ch <= '9') || (ch >= 1 && ch <= 31 && ch != 13);
    if (!context.EditorEnabled && (ch >= 32 || ch == 8)) valid = false;
    if (ch == 32) valid = context.AllowEmpty;
    return valid;
}
