#include "core/song_properties.h"

#include <cmath>
#include <cstdint>

#include "core/algorithm_settings.h"
#include "core/note_container.h"

int MetreDenominatorIndex(const std::string& text) {
    for (int i = 0; i < 5; ++i)
        if (text == MetreDenominatorItems[i]) return i;
    return -1;
}

TSongPropertyControls SongPropertyControlsOf(const TNotes& notes) {
    TSongPropertyControls c;
    c.Copyright = notes.Copyright;
    // A key of -3 gives index 4; a key of 9 gives -1, which ApplySongPropertyEdits refuses to
    // write back.
    c.KeyIndex = notes.KeySignature >= -7 && notes.KeySignature <= 7 ? notes.KeySignature + 7 : -1;
    c.Minor = notes.Minor;
    c.Numerator = notes.Numerator;
    c.DenominatorIndex = notes.DenominatorExponent <= 4 ? notes.DenominatorExponent : -1;
    c.Tempo = notes.Tempo;
    return c;
}

TSongPropertyControls DefaultSongPropertyControls(const halgdat& settings,
                                                  const std::string& copyright) {
    TSongPropertyControls c;
    c.Copyright = copyright;
    c.KeyIndex = settings.Parameter(AlgParamMidiKey) + 7;
    c.Minor = settings.Parameter(AlgParamMidiKeyMinor) != 0;
    c.Tempo = settings.Parameter(AlgParamMidiTempo);
    c.Numerator = settings.Parameter(AlgParamMetreNumerator);
    c.DenominatorIndex = settings.Parameter(AlgParamMetreDenominator);
    return c;
}

bool ApplySongPropertyEdits(TNotes& notes, const TSongPropertyControls& primed,
                            const TSongPropertyControls& edited) {
    bool changed = false;
    if (edited.Tempo != primed.Tempo && edited.Tempo != notes.Tempo) {
        notes.Tempo = edited.Tempo;
        changed = true;
    }
    // The range is tested before the cast because converting a double that does not fit uint8_t is
    // undefined; 255.5 passes and is stored as 255, while NaN fails the comparisons.
    if (edited.Numerator != primed.Numerator && edited.Numerator >= 1 && edited.Numerator < 256) {
        const auto numerator = static_cast<uint8_t>(std::trunc(edited.Numerator));
        // Compared after truncation, so an edit from 4 to 4.5 stores nothing and does not count as
        // a change.
        if (numerator != notes.Numerator) {
            notes.Numerator = numerator;
            changed = true;
        }
    }
    if (edited.DenominatorIndex != primed.DenominatorIndex && edited.DenominatorIndex >= 0 &&
        edited.DenominatorIndex <= 4 && edited.DenominatorIndex != notes.DenominatorExponent) {
        notes.DenominatorExponent = static_cast<uint8_t>(edited.DenominatorIndex);
        changed = true;
    }
    if (edited.KeyIndex != primed.KeyIndex && edited.KeyIndex >= 0 && edited.KeyIndex <= 14 &&
        edited.KeyIndex - 7 != notes.KeySignature) {
        notes.KeySignature = static_cast<int8_t>(edited.KeyIndex - 7);
        changed = true;
    }
    if (edited.Minor != primed.Minor && edited.Minor != notes.Minor) {
        notes.Minor = edited.Minor;
        changed = true;
    }
    if (edited.Copyright != primed.Copyright && edited.Copyright != notes.Copyright) {
        notes.Copyright = edited.Copyright;
        changed = true;
    }
    return changed;
}
