#pragma once
// The rubber band begun on the keyboard strip (whole rows: every note of the keys swept over)
// and on the time line (whole columns: every note of the time swept over), reaching the editor
// core's band, and the time line's bar drag and bar under the mouse. Coordinates are the surface's
// pixels: the keyboard strip shares the note area's y, the time line its x.

#include <cstdint>

#include "noteeditor/editor_window.h"

class TNoteEditor;

// Keyboard strip: a left press in Edit mode (not playing) on a key row begins the band at that
// row over the whole piece; moves drag its far edge to the pointer's row; the release finishes it.
void KeyboardMouseDown(TNoteEditor& editor, uint8_t button, uint8_t shift, int32_t y);
// Returns the key to preview (the key under the band's edge when it changed), else -1.
int KeyboardMouseMove(TNoteEditor& editor, int32_t y);
void KeyboardMouseUp(TNoteEditor& editor);

// Time line: a left press in Edit mode (not playing) on a bar line, while bars are shown on the
// time line, drags that bar; elsewhere it begins a band over all 84 keys at x. Moves drag the
// bar or the band to the pointer's time (with auto-scroll), or else find the bar under the
// pointer; the release finishes the drag or the band. The move returns the time line's cursor.
// TimeLineMouseUp is true when the press-release was a click (no move in between), which sets
// the start-of-play mark, with any button.
void TimeLineMouseDown(TNoteEditor& editor, uint8_t button, uint8_t shift, int32_t x);
TEditorCursor TimeLineMouseMove(TNoteEditor& editor, int32_t x);
bool TimeLineMouseUp(TNoteEditor& editor, int32_t x);
