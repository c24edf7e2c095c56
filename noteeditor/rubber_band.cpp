#include "noteeditor/rubber_band.h"

#include <algorithm>

#include "noteeditor/note_group.h"

TBandOrigin TRubberBand::ForgetOrigin() {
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
    if (FOrigin == TBandOrigin::Keyboard) {
        group.LeftEdge.SetTime(0);
        group.RightEdge.SetTime(pieceLength);
    } else if (FOrigin == TBandOrigin::TimeLine) {
        group.LeftEdge.SetTime(FAnchorTime);
        group.RightEdge.SetTime(FAnchorTime);
    }
}

void TRubberBand::SetEdgesWhileDragged(TNoteGroup& group, int32_t t) const {
    if (FOrigin == TBandOrigin::Keyboard) return;
    group.LeftEdge.SetTime(std::min(FAnchorTime, t));
    group.RightEdge.SetTime(std::max(FAnchorTime, t));
}

void TRubberBand::SetSelectionEdges(TBandOrigin origin, TNoteGroup& group, int32_t t1, int32_t t2,
                                    int32_t pieceLength) {
    if (origin == TBandOrigin::Keyboard) {
        group.LeftEdge.SetTime(0);
        group.RightEdge.SetTime(pieceLength);
    } else if (origin == TBandOrigin::TimeLine) {
        group.LeftEdge.SetTime(t1);
        group.RightEdge.SetTime(t2);
        if (TSimpleNote* first = group.FirstNote(); static_cast<int64_t>(first->Time()) < t1) group.LeftEdge.SetNote(first);
        if (TSimpleNote* last = group.LastEndingNote(); static_cast<int64_t>(last->EndTime()) > t2)
            group.RightEdge.SetNote(last);
    } else {
        group.LeftEdge.SetNote(group.FirstNote());
        group.RightEdge.SetNote(group.LastEndingNote());
    }
}
