/*
 * Checks the binary records of the pitch analysis: selections, rows of levels per key, wave data
 * and the document that holds them. Valid records mostly come from writing an object, while
 * damaged or unusual ones come from fixtures or from patching bytes at a known distance from the
 * end. ReadError turns each read into a text that the tests compare, and unread bytes count as an
 * error too. Numbers are stored with the high byte first, and times saved in another time base are
 * converted to 22050 on reading.
 */
#include "core/pitch_analysis.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/record_bytes.h"

namespace {

// Reads the record and answers the error text ("" on success); the stream must be used up.
std::string ReadError(std::vector<uint8_t> bytes, TSerial& record) {
    // The stream works on this function's own copy of the bytes, so a test can go on using or
    // patching its vector afterwards.
    TMemStream s(bytes);
    try {
        record.Read(s);
    } catch (const std::exception& e) {
        return e.what();
    }
    // A reader that stops too early would leave whatever follows the record misaligned, so
    // leftovers are reported as well.
    if (!s.AtEnd()) return "left " + std::to_string(s.Size() - s.Position()) + " bytes";
    return "";
}

// An "hfguess" record written field by field, so tests can store what the program never writes.
struct GuessFixture {
    // The defaults make a valid record without rows, so a test changes just the field it is about.
    uint32_t version = 0;
    uint32_t storedValue = 0;
    uint32_t base = 22050;
    int16_t firstKey = 24;
    int16_t perRow = 84;
    double step = 1.0;
    // The count is kept apart from the rows, so a record can promise more rows than it holds.
    uint32_t rowCount = 0;
    std::vector<std::vector<int16_t>> rows;
    bool selSpec = true;

    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> data;
        TMemStream s(data);
        WriteSignature(s, "hfguess");
        WriteVersion(s, version);
        WriteUInt32(s, storedValue);
        WriteUInt32(s, base);
        WriteInt16(s, firstKey);
        WriteInt16(s, perRow);
        WriteDouble(s, step);
        WriteUInt32(s, rowCount);
        for (const auto& row : rows)
            for (int16_t level : row)
                WriteInt16(s, level);
        if (selSpec) TSelSpec().Write(s);
        return data;
    }
};

struct SelSpecFixture {
    uint32_t version = 0;
    uint32_t first = 7;
    double second = 7.0;
    int32_t count = 0;
    int extraEntries = -1; // entries actually stored; -1: as many as counted

    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> data;
        TMemStream s(data);
        WriteSignature(s, "TSelSpec");
        WriteVersion(s, version);
        WriteUInt32(s, first);
        WriteDouble(s, second);
        WriteUInt32(s, static_cast<uint32_t>(count));
        // A count of -1 with the default setting also gives -1 here; the loop then stores nothing
        // and only the bad count reaches the record.
        const int entries = extraEntries < 0 ? count : extraEntries;
        for (int i = 0; i < entries; ++i) {
            // An entry takes 4 + 1 + 2 = 7 bytes, so the reader must step over 21 bytes for three
            // of them.
            WriteUInt32(s, 0x01020304);
            WriteByte(s, 5);
            WriteInt16(s, -6);
        }
        return data;
    }
};

// Levels rise by one per key: Row(-100) runs from -100 to -17 and Row(7) from 7 to 90.
hguess Row(int16_t first) {
    hguess row;
    for (int i = 0; i < KeyCount; ++i)
        row[i] = static_cast<int16_t>(first + i);
    return row;
}

} // namespace

TEST(SelSpec, WrittenEmpty) {
    // The record is 30 bytes long: 8 for the signature, 4 for the version, 4 for the first value,
    // 10 for the floating-point value and 4 for the count.
    TSelSpec selection;
    // "TSelSpec", version 0, first value 7, 7.0, no entries.
    const std::vector<uint8_t> expected = {
        // clang-format off
        0x54, 0x53, 0x65, 0x6C, 0x53, 0x70, 0x65, 0x63, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x07, 0x38, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x02, 0x00, 0x00, 0x00, 0x00};
    // clang-format on
    EXPECT_EQ(Bytes(selection), expected);
}

