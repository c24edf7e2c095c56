#include "midi/midi_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/note_container.h"
#include "midi/midi_parser.h"
#include "midi/support/temp_files.h"
#include "support/failing_parts.h"
#include "support/held_notes_tracks.h"
#include "support/hex_bytes.h"

namespace {

using hexbytes::Bytes;
using hexbytes::Eot;
using hexbytes::Hex;
using hexbytes::MThd;
using hexbytes::MTrk;
using hexbytes::operator+;

// What LoadMidiFile does with a file, for the bytes of one.
int Import(TNotes& notes, const Bytes& bytes) {
    MIDIParser::TMidiParser parser;
    const uint8_t code = parser.LoadImage(bytes);
    if (code != MIDIParser::ResultOk) return code;
    return LoadFromMidi(notes, parser);
}

// start end key-index level program track channel
using NoteValues = std::tuple<uint32_t, uint32_t, int, int, int, int, int>;

std::vector<NoteValues> NotesOf(const TNotes& notes) {
    std::vector<NoteValues> out;
    for (int i = 0; i < notes.Notes().Size(); ++i) {
        const TNote* n = notes.Notes()[i];
        out.emplace_back(n->Time(), n->EndTime(), n->Key, n->Level, n->Program, n->Track,
                         n->Channel);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<uint32_t> BarPositions(const TNotes& notes) {
    std::vector<uint32_t> out;
    for (const auto& [position, info] : notes.Bars)
        out.push_back(position);
    return out;
}

// Four chunks: file track 0 holds a named drum note; track 1 two names, a retriggered key 10
// and two notes left sounding (keys 108, 127); track 2 a program change; track 3 one note.
const char* const MappingMid = R"(
    4D 54 68 64 00 00 00 06 00 01 00 04 00 60   # MThd: format 1, 4 tracks, 96 ticks a quarter
    4D 54 72 6B 00 00 00 15                     # MTrk 0, 21 bytes
    00 FF 03 05 54 69 74 6C 65                  # name "Title", not kept on track 0
    00 99 24 7F                                 # channel 10: key 36 on, velocity 127
    60 89 24 00                                 # tick 96: key 36 off
    00 FF 2F 00                                 # End of Track
    4D 54 72 6B 00 00 00 22                     # MTrk 1, 34 bytes
    00 FF 03 01 41                              # name "A"
    00 FF 03 01 42                              # a second name "B", not kept
    00 90 0A 01                                 # key 10 on, velocity 1
    30 90 0A 40                                 # tick 48: key 10 again, velocity 64
    30 80 0A 00                                 # tick 96: key 10 off
    00 90 6C 64                                 # key 108 on
    00 90 7F 7F                                 # key 127 on; both left sounding
    60 FF 2F 00                                 # tick 192: End of Track
    4D 54 72 6B 00 00 00 08                     # MTrk 2, 8 bytes
    00 C0 07                                    # program 7 on channel 1
    81 40 FF 2F 00                              # tick 192: End of Track
    4D 54 72 6B 00 00 00 0D                     # MTrk 3, 13 bytes
    81 40 90 3C 50                              # tick 192: key 60 on, velocity 80
    60 80 3C 00                                 # tick 288: key 60 off
    00 FF 2F 00                                 # End of Track
)";

} // namespace

TEST(MidiImport, MapsTracksKeysLevelsAndPrograms) {
    TNotes notes;
    const Bytes file = Hex(MappingMid);
    ASSERT_EQ(file.size(), 122u);
    ASSERT_EQ(Import(notes, file), 0);
    const std::vector<NoteValues> expected = {
        {0, 5512, 242, -2911, 0, 1, 1},     // key 10 velocity 1, ended by the retrigger
        {0, 11025, 12, 0, 0, 4, 10},        // file track 0 goes after the last track
        {5512, 11025, 242, -1455, 7, 1, 1}, // the program change of track 2 counts here
        {11025, 33075, 84, -624, 7, 1, 1},  // key 108, still sounding at the end
        {11025, 33075, 103, 0, 7, 1, 1},    // key 127
        {22050, 33075, 36, -1086, 7, 3, 1},
    };
    EXPECT_EQ(NotesOf(notes), expected);
    ASSERT_EQ(notes.Tracks.size(), 5u);
    const std::vector<std::string> names = {"", "A", "", "", ""};
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(notes.Tracks[i].Name, names[i]) << i;
    EXPECT_EQ(notes.Tracks[1].Count, 4);
    EXPECT_EQ(BarPositions(notes), (std::vector<uint32_t>{0, 33075}));
    EXPECT_DOUBLE_EQ(notes.Tempo, 120.0);
}

TEST(MidiImport, SongValuesComeFromTheFirstValidEvents) {
    TNotes notes;
    // tempo 250000 at tick 0; time signatures: a bad length (5), then 3/8, then 6/8 later;
    // key signatures: a bad length, then 2 flats minor, then 3 sharps; an empty copyright
    // before "C1", then "C2"
    const Bytes file = MThd(0, 1, 96) + MTrk(Hex("00 FF 51 03 03 D0 90"
                                                 "00 FF 58 05 07 03 18 08 00"
                                                 "00 FF 58 04 03 03 18 08"
                                                 "00 FF 59 03 01 00 00"
                                                 "00 FF 59 02 FE 01"
                                                 "00 FF 02 00"
                                                 "00 FF 02 02 43 31"
                                                 "00 90 3C 64 60 80 3C 00"
                                                 "00 FF 58 04 06 03 18 08"
                                                 "00 FF 59 02 03 00"
                                                 "00 FF 02 02 43 32"
                                                 "8A 40 FF 2F 00"));
    ASSERT_EQ(Import(notes, file), 0);
    EXPECT_DOUBLE_EQ(notes.Tempo, 240.0);
    EXPECT_EQ(notes.Numerator, 3);
    EXPECT_EQ(notes.DenominatorExponent, 3);
    EXPECT_EQ(notes.KeySignature, -2);
    EXPECT_TRUE(notes.Minor);
    EXPECT_EQ(notes.Copyright, "C1");
    EXPECT_EQ(NotesOf(notes), (std::vector<NoteValues>{{0, 5512, 36, -624, 0, 1, 1}}));
    // 3/8 at 96 ticks per quarter: a bar every 144 ticks (375 ms, 8268.75 samples) up to the
    // last tick 1440, plus a bar at the end of the note
    EXPECT_EQ(BarPositions(notes), (std::vector<uint32_t>{0, 5512, 8268, 16537, 24806, 33075, 41343,
                                                          49612, 57881, 66150, 74418, 82687}));
    for (const auto& [position, info] : notes.Bars)
        EXPECT_EQ(info.Beats, 3) << position;
    notes.Bars.RemoveCloseBars();
    EXPECT_EQ(BarPositions(notes), (std::vector<uint32_t>{0, 16537, 33075, 49612, 66150, 82687}));
    int number = 1;
    for (const auto& [position, info] : notes.Bars)
        EXPECT_EQ(info.Number, number++) << position;
}

TEST(MidiImport, TempoIsTakenAtTickZeroOnly) {
    struct Case {
        const char* what;
        Bytes track;
        double tempo;
    } cases[] = {
        {"first tempo after tick 0", Hex("83 60 FF 51 03 03 D0 90 83 60 90 3C 64") + Eot, 120.0},
        {"400000 us at tick 0", Hex("00 FF 51 03 06 1A 80") + Eot, 150.0},
        {"the last tick-0 tempo wins", Hex("00 FF 51 03 06 1A 80 00 FF 51 03 03 D0 90") + Eot,
         240.0},
        {"a zero tempo is passed over", Hex("00 FF 51 03 06 1A 80 00 FF 51 03 00 00 00") + Eot,
         150.0},
    };
    for (const Case& c : cases) {
        TNotes notes;
        ASSERT_EQ(Import(notes, MThd(0, 1, 480) + MTrk(c.track)), 0) << c.what;
        EXPECT_DOUBLE_EQ(notes.Tempo, c.tempo) << c.what;
    }
    // the note on at tick 960 (750 ms) is never ended: it ends at the last time, plus one sample
    TNotes notes;
    ASSERT_EQ(Import(notes, MThd(0, 1, 480) + MTrk(cases[0].track)), 0);
    EXPECT_EQ(NotesOf(notes), (std::vector<NoteValues>{{16537, 16538, 36, -624, 0, 1, 1}}));
}

TEST(MidiImport, HeaderOnlyFileGivesNothing) {
    TNotes notes;
    ASSERT_EQ(Import(notes, Hex("4D 54 68 64 00 00 00 06 00 00 00 00 00 60")), 0);
    EXPECT_EQ(notes.NoteCount(), 0);
    EXPECT_TRUE(notes.Bars.empty());
    EXPECT_DOUBLE_EQ(notes.Tempo, 120.0);
    EXPECT_EQ(notes.Numerator, 4);
    EXPECT_EQ(notes.DenominatorExponent, 2);
    EXPECT_EQ(notes.Tracks.size(), 1u);
}

TEST(MidiImport, FormatOneConductorNotesGoAfterTheLastTrack) {
    // three chunks: a note in each; file track 0's note lands on track 3
    const Bytes note = Hex("00 90 3C 64 60 80 3C 00") + Eot;
    TNotes notes;
    ASSERT_EQ(Import(notes, MThd(1, 3, 96) + MTrk(note) + MTrk(note) + MTrk(note)), 0);
    std::vector<int> tracks;
    for (const auto& n : NotesOf(notes))
        tracks.push_back(std::get<5>(n));
    std::sort(tracks.begin(), tracks.end());
    EXPECT_EQ(tracks, (std::vector<int>{1, 2, 3}));
    // format 0: the one chunk is track 1
    TNotes single;
    ASSERT_EQ(Import(single, MThd(0, 1, 96) + MTrk(note)), 0);
    EXPECT_EQ(NotesOf(single), (std::vector<NoteValues>{{0, 11025, 36, -624, 0, 1, 1}}));
}

TEST(MidiImport, PairingRules) {
    // File track 0 (here track 2): velocity 0 ends a note; a note off for a silent key and a
    // second note off do nothing; a note on and off at the same time makes a one-sample note;
    // the same key on other channels and on file track 1 is paired apart.
    TNotes notes;
    const Bytes file = MThd(1, 2, 96) +
                       MTrk(Hex("00 90 3C 64  60 90 3C 00  00 80 3C 40  00 80 3E 40" // ch 1
                                "00 91 3C 50  00 81 3C 00"                           // ch 2
                                "00 92 40 64  00 93 40 64  60 82 40 00")             // ch 3, ch 4
                            + Eot) +
                       MTrk(Hex("00 92 40 50  83 00 82 40 00") + Eot); // ch 3 up to tick 384
    ASSERT_EQ(Import(notes, file), 0);
    const std::vector<NoteValues> expected = {
        {0, 11025, 36, -624, 0, 2, 1},      {0, 44100, 40, -1086, 0, 1, 3},
        {11025, 11026, 36, -1086, 0, 2, 2}, {11025, 22050, 40, -624, 0, 2, 3},
        {11025, 44100, 40, -624, 0, 2, 4}, // still sounding at the last event
    };
    EXPECT_EQ(NotesOf(notes), expected);
}

TEST(MidiImport, RiffFileGivesItsNote) {
    const Bytes riff =
        Hex("52 49 46 46 4A 00 00 00 52 4D 49 44 6F 64 64 20 03 00 00 00 61 62 63 00 "
            "64 61 74 61 22 00 00 00") +
        MThd(0, 1, 96) + MTrk(Hex("00 90 3C 64 60 80 3C 00") + Eot) +
        Hex("4C 49 53 54 08 00 00 00 49 4E 46 4F 78 78 78 78");
    TNotes notes;
    ASSERT_EQ(Import(notes, riff), 0);
    EXPECT_EQ(NotesOf(notes), (std::vector<NoteValues>{{0, 11025, 36, -624, 0, 1, 1}}));
}

TEST(MidiImport, SmpteTimesAndBars) {
    // on at tick 500, off at 1500
    const Bytes track = MTrk(Hex("83 74 90 3C 40 87 68 3C 00") + Eot);
    struct Case {
        uint16_t division;
        uint32_t start, end;
    } cases[] = {{0xE728, 11025, 33075}, {0xE350, 4586, 13781}, {0xE700, 110250, 330750}};
    for (const Case& c : cases) {
        TNotes notes;
        ASSERT_EQ(Import(notes, MThd(0, 1, c.division) + track), 0);
        EXPECT_EQ(NotesOf(notes), (std::vector<NoteValues>{{c.start, c.end, 36, -1455, 0, 1, 1}}))
            << c.division;
    }
    // 100 ticks per second at 500000 us: 50 ticks per quarter, a 4/4 bar every 200 ticks (2 s)
    TNotes notes;
    ASSERT_EQ(Import(notes, MThd(0, 1, 0xE700) + track), 0);
    EXPECT_EQ(BarPositions(notes), (std::vector<uint32_t>{0, 44100, 88200, 132300, 176400, 220500,
                                                          264600, 308700, 330750}));
}

TEST(MidiImport, BarGridFollowsDivisionAndMetre) {
    struct Case {
        const char* what;
        uint16_t division;
        Bytes track;
        std::vector<uint32_t> bars;
    } cases[] = {
        {"480, 4/4, last tick 3840",
         480,
         Hex("00 90 3C 64 83 60 80 3C 00 9A 20 FF 2F 00"),
         {0, 11025, 44100, 88200}},
        // division 0 takes 120 ticks per quarter for the grid: a bar every 480 ticks; the
        // reader's divisor (120000) gives 500 ms per 120 ticks
        {"division 0", 0, Hex("00 90 3C 64 83 60 80 3C 00 83 60 FF 2F 00"), {0, 44100, 88200}},
        // numerator 0 or a huge exponent: only the bar at tick 0, then the end bar
        {"numerator 0",
         96,
         Hex("00 FF 58 04 00 02 18 08 00 90 3C 64 60 80 3C 00 8F 00 FF 2F 00"),
         {0, 11025}},
        {"exponent 31",
         96,
         Hex("00 FF 58 04 04 1F 18 08 00 90 3C 64 60 80 3C 00 8F 00 FF 2F 00"),
         {0, 11025}},
        // the exponent counts modulo 32: 34 is 2
        {"exponent 34",
         96,
         Hex("00 FF 58 04 01 22 18 08 00 90 3C 64 60 80 3C 00 81 40 FF 2F 00"),
         {0, 11025, 22050, 33075}},
    };
    for (const Case& c : cases) {
        TNotes notes;
        ASSERT_EQ(Import(notes, MThd(0, 1, c.division) + MTrk(c.track)), 0) << c.what;
        EXPECT_EQ(BarPositions(notes), c.bars) << c.what;
    }
}

TEST(MidiImport, HugeTimesAreBounded) {
    // a five-byte delta puts the end of track at tick 0x10000005 (1398101359 ms, far past the
    // longest piece, 2^31 - 1 samples): the note left sounding ends there, and the grid stops
    // at the last bar that still fits (a bar every 44100 samples)
    TNotes notes;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Import(notes, MThd(0, 1, 96) + MTrk(Hex("00 90 3C 64 91 80 80 80 05 FF 2F 00"))), 0);
    EXPECT_EQ(NotesOf(notes), (std::vector<NoteValues>{{0, 0x7FFFFFFFu, 36, -624, 0, 1, 1}}));
    EXPECT_EQ(notes.ReadCuts, (TNotes::TReadCuts{1, 0})); // for the opening to tell
    ASSERT_FALSE(notes.Bars.empty());
    EXPECT_EQ(notes.Bars.size(), 0x7FFFFFFFu / 44100 + 2);
    EXPECT_EQ(std::prev(notes.Bars.end(), 2)->first, 0x7FFFFFFFu / 44100 * 44100);
    EXPECT_EQ(notes.Bars.rbegin()->first, 0x7FFFFFFFu);

