#pragma once
// The drawing surface the painting rules draw on. Its calls keep the rules of the surface they
// were written for: a rectangle's right and bottom edges are exclusive, a pen of width w is
// centred on the outline of (x1, y1)..(x2 - 1, y2 - 1), lines leave out their end point, and the
// mask pen mode ANDs pen and brush into what is there. The window draws through a QPainter form
// of it; tests record the calls.
//
// Colours given to the canvas are 0x00BBGGRR values (red in the lowest byte), as the settings
// hold them. The pixels of a TPixelImage are 0x00RRGGBB.

#include <cstdint>
#include <string>
#include <vector>

enum class TPenStyle : uint8_t { Solid, Dot };
enum class TPenMode : uint8_t { Copy, Mask };
enum class TBrushStyle : uint8_t { Solid, Clear };

// Rows of 32-bit pixels; the back bitmap of the note area, the Note Map pictures.
class TPixelImage {
public:
    virtual ~TPixelImage() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual uint32_t* Row(int y) = 0;
    virtual const uint32_t* Row(int y) const = 0;
    // A new size; the pixels are undefined afterwards.
    virtual void Resize(int width, int height) = 0;

    uint32_t Pixel(int x, int y) const { return Row(y)[x]; }
    void SetPixel(int x, int y, uint32_t p) { Row(y)[x] = p; }
    // Fills [x1, x2) x [y1, y2), clipped to the image.
    void Fill(int x1, int y1, int x2, int y2, uint32_t pixel);
};

// A pixel image in plain memory.
class TMemoryImage : public TPixelImage {
public:
    TMemoryImage() = default;
    TMemoryImage(int width, int height) { Resize(width, height); }
    int Width() const override { return FW; }
    int Height() const override { return FH; }
    uint32_t* Row(int y) override {
        return FPixels.data() + static_cast<size_t>(y) * static_cast<size_t>(FW);
    }
    const uint32_t* Row(int y) const override {
        return FPixels.data() + static_cast<size_t>(y) * static_cast<size_t>(FW);
    }
    void Resize(int width, int height) override;

private:
    int FW = 0, FH = 0;
    std::vector<uint32_t> FPixels;
};

class TCanvas {
public:
    virtual ~TCanvas() = default;

    // The pen and the brush, property by property (each keeps its value until set again).
    virtual void SetPenColor(uint32_t color) = 0;
    virtual void SetPenWidth(int width) = 0;
    virtual void SetPenStyle(TPenStyle style) = 0;
    virtual void SetPenMode(TPenMode mode) = 0;
    virtual void SetBrushColor(uint32_t color) = 0;
    virtual void SetBrushStyle(TBrushStyle style) = 0;
    // Outline with the pen, inside with the brush (unless clear).
    virtual void Rectangle(int x1, int y1, int x2, int y2) = 0;
    // [x1, x2) x [y1, y2) with the brush's colour, no pen.
    virtual void FillRect(int x1, int y1, int x2, int y2) = 0;
    virtual void MoveTo(int x, int y) = 0;
    // A line from the current position to (x, y), without its end point; (x, y) becomes current.
    virtual void LineTo(int x, int y) = 0;
    // Copies the source rectangle [sx, sx + sw) x [sy, sy + sh) of the image onto the target
    // rectangle, each target pixel taking the source pixel under it (no smoothing).
    virtual void StretchImage(const TPixelImage& image, int sx, int sy, int sw, int sh, int dx,
                              int dy, int dw, int dh) = 0;
    // What is drawn until the next call matters only in the columns [left, right): a canvas may
    // leave out the rest (the painting covers it again later), or draw it all, as this one does.
    // INT_MIN, INT_MAX: every column matters again.
    virtual void LimitColumns(int left, int right) {
        (void)left;
        (void)right;
    }
    // Text with its top-left corner at (x, y), transparent background. Height in pixels.
    virtual void Text(int x, int y, const std::string& text, int height, bool bold,
                      uint32_t color) = 0;
    virtual int TextWidth(const std::string& text, int height, bool bold) = 0;
    virtual int TextHeight(int height, bool bold) = 0;
};