TEST(SelSpec, ReadAndDropped) {
    struct Case {
        const char* what;
        void (*change)(SelSpecFixture&);
        std::string error;
    };
    const Case cases[] = {
        {"empty", [](SelSpecFixture&) {}, ""},
        {"3 entries are read past", [](SelSpecFixture& f) { f.count = 3; }, ""},
        {"version 1", [](SelSpecFixture& f) { f.version = 1; }, "Unknown data format version"},
        {"first value 0", [](SelSpecFixture& f) { f.first = 0; }, "Invalid data format"},
        {"second value 0", [](SelSpecFixture& f) { f.second = 0.0; }, "Invalid data format"},
        {"second value -1", [](SelSpecFixture& f) { f.second = -1.0; }, "Invalid data format"},
        {"count -1", [](SelSpecFixture& f) { f.count = -1; }, "Invalid data format"},
        {"entries missing",
         [](SelSpecFixture& f) {
             // Fourteen bytes of entries are there, so the first two can be skipped and the third
             // runs out of data.
             f.count = 3;
             f.extraEntries = 2;
         },
         "Can't read byte from stream."},
        {"huge count",
         [](SelSpecFixture& f) {
             // At 7 bytes each these entries would need about 15 GB. The count itself is accepted,
             // and the read fails as soon as the bytes run out.
             f.count = 0x7FFFFFFF;
             f.extraEntries = 0;
         },
         "Can't read byte from stream."},
    };
    for (const Case& c : cases) {
        // Each case starts from a new valid fixture, so no change carries over into the next one.
        SelSpecFixture fixture;
        c.change(fixture);
        TSelSpec selection;
        EXPECT_EQ(ReadError(fixture.Bytes(), selection), c.error) << c.what;
    }
}

TEST(Guess, TwoRowsRoundTrip) {
    hfguess guess;
    guess.StoredValue = 0xDEADBEEF;
    guess.FrameStep = 256.5;
    guess.Rows = {Row(-100), Row(7)};
    // The peak sits inside the second row, so finding it takes a search over all rows and keys.
    guess.Rows[1][40] = 3000;
    const std::vector<uint8_t> bytes = Bytes(guess);
    // The header up to the row count takes 7 + 4 + 4 + 4 + 2 + 2 + 10 + 4 = 37 bytes, two rows of
    // 84 two-byte levels take 336, and the empty selection takes 30.
    ASSERT_EQ(bytes.size(), 403u);
    // Header: signature, version 0, the stored value, base 22050, first key 24, 84 levels.
    // clang-format off
    const std::vector<uint8_t> header = {'h', 'f', 'g', 'u', 'e', 's', 's', 0x00, 0x00, 0x00, 0x00,
                                         0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x00, 0x56, 0x22,
                                         0x00, 0x18, 0x00, 0x54};
    // clang-format on
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 23), header);
    const std::vector<uint8_t> count = {0x00, 0x00, 0x00, 0x02, 0xFF, 0x9C}; // 2 rows, then -100
    // The step's 10 bytes follow the 23 of the header, so the row count starts at 33 and the first
    // level at 37.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 33, bytes.begin() + 39), count);

    hfguess read;
    ASSERT_EQ(ReadError(bytes, read), "");
    EXPECT_EQ(read.Rows, guess.Rows);
    EXPECT_EQ(read.StoredValue, 0xDEADBEEFu);
    EXPECT_EQ(read.FrameStep, 256.5);
    // The record has no field for the maximum, so reading must work it out from the rows.
    EXPECT_EQ(read.Maximum, 3000);
}

