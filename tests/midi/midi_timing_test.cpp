// Event and note times against exact times: each time worked out from the tempo map without
// rounding, then truncated once to whole milliseconds. Tempo changes whose segments end off the
// millisecond grid must not make later events drift.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/note_container.h"
#include "midi/midi_import.h"
#include "midi/midi_parser.h"
#include "support/hex_bytes.h"

namespace fs = std::filesystem;

namespace {

using namespace MIDIParser;

// Samples of a time in whole ms, as the import converts.
uint32_t SamplesOfMs(uint64_t ms) {
    return static_cast<uint32_t>(ms * 22050 / 1000);
}

// The exact time of every tick of one file, from its tempo events in merged order: the sum of
// ticks x microseconds per quarter over the segments before it, in units of 1 / (division x
// 1000) ms. Kept apart from the reader's own arithmetic on purpose.

class TExactClock {
public:
    // Metrical timing: ms = ticks x microseconds / `divisor` (division x 1000). SMPTE timing:
    // ms = ticks x 1000 / ticks per second, whatever the tempo.
    TExactClock(bool smpte, uint64_t denominator) : smpte_(smpte), denominator_(denominator) {}
    explicit TExactClock(const TMidiParser& parser)
        : TExactClock(parser.Smpte(), parser.Smpte() ? parser.TicksPerSecond() : parser.Divisor()) {
    }

    // Tempo events in merged order.
    void AddTempo(uint32_t tick, uint32_t microseconds) {
        const TSegment& last = segments_.back();
        segments_.push_back(
            {tick, microseconds, last.sum + (tick - last.tick) * last.microseconds});
    }

