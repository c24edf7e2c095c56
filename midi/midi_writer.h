#pragma once

// Standard MIDI File writer: collects a format 1 file in memory, track by track,
// and writes it to a byte stream in one go.  It knows nothing of notes or
// sample times; the export (midi/midi_export.h) fills it with ticks and bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TBaseStream;

class hmid {
public:
    struct tagTrack {
        std::string Name;            // empty: no name event
        std::vector<uint8_t> Events; // delta times and messages, without End of Track
        uint32_t EndDelta = 0;       // ticks from the last message to End of Track
    };

    // Song fields, set directly by the exporter.
    std::string Copyright;
    std::vector<tagTrack> Tracks; // index = chunk position in the file
    uint32_t Numerator = 4;
    uint32_t Exponent = 2;   // denominator = 2^Exponent
    uint32_t Tempo = 500000; // microseconds per quarter note (24 bits are written)
    uint32_t Division = 120; // ticks per quarter note
    int32_t Key = 0;         // sharps (> 0) or flats (< 0)
    uint32_t Minor = 0;

    static constexpr std::size_t MaxTracks = 256;

    hmid();

    // Grows the track list to index + 1 with empty tracks.
    void EnsureTrack(uint8_t track);

    // Appenders.  Channels are 1..16; data bytes are kept below 0x80 so that a
    // bad value can never turn into a status byte.
    void DeltaTime(uint8_t track, uint32_t ticks);
    void NoteOn(uint8_t track, uint8_t key, uint8_t velocity, uint8_t channel);
    void NoteOff(uint8_t track, uint8_t key, uint8_t channel);
    void ProgramChange(uint8_t track, uint8_t program, uint8_t channel);
    // The delta time and a note-off, note-on or program change (status 0x80, 0x90 or 0xC0
    // with the channel in its low bits; size 3, or 2 for a program change) in one go: the same
    // bytes as DeltaTime and NoteOff, NoteOn or ProgramChange.
    void ChannelMessage(uint8_t track, uint32_t delta, uint8_t status, uint8_t data1, uint8_t data2,
                        int size);
    // Set Tempo on track 0 (limited to 1..0xFFFFFF); the caller appends its delta time first.
    void TempoEvent(uint32_t microsecondsPerQuarter);
    // An empty name on a track that does not exist yet changes nothing.
    void SetTrackName(uint8_t track, const std::string& name);

    // Writes the header chunk and every track chunk; track 0 gets the conductor
    // events (copyright, time signature, key signature, first tempo) in front.  A
    // metre outside 1..255 beats over 2^0..2^MaxDenominatorExponent is written as
    // 4/4, a key outside -7..7 sharps in mode 0 or 1 as C major (what readers take
    // without a signature), and tempi within 1..0xFFFFFF (core/song_value_ranges.h).
    void SaveMidiFile(TBaseStream& stream) const;

    // Byte helpers (big-endian).
    static void AppendBytes(std::vector<uint8_t>& out, const void* data, std::size_t size);
    static void AppendWord16(std::vector<uint8_t>& out, uint32_t value);
    static void AppendWord24(std::vector<uint8_t>& out, uint32_t value);
    static void AppendWord32(std::vector<uint8_t>& out, uint32_t value);
    // Variable-length quantity: 7 bits a byte, high bit set on all but the last;
    // values above 0x0FFFFFFF take five bytes.
    static void AppendVarLen(std::vector<uint8_t>& out, uint32_t value);
    static std::size_t VarLenSize(uint32_t value);
    // The same bytes put at out, which has room for five; returns how many were put.
    static std::size_t PutVarLen(uint8_t* out, uint32_t value) {
        // Every byte is masked, so no bit above the 7 of a group leaks into the continuation
        // flag. Most deltas take one byte: that case is one store and a test.
        if (value < 0x80u) {
            out[0] = static_cast<uint8_t>(value);
            return 1;
        }
        std::size_t n = 0;
        if (value > 0x0FFFFFFFu) out[n++] = static_cast<uint8_t>(((value >> 28) & 0x7F) | 0x80);
        if (value > 0x1FFFFFu) out[n++] = static_cast<uint8_t>(((value >> 21) & 0x7F) | 0x80);
        if (value > 0x3FFFu) out[n++] = static_cast<uint8_t>(((value >> 14) & 0x7F) | 0x80);
        out[n++] = static_cast<uint8_t>(((value >> 7) & 0x7F) | 0x80);
        out[n++] = static_cast<uint8_t>(value & 0x7F);
        return n;
    }

    static void PutBytes(TBaseStream& stream, const uint8_t* data, std::size_t size);
    static void PutWord16(TBaseStream& stream, uint32_t value);

private:
    void WriteHeaderChunk(TBaseStream& stream) const;
    std::vector<uint8_t> BuildConductorEvents() const;
    void WriteTrackChunk(TBaseStream& stream, const tagTrack& track,
                         const std::vector<uint8_t>* prefix) const;
};
