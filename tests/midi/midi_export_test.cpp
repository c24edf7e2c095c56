// MIDI export: event filter, velocities and keys, program cache, the fixed-tempo
// and the bar-tempo walks, the short first bar and the guards against odd song
// values.  Files are checked byte for byte where the layout is small, and
// otherwise decoded with their own tempo map and compared with the notes.

#include "midi/midi_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/note_container.h"
#include "core/serial.h"
#include "midi/midi_import.h"
#include "midi/midi_parser.h"
#include "midi/midi_writer.h"
#include "support/hex_bytes.h"

namespace {

using hexbytes::ToHex;

std::vector<uint8_t> Export(const TNotes& notes, uint8_t pad = 1) {
    TLNotes list(notes);
    std::vector<uint8_t> bytes;
    TMemStream stream(bytes);
    WriteStandardMidiFile(list, stream, pad);
    return bytes;
}

// ---- a small decoder of what the writer produces (no running status) ----------

struct Message {
    uint64_t tick;
    std::vector<uint8_t> bytes; // status and data; meta: FF type data...
};

struct Decoded {
    uint32_t tracksInHeader = 0;
    std::vector<std::vector<Message>> tracks;
    std::vector<std::string> names;
    std::vector<std::pair<uint64_t, uint32_t>> tempi; // tick, microseconds (conductor first)
};

uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) |
           b[at + 3];
}

uint32_t ReadVlq(const std::vector<uint8_t>& b, size_t& at) {
    uint32_t v = 0;
    for (int i = 0; i < 5; ++i) {
        const uint8_t c = b.at(at++);
        v = (v << 7) | (c & 0x7F);
        if (!(c & 0x80)) return v;
    }
    ADD_FAILURE() << "VLQ longer than five bytes";
    return v;
}

Decoded Decode(const std::vector<uint8_t>& file) {
    Decoded d;
    EXPECT_EQ(ToHex(file, 0, 10), "4D 54 68 64 00 00 00 06 00 01");
    d.tracksInHeader = (uint32_t(file[10]) << 8) | file[11];
    EXPECT_EQ(file[12], 0x00);
    EXPECT_EQ(file[13], 0x78);
    size_t pos = 14;
    while (pos < file.size()) {
        EXPECT_EQ(ToHex(file, pos, pos + 4), "4D 54 72 6B");
        const uint32_t len = Be32(file, pos + 4);
        size_t at = pos + 8;
        const size_t end = at + len;
        EXPECT_LE(end, file.size());
        std::vector<Message> msgs;
        std::string name;
        uint64_t tick = 0;
        bool ended = false;
        while (at < end) {
            tick += ReadVlq(file, at);
            Message m{tick, {}};
            const uint8_t status = file.at(at);
            EXPECT_GE(status, 0x80) << "a data byte where a status was expected";
            if (status == 0xFF) {
                const uint8_t type = file.at(at + 1);
                at += 2;
                const uint32_t n = ReadVlq(file, at);
                m.bytes = {0xFF, type};
                m.bytes.insert(m.bytes.end(), file.begin() + at, file.begin() + at + n);
                at += n;
                if (type == 0x03) name.assign(m.bytes.begin() + 2, m.bytes.end());
                if (type == 0x51) {
                    EXPECT_EQ(n, 3u);
                    d.tempi.push_back({tick, (uint32_t(m.bytes[2]) << 16) |
                                                 (uint32_t(m.bytes[3]) << 8) | m.bytes[4]});
                }
                if (type == 0x2F) {
                    ended = true;
                    EXPECT_EQ(at, end) << "End of Track must close the chunk";
                }
            } else {
                const size_t size = (status & 0xF0) == 0xC0 ? 2 : 3;
                m.bytes.assign(file.begin() + at, file.begin() + at + size);
                for (size_t i = 1; i < size; ++i)
                    EXPECT_LT(m.bytes[i], 0x80) << "data byte";
                at += size;
            }
            msgs.push_back(m);
        }
        EXPECT_TRUE(ended);
        d.tracks.push_back(msgs);
        d.names.push_back(name);
        pos = end;
    }
    EXPECT_EQ(d.tracks.size(), d.tracksInHeader);
    return d;
}

// Sample time of a tick under the file's tempo map (120 ticks per quarter).
double TickToSamples(const Decoded& d, uint64_t tick) {
    double samples = 0;
    uint64_t at = 0;
    uint32_t us = d.tempi.empty() ? 500000 : d.tempi.front().second;
    for (size_t i = 1; i < d.tempi.size() && d.tempi[i].first < tick; ++i) {
        samples += double(d.tempi[i].first - at) * us / 120.0 * 22050.0 / 1e6;
        at = d.tempi[i].first;
        us = d.tempi[i].second;
    }
    return samples + double(tick - at) * us / 120.0 * 22050.0 / 1e6;
}

// Samples per tick at a tick.
double TickLength(const Decoded& d, uint64_t tick) {
    uint32_t us = d.tempi.empty() ? 500000 : d.tempi.front().second;
    for (size_t i = 1; i < d.tempi.size() && d.tempi[i].first <= tick; ++i)
        us = d.tempi[i].second;
    return us / 120.0 * 22050.0 / 1e6;
}

struct PlayedNote {
    int track;
    uint64_t startTick, endTick;
    uint8_t key, velocity, channel;
    int program;
};

