#pragma once
// The colours the editor paints with: the two colour sheets of the scheme (spectrum and MIDI
// only), the spectrum palette, the colour of a track and the width of a note's border. Pure
// functions; colours are 0x00BBGGRR values, pixels 0x00RRGGBB.

#include <array>
#include <cstdint>
#include <vector>

#include "noteeditor/color_scheme.h"

struct NETrackAttributes;
class TNEProperties;

// Bits 0..7 and 16..23 exchanged, bits 8..15 kept, the rest dropped.
constexpr uint32_t SwapRedBlue(uint32_t c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
// Channel by channel a + (b - a) * max(i, 0) / n, as a pixel.
uint32_t BlendColor(uint32_t a, uint32_t b, int i, int n);
void FillColorRamp(uint32_t* table, uint32_t a, uint32_t b, int n);
void FillTwoSegmentPalette(uint32_t* table, uint32_t a, uint32_t b, uint32_t c, int n);

constexpr int SpectrumPaletteSize = 1024;
using TSpectrumPalette = std::array<uint32_t, SpectrumPaletteSize>;
// Background to middle point to maximum point of the spectrum sheet.
TSpectrumPalette BuildSpectrumPalette(const NEColorSheet& spectrumSheet);
// The palette entry of a level: levels 300 x contrast or more below the maximum give 0.
int SpectrumIndex(int32_t level, int32_t maximum, int32_t contrast);

// Border width of a note: key height / 8 + 1 thick, key height / 16 + 1 otherwise.
int NotePenWidth(int keyHeight, bool thickBorder);

// A track's own colour, or the default when the track has none or is beyond the list.
uint32_t TrackColor(const std::vector<NETrackAttributes>& tracks, uint32_t defaultColor, int track);

// The track colours made exactly as long as the track list: surplus entries dropped from the
// end, missing ones added without a colour.
void FitTrackColors(TNEProperties& properties, std::size_t trackCount);

// The colours painting reads, chosen from the scheme by whether the spectrum is shown; the
// default track colour is the spectrum sheet's Notes, else the MIDI-only sheet's Note Background.
struct TPaintColors {
    NEColorSheet Sheet;
    uint32_t DefaultTrackColor = 0;
    uint32_t BackgroundPixel = 0;
    uint32_t ButtonFace = 0xC0C0C0; // the platform's button face (0x00BBGGRR)
    TSpectrumPalette Palette{};
    bool SpectrumShown = false;
};
TPaintColors SelectColorSheet(const NEColorStructure& scheme, bool spectrumShown,
                              uint32_t buttonFace);
