#pragma once
// The Note Map's mouse: a press inside the frame of the visible window grabs the frame where it
// was hit, a press elsewhere centres the view on the point; moves with the left button held
// drag the view along. Coordinates are the Note Map image's pixels.

#include <cstdint>

#include "noteeditor/editor_window.h"
#include "noteeditor/note_map_painting.h"

class TNoteEditor;

struct TNoteMapDrag {
    // Where the frame was grabbed, from its centre.
    int32_t OffsetX = 0;
    int32_t OffsetY = 0;
};

// The right button opens the Note Map bar's own menu (the window does that); nothing here.
// While playing nothing happens.
void NoteMapMouseDown(TNoteEditor& editor, TNoteMapDrag& drag, const TNoteMapGeometry& map,
                      const TMapRect& frame, uint8_t button, uint8_t shift, int32_t x, int32_t y);
// Returns the image's cursor: SizeAll inside the frame, else Default (the frame as it stands
// after the view moved).
enum class TNoteMapCursor { Default, SizeAll };
TNoteMapCursor NoteMapMouseMove(TNoteEditor& editor, const TNoteMapDrag& drag,
                                const TNoteMapGeometry& map, const TMapRect& frame, uint8_t shift,
                                int32_t x, int32_t y);
bool IsInsideFrame(const TMapRect& frame, int32_t x, int32_t y);
