#pragma once
// The time line above the note area: a ruler of seconds up to the piece end, the bar numbers and
// ticks of the visible bars, and the time span of the selection.

#include <functional>
#include <string>
#include <vector>

#include "core/bars.h"
#include "noteeditor/canvas.h"
#include "noteeditor/painting_colors.h"
#include "noteeditor/view_geometry.h"

class TNoteGroup;

// A ruler of seconds a..b over a strip c pixels wide and d high: ticks (x, length) and labels.
struct TRulerTick {
    int X = 0;
    int Length = 0;
};
struct TRulerLabel {
    int X = 0;
    int Y = 0;
    std::string Text;
};
struct TRuler {
    int FontHeight = 0;
    std::vector<TRulerTick> Ticks;
    std::vector<TRulerLabel> Labels;
    double Step = 0, Minor = 0;
};
// textWidth gives a label's width in pixels at the ruler's font; labelHeight its height.
TRuler SecondsRuler(double a, double b, int c, int d, bool atBottom,
                    const std::function<int(const std::string&)>& textWidth, int labelHeight);
// Draws the ruler with the current pen (ticks) and the window-text colour (labels).
void DrawSecondsRuler(double a, double b, TCanvas& canvas, int c, int d, bool atBottom,
                      uint32_t textColor);

struct TTimeLinePaint {
    const TViewGeometry* Geometry = nullptr;
    const TPaintColors* Colors = nullptr;
    const TBars* VisibleBars = nullptr;
    const TNoteGroup* Group = nullptr;
    int Width = 0, Height = 0;
    bool BarsOnTimeLine = false;
    uint32_t WindowText = 0x000000;
};
// The ruler up to the piece end, then the bars when they are shown on the time line.
void DrawTimeLine(TCanvas& c, const TTimeLinePaint& p);
void DrawTimeLineBars(TCanvas& c, const TTimeLinePaint& p);
// The whole time line: background, ruler and bars, then the selection's span over it.
void PaintTimeLine(TCanvas& c, const TTimeLinePaint& p);
