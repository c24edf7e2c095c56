/*
 * Cuts picture strips into icons of one fixed size and appends them to FIcons, so indexes continue
 * from the icons already held. Both loaders end in AddStrip, which flattens the pixels over the
 * face colour first when the list is unthemed.
 */
#include "controls/image_list.h"

#include <QPixmap>
#include <stdexcept>

uint32_t BlendOverFace(uint32_t pixel, uint32_t face) {
    const uint32_t alpha = pixel >> 24;
    uint32_t result = 0;
    for (int shift : {0, 8, 16}) {
        const uint32_t c = (pixel >> shift) & 0xFF;
        const uint32_t f = (face >> shift) & 0xFF;
        // The division truncates: alpha 128, colour 0 and face 240 give 30480 / 255 = 119.
        result |= ((alpha * c + (255 - alpha) * f) / 255) << shift;
    }
    return result;
}

TAdvancedImageList::TAdvancedImageList(int width, int height) : FWidth(width), FHeight(height) {}

void TAdvancedImageList::LoadBMPFromResourceID(int number) {
    LoadFromFile(QString(":/images/%1.png").arg(number));
}

void TAdvancedImageList::LoadFromFile(const QString& path) {
    QImage strip(path);
    if (strip.isNull()) throw std::runtime_error("ImageList: The resource is not found.");
    AddStrip(std::move(strip));
}

void TAdvancedImageList::AddStrip(QImage strip) {
    // The loop below reads each pixel as one 32-bit 0xAARRGGBB word.
    strip = strip.convertToFormat(QImage::Format_ARGB32);
    if (!FThemed) {
        for (int y = 0; y < strip.height(); ++y) {
            auto* line = reinterpret_cast<uint32_t*>(strip.scanLine(y));
            for (int x = 0; x < strip.width(); ++x) {
                const uint32_t rgb = BlendOverFace(line[x], FaceColor);
                line[x] = rgb == ImageListMaskColor ? 0u : (0xFF000000u | rgb);
            }
        }
    }
    // A remainder narrower than an icon is dropped: 50 pixels at width 16 give three icons.
    for (int x = 0; x + FWidth <= strip.width(); x += FWidth)
        FIcons.emplace_back(QPixmap::fromImage(strip.copy(x, 0, FWidth, FHeight)));
}
