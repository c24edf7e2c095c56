#pragma once
// The rubber band in progress: which surface it began on, its anchor and its far corner, and
// what it does to the selection's time edges while it is dragged and when it ends. The editor
// core (TNoteEditor::BeginRubberBand, DragRubberBand, FinishRubberBand) drives it and selects
// the notes inside.

#include <cstdint>

class TNoteGroup;

// Where a rubber band began: the note area, the keyboard strip (all of the piece's time) or the
// time line (all keys).
enum class TBandOrigin : uint8_t { NoteArea = 0, Keyboard = 1, TimeLine = 2 };

class TRubberBand {
public:
    // The origin is recorded before the band begins and forgotten whenever it ends, whether or
    // not it selected anything.
    void RecordOrigin(TBandOrigin origin) { FOrigin = origin; }
    TBandOrigin ForgetOrigin();
    TBandOrigin Origin() const { return FOrigin; }
    bool IsFrom(TBandOrigin origin) const { return FOrigin == origin; }

    // The anchor (time and key) stays put when the view scrolls; the far corner is in note-area
    // pixels.
    void Begin(int32_t anchorTime, int32_t anchorKey, int32_t x, int32_t y);
    void MoveEnd(int32_t x, int32_t y);
    int32_t AnchorTime() const { return FAnchorTime; }
    int32_t AnchorKey() const { return FAnchorKey; }
    int32_t EndX() const { return FEndX; }
    int32_t EndY() const { return FEndY; }

    // The selection's edges as the band begins: a keyboard band spans the whole piece, a
    // time-line band starts at its anchor, a note-area band leaves them.
    void SetEdgesAtBegin(TNoteGroup& group, int32_t pieceLength) const;
    // While dragged to time t the edges span the anchor and t; a keyboard band keeps its own.
    void SetEdgesWhileDragged(TNoteGroup& group, int32_t t) const;
    // The edges of what a band of the origin selected over t1..t2: a keyboard band's are the
    // piece, a time-line band's are t1 and t2 unless a selected note reaches beyond them, a
    // note-area band's are bound to the first and the last ending note.
    static void SetSelectionEdges(TBandOrigin origin, TNoteGroup& group, int32_t t1, int32_t t2,
                                  int32_t pieceLength);

private:
    TBandOrigin FOrigin = TBandOrigin::NoteArea;
    int32_t FAnchorKey = 0;
    int32_t FAnchorTime = 0;
    int32_t FEndX = 0;
    int32_t FEndY = 0;
};
