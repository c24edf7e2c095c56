// The MIDI properties rules: what the controls show, and which edits reach the piece.

#include "core/song_properties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/algorithm_settings.h"
#include "core/note_container.h"

namespace {

// These tests check how the song properties controls are filled from a piece and which of their
// values are written back. A test fills a TNotes from this plain struct, takes the primed control
// values, edits a copy and hands both to ApplySongPropertyEdits. The function decides by comparing
// edited with primed, not with the notes, so a stored value that the controls cannot show survives
// an untouched dialog. Its result says whether anything changed.
struct Piece {
    double tempo = 120;
    int numerator = 4, exponent = 2, key = 0;
    bool minor = false;
    std::string copyright = "(c) 2026";
};

// The numbers are narrowed to the byte-sized fields of the notes, so test values must fit them: 40
// and -8 do.
void Fill(TNotes& notes, const Piece& p) {
    notes.Tempo = p.tempo;
    notes.Numerator = static_cast<uint8_t>(p.numerator);
    notes.DenominatorExponent = static_cast<uint8_t>(p.exponent);
    notes.KeySignature = static_cast<int8_t>(p.key);
    notes.Minor = p.minor;
    notes.Copyright = p.copyright;
}

bool Same(const TNotes& notes, const Piece& p) {
    return notes.Tempo == p.tempo && notes.Numerator == p.numerator &&
           notes.DenominatorExponent == p.exponent && notes.KeySignature == p.key &&
           notes.Minor == p.minor && notes.Copyright == p.copyright;
}

// What the widgets read back after priming: the spin edits limit and round what they show.
TSongPropertyControls AsShown(TSongPropertyControls c) {
    // This turns 97.25 into 97 and 300 into 250, so the shown tempo differs from the stored one
    // although nobody edited it.
    c.Tempo = std::min(250.0, std::max(30.0, std::round(c.Tempo)));
    c.Numerator = std::min(32.0, std::max(1.0, c.Numerator));
    return c;
}

} // namespace

// The exponent is the power of two of the denominator, so 5 stands for 32. Each row has one field
// that the controls cannot represent.
TEST(SongProperties, OddStoredValuesSurviveAnOkWithoutEdits) {
    const Piece odd[] = {
        {97.25, 4, 2, 0, false, ""}, // a tempo the field shows as 97
        {300, 4, 2, 0, false, ""},   // a tempo above the field's range
        {120, 40, 2, 0, false, ""},  // a numerator above 32
        {120, 4, 2, -8, false, ""},  // a key with no list entry
        {120, 7, 5, 3, true, "x"},   // 7/32: no denominator entry
    };
    for (const Piece& p : odd) {
        TNotes notes;
        Fill(notes, p);
        const TSongPropertyControls primed = AsShown(SongPropertyControlsOf(notes));
        // Passing the same values twice models an OK without edits. A comparison with the notes
        // would write 97 over 97.25.
        EXPECT_FALSE(ApplySongPropertyEdits(notes, primed, primed));
        EXPECT_TRUE(Same(notes, p))
            << p.tempo << " " << p.numerator << " " << p.key << " " << p.exponent;
    }
}

// List positions map to stored values: key index 14 is key 7, as the list starts at -7, and
// denominator index 3 is exponent 3. The numerator 3.9 is cut to 3, not rounded to 4.
TEST(SongProperties, EachFieldChangedAlone) {
    struct Case {
        const char* what;
        void (*edit)(TSongPropertyControls&);
        Piece expected;
    } cases[] = {
        {"tempo", [](TSongPropertyControls& c) { c.Tempo = 97; }, {97, 4, 2, 0, false, "(c) 2026"}},
        {"numerator",
         [](TSongPropertyControls& c) { c.Numerator = 3.9; },
         {120, 3, 2, 0, false, "(c) 2026"}},
        {"denominator",
         [](TSongPropertyControls& c) { c.DenominatorIndex = 3; },
         {120, 4, 3, 0, false, "(c) 2026"}},
        {"key",
         [](TSongPropertyControls& c) { c.KeyIndex = 14; },
         {120, 4, 2, 7, false, "(c) 2026"}},
        {"minor",
         [](TSongPropertyControls& c) { c.Minor = true; },
         {120, 4, 2, 0, true, "(c) 2026"}},
        {"copyright",
         [](TSongPropertyControls& c) { c.Copyright = "mine"; },
         {120, 4, 2, 0, false, "mine"}},
    };
    for (const Case& c : cases) {
        TNotes notes;
        Fill(notes, Piece{});
        // Primed stays untouched as the reference; the edit goes to a copy, so exactly one field
        // differs.
        const TSongPropertyControls primed = SongPropertyControlsOf(notes);
        TSongPropertyControls edited = primed;
        c.edit(edited);
        EXPECT_TRUE(ApplySongPropertyEdits(notes, primed, edited)) << c.what;
        EXPECT_TRUE(Same(notes, c.expected)) << c.what;
    }
}

TEST(SongProperties, NoEntryIsNeverWrittenAndAnEditBackIsNoChange) {
    TNotes notes;
    Fill(notes, {120, 7, 5, -8, false, ""});
    TSongPropertyControls primed = SongPropertyControlsOf(notes);
    // Index -1 means that no list entry fits. It must not be turned back into a value, as the key
    // would then become -8 only by chance and the denominator would be lost.
    EXPECT_EQ(primed.KeyIndex, -1);
    EXPECT_EQ(primed.DenominatorIndex, -1);
    TSongPropertyControls edited = primed;
    edited.DenominatorIndex = -1; // a typed "3": no entry
    edited.Tempo = 120;           // changed and changed back
    EXPECT_FALSE(ApplySongPropertyEdits(notes, primed, edited));
    // The stored exponent and key are checked directly, since a false result alone would not prove
    // that they were left as they were.
    EXPECT_EQ(notes.DenominatorExponent, 5);
    EXPECT_EQ(notes.KeySignature, -8);
    EXPECT_EQ(MetreDenominatorIndex("8"), 3);
    EXPECT_EQ(MetreDenominatorIndex("3"), -1);
}

TEST(SongProperties, DefaultsComeFromTheSongParameters) {
    halgdat settings;
    settings.SetParameter(AlgParamMidiTempo, 90);
    settings.SetParameter(AlgParamMetreNumerator, 6);
    settings.SetParameter(AlgParamMetreDenominator, 3);
    settings.SetParameter(AlgParamMidiKey, -2);
    settings.SetParameter(AlgParamMidiKeyMinor, 1);
    const TSongPropertyControls c = DefaultSongPropertyControls(settings, "kept");
    EXPECT_EQ(c, (TSongPropertyControls{"kept", 5, true, 6, 3, 90}));
}
