/*
 * Moves the times of selected notes onto a grid that divides the bars, lines up their starts or
 * ends and shifts their velocities. QuantizeTime finds the grid point for one time and reports the
 * step there; the three quantize rules use that step to keep a note from collapsing, and Set
 * writes the result. The operations change the group's copies between Begin and Commit, with
 * Status set to Changed before the commit. Quantize leads up to this by checking the bars, asking
 * for the choice and turning it into steps per bar.
 */
#include "noteeditor/align_quantize.h"

#include <algorithm>

#include "core/note_container.h"
#include "noteeditor/editor_dialogs.h"
#include "noteeditor/editor_state.h"
#include "noteeditor/note_group.h"

uint32_t QuantizeTime(const TBars& bars, uint32_t t, int n, uint32_t& step) {
    // Stays 0 on the paths that have no full grid around t, which tells the callers that there is
    // no step to move on by.
    step = 0;
    // A step needs the distance between two bars, and n is a divisor below.
    if (bars.size() < 2 || n < 1) return t;
    const auto next = bars.upper_bound(t);
    if (next == bars.end()) {
        // At or after the last bar: snap back onto it within half a step of the bar before.
        const uint32_t a = std::prev(next)->first;
        const uint32_t s = (a - std::prev(next, 2)->first) / static_cast<uint32_t>(n);
        // With the last two bars at 0 and 800 and n 4, the step is 200: time 899 goes back to 800,
        // while 900 stays.
        return static_cast<uint64_t>(t) < static_cast<uint64_t>(a) + s / 2 ? a : t;
    }
    if (next == bars.begin()) {
        // Before the first bar; signed, so a first bar near 0 still catches times before it.
        const uint32_t a = next->first;
        const uint32_t s = (std::next(next)->first - a) / static_cast<uint32_t>(n);
        // With the first two bars at 1000 and 1800 and n 4, time 901 goes to 1000, while 900
        // stays.
        return static_cast<int64_t>(a) - static_cast<int64_t>(s / 2) < static_cast<int64_t>(t) ? a
                                                                                               : t;
    }
    const uint32_t prev = std::prev(next)->first;
    const uint32_t span = next->first - prev;
    // A bar outside these limits gives no grid and its times are left alone; neighbouring bars are
    // judged separately.
    if (span < QuantizeMinBarSpan || span > QuantizeMaxBarSpan) return t;
    const uint32_t s = span / static_cast<uint32_t>(n);
    // Happens when the bar has fewer time units than steps, and would divide by zero below.
    if (s == 0) return t;
    uint32_t q = (t - prev) / s;
    const uint32_t r = (t - prev) % s;
    // For an accepted bar from 0 to 44100 with n 4, the step is 11025 and its half 5512: time
    // 16537 has remainder 5512 and goes to 11025, while 16538 goes to 22050.
    if (r > s / 2) ++q; // a tie goes to the earlier grid point
    step = s;
    return prev + q * s;
}

namespace {

uint32_t Q(const TBars& bars, uint32_t t, int n, uint32_t& step) {
    return QuantizeTime(bars, t, n, step);
}

uint32_t Q(const TBars& bars, uint32_t t, int n) {
    uint32_t unused;
    return QuantizeTime(bars, t, n, unused);
}

// A collapsed note (the grid before the first bar has no step to move on by) gets one step, or
// one sample, of length.
void Set(TSimpleNote& copy, uint32_t start, uint32_t end, uint32_t step) {
    if (end <= start) end = start + std::max<uint32_t>(step, 1);
    copy.SetStart(start);
    copy.SetEnd(end);
}

} // namespace

void QuantizeOnset(const TBars& bars, TSimpleNote& copy, int n) {
    const uint32_t s = copy.Time();
    uint32_t e = copy.EndTime();
    uint32_t ss, se = 0;
    const uint32_t qs = Q(bars, s, n, ss);
    // The end is touched only when the moved onset has reached it by less than a step. With step
    // 100, a note 60..90 gets onset 100; its end also snaps to 100 and then moves a step on,
    // giving 100..200. A note 130..190 becomes 100..190 and keeps its end. Without a step the
    // condition cannot hold.
    if (e <= qs && qs < e + ss) {
        uint32_t qe = Q(bars, e, n, se);
        if (qe <= qs && qs < qe + ss) qe = Q(bars, qe + se, n);
        e = qe;
    }
    Set(copy, qs, e, ss ? ss : se);
}

void QuantizeEnd(const TBars& bars, TSimpleNote& copy, int n) {
    const uint32_t s = copy.Time();
    uint32_t se;
    uint32_t qe = Q(bars, copy.EndTime(), n, se);
    // An end that lands on or before the unmoved start goes one step further: with step 100, a
    // note 110..140 first gets end 100, then 200.
    if (qe <= s && s < qe + se) qe = Q(bars, qe + se, n);
    Set(copy, s, qe, se);
}

void QuantizeOnsetAndEnd(const TBars& bars, TSimpleNote& copy, int n) {
    const uint32_t s = copy.Time();
    const uint32_t e = copy.EndTime();
    uint32_t ss, se;
    uint32_t qs = Q(bars, s, n, ss);
    uint32_t qe = Q(bars, e, n, se);
    // Both edges met at one grid point, so an edge is sent to the point on its other side if it
    // had moved inwards. With step 100, 60..90 becomes 0..100, 110..140 becomes 100..200 and
    // 60..140 becomes 0..200. An onset that moved up within a bar lay over half a step past the
    // earlier point, so the subtraction stays above that point.
    if (qs == qe) {
        if (qs > s) qs = Q(bars, s - ss / 2, n);
        if (qe < e) qe = Q(bars, e + se / 2, n);
    }
    Set(copy, qs, qe, ss ? ss : se);
}

