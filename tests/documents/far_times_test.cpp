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
