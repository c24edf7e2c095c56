#pragma once
// A bar line dragged on the note area or the time line, and the bar hit test of both. The drag
// knows the bar, where it began, where it stands now and the places it may take; the editor core
// (TNoteEditor::StartBarDrag, MoveDraggedBar, FinishBarDrag) moves it with the pointer and
// records the drop as one undo step.

#include <cstdint>

#include "core/bars.h"

// The bar line hit at time t among the bars: the bar exactly at t, else the earliest strictly
// within BarHitRange of it.
bool BarHitAt(const TBars& bars, uint32_t t, TBar& bar);

class TBarDrag {
public:
    // A bar line is hit this close to the pointer's time.
    static constexpr int64_t BarHitRange = 110;
    // A dragged bar keeps this far from its neighbours; dropped on that guard it is removed.
    static constexpr int64_t BarGuard = 440;
    // The auto-scroll of a bar drag stops once the view shows this much beyond a limit.
    static constexpr int64_t LimitMargin = 770;

    // Takes hold of the bar at position; false when none stands there. The limits are BarGuard
    // inside its neighbours in the whole map, not only the visible bars (a bar just left of the
    // view must not be dragged onto or past an earlier bar), 0 and the piece length at the ends.
    bool Start(const TBars& bars, uint32_t position, int32_t pieceLength);
    // The place for the pointer's time: within the limits, and AtLimit tells whether it is on one.
    uint32_t PlaceFor(int32_t time);
    bool AtLimit() const { return FLimit != TLimit::None; }
    // On a limit: the time which, once in view, ends the auto-scroll there.
    int32_t LimitViewTime() const;
    // Moves the bar in the map to position; false when it stands there already.
    bool MoveTo(TBars& bars, uint32_t position);

    uint32_t Position() const { return FPosition; }
    bool Moved() const { return FPosition != FStart; }
    // A drop on a limit other than 0 and the piece length removes the bar.
    bool DropRemoves(int32_t pieceLength) const;
    // The bar as it stood when the drag began, and as it stands now.
    TBar BarBefore() const { return {FStart, FInfo.Number, FInfo.Beats}; }
    TBar BarNow() const { return {FPosition, FInfo.Number, FInfo.Beats}; }

private:
    enum class TLimit : uint8_t { None, Lower, Upper };
    uint32_t FPosition = 0;
    uint32_t FStart = 0;
    int64_t FLowerLimit = 0;
    int64_t FUpperLimit = 0;
    TLimit FLimit = TLimit::None;
    TBarInfo FInfo;
};
