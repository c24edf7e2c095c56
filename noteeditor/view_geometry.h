#pragma once
// The view's numbers as one value, for painting: scroll position, zoom, key height, the note
// area's size and the piece, with the same conversions the editor core makes.

#include <cstdint>

#include "core/note.h"

class TNoteEditor;

struct TViewGeometry {
    double Unit = 220.0;        // samples per horizontal unit
    int32_t ScrollX = 0;        // first visible unit
    int32_t VisibleWidth = 0;   // units
    int32_t ScrollY = 0;        // pixels
    int32_t ZoomX = 4;          // pixels per unit
    int32_t KeyHeight = 8;      // pixels per key row
    int32_t Width = 0;          // note area, pixels
    int32_t Height = 0;
    int32_t PieceLength = 0;    // samples
    int32_t HorizontalUnits = 1;

    int32_t TimeAtX(int32_t x) const { return static_cast<int32_t>(x * Unit / ZoomX + ScrollX * Unit); }
    int32_t XAtTime(int32_t t) const { return static_cast<int32_t>((t - ScrollX * Unit) * ZoomX / Unit); }
    int32_t KeyAtY(int32_t y) const { return TopKey - (y + ScrollY) / KeyHeight; }
    int32_t YAtKey(int32_t k) const { return (TopKey - k) * KeyHeight - ScrollY; }
    // The visible time range, truncated as the visible notes are collected.
    uint32_t FirstTime() const { return ScrollX * Unit > 0 ? static_cast<uint32_t>(ScrollX * Unit) : 0; }
    uint32_t EndTime() const {
        const double t = (ScrollX + VisibleWidth) * Unit;
        return t > 0 ? static_cast<uint32_t>(t) : 0;
    }
    int32_t FullHeight() const { return KeyCount * KeyHeight; }
};

TViewGeometry GeometryOf(const TNoteEditor& editor);
