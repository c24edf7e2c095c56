/*
 * Keeps a rubber band's origin, anchor and far corner, and sets the time edges of a note group
 * from them. The origin decides which edges change, so it has to be recorded before they are set.
 */
#include "noteeditor/rubber_band.h"

#include <algorithm>

#include "noteeditor/note_group.h"

namespace {

void FixEdges(TNoteGroup& group, int32_t left, int32_t right) {
    group.LeftEdge.SetTime(left);
    group.RightEdge.SetTime(right);
}

} // namespace

TBandOrigin TRubberBand::ForgetOrigin() {
    // Copied before the reset, so the caller still learns where the band began.
    const TBandOrigin origin = FOrigin;
    FOrigin = TBandOrigin::NoteArea;
    return origin;
}

void TRubberBand::Begin(int32_t anchorTime, int32_t anchorKey, int32_t x, int32_t y) {
    FAnchorKey = anchorKey;
    FAnchorTime = anchorTime;
    MoveEnd(x, y);
}

void TRubberBand::MoveEnd(int32_t x, int32_t y) {
    FEndX = x;
    FEndY = y;
}

void TRubberBand::SetEdgesAtBegin(TNoteGroup& group, int32_t pieceLength) const {
    if (FOrigin == TBandOrigin::Keyboard)
        FixEdges(group, 0, pieceLength);
    else if (FOrigin == TBandOrigin::TimeLine)
        FixEdges(group, FAnchorTime, FAnchorTime);
}

void TRubberBand::SetEdgesWhileDragged(TNoteGroup& group, int32_t t) const {
    // Dragging back past the anchor swaps the edges: anchor 500 and t = 300 give 300..500.
    if (FOrigin != TBandOrigin::Keyboard)
        FixEdges(group, std::min(FAnchorTime, t), std::max(FAnchorTime, t));
}

void TRubberBand::SetSelectionEdges(TBandOrigin origin, TNoteGroup& group, int32_t t1, int32_t t2,
                                    int32_t pieceLength) {
    if (origin == TBandOrigin::Keyboard) {
        FixEdges(group, 0, pieceLength);
    } else if (origin == TBandOrigin::TimeLine) {
        FixEdges(group, t1, t2);
        // Needs a group with notes, as the result is dereferenced. With t1 = 100, a note starting
        // at 80 takes over the left edge; the 64-bit cast keeps a negative t1 from comparing as a
        // huge unsigned time.
        if (TSimpleNote* first = group.FirstNote(); static_cast<int64_t>(first->Time()) < t1)
            group.LeftEdge.SetNote(first);
        if (TSimpleNote* last = group.LastEndingNote(); static_cast<int64_t>(last->EndTime()) > t2)
            group.RightEdge.SetNote(last);
    } else {
        group.LeftEdge.SetNote(group.FirstNote());
        group.RightEdge.SetNote(group.LastEndingNote());
    }
}
