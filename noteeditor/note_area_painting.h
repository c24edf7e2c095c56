#pragma once
// What the note area and the keyboard strip show, drawn through a TCanvas: the back bitmap
// (background and spectrum), the visible notes with the selected copies on top, the bar grid,
// the keyboard and the rubber band's rows on it. The notes drawn are the view's visible notes
// (collected from the container for the time in view), never the whole document.

#include <climits>
#include <cstdint>
#include <vector>

#include "core/bars.h"
#include "core/note.h"
#include "noteeditor/canvas.h"
#include "noteeditor/painting_colors.h"
#include "noteeditor/view_geometry.h"

class hfguess;
class TNoteGroup;
class TNotes;

// A note's rectangle with a border of width w. Filled (the brush is solid): where the border
// leaves no room inside, the fill alone, so every note shows at least one pixel of its colour.
void DrawNoteRectangle(TCanvas& c, int x1, int y1, int x2, int y2, int w, bool filled = false);
// Horizontal dashes are drawn only where they reach into the columns [left, right), in the
// same places: a muted note may span far more pixels than the view (a long note at a high zoom).
void DrawMutedNoteRectangle(TCanvas& c, int x1, int y1, int x2, int y2, int w, bool filled = false,
                            int left = INT_MIN, int right = INT_MAX);
void DrawDashedHorizontal(TCanvas& c, int xFrom, int xTo, int y, int dash, int left = INT_MIN,
                          int right = INT_MAX);
void DrawDashedVertical(TCanvas& c, int yFrom, int yTo, int x, int dash);

// A bar of the grid, classified by its length in samples: bad bars (half a second or shorter,
// ten seconds or longer) get no beat lines; a bar line is red when the bar or the one before it
// is half a second or shorter. The last bar keeps the classification of the bar before it.
struct TBarMark {
    uint32_t Position = 0;
    int32_t Number = 0;
    int32_t Beats = 0;
    int X = 0;
    bool Short = false;      // this bar is too short
    bool Bad = false;        // too short or too long
    bool RedLine = false;    // note area: this or the previous bar too short
    bool RedTick = false;    // time line: this or the previous bar bad
    std::vector<int> BeatXs; // beat lines (empty for a bad or the last bar)
};
std::vector<TBarMark> ClassifyBars(const TBars& bars, const TViewGeometry& g);

struct TNotePaintInput {
    const TViewGeometry* Geometry = nullptr;
    const TPaintColors* Colors = nullptr;
    const std::vector<NETrackAttributes>* TrackColors = nullptr;
    const TNoteArray* VisibleNotes = nullptr;
    const TNoteGroup* Group = nullptr; // null: without the selection
    bool ThickBorder = true;
    // The document's notes: with them a large selection's copies in view are found through the
    // notes in view (while its copies are their notes' values) instead of a walk of every copy.
    const TNotes* AllNotes = nullptr;
};
// The notes of the view that are visible and not selected, then the selected copies in
// selection order in the Selected Notes colour. Filled, an unselected note too small for its
// border shows its fill, a selected one the Selected Notes colour: what is selected always looks
// selected.
void DrawNotes(TCanvas& c, const TNotePaintInput& in, bool fill, bool withSelection);
void DrawBarLines(TCanvas& c, const TViewGeometry& g, const TPaintColors& colors,
                  const TBars& visibleBars);

// The whole note-area paint for the clip rectangle [x1, x2) x [y1, y2): rows of the back bitmap
// inside the clip, the notes, the bar grid, the button face below the last key row.
struct TNoteAreaPaint {
    TNotePaintInput Notes;
    const TPixelImage* BackBitmap = nullptr;
    const TBars* VisibleBars = nullptr;
    bool BarGrid = false;
};
void PaintNoteArea(TCanvas& c, const TNoteAreaPaint& p, int clipX1, int clipY1, int clipX2,
                   int clipY2);

// Fills columns 0..count-1 of the back bitmap for the view starting at unit first: background
// before the estimates, one estimate row per column, background to the piece end, button face
// after it. Answers count. Without estimates (or with the spectrum hidden) only background and
// button face.
struct TSpectrumSource {
    const hfguess* Guess = nullptr; // null without estimates
    int32_t Maximum = 0;
    int32_t AnalysisOffset = 0; // samples
    // Samples per frame of the estimates; 0 when it is the view's unit. The view's unit is
    // coarser than a frame step under a sample (view_geometry.h): a column then shows the frame
    // at its time.
    double FrameStep = 0;
};
int RenderSpectrumColumns(TPixelImage& back, const TSpectrumSource& src, const TPaintColors& colors,
                          double unit, int32_t horizontalUnits, int first, int count);
// Widens the back bitmap (84 rows) to at least width columns; it never shrinks.
void GrowBackBitmap(TPixelImage& back, int width);

// The keyboard picture: 84 key rows of rowHeight pixels, key 83 at the top.
void RenderKeyboardPicture(TPixelImage& image, int width, int rowHeight);
// The keyboard strip: the picture stretched over 84 key rows from y = -scroll, the brush colour
// below, and while a rubber band is dragged in the note area, its rows.
struct TKeyboardBand {
    bool Shown = false;
    int Top = 0, Height = 0; // may be negative
};
void PaintKeyboard(TCanvas& c, const TPixelImage& picture, const TViewGeometry& g,
                   const TPaintColors& colors, int width, int height, const TKeyboardBand& band);
// The rubber band over left..right, top..bottom (right and bottom excluded): the selection colour
// ANDed into what it covers, inside a frame of the selection frame's colour.
void PaintRubberBand(TCanvas& c, const TPaintColors& colors, int left, int top, int right,
                     int bottom);
