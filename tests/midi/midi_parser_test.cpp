/*
 * Loads small MIDI images written out as bytes, and a few real files, into TMidiParser and checks
 * result codes, decoded events, tick and millisecond times and the tempo map. An image is put
 * together from a header, track chunks and the End of Track event, loaded, and then read until a
 * code other than ResultOk comes back. The parser keeps a read position, so a second pass over the
 * same file needs Rewind. Where one parser takes several images in turn, a good load replaces the
 * former file and a failed one leaves it in place. Expected times are ticks x microseconds per
 * quarter / (division x 1000), truncated.
 */
#include "midi/midi_parser.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "midi/support/temp_files.h"
#include "support/hex_bytes.h"

using namespace MIDIParser;

namespace {

using hexbytes::Be;
using hexbytes::Bytes;
using hexbytes::Eot;
using hexbytes::Hex;
using hexbytes::MThd;
using hexbytes::MTrk;
using hexbytes::operator+;
using miditest::TempPath;

uint8_t Load(TMidiParser& parser, const Bytes& bytes) {
    return parser.LoadImage(bytes);
}

// A flat copy of one event and its time. An event's Data points into the parser's image, so the
// list holds only plain values, which can be compared after the parser has moved on.
struct Seen {
    int32_t track;
    uint32_t tick;
    uint32_t ms;
    uint8_t status;
    uint8_t data1;
    bool operator==(const Seen&) const = default;
};

// Reads from the current position, not from the start, and hands back the code that ended the loop
// in finalCode. End of Track events are part of the list, so counts include them.
std::vector<Seen> ReadAll(TMidiParser& parser, uint8_t& finalCode) {
    std::vector<Seen> seen;
    TMidiEvent e;
    while ((finalCode = parser.ReadEvent(e)) == ResultOk)
        seen.push_back({e.Track, parser.CurrentTick(), parser.CurrentTime(), e.Status, e.Data1});
    return seen;
}

} // namespace

// The return value is the number of bytes used, and 0 means failure. For example 81 00 gives (1 <<
// 7) | 0 = 0x80 from two bytes. In 91 80 80 80 05 the top group 0x11 is shifted by 28, which
// leaves 0x10000000 in 32 bits, and the last byte adds 5.
TEST(ReadVarLen, DecodesAndFailsWhenBytesRunOut) {
    struct Case {
        const char* bytes;
        uint32_t count; // bytes available
        uint32_t used;
        uint32_t value;
    } cases[] = {
        {"00", 1, 1, 0},
        {"7F", 1, 1, 0x7F},
        {"81 00", 2, 2, 0x80},
        {"FF FF FF 7F", 4, 4, 0x0FFFFFFF},
        {"91 80 80 80 05", 5, 5, 0x10000005}, // five bytes are fine, high bits fall off
        {"8F FF FF FF FF 7F", 6, 6, 0xFFFFFFFF},
        {"81 81 81", 3, 0, 0}, // runs out before a byte with bit 7 clear
        {"81 00", 1, 0, 0},    // the terminating byte is outside the count
        {"", 0, 0, 0},
    };
    for (const Case& c : cases) {
        const Bytes b = Hex(c.bytes);
        uint32_t value = 12345;
        EXPECT_EQ(ReadVarLen(b.data(), c.count, value), c.used) << c.bytes;
        // On failure the value is left unchecked; callers may rely only on the 0.
        if (c.used) {
            EXPECT_EQ(value, c.value) << c.bytes;
        }
    }
}

// A file of no tracks is valid: it has the default tempo entry and ends at the first read.
TEST(MidiParser, HeaderOnlyFileLoadsWithDefaultTempo) {
    TMidiParser parser;
    // MThd, length 6, format 0, 0 tracks, division 96
    ASSERT_EQ(Load(parser, Hex("4D 54 68 64 00 00 00 06 00 00 00 00 00 60")), ResultOk);
    ASSERT_EQ(parser.TempoMap().size(), 1u);
    EXPECT_EQ(parser.TempoMap()[0].Tick, 0u);
    EXPECT_EQ(parser.TempoMap()[0].Ms, 0u);
    EXPECT_EQ(parser.TempoMap()[0].Microseconds, 500000u);
    EXPECT_EQ(parser.LastTick(), 0u);
    EXPECT_EQ(parser.LastTime(), 0u);
    EXPECT_EQ(parser.TicksToMs(96), 500u); // 500000 us per quarter by default
    TMidiEvent e;
    EXPECT_EQ(parser.ReadEvent(e), ResultEndOfFile);
    // The end is stable: asking again gives the same code.
    EXPECT_EQ(parser.ReadEvent(e), ResultEndOfFile);
    EXPECT_EQ(parser.Flags() & TMidiParser::AllTracksEnded, TMidiParser::AllTracksEnded);
}

// The header length decides where the first chunk is looked for, so extra header bytes must not be
// taken for a chunk id.
TEST(MidiParser, HeaderLengthIsHonoured) {
    TMidiParser parser;
    // header length 10: four extra header bytes 01 02 03 04 are skipped before the first MTrk
    EXPECT_EQ(
        Load(parser, Hex("4D 54 68 64 00 00 00 0A 00 00 00 01 00 60 01 02 03 04") + MTrk(Eot)),
        ResultOk);
    EXPECT_EQ(parser.TrackCount(), 1u);
    // header length 5 is too short, 0x7FFFFFFF runs past the image
    EXPECT_EQ(Load(parser, Hex("4D 54 68 64 00 00 00 05 00 00 00 01 00 60") + MTrk(Eot)),
              ResultInvalidFile);
    EXPECT_EQ(Load(parser, Hex("4D 54 68 64 7F FF FF FF 00 00 00 01 00 60") + MTrk(Eot)),
              ResultInvalidFile);
}