int StepsPerBar(int numerator, int exponent, int n) {
    // Keeps the shift within its valid range; 0 tells the caller that there is no usable grid.
    if (exponent < 0 || exponent > 30) return 0;
    // The choice n counts parts of a whole note and the bar is numerator / 2^exponent of one. With
    // n 4, 6/8 gives 6 x 4 / 8 = 3 steps; with n 2, 3/8 gives 6 / 8, cut to 0.
    return static_cast<int>(static_cast<int64_t>(numerator) * n / (int64_t{1} << exponent));
}

// ---------------------------------------------------------------- TNEAlign

void TNEAlign::AlignOnsets() {
    // The slots are stubs, so the edges the step restores on undo are saved here.
    TNEOperation::Begin();
    TNoteGroup& g = State->Group();
    if (g.HasSeveral()) {
        // Taken as a number before the loop, because the loop changes the copies that the group is
        // asked about.
        const uint32_t t = g.FirstNote()->Time();
        for (auto& [key, e] : g.Copies)
            e.Copy.SetTime(t);
    }
    Status = OperationStatus::Changed;
    TNEOperation::Commit();
}

void TNEAlign::AlignEnds() {
    TNEOperation::Begin();
    TNoteGroup& g = State->Group();
    if (g.HasSeveral()) {
        // The latest end in the group is the target, read before the copies change.
        const uint32_t end = g.LastEndingNote()->EndTime();
        for (auto& [key, e] : g.Copies)
            e.Copy.SetEnd(end);
    }
    Status = OperationStatus::Changed;
    TNEOperation::Commit();
}

TBars TNEAlign::SelectionBars() const {
    const TNoteGroup& g = State->Group();
    // The first and last note are asked for below and need a group that is not empty.
    if (g.Order.empty()) return {};
    // The rules know no bars but these, so times before the first or after the last of them take
    // the edge branches of QuantizeTime.
    return State->DocumentNotes()->Bars.CopyRange(g.FirstNote()->Time(),
                                                  g.LastEndingNote()->EndTime());
}

bool TNEAlign::HasValidBars() const {
    const TBars bars = SelectionBars();
    if (bars.size() < 2) return false;
    for (auto it = std::next(bars.begin()); it != bars.end(); ++it) {
        const uint32_t span = it->first - std::prev(it)->first;
        // One usable pair of neighbouring bars is enough; the rules leave times within unusable
        // bars where they are.
        if (span >= QuantizeMinBarSpan && span <= QuantizeMaxBarSpan) return true;
    }
    return false;
}

void TNEAlign::ApplyQuantizeRule(TQuantizeRule rule, int n) {
    TNoteGroup& g = State->Group();
    if (g.Empty()) return;
    TNEOperation::Begin();
    // Taken once before the loop, so that notes already moved do not shift the grid for the rest.
    const TBars bars = SelectionBars();
    if (bars.empty()) return;
    for (auto& [key, e] : g.Copies)
        rule(bars, e.Copy, n);
    Status = OperationStatus::Changed;
    TNEOperation::Commit();
}

bool TNEAlign::Quantize() {
    if (!State->CanChangeNotes()) return true; // no dialog for an edit that would be refused
    if (!HasValidBars()) {
        if (Dialogs) Dialogs->ShowMessage(NoValidBarsText, QuantizeErrorCaption);
        // False is returned for missing bars alone; a refused edit, a cancelled dialog or too
        // coarse a grid returns true.
        return false;
    }
    const TNotes& notes = *State->DocumentNotes();
    TQuantizeChoice choice;
    if (!Dialogs || !Dialogs->AskQuantize(notes.Numerator, notes.DenominatorExponent, choice))
        return true;
    // The grid follows the metre: a quarter in 3/4 gives three steps per bar.
    const int steps = StepsPerBar(notes.Numerator, notes.DenominatorExponent, choice.Steps);
    // The chosen step is longer than the whole bar, so there is no grid to apply.
    if (steps < 1) return true;
    TQuantizeRule rule = choice.Onsets && choice.Ends ? QuantizeOnsetAndEnd
                         : choice.Onsets              ? QuantizeOnset
                                                      : QuantizeEnd;
    ApplyQuantizeRule(rule, steps);
    return true;
}

// ---------------------------------------------------------------- velocity

void ChangeVelocity(const TNERelativeOperation& op, TSimpleNote& copy) {
    const int v = VelocityFromLevel(copy.Level);
    // The sum is taken in 64 bits so that an extreme change cannot overflow. The lower limit is 1
    // because a note-on with velocity 0 acts as a note-off: 60 with change -80 gives 1, and with
    // +100 it gives 127.
    const int w = static_cast<int>(std::clamp<int64_t>(int64_t{v} + op.Delta, 1, 127));
    copy.Level = LevelFromVelocity(w);
}

void TNERelativeOperation::Run() {
    if (!State->CanChangeNotes()) return; // no dialog for an edit that would be refused
    int amount = 0;
    if (Dialogs && Dialogs->AskVelocityChange(amount)) ApplyVelocity(amount);
}

void TNERelativeOperation::ApplyVelocity(int32_t d) {
    TNEOperation::Begin();
    // Must be set before the loop, since ChangeVelocity reads the amount from the operation.
    Delta = d;
    for (TSimpleNote* copy : State->Group().Order)
        ChangeVelocity(*this, *copy);
    Status = OperationStatus::Changed;
    TNEOperation::Commit();
}
