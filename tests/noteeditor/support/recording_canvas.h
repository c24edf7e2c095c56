/*
 * Turns each drawing call into one line of text appended to Calls, so a test can compare both what
 * was drawn and in which order. Pen and brush changes are recorded like shapes, without tracking a
 * current state. The measuring methods record nothing and return fixed arithmetic, which keeps
 * layouts independent of installed fonts.
 */
#pragma once
// A canvas that records its calls as text ("Rectangle 1 1 20 8"), for checking what the painting
// rules draw. Text is measured as 6 pixels per character and the given height.

#include <cstdio>
#include <string>
#include <vector>

#include "noteeditor/canvas.h"

class RecordingCanvas : public TCanvas {
public:
    void SetPenColor(uint32_t color) override { Add("PenColor " + Hex(color)); }
    void SetPenWidth(int width) override { Add("PenWidth " + std::to_string(width)); }
    void SetPenStyle(TPenStyle style) override {
        Add(style == TPenStyle::Dot ? "PenStyle Dot" : "PenStyle Solid");
    }
    void SetPenMode(TPenMode mode) override {
        Add(mode == TPenMode::Mask ? "PenMode Mask" : "PenMode Copy");
    }
    void SetBrushColor(uint32_t color) override { Add("BrushColor " + Hex(color)); }
    void SetBrushStyle(TBrushStyle style) override {
        Add(style == TBrushStyle::Clear ? "BrushStyle Clear" : "BrushStyle Solid");
    }
    void Rectangle(int x1, int y1, int x2, int y2) override {
        Add("Rectangle " + Nums({x1, y1, x2, y2}));
    }
    void FillRect(int x1, int y1, int x2, int y2) override {
        Add("FillRect " + Nums({x1, y1, x2, y2}));
    }
    void MoveTo(int x, int y) override { Add("MoveTo " + Nums({x, y})); }
    void LineTo(int x, int y) override { Add("LineTo " + Nums({x, y})); }
    // The image itself is not recorded, only the source rectangle followed by the destination
    // rectangle.
    void StretchImage(const TPixelImage&, int sx, int sy, int sw, int sh, int dx, int dy, int dw,
                      int dh) override {
        Add("Stretch " + Nums({sx, sy, sw, sh, dx, dy, dw, dh}));
    }
    void Text(int x, int y, const std::string& text, int height, bool bold,
              uint32_t color) override {
        // Text "C-4" at 10, 20 with height 8, bold, in color FF becomes "Text 10 20 C-4 8 bold
        // 0000FF"; without bold that word is simply absent.
        Add("Text " + Nums({x, y}) + " " + text + " " + std::to_string(height) +
            (bold ? " bold " : " ") + Hex(color));
    }
    int TextWidth(const std::string& text, int, bool) override {
        return 6 * static_cast<int>(text.size());
    }
    int TextHeight(int height, bool) override { return height; }

    // The recorded calls that start with the prefix.
    std::vector<std::string> Only(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& c : Calls)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }

    std::vector<std::string> Calls;

private:
    void Add(std::string s) { Calls.push_back(std::move(s)); }
    static std::string Hex(uint32_t v) {
        char b[16];
        // Pads to at least six digits; a value above FFFFFF takes up to eight, which still fits
        // the buffer.
        std::snprintf(b, sizeof b, "%06X", v);
        return b;
    }
    static std::string Nums(std::initializer_list<int> v) {
        std::string s;
        for (int x : v)
            s += (s.empty() ? "" : " ") + std::to_string(x);
        return s;
    }
};
