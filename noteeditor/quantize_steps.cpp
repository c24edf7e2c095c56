/*
 * Tests which note values fit a bar a whole number of times and builds the list to show,
 * bracketing those that do not.
 */
#include "noteeditor/quantize_steps.h"

#include <cstdint>

const std::array<TQuantizeStep, QuantizeStepCount> QuantizeSteps = {{
    {"Half", 2},
    {"Half Triplet", 3},
    {"Quarter", 4},
    {"Quarter Triplet", 6},
    {"Eighth", 8},
    {"Eighth Triplet", 12},
    {"Sixteenth", 16},
    {"Sixteenth Triplet", 24},
    {"32th", 32},
}};

bool IsQuantizeStepAllowed(int index, int numerator, int exponent) {
    if (index < 0 || index >= QuantizeStepCount || exponent < 0) return false;
    // For 3/4 (numerator 3, exponent 2), step 8 gives 24, divisible by 4, while step 2 gives 6,
    // which is not.
    const int64_t product = int64_t{numerator} * QuantizeSteps[static_cast<size_t>(index)].Step;
    // 2^exponent beyond 62 bits divides no product of a byte numerator and a step (except 0).
    if (exponent > 62) return product == 0;
    return product % (int64_t{1} << exponent) == 0;
}

TQuantizeStepList ListQuantizeSteps(int numerator, int exponent) {
    TQuantizeStepList list;
    for (int i = 0; i < QuantizeStepCount; ++i) {
        const std::string name = QuantizeSteps[static_cast<size_t>(i)].Name;
        const bool allowed = IsQuantizeStepAllowed(i, numerator, exponent);
        list.Items.push_back(allowed ? name : "[" + name + "]");
        // Keeps the first hit only: for 3/4 that is index 2, Quarter.
        if (allowed && list.Selected < 0) list.Selected = i;
    }
    return list;
}