    // a note that starts past the longest piece is left out
    TNotes past;
    ASSERT_EQ(
        Import(past, MThd(0, 1, 96) + MTrk(Hex("00 90 3C 64 91 80 80 80 05 90 3E 64 00 80 3E 00 "
                                               "00 80 3C 00 00 FF 2F 00"))),
        0);
    EXPECT_EQ(NotesOf(past), (std::vector<NoteValues>{{0, 0x7FFFFFFFu, 36, -624, 0, 1, 1}}));
    EXPECT_EQ(past.ReadCuts, (TNotes::TReadCuts{1, 1}));

    // division 1 with a 1 us tempo: one tick per bar step and no time passing; the grid is
    // capped instead of running over four billion ticks
    TNotes tiny;
    ASSERT_EQ(
        Import(tiny, MThd(0, 1, 1) + MTrk(Hex("00 FF 51 03 00 00 01 8F FF FF FF 7F FF 2F 00"))), 0);
    EXPECT_LE(tiny.Bars.size(), (size_t{1} << 18) + 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(MidiImport, ManySilentTracksCostLittle) {
    // 65535 chunks, each only an End of Track, and a note on the last one
    Bytes file = MThd(1, 0xFFFF, 96);
    const Bytes empty = MTrk(Eot);
    for (int i = 0; i < 0xFFFE; ++i)
        file.insert(file.end(), empty.begin(), empty.end());
    file = file + MTrk(Hex("00 90 3C 64 60 80 3C 00") + Eot);
    TNotes notes;
    ASSERT_EQ(Import(notes, file), 0);
    // file track 65534 -> ((65534 - 1) mod 255) + 1
    EXPECT_EQ(NotesOf(notes), (std::vector<NoteValues>{{0, 11025, 36, -624, 0, 254, 1}}));
}

TEST(MidiImport, ReaderFailuresAreReturned) {
    TNotes notes;
    EXPECT_EQ(LoadMidiFile(notes, miditest::TempPath("missing.mid")), 5);
    EXPECT_EQ(Import(notes, {}), 2);
    EXPECT_EQ(Import(notes, MThd(0, 1, 96) + MTrk(Hex("00 90 3C 64"))), 2);
    EXPECT_EQ(notes.NoteCount(), 0);
}

TEST(MidiImport, LoadMidiFileReadsTheFileAsItsBytesImport) {
    const Bytes bytes = Hex(MappingMid);
    const miditest::TTempFile file("mapping.mid", bytes);
    TNotes fromFile;
    TNotes fromBytes;
    ASSERT_EQ(LoadMidiFile(fromFile, file.Path()), 0);
    ASSERT_EQ(Import(fromBytes, bytes), 0);
    EXPECT_EQ(NotesOf(fromFile), NotesOf(fromBytes));
    EXPECT_EQ(BarPositions(fromFile), BarPositions(fromBytes));
}

namespace {

// A large file's notes are read on a second thread while the first makes them: the same notes,
// made in the same order, with the same names and song values as a small file's import. The
// two files differ only by a long text event, which the import skips, making one of them large.
Bytes ManyTrackFile(uint32_t paddingBytes) {
    std::mt19937 random(41);
    Bytes file = MThd(1, 6, 96);
    Bytes conductor = Hex("00 FF 51 03 07 A1 20 00 FF 58 04 03 02 18 08 00 FF 02 03 41 42 43");
    if (paddingBytes > 0) {
        conductor = conductor + Hex("00 FF 01") + hexbytes::VarLen(paddingBytes);
        conductor.insert(conductor.end(), paddingBytes, 'x');
    }
    file = file + MTrk(conductor + Eot);
    for (int t = 1; t <= 5; ++t) {
        Bytes body = Hex("00 FF 03 02 54") + Bytes{static_cast<uint8_t>('0' + t)};
        const auto put = [&body](uint32_t delta, std::initializer_list<uint8_t> event) {
            const Bytes d = hexbytes::VarLen(delta);
            body.insert(body.end(), d.begin(), d.end());
            body.insert(body.end(), event);
        };
        for (int i = 0; i < 18000; ++i) {
            const uint8_t channel = static_cast<uint8_t>(random() % 3);
            const uint8_t key = static_cast<uint8_t>(40 + random() % 30);
            if (random() % 50 == 0)
                put(random() % 5, {uint8_t(0xC0 | channel), uint8_t(random() % 128)});
            // note on, sometimes a second one on the sounding key, then its note off (or none)
            put(random() % 40, {uint8_t(0x90 | channel), key, uint8_t(1 + random() % 126)});
            if (random() % 7 == 0) put(random() % 3, {uint8_t(0x90 | channel), key, 100});
            if (random() % 20 != 0) put(random() % 60, {uint8_t(0x80 | channel), key, 0});
        }
        file = file + MTrk(body + Eot);
    }
    return file;
}

} // namespace

TEST(MidiImport, LargeFileReadBesideTheMakingGivesTheSameNotes) {
    const Bytes small = ManyTrackFile(0);
    const Bytes large = ManyTrackFile(2u << 20);
    ASSERT_LT(small.size(), size_t{1} << 20);
    TNotes fromSmall;
    TNotes fromLarge;
    ASSERT_EQ(Import(fromSmall, small), 0);
    ASSERT_EQ(Import(fromLarge, large), 0);
    ASSERT_GT(fromSmall.NoteCount(), 80000); // more than the batches that may wait at once
    // The same notes in the same order, the ties between equal starts included.
    ASSERT_EQ(fromLarge.NoteCount(), fromSmall.NoteCount());
    const uint64_t smallBase = fromSmall.Notes().Front()->Serial();
    const uint64_t largeBase = fromLarge.Notes().Front()->Serial();
    auto b = fromLarge.Notes().begin();
    for (const TNote* a : fromSmall.Notes()) {
        ASSERT_EQ(std::make_tuple(a->Time(), a->EndTime(), a->Key, a->Level, a->Program, a->Track,
                                  a->Channel),
                  std::make_tuple((*b)->Time(), (*b)->EndTime(), (*b)->Key, (*b)->Level,
                                  (*b)->Program, (*b)->Track, (*b)->Channel));
        ASSERT_EQ(a->Serial() - smallBase, (*b)->Serial() - largeBase);
        ++b;
    }
    ASSERT_EQ(fromLarge.Tracks.size(), fromSmall.Tracks.size());
    for (size_t t = 0; t < fromSmall.Tracks.size(); ++t) {
        EXPECT_EQ(fromLarge.Tracks[t].Name, fromSmall.Tracks[t].Name);
        EXPECT_EQ(fromLarge.Tracks[t].Count, fromSmall.Tracks[t].Count);
    }
    EXPECT_EQ(fromSmall.Tracks[3].Name, "T3");
    EXPECT_EQ(fromLarge.Copyright, "ABC");
    EXPECT_EQ(fromLarge.Numerator, 3);
    EXPECT_EQ(fromLarge.DenominatorExponent, 2);
    EXPECT_EQ(BarPositions(fromLarge), BarPositions(fromSmall));
}

namespace {

// A format-1 file of `count` note-ons at tick 0, all held for a quarter, crowded or plain
// (heldnotes::HeldNotesTracks).
Bytes HeldNotesFile(uint32_t count, bool crowded) {
    std::vector<Bytes> tracks;
    for (Bytes& body : heldnotes::HeldNotesTracks(count, crowded))
        tracks.push_back(MTrk(body + Hex("60 FF 2F 00")));
    Bytes file = MThd(1, static_cast<uint16_t>(tracks.size()), 96);
    for (const Bytes& track : tracks)
        file = file + track;
    return file;
}

} // namespace

// The cost of reading does not depend on the keys a file chose: notes held at once on the
// triples a fixed hash crowds into one run read about as fast as as many notes in plain order
// (the fastest of several reads each, taken in turn, so that a loaded machine slows both).
TEST(MidiImport, CrowdedKeysReadAsFastAsPlainOnes) {
    const uint32_t count = 19557; // 64 KB, as the fuzz seed
    const Bytes crowded = HeldNotesFile(count, true);
    const Bytes plain = HeldNotesFile(count, false);
    using Clock = std::chrono::steady_clock;
    Clock::duration fastestCrowded = Clock::duration::max();
    Clock::duration fastestPlain = Clock::duration::max();
    for (int run = 0; run < 5; ++run) {
        for (const bool isCrowded : {true, false}) {
            TNotes notes;
            const auto start = Clock::now();
            ASSERT_EQ(Import(notes, isCrowded ? crowded : plain), 0);
            const auto took = Clock::now() - start;
            ASSERT_EQ(notes.NoteCount(), static_cast<int>(count));
            Clock::duration& fastest = isCrowded ? fastestCrowded : fastestPlain;
            fastest = std::min(fastest, took);
        }
    }
    EXPECT_LT(fastestCrowded, 3 * fastestPlain)
        << std::chrono::duration<double, std::milli>(fastestCrowded).count() << " ms against "
        << std::chrono::duration<double, std::milli>(fastestPlain).count() << " ms";
}

// A large file's reading failing on its thread, or the making on this one, is an exception out
// of the import once the reader is joined, never an end of the program; the next import of the
// same notes reads them all.
TEST(MidiImport, LargeFileReadFailingOnEitherThreadIsThrown) {
    if (UsableCores() < 2) GTEST_SKIP() << "the file is read beside the making on two cores";
    const Bytes large = ManyTrackFile(2u << 20);
    TNotes whole;
    ASSERT_EQ(Import(whole, large), 0);
    for (const auto on : {TFailingParts::TOn::Helper, TFailingParts::TOn::Own}) {
        TNotes notes;
        {
            const TFailingParts failing(on);
            try {
                Import(notes, large);
                ADD_FAILURE() << TFailingParts::TextOf(on) << " unseen";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(TFailingParts::TextOf(on), e.what());
            }
        }
        ASSERT_EQ(Import(notes, large), 0);
        EXPECT_EQ(whole.NoteCount(), notes.NoteCount());
    }
}