// Notes of the decoded file, note-ons paired with note-offs per track, channel
// and key in order.
std::vector<PlayedNote> Notes(const Decoded& d) {
    std::vector<PlayedNote> out;
    int program[16];
    for (int& p : program)
        p = -1;
    struct Item {
        uint64_t tick;
        int track;
        size_t index;
    };
    // All tracks in tick order; within a track the file's order (a program
    // change precedes its note-on).
    std::vector<Item> items;
    for (size_t t = 0; t < d.tracks.size(); ++t)
        for (size_t i = 0; i < d.tracks[t].size(); ++i)
            items.push_back({d.tracks[t][i].tick, int(t), i});
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.tick < b.tick; });
    std::map<std::tuple<int, int, int>, std::vector<size_t>> open;
    for (const Item& it : items) {
        const Message& m = d.tracks[it.track][it.index];
        const uint8_t st = m.bytes[0];
        if (st == 0xFF) continue;
        const int ch = st & 0x0F;
        if ((st & 0xF0) == 0xC0) program[ch] = m.bytes[1];
        if ((st & 0xF0) == 0x90) {
            EXPECT_GT(m.bytes[2], 0) << "note-on with velocity 0";
            open[{it.track, ch, m.bytes[1]}].push_back(out.size());
            out.push_back(
                {it.track, it.tick, it.tick, m.bytes[1], m.bytes[2], uint8_t(ch + 1), program[ch]});
        }
        if ((st & 0xF0) == 0x80) {
            auto& v = open[{it.track, ch, m.bytes[1]}];
            EXPECT_FALSE(v.empty()) << "note-off without note-on";
            if (v.empty()) continue;
            out[v.front()].endTick = it.tick;
            v.erase(v.begin());
        }
    }
    return out;
}

// Every audible note of the container comes back from the file within one
// tick (at the tempo there), with its key, velocity, channel, program and track.
void ExpectNotesKept(const TNotes& notes, const std::vector<uint8_t>& file, const std::string& what,
                     int64_t shift = 0) {
    const Decoded d = Decode(file);
    using Group = std::tuple<int, int, int>; // track, channel, MIDI key
    std::map<Group, std::vector<PlayedNote>> got;
    for (const PlayedNote& p : Notes(d))
        got[{p.track, p.channel, p.key}].push_back(p);
    std::map<Group, std::vector<const TNote*>> want;
    for (const TNote* n : notes.Notes()) {
        want[{n->Track, n->Channel, n->Key + 24}].push_back(n);
    }
    ASSERT_EQ(got.size(), want.size()) << what;
    for (auto& [group, ns] : want) {
        const auto& ps = got[group];
        ASSERT_EQ(ps.size(), ns.size()) << what;
        for (size_t i = 0; i < ns.size(); ++i) {
            const TNote& n = *ns[i];
            const PlayedNote& p = ps[i];
            const double start = double(n.Time()) + double(shift);
            const double end = double(n.EndTime()) + double(shift);
            EXPECT_NEAR(TickToSamples(d, p.startTick), start, TickLength(d, p.startTick) + 1e-6)
                << what << ": start of the note at " << n.Time() << " on track " << int(n.Track);
            EXPECT_NEAR(TickToSamples(d, p.endTick), end, TickLength(d, p.endTick) + 1e-6)
                << what << ": end of the note at " << n.Time() << " on track " << int(n.Track);
            EXPECT_EQ(p.velocity, std::clamp(n.Velocity(), 1, 127)) << what;
            if (n.Program < 128) {
                EXPECT_EQ(p.program, n.Program) << what;
            }
        }
    }
}

// ---- fixed tempo -------------------------------------------------------------------

TEST(MidiExportFixedTempo, OneNoteAtTempo120) {
    TNotes notes;
    notes.AddNote(22050, 44100, 36, 0, 0, 1, 1);
    // track 0: conductor only; track 1: program change at tick 240, note-on,
    // note-off at tick 480
    EXPECT_EQ(ToHex(Export(notes)),
              "4D 54 68 64 00 00 00 06 00 01 00 02 00 78 " // MThd: format 1, 2 tracks, 120 ticks
              "4D 54 72 6B 00 00 00 19 "                   // MTrk 0, 25 bytes
              "00 FF 58 04 04 02 18 08 "                   // 4/4
              "00 FF 59 02 00 00 "                         // C major
              "00 FF 51 03 07 A1 20 "                      // tempo 500000
              "00 FF 2F 00 "                               // End of Track
              "4D 54 72 6B 00 00 00 11 "                   // MTrk 1, 17 bytes
              "81 70 C0 00 "                               // tick 240: program 0
              "00 90 3C 7F "                               // key 60 on
              "81 70 80 3C 00 "                            // tick 480: key 60 off
              "00 FF 2F 00");                              // End of Track
}

TEST(MidiExportFixedTempo, TempoIsRoundedToWholeMicroseconds) {
    TNotes notes;
    notes.Tempo = 100.5;                           // 597014.93 us -> 597015 = 09 1C 17
    notes.AddNote(22050, 44100, 36, 0, 200, 1, 1); // program 200: no program change
    const auto file = Export(notes);
    EXPECT_EQ(ToHex(file, 14 + 8 + 14, 14 + 8 + 21), "00 FF 51 03 09 1C 17");
    // tick 201 = 81 49, then 201 more
    EXPECT_EQ(ToHex(file, 14 + 33),
              "4D 54 72 6B 00 00 00 0E 81 49 90 3C 7F 81 49 80 3C 00 00 FF 2F 00");
}

TEST(MidiExportFixedTempo, OffGridTimesGoToTheNearestTick) {
    struct Case {
        uint32_t time;
        uint32_t tick;
    };
    // 91.875 samples a tick at 120: 5512 -> 59.99 (60), 5466 -> 59.49 (59),
    // 5467 -> 59.50 (60), 45 -> 0.49 (0), 46 -> 0.50 (1)
    const Case cases[] = {{5512, 60}, {5466, 59}, {5467, 60}, {45, 0}, {46, 1}};
    for (const Case& c : cases) {
        TNotes notes;
        notes.AddNote(c.time, 1000000, 36, 0, 255, 1, 1);
        const Decoded d = Decode(Export(notes));
        ASSERT_EQ(d.tracks.size(), 2u);
        EXPECT_EQ(d.tracks[1][0].tick, c.tick) << c.time;
    }
}

// ---- the event filter -----------------------------------------------------------

