/*
 * Turns presses, moves and releases on the keyboard strip and the time line into calls on the
 * editor, which holds the mode, the band and the dragged bar. A press may start a gesture, and
 * later moves and releases act only if the editor's mode, and for a band its origin, show that the
 * gesture belongs to their surface. Each handler stores the pointer in the view state except the
 * keyboard's release, which needs no position.
 */
#include "noteeditor/band_gestures.h"

#include <algorithm>

#include "noteeditor/note_editor.h"

namespace {

// The left button must be both the one reported for this event and set in the shift state.
bool CanBeginBand(const TNoteEditor& editor, uint8_t button, uint8_t shift) {
    return !editor.IsPlaying() && editor.EditorMode() == TEditorMode::Edit &&
           button == ButtonLeft && (shift & LeftButton);
}

// The lower edge of the key rows is whichever ends first: 420 pixels of rows in an area 300 high
// end at 300, in one 500 high at 420.
int32_t KeyRowsBottom(const TNoteEditor& editor) {
    return std::min(editor.NoteAreaHeight(), KeyCount * editor.ViewState().KeyHeight);
}

// The key the keyboard band last previewed (91: none since the last release).
int LastPreviewedKey = 91;

// The pointer, in note-area coordinates, while it is on the keyboard strip (left of the note
// area) or on the time line (above it): the auto-scroll reads it, and the note area's cursor
// and bar test see it outside.
void TrackKeyboardPointer(TNoteEditor& editor, int32_t y) {
    editor.ViewState().MouseX = -1;
    editor.ViewState().MouseY = y;
}

void TrackTimeLinePointer(TNoteEditor& editor, int32_t x) {
    editor.ViewState().MouseX = x;
    editor.ViewState().MouseY = -1;
}

} // namespace

void KeyboardMouseDown(TNoteEditor& editor, uint8_t button, uint8_t shift, int32_t y) {
    TrackKeyboardPointer(editor, y);
    if (!CanBeginBand(editor, button, shift) || y >= KeyRowsBottom(editor)) return;
    editor.BeginRubberBand(TBandOrigin::Keyboard, editor.XAtTime(0), y);
}

int KeyboardMouseMove(TNoteEditor& editor, int32_t y) {
    TrackKeyboardPointer(editor, y);
    if (editor.EditorMode() != TEditorMode::RubberBand ||
        !editor.Band().IsFrom(TBandOrigin::Keyboard))
        return -1;
    // The bottom is one pixel past the last row, so the key is read at y - 1 below. A pointer
    // dragged above the strip gives a negative y, which the clamp on the key catches.
    y = std::min(y, KeyRowsBottom(editor));
    editor.DragRubberBand(editor.XAtTime(editor.PieceLength()), y, false, true);
    editor.UpdateAutoScrollVertical();
    const int key = std::clamp(editor.KeyAtY(y - 1), 0, TopKey);
    if (key == LastPreviewedKey) return -1;
    LastPreviewedKey = key;
    return key;
}

void KeyboardMouseUp(TNoteEditor& editor) {
    // Reset before the mode is tested, so the next band previews its first key even if it is the
    // one heard last.
    LastPreviewedKey = 91;
    if (editor.EditorMode() != TEditorMode::RubberBand ||
        !editor.Band().IsFrom(TBandOrigin::Keyboard))
        return;
    editor.FinishRubberBand();
    editor.InvalidateView();
    editor.RenderNoteMap();
}

void TimeLineMouseDown(TNoteEditor& editor, uint8_t button, uint8_t shift, int32_t x) {
    // The press is stored before any early return, because the release compares against it for
    // every button and also during playback.
    editor.ViewState().PressTime = editor.TimeAtX(x);
    editor.ViewState().PressX = x;
    editor.ViewState().PressY = -1;
    editor.ViewState().TimeLineMoved = false;
    TrackTimeLinePointer(editor, x);
    // The bar under the press is the one the time line's menu acts on.
    const bool barFound = editor.FindBarUnderMouse(x);
    // The bar search has to stay above this exit, otherwise a press with another button would
    // leave the bar of an earlier search in the view state.
    if (!CanBeginBand(editor, button, shift)) return;
    if (barFound && editor.AreBarsOnTimeLineShown() && editor.CanEditBars()) {
        editor.StartBarDrag(editor.ViewState().BarUnderMouse.Position);
        return;
    }
    editor.BeginRubberBand(TBandOrigin::TimeLine, x, editor.YAtKey(0));
}

TEditorCursor TimeLineMouseMove(TNoteEditor& editor, int32_t x) {
    editor.ViewState().TimeLineMoved = true;
    TrackTimeLinePointer(editor, x);
    if (editor.EditorMode() == TEditorMode::RubberBand &&
        editor.Band().IsFrom(TBandOrigin::TimeLine)) {
        // Keys count from 0, so 84 is the edge beyond the last of the 84 rows and the band takes
        // in the top key as well.
        editor.DragRubberBand(x, editor.YAtKey(84), true, false);
        editor.UpdateAutoScrollHorizontal();
        return TEditorCursor::Default;
    }
    if (editor.EditorMode() == TEditorMode::BarDrag) {
        editor.MoveDraggedBar(editor.TimeAtX(x));
        return editor.IsBarAtLimit() ? TEditorCursor::No : TEditorCursor::SizeWE;
    }
    // The search is the left operand so that it runs on every idle move, also while bars are
    // hidden on the time line.
    return editor.FindBarUnderMouse(x) && editor.AreBarsOnTimeLineShown() ? TEditorCursor::SizeWE
                                                                          : TEditorCursor::Default;
}

bool TimeLineMouseUp(TNoteEditor& editor, int32_t x) {
    TrackTimeLinePointer(editor, x);
    if (editor.EditorMode() == TEditorMode::RubberBand &&
        editor.Band().IsFrom(TBandOrigin::TimeLine)) {
        editor.FinishRubberBand();
        editor.InvalidateView();
        editor.RenderNoteMap();
    } else if (editor.EditorMode() == TEditorMode::BarDrag) {
        editor.FinishBarDrag();
    }
    // The flag is needed beside the position: a press at 100 dragged to 120 and back to 100 is no
    // click.
    return x == editor.ViewState().PressX && !editor.ViewState().TimeLineMoved;
}
