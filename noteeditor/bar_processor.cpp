/*
 * Changes the bar map and pushes an entry with the old and new bar for each edit, so that a step
 * can be replayed either way. The public edits wrap the recording primitives in a group of their
 * own unless an outer group is open, in which case their entries join that one. Undo and Redo work
 * on the map directly and record nothing. The focus methods use the positions in the entries to
 * tell whether a step's bars are in view, or to bring them there.
 */
#include "noteeditor/bar_processor.h"

#include <algorithm>
#include <vector>

#include "core/note_container.h"
#include "noteeditor/editor_state.h"

namespace {

TBarRecord::Bar Entry(const TBar& b) {
    return {b.Position, b.Number, b.Beats};
}
TBar Value(const TBarRecord::Bar& b) {
    return {b.Position, b.Number, b.Beats};
}

} // namespace

TBarProcessor::TBarProcessor(TPtr<TNotes> notes, TNECurrentState* state, TUndoProcessor* manager)
    : TUndoStack<TBarRecord>(manager), FNotes(std::move(notes)), FState(state) {}

TBars& TBarProcessor::Bars() const {
    return FNotes->Bars;
}

void TBarProcessor::BeginGroupUnlessOuter() {
    if (!FOuterGroup) BeginGroup();
}

void TBarProcessor::EndGroupUnlessOuter() {
    if (!FOuterGroup) EndGroup();
}

// Outer groups do not nest: a second call while one is open changes nothing, and the first
// EndOuterGroup closes the group for all callers.
void TBarProcessor::BeginOuterGroup() {
    if (!FOuterGroup) BeginGroup();
    FOuterGroup = true;
}

void TBarProcessor::EndOuterGroup() {
    FOuterGroup = false;
    EndGroup();
}

void TBarProcessor::AddBarRecorded(const TBar& bar) {
    Bars().AddBar(bar);
    // The bar is read back from the map, so the entry holds it as the map now has it, and Redo
    // adds that one again.
    TBar added = bar;
    Bars().FindBar(bar.Position, added);
    PushEntry({KindInserted, Entry(added), Entry(added)});
}

// Records even when no bar stood there: the end of a bar drag removes the moved bar itself and
// records the bar as it stood before the drag.
void TBarProcessor::RemoveBarRecorded(const TBar& bar) {
    Bars().RemoveBar(bar.Position);
    PushEntry({KindRemoved, Entry(bar), Entry(bar)});
}

void TBarProcessor::RecordChange(const TBar& oldBar, const TBar& newBar) {
    PushEntry({KindChanged, Entry(oldBar), Entry(newBar)});
}

void TBarProcessor::InsertBar(const TBar& bar) {
    BeginGroupUnlessOuter();
    // Signed window, so it does not wrap near time 0. The bar at time 0 is the piece's first
    // bar line: a bar inserted less than the window after it leaves it in place (one inserted
    // at 0 itself replaces its beats like any bar it lands on).
    const int64_t p = bar.Position;
    const int64_t low = p - InsertWindow;
    const int64_t high = p + InsertWindow;
    // For a bar at 1000 the loop collects those at 560 to 1440; for one at 300 it starts at 1,
    // sparing the bar at 0. They are collected first because removing them during the walk would
    // invalidate the iterator.
    std::vector<TBar> close;
    TBars& bars = Bars();
    for (auto it =
             bars.lower_bound(static_cast<uint32_t>(std::max<int64_t>(low + 1, p == 0 ? 0 : 1)));
         it != bars.end() && static_cast<int64_t>(it->first) < high; ++it)
        close.push_back({it->first, it->second.Number, it->second.Beats});
    for (const TBar& b : close)
        RemoveBarRecorded(b);
    if (!bars.count(bar.Position)) AddBarRecorded(bar);
    EndGroupUnlessOuter();
}

void TBarProcessor::RemoveBar(const TBar& bar) {
    BeginGroupUnlessOuter();
    RemoveBarRecorded(bar);
    EndGroupUnlessOuter();
}

// Only records: the map is left alone here, since applying the change again would look for a bar
// at a position it has already left.
void TBarProcessor::ChangeBar(const TBar& oldBar, const TBar& newBar) {
    BeginGroupUnlessOuter();
    RecordChange(oldBar, newBar);
    EndGroupUnlessOuter();
}

// The bar at a stays and the one at b goes: with a = 1000 and b = 2000, bars at 1001 to 2000 are
// removed. An empty or reversed range returns before a group is opened.
void TBarProcessor::RemoveBarsInRange(uint32_t a, uint32_t b) {
    if (a >= b) return;
    BeginGroupUnlessOuter();
    std::vector<TBar> inRange;
    TBars& bars = Bars();
    for (auto it = bars.upper_bound(a); it != bars.end() && it->first <= b; ++it)
        inRange.push_back({it->first, it->second.Number, it->second.Beats});
    for (const TBar& bar : inRange)
        RemoveBarRecorded(bar);
    EndGroupUnlessOuter();
}

void TBarProcessor::Undo() {
    TBars& bars = Bars();
    UndoWalk([&](TBarRecord& e) {
        switch (e.Kind) {
        case KindInserted:
            bars.RemoveBar(e.NewBar.Position);
            break;
        case KindRemoved:
            bars.AddBar(Value(e.OldBar));
            break;
        case KindChanged:
            // The bar is looked up where it stands now and given its old values: after a move from
            // 1000 to 1200, undo finds it at 1200 and puts it back at 1000.
            bars.ChangeBar(e.NewBar.Position, Value(e.OldBar));
            break;
        default:
            break;
        }
    });
}

void TBarProcessor::Redo() {
    TBars& bars = Bars();
    RedoWalk([&](TBarRecord& e) {
        switch (e.Kind) {
        case KindInserted:
            bars.AddBar(Value(e.NewBar));
            break;
        case KindRemoved:
            bars.RemoveBar(e.OldBar.Position);
            break;
        case KindChanged:
            // Here the lookup is by the old position, because undo has put the bar back there.
            bars.ChangeBar(e.OldBar.Position, Value(e.NewBar));
            break;
        default:
            break;
        }
    });
}

bool TBarProcessor::IsUndoInFocus() {
    bool seen = false;
    ForEachInUndoStep([&](const TBarRecord& e) {
        // The old position is tested because that is where undo will show its effect; it differs
        // from the new one only for a changed bar. Without a view state the answer is false.
        seen = FState && FState->IsTimeVisible(static_cast<int32_t>(e.OldBar.Position));
        return !seen;
    });
    return seen;
}

bool TBarProcessor::IsRedoInFocus() {
    bool seen = false;
    ForEachInRedoStep([&](const TBarRecord& e) {
        // Redo leaves a changed bar at its new position, so that is the place to look for.
        seen = FState && FState->IsTimeVisible(static_cast<int32_t>(e.NewBar.Position));
        return !seen;
    });
    return seen;
}

void TBarProcessor::FocusUndo() {
    if (!FState) return;
    ForEachInUndoStep([&](const TBarRecord& e) {
        const auto t = static_cast<int32_t>(e.OldBar.Position);
        FState->CenterOnTime(t);
        // True asks for the next entry, so the view settles on the first bar that centring really
        // brings into sight.
        return !FState->IsTimeVisible(t);
    });
}

void TBarProcessor::FocusRedo() {
    if (!FState) return;
    ForEachInRedoStep([&](const TBarRecord& e) {
        // Mirrors FocusUndo, but centres on the place the bar will have after the redo.
        const auto t = static_cast<int32_t>(e.NewBar.Position);
        FState->CenterOnTime(t);
        return !FState->IsTimeVisible(t);
    });
}
