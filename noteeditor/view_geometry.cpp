#include "noteeditor/view_geometry.h"

#include "noteeditor/note_editor.h"

TViewGeometry GeometryOf(const TNoteEditor& editor) {
    TViewGeometry g;
    g.Unit = editor.Unit();
    g.ScrollX = editor.ViewState().ScrollX;
    g.VisibleWidth = editor.ViewState().VisibleWidth;
    g.ScrollY = editor.ViewState().ScrollY;
    g.ZoomX = editor.ViewState().ZoomX;
    g.KeyHeight = editor.ViewState().KeyHeight;
    g.Width = editor.NoteAreaWidth();
    g.Height = editor.NoteAreaHeight();
    g.PieceLength = editor.PieceLength();
    g.HorizontalUnits = editor.HorizontalUnits();
    return g;
}
