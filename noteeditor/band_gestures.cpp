#include "noteeditor/band_gestures.h"

#include <algorithm>

#include "noteeditor/note_editor.h"

namespace {

bool CanBeginBand(const TNoteEditor& editor, uint8_t button, uint8_t shift) {
    return editor.BusyState != 1 && editor.EditorMode == ModeEdit && button == ButtonLeft && (shift & LeftButton);
}

int32_t KeyRowsBottom(const TNoteEditor& editor) {
    return std::min(editor.NoteAreaHeight(), 84 * editor.State.KeyHeight);
}

// The key the keyboard band last previewed (91: none since the last release).
int LastPreviewedKey = 91;

// Set between a time-line press and its release when the pointer moved.
bool TimeLineMoved = false;

}  // namespace

void KeyboardMouseDown(TNoteEditor& editor, uint8_t button, uint8_t shift, int32_t y) {
    if (!CanBeginBand(editor, button, shift) || y >= KeyRowsBottom(editor)) return;
    editor.BeginRubberBand(editor.XAtTime(0), y);
    editor.BandOrigin = 1;
}

int KeyboardMouseMove(TNoteEditor& editor, int32_t y) {
    if (editor.EditorMode != ModeRubberBand || editor.BandOrigin != 1) return -1;
    y = std::min(y, KeyRowsBottom(editor));
    editor.DragRubberBand(editor.XAtTime(editor.PieceLength()), y, false, true);
    const int key = std::clamp(editor.KeyAtY(y - 1), 0, 83);
    if (key == LastPreviewedKey) return -1;
    LastPreviewedKey = key;
    return key;
}

void KeyboardMouseUp(TNoteEditor& editor) {
    LastPreviewedKey = 91;
    if (editor.EditorMode != ModeRubberBand || editor.BandOrigin != 1) return;
    editor.FinishRubberBand();
    editor.InvalidateView();
    editor.RenderNoteMap();
}

void TimeLineMouseDown(TNoteEditor& editor, uint8_t button, uint8_t shift, int32_t x) {
    editor.State.PressTime = editor.TimeAtX(x);
    editor.State.PressX = x;
    editor.State.PressY = -1;
    TimeLineMoved = false;
    if (!CanBeginBand(editor, button, shift)) return;
    editor.BeginRubberBand(x, editor.YAtKey(0));
    editor.BandOrigin = 2;
}

void TimeLineMouseMove(TNoteEditor& editor, int32_t x) {
    TimeLineMoved = true;
    if (editor.EditorMode != ModeRubberBand || editor.BandOrigin != 2) return;
    editor.DragRubberBand(x, editor.YAtKey(84), true, false);
}

bool TimeLineMouseUp(TNoteEditor& editor, int32_t x) {
    if (editor.EditorMode == ModeRubberBand && editor.BandOrigin == 2) {
        editor.FinishRubberBand();
        editor.InvalidateView();
        editor.RenderNoteMap();
    }
    return x == editor.State.PressX && !TimeLineMoved;
}