TEST(MidiExportFilter, OnlyAudibleNotesOnMidiChannelsAndKeysAreWritten) {
    TNotes notes;
    notes.Tracks.resize(4);
    notes.Tracks[3].Name = "Last";
    TNote* muted = notes.AddNote(0, 100, 36, 0, 0, 1, 1);
    muted->ClearFlags(TNoteFlags::Sound);
    notes.AddNote(0, 100, 36, 0, 0, 1, 0);   // channel 0
    notes.AddNote(0, 100, 36, 0, 0, 1, 17);  // channel 17
    notes.AddNote(0, 100, 36, 0, 0, 2, 255); // channel 255
    notes.AddNote(0, 100, 36, 0, 0, 1, 1)->SetFlags(TNoteFlags::MarkA);
    notes.AddNote(0, 100, 36, 0, 0, 1, 1)->SetFlags(TNoteFlags::MarkB);
    notes.AddNote(0, 100, 104, 0, 0, 1, 1); // MIDI key 128
    notes.AddNote(0, 100, 231, 0, 0, 1, 1); // MIDI key 255
    const auto file = Export(notes);
    // Header, track 0 with the conductor events, then empty chunks up to the
    // last named track.
    EXPECT_EQ(ToHex(file),
              "4D 54 68 64 00 00 00 06 00 01 00 04 00 78 " // MThd: format 1, 4 tracks, 120 ticks
              "4D 54 72 6B 00 00 00 19 "                   // MTrk 0, 25 bytes
              "00 FF 58 04 04 02 18 08 "                   // 4/4
              "00 FF 59 02 00 00 "                         // C major
              "00 FF 51 03 07 A1 20 "                      // tempo 500000
              "00 FF 2F 00 "                               // End of Track
              "4D 54 72 6B 00 00 00 04 00 FF 2F 00 "       // MTrk 1: empty
              "4D 54 72 6B 00 00 00 04 00 FF 2F 00 "       // MTrk 2: empty
              "4D 54 72 6B 00 00 00 0C "                   // MTrk 3, 12 bytes
              "00 FF 03 04 4C 61 73 74 "                   // name "Last"
              "00 FF 2F 00");                              // End of Track
}

TEST(MidiExportFilter, KeysBelowMidi24WrapAroundAndKeepTheirByte) {
    TNotes notes;
    notes.AddNote(0, 100, 232, 0, 255, 1, 1); // MIDI key 0
    notes.AddNote(0, 100, 103, 0, 255, 1, 2); // MIDI key 127
    const Decoded d = Decode(Export(notes));
    std::vector<int> keys;
    for (const Message& m : d.tracks[1])
        if ((m.bytes[0] & 0xF0) == 0x90) keys.push_back(m.bytes[1]);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<int>{0, 127}));
}

TEST(MidiExportFilter, VelocitiesStayInOneTo127) {
    struct Case {
        int32_t level;
        int velocity;
    };
    const Case cases[] = {
        {0, 127},   {500, 127}, {-12, 126},   {-1548, 60},
        {-2922, 1}, {-2923, 1}, {-100000, 1}, {std::numeric_limits<int32_t>::min(), 1}};
    for (const Case& c : cases) {
        TNotes notes;
        notes.AddNote(0, 100, 36, c.level, 255, 1, 1);
        const Decoded d = Decode(Export(notes));
        EXPECT_EQ(ToHex(d.tracks[1][0].bytes), ToHex({0x90, 0x3C, uint8_t(c.velocity)})) << c.level;
    }
}

TEST(MidiExportFilter, ProgramCacheIsSharedByAllTracks) {
    TNotes notes;
    notes.AddNote(0, 22050, 36, 0, 5, 1, 1);
    notes.AddNote(22050, 44100, 36, 0, 5, 2, 1); // same channel and program, other track
    notes.AddNote(44100, 66150, 38, 0, 6, 2, 1); // new program on that channel
    notes.AddNote(44100, 66150, 40, 0, 6, 3, 2); // same program, other channel
    const Decoded d = Decode(Export(notes));
    auto programs = [&](size_t t) {
        std::string out;
        for (const Message& m : d.tracks[t])
            if ((m.bytes[0] & 0xF0) == 0xC0) out += ToHex(m.bytes) + ";";
        return out;
    };
    EXPECT_EQ(programs(1), "C0 05;");
    EXPECT_EQ(programs(2), "C0 06;");
    EXPECT_EQ(programs(3), "C1 06;");
}

TEST(MidiExportFilter, SimultaneousNotesShareOneProgramChangeOnTheLowestTrack) {
    TNotes notes;
    // Made in reverse track order; a reader takes track 1 first at one tick.
    notes.AddNote(0, 22050, 36, 0, 5, 3, 1);
    notes.AddNote(0, 22050, 38, 0, 5, 2, 1);
    notes.AddNote(0, 22050, 40, 0, 5, 1, 1);
    const auto file = Export(notes);
    const Decoded d = Decode(file);
    EXPECT_EQ(ToHex(d.tracks[1][0].bytes), "C0 05");
    EXPECT_EQ(ToHex(d.tracks[2][0].bytes), "90 3E 7F");
    EXPECT_EQ(ToHex(d.tracks[3][0].bytes), "90 3C 7F");
    ExpectNotesKept(notes, file, "same time");
}

TEST(MidiExportFilter, NotesOfOneTickAreTakenInTrackOrderWhateverTheirSamples) {
    TNotes notes;
    // 10 samples apart, the same tick: the note on track 2 comes first in time, but the export
    // takes the tick in the reader's order, track 1 first, so one change serves both notes (and
    // the file opened again, where both start together, gives the same bytes).
    notes.AddNote(0, 22050, 36, 0, 5, 2, 1);
    notes.AddNote(10, 22050, 38, 0, 5, 1, 1);
    notes.AddNote(22050, 44100, 40, 0, 5, 3, 1); // a later tick: the cache holds
    const auto file = Export(notes);
    const Decoded d = Decode(file);
    EXPECT_EQ(ToHex(d.tracks[1][0].bytes), "C0 05");
    EXPECT_EQ(ToHex(d.tracks[2][0].bytes), "90 3C 7F");
    EXPECT_EQ(ToHex(d.tracks[3][0].bytes), "90 40 7F");
    ExpectNotesKept(notes, file, "same tick");
}

