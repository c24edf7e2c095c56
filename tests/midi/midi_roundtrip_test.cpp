// Open a Standard MIDI File, export it, open the export: the notes, their
// timing and the song values survive, and exporting the re-opened file gives
// the same bytes again.  Fixtures are small hand-made files; the outside corpus
// is walked as well when it is present.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/note_container.h"
#include "core/serial.h"
#include "core/song_value_ranges.h"
#include "midi/midi_export.h"
#include "midi/midi_import.h"
#include "midi/midi_parser.h"
#include "support/hex_bytes.h"

namespace fs = std::filesystem;

namespace {

using hexbytes::Hex;
using hexbytes::ToHex;

// The program's open path for a MIDI file: read and import, then thin the bars.
bool Open(const fs::path& path, TNotes& notes) {
    if (LoadMidiFile(notes, path.string()) != 0) return false;
    notes.Bars.RemoveCloseBars();
    return true;
}

// The same for the bytes of a file.
bool OpenBytes(const std::vector<uint8_t>& bytes, TNotes& notes) {
    MIDIParser::TMidiParser parser;
    if (parser.LoadImage(bytes) != MIDIParser::ResultOk || LoadFromMidi(notes, parser) != 0)
        return false;
    notes.Bars.RemoveCloseBars();
    return true;
}

std::vector<uint8_t> Export(const TNotes& notes) {
    TLNotes list(notes);
    std::vector<uint8_t> bytes;
    TMemStream stream(bytes);
    WriteStandardMidiFile(list, stream, 1);
    return bytes;
}

std::string NotesText(const TNotes& notes) {
    std::string out;
    for (const TNote* n : notes.Notes())
        out += std::to_string(n->Time()) + " " + std::to_string(n->EndTime()) + " " +
               std::to_string(n->Key) + " " + std::to_string(n->Level) + " " +
               std::to_string(n->Program) + " " + std::to_string(n->Track) + " " +
               std::to_string(n->Channel) + "\n";
    return out;
}

std::string BarsText(const TNotes& notes) {
    std::string out;
    for (const auto& [position, info] : notes.Bars)
        out += std::to_string(position) + " ";
    return out;
}

std::string TrackNames(const TNotes& notes) {
    std::string out;
    for (const TTrackInfo& t : notes.Tracks)
        out += "\"" + t.Name + "\" ";
    return out;
}

// An exact reading of an exported file (no running status, 120 ticks per
// quarter): the tempo map and every note with its times in samples, computed
// without rounding, to tell the export's own accuracy apart from the reader's.
struct ExactFile {
    struct Tempo {
        uint64_t tick;
        uint32_t us;
        double samples; // where it takes effect
    };
    struct Note {
        int track, channel, key, velocity;
        double start, end;
    };
    std::vector<Tempo> tempi;
    std::vector<Note> notes;

