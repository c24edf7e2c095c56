/*
 * Collects a MIDI file as raw bytes per track and writes it to a stream in one forward pass. The
 * appenders add to a track's Events without checking the sequence, so the caller must put one
 * delta time before each message; ChannelMessage writes both itself. SaveMidiFile then writes the
 * header and one chunk for each entry of Tracks, with the conductor events ahead of track 0's own.
 * Each chunk's length is computed before its bytes go out, so the stream is never rewound.
 */
#include "midi/midi_writer.h"

#include <algorithm>
#include <cstring>

#include "core/serial.h"
#include "core/song_value_ranges.h"

namespace {

constexpr uint8_t DataMask = 0x7F;

// Channel 10 with base 0x90 gives 0x99. The mask keeps a channel outside 1..16 from altering the
// message kind: 0 wraps to the low bits 15, and 17 to 0.
uint8_t StatusFor(uint8_t base, uint8_t channel) {
    return static_cast<uint8_t>(base | ((channel - 1u) & 0x0Fu));
}

// A tempo the 24 bits of Set Tempo hold; 0 would stop time.
uint32_t LimitedTempo(uint32_t microsecondsPerQuarter) {
    return std::clamp(microsecondsPerQuarter, MinTempoMicroseconds, MaxTempoMicroseconds);
}

} // namespace

hmid::hmid() {
    // Track numbers are 8 bits wide, so EnsureTrack stops at 256 entries at the latest, and with
    // this reserve its growth does not move the tracks already there.
    Tracks.reserve(MaxTracks);
    // Track 0 exists from the start: TempoEvent indexes it without a check, and the conductor
    // events need its chunk.
    EnsureTrack(0);
}

void hmid::EnsureTrack(uint8_t track) {
    // Fills gaps too: asking for track 5 when only track 0 exists adds 1 to 5, and those left
    // empty are still written as chunks.
    while (Tracks.size() <= track) {
        Tracks.emplace_back();
        Tracks.back().Events.reserve(512);
    }
}

void hmid::DeltaTime(uint8_t track, uint32_t ticks) {
    EnsureTrack(track);
    AppendVarLen(Tracks[track].Events, ticks);
}

void hmid::NoteOn(uint8_t track, uint8_t key, uint8_t velocity, uint8_t channel) {
    EnsureTrack(track);
    auto& ev = Tracks[track].Events;
    ev.push_back(StatusFor(0x90, channel));
    ev.push_back(key & DataMask);
    ev.push_back(velocity & DataMask);
}

void hmid::NoteOff(uint8_t track, uint8_t key, uint8_t channel) {
    EnsureTrack(track);
    auto& ev = Tracks[track].Events;
    ev.push_back(StatusFor(0x80, channel));
    ev.push_back(key & DataMask);
    // A release is written as a real note-off with velocity 0: key 60 on channel 1 becomes 80 3C
    // 00.
    ev.push_back(0x00);
}

void hmid::ProgramChange(uint8_t track, uint8_t program, uint8_t channel) {
    EnsureTrack(track);
    auto& ev = Tracks[track].Events;
    ev.push_back(StatusFor(0xC0, channel));
    ev.push_back(program & DataMask);
}

void hmid::ChannelMessage(uint8_t track, uint32_t delta, uint8_t status, uint8_t data1,
                          uint8_t data2, int size) {
    if (track >= Tracks.size()) EnsureTrack(track);
    auto& ev = Tracks[track].Events;
    // Eight bytes are just enough: at most five for the delta time and three for the message.
    uint8_t bytes[8];
    std::size_t n = hmid::PutVarLen(bytes, delta);
    // A note-off carries velocity 0 whatever it is given.
    const uint8_t kind = status & 0xF0;
    bytes[n++] = static_cast<uint8_t>(kind | (status & 0x0F));
    bytes[n++] = data1 & DataMask;
    // With size 2 the second data byte is left out, as a program change has only one. Delta 200
    // with status 0x90, key 60 and velocity 100 gives 81 48 90 3C 64.
    if (size > 2) bytes[n++] = kind == 0x80 ? uint8_t{0} : static_cast<uint8_t>(data2 & DataMask);
    ev.insert(ev.end(), bytes, bytes + n);
}

void hmid::TempoEvent(uint32_t microsecondsPerQuarter) {
    auto& ev = Tracks[0].Events;
    ev.push_back(0xFF);
    ev.push_back(0x51);
    ev.push_back(0x03);
    // 500000 microseconds is 0x07A120, so the event reads FF 51 03 07 A1 20.
    AppendWord24(ev, LimitedTempo(microsecondsPerQuarter));
}

void hmid::SetTrackName(uint8_t track, const std::string& name) {
    // An empty name for an existing track does go through and clears the earlier one, so no name
    // event is written for it.
    if (name.empty() && track >= Tracks.size()) return;
    EnsureTrack(track);
    Tracks[track].Name = name;
}

void hmid::AppendBytes(std::vector<uint8_t>& out, const void* data, std::size_t size) {
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (size == 0) return;
    // Keeps an offset, not a pointer, because resize may move the buffer. For the same reason data
    // must not point into out.
    const std::size_t at = out.size();
    out.resize(at + size);
    std::memcpy(out.data() + at, data, size);
}

void hmid::AppendWord16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void hmid::AppendWord24(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 16));
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void hmid::AppendWord32(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 24));
    AppendWord24(out, value);
}

void hmid::AppendVarLen(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t bytes[5];
    const std::size_t n = hmid::PutVarLen(bytes, value);
    out.insert(out.end(), bytes, bytes + n);
}

