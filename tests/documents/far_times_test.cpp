// A MIDI file can place its events far beyond any piece: a note that sounds for days, under a
// metre that lays a bar every quarter of a second all the way there. Such a file opens about as
// fast as an ordinary file of its size, its piece holds every note it keeps, and saving and
// reopening it gives the same piece.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/note_container.h"
#include "documents/ne_data.h"
#include "midi/midi_parser.h"

namespace fs = std::filesystem;

namespace {

void PutBe(std::vector<uint8_t>& out, uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutVarLen(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t bytes[5];
    int n = 0;
    do {
        bytes[n++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (n > 1)
        out.push_back(static_cast<uint8_t>(bytes[--n] | 0x80));
    out.push_back(bytes[0]);
}

void PutTrack(std::vector<uint8_t>& out, const std::vector<uint8_t>& body) {
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    PutBe(out, static_cast<uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
}

// An RMID file of 22 tracks at 96 ticks per quarter and 120 bpm: a conductor track with the
// metre, then 21 tracks of 190 short notes each and one held note that ends `hold` ticks later
// (37,500,000 ticks are about 54 hours, past the last sample time of 32 bits).
std::vector<uint8_t> Rmid(uint8_t numerator, uint8_t exponent, uint32_t hold) {
    // clang-format off
    std::vector<uint8_t> smf{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 22, 0, 96};
    PutTrack(smf, {0x00, 0xFF, 0x58, 0x04, numerator, exponent, 0x18, 0x08, 0x00, 0xFF, 0x2F, 0x00});
    // clang-format on
    for (uint8_t k = 0; k < 21; ++k) {
        std::vector<uint8_t> body;
        for (int i = 0; i < 190; ++i) {
            const uint8_t key = static_cast<uint8_t>(36 + (i + k) % 48);
            PutVarLen(body, i == 0 ? 0 : 24);
            body.insert(body.end(), {0x90, key, 100});
            PutVarLen(body, 24);
            body.insert(body.end(), {0x80, key, 0});
        }
        body.insert(body.end(), {0x00, 0x90, static_cast<uint8_t>(60 + k), 90});
        PutVarLen(body, hold);
        body.insert(body.end(), {0x80, static_cast<uint8_t>(60 + k), 0, 0x00, 0xFF, 0x2F, 0x00});
        PutTrack(smf, body);
    }
    if (smf.size() % 2) smf.push_back(0);
    std::vector<uint8_t> riff{'R', 'I', 'F', 'F'};
    const uint32_t size = static_cast<uint32_t>(smf.size()) + 12;
    for (int i = 0; i < 4; ++i)
        riff.push_back(static_cast<uint8_t>(size >> (8 * i)));
    riff.insert(riff.end(), {'R', 'M', 'I', 'D', 'd', 'a', 't', 'a'});
    for (int i = 0; i < 4; ++i)
        riff.push_back(static_cast<uint8_t>(smf.size() >> (8 * i)));
    riff.insert(riff.end(), smf.begin(), smf.end());
    return riff;
}

class FarTimesTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("far_times_" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const std::string path = (folder / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // The shortest of a few openings and closings of the file.
    static double OpenSeconds(const std::string& path) {
        double best = 1e9;
        for (int i = 0; i < 3; ++i) {
            const auto start = std::chrono::steady_clock::now();
            { const TPtr<TNEData> document = LoadNEData(path); }
            best = std::min(
                best,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return best;
    }

    fs::path folder;
};

// Every note and bar of the piece lies within its length, which is not 0.
void ExpectThePieceHoldsItsNotes(const TNEData& document) {
    const TNotes& notes = *document.Notes;
    ASSERT_GT(notes.Notes().Size(), 0);
    EXPECT_GT(static_cast<int32_t>(document.Length), 0);
    EXPECT_GE(static_cast<int64_t>(static_cast<int32_t>(document.Length)),
              int64_t{notes.EndTime()});
    for (int i = 0; i < notes.Notes().Size(); ++i)
        ASSERT_LE(notes.Notes()[i]->EndTime(), document.Length) << "note " << i;
    ASSERT_FALSE(notes.Bars.empty());
    EXPECT_LE(notes.Bars.rbegin()->first, document.Length);
}

} // namespace

TEST_F(FarTimesTest, ABarStormOpensAboutAsFastAsAnOrdinaryFile) {
    const std::vector<uint8_t> storm = Rmid(1, 3, 37500000);
    const std::vector<uint8_t> ordinary = Rmid(4, 2, 24);
    ASSERT_NEAR(static_cast<double>(storm.size()), static_cast<double>(ordinary.size()), 100.0);
    const std::string stormPath = Write("storm.rmi", storm);
    const std::string ordinaryPath = Write("ordinary.rmi", ordinary);

    const TPtr<TNEData> document = LoadNEData(stormPath);
    ExpectThePieceHoldsItsNotes(*document);
    // Every held note reaches the piece's end, the short ones are all there.
    EXPECT_EQ(document->Notes->Notes().Size(), 21 * 191);
    EXPECT_EQ(document->Length, uint32_t{INT32_MAX});

    const double stormSeconds = OpenSeconds(stormPath);
    const double ordinarySeconds = OpenSeconds(ordinaryPath);
    std::printf("bar storm %.4f s, ordinary file %.4f s, %zu bars\n", stormSeconds, ordinarySeconds,
                document->Notes->Bars.size());
    // Generous, for the sanitizers and a busy machine: the grid costs little per bar.
    EXPECT_LT(stormSeconds, 40 * ordinarySeconds + 0.05);
}

TEST_F(FarTimesTest, APieceSavedAndOpenedAgainKeepsItsLengthAndNotes) {
    const TPtr<TNEData> document = LoadNEData(Write("storm.rmi", Rmid(1, 3, 37500000)));
    const std::string saved = (folder / "storm.vqe").string();
    document->SaveToFile(saved);
    const TPtr<TNEData> again = LoadNEData(saved);
    ExpectThePieceHoldsItsNotes(*again);
    EXPECT_EQ(again->Length, document->Length);
    EXPECT_EQ(again->Notes->Notes().Size(), document->Notes->Notes().Size());
    EXPECT_EQ(again->Notes->Bars.size(), document->Notes->Bars.size());
}

namespace {

std::vector<uint8_t> Smf(uint16_t division, const std::vector<uint8_t>& track) {
    std::vector<uint8_t> smf{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1};
    PutBe(smf, division, 2);
    PutTrack(smf, track);
    return smf;
}

struct Kept {
    uint32_t Start, End;
    bool operator==(const Kept&) const = default;
};

std::vector<Kept> NoteTimes(const TNotes& notes) {
    std::vector<Kept> out;
    for (const TNote* n : notes.Notes())
        out.push_back({n->Time(), n->EndTime()});
    std::sort(out.begin(), out.end(),
              [](const Kept& a, const Kept& b) { return a.Start < b.Start; });
    return out;
}

} // namespace

// A document made through its own calls may hold notes past the latest time a piece holds (a
// length of 2^31 - 1 samples, which every edit and view reads as a signed count). Its record
// opens held to that time as a MIDI file is: a note that starts past it is left out, one that
// reaches past it is cut there, the length and the bars end there, and the opening can say so.
TEST_F(FarTimesTest, ARecordPastTheLatestTimeOpensHeldToIt) {
    constexpr uint32_t Latest = TNotes::LatestTime;
    const TPtr<TNEData> made = NewComposition(10);
    TNotes& notes = *made->Notes;
    notes.AddNote(1000, 2000, 36, 0, 0, 1, 1);
    notes.AddNote(2147000000, 2147000500, 37, 0, 0, 1, 1);
    notes.AddNote(Latest - 647, Latest + 353, 38, 0, 0, 1, 1); // reaches past: cut
    notes.AddNote(Latest, Latest + 1, 39, 0, 0, 1, 1);         // starts on it: left out
    notes.AddNote(3000000000u, 3000000100u, 40, 0, 0, 2, 1);
    notes.AddNote(3999999000u, 4000000000u, 41, 0, 0, 2, 1);
    notes.Bars.AddBar(0, 4);
    notes.Bars.AddBar(88200, 4);
    notes.Bars.AddBar(2000000000u, 4);
    notes.Bars.AddBar(3000000000u, 4);
    made->UpdateLength();
    ASSERT_EQ(made->Length, 4000000000u);
    const std::string path = (folder / "far.vqe").string();
    made->SaveToFile(path);

    const TPtr<TNEData> opened = LoadNEData(path);
    ExpectThePieceHoldsItsNotes(*opened);
    EXPECT_EQ(NoteTimes(*opened->Notes),
              (std::vector<Kept>{{1000, 2000}, {2147000000, 2147000500}, {Latest - 647, Latest}}));
    EXPECT_EQ(opened->Length, Latest);
    EXPECT_EQ(opened->Notes->Bars.size(), 3u);
    EXPECT_EQ(opened->Notes->Bars.rbegin()->first, 2000000000u);
    EXPECT_EQ(opened->Notes->ReadCuts, (TNotes::TReadCuts{1, 3}));
    EXPECT_EQ(NotesCutOnReadingText(*opened),
              "3 notes started past the longest piece (27 hours) and were left out. 1 note ran "
              "past the longest piece (27 hours) and was cut there.");

    // Saved again, nothing is cut: the opening has nothing to tell.
    const std::string again = (folder / "again.vqe").string();
    opened->SaveToFile(again);
    EXPECT_EQ(NotesCutOnReadingText(*LoadNEData(again)), "");

    // Its MIDI file opens with every note it holds, each within half a tick of the slowest tempo
    // (and the millisecond a reader counts in), and nothing cut.
    const std::string midi = (folder / "far.mid").string();
    opened->SaveToFile(midi);
    const TPtr<TNEData> reopened = LoadNEData(midi);
    EXPECT_EQ(reopened->Notes->ReadCuts, TNotes::TReadCuts{});
    MIDIParser::TMidiParser parser;
    ASSERT_EQ(parser.LoadFile(midi), MIDIParser::ResultOk);
    uint32_t slowest = 0;
    for (const MIDIParser::TTempoPoint& point : parser.TempoMap())
        slowest = std::max(slowest, point.Microseconds);
    const double within = slowest / 120.0 * TNotes::TimeBase / 1e6 / 2 + TNotes::TimeBase / 1000.0;
    const std::vector<Kept> want = NoteTimes(*opened->Notes);
    const std::vector<Kept> got = NoteTimes(*reopened->Notes);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(double(got[i].Start), double(want[i].Start), within) << i;
        EXPECT_NEAR(double(got[i].End), double(want[i].End), within) << i;
    }
}

// The MIDI import holds notes to the same time, and counts what it cut and left out.
TEST_F(FarTimesTest, AMidiFileTellsWhatItsNotesLostPastTheLatestTime) {
    const TPtr<TNEData> storm = LoadNEData(Write("storm.rmi", Rmid(1, 3, 37500000)));
    EXPECT_EQ(storm->Notes->ReadCuts, (TNotes::TReadCuts{21, 0}));
    EXPECT_EQ(NotesCutOnReadingText(*storm),
              "21 notes ran past the longest piece (27 hours) and were cut there.");

    // 96 ticks a quarter: a note that starts 2^28 ticks on (about 31 days) is left out.
    // clang-format off
    const std::vector<uint8_t> track{
        0x00, 0x90, 0x3C, 0x64,  0x60, 0x80, 0x3C, 0x00,  // a quarter at 0
        0x81, 0x80, 0x80, 0x80, 0x00, 0x90, 0x3E, 0x64,   // 2^28 ticks later
        0x60, 0x80, 0x3E, 0x00,  0x00, 0xFF, 0x2F, 0x00};
    // clang-format on
    const TPtr<TNEData> late = LoadNEData(Write("late.mid", Smf(96, track)));
    EXPECT_EQ(late->Notes->NoteCount(), 1);
    EXPECT_EQ(NotesCutOnReadingText(*late),
              "1 note started past the longest piece (27 hours) and was left out.");
    const TPtr<TNEData> plain = LoadNEData(Write("plain.mid", Rmid(4, 2, 24)));
    EXPECT_EQ(NotesCutOnReadingText(*plain), "");
}

// Bars of 1/32 at 120 a minute are 62.5 ms: a five-hour piece has 288,000 of them in its grid.
// The piece opens with the bar lines that thinning the whole grid keeps (one each half second
// or more), all the way to its end.
TEST_F(FarTimesTest, FiveHoursOfShortBarsKeepTheirBarLinesToTheEnd) {
    constexpr uint32_t Division = 96;
    constexpr uint32_t LastTick = 5 * 3600 * 2 * Division; // five hours of quarters at 120
    // clang-format off
    std::vector<uint8_t> track{0x00, 0xFF, 0x58, 0x04, 0x01, 0x05, 0x18, 0x08,  // 1/32
                               0x00, 0x90, 0x3C, 0x64,  0x60, 0x80, 0x3C, 0x00};
    // clang-format on
    PutVarLen(track, LastTick - Division);
    track.insert(track.end(), {0xFF, 0x2F, 0x00});
    const TPtr<TNEData> document = LoadNEData(Write("short_bars.mid", Smf(Division, track)));

    // The whole grid (a bar every 12 ticks) and the bar at the notes' end, thinned.
    const auto samplesOf = [](uint64_t tick) {
        return TNotes::SamplesOfMs(tick * 500000 / (Division * 1000));
    };
    const uint64_t noteEnd = samplesOf(Division);
    std::vector<uint64_t> grid;
    for (uint64_t tick = 0; tick <= LastTick; tick += 12)
        grid.push_back(samplesOf(tick));
    grid.insert(std::upper_bound(grid.begin(), grid.end(), noteEnd), noteEnd);
    grid.erase(std::unique(grid.begin(), grid.end()), grid.end());
    std::vector<uint64_t> kept;
    for (const uint64_t position : grid)
        if (kept.empty() || position >= kept.back() + TBars::MinBarLength) kept.push_back(position);

    std::vector<uint64_t> bars;
    for (const auto& [position, info] : document->Notes->Bars)
        bars.push_back(position);
    EXPECT_EQ(bars.size(), kept.size());
    EXPECT_EQ(bars, kept);
    ASSERT_FALSE(bars.empty());
    EXPECT_GE(bars.back() + TBars::MinBarLength, samplesOf(LastTick));
}