    double Samples(uint64_t tick) const {
        const Tempo* t = &tempi.front();
        for (const Tempo& x : tempi)
            if (x.tick <= tick) t = &x;
        return t->samples + double(tick - t->tick) * t->us / 120.0 * 22050.0 / 1e6;
    }
    // One tick at the tempo in force at a sample time; at a change, the slower
    // of the two.
    double TickAt(double samples) const {
        uint32_t us = tempi.front().us;
        for (size_t i = 1; i < tempi.size() && tempi[i].samples <= samples + 1; ++i)
            us = tempi[i].samples > samples - 1 ? std::max(tempi[i - 1].us, tempi[i].us)
                                                : tempi[i].us;
        return us / 120.0 * 22050.0 / 1e6;
    }
    // Tempo changes at or before a sample time.
    size_t ChangesBefore(double samples) const {
        size_t n = 0;
        for (size_t i = 1; i < tempi.size(); ++i)
            if (tempi[i].samples <= samples) ++n;
        return n;
    }
};

ExactFile ReadExact(const std::vector<uint8_t>& file) {
    struct Raw {
        uint64_t tick;
        int track;
        uint8_t status, d1, d2;
    };
    std::vector<Raw> raw;
    ExactFile out;
    std::vector<std::pair<uint64_t, uint32_t>> tempi;
    size_t pos = 14;
    for (int track = 0; pos + 8 <= file.size(); ++track) {
        const uint32_t len = (uint32_t(file[pos + 4]) << 24) | (uint32_t(file[pos + 5]) << 16) |
                             (uint32_t(file[pos + 6]) << 8) | file[pos + 7];
        size_t at = pos + 8;
        const size_t end = at + len;
        uint64_t tick = 0;
        while (at < end) {
            uint32_t delta = 0;
            uint8_t c;
            do {
                c = file[at++];
                delta = (delta << 7) | (c & 0x7F);
            } while (c & 0x80);
            tick += delta;
            const uint8_t st = file[at];
            if (st == 0xFF) {
                const uint8_t type = file[at + 1];
                uint32_t n = 0;
                at += 2;
                do {
                    c = file[at++];
                    n = (n << 7) | (c & 0x7F);
                } while (c & 0x80);
                if (type == 0x51)
                    tempi.push_back({tick, (uint32_t(file[at]) << 16) |
                                               (uint32_t(file[at + 1]) << 8) | file[at + 2]});
                at += n;
            } else {
                const size_t size = (st & 0xF0) == 0xC0 ? 2 : 3;
                raw.push_back(
                    {tick, track, st, file[at + 1], size == 3 ? file[at + 2] : uint8_t(0)});
                at += size;
            }
        }
        pos = end;
    }
    std::stable_sort(tempi.begin(), tempi.end(),
                     [](auto& a, auto& b) { return a.first < b.first; });
    double samples = 0;
    for (size_t i = 0; i < tempi.size(); ++i) {
        if (i > 0)
            samples += double(tempi[i].first - tempi[i - 1].first) * tempi[i - 1].second / 120.0 *
                       22050.0 / 1e6;
        out.tempi.push_back({tempi[i].first, tempi[i].second, samples});
    }
    if (out.tempi.empty()) out.tempi.push_back({0, 500000, 0.0});
    std::stable_sort(raw.begin(), raw.end(),
                     [](const Raw& a, const Raw& b) { return a.tick < b.tick; });
    std::map<std::tuple<int, int, int>, std::vector<size_t>> open;
    for (const Raw& r : raw) {
        const int ch = r.status & 0x0F;
        if ((r.status & 0xF0) == 0x90) {
            open[{r.track, ch, r.d1}].push_back(out.notes.size());
            const double t = out.Samples(r.tick);
            out.notes.push_back({r.track, ch + 1, (r.d1 + 232) % 256, r.d2, t, t});
        } else if ((r.status & 0xF0) == 0x80) {
            auto& v = open[{r.track, ch, r.d1}];
            if (v.empty()) continue;
            out.notes[v.front()].end = out.Samples(r.tick);
            v.erase(v.begin());
        }
    }
    return out;
}

// The export places every audible note of the document within one tick.
void ExpectExportInTime(const TNotes& notes, const ExactFile& file, const std::string& what) {
    using Group = std::tuple<int, int, int, int>; // track, channel, key index, velocity
    std::map<Group, std::vector<std::pair<double, double>>> want, got;
    for (const TNote* n : notes.Notes())
        want[{n->Track, n->Channel, n->Key, std::clamp(n->Velocity(), 1, 127)}].push_back(
            {n->Time(), n->EndTime()});
    for (const ExactFile::Note& n : file.notes)
        got[{n.track, n.channel, n.key, n.velocity}].push_back({n.start, n.end});
    ASSERT_EQ(file.notes.size(), size_t(notes.NoteCount())) << what;
    for (auto& [group, ws] : want) {
        auto& gs = got[group];
        ASSERT_EQ(ws.size(), gs.size()) << what;
        for (size_t i = 0; i < ws.size(); ++i) {
            EXPECT_NEAR(gs[i].first, ws[i].first, file.TickAt(ws[i].first) + 1e-6)
                << what << ": start of note " << i;
            EXPECT_NEAR(gs[i].second, ws[i].second, file.TickAt(ws[i].second) + 1e-6)
                << what << ": end of note " << i;
        }
    }
}

// Every note of `before` is in `after` with the same key, channel, program,
// track and velocity, starting and ending within tolerance(time) samples.
template <class Tolerance>
void ExpectSameNotes(const TNotes& before, const TNotes& after, Tolerance tolerance,
                     const std::string& what) {
    using Group = std::tuple<int, int, int>; // track, channel, key
    struct Value {
        uint32_t start, end;
        int program, velocity;
    };
    std::map<Group, std::vector<Value>> a, b;
    for (const TNote* n : before.Notes())
        a[{n->Track, n->Channel, n->Key}].push_back(
            {n->Time(), n->EndTime(), n->Program, n->Velocity()});
    for (const TNote* n : after.Notes())
        b[{n->Track, n->Channel, n->Key}].push_back(
            {n->Time(), n->EndTime(), n->Program, n->Velocity()});
    ASSERT_EQ(before.NoteCount(), after.NoteCount()) << what;
    for (auto& [group, notes] : a) {
        auto& other = b[group];
        const std::string where = what + ": track " + std::to_string(std::get<0>(group)) +
                                  ", channel " + std::to_string(std::get<1>(group)) + ", key " +
                                  std::to_string(std::get<2>(group));
        ASSERT_EQ(notes.size(), other.size()) << where;
        for (size_t i = 0; i < notes.size(); ++i) {
            EXPECT_NEAR(double(notes[i].start), double(other[i].start), tolerance(notes[i].start))
                << where << ": start of note " << i;
            EXPECT_NEAR(double(notes[i].end), double(other[i].end), tolerance(notes[i].end))
                << where << ": end of note " << i;
            EXPECT_EQ(notes[i].program, other[i].program) << where << ": program of note " << i;
            EXPECT_EQ(notes[i].velocity, other[i].velocity) << where << ": velocity of note " << i;
        }
    }
}

double Exact(uint32_t) {
    return 0.0;
}

void ExpectSameSongValues(const TNotes& a, const TNotes& b, const std::string& what) {
    // A metre or key that no time or key signature holds (read from a malformed file) is
    // written as 4/4 and C major, what a reader takes without a signature.
    const bool metre = a.Numerator >= 1 && a.DenominatorExponent <= MaxDenominatorExponent;
    const bool key = a.KeySignature >= -MaxKeyAccidentals && a.KeySignature <= MaxKeyAccidentals;
    EXPECT_EQ(metre ? a.Numerator : 4, b.Numerator) << what;
    EXPECT_EQ(metre ? a.DenominatorExponent : 2, b.DenominatorExponent) << what;
    EXPECT_EQ(key ? a.KeySignature : 0, b.KeySignature) << what;
    EXPECT_EQ(key && a.Minor, b.Minor) << what;
    EXPECT_EQ(a.Copyright, b.Copyright) << what;
    // Names of every track that holds notes or a name; the export may add
    // empty chunks for tracks between them, never other names.
    for (size_t i = 0; i < std::max(a.Tracks.size(), b.Tracks.size()); ++i) {
        const std::string na = i < a.Tracks.size() ? a.Tracks[i].Name : "";
        const std::string nb = i < b.Tracks.size() ? b.Tracks[i].Name : "";
        EXPECT_EQ(na, nb) << what << ": name of track " << i;
    }
}

// ---- worked files ------------------------------------------------------------------

const char* const EmptyExport =
    "4D 54 68 64 00 00 00 06 00 01 00 01 00 78 " // MThd: format 1, 1 track, 120 ticks
    "4D 54 72 6B 00 00 00 19 "                   // MTrk, 25 bytes
    "00 FF 58 04 04 02 18 08 "                   // 4/4, 24 clocks, 8 32nds
    "00 FF 59 02 00 00 "                         // C major
    "00 FF 51 03 07 A1 20 "                      // tempo 500000 us
    "00 FF 2F 00";                               // End of Track

// Format 1, 3 tracks, 96 ticks: copyright "(c) X", tempo 500000, 3/4, two
// sharps minor, a name on track 0 (ignored); "Piano" with three notes and a
// program change; "Bass" on channel 2 with a second name that is ignored.
const char* const RoundTrip =
    "4D 54 68 64 00 00 00 06 00 01 00 03 00 60 " // MThd: format 1, 3 tracks, 96 ticks
    "4D 54 72 6B 00 00 00 2B "                   // MTrk 0, 43 bytes
    "00 FF 02 05 28 63 29 20 58 "                // copyright "(c) X"
    "00 FF 51 03 07 A1 20 "                      // tempo 500000
    "00 FF 58 04 03 02 18 08 "                   // 3/4
    "00 FF 59 02 02 01 "                         // two sharps, minor
    "00 FF 03 04 53 6F 6E 67 "                   // name "Song", ignored on track 0
    "84 40 FF 2F 00 "                            // tick 576: End of Track
    "4D 54 72 6B 00 00 00 26 "                   // MTrk 1, 38 bytes
    "00 FF 03 05 50 69 61 6E 6F "                // name "Piano"
    "00 C0 05 "                                  // program 5
    "00 90 3C 64 "                               // key 60 on, velocity 100
    "60 3C 00 "                                  // tick 96: key 60, velocity 0 (running status)
    "00 3E 50 "                                  // key 62 on, velocity 80
    "60 80 3E 00 "                               // tick 192: key 62 off
    "00 90 40 7F "                               // key 64 on, velocity 127
    "83 00 40 00 "                               // tick 576: key 64, velocity 0
    "00 FF 2F 00 "                               // End of Track
    "4D 54 72 6B 00 00 00 1F "                   // MTrk 2, 31 bytes
    "00 FF 03 04 42 61 73 73 "                   // name "Bass"
    "00 C1 21 "                                  // channel 2: program 33
    "00 91 24 40 "                               // key 36 on, velocity 64
    "84 40 81 24 00 "                            // tick 576: key 36 off
    "00 FF 03 03 5A 7A 7A "                      // a second name "Zzz", ignored
    "00 FF 2F 00";                               // End of Track

const char* const RoundTripExport =
    "4D 54 68 64 00 00 00 06 00 01 00 03 00 78 " // MThd: format 1, 3 tracks, 120 ticks
    "4D 54 72 6B 00 00 00 22 "                   // MTrk 0, 34 bytes
    "00 FF 02 05 28 63 29 20 58 "                // copyright "(c) X"
    "00 FF 58 04 03 02 18 08 "                   // 3/4
    "00 FF 59 02 02 01 "                         // two sharps, minor
    "00 FF 51 03 07 A1 20 "                      // tempo 500000
    "00 FF 2F 00 "                               // End of Track
    "4D 54 72 6B 00 00 00 29 "                   // MTrk 1, 41 bytes
    "00 FF 03 05 50 69 61 6E 6F "                // name "Piano"
    "00 C0 05 "                                  // program 5
    "00 90 3C 64 "                               // key 60 on
    "78 80 3C 00 "                               // tick 120: key 60 off
    "00 90 3E 50 "                               // key 62 on
    "78 80 3E 00 "                               // tick 240: key 62 off
    "00 90 40 7F "                               // key 64 on
    "83 60 80 40 00 "                            // tick 720: key 64 off
    "00 FF 2F 00 "                               // End of Track
    "4D 54 72 6B 00 00 00 18 "                   // MTrk 2, 24 bytes
    "00 FF 03 04 42 61 73 73 "                   // name "Bass"
    "00 C1 21 "                                  // channel 2: program 33
    "00 91 24 40 "                               // key 36 on
    "85 50 81 24 00 "                            // tick 720: key 36 off
    "00 FF 2F 00";                               // End of Track

// 480 ticks: tempo 500000, then 1000000 at tick 3840; four notes of 1920 ticks.
const char* const TempoChange =
    "4D 54 68 64 00 00 00 06 00 01 00 02 01 E0 " // MThd: format 1, 2 tracks, 480 ticks
    "4D 54 72 6B 00 00 00 14 "                   // MTrk 0, 20 bytes
    "00 FF 51 03 07 A1 20 "                      // tempo 500000
    "9E 00 FF 51 03 0F 42 40 "                   // tick 3840: tempo 1000000
    "9E 00 FF 2F 00 "                            // tick 7680: End of Track
    "4D 54 72 6B 00 00 00 28 "                   // MTrk 1, 40 bytes
    "00 90 3C 64 8F 00 80 3C 00 "                // key 60, ticks 0 to 1920
    "00 90 3C 64 8F 00 80 3C 00 "                // 1920 to 3840
    "00 90 3C 64 8F 00 80 3C 00 "                // 3840 to 5760
    "00 90 3C 64 8F 00 80 3C 00 "                // 5760 to 7680
    "00 FF 2F 00";                               // End of Track

// Tempo events 1000000 at tick 960 (two bars after the start) and, forced by
// the skipped bar, again at 1440.
const char* const TempoChangeExport =
    "4D 54 68 64 00 00 00 06 00 01 00 02 00 78 " // MThd: format 1, 2 tracks, 120 ticks
    "4D 54 72 6B 00 00 00 29 "                   // MTrk 0, 41 bytes
    "00 FF 58 04 04 02 18 08 "                   // 4/4
    "00 FF 59 02 00 00 "                         // C major
    "00 FF 51 03 07 A1 20 "                      // tempo 500000
    "87 40 FF 51 03 0F 42 40 "                   // tick 960: tempo 1000000
    "83 60 FF 51 03 0F 42 40 "                   // tick 1440: tempo 1000000 again
    "00 FF 2F 00 "                               // End of Track
    "4D 54 72 6B 00 00 00 2B "                   // MTrk 1, 43 bytes
    "00 C0 00 "                                  // program 0
    "00 90 3C 64 83 60 80 3C 00 "                // key 60, ticks 0 to 480
    "00 90 3C 64 83 60 80 3C 00 "                // 480 to 960
    "00 90 3C 64 83 60 80 3C 00 "                // 960 to 1440
    "00 90 3C 64 83 60 80 3C 00 "                // 1440 to 1920
    "00 FF 2F 00";                               // End of Track

// Two notes of key 60 back to back with program 5 on track 1, one note on
// track 2 (same channel) with no program change of its own.
const char* const ProgCache =
    "4D 54 68 64 00 00 00 06 00 01 00 03 01 E0 " // MThd: format 1, 3 tracks, 480 ticks
    "4D 54 72 6B 00 00 00 04 00 FF 2F 00 "       // MTrk 0: End of Track only
    "4D 54 72 6B 00 00 00 1A "                   // MTrk 1, 26 bytes
    "00 C0 05 "                                  // program 5
    "00 90 3C 64 83 60 80 3C 00 "                // key 60, ticks 0 to 480
    "00 90 3C 64 83 60 80 3C 00 "                // 480 to 960
    "87 40 FF 2F 00 "                            // tick 1920: End of Track
    "4D 54 72 6B 00 00 00 0E "                   // MTrk 2, 14 bytes
    "87 40 90 40 64 "                            // tick 960: key 64 on
    "87 40 80 40 00 "                            // tick 1920: key 64 off
    "00 FF 2F 00";                               // End of Track

const char* const ProgCacheExport =
    "4D 54 68 64 00 00 00 06 00 01 00 03 00 78 " // MThd: format 1, 3 tracks, 120 ticks
    "4D 54 72 6B 00 00 00 19 "                   // MTrk 0, 25 bytes
    "00 FF 58 04 04 02 18 08 "                   // 4/4
    "00 FF 59 02 00 00 "                         // C major
    "00 FF 51 03 07 A1 20 "                      // tempo 500000
    "00 FF 2F 00 "                               // End of Track
    "4D 54 72 6B 00 00 00 17 "                   // MTrk 1, 23 bytes
    "00 C0 05 "                                  // program 5
    "00 90 3C 64 78 80 3C 00 "                   // key 60, ticks 0 to 120
    "00 90 3C 64 78 80 3C 00 "                   // 120 to 240
    "00 FF 2F 00 "                               // End of Track
    "4D 54 72 6B 00 00 00 0E "                   // MTrk 2, 14 bytes
    "81 70 90 40 64 "                            // tick 240: key 64 on, program 5 still in force
    "81 70 80 40 00 "                            // tick 480: key 64 off
    "00 FF 2F 00";                               // End of Track

// Notes on file track 0 (they become the last track), MIDI keys 10 and 108
// and 127, velocity 1, a program change alone in a track, an empty track.
const char* const Mapping =
    "4D 54 68 64 00 00 00 06 00 01 00 04 00 60 " // MThd: format 1, 4 tracks, 96 ticks
    "4D 54 72 6B 00 00 00 15 "                   // MTrk 0, 21 bytes
    "00 FF 03 05 54 69 74 6C 65 "                // name "Title", ignored on track 0
    "00 99 24 7F "                               // channel 10: key 36 on, velocity 127
    "60 89 24 00 "                               // tick 96: key 36 off
    "00 FF 2F 00 "                               // End of Track
    "4D 54 72 6B 00 00 00 22 "                   // MTrk 1, 34 bytes
    "00 FF 03 01 41 "                            // name "A"
    "00 FF 03 01 42 "                            // a second name "B", ignored
    "00 90 0A 01 "                               // key 10 on, velocity 1
    "30 90 0A 40 "                               // tick 48: key 10 again, velocity 64
    "30 80 0A 00 "                               // tick 96: key 10 off
    "00 90 6C 64 "                               // key 108 on
    "00 90 7F 7F "                               // key 127 on; both left sounding
    "60 FF 2F 00 "                               // tick 192: End of Track
    "4D 54 72 6B 00 00 00 08 "                   // MTrk 2, 8 bytes
    "00 C0 07 "                                  // program 7
    "81 40 FF 2F 00 "                            // tick 192: End of Track
    "4D 54 72 6B 00 00 00 0D "                   // MTrk 3, 13 bytes
    "81 40 90 3C 50 "                            // tick 192: key 60 on, velocity 80
    "60 80 3C 00 "                               // tick 288: key 60 off
    "00 FF 2F 00";                               // End of Track

// Conductor tempo 375000 from the one 33075-sample bar the import adds at the
// end of the notes.  The first note ends at 5512 samples: 60 ticks when
// rounded (50), 59 when truncated (4F).
const char* const MappingExport =
    "4D 54 68 64 00 00 00 06 00 01 00 05 00 78 " // MThd: format 1, 5 tracks, 120 ticks
    "4D 54 72 6B 00 00 00 19 "                   // MTrk 0, 25 bytes
    "00 FF 58 04 04 02 18 08 "                   // 4/4
    "00 FF 59 02 00 00 "                         // C major
    "00 FF 51 03 05 B8 D8 "                      // tempo 375000
    "00 FF 2F 00 "                               // End of Track
    "4D 54 72 6B 00 00 00 30 "                   // MTrk 1, 48 bytes
    "00 FF 03 01 41 "                            // name "A"
    "00 C0 00 "                                  // program 0
    "00 90 0A 01 "                               // key 10 on, velocity 1
    "50 80 0A 00 "                               // tick 80: key 10 off
    "00 C0 07 "                                  // program 7
    "00 90 0A 40 "                               // key 10 on, velocity 64
    "50 80 0A 00 "                               // tick 160: key 10 off
    "00 90 6C 64 "                               // key 108 on
    "00 90 7F 7F "                               // key 127 on
    "82 40 80 6C 00 "                            // tick 480: key 108 off
    "00 80 7F 00 "                               // key 127 off
    "00 FF 2F 00 "                               // End of Track
    "4D 54 72 6B 00 00 00 04 00 FF 2F 00 "       // MTrk 2: empty
    "4D 54 72 6B 00 00 00 0E "                   // MTrk 3, 14 bytes
    "82 40 90 3C 50 "                            // tick 320: key 60 on
    "81 20 80 3C 00 "                            // tick 480: key 60 off
    "00 FF 2F 00 "                               // End of Track
    "4D 54 72 6B 00 00 00 10 "                   // MTrk 4, 16 bytes: the notes of file track 0
    "00 C9 00 "                                  // channel 10: program 0
    "00 99 24 7F "                               // key 36 on
    "81 20 89 24 00 "                            // tick 160: key 36 off
    "00 FF 2F 00";                               // End of Track

struct Worked {
    const char* name;
    const char* input;
    const char* expected;
};

const Worked WorkedCases[] = {
    {"header only", "4D 54 68 64 00 00 00 06 00 00 00 00 00 60", EmptyExport},
    {"roundtrip.mid", RoundTrip, RoundTripExport},
    {"tempochange.mid", TempoChange, TempoChangeExport},
    {"progcache.mid", ProgCache, ProgCacheExport},
    {"mapping.mid", Mapping, MappingExport},
};

TEST(MidiRoundTrip, WorkedFilesExportToTheirBytesAndStayThere) {
    for (const Worked& w : WorkedCases) {
        TNotes opened;
        ASSERT_TRUE(OpenBytes(Hex(w.input), opened)) << w.name;
        const std::vector<uint8_t> first = Export(opened);
        EXPECT_EQ(ToHex(first), w.expected) << w.name;
        // Opening the export and exporting again changes nothing.
        TNotes reopened;
        ASSERT_TRUE(OpenBytes(first, reopened)) << w.name;
        EXPECT_EQ(ToHex(Export(reopened)), w.expected) << w.name << " (second export)";
        ExpectSameNotes(opened, reopened, Exact, w.name);
        ExpectSameSongValues(opened, reopened, w.name);
    }
}

TEST(MidiRoundTrip, HeaderOnlyOpensEmpty) {
    TNotes notes;
    ASSERT_TRUE(OpenBytes(Hex("4D 54 68 64 00 00 00 06 00 00 00 00 00 60"), notes));
    EXPECT_EQ(notes.NoteCount(), 0);
    EXPECT_TRUE(notes.Bars.empty());
    EXPECT_EQ(notes.Tempo, 120.0);
    EXPECT_EQ(notes.Numerator, 4);
    EXPECT_EQ(notes.DenominatorExponent, 2);
}

TEST(MidiRoundTrip, SongValuesNamesAndNotesOfTheRoundTripFile) {
    TNotes a;
    ASSERT_TRUE(OpenBytes(Hex(RoundTrip), a));
    EXPECT_EQ(a.Tempo, 120.0);
    EXPECT_EQ(a.Numerator, 3);
    EXPECT_EQ(a.DenominatorExponent, 2);
    EXPECT_EQ(a.KeySignature, 2);
    EXPECT_TRUE(a.Minor);
    EXPECT_EQ(a.Copyright, "(c) X");
    EXPECT_EQ(TrackNames(a), "\"\" \"Piano\" \"Bass\" ");
    EXPECT_EQ(NotesText(a), "0 11025 36 -624 5 1 1\n"
                            "0 66150 12 -1455 33 2 2\n"
                            "11025 22050 38 -1086 5 1 1\n"
                            "22050 66150 40 0 5 1 1\n");
    EXPECT_EQ(BarsText(a), "0 33075 66150 ");

    TNotes b;
    ASSERT_TRUE(OpenBytes(Export(a), b));
    EXPECT_EQ(b.Tempo, 120.0);
    EXPECT_EQ(NotesText(b), NotesText(a));
    EXPECT_EQ(BarsText(b), BarsText(a));
    EXPECT_EQ(TrackNames(b), TrackNames(a));
}

TEST(MidiRoundTrip, TempoChangeKeepsNotesAndBars) {
    TNotes a, b;
    ASSERT_TRUE(OpenBytes(Hex(TempoChange), a));
    EXPECT_EQ(BarsText(a), "0 44100 88200 176400 264600 ");
    ASSERT_TRUE(OpenBytes(Export(a), b));
    EXPECT_EQ(NotesText(b), NotesText(a));
    EXPECT_EQ(BarsText(b), BarsText(a));
}

TEST(MidiRoundTrip, MappingFileOpensAsDescribed) {
    TNotes a;
    ASSERT_TRUE(OpenBytes(Hex(Mapping), a));
    EXPECT_EQ(TrackNames(a), "\"\" \"A\" \"\" \"\" \"\" ");
    EXPECT_EQ(NotesText(a), "0 5512 242 -2911 0 1 1\n"
                            "0 11025 12 0 0 4 10\n"
                            "5512 11025 242 -1455 7 1 1\n"
                            "11025 33075 84 -624 7 1 1\n"
                            "11025 33075 103 0 7 1 1\n"
                            "22050 33075 36 -1086 7 3 1\n");
    EXPECT_EQ(BarsText(a), "0 33075 ");
    // The one bar of 1.5 s becomes the tempo: 160 quarters a minute.
    TNotes b;
    ASSERT_TRUE(OpenBytes(Export(a), b));
    EXPECT_EQ(b.Tempo, 160.0);
    EXPECT_EQ(NotesText(b), NotesText(a));
}

// A file of 150 named tracks, one note each; one name is 200 bytes long.
TEST(MidiRoundTrip, OneHundredFiftyNamedTracks) {
    std::vector<uint8_t> file = Hex("4D 54 68 64 00 00 00 06 00 01 00 97 00 60");
    auto chunk = [&](const std::vector<uint8_t>& body) {
        const uint8_t head[] = {'M', 'T', 'r', 'k'};
        file.insert(file.end(), head, head + 4);
        const uint32_t n = uint32_t(body.size());
        for (int s = 24; s >= 0; s -= 8)
            file.push_back(uint8_t(n >> s));
        file.insert(file.end(), body.begin(), body.end());
    };
    chunk(Hex("00 FF 2F 00"));
    for (int t = 1; t <= 150; ++t) {
        const std::string name = t == 77 ? std::string(200, 'x') : "Track " + std::to_string(t);
        std::vector<uint8_t> body = {0x00, 0xFF, 0x03};
        if (name.size() >= 128) body.push_back(uint8_t(0x80 | (name.size() >> 7)));
        body.push_back(uint8_t(name.size() & 0x7F));
        body.insert(body.end(), name.begin(), name.end());
        const uint8_t channel = uint8_t((t - 1) % 16);
        // clang-format off
        const std::vector<uint8_t> note = {0x00, uint8_t(0x90 | channel), 60, 100, 0x60, uint8_t(0x80 | channel), 60, 0,
                                           0x00, 0xFF, 0x2F, 0x00};
        // clang-format on
        body.insert(body.end(), note.begin(), note.end());
        chunk(body);
    }
    TNotes a;
    ASSERT_TRUE(OpenBytes(file, a));
    ASSERT_EQ(a.NoteCount(), 150);
    const std::vector<uint8_t> out = Export(a);
    EXPECT_EQ(out[10], 0x00);
    EXPECT_EQ(out[11], 0x97);
    // Walk the chunks: every chunk 1..150 begins with its name.
    size_t pos = 14;
    for (int t = 0; t <= 150; ++t) {
        ASSERT_LT(pos + 8, out.size());
        const uint32_t len = (uint32_t(out[pos + 4]) << 24) | (uint32_t(out[pos + 5]) << 16) |
                             (uint32_t(out[pos + 6]) << 8) | out[pos + 7];
        if (t > 0) {
            const std::string name = t == 77 ? std::string(200, 'x') : "Track " + std::to_string(t);
            std::vector<uint8_t> head = {0x00, 0xFF, 0x03};
            if (t == 77) head.push_back(0x81);
            head.push_back(uint8_t(t == 77 ? 0x48 : name.size()));
            head.insert(head.end(), name.begin(), name.end());
            EXPECT_EQ(
                std::vector<uint8_t>(out.begin() + pos + 8, out.begin() + pos + 8 + head.size()),
                head)
                << "chunk " << t;
        }
        pos += 8 + len;
    }
    EXPECT_EQ(pos, out.size());
    TNotes b;
    ASSERT_TRUE(OpenBytes(out, b));
    ExpectSameNotes(a, b, Exact, "150 tracks");
    ExpectSameSongValues(a, b, "150 tracks");
    EXPECT_EQ(Export(b), out);
}

// Two note-ons of one key without a note-off between them: the first note
// lasts one sample, the second to the note-off.  Both come back.
TEST(MidiRoundTrip, DoubleNoteOnKeepsBothNotes) {
    TNotes a;
    ASSERT_TRUE(
        OpenBytes(Hex("4D 54 68 64 00 00 00 06 00 01 00 02 00 60 "
                      "4D 54 72 6B 00 00 00 04 00 FF 2F 00 "
                      "4D 54 72 6B 00 00 00 11 00 90 3C 64 00 90 3C 50 83 00 80 3C 00 00 FF 2F 00"),
                  a));
    EXPECT_EQ(NotesText(a), "0 1 36 -624 0 1 1\n"
                            "0 44100 36 -1086 0 1 1\n");
    const std::vector<uint8_t> first = Export(a);
    TNotes b;
    ASSERT_TRUE(OpenBytes(first, b));
    EXPECT_EQ(NotesText(b), NotesText(a));
    EXPECT_EQ(Export(b), first);
}

// Off the grid, rounding converges: the second export equals the first, and
// the note times stop moving after the first save.
TEST(MidiRoundTrip, OffGridTimesDoNotDriftOnRepeatedSaves) {
    TNotes a;
    a.Bars.AddBar(0, 4);
    for (uint32_t b = 44100; b <= 176400; b += 44100)
        a.Bars.AddBar(b, 4);
    a.AddNote(0, 5512, 36, 0, 0, 1, 1);
    a.AddNote(17000, 40001, 38, -700, 0, 1, 1);
    a.AddNote(100003, 176400, 40, -1500, 0, 1, 1);
    std::vector<uint8_t> file = Export(a);
    TNotes first;
    ASSERT_TRUE(OpenBytes(file, first));
    std::string times = NotesText(first);
    for (int save = 0; save < 5; ++save) {
        TNotes next;
        ASSERT_TRUE(OpenBytes(file, next));
        EXPECT_EQ(NotesText(next), times) << "save " << save;
        const std::vector<uint8_t> again = Export(next);
        EXPECT_EQ(again, file) << "save " << save;
        file = again;
    }
}

// An exported file with the events of one track and tick in a fixed order: the export may write
// simultaneous events in any order, and that is all two files that sound alike may differ in.
// Events are (delta-free) byte strings per track, grouped by their tick and sorted in a group.
std::vector<std::vector<std::pair<uint64_t, std::vector<uint8_t>>>>
CanonicalEvents(const std::vector<uint8_t>& file) {
    std::vector<std::vector<std::pair<uint64_t, std::vector<uint8_t>>>> tracks;
    size_t pos = 14;
    while (pos + 8 <= file.size()) {
        const uint32_t len = (uint32_t(file[pos + 4]) << 24) | (uint32_t(file[pos + 5]) << 16) |
                             (uint32_t(file[pos + 6]) << 8) | file[pos + 7];
        size_t at = pos + 8;
        const size_t end = std::min(file.size(), at + len);
        uint64_t tick = 0;
        auto& events = tracks.emplace_back();
        while (at < end) {
            uint8_t c;
            uint64_t delta = 0;
            do {
                c = file[at++];
                delta = (delta << 7) | (c & 0x7F);
            } while ((c & 0x80) && at < end);
            tick += delta;
            const size_t from = at;
            if (file[at] == 0xFF) {
                at += 2;
                uint32_t n = 0;
                do {
                    c = file[at++];
                    n = (n << 7) | (c & 0x7F);
                } while ((c & 0x80) && at < end);
                at += n;
            } else {
                at += (file[at] & 0xF0) == 0xC0 ? 2 : 3;
            }
            events.push_back({tick, std::vector<uint8_t>(file.begin() + from,
                                                         file.begin() + std::min(at, end))});
        }
        std::sort(events.begin(), events.end());
        pos = at > end ? at : end;
    }
    return tracks;
}

// 4/4 at 120 ticks and 500000 us: a bar is 480 ticks (2 s), and the last one ends after 144 ticks
// (0.6 s) with the last note, so it opens as a short last bar with a fast tempo of its own, a
// tick of 1.25 ms. The notes ending inside it came back a millisecond earlier at each save.
const char* const ShortLastBar =
    "4D 54 68 64 00 00 00 06 00 00 00 01 00 78 " // MThd: format 0, 1 track, 120 ticks
    "4D 54 72 6B 00 00 00 34 "                   // MTrk, 52 bytes
    "00 FF 58 04 04 02 18 08 "                   // 4/4
    "00 FF 51 03 07 A1 20 "                      // tempo 500000
    "00 90 30 64 "                               // 0: key 48 on
    "87 40 80 30 00 "                            // 960: key 48 off
    "00 90 3C 64 00 90 3D 64 00 90 3E 64 "       // 960: keys 60, 61, 62 on
    "43 80 3C 00 "                               // 1027: key 60 off
    "18 80 3D 00 "                               // 1051: key 61 off
    "35 80 3E 00 "                               // 1104: key 62 off, the end of the last bar
    "00 FF 2F 00";

// Export, open, export: from the first export on the file stays the same, byte for byte, and so
// do the notes it opens to.
TEST(MidiRoundTrip, AShortLastBarStaysPutOverTenSaves) {
    TNotes source;
    ASSERT_TRUE(OpenBytes(Hex(ShortLastBar), source));
    ASSERT_EQ(source.NoteCount(), 4);
    const std::vector<uint8_t> first = Export(source);
    TNotes firstOpening;
    ASSERT_TRUE(OpenBytes(first, firstOpening));
    std::vector<uint8_t> file = first;
    for (int save = 1; save <= 10; ++save) {
        TNotes opened;
        ASSERT_TRUE(OpenBytes(file, opened)) << "save " << save;
        EXPECT_EQ(NotesText(opened), NotesText(firstOpening)) << "save " << save;
        EXPECT_EQ(BarsText(opened), BarsText(firstOpening)) << "save " << save;
        file = Export(opened);
        ASSERT_EQ(ToHex(file), ToHex(first)) << "save " << save;
    }
}

// Simultaneous events on two tracks, the chord's notes 10 and 30 samples apart within one tick,
// a key struck again where it ends: whatever order the notes are made in, the same bytes, and
// opening and saving those gives them again.
TEST(MidiRoundTrip, SimultaneousEventsGiveTheSameBytesInAnyMemoryOrder) {
    struct Made {
        uint32_t start, end;
        uint8_t key, program, track, channel;
    };
    const Made made[] = {
        {0, 22050, 36, 5, 1, 1},     // MIDI 60
        {30, 22050, 40, 5, 1, 1},    // MIDI 64, 30 samples later: the same tick
        {0, 44100, 43, 5, 1, 1},     // MIDI 67
        {22050, 44100, 40, 5, 1, 1}, // MIDI 64 again where it ended
        {10, 44100, 24, 0, 2, 2},    // MIDI 48 on channel 2, program 0
    };
    const std::string expected =
        "4D 54 68 64 00 00 00 06 00 01 00 03 00 78 " // MThd: format 1, 3 tracks, 120 ticks
        "4D 54 72 6B 00 00 00 19 00 FF 58 04 04 02 18 08 00 FF 59 02 00 00 00 FF 51 03 07 A1 20 00 "
        "FF 2F 00 "
        "4D 54 72 6B 00 00 00 29 "             // track 1, 41 bytes
        "00 C0 05 "                            // 0: program 5, once for the chord
        "00 90 3C 7F 00 90 40 7F 00 90 43 7F " //    note-ons by key: 60, 64, 67
        "81 70 80 3C 00 00 80 40 00 "          // 240: note-offs first, by key: 60, 64
        "00 90 40 7F "                         //      then the note-on: 64 again
        "81 70 80 40 00 00 80 43 00 "          // 480: note-offs by key: 64, 67
        "00 FF 2F 00 "
        "4D 54 72 6B 00 00 00 10 "             // track 2, 16 bytes
        "00 C1 00 00 91 30 7F 83 60 81 30 00 " // 0 to 480: key 48 on channel 2
        "00 FF 2F 00";
    std::vector<size_t> order{0, 1, 2, 3, 4};
    int orders = 0;
    do {
        TNotes notes;
        for (size_t i : order) {
            const Made& n = made[i];
            notes.AddNote(n.start, n.end, n.key, 0, n.program, n.track, n.channel);
        }
        const std::vector<uint8_t> file = Export(notes);
        ASSERT_EQ(ToHex(file), expected) << "order " << orders;
        TNotes opened;
        ASSERT_TRUE(OpenBytes(file, opened));
        ASSERT_EQ(ToHex(Export(opened)), expected) << "order " << orders << ", saved again";
        ++orders;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(orders, 120);
}

// 4/4 at 724382 us: bars of 1920 ticks (about 2.9 s), and the notes end 329 ticks (0.4965 s) after
// the last bar line, under the half second a reader needs to put a bar line at the end. The
// export keeps most bars at one tempo, so its bar lines lie a millisecond or so from the file's;
// measured from its own last line the end reached the half second, the reopened file got a line
// there, and the second save wrote a tempo event at that line and moved the end.
const char* const EndJustShortOfABar =
    "4D 54 68 64 00 00 00 06 00 01 00 02 01 E0 " // MThd: format 1, 2 tracks, 480 ticks
    "4D 54 72 6B 00 00 00 13 "                   // MTrk, 19 bytes
    "00 FF 58 04 04 02 18 08 "                   // 4/4
    "00 FF 51 03 0B 0D 9E "                      // tempo 724382
    "00 FF 2F 00 "
    "4D 54 72 6B 00 00 00 17 " // MTrk, 23 bytes
    "00 90 1E 64 "             // 0: key 30 on
    "8F 31 90 40 76 "          // 1969: key 64 on
    "85 7F 80 40 00 "          // 2736: key 64 off
    "A9 19 80 1E 00 "          // 8009: key 30 off, 329 ticks after the line at 7680
    "00 FF 2F 00";

// Both ways a last bar goes wrong: the end just short of half a second after the last line (above)
// and the short last bar of the file before (ending within 2 % of the tempo in force). Export,
// open, export: byte-identical, and so is the third.
TEST(MidiRoundTrip, TheEndOfThePieceStaysPutFromTheFirstSave) {
    for (const char* input : {EndJustShortOfABar, ShortLastBar}) {
        TNotes source;
        ASSERT_TRUE(OpenBytes(Hex(input), source));
        const std::vector<uint8_t> first = Export(source);
        TNotes opened;
        ASSERT_TRUE(OpenBytes(first, opened));
        const std::vector<uint8_t> second = Export(opened);
        EXPECT_EQ(ToHex(second), ToHex(first));
        TNotes again;
        ASSERT_TRUE(OpenBytes(second, again));
        EXPECT_EQ(NotesText(again), NotesText(opened));
        EXPECT_EQ(BarsText(again), BarsText(opened));
        EXPECT_EQ(ToHex(Export(again)), ToHex(first));
        // Within a tick (at most 3.5 ms here) and the reader's millisecond of the file's notes.
        ExpectSameNotes(
            source, opened, [](uint32_t) { return 0.0035 * 22050 + 22.05 + 1.0; }, "first save");
    }
}

// ---- the outside corpus ------------------------------------------------------------

// The part of the files that TAVO_CORPUS_SLICE ("k/n", 0 <= k < n) gives to this run, so that
// n runs side by side cover the corpus once; every file when it is not set. The slices are about
// equal in bytes: the largest files first, each to the slice with the fewest bytes so far.
std::vector<fs::path> CorpusSlice(std::vector<fs::path> files) {
    const char* text = std::getenv("TAVO_CORPUS_SLICE");
    if (!text || !*text) return files;
    unsigned k = 0, n = 0;
    char slash = 0;
    std::istringstream in(text);
    if (!(in >> k >> slash >> n) || slash != '/' || n == 0 || k >= n) {
        ADD_FAILURE() << "TAVO_CORPUS_SLICE is \"" << text << "\", not k/n with k < n";
        return files;
    }
    std::vector<std::pair<uintmax_t, fs::path>> sized;
    for (fs::path& f : files)
        sized.emplace_back(fs::file_size(f), std::move(f));
    std::stable_sort(sized.begin(), sized.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<uintmax_t> bytes(n, 0);
    std::vector<fs::path> mine;
    for (auto& [size, path] : sized) {
        const auto lightest =
            unsigned(std::min_element(bytes.begin(), bytes.end()) - bytes.begin());
        bytes[lightest] += size;
        if (lightest == k) mine.push_back(std::move(path));
    }
    std::sort(mine.begin(), mine.end());
    return mine;
}

// The MIDI files of the corpus folder (of this run's slice), sorted.
std::vector<fs::path> CorpusFiles(const fs::path& corpus) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file()) continue;
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (ext == ".mid" || ext == ".rmi") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return CorpusSlice(std::move(files));
}

// One pass over the corpus (it runs under the sanitizers too, so each file is opened and
// exported once for both checks): the export opened again keeps the notes and song values, and
// the program's own export read back is a fixed point, exported again to the very same bytes
// (simultaneous events are written in the order of their values).
TEST(MidiRoundTrip, CorpusFilesKeepTheirNotesAndExportToFixedPoints) {
    const fs::path corpus = TAVO_CORPUS_DIR;
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    const std::vector<fs::path> files = CorpusFiles(corpus);
    int opened = 0, sameBytes = 0, moved = 0, moving = 0;
    for (const fs::path& path : files) {
        const std::string what = path.lexically_relative(corpus).string();
        const int partsBefore =
            ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        std::vector<uint8_t> first, second;
        {
            TNotes a;
            if (!Open(path, a)) continue; // not a readable MIDI file
            ++opened;
            first = Export(a);
            const ExactFile exact = ReadExact(first);
            ExpectExportInTime(a, exact, what);
            TNotes b;
            ASSERT_TRUE(OpenBytes(first, b)) << what << ": the export does not open";
            // Within one tick of the export and the millisecond the reader
            // truncates (with the sample the conversion to samples truncates),
            // however many tempo changes lie before.
            ExpectSameNotes(
                a, b, [&](uint32_t t) { return exact.TickAt(t) + 22.05 + 1.0; }, what);
            ExpectSameSongValues(a, b, what);
            // A file whose notes move stops the walk (its bytes are no news then).
            if (::testing::UnitTest::GetInstance()
                    ->current_test_info()
                    ->result()
                    ->total_part_count() > partsBefore)
                break;
            second = Export(b);
        }
        if (second == first) {
            ++sameBytes;
        } else {
            ADD_FAILURE() << what << ": the second export is not byte-identical to the first";
            if (CanonicalEvents(second) != CanonicalEvents(first)) {
                // Not only the order of simultaneous events: does it settle?
                ++moved;
                std::vector<uint8_t> file = second;
                for (int save = 0; save < 10; ++save) {
                    TNotes c;
                    ASSERT_TRUE(OpenBytes(file, c)) << what;
                    std::vector<uint8_t> again = Export(c);
                    if (CanonicalEvents(again) == CanonicalEvents(file)) break;
                    file = std::move(again);
                    if (save == 9) ++moving;
                }
            }
        }
    }
    std::printf("corpus: %d files opened, %d exported again to the same bytes, %d with other "
                "events, %d still "
                "moving after ten\n",
                opened, sameBytes, moved, moving);
    EXPECT_GT(opened, 0);
}

} // namespace

