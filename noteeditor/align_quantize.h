#pragma once
// Align Onsets Left, Align Ends, Quantize and the relative velocity change: each changes the
// times or levels of every selected note and records one step. The window keeps one TNEAlign and
// one TNERelativeOperation; their protocol slots do nothing, their methods do the work.

#include <cstdint>

#include "core/bars.h"
#include "core/note.h"
#include "noteeditor/edit_operations.h"

class TNoteEditorDialogs;

// A bar takes part in quantizing when the next bar follows it by 11026..220499 samples.
constexpr uint32_t QuantizeMinBarSpan = 11026;
constexpr uint32_t QuantizeMaxBarSpan = 220499;

// The time t snapped to the grid that divides the bar around it into n equal steps; the step is
// written out (0 where no grid applies: bars out of limits, before the first or after the last).
uint32_t QuantizeTime(const TBars& bars, uint32_t t, int n, uint32_t& step);

// The three rules on one working copy. Afterwards the copy's end is always after its start.
void QuantizeOnset(const TBars& bars, TSimpleNote& copy, int n);
void QuantizeEnd(const TBars& bars, TSimpleNote& copy, int n);
void QuantizeOnsetAndEnd(const TBars& bars, TSimpleNote& copy, int n);

using TQuantizeRule = void (*)(const TBars&, TSimpleNote&, int);

// Steps per bar of the metre for the note value 1/n: numerator * n / 2^exponent (n in 4/4).
int StepsPerBar(int numerator, int exponent, int n);

class TNEAlign : public TNEOperation {
public:
    static constexpr const char* NoValidBarsText =
        "There are no valid bars to perform quantization; place bar lines first.";
    static constexpr const char* QuantizeErrorCaption = "Quantize Error";

    TNEAlign(TNECurrentState* state, TNoteEditorDialogs* dialogs)
        : TNEOperation(state), Dialogs(dialogs) {}

    bool Begin() override { return false; }
    bool Apply() override { return false; }
    void Commit() override {}

    void AlignOnsets();
    void AlignEnds();
    // False (after the message box) when the selection's range has no bar fit for quantizing;
    // true otherwise, also when the dialog is cancelled.
    bool Quantize();
    bool HasValidBars() const;
    // n is the number of steps per bar.
    void ApplyQuantizeRule(TQuantizeRule rule, int n);

    TNoteEditorDialogs* Dialogs;

private:
    // The bars from the last one at or before the selection's earliest start to the first one
    // after its latest end.
    TBars SelectionBars() const;
};

class TNERelativeOperation : public TNEOperation {
public:
    TNERelativeOperation(TNECurrentState* state, TNoteEditorDialogs* dialogs)
        : TNEOperation(state), Dialogs(dialogs) {}

    bool Begin() override { return false; }
    bool Apply() override { return false; }
    void Commit() override {}

    // Asks the difference and applies it.
    void Run();
    void ApplyVelocity(int32_t d);

    TNoteEditorDialogs* Dialogs;
    int32_t Delta = 0;
};

// The copy's velocity moved by the operation's Delta, limited to 1..127, written back as a level.
void ChangeVelocity(const TNERelativeOperation& op, TSimpleNote& copy);
