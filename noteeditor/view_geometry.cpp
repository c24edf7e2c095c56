/*
 * Snapshots the editor's scroll, zoom and size figures into a plain value, then gathers the
 * pointers a note area painting needs around that value.
 */
#include "noteeditor/view_geometry.h"

#include "documents/ne_data.h"
#include "noteeditor/note_area_painting.h"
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

// Geometry, colours and back image are stored by address, so they must outlive the returned value;
// passing a temporary geometry would leave a dangling pointer. The editor's visible notes and bars
// are also referenced, not copied.
TNoteAreaPaint NoteAreaPaintOf(const TNoteEditor& editor, const TViewGeometry& g,
                               const TPaintColors& colors, const TPixelImage& back, bool barGrid,
                               bool thickBorder) {
    TNoteAreaPaint p;
    p.Notes.Geometry = &g;
    p.Notes.Colors = &colors;
    p.Notes.TrackColors = &editor.Document().Properties->Tracks;
    p.Notes.VisibleNotes = &editor.ViewState().VisibleNotes;
    p.Notes.Group = &editor.SelectionGroup();
    p.Notes.ThickBorder = thickBorder;
    p.Notes.AllNotes = &*editor.Document().Notes;
    p.BackBitmap = &back;
    p.VisibleBars = &editor.ViewState().VisibleBars;
    p.BarGrid = barGrid;
    return p;
}
