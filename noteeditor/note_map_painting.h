#pragma once
// The Note Map: a thumbnail of the whole piece (the spectrum or the background, 84 rows, row r
// for key 83 - r), one line per note over a copy of it, and the frame of the visible window.
// Conversions between the map's pixels and the piece.

#include <cstdint>
#include <vector>

#include "noteeditor/canvas.h"
#include "noteeditor/note_area_painting.h"
#include "noteeditor/note_map_changes.h"
#include "noteeditor/painting_colors.h"
#include "noteeditor/view_geometry.h"

class TNotes;
class TNoteGroup;

// The map as shown: Width x Height pixels for a piece of PieceLength samples.
struct TNoteMapGeometry {
    int32_t Width = 1;
    int32_t Height = KeyCount;
    int32_t PieceLength = 0;

    // Samples per pixel, at least 1.
    int32_t SamplesPerPixel() const {
        const int32_t q = Width > 0 ? PieceLength / Width : PieceLength;
        return q < 1 ? 1 : q;
    }
    int32_t TimeAtX(int32_t x) const { return x * SamplesPerPixel(); }
    int32_t XAtTime(int32_t t) const { return t / SamplesPerPixel(); }
    int32_t YAtKey(int32_t k) const { return (TopKey - k) * Height / TopKey; }
    int32_t KeyAtY(int32_t y) const { return Height > 0 ? (Height - y) * KeyCount / Height : 0; }
};

struct TMapRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const TMapRect&) const = default;
};
// The map rectangle of a note-area rectangle.
TMapRect NoteMapRect(const TNoteMapGeometry& map, const TViewGeometry& view, int left, int top,
                     int right, int bottom);
// The frame of the visible window: at least 7 pixels wide, inside the map.
TMapRect PlaceNoteMapFrame(const TNoteMapGeometry& map, const TViewGeometry& view);

// The thumbnail (its width is the screen's): spectrum columns from the analysis offset on when
// the spectrum is shown, background elsewhere. A piece of length 0 has no data.
void RenderNoteMapBackground(TPixelImage& thumbnail, const TSpectrumSource& src,
                             const TPaintColors& colors, double unit, int32_t pieceLength);
// The picture: the thumbnail with a line per visible note in its track colour, the selected
// copies over them in the Selected Notes colour.
void RenderNoteMap(TPixelImage& picture, const TPixelImage& thumbnail, const TNotes& notes,
                   const TNoteGroup* group, const TPaintColors& colors,
                   const std::vector<NETrackAttributes>& trackColors, int32_t pieceLength);

// RenderNoteMap kept up to date from what changed: beside the picture it keeps two layers, the
// thumbnail with every visible note, and the thumbnail with the visible notes not selected, and
// redraws in them only the places the changes name. The picture is the second layer with the
// selected copies over it, so a drag step costs the copies it moves, not the piece. With nothing
// selected the second layer is the first, with everything selected it is the thumbnail (and the
// picture a third layer of every note in the selection's colour while the copies are the notes'
// values, so Select All draws no note). The
// picture equals RenderNoteMap's whatever changed, as long as every note changed outside the
// group and the note processor is followed by TNoteMapChanges::Everything.
class TNoteMapLayers {
public:
    void Render(TPixelImage& picture, const TPixelImage& thumbnail, const TNotes& notes,
                const TNoteGroup* group, const TPaintColors& colors,
                const std::vector<NETrackAttributes>& trackColors, int32_t pieceLength,
                TNoteMapChanges& changes);
    // The thumbnail changed.
    void Invalidate() { FAllValid = FBaseValid = FChosenValid = false; }

private:
    TMemoryImage FAll;
    TMemoryImage FBase;
    // The thumbnail with every visible note in the Selected Notes colour, kept with FAll: the
    // picture while every note is selected and the copies hold the notes' values. Valid
    // whenever FAll is; alone, when it was drawn from the copies while FAll waited.
    TMemoryImage FChosen;
    uint32_t FChosenPixel = 0;
    bool FAllValid = false;
    bool FBaseValid = false;
    bool FChosenValid = false;
    std::vector<uint32_t> FTrackPixel;
    int32_t FPieceLength = -1;
    int64_t FNoteCount = -1;
};

// Play marks and the frame, drawn over the stretched picture.
struct TNoteMapMarks {
    TMapRect Frame;
    bool FrameShown = false;
    int PlayX = -1;      // -1: hidden
    int StartPlayX = -1; // -1: hidden
    // The rubber band's rectangle while one is dragged (corners in any order).
    TMapRect Selection;
    bool SelectionShown = false;
};
void PaintNoteMapMarks(TCanvas& c, const TNoteMapMarks& marks, const TPaintColors& colors,
                       int height);
