// The spin edit's number rules without a widget.

#include "controls/spin_rules.h"

#include <gtest/gtest.h>

#include "support/error_text.h"

TEST(SpinRules, LimitingAndTheRangeSetters) {
    EXPECT_EQ(CheckSpinValue({0, 0}, -1e9), -1e9); // Min == Max: no limit
    EXPECT_EQ(CheckSpinValue({0, 0}, 40), 40);
    EXPECT_EQ(CheckSpinValue({1, 32}, 40), 32);
    EXPECT_EQ(CheckSpinValue({1, 32}, 0.5), 1);
    EXPECT_EQ(CheckSpinValue({1, 32}, 7.5), 7.5);
    // The single setters clamp against the other bound: Min 10 before Max 600 stays 0.
    EXPECT_EQ(ClampedSpinMin({0, 0}, 10), 0);
    EXPECT_EQ(ClampedSpinMax({0, 0}, 600), 600);
    // A maximum below the minimum stops at the minimum, so 5 becomes 10.
    EXPECT_EQ(ClampedSpinMax({10, 600}, 5), 10);
}

// The precision is the fixed number of decimals, with rounding and no grouping of thousands.
// Negative zero loses its sign, so the field never shows "-0.00".
TEST(SpinRules, Formatting) {
    struct Case {
        double x;
        int precision;
        char separator;
        const char* text;
    } cases[] = {
        {10, 2, '.', "10.00"},
        {10, 0, '.', "10"},
        {97.25, 0, '.', "97"},
        {2.5, 1, ',', "2,5"},
        {-0.0, 2, '.', "0.00"},
        {1.23456789123, 4, '.', "1.2346"},
        {123456.7891, 2, '.', "123456.79"},
        {-36, 0, '.', "-36"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatSpinValue(c.x, c.precision, c.separator), c.text) << c.x;
}

// Blanks around the number, a leading plus and an exponent are accepted. Only the given separator
// counts, so "1,5" fails when it is a point.
TEST(SpinRules, ParsingAndItsError) {
    EXPECT_EQ(ParseSpinText("40", '.'), 40);
    EXPECT_EQ(ParseSpinText(" -3.5 ", '.'), -3.5);
    EXPECT_EQ(ParseSpinText("+2,5", ','), 2.5);
    EXPECT_EQ(ParseSpinText("1e2", '.'), 100);
    // The message quotes the text as typed, even when that is empty.
    for (const char* bad : {"-", "1-", "", "1.2.3", "abc", "1,5", "1e"})
        EXPECT_EQ(ErrorOf([&] { ParseSpinText(bad, '.'); }),
                  std::string("'") + bad + "' is not a valid floating point value");
}

TEST(SpinRules, TypedCharacters) {
    // The fields are the present text, the separator, whether the editor is enabled and whether
    // empty is allowed.
    const TSpinCharContext plain{"10", '.', true, false};
    EXPECT_TRUE(IsValidSpinChar(plain, '5'));
    // Signs are accepted wherever they are typed, here after "10"; a misplaced one such as "1-" is
    // refused only by ParseSpinText.
    EXPECT_TRUE(IsValidSpinChar(plain, '-'));
    EXPECT_TRUE(IsValidSpinChar(plain, '+'));
    EXPECT_TRUE(IsValidSpinChar(plain, '.'));                      // the first separator
    EXPECT_FALSE(IsValidSpinChar({"1.5", '.', true, false}, '.')); // only once
    EXPECT_FALSE(IsValidSpinChar(plain, 'a'));
    EXPECT_FALSE(IsValidSpinChar(plain, ' '));
    EXPECT_TRUE(IsValidSpinChar({"10", '.', true, true}, ' ')); // AllowEmpty takes a blank
    EXPECT_TRUE(IsValidSpinChar(plain, 8));                     // backspace
    EXPECT_FALSE(IsValidSpinChar(plain, 13));                   // carriage return
    const TSpinCharContext locked{"10", '.', false, false};
    EXPECT_FALSE(IsValidSpinChar(locked, '5'));
    EXPECT_FALSE(IsValidSpinChar(locked, 8));
    EXPECT_TRUE(IsValidSpinChar(locked, 3)); // Ctrl+C still works
    // An allowed blank is accepted even with the editor disabled.
    EXPECT_TRUE(IsValidSpinChar({"10", '.', false, true}, ' '));
}
