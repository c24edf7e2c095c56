#pragma once
// The rules of the MIDI properties dialog without its widgets: what its controls show for a
// piece or for the new-piece defaults, and which edited values go back into the piece.

#include <string>

class TNotes;
class halgdat;

// The values of the dialog's controls. An index of -1 means the control shows no entry.
struct TSongPropertyControls {
    std::string Copyright;
    int KeyIndex = 7; // key + 7: 0 = seven flats .. 14 = seven sharps
    bool Minor = false;
    double Numerator = 4;
    int DenominatorIndex = 2; // the exponent: items "1", "2", "4", "8", "16"
    double Tempo = 120;

    bool operator==(const TSongPropertyControls&) const = default;
};

// The key list, index 0..14 (key + 7).
inline constexpr const char* MidiKeyNames[15] = {
    "7 flats (Cb/Abm)",  "6 flats (Gb/Ebm)",   "5 flats (Db/Bm)",    "4 flats (Ab/Fm)",
    "3 flats (Eb/Cm)",   "2 flats (B/Gm)",     "1 flat (F/Dm)",      "C/Am",
    "1 sharp  (G/Em)",   "2 sharps  (D/Hm)",   "3 sharps  (A/F#m)",  "4 sharps  (E/C#m)",
    "5 sharps  (H/G#m)", "6 sharps  (F#/D#m)", "7 sharps  (C#/A#m)",
};

// The items of the denominator list, and the index of a typed text (-1 when it is none of them).
inline constexpr const char* MetreDenominatorItems[] = {"1", "2", "4", "8", "16"};
int MetreDenominatorIndex(const std::string& text);

// The piece's values; a key outside -7..7 or an exponent outside 0..4 gives index -1.
TSongPropertyControls SongPropertyControlsOf(const TNotes& notes);
// The song parameters of the algorithm settings, with the given copyright.
TSongPropertyControls DefaultSongPropertyControls(const halgdat& settings,
                                                  const std::string& copyright);

// Writes into the piece every field whose control the user changed (it differs from the value it
// was primed with) and that differs from the piece's value. The numerator is truncated toward
// zero; an index of -1 is never written. True when anything changed.
bool ApplySongPropertyEdits(TNotes& notes, const TSongPropertyControls& primed,
                            const TSongPropertyControls& edited);
