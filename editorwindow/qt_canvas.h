#pragma once
// The canvas over a QImage back buffer (Format_RGB32). Rectangles, lines and stretched copies
// are written into the image's pixels directly, keeping the canvas's edge rules exactly (and
// fast enough for a screen full of notes); text goes through a QPainter on the same image.

#include <QFont>
#include <QImage>
#include <memory>

#include "noteeditor/canvas.h"

class QPainter;

// A 0x00BBGGRR colour as an opaque pixel of the image.
inline uint32_t PixelOfColor(uint32_t c) {
    return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

class TQtCanvas : public TCanvas {
public:
    // The image must be Format_RGB32 (or ARGB32) and stay alive while the canvas draws. With a
    // scale above 1 (a screen of that device pixel ratio) every coordinate is multiplied by it,
    // so the picture keeps its logical geometry and is drawn at device resolution.
    explicit TQtCanvas(QImage& target, int scale = 1);
    ~TQtCanvas() override;

    // Drawing stays inside this rectangle (logical coordinates: the damaged part).
    void SetClip(const QRect& clip);

    // The font family and the like for text; the canvas sets pixel size and weight per call.
    void SetFont(const QFont& font) { FBaseFont = font; }

    void SetPenColor(uint32_t color) override { FPenPixel = PixelOfColor(color); }
    void SetPenWidth(int width) override { FPenWidth = width < 1 ? 1 : width; }
    void SetPenStyle(TPenStyle style) override { FPenStyle = style; }
    void SetPenMode(TPenMode mode) override { FPenMode = mode; }
    void SetBrushColor(uint32_t color) override { FBrushPixel = PixelOfColor(color); }
    void SetBrushStyle(TBrushStyle style) override { FBrushStyle = style; }
    void Rectangle(int x1, int y1, int x2, int y2) override;
    void FillRect(int x1, int y1, int x2, int y2) override;
    void MoveTo(int x, int y) override {
        FCurX = x;
        FCurY = y;
    }
    void LineTo(int x, int y) override;
    void StretchImage(const TPixelImage& image, int sx, int sy, int sw, int sh, int dx, int dy,
                      int dw, int dh) override;
    // Narrows the clip to the columns: the note area leaves out what later notes cover.
    void LimitColumns(int left, int right) override;
    void Text(int x, int y, const std::string& text, int height, bool bold,
              uint32_t color) override;
    int TextWidth(const std::string& text, int height, bool bold) override;
    int TextHeight(int height, bool bold) override;

private:
    QFont FontOf(int height, bool bold) const;
    // [x1, x2) x [y1, y2) with a pixel, copied or ANDed; dotted keeps every other pixel.
    void Span(int x1, int y1, int x2, int y2, uint32_t pixel, TPenMode mode, bool dotted);
    QPainter& Painter();

    QImage& FImage;
    uint32_t* FBits;
    qsizetype FStride; // pixels per row
    int FScale;
    int FW, FH; // device pixels
    int FClipX1 = 0, FClipY1 = 0, FClipX2 = 0, FClipY2 = 0;
    int FBaseClipX1 = 0, FBaseClipX2 = 0; // the clip's columns without LimitColumns
    uint32_t FPenPixel = 0xFF000000;
    int FPenWidth = 1;
    TPenStyle FPenStyle = TPenStyle::Solid;
    TPenMode FPenMode = TPenMode::Copy;
    uint32_t FBrushPixel = 0xFFFFFFFF;
    TBrushStyle FBrushStyle = TBrushStyle::Solid;
    int FCurX = 0, FCurY = 0;
    QFont FBaseFont;
    std::unique_ptr<QPainter> FTextPainter;
};
