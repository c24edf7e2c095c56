// The bar lines under the mouse: hit test, bar drag and Delete Bar.

#include <algorithm>

#include "core/note_container.h"
#include "noteeditor/bar_processor.h"
#include "noteeditor/note_editor.h"

namespace {

// A dragged bar keeps this far from its neighbours; dropped on that guard it is removed.
constexpr int64_t BarGuard = 440;
// The auto-scroll of a bar drag stops once the view shows this much beyond a limit.
constexpr int64_t LimitMargin = 770;
// A bar line is hit this close to the pointer's time.
constexpr int64_t BarHitRange = 110;

}  // namespace

bool TNoteEditor::BarAtX(int32_t x, TBar& bar) const {
    const TBars& bars = State.VisibleBars;
    const auto t = static_cast<uint32_t>(TimeAtX(x));
    auto found = bars.find(t);
    if (found == bars.end()) {
        const int64_t low = std::max<int64_t>(int64_t{t} - BarHitRange, 0);
        const int64_t high = int64_t{t} + BarHitRange;
        found = bars.upper_bound(static_cast<uint32_t>(low));
        if (found != bars.end() && int64_t{found->first} >= high) found = bars.end();
    }
    if (found == bars.end()) return false;
    bar = {found->first, found->second.Number, found->second.Beats};
    return true;
}

bool TNoteEditor::BarAtXPosition(int32_t x, uint32_t& position) const {
    TBar bar;
    if (!BarAtX(x, bar)) return false;
    position = bar.Position;
    return true;
}

void TNoteEditor::StartBarDrag(uint32_t position) {
    const TBars& bars = Notes().Bars;
    const auto it = bars.find(position);
    if (it == bars.end() || !BarProcessor) return;
    SetEditorMode(ModeBarDrag);
    DraggedBarPosition = DraggedBarStart = position;
    DraggedBarInfo = it->second;
    BarAtLimit = false;
    // The neighbours in the whole bar map, not only the visible ones: a bar just left of the view
    // must not be dragged onto or past an earlier bar.
    const auto next = std::next(it);
    BarUpperLimit = next == bars.end() ? int64_t{PieceLength()} : int64_t{next->first} - BarGuard;
    BarLowerLimit = it == bars.begin() ? 0 : int64_t{std::prev(it)->first} + BarGuard;
    // Neighbours closer than twice the guard leave the bar no room: it stays where it is.
    if (BarLowerLimit > BarUpperLimit) BarLowerLimit = BarUpperLimit = position;
    UpdateCursor();
}

void TNoteEditor::MoveDraggedBar(int32_t time) {
    if (EditorMode != ModeBarDrag) return;
    int64_t t = std::max(time, 0);
    if (t > BarUpperLimit) {
        BarAtLimit = true;
        t = BarUpperLimit;
        if (IsTimeVisible(static_cast<int32_t>(std::min<int64_t>(BarUpperLimit + LimitMargin, INT32_MAX))))
            StopAutoScroll();
    } else if (t < BarLowerLimit) {
        BarAtLimit = true;
        t = BarLowerLimit;
        if (IsTimeVisible(static_cast<int32_t>(BarLowerLimit - LimitMargin))) StopAutoScroll();
    } else {
        BarAtLimit = false;
        UpdateAutoScrollHorizontal();
    }
    UpdateCursor();
    const auto position = static_cast<uint32_t>(t);
    if (position == DraggedBarPosition) return;
    Notes().Bars.MoveBar(DraggedBarPosition, position);
    DraggedBarPosition = position;
    UpdateVisibleBars();
    RepaintView();
}

void TNoteEditor::BarDragAtMouse() { MoveDraggedBar(TimeAtX(State.MouseX)); }

bool TNoteEditor::FinishBarDrag() {
    if (EditorMode != ModeBarDrag) return false;
    RestoreEditorMode();
    StopAutoScroll();
    UpdateCursor();
    if (DraggedBarPosition == DraggedBarStart) return false;
    const int64_t p = DraggedBarPosition;
    const bool removed = (p == BarLowerLimit && BarLowerLimit != 0) || (p == BarUpperLimit && BarUpperLimit != PieceLength());
    const TBar before{DraggedBarStart, DraggedBarInfo.Number, DraggedBarInfo.Beats};
    if (removed) {
        // The bar left its starting place; the step records its removal from there, so undo
        // brings it back where the drag began.
        Notes().Bars.RemoveBar(DraggedBarPosition);
        BarProcessor->RemoveBar(before);
    } else {
        BarProcessor->ChangeBar(before, {DraggedBarPosition, DraggedBarInfo.Number, DraggedBarInfo.Beats});
    }
    BarsChanged();
    return true;
}

bool TNoteEditor::DeleteBarUnderMouse() {
    CommandStarts();
    TBar bar;
    // After an undo the bar under the mouse may be gone: nothing is recorded then.
    if (!BarProcessor || !Notes().Bars.FindBar(State.BarUnderMouse.Position, bar)) return false;
    BarProcessor->RemoveBar(bar);
    BarUnderMouseFound = false;
    BarsChanged();
    return true;
}

void TNoteEditor::BarsChanged() {
    Document->Saved = 0;
    UpdateVisibleBars();
    InvalidateView();
}