// Must agree with PutVarLen for every value, since the track chunk length is computed from it
// before the bytes exist. 0x7F takes one byte, 0x80 two and 0x4000 three.
std::size_t hmid::VarLenSize(uint32_t value) {
    std::size_t n = 1;
    while (value >= 0x80u) {
        value >>= 7;
        ++n;
    }
    return n;
}

void hmid::PutBytes(TBaseStream& stream, const uint8_t* data, std::size_t size) {
    stream.PutBytes(data, size);
}

void hmid::PutWord16(TBaseStream& stream, uint32_t value) {
    stream.PutByte(static_cast<uint8_t>(value >> 8));
    stream.PutByte(static_cast<uint8_t>(value));
}

void hmid::WriteHeaderChunk(TBaseStream& stream) const {
    // The length 6 covers three 16-bit fields: format 1, which ends this array, then the track
    // count and the division.
    static const uint8_t head[] = {'M', 'T', 'h', 'd', 0x00, 0x00, 0x00, 0x06, 0x00, 0x01};
    PutBytes(stream, head, sizeof head);
    PutWord16(stream, static_cast<uint32_t>(Tracks.size()));
    // Only the low 16 bits are written, and readers take a set top bit as SMPTE time, so Division
    // has to stay within 1..0x7FFF.
    PutWord16(stream, Division);
}

// Every event here has delta time 0, so all fall on tick 0 and the first delta of track 0's own
// Events still counts from the start of the piece.
std::vector<uint8_t> hmid::BuildConductorEvents() const {
    std::vector<uint8_t> out;
    out.reserve(32 + Copyright.size());
    if (!Copyright.empty()) {
        const uint8_t meta[] = {0x00, 0xFF, 0x02};
        AppendBytes(out, meta, sizeof meta);
        AppendVarLen(out, static_cast<uint32_t>(Copyright.size()));
        AppendBytes(out, Copyright.data(), Copyright.size());
    }
    // Only a metre and a key the file format holds: readers refuse a file with others (a piece
    // read from a malformed file can carry them). In their place goes what a reader takes when
    // a file has no such signature, 4/4 and C major, written out, so that the file opened again
    // and exported gives the same bytes.
    const bool metre = Numerator >= 1 && Numerator <= 255 && Exponent <= MaxDenominatorExponent;
    const bool key = Key >= -MaxKeyAccidentals && Key <= MaxKeyAccidentals && Minor <= MaxKeyMode;
    // 6/8 has Numerator 6 and Exponent 3 and gives 06 03 as its first two data bytes. If either
    // field is out of range both are replaced, so no mixed metre results.
    const uint8_t timeSig[] = {0x00,
                               0xFF,
                               0x58,
                               0x04,
                               static_cast<uint8_t>(metre ? Numerator : 4),
                               static_cast<uint8_t>(metre ? Exponent : 2),
                               0x18,
                               0x08};
    AppendBytes(out, timeSig, sizeof timeSig);
    // A negative key goes out as a two's complement byte: three flats, -3, become 0xFD.
    const uint8_t keySig[] = {0x00,
                              0xFF,
                              0x59,
                              0x02,
                              static_cast<uint8_t>(key ? Key : 0),
                              static_cast<uint8_t>(key ? Minor : 0)};
    AppendBytes(out, keySig, sizeof keySig);
    const uint8_t tempo[] = {0x00, 0xFF, 0x51, 0x03};
    AppendBytes(out, tempo, sizeof tempo);
    AppendWord24(out, LimitedTempo(Tempo));
    return out;
}

void hmid::WriteTrackChunk(TBaseStream& stream, const tagTrack& track,
                           const std::vector<uint8_t>* prefix) const {
    std::vector<uint8_t> head;
    head.reserve(16 + track.Name.size());
    const uint8_t id[] = {'M', 'T', 'r', 'k'};
    AppendBytes(head, id, sizeof id);
    const auto nameSize = static_cast<uint32_t>(track.Name.size());
    // Counts what follows the length field; the 3 is the End of Track event without its delta. For
    // 20 bytes of events, EndDelta 0 and the name "Bass" it is 20 + 1 + 3, plus 3 + 1 + 4 for the
    // name, so 32. Anything added to the chunk below must be counted here too, or readers lose the
    // start of the next chunk.
    std::size_t length = track.Events.size() + VarLenSize(track.EndDelta) + 3;
    if (prefix) length += prefix->size();
    if (nameSize > 0) length += 3 + VarLenSize(nameSize) + nameSize;
    AppendWord32(head, static_cast<uint32_t>(length));
    if (nameSize > 0) {
        const uint8_t meta[] = {0x00, 0xFF, 0x03};
        AppendBytes(head, meta, sizeof meta);
        AppendVarLen(head, nameSize);
        AppendBytes(head, track.Name.data(), nameSize);
    }
    PutBytes(stream, head.data(), head.size());
    // The name in head and the prefix both come before Events and use only zero deltas, so they do
    // not shift the track's timing.
    if (prefix) PutBytes(stream, prefix->data(), prefix->size());
    PutBytes(stream, track.Events.data(), track.Events.size());
    std::vector<uint8_t> eot;
    AppendVarLen(eot, track.EndDelta);
    const uint8_t end[] = {0xFF, 0x2F, 0x00};
    AppendBytes(eot, end, sizeof end);
    PutBytes(stream, eot.data(), eot.size());
}

// Changes nothing in the object, so the limits on metre, key and tempo apply to the written bytes
// only and the fields keep their values.
void hmid::SaveMidiFile(TBaseStream& stream) const {
    WriteHeaderChunk(stream);
    const std::vector<uint8_t> conductor = BuildConductorEvents();
    for (std::size_t i = 0; i < Tracks.size(); ++i)
        WriteTrackChunk(stream, Tracks[i], i == 0 ? &conductor : nullptr);
}
