// Which quantize steps the dialog offers for a metre.

#include "noteeditor/quantize_steps.h"

#include <gtest/gtest.h>

// Checks the list of nine quantize steps for a metre given as a numerator and a power of two, so
// 6/8 is passed as 6, 3: steps that do not fit are bracketed, and the first unbracketed one is
// selected.
TEST(QuantizeSteps, ListedAndSelectedPerMetre) {
    const std::vector<std::string> all = {
        "Half",      "Half Triplet",      "Quarter", "Quarter Triplet", "Eighth", "Eighth Triplet",
        "Sixteenth", "Sixteenth Triplet", "32th"};
    std::vector<std::string> threeFour = all;
    // In 3/4 a half goes 1.5 times into the bar, a half triplet 2.25 and a quarter triplet 4.5, so
    // these three are bracketed.
    for (int i : {0, 1, 3})
        threeFour[static_cast<size_t>(i)] = "[" + all[static_cast<size_t>(i)] + "]";
    struct Case {
        int numerator, exponent;
        std::vector<std::string> items;
        int selected;
    } cases[] = {
        {4, 2, all, 0},       // 4/4: everything, "Half"
        {3, 2, threeFour, 2}, // 3/4: "Quarter"
        {6, 3, threeFour, 2}, // 6/8: the same three bracketed
        {5, 0, all, 0},       // 5/1
    };
    for (const Case& c : cases) {
        const TQuantizeStepList list = ListQuantizeSteps(c.numerator, c.exponent);
        EXPECT_EQ(list.Items, c.items) << c.numerator << "/" << c.exponent;
        EXPECT_EQ(list.Selected, c.selected) << c.numerator << "/" << c.exponent;
    }
}

TEST(QuantizeSteps, DamagedMetresSelectNothingAndNeverOverflow) {
    // 1/2^6: no step of 32 divisions or fewer fits a bar of 1/64.
    const TQuantizeStepList list = ListQuantizeSteps(1, 6);
    EXPECT_EQ(list.Selected, -1);
    // Shifting by the width of the type or more is undefined in C++, so these exponents straddle
    // the 32 and 64 bit widths.
    for (int exponent : {31, 32, 63, 64, 255})
        EXPECT_FALSE(IsQuantizeStepAllowed(8, 255, exponent)) << exponent;
    // Valid step indices run from 0 to 8; one on either side is refused.
    EXPECT_FALSE(IsQuantizeStepAllowed(-1, 4, 2));
    EXPECT_FALSE(IsQuantizeStepAllowed(9, 4, 2));
    EXPECT_TRUE(IsQuantizeStepAllowed(8, 1, 5)); // 1/32 in "32th"
}
