/*
 * Turns a colour scheme into the values painting reads. SelectColorSheet picks one of the scheme's
 * two sheets and takes the default track colour and the background pixel from it; the palette that
 * SpectrumIndex points into comes from the spectrum sheet in either case. That palette is built by
 * BlendColor through FillColorRamp and FillTwoSegmentPalette. Scheme colours hold red in the low
 * byte, palette entries hold it in bits 16 to 23.
 */
#include "noteeditor/painting_colors.h"

#include <algorithm>

#include "documents/ne_data.h"

uint32_t BlendColor(uint32_t a, uint32_t b, int i, int n) {
    const int t = std::max(i, 0);
    auto channel = [&](int shift) {
        const int ca = static_cast<int>((a >> shift) & 0xFF),
                  cb = static_cast<int>((b >> shift) & 0xFF);
        return static_cast<uint32_t>(ca + (cb - ca) * t / n);
    };
    // Red moves from the low byte to bits 16 to 23, which makes the blend a pixel.
    return (channel(0) << 16) | (channel(8) << 8) | channel(16);
}

void FillColorRamp(uint32_t* table, uint32_t a, uint32_t b, int n) {
    for (int i = 0; i < n; ++i)
        table[i] = BlendColor(a, b, i, n);
}

void FillTwoSegmentPalette(uint32_t* table, uint32_t a, uint32_t b, uint32_t c, int n) {
    FillColorRamp(table, a, b, n / 2);
    // The second ramp starts exactly at b and takes the odd entry; its last entry stops one step
    // short of c.
    FillColorRamp(table + n / 2, b, c, n - n / 2);
}

TSpectrumPalette BuildSpectrumPalette(const NEColorSheet& sheet) {
    TSpectrumPalette p{};
    FillTwoSegmentPalette(p.data(), sheet.Color(NEColorSheet::Background),
                          sheet.Color(NEColorSheet::SpectrumMiddle),
                          sheet.Color(NEColorSheet::SpectrumMaximum), SpectrumPaletteSize);
    return p;
}

int SpectrumIndex(int32_t level, int32_t maximum, int32_t contrast) {
    const int64_t scale = static_cast<int64_t>(std::max(contrast, 1)) * 300;
    // At the maximum the index is 1023; with contrast 1, a level 150 below it gives -150 * 1024 /
    // 300 + 1023 = 511. The 64-bit product cannot overflow.
    const int64_t index = (static_cast<int64_t>(level) - maximum) * 1024 / scale + 1023;
    return static_cast<int>(std::clamp<int64_t>(index, 0, SpectrumPaletteSize - 1));
}

int NotePenWidth(int keyHeight, bool thickBorder) {
    return thickBorder ? keyHeight / 8 + 1 : keyHeight / 16 + 1;
}

uint32_t TrackColor(const std::vector<NETrackAttributes>& tracks, uint32_t defaultColor,
                    int track) {
    if (track < 0 || static_cast<std::size_t>(track) >= tracks.size()) return defaultColor;
    const uint32_t c = tracks[static_cast<std::size_t>(track)].Color;
    return c == NoTrackColor ? defaultColor : c;
}

void FitTrackColors(TNEProperties& properties, std::size_t trackCount) {
    properties.Tracks.resize(trackCount, NETrackAttributes{NoTrackColor});
}

TPaintColors SelectColorSheet(const NEColorStructure& scheme, bool spectrumShown,
                              uint32_t buttonFace) {
    TPaintColors c;
    c.SpectrumShown = spectrumShown;
    c.ButtonFace = buttonFace;
    if (spectrumShown) {
        c.Sheet = scheme.Spectrum;
        c.DefaultTrackColor = scheme.Spectrum.Color(NEColorSheet::Notes);
    } else {
        c.Sheet = scheme.MidiOnly;
        c.DefaultTrackColor = scheme.MidiOnly.Color(NEColorSheet::NoteBackground);
    }
    c.BackgroundPixel = SwapRedBlue(c.Sheet.Color(NEColorSheet::Background));
    c.Palette = BuildSpectrumPalette(scheme.Spectrum);
    return c;
}