namespace {

// Format 1, 193 ticks per quarter, 4/4: a tempo change on every quarter, each ending off the
// millisecond grid, and bars alternately slow and fast, so that a save writes a tempo change at
// every bar line; notes on and off the beat.
std::vector<uint8_t> TempoChangesEveryQuarter() {
    using namespace hexbytes;
    const uint32_t bars[] = {618557, 411111};
    const uint32_t quarters[] = {0, 1777, 3331, 5113};
    Bytes conductor = Hex("00 FF 58 04 04 02 18 08");
    for (uint32_t quarter = 0; quarter < 64; ++quarter) {
        const uint32_t tempo = bars[quarter / 4 % 2] + quarters[quarter % 4];
        conductor = conductor + VarLen(quarter == 0 ? 0 : 193) + Hex("FF 51 03") + Be(tempo, 3);
    }
    Bytes melody;
    uint32_t tick = 0;
    for (uint32_t i = 0; i < 120; ++i) {
        const uint32_t at = i * 97 + (i % 3) * 11;
        const uint8_t key = static_cast<uint8_t>(48 + (i * 7) % 24);
        melody = melody + VarLen(at - tick) + Hex("90") + Bytes{key, 0x50} + VarLen(60) +
                 Hex("80") + Bytes{key, 0x00};
        tick = at + 60;
    }
    return MThd(1, 2, 193) + MTrk(conductor + VarLen(200) + Hex("FF 2F 00")) + MTrk(melody + Eot);
}

} // namespace