TEST(Guess, RowsWithOtherKeyRangesLandOnTheirKeys) {
    GuessFixture f;
    f.firstKey = 48; // key index 24
    f.perRow = 12;
    f.rowCount = 2;
    f.rows = {std::vector<int16_t>(12, 5), std::vector<int16_t>(12, -9)};
    hfguess read;
    ASSERT_EQ(ReadError(f.Bytes(), read), "");
    ASSERT_EQ(read.Rows.size(), 2u);
    for (int k = 0; k < KeyCount; ++k) {
        // Key 48 less 24 is index 24, and twelve levels reach index 35. Keys the record does not
        // cover read as 0.
        const bool covered = k >= 24 && k <= 35;
        EXPECT_EQ(read.Rows[0][k], covered ? 5 : 0) << k;
        EXPECT_EQ(read.Rows[1][k], covered ? -9 : 0) << k;
    }
    EXPECT_EQ(read.Maximum, 5);

    // Levels below the lowest key and beyond the highest are dropped.
    GuessFixture wide;
    // Levels 0 to 3 belong to keys 20 to 23 and are lost, so index 0 receives level 4 and index 83
    // receives level 87. Levels 88 to 99 lie above the top key.
    wide.firstKey = 20; // four levels below key index 0
    wide.perRow = 100;
    wide.rowCount = 1;
    std::vector<int16_t> levels(100);
    for (int i = 0; i < 100; ++i)
        levels[i] = static_cast<int16_t>(i);
    wide.rows = {levels};
    hfguess dropped;
    ASSERT_EQ(ReadError(wide.Bytes(), dropped), "");
    EXPECT_EQ(dropped.Rows[0][0], 4);
    EXPECT_EQ(dropped.Rows[0][83], 87);
}

TEST(Guess, TimeBaseIsRescaled) {
    GuessFixture f;
    f.base = 44100;
    f.step = 512.0;
    hfguess read;
    ASSERT_EQ(ReadError(f.Bytes(), read), "");
    // 512 * 22050 / 44100 = 256.
    EXPECT_EQ(read.FrameStep, 256.0);
}

TEST(Guess, AStepAtOurTimeBaseReadsBackExactly) {
    // x * 22050 / 22050 rounds away from x for these; saving again must not change the record.
    for (const double step : {255.814, 433.334, 0x1.c432a1ef24b2fp-6}) {
        GuessFixture f;
        f.step = step;
        const std::vector<uint8_t> bytes = f.Bytes();
        hfguess read;
        ASSERT_EQ(ReadError(bytes, read), "");
        EXPECT_EQ(read.FrameStep, step);
        // The bytes must match as well, so the step survives both the reading and the writing
        // without any drift.
        EXPECT_EQ(Bytes(read), bytes);
    }
}

TEST(Guess, OnlyVersionZeroCarriesASelection) {
    GuessFixture v1;
    v1.version = 1;
    // With no selection stored, a reader that expected one would run out of bytes here, as it does
    // for version 0 below.
    v1.selSpec = false;
    hfguess read;
    EXPECT_EQ(ReadError(v1.Bytes(), read), "");
    GuessFixture v7;
    v7.version = 7; // no version check at all
    v7.selSpec = false;
    EXPECT_EQ(ReadError(v7.Bytes(), read), "");
    GuessFixture v0;
    v0.selSpec = false;
    EXPECT_EQ(ReadError(v0.Bytes(), read), "Can't read byte from stream.");
}