// Each case breaks one rule. With no End of Track, the next delta finds no bytes left in the
// chunk. After a meta or system exclusive event running status is gone, so in 60 3C 00 the 60 is a
// delta and 3C a data byte without a status. A chunk with no bytes fails in the same way as a
// delta that runs out.
TEST(MidiParser, BrokenFilesAreInvalid) {
    const Bytes one = MThd(0, 1, 96);
    const Bytes two = MThd(1, 2, 96);
    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"empty file", {}},
        {"not a MIDI file", Hex("52 49 46 46 00")},
        {"truncated header", Hex("4D 54 68 64 00 00 00 06 00 00")},
        {"tempo of length 2", one + MTrk(Hex("00 FF 51 02 07 A1") + Eot)},
        {"no End of Track", one + MTrk(Hex("00 90 3C 64 60 80 3C 00"))},
        {"data byte after a meta event", one + MTrk(Hex("00 90 3C 64 00 FF 01 00 60 3C 00") + Eot)},
        {"data byte after a sysex", one + MTrk(Hex("00 90 3C 64 00 F0 01 F7 60 3C 00") + Eot)},
        {"data byte without any status", one + MTrk(Hex("00 3C 64") + Eot)},
        {"status F8", one + MTrk(Hex("00 F8 00 00") + Eot)},
        {"status F1", one + MTrk(Hex("00 F1 00 00") + Eot)},
        {"two declared, one chunk", two + MTrk(Eot)},
        {"chunk id XTrk", one + Hex("58 54 72 6B 00 00 00 04") + Eot},
        {"chunk length past the end", one + Hex("4D 54 72 6B 00 00 00 64") + Eot},
        {"empty track chunk", one + MTrk({})},
        {"delta runs out", one + MTrk(Hex("81 81 81"))},
        {"fewer than 3 bytes after the delta", one + MTrk(Hex("00 FF 2F"))},
        {"meta length past the chunk", one + MTrk(Hex("00 FF 01 20 41") + Eot)},
        {"sysex length past the chunk", one + MTrk(Hex("00 F0 7F 01 02"))},
        // 0xFFFFFFF0 + 0x20 passes 32 bits: the tick would wrap
        {"tick past 32 bits", one + MTrk(Hex("8F FF FF FF 70 90 3C 64 20 80 3C 00") + Eot)},
        {"bad second track", two + MTrk(Eot) + MTrk(Hex("00 90 3C 64 81"))},
    };
    for (const Case& c : cases) {
        // A new parser for each case, so no state from an earlier file can affect the result.
        TMidiParser parser;
        EXPECT_EQ(Load(parser, c.file), ResultInvalidFile) << c.what;
    }
}

// The counterpart of the broken files: oddities that must not stop a load. Bytes after the last
// counted chunk or after End of Track are not read, the format word is not checked, and data bytes
// with bit 7 set, as in 90 BC E4, are accepted after a status byte.
TEST(MidiParser, TolerableFilesLoad) {
    const Bytes one = MThd(0, 1, 96);
    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"junk after the last counted chunk", one + MTrk(Eot) + Hex("DE AD BE EF 00")},
        {"junk after End of Track inside the chunk", one + MTrk(Eot + Hex("12 34 56 78 9A"))},
        {"sysex and continuation", one + MTrk(Hex("00 F0 03 7E 7F F7 00 F7 01 F7") + Eot)},
        {"unknown format word", MThd(0x7401, 1, 96) + MTrk(Eot)},
        {"running status", one + MTrk(Hex("00 90 3C 64 10 3E 64 10 3C 00 00 3E 00") + Eot)},
        {"channel data taken as they stand", one + MTrk(Hex("00 90 BC E4") + Eot)},
    };
    for (const Case& c : cases) {
        TMidiParser parser;
        EXPECT_EQ(Load(parser, c.file), ResultOk) << c.what;
    }
}

// Walks one track through each shape of event: own status, running status with two data bytes and
// with one, system exclusive, and text.
TEST(MidiParser, DecodesEventsWithRunningStatus) {
    TMidiParser parser;
    // on 3C; running status on 3E; program change C5 07 then running 08; sysex; text "Hi"
    ASSERT_EQ(Load(parser, MThd(0, 1, 96) + MTrk(Hex("00 90 3C 64  10 3E 50  00 C5 07  00 08  00 "
                                                     "F0 02 01 F7  00 FF 01 02 48 69") +
                                                 Eot)),
              ResultOk);
    TMidiEvent e;
    ASSERT_EQ(parser.ReadEvent(e), ResultOk);
    EXPECT_EQ(e.Status, 0x90);
    EXPECT_EQ(e.Data1, 0x3C);
    EXPECT_EQ(e.Data2, 0x64);
    ASSERT_EQ(parser.ReadEvent(e), ResultOk);
    EXPECT_EQ(e.Status, 0x90);
    EXPECT_EQ(e.Data1, 0x3E);
    EXPECT_EQ(e.Data2, 0x50);
    // The delta 10 is hexadecimal, so the second note stands at tick 16.
    EXPECT_EQ(parser.CurrentTick(), 16u);
    ASSERT_EQ(parser.ReadEvent(e), ResultOk);
    EXPECT_EQ(e.Status, 0xC5);
    EXPECT_EQ(e.Data1, 0x07);
    ASSERT_EQ(parser.ReadEvent(e), ResultOk);
    // Taking two bytes here would swallow the delta of the system exclusive event and shift the
    // rest of the track.
    EXPECT_EQ(e.Status, 0xC5); // one data byte under running status
    EXPECT_EQ(e.Data1, 0x08);
    ASSERT_EQ(parser.ReadEvent(e), ResultOk);
    EXPECT_EQ(e.Status, 0xF0);
    // The length counts the closing F7, but neither the F0 status nor the length byte itself.
    ASSERT_EQ(e.DataLength, 2u);
    EXPECT_EQ(e.Data[0], 0x01);
    EXPECT_EQ(e.Data[1], 0xF7);
    ASSERT_EQ(parser.ReadEvent(e), ResultOk);
    EXPECT_EQ(e.Status, 0xFF);
    EXPECT_EQ(e.Data1, 0x01);
    ASSERT_EQ(e.DataLength, 2u);
    // The data is not zero-terminated, so the string is built with its length.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.Data), 2), "Hi");
    ASSERT_EQ(parser.ReadEvent(e), ResultOk);
    EXPECT_EQ(e.Data1, 0x2F);
    EXPECT_EQ(parser.ReadEvent(e), ResultEndOfFile);
}

