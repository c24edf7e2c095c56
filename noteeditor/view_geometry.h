#pragma once
// The view's numbers as one value, for painting: scroll position, zoom, key height, the note
// area's size and the piece, with the same conversions the editor core makes.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/note.h"

// A document's frame step (the samples per unit) may be any positive double, from the smallest
// to the largest, so pixels, units and times computed from it leave 32 bits. Every conversion
// from a double saturates; NaN (an infinity minus an infinity) gives 0.
//
// Pixels stay within +-PixelLimit: the difference of two fits 32 bits, and a surface never sees
// a coordinate its rasteriser cannot take. The view's units stay below MaxHorizontalUnits, so
// the first visible unit plus the visible width never overflow.
constexpr int32_t PixelLimit = 1 << 29;
constexpr int32_t MaxHorizontalUnits = 1 << 30;

inline int32_t SaturatedInt32(double v, int32_t low = INT32_MIN, int32_t high = INT32_MAX) {
    if (std::isnan(v)) return 0;
    if (v <= low) return low;
    if (v >= high) return high;
    return static_cast<int32_t>(v);
}
inline uint32_t SaturatedUInt32(double v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return UINT32_MAX;
    return static_cast<uint32_t>(v);
}
inline int64_t SaturatedInt64(double v) {
    if (std::isnan(v)) return 0;
    if (v <= -9223372036854775808.0) return INT64_MIN;
    if (v >= 9223372036854775807.0) return INT64_MAX;
    return static_cast<int64_t>(v);
}
inline int32_t SaturatedPixel(double v) {
    return SaturatedInt32(v, -PixelLimit, PixelLimit);
}
// A time under a pixel: far left of the piece is kept within -2^30, so that a time of the piece
// subtracted from it still fits.
inline int32_t SaturatedTime(double v) {
    return SaturatedInt32(v, -(1 << 30), INT32_MAX);
}
// The samples per unit of the view for the unit asked for (220, or the frame step of the pitch
// estimates): never under a sample, where the time line (whole samples) has nothing left to
// draw and the scroll range would not reach far, and coarse enough for the whole piece to fit
// into MaxHorizontalUnits.
inline double ViewUnitOf(double asked, int32_t pieceLength) {
    double unit = asked >= 1.0 ? asked : 1.0; // NaN too
    const double fitting = std::max(pieceLength, 0) / (MaxHorizontalUnits - 2.0);
    if (unit < fitting) unit = fitting;
    return unit;
}
// The most times zoom out doubles the view's unit past one pixel a unit: a unit of one sample
// doubled this often spans more than the longest piece.
constexpr int MaxCoarsening = 32;
// The view's units of a piece: length / samples per unit + 1, from 0 to MaxHorizontalUnits.
inline int32_t HorizontalUnitsOf(int32_t pieceLength, double unit) {
    return SaturatedInt32(pieceLength / unit + 1.0, 0, MaxHorizontalUnits);
}

struct TViewGeometry {
    double Unit = 220.0;      // samples per horizontal unit
    int32_t ScrollX = 0;      // first visible unit
    int32_t VisibleWidth = 0; // units
    int32_t ScrollY = 0;      // pixels
    int32_t ZoomX = 4;        // pixels per unit
    int32_t KeyHeight = 8;    // pixels per key row
    int32_t Width = 0;        // note area, pixels
    int32_t Height = 0;
    int32_t PieceLength = 0; // samples
    int32_t HorizontalUnits = 1;

    int32_t TimeAtX(int32_t x) const { return SaturatedTime(x * Unit / ZoomX + ScrollX * Unit); }
    // Any time a document holds (unsigned 32-bit) or a signed one, within +-PixelLimit.
    int32_t XAtTime(int64_t t) const {
        return static_cast<int32_t>(std::clamp<int64_t>(WideXAtTime(t), -PixelLimit, PixelLimit));
    }
    // The same pixel within +-2^62, for arithmetic between pixels far outside the view.
    int64_t WideXAtTime(int64_t t) const {
        constexpr int64_t Far = int64_t{1} << 62;
        return std::clamp<int64_t>(
            SaturatedInt64((static_cast<double>(t) - ScrollX * Unit) * ZoomX / Unit), -Far, Far);
    }
    int32_t KeyAtY(int32_t y) const { return TopKey - (y + ScrollY) / KeyHeight; }
    int32_t YAtKey(int32_t k) const { return (TopKey - k) * KeyHeight - ScrollY; }
    // The visible time range, truncated as the visible notes are collected.
    uint32_t FirstTime() const { return SaturatedUInt32(ScrollX * Unit); }
    uint32_t EndTime() const {
        return SaturatedUInt32((static_cast<double>(ScrollX) + VisibleWidth) * Unit);
    }
    int32_t FullHeight() const { return KeyCount * KeyHeight; }
    // Whether a time lies in the visible range, compared as doubles.
    bool IsTimeVisible(int32_t t) const {
        return ScrollX * Unit <= t && t < (static_cast<double>(ScrollX) + VisibleWidth) * Unit;
    }
};

// Whether a note shows in the note area: its key's row within the area's height and the middle
// of its time in the visible range. Taken once for a walk over many notes.
struct TNoteVisibility {
    TViewGeometry Geometry;
    int32_t AreaHeight = 0;
    // Of a note's own type: a document note's times are then read without a virtual call.
    template <class Note> bool Contains(const Note* note) const {
        if (!note) return true;
        const int32_t y = Geometry.YAtKey(note->Key);
        if (y < 0 || y >= AreaHeight) return false;
        const uint32_t mid = (note->Time() + note->EndTime()) / 2;
        return Geometry.IsTimeVisible(static_cast<int32_t>(mid));
    }
};
