#pragma once
// Toolbar images: one picture strip cut into icons of the list's size.

#include <QIcon>
#include <QImage>
#include <QString>
#include <cstdint>
#include <vector>

// One pixel (0xAARRGGBB) blended over the face colour (0x00RRGGBB): every colour channel becomes
// (alpha * colour + (255 - alpha) * face) / 255 and the alpha byte 0.
uint32_t BlendOverFace(uint32_t pixel, uint32_t face);

// Pixels of this colour are transparent in a strip without alpha.
inline constexpr uint32_t ImageListMaskColor = 0x030405; // red 3, green 4, blue 5

class TAdvancedImageList {
public:
    TAdvancedImageList(int width, int height);

    // The resource ":/images/<number>.png". Throws std::runtime_error
    // "ImageList: The resource is not found." when it is missing.
    void LoadBMPFromResourceID(int number);
    // The same for any picture file or resource path.
    void LoadFromFile(const QString& path);

    // Qt keeps the alpha channel of every picture, so the strip goes in as it is.
    static bool IsThemeActive() { return true; }

    void Clear() { FIcons.clear(); }
    int Count() const { return static_cast<int>(FIcons.size()); }
    const QIcon& Icon(int index) const { return FIcons.at(static_cast<size_t>(index)); }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }

    // Unthemed, a strip is blended over the face colour (FaceColor) as it goes in.
    void SetThemed(bool themed) { FThemed = themed; }
    // Adds the images of the strip, left to right.
    void AddStrip(QImage strip);

private:
    int FWidth;
    int FHeight;
    bool FThemed = IsThemeActive();
    static constexpr uint32_t FaceColor = 0xF0F0F0;
    std::vector<QIcon> FIcons;
};
