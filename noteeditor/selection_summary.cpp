/*
 * Builds nine short display texts, either from one note or from the values a group of notes has in
 * common. The Show functions write into an array the caller passes in; the summarize overloads run
 * them on a new array and return it. Panels 1 to 7 hold a caption followed by a value, so a panel
 * with no value to show falls back to its caption alone. The selection path first writes the
 * group's first note as if it stood alone, then takes back the values the group does not share.
 * Only the program-name table is kept between calls.
 */
#include "noteeditor/selection_summary.h"

#include <algorithm>
#include <charconv>

#include "core/note_container.h"
#include "noteeditor/note_group.h"

namespace {

const char* const Names[128] = {
    "Acoustic Grand Piano",
    "Bright Acoustic Piano",
    "Electric Grand Piano",
    "Honky-tonk Piano",
    "Rhodes Piano",
    "Chorused Piano",
    "Harpsichord",
    "Clavinet",
    "Celesta",
    "Glockenspiel",
    "Music Box",
    "Vibraphone",
    "Marimba",
    "Xylophone",
    "Tubular Bells",
    "Dulcimer",
    "Hammond Organ",
    "Percussive Organ",
    "Rock Organ",
    "Church Organ",
    "Reed Organ",
    "Accordion",
    "Harmonica",
    "Tango Accordion",
    "Acoustic Guitar (nylon)",
    "Acoustic Guitar (steel)",
    "Electric Guitar (jazz)",
    "Electric Guitar (clean)",
    "Electric Guitar (muted)",
    "Overdriven Guitar",
    "Distortion Guitar",
    "Guitar Harmonics",
    "Acoustic Bass",
    "Electric Bass (finger)",
    "Electric Bass (pick)",
    "Fretless Bass",
    "Slap Bass 1",
    "Slap Bass 2",
    "Synth Bass 1",
    "Synth Bass 2",
    "Violin",
    "Viola",
    "Cello",
    "Contrabass",
    "Tremolo Strings",
    "Pizzicato Strings",
    "Orchestral Harp",
    "Timpani",
    "String Ensemble 1",
    "String Ensemble 2",
    "SynthStrings 1",
    "SynthStrings 2",
    "Choir Aahs",
    "Voice Oohs",
    "Synth Voice",
    "Orchestra Hit",
    "Trumpet",
    "Trombone",
    "Tuba",
    "Muted Trumpet",
    "French Horn",
    "Brass Section",
    "Synth Brass 1",
    "Synth Brass 2",
    "Soprano Sax",
    "Alto Sax",
    "Tenor Sax",
    "Baritone Sax",
    "Oboe",
    "English Horn",
    "Bassoon",
    "Clarinet",
    "Piccolo",
    "Flute",
    "Recorder",
    "Pan Flute ",
    "Bottle Blow",
    "Shakuhachi",
    "Whistle",
    "Ocarina",
    "Lead 1 (square)",
    "Lead 2 (sawtooth)",
    "Lead 3 (calliope lead)",
    "Lead 4 (chiff lead)",
    "Lead 5 (charang)",
    "Lead 6 (voice)",
    "Lead 7 (fifths)",
    "Lead 8 (bass + lead)",
    "Pad 1 (new age)",
    "Pad 2 (warm)",
    "Pad 3 (polysynth)",
    "Pad 4 (choir)",
    "Pad 5 (bowed)",
    "Pad 6 (metallic)",
    "Pad 7 (halo)",
    "Pad 8 (sweep)",
    "FX 1 (rain)",
    "FX 2 (soundtrack)",
    "FX 3 (crystal)",
    "FX 4 (atmosphere)",
    "FX 5 (brightness)",
    "FX 6 (goblins)",
    "FX 7 (echoes)",
    "FX 8 (sci-fi)",
    "Sitar",
    "Banjo",
    "Shamisen",
    "Koto",
    "Kalimba",
    "Bagpipe",
    "Fiddle",
    "Shanai",
    "Tinkle Bell",
    "Agogo",
    "Steel Drums",
    "Woodblock",
    "Taiko Drum",
    "Melodic Tom",
    "Synth Drum",
    "Reverse Cymbal",
    "Guitar Fret Noise",
    "Breath Noise",
    "Seashore",
    "Bird Tweet",
    "Telephone Ring",
    "Helicopter",
    "Applause",
    "Gunshot",
};

// Indexed by panel number. Entry 0 is empty, so copying captions over the panels also wipes
// "Mute". The trailing spaces keep the caption apart from the value appended to it.
const char* const Captions[9] = {
    "", "Time: ", "Key: ", "Vel: ", "Dur: ", "Chnl: ", "Track: ", "Patch: ", "Selected: "};

// The panel of each attribute of the two tables, in the order of the group's SharedValue bits.
constexpr int LongPanel[3] = {1, 4, 3};    // start, duration, level
// These follow the three bits of LongPanel: bit 3 + i belongs to BytePanel[i], so bit 4 governs
// panel 5. Reordering either array without the bits would blank the wrong panels.
constexpr int BytePanel[4] = {2, 5, 6, 7}; // key, channel, track, program

} // namespace