TEST(MidiExportFilter, AChangeRepeatedForAnEarlierTrackLeavesTheLaterOneInForce) {
    TNotes notes;
    // One tick, two programs: track 2 (program 5) comes first in time, track 1
    // (program 6) 10 samples later, but a reader takes track 1 first, so after
    // the tick channel 1 plays program 5.  The next program-6 note needs its
    // own change.
    notes.AddNote(0, 22050, 36, 0, 5, 2, 1);
    notes.AddNote(10, 22050, 38, 0, 6, 1, 1);
    notes.AddNote(22050, 44100, 40, 0, 6, 1, 1);
    const auto file = Export(notes);
    EXPECT_EQ(ToHex(file, 14 + 33),
              "4D 54 72 6B 00 00 00 1C " // MTrk 1, 28 bytes
              "00 C0 06 "                // program 6
              "00 90 3E 7F "             // key 62 on
              "81 70 80 3E 00 "          // tick 240: key 62 off
              "00 C0 06 "                // program 6 again, as track 2's change is read later
              "00 90 40 7F "             // key 64 on
              "81 70 80 40 00 "          // tick 480: key 64 off
              "00 FF 2F 00 "             // End of Track
              "4D 54 72 6B 00 00 00 10 " // MTrk 2, 16 bytes
              "00 C0 05 "                // program 5
              "00 90 3C 7F "             // key 60 on
              "81 70 80 3C 00 "          // tick 240: key 60 off
              "00 FF 2F 00");            // End of Track
    ExpectNotesKept(notes, file, "two programs at one tick");
}

TEST(MidiExportFilter, OverlappingNotesOfOneKeyAreClosedAtTheNextNoteOn) {
    struct Case {
        const char* what;
        uint32_t a0, a1, b0, b1;
        const char* track; // the track's messages with their deltas
    };
    // A reader ends a sounding note at the next note-on of its key, so the
    // earlier note is closed there and its own end adds nothing; the later
    // note keeps its whole length.
    const Case cases[] = {
        {"overlap", 0, 44100, 22050, 66150,
         "00 90 3C 7F 81 70 80 3C 00 00 90 3C 7F 83 60 80 3C 00"},
        {"inside", 0, 66150, 22050, 44100, "00 90 3C 7F 81 70 80 3C 00 00 90 3C 7F 81 70 80 3C 00"},
        // a one-sample note beside a long one (two note-ons at one time)
        {"same start", 0, 1, 0, 44100, "00 90 3C 7F 00 80 3C 00 00 90 3C 7F 83 60 80 3C 00"},
        {"touching", 0, 22050, 22050, 44100,
         "00 90 3C 7F 81 70 80 3C 00 00 90 3C 7F 81 70 80 3C 00"},
    };
    for (const Case& c : cases) {
        TNotes notes;
        notes.AddNote(c.a0, c.a1, 36, 0, 255, 1, 1);
        notes.AddNote(c.b0, c.b1, 36, 0, 255, 1, 1);
        const Decoded d = Decode(Export(notes));
        std::string track;
        uint64_t last = 0;
        for (const Message& m : d.tracks[1]) {
            if (m.bytes[0] == 0xFF) continue;
            std::vector<uint8_t> delta;
            hmid::AppendVarLen(delta, uint32_t(m.tick - last));
            last = m.tick;
            track += (track.empty() ? "" : " ") + ToHex(delta) + " " + ToHex(m.bytes);
        }
        EXPECT_EQ(track, c.track) << c.what;
    }
}

// ---- bar-tempo walk ----------------------------------------------------------------

TNotes& WithBars(TNotes& notes, const std::vector<uint32_t>& positions) {
    for (uint32_t p : positions)
        notes.Bars.AddBar(p, notes.Numerator);
    return notes;
}

TEST(MidiExportBarTempo, EvenBarsKeepTheSongTempo) {
    TNotes notes;
    WithBars(notes, {0, 44100, 88200, 132300});
    notes.AddNote(22050, 66150, 36, 0, 255, 1, 1);
    notes.AddNote(66150, 132300, 38, 0, 255, 1, 1);
    const auto file = Export(notes);
    EXPECT_EQ(ToHex(file, 14),
              "4D 54 72 6B 00 00 00 19 " // MTrk 0, 25 bytes
              "00 FF 58 04 04 02 18 08 " // 4/4
              "00 FF 59 02 00 00 "       // C major
              "00 FF 51 03 07 A1 20 "    // tempo 500000, kept by the even bars
              "00 FF 2F 00 "             // End of Track
              "4D 54 72 6B 00 00 00 17 " // MTrk 1, 23 bytes
              "81 70 90 3C 7F "          // tick 240: key 60 on
              "83 60 80 3C 00 "          // tick 720: key 60 off
              "00 90 3E 7F "             // key 62 on
              "85 50 80 3E 00 "          // tick 1440: key 62 off
              "00 FF 2F 00");            // End of Track
}

TEST(MidiExportBarTempo, LongerBarsGetATempoEventAtTheirFirstBarLine) {
    TNotes notes;
    // two bars of 2 s, then bars of 4 s
    WithBars(notes, {0, 44100, 88200, 176400, 264600});
    notes.AddNote(0, 264600, 36, 0, 255, 1, 1);
    const Decoded d = Decode(Export(notes));
    // 500000 at 0; 1000000 at the first long bar, 2 bars x 480 later; and, as
    // the change came after a bar without one, once more at the next bar line
    ASSERT_EQ(d.tempi.size(), 3u);
    EXPECT_EQ(d.tempi[0], (std::pair<uint64_t, uint32_t>{0, 500000}));
    EXPECT_EQ(d.tempi[1], (std::pair<uint64_t, uint32_t>{960, 1000000}));
    EXPECT_EQ(d.tempi[2], (std::pair<uint64_t, uint32_t>{1440, 1000000}));
    EXPECT_EQ(ToHex(d.tracks[1][1].bytes), "80 3C 00");
    EXPECT_EQ(d.tracks[1][1].tick, 1920u);
    ExpectNotesKept(notes, Export(notes), "long bars");
}

