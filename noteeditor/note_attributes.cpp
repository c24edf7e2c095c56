/*
 * Converts note attributes between three forms: the values in a note, the fields a properties
 * dialog shows, and records in a stream. ShowNoteProperties fills the fields from a note and its
 * flags, and ReadNoteProperties takes the edited fields back, leaving alone whatever is marked
 * unchanged. On the way back seconds become samples and numbers are cut to the note's ranges by
 * the two helpers SecondsToSamples and Truncated.
 */
#include "noteeditor/note_attributes.h"

#include <cmath>

#include "core/note.h"
#include "core/note_container.h"
#include "noteeditor/editor_state.h"
#include "noteeditor/selection_summary.h"

// Fields are read in exactly the order Write puts them out. They go into a local record first, so
// a read that throws leaves this object as it was.
void NENoteAttributes::Read(TBaseStream& s) {
    ReadSignature(s, RecordName);
    ReadVersion(s, RecordVersion);
    NENoteAttributes read;
    ReadUInt32(s, read.Velocity);
    ReadDouble(s, read.Duration);
    ReadUInt32(s, read.Patch);
    ReadUInt32(s, read.Track);
    ReadUInt32(s, read.Channel);
    ReadDouble(s, read.Time);
    ReadUInt32(s, read.Key);
    *this = read;
}

void NENoteAttributes::Write(TBaseStream& s) {
    WriteSignature(s, RecordName);
    WriteVersion(s, RecordVersion);
    WriteUInt32(s, static_cast<uint32_t>(Velocity));
    WriteDouble(s, Duration);
    WriteUInt32(s, static_cast<uint32_t>(Patch));
    WriteUInt32(s, static_cast<uint32_t>(Track));
    WriteUInt32(s, static_cast<uint32_t>(Channel));
    WriteDouble(s, Time);
    WriteUInt32(s, static_cast<uint32_t>(Key));
}

// The order here must match ReadPropertyFlags: the bytes carry no names or signature, so a
// mismatch would swap flags unnoticed.
void WritePropertyFlags(TBaseStream& s, const NENotePropertyFlags& f) {
    for (bool b : {f.Time, f.Key, f.Velocity, f.Duration, f.Channel, f.Track, f.Patch})
        WriteBool(s, b);
}

NENotePropertyFlags ReadPropertyFlags(TBaseStream& s) {
    NENotePropertyFlags f;
    for (bool* b : {&f.Time, &f.Key, &f.Velocity, &f.Duration, &f.Channel, &f.Track, &f.Patch})
        ReadBool(s, *b);
    return f;
}

const std::array<std::string, 128>& PatchNames() {
    return ProgramNames();
}

std::array<std::string, 12> KeyNames(bool useH) {
    std::array<std::string, 12> names = {"C",  "C#", "D",  "D#", "E",  "F",
                                         "F#", "G",  "G#", "A",  "A#", "B"};
    // Only the names at positions 10 and 11 change. The position stays the pitch class, so "B"
    // means 11 with sharps alone and 10 when H is in use.
    if (useH) {
        names[10] = "B";
        names[11] = "H";
    }
    return names;
}

uint32_t SecondsToSamples(double seconds) {
    if (!(seconds > 0)) return 0; // also NaN
    // 1.5 seconds gives 33075 samples at 22050 per second.
    const double samples = std::trunc(seconds * TNotes::TimeBase);
    // Tested before the cast, because converting a double outside the target's range is undefined.
    if (samples >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(samples);
}

namespace {

TPropertyField Shown(bool flag, double value) {
    return {flag, true, flag ? value : 0};
}

int Truncated(double v) {
    // NaN is the one value that differs from itself; it counts as 0.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

// A step of the write-back: kept exactly when unchanged, else written when filled.
template <class Write> void Step(const TPropertyField& field, bool& flag, Write write) {
    if (field.Unchanged) return; // the flag and the value stay as they came
    flag = field.Filled;
    if (field.Filled) write(field.Value);
}

} // namespace

TNotePropertyFields ShowNoteProperties(const TSimpleNote& note, const NENotePropertyFlags& flags) {
    TNotePropertyFields f;
    f.Time = Shown(flags.Time, note.Time() / static_cast<double>(TNotes::TimeBase));
    // The pitch class moves up by one to keep 0 for "no shared key": a C gives 1, a B gives 12.
    f.KeyName = flags.Key ? MidiKeyOfByte(note.Key) % 12 + 1 : 0;
    f.Octave = Shown(flags.Key, OctaveOfKey(note.Key));
    f.Velocity = Shown(flags.Velocity, note.Velocity());
    f.Duration = Shown(flags.Duration, note.Length() / static_cast<double>(TNotes::TimeBase));
    f.Channel = Shown(flags.Channel, note.Channel);
    f.Track = Shown(flags.Track, note.Track);
    f.PatchEntry = flags.Patch ? note.Program + 1 : 0;
    return f;
}

void ReadNoteProperties(const TNotePropertyFields& f, TSimpleNote& note,
                        NENotePropertyFlags& flags) {
    Step(f.Time, flags.Time, [&](double v) { note.SetTime(SecondsToSamples(v)); });

    // The key is set by its name; an empty octave beside a name counts as octave 0.
    if (!(f.KeyNameUnchanged && f.Octave.Unchanged)) {
        // Name and octave form one key, so a change in either rewrites it from both. Without a
        // name the flag is cleared and the note's key stays.
        flags.Key = f.KeyName > 0;
        if (flags.Key) {
            const int octave = f.Octave.Filled ? Truncated(f.Octave.Value) : 0;
            note.SetKey(static_cast<uint8_t>(KeyOfNameAndOctave(f.KeyName - 1, octave)));
        }
    }

    // Only the low byte of the velocity is used: 300 becomes 44.
    Step(f.Velocity, flags.Velocity,
         [&](double v) { note.Level = LevelFromVelocity(Truncated(v) & 255); });
    Step(f.Duration, flags.Duration, [&](double v) {
        // The sum is 64-bit because onset plus duration can pass the 32-bit range; it then stops
        // at the largest sample.
        const uint64_t end = static_cast<uint64_t>(SecondsToSamples(v)) + note.OnsetTime();
        note.SetEnd(end > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(end));
    });
    Step(f.Channel, flags.Channel,
         [&](double v) { note.Channel = static_cast<uint8_t>(Truncated(v)); });
    Step(f.Track, flags.Track,
         [&](double v) { note.SetTrack(static_cast<uint8_t>(Truncated(v))); });

    if (!f.PatchUnchanged) {
        flags.Patch = f.PatchEntry > 0;
        if (flags.Patch) note.Program = static_cast<uint8_t>(f.PatchEntry - 1);
    }
}