// The high byte of an SMPTE division is a negative frame rate and the low byte the ticks per
// frame: 0xE728 is 25 x 40 = 1000 ticks per second, and 0xE350 is 30 x 80 = 2400. The field that a
// division does not use keeps its default, 100 ticks per second or divisor 120000. A product of
// zero and a zero division give these same defaults.
TEST(MidiParser, DivisionGivesTiming) {
    struct Case {
        uint16_t division;
        bool smpte;
        uint32_t ticksPerSecond;
        uint32_t divisor;
    } cases[] = {
        {0xE728, true, 1000, 120000}, // 25 fps x 40
        {0xE350, true, 2400, 120000}, // -29 is taken as 30 fps
        {0xE700, true, 100, 120000},  // zero ticks per frame
        {0x0060, false, 100, 96000},  {0x0000, false, 100, 120000},
    };
    for (const Case& c : cases) {
        TMidiParser parser;
        ASSERT_EQ(Load(parser, MThd(0, 1, c.division) + MTrk(Eot)), ResultOk);
        EXPECT_EQ(parser.Smpte(), c.smpte) << std::hex << c.division;
        EXPECT_EQ(parser.TicksPerSecond(), c.ticksPerSecond) << std::hex << c.division;
        EXPECT_EQ(parser.Divisor(), c.divisor) << std::hex << c.division;
    }
}

// The deltas 83 74 and 87 68 are 3 x 128 + 116 = 500 and 7 x 128 + 104 = 1000. At 1000 ticks per
// second a tick is one millisecond, so ticks and times agree.
TEST(MidiParser, SmpteTimesFollowTicksPerSecond) {
    TMidiParser parser;
    // 25 fps x 40: on at tick 500, off at 1500
    ASSERT_EQ(Load(parser, MThd(0, 1, 0xE728) + MTrk(Hex("83 74 90 3C 40 87 68 3C 00") + Eot)),
              ResultOk);
    uint8_t code;
    const auto seen = ReadAll(parser, code);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].ms, 500u);
    EXPECT_EQ(seen[1].ms, 1500u);
    EXPECT_EQ(parser.TicksToMs(2400), 2400u);
    EXPECT_EQ(parser.LastTime(), 1500u);
}

// The first 480 ticks take 480 x 500000 / 480000 = 500 ms. The next 480 run at 250000 and take 250
// ms, which puts the note at 750. The default entry at tick 0 is added because the first tempo
// comes later.
TEST(MidiParser, TempoMapAndEventTimes) {
    TMidiParser parser;
    // division 480; tempo 250000 at tick 480; note on at tick 960
    ASSERT_EQ(
        Load(parser, MThd(0, 1, 480) + MTrk(Hex("83 60 FF 51 03 03 D0 90 83 60 90 3C 64") + Eot)),
        ResultOk);
    const auto map = parser.TempoMap();
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ((std::vector<uint32_t>{map[0].Tick, map[0].Ms, map[0].Microseconds}),
              (std::vector<uint32_t>{0, 0, 500000}));
    EXPECT_EQ((std::vector<uint32_t>{map[1].Tick, map[1].Ms, map[1].Microseconds}),
              (std::vector<uint32_t>{480, 500, 250000}));
    EXPECT_EQ(parser.LastTick(), 960u);
    EXPECT_EQ(parser.LastTime(), 750u);
    EXPECT_EQ(parser.TicksToMs(0), 0u);
    EXPECT_EQ(parser.TicksToMs(479), 498u); // truncated: 479 * 500000 / 480000
    EXPECT_EQ(parser.TicksToMs(480), 500u);
    EXPECT_EQ(parser.TicksToMs(960), 750u);
    uint8_t code;
    const auto seen = ReadAll(parser, code);
    EXPECT_EQ(code, ResultEndOfFile);
    ASSERT_EQ(seen.size(), 3u);
    // The tempo event is itself in the stream, timed at the point where it takes effect.
    EXPECT_EQ(seen[0].ms, 500u);
    EXPECT_EQ(seen[1].tick, 960u);
    EXPECT_EQ(seen[1].ms, 750u);

    // a tempo at tick 0 is the only entry; two at tick 0 are both kept, the later one in force
    ASSERT_EQ(Load(parser, MThd(0, 1, 480) + MTrk(Hex("00 FF 51 03 06 1A 80") + Eot)), ResultOk);
    ASSERT_EQ(parser.TempoMap().size(), 1u);
    EXPECT_EQ(parser.TempoMap()[0].Microseconds, 400000u);
    ASSERT_EQ(
        Load(parser, MThd(0, 1, 480) +
                         MTrk(Hex("00 FF 51 03 06 1A 80 00 FF 51 03 03 D0 90 83 60 FF 2F 00"))),
        ResultOk);
    ASSERT_EQ(parser.TempoMap().size(), 2u);
    // The later tempo gives 480 x 250000 / 480000 = 250; the first one, 400000, would give 400.
    EXPECT_EQ(parser.TicksToMs(480), 250u);
}