// Ten open-and-save cycles of a file with many off-grid tempo changes: each save and reopening
// keeps every note within one tick and one millisecond (and the sample the conversion truncates)
// of where the opening before put it, and so does the tenth of where the first opening put it.
TEST(MidiRoundTrip, TenSavesOfATempoMapKeepEveryNote) {
    auto previous = std::make_unique<TNotes>();
    ASSERT_TRUE(OpenBytes(TempoChangesEveryQuarter(), *previous));
    ASSERT_EQ(previous->NoteCount(), 120);
    TNotes first;
    ASSERT_TRUE(OpenBytes(TempoChangesEveryQuarter(), first));
    std::vector<uint8_t> saved = Export(*previous);
    const ExactFile firstExact = ReadExact(saved);
    ASSERT_GE(firstExact.tempi.size(), 16u); // one at every bar line
    for (int cycle = 1; cycle <= 10; ++cycle) {
        const std::string what = "cycle " + std::to_string(cycle);
        const ExactFile exact = ReadExact(saved);
        auto reopened = std::make_unique<TNotes>();
        ASSERT_TRUE(OpenBytes(saved, *reopened)) << what;
        ExpectSameNotes(
            *previous, *reopened, [&](uint32_t t) { return exact.TickAt(t) + 22.05 + 1.0; }, what);
        if (HasFailure()) break;
        saved = Export(*reopened);
        previous = std::move(reopened);
    }
    // The bound holds across all ten, not only from one save to the next.
    ExpectSameNotes(
        first, *previous, [&](uint32_t t) { return firstExact.TickAt(t) + 22.05 + 1.0; },
        "after ten saves");
}