TEST(MidiExportBarTempo, SmallDriftWaitsUntilItExceedsTwoPercent) {
    TNotes notes;
    // bar lengths 44100, +1 %, +2 %, +3 %
    WithBars(notes, {0, 44100, 88641, 133627, 179050, 224500});
    notes.AddNote(0, 224500, 36, 0, 255, 1, 1);
    const Decoded d = Decode(Export(notes));
    ASSERT_GE(d.tempi.size(), 2u);
    EXPECT_EQ(d.tempi[0].second, 500000u);
    // Nothing at the second bar line (tick 480, 1 % off); the first change is
    // at the third (tick 960), where the bar is more than 2 % longer than the
    // tempo written.
    EXPECT_EQ(d.tempi[1].first, 960u);
    EXPECT_GT(d.tempi[1].second, 510000u);
    ExpectNotesKept(notes, Export(notes), "drift");
}

TEST(MidiExportBarTempo, TempoEventsOfARestComeBeforeTheNextNote) {
    TNotes notes;
    WithBars(notes, {0, 44100, 132300, 154350, 198450, 242550});
    notes.AddNote(0, 44100, 36, 0, 255, 1, 1);
    notes.AddNote(198450, 242550, 38, 0, 255, 1, 1);
    const auto file = Export(notes);
    const Decoded d = Decode(file);
    ASSERT_GE(d.tempi.size(), 3u);
    const uint64_t noteTick = d.tracks[1][2].tick;
    EXPECT_EQ(ToHex(d.tracks[1][2].bytes), "90 3E 7F");
    for (const auto& [tick, us] : d.tempi)
        EXPECT_LE(tick, noteTick);
    ExpectNotesKept(notes, file, "rest");
}

// Bar layouts of every kind: each note must come back within a tick.
TEST(MidiExportBarTempo, TableOfBarLayoutsKeepsEveryNoteInTime) {
    struct Layout {
        const char* what;
        std::vector<uint32_t> bars;
        uint8_t numerator = 4, exponent = 2;
        double tempo = 120;
    };
    std::vector<Layout> layouts = {
        {"even", {0, 44100, 88200, 132300, 176400}},
        {"accelerando", {0, 44100, 83790, 119070, 150000, 178000, 203000, 226000}},
        {"ritardando", {0, 30000, 62000, 97000, 135000, 178000, 230000}},
        {"alternating", {0, 44100, 66150, 110250, 132300, 176400, 198450, 242550}},
        {"odd lengths", {0, 40001, 80777, 121313, 159999, 200021}},
        {"first bar not at 0", {20000, 64100, 108200}},
        {"gap over ten seconds", {0, 44100, 400000, 444100}},
        {"3/8", {0, 16537, 33074, 49611, 70000, 90000}, 3, 3},
        {"7/4 at 97.3", {0, 95164, 190328, 300000}, 7, 2, 97.3},
        {"1/16 with ten-second bars", {0, 220500, 441000, 661500}, 1, 4},
        // Bars within 2 % keep the tempo, so the file's bar line drifts from
        // the real one; then a large change: notes between the two lines.
        {"late bar line, then faster", {0, 44100, 88900, 110950, 155050}},
        {"early bar line, then slower", {0, 44100, 87400, 175600, 219700}},
    };
    for (const Layout& l : layouts) {
        TNotes notes;
        notes.Numerator = l.numerator;
        notes.DenominatorExponent = l.exponent;
        notes.Tempo = l.tempo;
        WithBars(notes, l.bars);
        // Notes on and off the bar lines, on several tracks, one on track 0.
        const uint32_t end = l.bars.back() + 1000;
        uint8_t track = 1;
        for (uint32_t t = 0; t + 9000 < end; t += 7919, track = uint8_t(track % 3 + 1))
            notes.AddNote(t, t + 9000, uint8_t(30 + track), -100, 255, track, track);
        for (uint32_t b : l.bars) {
            notes.AddNote(b, b + 5000, 60, 0, 255, 0, 5);
            if (b >= 1000)
                notes.AddNote(b - 900, b - 500, 70, 0, 255, 4, 6); // just before the line
            notes.AddNote(b + 500, b + 900, 71, 0, 255, 4, 6);     // and just after it
        }
        ExpectNotesKept(notes, Export(notes), l.what);
    }
}

TEST(MidiExportBarTempo, NotesOnTrackZeroLeaveTheTempoMapAlone) {
    auto layout = [](TNotes& notes, bool withTrackZero) {
        WithBars(notes, {0, 44100, 88200, 176400, 264600, 308700});
        for (uint32_t t = 0; t < 300000; t += 30000) {
            notes.AddNote(t, t + 20000, 36, 0, 255, 1, 1);
            if (withTrackZero) notes.AddNote(t, t + 20000, 40, 0, 255, 0, 2);
        }
    };
    TNotes plain, mixed;
    layout(plain, false);
    layout(mixed, true);
    const Decoded a = Decode(Export(plain));
    const auto mixedFile = Export(mixed);
    const Decoded b = Decode(mixedFile);
    EXPECT_EQ(a.tempi, b.tempi);
    EXPECT_GE(a.tempi.size(), 3u);
    ASSERT_EQ(a.tracks[1].size(), b.tracks[1].size());
    // The track-0 notes sit at the same ticks as their track-1 twins.
    std::vector<uint64_t> ticks0, ticks1;
    for (const Message& m : b.tracks[0])
        if (m.bytes[0] != 0xFF) ticks0.push_back(m.tick);
    for (const Message& m : b.tracks[1])
        if (m.bytes[0] != 0xFF) ticks1.push_back(m.tick);
    EXPECT_EQ(ticks0, ticks1);
    ExpectNotesKept(mixed, mixedFile, "track 0");
}

