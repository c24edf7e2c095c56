// Byte layout of the Standard MIDI File writer.

#include "midi/midi_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/serial.h"
#include "support/hex_bytes.h"

namespace {

using hexbytes::ToHex;

std::vector<uint8_t> Save(const hmid& m) {
    std::vector<uint8_t> bytes;
    TMemStream stream(bytes);
    m.SaveMidiFile(stream);
    return bytes;
}

// Byte offset of track chunk `index` (0-based) in a written file.
size_t ChunkOffset(const std::vector<uint8_t>& file, size_t index) {
    size_t pos = 14;
    for (size_t i = 0; i < index; ++i) {
        const uint32_t len = (uint32_t(file[pos + 4]) << 24) | (uint32_t(file[pos + 5]) << 16) |
                             (uint32_t(file[pos + 6]) << 8) | file[pos + 7];
        pos += 8 + len;
    }
    return pos;
}

TEST(MidiWriter, EmptyFileHasOneTrackWithTheConductorEvents) {
    hmid m;
    // MThd, length 6, format 1, 1 track, division 120
    // MTrk, length 25: time signature 4/4 (24 clocks, 8 32nds), key C major,
    // tempo 500000, End of Track
    EXPECT_EQ(ToHex(Save(m)), "4D 54 68 64 00 00 00 06 00 01 00 01 00 78 "
                              "4D 54 72 6B 00 00 00 19 "
                              "00 FF 58 04 04 02 18 08 "
                              "00 FF 59 02 00 00 "
                              "00 FF 51 03 07 A1 20 "
                              "00 FF 2F 00");
}

TEST(MidiWriter, ConductorCarriesCopyrightMetreKeyAndTempo) {
    hmid m;
    m.Copyright = "(c) X";
    m.Numerator = 3;
    m.Exponent = 3;
    m.Key = -3; // three flats, written as a signed byte
    m.Minor = 1;
    m.Tempo = 0x0F4240;
    m.SetTrackName(0, "Song");
    m.DeltaTime(0, 10);
    m.TempoEvent(0x123456);
    EXPECT_EQ(ToHex(Save(m)),
              "4D 54 68 64 00 00 00 06 00 01 00 01 00 78 "
              "4D 54 72 6B 00 00 00 31 "
              "00 FF 03 04 53 6F 6E 67 "    // name before the conductor events
              "00 FF 02 05 28 63 29 20 58 " // copyright "(c) X"
              "00 FF 58 04 03 03 18 08 "
              "00 FF 59 02 FD 01 "
              "00 FF 51 03 0F 42 40 "
              "0A FF 51 03 12 34 56 " // appended tempo change
              "00 FF 2F 00");
}

TEST(MidiWriter, VariableLengthQuantities) {
    struct Case {
        uint32_t value;
        const char* bytes;
    };
    const Case cases[] = {
        {0, "00"},
        {127, "7F"},
        {128, "81 00"},
        {16383, "FF 7F"},
        {16384, "81 80 00"},
        {0x1FFFFF, "FF FF 7F"},
        {0x200000, "81 80 80 00"},
        {0x0FFFFFFF, "FF FF FF 7F"},
        // Above 28 bits a fifth byte carries the top bits instead of losing them.
        {0x10000000, "81 80 80 80 00"},
        {0xFFFFFFFF, "8F FF FF FF 7F"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        hmid::AppendVarLen(out, c.value);
        EXPECT_EQ(ToHex(out), c.bytes) << c.value;
        EXPECT_EQ(hmid::VarLenSize(c.value), out.size()) << c.value;
        hmid m;
        m.DeltaTime(1, c.value);
        EXPECT_EQ(m.Tracks[1].Events, out);
    }
}

TEST(MidiWriter, ChannelMessages) {
    hmid m;
    m.DeltaTime(1, 0);
    m.ProgramChange(1, 5, 1);
    m.DeltaTime(1, 0);
    m.NoteOn(1, 0x3C, 0x64, 1);
    m.DeltaTime(1, 120);
    m.NoteOff(1, 0x3C, 16);
    m.DeltaTime(1, 0);
    m.NoteOn(1, 0x24, 0x40, 10);
    EXPECT_EQ(ToHex(m.Tracks[1].Events), "00 C0 05 00 90 3C 64 78 8F 3C 00 00 99 24 40");
}

TEST(MidiWriter, DataBytesNeverReachTheStatusRange) {
    hmid m;
    m.NoteOn(1, 0xE8, 0x80, 2);
    m.ProgramChange(1, 0xFF, 2);
    m.NoteOff(1, 0x80, 2);
    EXPECT_EQ(ToHex(m.Tracks[1].Events), "91 68 00 C1 7F 81 00 00");
}

TEST(MidiWriter, TempoIsWrittenInTwentyFourBits) {
    hmid m;
    m.TempoEvent(0xFFFFFF);
    EXPECT_EQ(ToHex(m.Tracks[0].Events), "FF 51 03 FF FF FF");
}

// The export's one-call message gives the bytes of DeltaTime and the message calls, whatever
// the delta's length and the data bytes.
TEST(MidiWriter, OneCallChannelMessagesMatchTheSeparateCalls) {
    for (const uint32_t delta :
         {0u, 127u, 128u, 16383u, 16384u, 0x1FFFFFu, 0x200000u, 0x0FFFFFFFu, 0xFFFFFFFFu}) {
        for (const uint8_t data : {0x00, 0x3C, 0x7F, 0x80, 0xFF}) {
            hmid a, b;
            a.DeltaTime(3, delta);
            a.NoteOn(3, data, uint8_t(data ^ 0x55), 7);
            a.DeltaTime(3, delta);
            a.NoteOff(3, data, 16);
            a.DeltaTime(3, delta);
            a.ProgramChange(3, data, 1);
            b.ChannelMessage(3, delta, 0x96, data, uint8_t(data ^ 0x55), 3);
            b.ChannelMessage(3, delta, 0x8F, data, 0x40, 3);
            b.ChannelMessage(3, delta, 0xC0, data, 0, 2);
            EXPECT_EQ(ToHex(a.Tracks[3].Events), ToHex(b.Tracks[3].Events))
                << delta << " " << int(data);
            EXPECT_EQ(a.Tracks.size(), b.Tracks.size());
        }
    }
}

// Song values no reader takes (a piece read from a malformed file can carry them): such a metre
// is written as 4/4 and such a key as C major, what a reader takes without a signature, and a
// tempo is held in 1..0xFFFFFF. Each row is track 0's conductor events after the chunk header.
TEST(MidiWriter, ConductorWritesOnlyValuesTheFileFormatHolds) {
    struct Case {
        const char* what;
        uint32_t numerator, exponent;
        int32_t key;
        uint32_t minor, tempo;
        const char* events;
    };
    const Case cases[] = {
        {"in range at both ends", 255, 28, -7, 1, 1,
         "00 FF 58 04 FF 1C 18 08 " // 255/2^28
         "00 FF 59 02 F9 01 "       // seven flats, minor
         "00 FF 51 03 00 00 01"},
        {"seven sharps", 1, 0, 7, 0, 0xFFFFFF,
         "00 FF 58 04 01 00 18 08 00 FF 59 02 07 00 00 FF 51 03 FF FF FF"},
        // A key of -127 from a malformed file was written as FF 59 02 81 01.
        {"127 flats", 4, 2, -127, 1, 500000,
         "00 FF 58 04 04 02 18 08 00 FF 59 02 00 00 00 FF 51 03 07 A1 20"},
        {"eight sharps", 3, 3, 8, 0, 500000,
         "00 FF 58 04 03 03 18 08 00 FF 59 02 00 00 00 FF 51 03 07 A1 20"},
        {"mode 2", 4, 2, 3, 2, 500000,
         "00 FF 58 04 04 02 18 08 00 FF 59 02 00 00 00 FF 51 03 07 A1 20"},
        // An exponent of 255 from a damaged document was written as FF 58 04 04 FF 18 08.
        {"denominator 2^255", 3, 255, -2, 1, 500000,
         "00 FF 58 04 04 02 18 08 00 FF 59 02 FE 01 00 FF 51 03 07 A1 20"},
        {"denominator 2^29", 3, 29, 0, 0, 500000,
         "00 FF 58 04 04 02 18 08 00 FF 59 02 00 00 00 FF 51 03 07 A1 20"},
        {"no beats", 0, 3, 0, 0, 500000,
         "00 FF 58 04 04 02 18 08 00 FF 59 02 00 00 00 FF 51 03 07 A1 20"},
        {"numerator beyond a byte", 256, 2, 0, 0, 500000,
         "00 FF 58 04 04 02 18 08 00 FF 59 02 00 00 00 FF 51 03 07 A1 20"},
        // Tempo 0 would stop time, and 24 bits would cut 0x1000000 to 0.
        {"tempo 0", 4, 2, 0, 0, 0,
         "00 FF 58 04 04 02 18 08 00 FF 59 02 00 00 00 FF 51 03 00 00 01"},
        {"tempo 2^24", 4, 2, 0, 0, 0x1000000,
         "00 FF 58 04 04 02 18 08 00 FF 59 02 00 00 00 FF 51 03 FF FF FF"},
    };
    for (const Case& c : cases) {
        hmid m;
        m.Numerator = c.numerator;
        m.Exponent = c.exponent;
        m.Key = c.key;
        m.Minor = c.minor;
        m.Tempo = c.tempo;
        const std::vector<uint8_t> file = Save(m);
        EXPECT_EQ(ToHex(file, 14, 22), "4D 54 72 6B 00 00 00 19") << c.what;
        EXPECT_EQ(ToHex(file, 22, 43), c.events) << c.what;
    }
    hmid m;
    m.TempoEvent(0);
    m.TempoEvent(0x1234567);
    EXPECT_EQ(ToHex(m.Tracks[0].Events), "FF 51 03 00 00 01 FF 51 03 FF FF FF");
}

TEST(MidiWriter, NoteOnTrackFiveCreatesEmptyChunksInBetween) {
    hmid m;
    m.DeltaTime(5, 0);
    m.NoteOn(5, 60, 100, 1);
    m.DeltaTime(5, 120);
    m.NoteOff(5, 60, 1);
    const auto file = Save(m);
    ASSERT_EQ(m.Tracks.size(), 6u);
    EXPECT_EQ(file[10], 0x00);
    EXPECT_EQ(file[11], 0x06);
    for (size_t i = 1; i <= 4; ++i) {
        const size_t at = ChunkOffset(file, i);
        EXPECT_EQ(ToHex(std::vector<uint8_t>(file.begin() + at, file.begin() + at + 12)),
                  "4D 54 72 6B 00 00 00 04 00 FF 2F 00")
            << i;
    }
    const size_t at = ChunkOffset(file, 5);
    EXPECT_EQ(ToHex(std::vector<uint8_t>(file.begin() + at, file.end())),
              "4D 54 72 6B 00 00 00 0C 00 90 3C 64 78 80 3C 00 00 FF 2F 00");
}

TEST(MidiWriter, LongTrackNameUsesATwoByteLength) {
    hmid m;
    const std::string name(200, 'n');
    m.SetTrackName(1, name);
    const auto file = Save(m);
    const size_t at = ChunkOffset(file, 1);
    // length = 3 + 2 (81 48) + 200 + 4 = 209 = 0xD1
    EXPECT_EQ(ToHex(std::vector<uint8_t>(file.begin() + at, file.begin() + at + 13)),
              "4D 54 72 6B 00 00 00 D1 00 FF 03 81 48");
    EXPECT_EQ(std::string(file.begin() + at + 13, file.begin() + at + 213), name);
    EXPECT_EQ(ToHex(std::vector<uint8_t>(file.begin() + at + 213, file.end())), "00 FF 2F 00");
}

TEST(MidiWriter, TwoHundredTracks) {
    hmid m;
    m.EnsureTrack(199);
    const auto file = Save(m);
    EXPECT_EQ(file[10], 0x00);
    EXPECT_EQ(file[11], 0xC8);
    EXPECT_EQ(file.size(), 14u + (8 + 25) + 199u * 12);
    EXPECT_EQ(ChunkOffset(file, 200), file.size());
}

TEST(MidiWriter, AllTwoHundredFiftySixTracksCanBeFilled) {
    hmid m;
    m.DeltaTime(255, 0);
    m.NoteOn(255, 60, 1, 16);
    EXPECT_EQ(m.Tracks.size(), 256u);
    const auto file = Save(m);
    EXPECT_EQ(file[10], 0x01);
    EXPECT_EQ(file[11], 0x00);
}

TEST(MidiWriter, TrackNames) {
    hmid m;
    m.SetTrackName(3, "");
    EXPECT_EQ(m.Tracks.size(), 1u) << "an empty name creates no track";
    m.SetTrackName(2, "Bass");
    ASSERT_EQ(m.Tracks.size(), 3u);
    EXPECT_EQ(m.Tracks[2].Name, "Bass");
    m.SetTrackName(2, "");
    EXPECT_EQ(m.Tracks[2].Name, "") << "an existing track can lose its name";
    const auto file = Save(m);
    const size_t at = ChunkOffset(file, 2);
    EXPECT_EQ(ToHex(std::vector<uint8_t>(file.begin() + at, file.end())),
              "4D 54 72 6B 00 00 00 04 00 FF 2F 00");
}

TEST(MidiWriter, SavingTwiceGivesTheSameBytes) {
    hmid m;
    m.DeltaTime(0, 0);
    m.NoteOn(0, 60, 100, 1);
    EXPECT_EQ(Save(m), Save(m));
}

} // namespace
