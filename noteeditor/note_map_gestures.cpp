/*
 * A press stores in the drag how far from the frame's centre it landed, and moves subtract that
 * offset before centring the editor's view.
 */
#include "noteeditor/note_map_gestures.h"

#include "noteeditor/note_editor.h"

bool IsInsideFrame(const TMapRect& frame, int32_t x, int32_t y) {
    // Right and bottom edges are outside, so an empty frame contains no point.
    return frame.Left <= x && x < frame.Right && frame.Top <= y && y < frame.Bottom;
}

void NoteMapMouseDown(TNoteEditor& editor, TNoteMapDrag& drag, const TNoteMapGeometry& map,
                      const TMapRect& frame, uint8_t button, uint8_t shift, int32_t x, int32_t y) {
    if (button == ButtonRight || editor.IsPlaying()) return;
    if (IsInsideFrame(frame, x, y)) {
        // With a frame from 100 to 140, a press at 110 stores -10; moving to 115 centres on 125,
        // so the frame shifts by 5 without jumping.
        drag.OffsetX = x - frame.Left - (frame.Right - frame.Left) / 2;
        drag.OffsetY = y - frame.Top - (frame.Bottom - frame.Top) / 2;
        return;
    }
    // The frame jumps to centre on the point.
    drag = {};
    // The view moves only if shift carries LeftButton, since the move handler tests that and not
    // the pressed button.
    NoteMapMouseMove(editor, drag, map, frame, shift, x, y);
}

TNoteMapCursor NoteMapMouseMove(TNoteEditor& editor, const TNoteMapDrag& drag,
                                const TNoteMapGeometry& map, const TMapRect& frame, uint8_t shift,
                                int32_t x, int32_t y) {
    if (editor.IsPlaying()) return TNoteMapCursor::Default;
    if (shift & LeftButton)
        editor.CenterOnPoint(map.TimeAtX(x - drag.OffsetX), map.KeyAtY(y - drag.OffsetY));
    return IsInsideFrame(frame, x, y) ? TNoteMapCursor::SizeAll : TNoteMapCursor::Default;
}
