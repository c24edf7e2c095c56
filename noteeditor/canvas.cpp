/*
 * Gives pixel images their bounds: fills are clipped to the image, and memory images get their
 * size.
 */
#include "noteeditor/canvas.h"

#include <algorithm>

void TPixelImage::Fill(int x1, int y1, int x2, int y2, uint32_t pixel) {
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, Width());
    y2 = std::min(y2, Height());
    // Only x needs this test: std::fill needs an ordered range.
    if (x1 >= x2) return;
    for (int y = y1; y < y2; ++y)
        std::fill(Row(y) + x1, Row(y) + x2, pixel);
}

void TMemoryImage::Resize(int width, int height) {
    FW = std::max(width, 0);
    FH = std::max(height, 0);
    FPixels.assign(static_cast<size_t>(FW) * static_cast<size_t>(FH), 0);
}