TEST(Guess, InvalidHeaders) {
    struct Case {
        const char* what;
        void (*change)(GuessFixture&);
    };
    const Case cases[] = {
        {"base 0", [](GuessFixture& f) { f.base = 0; }},
        {"first key -1", [](GuessFixture& f) { f.firstKey = -1; }},
        {"levels per row 0", [](GuessFixture& f) { f.perRow = 0; }},
        {"levels per row -3", [](GuessFixture& f) { f.perRow = -3; }},
        {"step 0", [](GuessFixture& f) { f.step = 0.0; }},
        {"step -1", [](GuessFixture& f) { f.step = -1.0; }},
        {"row count 2^31", [](GuessFixture& f) { f.rowCount = 0x80000000u; }},
        {"row count 2^32-1", [](GuessFixture& f) { f.rowCount = 0xFFFFFFFFu; }},
        // The step vanishes or overflows when rescaled: it could not be divided by later.
        {"step underflows",
         [](GuessFixture& f) {
             // 1e-320 * 22050 / 4000000000 is about 5.5e-326, less than half the smallest double,
             // so it rounds to 0.
             f.base = 4000000000u;
             f.step = 1e-320;
         }},
        {"step overflows",
         [](GuessFixture& f) {
             // 1e308 * 22050 is far above the largest double, about 1.8e308, and becomes infinity.
             f.base = 1;
             f.step = 1e308;
         }},
    };
    for (const Case& c : cases) {
        GuessFixture fixture;
        c.change(fixture);
        hfguess read;
        // The message tells a refused header from a record that ran out of bytes, so the check has
        // to come before any row is read.
        EXPECT_EQ(ReadError(fixture.Bytes(), read), "Invalid data format") << c.what;
    }
}

TEST(Guess, AHugeRowCountInAShortRecordFailsWithoutAllocating) {
    GuessFixture f;
    // This is the largest count the header check lets through, as 2^31 is refused. Reserving that
    // many rows of 168 bytes would ask for about 360 GB.
    f.rowCount = 0x7FFFFFFF;
    f.selSpec = false;
    std::vector<uint8_t> bytes = f.Bytes();
    // The two added bytes hold one level of the 84 in a row, so the read fails inside the first
    // row.
    bytes.resize(bytes.size() + 2); // a few bytes of a first row
    const auto start = std::chrono::steady_clock::now();
    hfguess read;
    EXPECT_EQ(ReadError(bytes, read), "Can't read byte from stream.");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // The list may grow only as rows really arrive, not by the count in the header.
    EXPECT_LT(read.Rows.capacity(), 1000u);
}

TEST(Guess, MaximumOfNoRowsIsNoLevel) {
    hfguess guess;
    EXPECT_EQ(guess.Maximum, 0);
    // The call both returns the maximum and stores it, replacing the initial 0.
    EXPECT_EQ(guess.UpdateMaximum(), NoLevel);
    EXPECT_EQ(guess.Maximum, NoLevel);
    hguess row;
    ClearSpectrumRow(row);
    guess.Rows = {row};
    // A cleared row is still a row: its value of -32000 is the maximum, not the answer for having
    // no rows.
    EXPECT_EQ(guess.UpdateMaximum(), -32000);
}

TEST(WavData, RecordAndPositions) {
    TWavData wav;
    // Four different values show which positions are written and in what order; the 3 is not among
    // them.
    wav.Position1 = 1;
    wav.Position2 = 2;
    wav.Position3 = 3;
    wav.Position4 = 4;
    std::vector<uint8_t> bytes = Bytes(wav);
    ASSERT_EQ(TWavData().Kind(), WavDataKind);
    EXPECT_EQ(Bytes(*TPtr<TWavData>::Make()).size(), 338u);
    // After the base record: base 22050, then positions 4, 2, 1.
    const std::vector<uint8_t> tail = {0x00, 0x00, 0x56, 0x22, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 1};
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 16, bytes.end()), tail);

    TWavData read;
    ASSERT_EQ(ReadError(bytes, read), "");
    EXPECT_EQ(read.Position1, 1u);
    EXPECT_EQ(read.Position2, 2u);
    EXPECT_EQ(read.Position3, 4u); // follows position 4
    EXPECT_EQ(read.Position4, 4u);

    // Base 44100 halves every position.
    std::vector<uint8_t> halved = bytes;
    const std::vector<uint8_t> base44100 = {0x00, 0x00, 0xAC, 0x44, 0, 0, 0, 8,
                                            0,    0,    0,    6,    0, 0, 0, 4};
    // Base and positions are the last 16 bytes, so they can be replaced without knowing how long
    // the base record is. The stored 8, 6 and 4 read back as 4, 3 and 2.
    std::memcpy(halved.data() + halved.size() - 16, base44100.data(), 16);
    ASSERT_EQ(ReadError(halved, read), "");
    EXPECT_EQ(read.Position4, 4u);
    EXPECT_EQ(read.Position3, 4u);
    EXPECT_EQ(read.Position2, 3u);
    EXPECT_EQ(read.Position1, 2u);

    std::vector<uint8_t> zeroBase = bytes;
    // Only the base is cleared; it is the divisor of the conversion, so 0 has to be refused.
    std::memset(zeroBase.data() + zeroBase.size() - 16, 0, 4);
    EXPECT_EQ(ReadError(zeroBase, read), "Invalid data format");
}