TEST(MidiExportBarTempo, TracksAbove127HaveTheirOwnTimingAndNames) {
    TNotes notes;
    WithBars(notes, {0, 44100, 132300, 220500});
    notes.AddNote(0, 30000, 36, 0, 255, 1, 1);
    notes.AddNote(10000, 150000, 38, 0, 255, 130, 2);
    notes.AddNote(50000, 200000, 40, 0, 255, 255, 3);
    notes.Tracks[130].Name = "T130";
    notes.Tracks[255].Name = "T255";
    const auto file = Export(notes);
    const Decoded d = Decode(file);
    ASSERT_EQ(d.tracks.size(), 256u);
    EXPECT_EQ(d.names[130], "T130");
    EXPECT_EQ(d.names[255], "T255");
    ExpectNotesKept(notes, file, "high tracks");
}

// ---- short first bar ---------------------------------------------------------------

TEST(MidiExportShortFirstBar, PaddingMovesEverythingLater) {
    TNotes notes;
    WithBars(notes, {0, 5000, 49100, 93200});
    notes.AddNote(0, 5000, 36, 0, 255, 1, 1);
    notes.AddNote(5000, 49100, 38, 0, 255, 1, 1);
    const auto file = Export(notes, 1);
    const Decoded d = Decode(file);
    // The first bar now runs from 0 to 44100 at 500000; every event is 39100
    // samples later (425.6 ticks -> 426).
    ASSERT_EQ(d.tempi.size(), 1u);
    EXPECT_EQ(d.tempi[0].second, 500000u);
    EXPECT_EQ(d.tracks[1][0].tick, 426u);
    ExpectNotesKept(notes, file, "padded", 39100);
    // The document itself is untouched.
    EXPECT_EQ(notes.Bars.size(), 4u);
    EXPECT_EQ(notes.Notes()[0]->Time(), 0u);
}

TEST(MidiExportShortFirstBar, WithoutPaddingTheShortBarMergesIntoTheNext) {
    TNotes notes;
    WithBars(notes, {0, 5000, 49100, 93200});
    notes.AddNote(0, 5000, 36, 0, 255, 1, 1);
    notes.AddNote(5000, 49100, 38, 0, 255, 1, 1);
    const auto file = Export(notes, 0);
    const Decoded d = Decode(file);
    // One bar of 49100 samples (2226.757 ms) first, its end at the first millisecond that reads
    // back at or after the line, 2227 ms (49105 samples): 2227000 us / 4 quarters = 556750 us;
    // then 44100 samples: 500000.
    ASSERT_GE(d.tempi.size(), 2u);
    EXPECT_EQ(d.tempi[0].second, 556750u);
    EXPECT_EQ(d.tempi[1], (std::pair<uint64_t, uint32_t>{480, 500000}));
    EXPECT_EQ(d.tracks[1][0].tick, 0u);
    ExpectNotesKept(notes, file, "merged");
}

TEST(MidiExportShortFirstBar, ShortFirstBarWithoutAThirdBarIsMerged) {
    TNotes notes;
    WithBars(notes, {0, 5000});
    notes.AddNote(0, 5000, 36, 0, 255, 1, 1);
    const Decoded d = Decode(Export(notes, 1));
    ASSERT_EQ(d.tempi.size(), 1u);
    EXPECT_EQ(d.tempi[0].second, 500000u) << "only the bar at 0 is left: the song tempo";
}

// ---- odd song values ---------------------------------------------------------------

TEST(MidiExportGuards, OddSongValuesFallBackToTheFixedTempo) {
    struct Case {
        const char* what;
        double tempo;
        uint8_t numerator, exponent;
        uint32_t conductor;
    };
    const Case cases[] = {
        {"tempo 0", 0.0, 4, 2, 500000},
        {"negative tempo", -30.0, 4, 2, 500000},
        {"NaN tempo", std::nan(""), 4, 2, 500000},
        {"infinite tempo", std::numeric_limits<double>::infinity(), 4, 2, 500000},
        {"tempo below 1", 0.5, 4, 2, 0xFFFFFF},
        {"numerator 0", 120.0, 0, 2, 500000},
        {"exponent 31", 120.0, 4, 31, 500000},
        {"exponent 200", 120.0, 4, 200, 500000},
        {"no whole tick per bar", 120.0, 1, 10, 500000},
        // 1 us would take the notes' end (320000 samples) to 1.7e9 ticks, past what a delta
        // holds: the fastest tempo that keeps it within 0x0FFFFFFF ticks
        {"huge tempo", 1e9, 4, 2, 7},
    };
    for (const Case& c : cases) {
        TNotes notes;
        notes.Tempo = c.tempo;
        notes.Numerator = c.numerator;
        notes.DenominatorExponent = c.exponent;
        WithBars(notes, {0, 44100, 66150, 300000, 310000});
        notes.AddNote(1000, 50000, 36, 0, 255, 1, 1);
        notes.AddNote(60000, 320000, 38, 0, 255, 1, 1);
        const auto file = Export(notes);
        const Decoded d = Decode(file);
        ASSERT_EQ(d.tempi.size(), 1u) << c.what;
        EXPECT_EQ(d.tempi[0].second, c.conductor) << c.what;
        // The stored metre bytes are written as they are where a time signature holds them,
        // otherwise as 4/4.
        const bool metre = c.numerator >= 1 && c.exponent <= 28;
        EXPECT_EQ(ToHex(file, 14 + 8, 14 + 16),
                  ToHex({0x00, 0xFF, 0x58, 0x04, metre ? c.numerator : uint8_t{4},
                         metre ? c.exponent : uint8_t{2}, 0x18, 0x08}))
            << c.what;
        // Ticks shorter than the reader's millisecond are checked as a reader reads them back
        // (TicksStayWithinWhatADeltaHolds).
        if (c.conductor >= 120000) ExpectNotesKept(notes, file, c.what);
    }
}