    // Exact milliseconds as a fraction Numerator(tick) / Denominator().
    uint64_t Numerator(uint32_t tick) const {
        if (smpte_) return uint64_t{tick} * 1000;
        const auto after =
            std::upper_bound(segments_.begin(), segments_.end(), tick,
                             [](uint32_t t, const TSegment& s) { return t < s.tick; });
        const TSegment& s = *(after - 1);
        return s.sum + (tick - s.tick) * s.microseconds;
    }
    uint64_t Denominator() const { return denominator_; }
    double Ms(uint32_t tick) const {
        return static_cast<double>(Numerator(tick)) / static_cast<double>(Denominator());
    }
    uint32_t TruncatedMs(uint32_t tick) const {
        return static_cast<uint32_t>(Numerator(tick) / Denominator());
    }

private:
    struct TSegment {
        uint64_t tick;
        uint64_t microseconds;
        uint64_t sum; // ticks x microseconds of the segments before
    };
    bool smpte_;
    uint64_t denominator_;
    std::vector<TSegment> segments_{{0, 500000, 0}};
};

// Notes grouped as the import numbers them (track, channel, key index), starts in order.
using TNoteGroup = std::tuple<int, int, int>;

uint8_t TrackNumber(uint32_t fileTrack, uint32_t trackCount) {
    const uint32_t n = fileTrack >= 1 ? fileTrack - 1 : trackCount - 1;
    return static_cast<uint8_t>(n % 255 + 1);
}

struct TTimingErrors {
    double worstEventMs = 0; // the reader's event times
    double worstNoteMs = 0;  // imported note starts
    uint32_t tempoChanges = 0;
    bool imported = false;
};

// Walks a loaded file once for its ticks and tempo events, then compares the reader's event times
// and (when `import`) the imported notes' starts with the exact times.
TTimingErrors MeasureFile(TMidiParser& parser, bool import, bool expectExact) {
    TTimingErrors errors;
    TExactClock clock(parser);
    struct TNoteOn {
        uint32_t track, channel, key, tick;
    };
    std::vector<TNoteOn> noteOns;
    TMidiEvent event;
    while (parser.ReadNextEvent(event) == ResultOk) {
        if (event.Status == 0xFF && event.Data1 == 0x51 && event.DataLength == 3) {
            clock.AddTempo(parser.CurrentTick(), (uint32_t{event.Data[0]} << 16) |
                                                     (uint32_t{event.Data[1]} << 8) |
                                                     event.Data[2]);
            ++errors.tempoChanges;
        } else if ((event.Status & 0xF0) == 0x90 && (event.Data2 & 0x7F) != 0) {
            noteOns.push_back({static_cast<uint32_t>(event.Track), event.Status & 0x0Fu,
                               event.Data1 & 0x7Fu, parser.CurrentTick()});
        }
    }
    parser.Rewind();
    while (parser.ReadEvent(event) == ResultOk) {
        const uint32_t tick = parser.CurrentTick();
        errors.worstEventMs =
            std::max(errors.worstEventMs, std::abs(clock.Ms(tick) - parser.CurrentTime()));
        if (expectExact) {
            EXPECT_EQ(parser.CurrentTime(), clock.TruncatedMs(tick)) << "tick " << tick;
            if (testing::Test::HasFailure()) return errors;
        }
    }
    if (expectExact) {
        EXPECT_EQ(parser.LastTime(), clock.TruncatedMs(parser.LastTick()));
        EXPECT_EQ(parser.TicksToMs(parser.LastTick() / 3),
                  clock.TruncatedMs(parser.LastTick() / 3));
    }
    if (!import) return errors;

    errors.imported = true;
    std::map<TNoteGroup, std::vector<uint32_t>> want; // exact ms numerators
    for (const TNoteOn& n : noteOns) {
        want[{TrackNumber(n.track, parser.TrackCount()), static_cast<int>(n.channel + 1),
              static_cast<uint8_t>(n.key - 24)}]
            .push_back(n.tick);
    }
    TNotes notes;
    EXPECT_EQ(LoadFromMidi(notes, parser), 0);
    std::map<TNoteGroup, std::vector<uint32_t>> got;
    for (const TNote* n : notes.Notes())
        got[{n->Track, n->Channel, n->Key}].push_back(n->Time());
    EXPECT_EQ(want.size(), got.size());
    for (auto& [group, ticks] : want) {
        std::vector<uint32_t>& starts = got[group];
        std::sort(starts.begin(), starts.end());
        EXPECT_EQ(ticks.size(), starts.size());
        for (size_t i = 0; i < std::min(ticks.size(), starts.size()); ++i) {
            const double exactMs = clock.Ms(ticks[i]);
            if (exactMs * 22.05 >= 0xFFFFFFFFu) continue; // past the sample range: clamped
            errors.worstNoteMs =
                std::max(errors.worstNoteMs, std::abs(exactMs - starts[i] / 22.05));
            if (expectExact) {
                // The exact time truncated to ms once, then to samples as the import converts.
                EXPECT_EQ(starts[i], SamplesOfMs(clock.TruncatedMs(ticks[i])));
                if (testing::Test::HasFailure()) return errors;
            }
        }
    }
    return errors;
}

} // namespace

// Every readable file of the corpus: each event time and each imported note start is the exact
// time truncated once. Prints the worst error per folder.
TEST(MidiTiming, CorpusTimesAreExactTimesTruncatedOnce) {
    const fs::path corpus = TAVO_CORPUS_DIR;
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    for (const char* folder : {"ordinary", "large", "malformed"}) {
        if (!fs::is_directory(corpus / folder)) continue;
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(corpus / folder)) {
            if (entry.is_regular_file()) files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        double worstEvent = 0;
        double worstNote = 0;
        std::string worstFile;
        int readable = 0;
        for (const fs::path& file : files) {
            SCOPED_TRACE(file.string());
            TMidiParser parser;
            if (parser.LoadFile(file.string()) != ResultOk) continue;
            ++readable;
            const TTimingErrors e = MeasureFile(parser, true, true);
            worstEvent = std::max(worstEvent, e.worstEventMs);
            if (e.worstNoteMs > worstNote) {
                worstNote = e.worstNoteMs;
                worstFile = fs::relative(file, corpus).string();
            }
            if (HasFatalFailure()) return;
        }
        std::printf("%-9s %3d readable files: worst event time error %.3f ms, worst note start "
                    "error %.3f ms (%s)\n",
                    folder, readable, worstEvent, worstNote, worstFile.c_str());
    }
}