// Track 0 ends at once, which must not disturb the merge of the other two. At tick 96 track 1
// delivers both its note off and its End of Track before track 2 gets its turn, because the lower
// index wins each tie.
TEST(MidiParser, MergesTracksByTickThenTrackIndex) {
    TMidiParser parser;
    ASSERT_EQ(Load(parser, MThd(1, 3, 96) + MTrk(Eot) + MTrk(Hex("00 90 3C 64 60 80 3C 00") + Eot) +
                               MTrk(Hex("00 90 40 64 60 80 40 00") + Eot)),
              ResultOk);
    uint8_t code;
    const std::vector<Seen> expected = {
        // clang-format off
        {0, 0, 0, 0xFF, 0x2F},  {1, 0, 0, 0x90, 0x3C},  {2, 0, 0, 0x90, 0x40},   {1, 96, 500, 0x80, 0x3C},
        {1, 96, 500, 0xFF, 0x2F}, {2, 96, 500, 0x80, 0x40}, {2, 96, 500, 0xFF, 0x2F},
        // clang-format on
    };
    EXPECT_EQ(ReadAll(parser, code), expected);
    EXPECT_EQ(code, ResultEndOfFile);
    EXPECT_EQ(parser.LastTick(), 96u);
    EXPECT_EQ(parser.LastTime(), 500u);

    // Rewind gives the same stream again
    parser.Rewind();
    // Times are compared too, so Rewind has to reset the clock as well as the positions.
    EXPECT_EQ(ReadAll(parser, code), expected);
}

// Each note carries its place in the track as Data1, so the reading loop can tell whether a
// track's events came out in file order. The absolute ticks are recorded while the file is built
// and serve as the expected values.
TEST(MidiParser, MergeOrderMatchesAFullScanOverManyTracks) {
    // 37 tracks with deltas from a fixed pattern; the merged stream must be sorted by
    // (tick, track) and keep each track's file order.
    const int Tracks = 37;
    Bytes file = MThd(1, Tracks, 96);
    std::vector<std::vector<uint32_t>> ticks(Tracks);
    uint32_t seed = 7;
    for (int t = 0; t < Tracks; ++t) {
        Bytes body;
        uint32_t tick = 0;
        for (int i = 0; i < 40; ++i) {
            // A fixed arithmetic sequence; unsigned overflow wraps, so the file is the same on
            // each run.
            seed = seed * 1103515245u + 12345u;
            // The value comes from the high half of the seed. Multiples of 5 become delta 0, which
            // produces events on the same tick.
            const uint32_t delta = (seed >> 16) % 5 == 0 ? 0 : (seed >> 16) % 200;
            tick += delta;
            // Deltas stay below 200, so two bytes are enough: 150 is written as 81 16.
            if (delta < 128) {
                body.push_back(static_cast<uint8_t>(delta));
            } else {
                body.push_back(static_cast<uint8_t>(0x80 | (delta >> 7)));
                body.push_back(static_cast<uint8_t>(delta & 0x7F));
            }
            body.push_back(0x90);
            body.push_back(static_cast<uint8_t>(i));
            body.push_back(static_cast<uint8_t>(t));
            ticks[t].push_back(tick);
        }
        file = file + MTrk(body + Eot);
        // The End of Track has delta 0 and falls on the tick of the last note, so that tick is
        // entered once more.
        ticks[t].push_back(tick);
    }
    TMidiParser parser;
    ASSERT_EQ(Load(parser, file), ResultOk);
    std::vector<size_t> next(Tracks, 0);
    TMidiEvent e;
    uint32_t lastTick = 0;
    int32_t lastTrack = -1;
    size_t count = 0;
    while (parser.ReadNextEvent(e) == ResultOk) {
        // An equal track index is allowed at an equal tick, since one track may have several
        // events there. Starting from tick 0 and track -1 lets the first event through.
        ASSERT_TRUE(parser.CurrentTick() > lastTick ||
                    (parser.CurrentTick() == lastTick && e.Track >= lastTrack));
        // Checked before the index is used, so a surplus event fails the test and does not read
        // past the vector.
        ASSERT_LT(next[e.Track], ticks[e.Track].size());
        EXPECT_EQ(parser.CurrentTick(), ticks[e.Track][next[e.Track]]);
        if (e.Status == 0x90) {
            EXPECT_EQ(e.Data1, next[e.Track]);
        }
        ++next[e.Track];
        lastTick = parser.CurrentTick();
        lastTrack = e.Track;
        ++count;
    }
    // 40 notes and one End of Track in each of the 37 tracks, 1517 events in all.
    EXPECT_EQ(count, size_t{Tracks} * 41);
}

// The first group 0x11 loses its top bit when shifted by 28, leaving tick 0x10000005, or
// 268435461. Times 500000 and divided by 96000 this is 1398101359.375, truncated.
TEST(MidiParser, FiveByteDeltaKeepsLow32Bits) {
    TMidiParser parser;
    ASSERT_EQ(Load(parser, MThd(0, 1, 96) + MTrk(Hex("91 80 80 80 05 FF 2F 00"))), ResultOk);
    EXPECT_EQ(parser.LastTick(), 0x10000005u);
    EXPECT_EQ(parser.LastTime(), 1398101359u);
}