// The export counts the muted notes it leaves out (and only those: a marked note or one on no
// MIDI channel is no muted note), with and without bar lines, for the message after the save.
TEST(MidiExportFilter, MutedNotesLeftOutAreCounted) {
    for (const bool bars : {false, true}) {
        TNotes notes;
        if (bars) WithBars(notes, {0, 44100, 88200});
        notes.AddNote(0, 100, 36, 0, 0, 1, 1);
        for (uint32_t t : {0u, 0u, 5000u, 60000u})
            notes.AddNote(t, t + 9000, 38, 0, 0, 2, 10)->ClearFlags(TNoteFlags::Sound);
        TNote* both = notes.AddNote(10, 100, 40, 0, 0, 2, 0); // muted, and on channel 0
        both->ClearFlags(TNoteFlags::Sound);
        notes.AddNote(0, 100, 36, 0, 0, 1, 1)->SetFlags(TNoteFlags::MarkA);
        notes.AddNote(0, 100, 36, 0, 0, 1, 0);
        TLNotes list(notes);
        std::vector<uint8_t> bytes;
        TMemStream stream(bytes);
        EXPECT_EQ(WriteStandardMidiFile(list, stream, 1).MutedNotes, 5u) << bars;
        EXPECT_EQ(Notes(Decode(bytes)).size(), 1u) << bars;
    }
    EXPECT_EQ(MutedNotesLeftOutText(0), "");
    EXPECT_EQ(MutedNotesLeftOutText(1), "1 muted note was not written to the MIDI file.");
    EXPECT_EQ(MutedNotesLeftOutText(2), "2 muted notes were not written to the MIDI file.");
    EXPECT_EQ(MutedNotesLeftOutText(1000000),
              "1000000 muted notes were not written to the MIDI file.");
}

// A malformed file's signatures, opened and exported: what no reader takes (a key of 127 flats
// in mode 89, a denominator of 2^255) is written as C major and 4/4, and the notes are kept.
TEST(MidiExportGuards, SignaturesOfAMalformedFileAreLeftOut) {
    const std::vector<uint8_t> file = hexbytes::Hex(R"(
        4D 54 68 64 00 00 00 06 00 00 00 01 00 78   // MThd: format 0, one track, 120 per quarter
        4D 54 72 6B 00 00 00 1B                     // MTrk, 27 bytes
        00 FF 58 04 04 FF 18 08                     // time signature 4/2^255
        00 FF 59 02 81 59                           // key signature: 127 flats, mode 89
        00 90 3C 64                                 // note on C
        81 70 80 3C 00                              // two quarters later: note off
        00 FF 2F 00                                 // End of Track
    )");
    MIDIParser::TMidiParser parser;
    ASSERT_EQ(parser.LoadImage(file), MIDIParser::ResultOk);
    TNotes notes;
    ASSERT_EQ(LoadFromMidi(notes, parser), 0);
    ASSERT_EQ(notes.DenominatorExponent, 255);
    ASSERT_EQ(notes.KeySignature, -127);
    const auto exported = Export(notes);
    // Track 0 holds only the conductor events: the note is on track 1.
    EXPECT_EQ(ToHex(exported, 14, 14 + 33), "4D 54 72 6B 00 00 00 19 00 FF 58 04 04 02 18 08 00 FF "
                                            "59 02 00 00 00 FF 51 03 07 A1 20 00 FF 2F 00");
    ExpectNotesKept(notes, exported, "malformed signatures");
}

TEST(MidiExportGuards, TemposBeyondTwentyFourBitsAreLimited) {
    struct Case {
        const char* what;
        uint8_t numerator, exponent;
        std::vector<uint32_t> bars;
    };
    const Case cases[] = {
        // a first bar of ten minutes would be 150000000 us per quarter
        {"long first bar", 4, 2, {0, 13230000, 13274100, 13318200}},
        // ten-second bars of 1/16 would be 40000000
        {"1/16", 1, 4, {0, 220500, 441000, 661500}},
    };
    for (const Case& c : cases) {
        TNotes notes;
        notes.Numerator = c.numerator;
        notes.DenominatorExponent = c.exponent;
        WithBars(notes, c.bars);
        for (size_t i = 0; i + 1 < c.bars.size(); ++i)
            notes.AddNote(c.bars[i], c.bars[i + 1], 36, 0, 255, 1, 1);
        const auto file = Export(notes);
        const Decoded d = Decode(file);
        ASSERT_FALSE(d.tempi.empty());
        // The largest tempo the file holds, lowered to the first that ends the bar on the same
        // millisecond (so a reopened file gives this tempo again).
        const uint32_t ticksPerBar = (uint32_t{c.numerator} * 480) >> c.exponent;
        EXPECT_LE(d.tempi[0].second, 0xFFFFFFu) << c.what;
        EXPECT_LT(0xFFFFFFu - d.tempi[0].second, 120000u / ticksPerBar) << c.what;
        for (const auto& [tick, us] : d.tempi)
            EXPECT_GE(us, 1u) << c.what;
        // The ticks follow the tempo written, so no event moves.
        ExpectNotesKept(notes, file, c.what);
    }
}

TEST(MidiExportGuards, BarLinesAfterTheLastNoteAddNoBarInside) {
    TNotes notes;
    // The notes end at 198450, inside the bar 176400..264600: no bar line may be
    // added there, so the tempo map is just 500000 then 1000000 (twice).
    WithBars(notes, {0, 44100, 88200, 176400, 264600});
    notes.AddNote(0, 198450, 36, 0, 255, 1, 1);
    const Decoded d = Decode(Export(notes));
    for (const auto& [tick, us] : d.tempi) {
        EXPECT_NE(us, 250000u);
        EXPECT_NE(us, 750000u);
    }
    ASSERT_EQ(d.tempi.size(), 3u);
    EXPECT_EQ(d.tempi[1], (std::pair<uint64_t, uint32_t>{960, 1000000}));
}

