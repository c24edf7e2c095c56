#pragma once
// A plain set of note attribute values (the default attributes of new notes, the filter's
// bounds), the flags record, and the rules of the Note Properties dialog without widgets: what
// each field shows for a selection, and what the filled fields write back.

#include <array>
#include <cstdint>
#include <string>

#include "core/serial.h"
#include "noteeditor/note_property_flags.h"

class TSimpleNote;

class NENoteAttributes : public TSerial {
public:
    static constexpr const char* RecordName = "NENoteAttributes";
    static constexpr uint32_t RecordVersion = 0;
    static constexpr int RecordSize = 60;

    NENoteAttributes() = default;
    NENoteAttributes(const NENoteAttributes&) = default;
    NENoteAttributes& operator=(const NENoteAttributes&) = default;

    int32_t Velocity = 100;
    double Duration = 0.2; // seconds in the default attributes, samples in the filter's bounds
    int32_t Patch = 0;
    int32_t Track = 1;
    int32_t Channel = 1;
    double Time = 0; // samples in the filter's bounds; unused by the default attributes
    int32_t Key = 48;

    bool operator==(const NENoteAttributes& o) const {
        return Velocity == o.Velocity && Duration == o.Duration && Patch == o.Patch &&
               Track == o.Track && Channel == o.Channel && Time == o.Time && Key == o.Key;
    }

    // Version 0 only; the values change only when the whole record was read.
    void Read(TBaseStream& s) override;
    void Write(TBaseStream& s) override;
};

// Seven bytes in the order time, key, velocity, duration, channel, track, patch; no signature.
void WritePropertyFlags(TBaseStream& s, const NENotePropertyFlags& flags);
NENotePropertyFlags ReadPropertyFlags(TBaseStream& s);

// The patch lists: "N Name" for the 128 General MIDI programs.
const std::array<std::string, 128>& PatchNames();

// The 12 key names with sharps ("C", "C#", ... then "A#", "B", or "B", "H" with H for si).
std::array<std::string, 12> KeyNames(bool useH);

// ---- Note Properties ----

// One numeric field of the dialog: its text is empty, or holds a value. Unchanged means the
// text is still the one the dialog showed.
struct TPropertyField {
    bool Filled = false;
    bool Unchanged = true;
    double Value = 0;
};

// What the dialog shows, and (with the same shape) what the user left in it.
struct TNotePropertyFields {
    TPropertyField Time; // seconds
    int KeyName = 0;     // 0 "...", else the MIDI key's pitch class + 1
    bool KeyNameUnchanged = true;
    TPropertyField Octave;
    TPropertyField Velocity;
    TPropertyField Duration; // seconds
    TPropertyField Channel;
    TPropertyField Track;
    int PatchEntry = 0; // 0 "<Undefined>", else program + 1
    bool PatchUnchanged = true;
};

// The fields for a note whose shared attributes the flags name.
TNotePropertyFields ShowNoteProperties(const TSimpleNote& note, const NENotePropertyFlags& flags);

// The user's fields into the note and flags, in the order time, key, velocity, duration,
// channel, track, program. A field left as shown keeps the exact value it came with (no drift
// from the rounded display); an empty field clears its flag. Times are 64-bit and saturate.
void ReadNoteProperties(const TNotePropertyFields& fields, TSimpleNote& note,
                        NENotePropertyFlags& flags);

// Seconds to samples (22050 per second), truncated toward zero and saturated to 0..0xFFFFFFFF.
uint32_t SecondsToSamples(double seconds);