// The limit is exclusive: the event at tick 96 is held back by 96 and by 50 and comes out with 97.
// The refused reads must leave the position alone, or the note off would be lost.
TEST(MidiParser, LimitTickStopsWithoutConsuming) {
    TMidiParser parser;
    ASSERT_EQ(Load(parser, MThd(0, 1, 96) + MTrk(Hex("00 90 3C 64 60 80 3C 00") + Eot)), ResultOk);
    TMidiEvent e;
    ASSERT_EQ(parser.ReadNextEvent(e, 96), ResultOk);
    EXPECT_EQ(parser.ReadNextEvent(e, 96), ResultLimitReached);
    EXPECT_EQ(parser.ReadNextEvent(e, 50), ResultLimitReached);
    ASSERT_EQ(parser.ReadNextEvent(e, 97), ResultOk);
    EXPECT_EQ(e.Status, 0x80);
    EXPECT_EQ(parser.CurrentTick(), 96u);
}

TEST(MidiParser, RiffWrapperReadsTheDataChunk) {
    const Bytes smf = MThd(0, 1, 96) + MTrk(Hex("00 90 3C 64 60 80 3C 00") + Eot);
    // The sizes in the RIFF headers below are written by hand as 0x22: 14 header bytes, 8 of chunk
    // header, 8 of notes and 4 of End of Track.
    ASSERT_EQ(smf.size(), 0x22u);
    // RIFF size 0x4A, "RMID", an odd chunk "odd " of 3 bytes plus a pad byte, "data" of 0x22
    // bytes, then a "LIST" chunk
    const Bytes riff =
        Hex("52 49 46 46 4A 00 00 00 52 4D 49 44 6F 64 64 20 03 00 00 00 61 62 63 00 "
            "64 61 74 61 22 00 00 00") +
        smf + Hex("4C 49 53 54 08 00 00 00 49 4E 46 4F 78 78 78 78");
    TMidiParser parser;
    // The walk has to step over the pad byte after the odd-sized chunk, or it would look for the
    // next chunk id one byte too early. The RIFF size 0x4A is 4 + 12 + 42 + 16 = 74 bytes.
    ASSERT_EQ(Load(parser, riff), ResultOk);
    EXPECT_EQ(Bytes(parser.Image().begin(), parser.Image().end()), smf);

    // two "data" chunks: the second wins (the first is garbage)
    const Bytes twoData =
        Hex("52 49 46 46 4A 00 00 00 52 4D 49 44 64 61 74 61 04 00 00 00 47 41 52 42 "
            "64 61 74 61 22 00 00 00") +
        smf;
    ASSERT_EQ(Load(parser, twoData), ResultOk);
    EXPECT_EQ(parser.Image().size(), smf.size());

    // "data" claims 100 more bytes than exist: cut at the end of the file
    const Bytes longData = Hex("52 49 46 46 4A 00 00 00 52 4D 49 44 64 61 74 61 86 00 00 00") + smf;
    // The claimed size 0x86 is 134, which is 34 + 100.
    ASSERT_EQ(Load(parser, longData), ResultOk);
    EXPECT_EQ(parser.Image().size(), smf.size());

    // the RIFF size ends the walk early: the data chunk is cut to what the RIFF covers
    const Bytes shortRiff =
        Hex("52 49 46 46 0C 00 00 00 52 4D 49 44 64 61 74 61 22 00 00 00") + smf;
    // The RIFF size 0x0C is 12, enough for "RMID" and the header of the data chunk, so no data
    // bytes remain and the image is empty.
    EXPECT_EQ(Load(parser, shortRiff), ResultInvalidFile);

    // no "data" chunk: the whole file is the image, which is not a MIDI file
    const Bytes noData =
        Hex("52 49 46 46 10 00 00 00 52 4D 49 44 4C 49 53 54 04 00 00 00 78 78 78 78");
    EXPECT_EQ(Load(parser, noData), ResultInvalidFile);

    // a RIFF size below 4 is no RMID file; a huge RIFF size is bounded by the file
    EXPECT_EQ(
        Load(parser, Hex("52 49 46 46 03 00 00 00 52 4D 49 44 64 61 74 61 22 00 00 00") + smf),
        ResultInvalidFile);
    ASSERT_EQ(
        Load(parser, Hex("52 49 46 46 FF FF FF FF 52 4D 49 44 64 61 74 61 22 00 00 00") + smf),
        ResultOk);
    EXPECT_EQ(parser.Image().size(), smf.size());
    // an empty "data" chunk is an empty image
    EXPECT_EQ(Load(parser, Hex("52 49 46 46 0C 00 00 00 52 4D 49 44 64 61 74 61 00 00 00 00")),
              ResultInvalidFile);
}

// A failed load must change nothing: not the tracks, the division, the tempo map or the read
// position. That is why the parser is stopped in the middle of a stream before the bad loads.
TEST(MidiParser, FailedLoadKeepsThePreviousFile) {
    TMidiParser parser;
    ASSERT_EQ(Load(parser, MThd(1, 2, 96) + MTrk(Hex("00 FF 51 03 06 1A 80") + Eot) +
                               MTrk(Hex("00 90 3C 64 60 80 3C 00") + Eot)),
              ResultOk);
    TMidiEvent e;
    ASSERT_EQ(parser.ReadEvent(e), ResultOk); // the tempo
    ASSERT_EQ(parser.ReadEvent(e), ResultOk); // EOT of track 0
    ASSERT_EQ(parser.ReadEvent(e), ResultOk); // note on of track 1

    // This file fails only after its header and first event have been read, and it differs in
    // track count and division, so anything carried over would show in the checks below.
    EXPECT_EQ(Load(parser, MThd(0, 1, 480) + MTrk(Hex("00 90 3C 64"))), ResultInvalidFile);
    EXPECT_EQ(parser.LoadFile(TempPath("missing.mid")), ResultCannotOpen);

    EXPECT_EQ(parser.TrackCount(), 2u);
    EXPECT_EQ(parser.Division(), 96u);
    EXPECT_EQ(parser.LastTick(), 96u);
    // 96 ticks at 400000 are 96 x 400000 / 96000 = 400 ms.
    EXPECT_EQ(parser.LastTime(), 400u);
    ASSERT_EQ(parser.TempoMap().size(), 1u);
    // reading goes on where it stood
    ASSERT_EQ(parser.ReadEvent(e), ResultOk);
    EXPECT_EQ(e.Track, 1);
    EXPECT_EQ(e.Status, 0x80);
    EXPECT_EQ(parser.CurrentTime(), 400u);
}