TEST(MidiExport, ListIsInEventOrder) {
    TNotes notes;
    notes.AddNote(50, 200, 40, 0, 0, 2, 1);
    notes.AddNote(100, 200, 36, 0, 0, 1, 1);
    notes.AddNote(200, 300, 36, 0, 0, 1, 1);
    TLNotes list(notes);
    std::vector<TLSimpleNote> events;
    list.ForEachEvent([&](const TLSimpleNote& e) { events.push_back(e); });
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(list.EventCount(), 6u);
    std::string order;
    for (const TLSimpleNote& e : events)
        order += std::to_string(e.Time()) + (e.IsStart() ? "s " : "e ");
    EXPECT_EQ(order, "50s 100s 200e 200e 200s 300e ");
    // At one time and kind, lower tracks first.
    EXPECT_EQ(events[2].Track, 1);
    EXPECT_EQ(events[3].Track, 2);
    EXPECT_EQ(list.EndTime, 300u);
}

// ---- ticks within the format ------------------------------------------------------

// The most bytes any delta of the file takes.
size_t LongestDelta(const std::vector<uint8_t>& file) {
    size_t longest = 0;
    size_t pos = 14;
    while (pos + 8 <= file.size()) {
        const size_t end = pos + 8 + Be32(file, pos + 4);
        size_t at = pos + 8;
        while (at < end) {
            size_t bytes = 1;
            while (file.at(at) & 0x80) {
                ++at;
                ++bytes;
            }
            ++at;
            longest = std::max(longest, bytes);
            const uint8_t status = file.at(at);
            if (status == 0xFF) {
                at += 2;
                at += ReadVlq(file, at);
            } else {
                at += (status & 0xF0) == 0xC0 ? 2 : 3;
            }
        }
        pos = end;
    }
    return longest;
}

struct Timed {
    uint32_t start, end;
    uint8_t key;
    bool operator<(const Timed& o) const { return std::tie(start, key) < std::tie(o.start, o.key); }
};

std::vector<Timed> TimesOf(const TNotes& notes) {
    std::vector<Timed> out;
    for (const TNote* n : notes.Notes())
        out.push_back({n->Time(), n->EndTime(), n->Key});
    std::sort(out.begin(), out.end());
    return out;
}

// The file is one the program's reader takes, no delta is longer than four bytes, and it opens
// with every note at its time, within half a tick (and the millisecond the reader counts in).
void ExpectReopensAlike(const TNotes& notes, const std::vector<uint8_t>& file,
                        const std::string& what) {
    EXPECT_LE(LongestDelta(file), 4u) << what;
    MIDIParser::TMidiParser parser;
    ASSERT_EQ(parser.LoadImage(file), MIDIParser::ResultOk) << what;
    TNotes back;
    ASSERT_EQ(LoadFromMidi(back, parser), 0) << what;
    const Decoded d = Decode(file);
    const std::vector<Timed> want = TimesOf(notes);
    const std::vector<Timed> got = TimesOf(back);
    ASSERT_EQ(got.size(), want.size()) << what;
    const double ms = TNotes::TimeBase / 1000.0;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].key, want[i].key) << what << " note " << i;
        EXPECT_NEAR(got[i].start, want[i].start, TickLength(d, 0) / 2 + ms) << what << " " << i;
        EXPECT_NEAR(got[i].end, want[i].end, TickLength(d, 0) / 2 + ms) << what << " " << i;
    }
}

// A song tempo that would take the piece's ticks past what a four-byte delta holds, or past
// what a reader counts, is written slower, so the file opens again with its notes in time.
TEST(MidiExportGuards, TicksStayWithinWhatADeltaHolds) {
    // A file whose tempo is 1 us at tick 0 and 500000 from tick 1 opens with song tempo 6e7:
    // four notes 20 s apart (4800 ticks at 120 a quarter), a quarter each.
    const std::vector<uint8_t> source = hexbytes::Hex(R"(
        4D 54 68 64 00 00 00 06 00 00 00 01 00 78   // MThd: format 0, one track, 120 per quarter
        4D 54 72 6B 00 00 00 35                     // MTrk, 53 bytes
        00 FF 51 03 00 00 01                        // tempo 1 us
        01 FF 51 03 07 A1 20                        // tick 1: tempo 500000 us
        00 90 3C 64  78 80 3C 00                    // a quarter
        A4 48 90 3E 64  78 80 3E 00                 // 4680 ticks later, another
        A4 48 90 40 64  78 80 40 00
        A4 48 90 41 64  78 80 41 00
        00 FF 2F 00
    )");
    MIDIParser::TMidiParser parser;
    ASSERT_EQ(parser.LoadImage(source), MIDIParser::ResultOk);
    TNotes opened;
    ASSERT_EQ(LoadFromMidi(opened, parser), 0);
    ASSERT_DOUBLE_EQ(opened.Tempo, 6e7);
    ASSERT_EQ(opened.NoteCount(), 4);
    // Every bar line but the first deleted.
    while (opened.Bars.size() > 1)
        opened.Bars.RemoveBar(opened.Bars.rbegin()->first);
    ExpectReopensAlike(opened, Export(opened), "the 1 us file without its bar lines");

    struct Case {
        const char* what;
        double tempo;
        uint8_t numerator, exponent;
        uint32_t bars; // bar lines every 11025 samples
    };
    const Case cases[] = {
        {"tempo 1e9, no bar lines", 1e9, 4, 2, 0},
        {"tempo 1e7, no bar lines", 1e7, 4, 2, 0},
        {"tempo 1e7, one bar line", 1e7, 4, 2, 1},
        // 122400 ticks in each half-second bar: 2^28 ticks in 18 minutes
        {"255/1 in half seconds for 20 minutes", 120, 255, 0, 2400},
    };
    for (const Case& c : cases) {
        TNotes notes;
        notes.Tempo = c.tempo;
        notes.Numerator = c.numerator;
        notes.DenominatorExponent = c.exponent;
        for (uint32_t i = 0; i < c.bars; ++i)
            notes.Bars.AddBar(i * 11025, c.numerator);
        // Twenty seconds apart (on whole milliseconds, which is all a reader keeps), to 20 min.
        for (uint32_t t = 0; t <= 1200; t += 20)
            notes.AddNote(t * 22050, t * 22050 + 22050, static_cast<uint8_t>(36 + t % 12), 0, 0, 1,
                          1);
        ExpectReopensAlike(notes, Export(notes), c.what);
    }
}

} // namespace