const std::array<std::string, 128>& ProgramNames() {
    // Filled by the lambda on the first call and kept until the program ends, so the references
    // handed out stay valid.
    static const std::array<std::string, 128> names = [] {
        std::array<std::string, 128> out;
        for (int i = 0; i < 128; ++i)
            out[i] = std::to_string(i) + " " + Names[i];
        return out;
    }();
    return names;
}

const std::string& ProgramName(int program) {
    // Clamping keeps the index inside the table at both ends: -1 gives entry 0 and 200 gives entry
    // 127.
    return ProgramNames()[std::clamp(program, 0, 127)];
}

std::string FormatSeconds(double seconds) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed, 3);
    // The conversion fails when the digits do not fit the 64 characters, as with an enormous
    // value.
    if (ec != std::errc()) return "0.000";
    // to_chars writes no terminating null, so the string is cut at end; 1.5 becomes "1.500".
    return std::string(buf, end);
}

void ShowNoteInStatusBar(TStatusTexts& texts, uint32_t start, uint32_t end, int key,
                         const TSimpleNote& note, bool useH) {
    texts[0] = note.HasFlags(TNoteFlags::Sound) ? "" : "Mute";
    texts[1] =
        std::string(Captions[1]) + FormatSeconds(start / static_cast<double>(TNotes::TimeBase));
    texts[2] = std::string(Captions[2]) + NoteNameAndOctave(key, useH);
    texts[3] = std::string(Captions[3]) + std::to_string(VelocityFromLevel(note.Level));
    // The subtraction is unsigned, so end must not lie before start: from 10 to 9 would wrap to
    // 4294967295 samples.
    texts[4] = std::string(Captions[4]) +
               FormatSeconds((end - start) / static_cast<double>(TNotes::TimeBase));
    texts[5] = std::string(Captions[5]) + std::to_string(note.Channel);
    texts[6] = std::string(Captions[6]) + std::to_string(note.Track);
    texts[7] = std::string(Captions[7]) + ProgramName(note.Program);
}

void ShowSelectedCount(TStatusTexts& texts, const TNoteGroup& group) {
    texts[8] = std::string(Captions[8]) + std::to_string(group.Order.size());
}

void ShowNoteOrClear(TStatusTexts& texts, const TSimpleNote* note, const TNoteGroup& group,
                     bool useH) {
    if (note) {
        ShowNoteInStatusBar(texts, note->Time(), note->EndTime(), note->Key, *note, useH);
    } else {
        // Stops before panel 8, because the count is written below whether or not there is a note.
        for (int i = 0; i < 8; ++i)
            texts[i] = Captions[i];
    }
    ShowSelectedCount(texts, group);
}

void ShowSelectionInStatusBar(TStatusTexts& texts, const TNoteGroup& group, bool useH) {
    unsigned shared = 0;
    // Without notes shared stays 0, so the loops below reduce panels 1 to 7 to their captions, and
    // front() is never taken from an empty list.
    if (group.LastNote() && !group.Order.empty()) {
        shared = group.SharedValues();
        const TSimpleNote& first = *group.Order.Items().front();
        ShowNoteInStatusBar(texts, first.Time(), first.EndTime(), first.Key, first, useH);
    }
    // Wipes a "Mute" left by the first note; the shared bits tested below do not cover muting.
    texts[0] = "";
    // A cleared bit means the notes differ, so the first note's value must go. With shared = 0x0A,
    // bits 1 and 3 are set: panels 4 and 2 keep duration and key, the other five show captions.
    for (int i = 0; i < 3; ++i)
        if (!(shared & (1u << i))) texts[LongPanel[i]] = Captions[LongPanel[i]];
    for (int i = 0; i < 4; ++i)
        if (!(shared & (1u << (3 + i)))) texts[BytePanel[i]] = Captions[BytePanel[i]];
    ShowSelectedCount(texts, group);
}

TStatusTexts summarize(const TNoteGroup& group, bool useH) {
    TStatusTexts texts;
    ShowSelectionInStatusBar(texts, group, useH);
    return texts;
}

TStatusTexts summarize(const TSimpleNote* note, const TNoteGroup& group, bool useH) {
    TStatusTexts texts;
    ShowNoteOrClear(texts, note, group, useH);
    return texts;
}

TStatusTexts SummarizeNoteOrSelection(const TSimpleNote* note, const TNoteGroup& group, bool useH) {
    // The condition groups as (note || group.Empty()). A null note with an empty group therefore
    // takes the note path, which writes bare captions.
    return note || group.Empty() ? summarize(note, group, useH) : summarize(group, useH);
}

TStatusTexts InitialStatusTexts() {
    return {"Mute", "Time:", "Key:", "Vel:", "Dur:", "Chnl:", "Track:", "Patch:", "Selected: 0"};
}