// LoadFile has to refuse anything but a regular file with ResultCannotOpen, and it must do so
// without waiting. A directory, a FIFO and an endless device stand for the other kinds.
TEST(MidiParser, OnlyRegularFilesAreRead) {
    TMidiParser parser;
    EXPECT_EQ(parser.LoadFile(TempPath("does-not-exist.mid")), ResultCannotOpen);
    const std::string dir = TempPath("folder.mid");
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    EXPECT_EQ(parser.LoadFile(dir), ResultCannotOpen);
    ::rmdir(dir.c_str());
    // a FIFO without a writer would block an open for reading
    const std::string fifo = TempPath("pipe.mid");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // An opening that blocks would hang the test here and not fail it.
    EXPECT_EQ(parser.LoadFile(fifo), ResultCannotOpen);
    std::remove(fifo.c_str());
    EXPECT_EQ(parser.LoadFile("/dev/zero"), ResultCannotOpen);
}

// Covers handing a loaded file from one parser to another, and clearing a parser.
TEST(MidiParser, SwapMovesTheStateAndResetEmpties) {
    TMidiParser a;
    ASSERT_EQ(Load(a, MThd(0, 1, 480) + MTrk(Hex("83 60 FF 51 03 03 D0 90 83 60 90 3C 64") + Eot)),
              ResultOk);
    TMidiParser b;
    ASSERT_EQ(Load(b, MThd(0, 0, 96)), ResultOk);
    // Only one direction carries a file over: b takes the file of a, while a ends up empty. It
    // does not receive b's header-only file, which would show one tempo entry and a division that
    // is not SMPTE.
    a.Swap(b);
    EXPECT_EQ(a.TrackCount(), 0u);
    EXPECT_TRUE(a.TempoMap().empty());
    // The empty state reports SMPTE timing with the default of 100 ticks per second.
    EXPECT_TRUE(a.Smpte());
    EXPECT_EQ(a.TicksPerSecond(), 100u);
    EXPECT_EQ(a.Divisor(), 120000u);
    EXPECT_TRUE(a.Image().empty());
    TMidiEvent e;
    EXPECT_EQ(a.ReadEvent(e), ResultEndOfFile);

    EXPECT_EQ(b.Division(), 480u);
    EXPECT_EQ(b.TempoMap().size(), 2u);
    uint8_t code;
    // Nothing was read from a before the swap, so b delivers the stream from its start: tempo,
    // note and End of Track.
    EXPECT_EQ(ReadAll(b, code).size(), 3u);
    // After the end the clock stays at the last event.
    EXPECT_EQ(b.CurrentTime(), 750u);

    b.Reset();
    EXPECT_EQ(b.TrackCount(), 0u);
    EXPECT_TRUE(b.Image().empty());
    EXPECT_EQ(b.ReadEvent(e), ResultEndOfFile);
}

TEST(MidiParser, ManyDeclaredTracksNeedTheirChunks) {
    // 65535 declared tracks backed by 14 bytes fails at once
    TMidiParser parser;
    // The first missing chunk already settles the result.
    EXPECT_EQ(Load(parser, MThd(1, 0xFFFF, 96)), ResultInvalidFile);
    // 65535 real chunks load
    Bytes file = MThd(1, 0xFFFF, 96);
    const Bytes chunk = MTrk(Eot);
    // Appends in place; joining with + would copy the growing file on each of the 65535 turns.
    for (int i = 0; i < 0xFFFF; ++i)
        file.insert(file.end(), chunk.begin(), chunk.end());
    ASSERT_EQ(Load(parser, file), ResultOk);
    TMidiEvent e;
    int count = 0;
    int32_t previous = -1;
    while (parser.ReadNextEvent(e) == ResultOk) {
        // All the events stand at tick 0, so only the track index orders them, and it must run
        // from 0 to 65534 without a gap.
        ASSERT_EQ(e.Track, previous + 1);
        previous = e.Track;
        ++count;
    }
    EXPECT_EQ(count, 0xFFFF);
}