namespace {

using hexbytes::Be;
using hexbytes::Bytes;
using hexbytes::Eot;
using hexbytes::Hex;
using hexbytes::MThd;
using hexbytes::MTrk;
using hexbytes::VarLen;
using hexbytes::operator+;

struct TTempoEvent {
    uint32_t tick;
    uint32_t microseconds;
};

// A format 1 file: the tempo events in track 0 (and, for `second`, track 2) and a note on and
// off of key 60 at each of `notes` ticks in track 1.
Bytes LayoutFile(uint16_t division, const std::vector<TTempoEvent>& tempos,
                 const std::vector<uint32_t>& notes, const std::vector<TTempoEvent>& second = {}) {
    const auto tempoTrack = [](const std::vector<TTempoEvent>& events) {
        Bytes body;
        uint32_t tick = 0;
        for (const TTempoEvent& t : events) {
            body = body + VarLen(t.tick - tick) + Hex("FF 51 03") + Be(t.microseconds, 3);
            tick = t.tick;
        }
        return MTrk(body + Eot);
    };
    Bytes body;
    uint32_t tick = 0;
    for (uint32_t at : notes) {
        body = body + VarLen(at - tick) + Hex("90 3C 64") + Hex("00 80 3C 00");
        tick = at;
    }
    Bytes file = MThd(1, second.empty() ? 2 : 3, division) + tempoTrack(tempos) + MTrk(body + Eot);
    if (!second.empty()) file = file + tempoTrack(second);
    return file;
}

// Every event time, every TicksToMs answer, each imported note start and each bar of the grid
// (before thinning) against `clock`.
void ExpectExactTimes(const Bytes& file, const TExactClock& clock,
                      const std::vector<uint32_t>& notes, uint32_t barStep,
                      const std::string& what) {
    TMidiParser parser;
    ASSERT_EQ(parser.LoadImage(file), ResultOk) << what;
    TMidiEvent event;
    while (parser.ReadEvent(event) == ResultOk) {
        ASSERT_EQ(parser.CurrentTime(), clock.TruncatedMs(parser.CurrentTick()))
            << what << ", tick " << parser.CurrentTick();
    }
    EXPECT_EQ(parser.LastTime(), clock.TruncatedMs(parser.LastTick())) << what;
    for (uint32_t tick = 0; tick <= parser.LastTick() + 500; tick += 1 + tick / 7) {
        ASSERT_EQ(parser.TicksToMs(tick), clock.TruncatedMs(tick)) << what << ", tick " << tick;
    }
    for (const TTempoPoint& point : parser.TempoMap()) {
        EXPECT_EQ(point.Ms, clock.TruncatedMs(point.Tick)) << what << ", tempo at " << point.Tick;
    }
    TNotes imported;
    ASSERT_EQ(LoadFromMidi(imported, parser), 0) << what;
    std::vector<uint32_t> starts;
    for (const TNote* n : imported.Notes())
        starts.push_back(n->Time());
    std::sort(starts.begin(), starts.end());
    ASSERT_EQ(starts.size(), notes.size()) << what;
    for (size_t i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(starts[i], SamplesOfMs(clock.TruncatedMs(notes[i])))
            << what << ", note at tick " << notes[i];
    }
    std::vector<uint32_t> bars;
    for (const auto& [position, info] : imported.Bars)
        bars.push_back(position);
    std::vector<uint32_t> expected;
    for (uint32_t tick = 0; tick <= parser.LastTick(); tick += barStep)
        expected.push_back(SamplesOfMs(clock.TruncatedMs(tick)));
    if (expected.back() != imported.EndTime()) expected.push_back(imported.EndTime());
    EXPECT_EQ(bars, expected) << what;
}

} // namespace

