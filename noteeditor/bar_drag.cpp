/*
 * Finds the bar near a time and keeps a dragged bar between two limits. Start fixes the limits
 * once from the neighbours, PlaceFor turns a pointer time into a permitted place and notes which
 * limit it met, and MoveTo carries the bar there in the map. Start must have succeeded before the
 * other methods mean anything.
 */
#include "noteeditor/bar_drag.h"

#include <algorithm>
#include <iterator>

bool BarHitAt(const TBars& bars, uint32_t t, TBar& bar) {
    auto found = bars.find(t);
    if (found == bars.end()) {
        // Signed 64-bit bounds keep a time near 0 from wrapping. For t = 1000 the bounds are 890
        // and 1110, both excluded, so bars at 891 to 1109 are hit.
        const int64_t low = std::max<int64_t>(int64_t{t} - TBarDrag::BarHitRange, 0);
        const int64_t high = int64_t{t} + TBarDrag::BarHitRange;
        found = bars.upper_bound(static_cast<uint32_t>(low));
        if (found != bars.end() && int64_t{found->first} >= high) found = bars.end();
    }
    if (found == bars.end()) return false;
    bar = {found->first, found->second.Number, found->second.Beats};
    return true;
}

bool TBarDrag::Start(const TBars& bars, uint32_t position, int32_t pieceLength) {
    const auto it = bars.find(position);
    if (it == bars.end()) return false;
    FPosition = FStart = position;
    FInfo = it->second;
    FLimit = TLimit::None;
    const auto next = std::next(it);
    // Neighbours at 10000 and 20000 give the limits 10440 and 19560.
    FUpperLimit = next == bars.end() ? int64_t{pieceLength} : int64_t{next->first} - BarGuard;
    FLowerLimit = it == bars.begin() ? 0 : int64_t{std::prev(it)->first} + BarGuard;
    // Neighbours closer than twice the guard leave the bar no room: it stays where it is.
    if (FLowerLimit > FUpperLimit) FLowerLimit = FUpperLimit = position;
    return true;
}

uint32_t TBarDrag::PlaceFor(int32_t time) {
    int64_t t = std::max(time, 0);
    if (t > FUpperLimit) {
        FLimit = TLimit::Upper;
        t = FUpperLimit;
    } else if (t < FLowerLimit) {
        FLimit = TLimit::Lower;
        t = FLowerLimit;
    } else {
        FLimit = TLimit::None;
    }
    return static_cast<uint32_t>(t);
}

int32_t TBarDrag::LimitViewTime() const {
    if (FLimit == TLimit::Upper)
        return static_cast<int32_t>(std::min<int64_t>(FUpperLimit + LimitMargin, INT32_MAX));
    return static_cast<int32_t>(FLowerLimit - LimitMargin);
}

bool TBarDrag::MoveTo(TBars& bars, uint32_t position) {
    if (position == FPosition) return false;
    // FPosition is the key under which the map holds the bar, so it must change together with the
    // map.
    bars.MoveBar(FPosition, position);
    FPosition = position;
    return true;
}

// With limits 10440 and 19560 a drop on either removes the bar. The length must be the one given
// to Start, or a last bar resting at the piece's end would count as dropped on a neighbour.
bool TBarDrag::DropRemoves(int32_t pieceLength) const {
    const int64_t p = FPosition;
    return (p == FLowerLimit && FLowerLimit != 0) ||
           (p == FUpperLimit && FUpperLimit != pieceLength);
}
