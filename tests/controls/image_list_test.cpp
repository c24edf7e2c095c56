// Toolbar image strips: cutting, blending over the face colour, the mask and a missing strip.

#include "controls/image_list.h"

#include <gtest/gtest.h>

#include "support/error_text.h"
#include "support/qt_app.h"

TEST(ImageList, BlendOverTheFaceColour) {
    EXPECT_EQ(BlendOverFace(0x00102030, 0xF0E0D0), 0xF0E0D0u); // alpha 0: the face
    EXPECT_EQ(BlendOverFace(0xFF102030, 0xF0E0D0), 0x102030u); // alpha 255: the colour
    // alpha 128: (128 * 0x10 + 127 * 0xF0) / 255 = 127, (128*0x20+127*0xE0)/255 = 127, ...
    EXPECT_EQ(BlendOverFace(0x80102030, 0xF0E0D0), 0x7F7F7Fu);
}

TEST(ImageList, StripsAreCutAndTheMaskIsTransparentWhenNotThemed) {
    TestApplication();
    QImage strip(48, 24, QImage::Format_ARGB32);
    strip.fill(0xFF030405);
    TAdvancedImageList themed(24, 24);
    themed.AddStrip(strip);
    EXPECT_EQ(themed.Count(), 2);
    EXPECT_EQ(themed.Icon(0).pixmap(24, 24).toImage().pixel(3, 3), 0xFF030405u);

    TAdvancedImageList plain(24, 24);
    plain.SetThemed(false);
    plain.AddStrip(strip);
    EXPECT_EQ(plain.Icon(1).pixmap(24, 24).toImage().pixel(3, 3) >> 24, 0u);
}

TEST(ImageList, AMissingStripThrows) {
    TestApplication();
    TAdvancedImageList list(24, 24);
    EXPECT_EQ(ErrorOf([&] { list.LoadBMPFromResourceID(99999); }),
              "ImageList: The resource is not found.");
}