// Compares the parser's times with plain 64-bit division, first at the edges of the ranges and
// then over many mixed values.
TEST(MidiParser, EventTimesAreExactAtTheExtremes) {
    // tempo at tick 0, one event at a large tick, the end right after it
    struct Case {
        uint16_t division;
        uint32_t microseconds;
        const char* delta; // variable-length
        uint32_t tick;
    } cases[] = {
        {1, 0xFFFFFF, "8F FF FF FF 70",
         0xFFFFFFF0}, // the largest product over the smallest divisor
        {0x7FFF, 0xFFFFFF, "8F FF FF FF 70", 0xFFFFFFF0},
        {0x7FFF, 1, "8F FF FF FF 70", 0xFFFFFFF0},
        {480, 500000, "8F FF FF FF 70", 0xFFFFFFF0},
        {3, 7, "FF FF 7F", 0x1FFFFF},
        {96, 0xFFFFFF, "00", 0},
        {0x80FF, 500000, "8F FF FF FF 70", 0xFFFFFFF0}, // SMPTE: 128 fps x 255
        {0xE250, 500000, "8F FF FF FF 70", 0xFFFFFFF0}, // SMPTE: 30 fps x 80
    };
    for (const Case& c : cases) {
        TMidiParser parser;
        const Bytes tempo = Hex("00 FF 51 03") + Be(c.microseconds, 3);
        ASSERT_EQ(Load(parser,
                       MThd(0, 1, c.division) + MTrk(tempo + Hex(c.delta) + Hex("90 3C 64") + Eot)),
                  ResultOk)
            << c.division;
        uint32_t expected;
        // The expected value is worked out here without the parser. For SMPTE the tempo plays no
        // part.
        if (c.division & 0x8000) {
            int fps = -static_cast<int>(static_cast<int8_t>(c.division >> 8));
            if (fps == 29) fps = 30;
            expected = static_cast<uint32_t>(uint64_t{c.tick} * 1000 /
                                             (static_cast<uint32_t>(fps) * (c.division & 0xFF)));
        } else {
            // The largest product, 0xFFFFFFF0 x 0xFFFFFF, is below 2^56 and fits in 64 bits.
            // Divided by 1000 it is still above 32 bits, so the low 32 bits are what is expected.
            expected = static_cast<uint32_t>(uint64_t{c.tick} * c.microseconds /
                                             (uint64_t{c.division} * 1000));
        }
        TMidiEvent e;
        ASSERT_EQ(parser.ReadEvent(e), ResultOk);
        // The first read takes the tempo event; this one takes the note at the large tick.
        ASSERT_EQ(parser.ReadEvent(e), ResultOk);
        EXPECT_EQ(parser.CurrentTick(), c.tick);
        EXPECT_EQ(parser.CurrentTime(), expected) << c.division;
        EXPECT_EQ(parser.TicksToMs(c.tick), expected) << c.division;
    }
    // event times (a multiply and shift) against the tempo map's plain division, over many
    // divisors, tempos and ticks
    uint32_t seed = 1;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int file = 0; file < 20; ++file) {
        // The first file uses division 0 for the default divisor; the others stay within 1 to
        // 0x7FFF, which leaves bit 15 clear and so avoids SMPTE.
        const uint16_t division = static_cast<uint16_t>(file == 0 ? 0 : 1 + next() % 0x7FFF);
        Bytes body = Hex("00 FF 51 03") + Be(next() & 0xFFFFFF, 3);
        for (int i = 0; i < 2000; ++i) {
            // The modulus is a random power of two up to 2^21, so small deltas are as well covered
            // as large ones. 2000 deltas below 2^21 add up to less than 2^32, so the tick cannot
            // wrap.
            const uint32_t delta = next() % (1u << (next() % 22));
            for (int shift = 21; shift > 0; shift -= 7) {
                // Leading zero groups are left out. For delta 200 only the shift by 7 gives a
                // byte, 81, and the line after the loop adds 48.
                if (delta >> shift)
                    body.push_back(static_cast<uint8_t>(0x80 | ((delta >> shift) & 0x7F)));
            }
            body.push_back(static_cast<uint8_t>(delta & 0x7F));
            body = body + Hex("90 3C 64");
        }
        TMidiParser walk;
        ASSERT_EQ(Load(walk, MThd(0, 1, division) + MTrk(body + Eot)), ResultOk);
        TMidiEvent e;
        while (walk.ReadEvent(e) == ResultOk)
            ASSERT_EQ(walk.CurrentTime(), walk.TicksToMs(walk.CurrentTick()));
    }
}

// Tempo events from two tracks build one map, in merged order. At tick 100 track 0 comes first, so
// the 600000 of track 1 is the one in force afterwards.
TEST(MidiParser, TempoEventsOfSeveralTracksFollowTheMergedOrder) {
    TMidiParser parser;
    // track 0: 400000 at tick 100; track 1: 250000 at tick 50 and 600000 at tick 100
    ASSERT_EQ(Load(parser, MThd(1, 2, 96) + MTrk(Hex("64 FF 51 03 06 1A 80") + Eot) +
                               MTrk(Hex("32 FF 51 03 03 D0 90 32 FF 51 03 09 27 C0 60 FF 2F 00"))),
              ResultOk);
    const auto map = parser.TempoMap();
    ASSERT_EQ(map.size(), 4u);
    // 50 x 500000 / 96000 is 260.4. Adding 50 x 250000 to the undivided sum gives 37500000 / 96000
    // = 390.6. Both are truncated.
    const uint32_t expected[4][3] = {
        {0, 0, 500000}, {50, 260, 250000}, {100, 390, 400000}, {100, 390, 600000}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(map[i].Tick, expected[i][0]) << i;
        EXPECT_EQ(map[i].Ms, expected[i][1]) << i;
        EXPECT_EQ(map[i].Microseconds, expected[i][2]) << i;
    }
    EXPECT_EQ(parser.LastTick(), 196u);
    // The last 96 ticks add 96 x 600000, which makes 95100000 / 96000 = 990.6.
    EXPECT_EQ(parser.LastTime(), 990u);
    // the merged walk agrees
    uint8_t code;
    const auto seen = ReadAll(parser, code);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().ms, 990u);
}

TEST(MidiParser, NothingIsReadAtTheLargestTick) {
    // An event at tick 0xFFFFFFFF lies at the largest limit: the stream ends before it, so the
    // garbage after it (and the missing End of Track) is never met.
    TMidiParser parser;
    ASSERT_EQ(Load(parser, MThd(1, 2, 96) + MTrk(Hex("8F FF FF FF 7F 90 3C 64 F8 F8 F8")) +
                               MTrk(Hex("0A 90 3C 64") + Eot)),
              ResultOk);
    // The event at the limit is never read, so it does not count towards the last tick.
    EXPECT_EQ(parser.LastTick(), 10u);
    TMidiEvent e;
    ASSERT_EQ(parser.ReadEvent(e), ResultOk);
    ASSERT_EQ(parser.ReadEvent(e), ResultOk);
    // The two reads before this were the note and the End of Track of track 1, both at tick 10.
    // Track 0 is still live, so the code is the limit and not the end of the file.
    EXPECT_EQ(parser.ReadEvent(e), ResultLimitReached);
    // a delta that runs out in another track is still met: deltas are decoded before the
    // limit is looked at
    EXPECT_EQ(
        Load(parser, MThd(1, 2, 96) + MTrk(Hex("8F FF FF FF 7F 90 3C 64 81")) + MTrk(Hex("81 81"))),
        ResultInvalidFile);
}