TEST(GSData, RecordRoundTripWithEstimatesAndWave) {
    EXPECT_EQ(Bytes(*TPtr<TGSData>::Make()).size(), 362u);
    TGSData gs;
    gs.Name = "analysis";
    gs.FirstPosition = 100;
    gs.SecondPosition = 200;
    gs.Guess.Create();
    gs.Guess->Rows = {Row(1)};
    gs.WavData.Create();
    gs.WavData->Path = "/w/a.wav";
    // Only position 4 is set, yet the copy read back has 9 in position 3 too.
    gs.WavData->Position4 = 9;

    TGSData read;
    ASSERT_EQ(ReadError(Bytes(gs), read), "");
    EXPECT_EQ(read.Kind(), GSDataKind);
    EXPECT_EQ(read.Name, "analysis");
    EXPECT_EQ(read.FirstPosition, 100u);
    EXPECT_EQ(read.SecondPosition, 200u);
    ASSERT_TRUE(read.Guess);
    EXPECT_EQ(read.Guess->Rows, gs.Guess->Rows);
    ASSERT_TRUE(read.WavData);
    EXPECT_EQ(read.WavData->Path, "/w/a.wav");
    EXPECT_EQ(read.WavData->Saved, 1);
    EXPECT_EQ(read.WavData->Position3, 9u);
    // Position 3 differs between the two objects by now, but it is not part of the record, so the
    // bytes still agree.
    EXPECT_EQ(Bytes(read), Bytes(gs));
}

TEST(GSData, PositionsAreRescaledAndBaseZeroIsInvalid) {
    TGSData gs;
    std::vector<uint8_t> bytes = Bytes(gs);
    // The three u32 fields before the wave field: base, first, second.
    const std::size_t at = bytes.size() - 15 - 12;
    const std::vector<uint8_t> fields = {0x00, 0x00, 0xAC, 0x44, 0x00, 0x00,
                                         0xAC, 0x44, 0x00, 0x01, 0x58, 0x89};
    // The second position comes to 88201 / 2 = 44100.5 and is kept as 44100.
    std::memcpy(bytes.data() + at, fields.data(), fields.size()); // 44100: 44100, 88201
    TGSData read;
    ASSERT_EQ(ReadError(bytes, read), "");
    EXPECT_EQ(read.FirstPosition, 22050u);
    EXPECT_EQ(read.SecondPosition, 44100u);

    std::memset(bytes.data() + at, 0, 4);
    EXPECT_EQ(ReadError(bytes, read), "Invalid data format");
}

TEST(GSData, SavingDoesNothing) {
    TGSData gs;
    // The folder does not exist, so an attempt to write there could not succeed; both calls simply
    // have to return without throwing.
    gs.SaveToFile("/nonexistent/folder/x.gs");
    TWavData wav;
    wav.SaveToFile("/nonexistent/folder/x.wav");
    EXPECT_EQ(gs.DefaultExtension(), "gs");
    EXPECT_EQ(wav.DefaultExtension(), "wav");
}