TEST(MidiTiming, ThousandTempoChangesOffTheMillisecondGridDoNotDrift) {
    // 97 bpm (618557 us) at 193 ticks per quarter: every quarter is 618.557 ms, so each tempo
    // event a quarter apart ends its segment off the millisecond grid.
    std::vector<TTempoEvent> tempos;
    std::vector<uint32_t> notes;
    for (uint32_t i = 0; i < 1000; ++i) {
        tempos.push_back({i * 193, 618557});
        notes.push_back(i * 193 + 96);
    }
    notes.push_back(1000 * 193);
    TExactClock clock(false, 193000);
    for (const TTempoEvent& t : tempos)
        clock.AddTempo(t.tick, t.microseconds);
    // The last note lies at exactly 1000 quarters: 618557 ms, where truncating every segment
    // would give 618000 ms.
    EXPECT_EQ(clock.TruncatedMs(1000 * 193), 618557u);
    ExpectExactTimes(LayoutFile(193, tempos, notes), clock, notes, 4 * 193, "1000 tempo events");
}

TEST(MidiTiming, TempoLayoutsGiveExactTimesTruncatedOnce) {
    struct Case {
        const char* what;
        uint16_t division;
        std::vector<TTempoEvent> tempos;
        std::vector<TTempoEvent> second; // a later track's tempo events
        std::vector<uint32_t> notes;
    } cases[] = {
        {"no tempo events", 480, {}, {}, {0, 1, 479, 480, 12345, 99999}},
        {"changes on whole milliseconds",
         480,
         {{0, 500000}, {480, 250000}, {1440, 1000000}},
         {},
         {0, 479, 960, 2000, 2001}},
        {"first tempo after tick 0",
         96,
         {{100, 333333}, {250, 777777}},
         {},
         {50, 100, 101, 333, 5000}},
        {"a change every 7 ticks", 193, {}, {}, {3, 70, 700, 6999, 7000}},
        {"largest tempo over division 1",
         1,
         {{0, 0xFFFFFF}, {3, 1}, {5, 0xFFFFFF}},
         {},
         {1, 3, 4, 5, 9, 200}},
        {"two tracks at the same ticks",
         97,
         {{0, 411111}, {50, 600001}},
         {{50, 300007}, {120, 499999}},
         {10, 50, 51, 119, 120, 900}},
        {"many changes on one tick",
         384,
         {{0, 123457}, {10, 654321}, {10, 111111}, {10, 222223}},
         {},
         {9, 10, 11, 4000}},
    };
    for (uint32_t tick = 0; tick < 7000; tick += 7)
        cases[3].tempos.push_back({tick, 600000 + tick % 1000});
    for (const Case& c : cases) {
        TExactClock clock(false, uint64_t{c.division} * 1000);
        // Merged order: by tick, and the lower track first at equal ticks.
        std::vector<std::pair<TTempoEvent, int>> merged;
        for (const TTempoEvent& t : c.tempos)
            merged.push_back({t, 0});
        for (const TTempoEvent& t : c.second)
            merged.push_back({t, 2});
        std::stable_sort(merged.begin(), merged.end(), [](const auto& a, const auto& b) {
            return a.first.tick != b.first.tick ? a.first.tick < b.first.tick : a.second < b.second;
        });
        for (const auto& [t, track] : merged)
            clock.AddTempo(t.tick, t.microseconds);
        ExpectExactTimes(LayoutFile(c.division, c.tempos, c.notes, c.second), clock, c.notes,
                         4u * c.division, c.what);
    }
}

TEST(MidiTiming, SmpteTimesIgnoreTempoEvents) {
    // 25 frames x 40 ticks: 1000 ticks per second, whatever the tempo says
    const std::vector<uint32_t> notes = {0, 333, 1001, 4567};
    const Bytes file = LayoutFile(0xE728, {{0, 618557}, {300, 411111}, {1000, 99999}}, notes);
    TMidiParser parser;
    ASSERT_EQ(parser.LoadImage(file), ResultOk);
    TMidiEvent event;
    while (parser.ReadEvent(event) == ResultOk)
        EXPECT_EQ(parser.CurrentTime(), parser.CurrentTick());
    EXPECT_EQ(parser.TicksToMs(4567), 4567u);
}
