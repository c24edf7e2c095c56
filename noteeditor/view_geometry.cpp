#include "noteeditor/view_geometry.h"

#include "noteeditor/note_editor.h"

TViewGeometry GeometryOf(const TNoteEditor& editor) {
    TViewGeometry g;
    g.Unit = editor.Unit;
    g.ScrollX = editor.State.ScrollX;
    g.VisibleWidth = editor.State.VisibleWidth;
    g.ScrollY = editor.State.ScrollY;
    g.ZoomX = editor.State.ZoomX;
    g.KeyHeight = editor.State.KeyHeight;
    g.Width = editor.NoteAreaWidth();
    g.Height = editor.NoteAreaHeight();
    g.PieceLength = editor.PieceLength();
    g.HorizontalUnits = editor.HorizontalUnits;
    return g;
}