// Gives the same bytes to LoadFile and to LoadImage and expects the same code, and after a good
// load the same image and event stream. The failing cases matter because LoadFile can refuse a
// file before reading it whole.
TEST(MidiParser, LoadFileReadsWhatLoadImageReads) {
    const Bytes smf =
        MThd(0, 1, 96) + MTrk(Hex("00 FF 51 03 06 1A 80 00 90 3C 64 60 80 3C 00") + Eot);
    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"plain file", smf},
        {"RIFF data chunk",
         Hex("52 49 46 46 FF FF FF FF 52 4D 49 44 64 61 74 61 22 00 00 00") + smf},
        {"empty file", {}},
        {"header length past the end",
         Hex("4D 54 68 64 7F FF FF FF 00 00 00 01 00 60") + MTrk(Eot)},
        {"chunk length past the end", MThd(0, 1, 96) + Hex("4D 54 72 6B 00 00 00 64") + Eot},
        {"65535 declared tracks, no chunks", MThd(1, 0xFFFF, 96)},
        {"bad event", MThd(0, 1, 96) + MTrk(Hex("00 F8 00 00") + Eot)},
    };
    for (const Case& c : cases) {
        TMidiParser fromBytes;
        TMidiParser fromFile;
        const miditest::TTempFile file("same.mid", c.file);
        const uint8_t code = fromBytes.LoadImage(c.file);
        ASSERT_EQ(fromFile.LoadFile(file.Path()), code) << c.what;
        // After a failed load there is no image or stream to compare.
        if (code != ResultOk) continue;
        EXPECT_EQ(Bytes(fromFile.Image().begin(), fromFile.Image().end()),
                  Bytes(fromBytes.Image().begin(), fromBytes.Image().end()))
            << c.what;
        uint8_t endBytes;
        uint8_t endFile;
        EXPECT_EQ(ReadAll(fromFile, endFile), ReadAll(fromBytes, endBytes)) << c.what;
        EXPECT_EQ(endFile, endBytes) << c.what;
    }
}

// Overwriting the source and then letting it go out of scope shows that events are decoded from
// the parser's own memory and not from the caller's.
TEST(MidiParser, LoadImageKeepsItsOwnCopy) {
    TMidiParser parser;
    {
        Bytes bytes = MThd(0, 1, 96) + MTrk(Hex("00 90 3C 64 60 80 3C 00") + Eot);
        ASSERT_EQ(parser.LoadImage(bytes), ResultOk);
        std::fill(bytes.begin(), bytes.end(), 0xFF);
    }
    uint8_t code;
    const std::vector<Seen> expected = {
        {0, 0, 0, 0x90, 0x3C}, {0, 96, 500, 0x80, 0x3C}, {0, 96, 500, 0xFF, 0x2F}};
    EXPECT_EQ(ReadAll(parser, code), expected);
    EXPECT_EQ(parser.LoadImage({}), ResultInvalidFile);
}

namespace {

// Bytes this process has read through system calls so far.
uint64_t BytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    // The Linux file holds one "name: value" pair on each line, so the stream operators split it
    // and the key keeps its colon.
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    return 0;
}

} // namespace

TEST(MidiParser, ChunkThatCannotFitIsRefusedBeforeTheFileIsRead) {
    // A valid header and an MTrk claiming 0xFFFFFFF0 bytes at the start of a 3 GB sparse file:
    // the chunk headers say it cannot parse, so nothing but a few headers is read.
    const miditest::TTempFile file("sparse.mid",
                                   MThd(0, 1, 96) + Hex("4D 54 72 6B FF FF FF F0") + Eot);
    // Extending the file this way leaves a hole, so it takes hardly any disk space. The off_t
    // operand is needed because 3 << 30 does not fit in an int.
    ASSERT_EQ(::truncate(file.Path().c_str(), off_t{3} << 30), 0);
    const uint64_t before = BytesReadSoFar();
    TMidiParser parser;
    EXPECT_EQ(parser.LoadFile(file.Path()), ResultInvalidFile);
    const uint64_t read = BytesReadSoFar() - before;
    // The helper's own reading of /proc is counted as well, so the bound leaves room for more than
    // the chunk headers.
    EXPECT_LT(read, 64u * 1024) << read << " bytes read";
    EXPECT_TRUE(parser.Image().empty());
    // The same header in front of a chunk that fits the file is read whole and parses.
    const Bytes smf = MThd(0, 1, 96) + MTrk(Hex("00 90 3C 64 60 80 3C 00") + Eot);
    const miditest::TTempFile fits("fits.mid", smf);
    EXPECT_EQ(parser.LoadFile(fits.Path()), ResultOk);
    EXPECT_EQ(parser.Image().size(), smf.size());
}

// The comments hold words that are valid hex digits, such as DE AD, so a comment that was not
// skipped would add bytes to the result.
TEST(HexDump, CommentsRunToTheEndOfTheLine) {
    EXPECT_EQ(Hex("4D 54   // MThd: not the bytes DE AD\n"
                  "68 64   # nor these: BE EF\n"
                  "00 06"),
              Hex("4D 54 68 64 00 06"));
    EXPECT_EQ(Hex("0A/0B"), Hex("0A 0B")); // a lone slash still separates
}
