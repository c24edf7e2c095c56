#pragma once
// The note values the Quantize dialog offers, and which of them divide a bar of a metre evenly.

#include <array>
#include <string>
#include <vector>

struct TQuantizeStep {
    const char* Name;
    int Step; // divisions of a whole note
};

// Half to "32th"; the triplet of the 32nd exists by name but is never offered.
inline constexpr int QuantizeStepCount = 9;
extern const std::array<TQuantizeStep, QuantizeStepCount> QuantizeSteps;
inline constexpr const char* QuantizeTripletOf32ndName = "32th Triplet";

// Whether the bar numerator / 2^exponent is a whole number of steps of the index: numerator *
// step divisible by 2^exponent. False for an index outside the list; any exponent is safe.
bool IsQuantizeStepAllowed(int index, int numerator, int exponent);

struct TQuantizeStepList {
    std::vector<std::string> Items; // the name, or "[" + name + "]" when not allowed
    int Selected = -1;              // the first allowed index; -1 when none is
};

TQuantizeStepList ListQuantizeSteps(int numerator, int exponent);
