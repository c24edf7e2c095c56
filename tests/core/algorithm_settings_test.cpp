// Algorithm settings and their "halgdat" record.

#include <gtest/gtest.h>

#include "core/algorithm_settings.h"
#include "support/error_text.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Stores the highest byte first, as the record does: 10 becomes 0, 0, 0, 0x0A.
void PutU32(Bytes& b, uint32_t v) {
    // The index is signed so that it can fall below 0 and end the loop.
    for (int i = 3; i >= 0; --i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Goes through the unsigned type so that the shift works on the plain bit pattern: -1 becomes
// 0xFF, 0xFF.
void PutI16(Bytes& b, int16_t v) {
    b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

// Returns the exact bytes the record writes, for comparison with records built by hand.
Bytes Written(halgdat& a) {
    Bytes out;
    TMemStream s(out);
    a.Write(s);
    return out;
}

// A record built by hand: header, parameter values as given, EQ block.
Bytes Record(uint32_t version, const std::vector<int32_t>& values, int16_t firstKey,
             const std::vector<int16_t>& eq) {
    // Seven signature bytes without a terminator and four of version put the first value at byte
    // 11.
    Bytes b = {'h', 'a', 'l', 'g', 'd', 'a', 't'};
    PutU32(b, version);
    for (int32_t v : values)
        PutU32(b, static_cast<uint32_t>(v));
    PutI16(b, firstKey);
    // The count follows from the list, so a test breaks it by passing an empty list or by cutting
    // bytes off afterwards.
    PutI16(b, static_cast<int16_t>(eq.size()));
    for (int16_t v : eq)
        PutI16(b, v);
    return b;
}

// Defaults in the current record order (ids 0-11, 13, 14, 15, 12, 16, 17-21).
const std::vector<int32_t> DefaultsV1 = {3,  10, 60, 0, 0,  1, 1,   0, 0, 0, 2,
                                         40, 0,  0,  9, 10, 0, 120, 4, 2, 0, 0};

// Takes its own copy of the bytes for the stream to work on, and returns the error text, or "<no
// error>" when the read succeeds.
std::string ReadInto(halgdat& a, Bytes bytes) {
    TMemStream s(bytes);
    return ErrorOf([&] { a.Read(s); });
}

TEST(AlgorithmSettings, FreshRecordIsTheDefault271Bytes) {
    halgdat a;
    const Bytes expected = Record(1, DefaultsV1, 24, std::vector<int16_t>(84, 1000));
    // 7 signature + 4 version + 22 * 4 values + 2 first key + 2 count + 84 * 2 EQ = 271.
    ASSERT_EQ(expected.size(), 271u);
    EXPECT_EQ(Written(a), expected);
    EXPECT_EQ(Bytes(expected.begin() + 11, expected.begin() + 19),
              (Bytes{0, 0, 0, 3, 0, 0, 0, 0x0A}));

    halgdat back;
    // Starts from a different tempo, so the equality below shows that the read really replaced it.
    back.SetParameter(AlgParamMidiTempo, 200);
    EXPECT_EQ(ReadInto(back, expected), "<no error>");
    EXPECT_TRUE(back == a);
}

// Three different values are used so that a swap of ids 12 and 15 would show in the bytes and
// again after reading back.
TEST(AlgorithmSettings, RecordOrderPutsParameter12AfterParameter15) {
    halgdat a;
    a.SetParameter(12, 99);
    a.SetParameter(15, 18);
    a.SetParameter(16, -15);
    const Bytes out = Written(a);
    // values start at byte 11; the 15th and 16th values are ids 15 and 12
    EXPECT_EQ(Bytes(out.begin() + 11 + 14 * 4, out.begin() + 11 + 17 * 4),
              (Bytes{0, 0, 0, 18, 0, 0, 0, 99, 0xFF, 0xFF, 0xFF, 0xF1}));
    halgdat back;
    EXPECT_EQ(ReadInto(back, out), "<no error>");
    EXPECT_EQ(back.Parameter(12), 99);
    EXPECT_EQ(back.Parameter(16), -15);
    EXPECT_TRUE(back == a);
}

// The limits are tried just outside, such as 29 and 251 for a tempo of 30..250, and a refused
// value must leave the old one in place.
TEST(AlgorithmSettings, ValuesOutsideTheirRangeAreRefused) {
    struct Case {
        int32_t id, value;
        const char* text;
    } cases[] = {
        {16, -16, "Incorrect Velocity Range"},
        {17, 251, "MIDI Tempo must be in range 30..250"},
        {17, 29, "MIDI Tempo must be in range 30..250"},
        {19, 5, "Incorrect MIDI Metre set"},
        {20, -8, "Incorrect MIDI Key set"},
        {0, 0, "Incorrect WAVE->Pitch processing method set"},
    };
    for (const auto& c : cases) {
        halgdat a;
        const int32_t before = a.Parameter(c.id);
        EXPECT_EQ(ErrorOf([&] { a.SetParameter(c.id, c.value); }), c.text);
        EXPECT_EQ(a.Parameter(c.id), before);
    }
    DataItem item;
    // Parameter ids run from 0 to 21, so 22 and -1 are the nearest unknown ones.
    EXPECT_EQ(ErrorOf([&] { item.SetParameter(22); }), "Unknown parameter in Algorithm Data");
    EXPECT_EQ(ErrorOf([&] { item.SetParameter(-1); }), "Unknown parameter in Algorithm Data");
    // Choosing a parameter also loads its default, which is 40 for id 11.
    item.SetParameter(11);
    EXPECT_EQ(item.Value(), 40);
    item.SetValue(2000);
    EXPECT_EQ(item.Value(), 2000);
}

TEST(AlgorithmSettings, EqCurveIsAllOrNothing) {
    halgdat a;
    std::array<int32_t, 84> curve{};
    for (size_t i = 0; i < curve.size(); ++i)
        curve[i] = static_cast<int32_t>(i * 10);
    a.SetEqCurve(curve);
    EXPECT_EQ(a.EqCurve()[83], 830);
    std::array<int32_t, 84> bad = curve;
    // The bad value is in the last band and a changed one in the first. Storing band by band while
    // checking would leave 5 in band 0; the whole curve has to be checked before any of it is
    // stored.
    bad[83] = 1001;
    bad[0] = 5;
    EXPECT_EQ(ErrorOf([&] { a.SetEqCurve(bad); }), "EQ coefficients must be in range 0..1000");
    EXPECT_EQ(a.EqCurve()[0], 0);
    bad[83] = -1;
    EXPECT_EQ(ErrorOf([&] { a.SetEqCurve(bad); }), "EQ coefficients must be in range 0..1000");
    a.ResetDefaults();
    for (int16_t v : a.EqCurve())
        EXPECT_EQ(v, 1000);
}

// Unlike the EQ curve, a record is applied value by value: ids 0 and 16 come before the tempo and
// keep what was read, while the tempo stays at its default of 120.
TEST(AlgorithmSettings, StoredTempoOutOfRangeStopsAfterTheEarlierValues) {
    std::vector<int32_t> values = DefaultsV1;
    values[0] = 5;    // id 0
    // From index 16 on, the place in the record and the id are the same again.
    values[16] = -3;  // id 16
    values[17] = 251; // id 17 (tempo)
    halgdat a;
    EXPECT_EQ(ReadInto(a, Record(1, values, 24, std::vector<int16_t>(84, 1000))),
              "MIDI Tempo must be in range 30..250");
    EXPECT_EQ(a.Parameter(0), 5);
    EXPECT_EQ(a.Parameter(16), -3);
    EXPECT_EQ(a.Parameter(17), 120);
}

// Value i of the block belongs to key firstKey + i, and band 0 is key 24. With first key 100 the
// values start at band 76, and only the first 8 of 20 fit below band 84.
TEST(AlgorithmSettings, EqBlockMapsBandsFromItsFirstKey) {
    struct Case {
        int16_t firstKey;
        int count;
        int firstBand, lastBand; // bands taken from the record; all others 0
        int16_t firstValue;      // value stored in firstBand
    } cases[] = {
        {36, 12, 12, 23, 0}, // values 0..11 land on bands 12..23
        {0, 84, 0, 59, 24},  // the first 24 values fall below the keyboard
        {24, 84, 0, 83, 0},
        {100, 20, 76, 83, 0}, // the last values fall above it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstKey);
        std::vector<int16_t> eq;
        // Each value is its own index, so an offset of a single band would show.
        for (int i = 0; i < c.count; ++i)
            eq.push_back(static_cast<int16_t>(i));
        halgdat a;
        ASSERT_EQ(ReadInto(a, Record(1, DefaultsV1, c.firstKey, eq)), "<no error>");
        for (int band = 0; band < 84; ++band) {
            // Bands the block does not reach become 0, not the default of 1000.
            const int expected =
                band >= c.firstBand && band <= c.lastBand ? c.firstValue + (band - c.firstBand) : 0;
            EXPECT_EQ(a.EqCurve()[static_cast<size_t>(band)], expected) << band;
        }
    }
}

TEST(AlgorithmSettings, BrokenRecordsGiveTheirTexts) {
    std::vector<int16_t> eq84(84, 1000);
    std::vector<int16_t> eqBad = eq84;
    eqBad[5] = 1001;
    Bytes cut = Record(1, DefaultsV1, 24, eq84);
    // One byte short is enough: the last EQ value then fails on its second byte.
    cut.pop_back();
    struct Case {
        Bytes bytes;
        const char* text;
    } cases[] = {
        {Record(1, DefaultsV1, -1, eq84), "Invalid data format"},
        {Record(1, DefaultsV1, 24, {}), "Invalid data format"},
        {Record(2, DefaultsV1, 24, eq84), "Cannot read file: newer or incompatible file format."},
        {Record(0xFFFFFFFF, DefaultsV1, 24, eq84),
         "Cannot read file: newer or incompatible file format."},
        {Record(1, DefaultsV1, 24, eqBad), "EQ coefficients must be in range 0..1000"},
        {Bytes{'h', 'a', 'l', 'g', 'd', 'a', 'T'}, "Unknown data format signature"},
        {cut, "Can't read byte from stream."},
    };
    for (const auto& c : cases) {
        halgdat a;
        EXPECT_EQ(ReadInto(a, c.bytes), c.text);
    }
}

// A version 0 record has 21 values. It holds neither id 12 nor id 16, so these keep their defaults
// 10 and 0, and the 777 must not turn up in any parameter.
TEST(AlgorithmSettings, Version0RecordSkipsOneValueAndKeepsTwoDefaults) {
    // ids 0-11, 13, 14, a dropped value, 15, 17-21
    const std::vector<int32_t> values = {4,   20, 50, 1,   2,  0,  0, 1, 3,  1, 1,
                                         100, 1,  64, 777, 12, 90, 3, 3, -2, 1};
    halgdat a;
    // Without the reset, id 12 would still be 50 afterwards, since the record has no value for it.
    a.SetParameter(12, 50); // reading resets first
    ASSERT_EQ(ReadInto(a, Record(0, values, 24, std::vector<int16_t>(84, 500))), "<no error>");
    const std::pair<int, int> expected[] = {{0, 4},   {11, 100}, {12, 10}, {13, 1},
                                            {14, 64}, {15, 12},  {16, 0},  {17, 90},
                                            {18, 3},  {19, 3},   {20, -2}, {21, 1}};
    for (auto [id, value] : expected)
        EXPECT_EQ(a.Parameter(id), value) << id;
    EXPECT_EQ(a.EqCurve()[40], 500);
}

// A pointer field is the text "TPtr<halgdat>" of 13 bytes, two zero bytes, and then the same 271
// bytes that the record writes alone.
TEST(AlgorithmSettings, PointerFieldCarriesTheWholeRecord) {
    TPtr<halgdat> settings;
    settings.Create();
    settings->SetParameter(AlgParamMetreNumerator, 3);
    Bytes out;
    {
        TMemStream s(out);
        WritePtr(s, settings, "halgdat");
    }
    const std::string sig = "TPtr<halgdat>";
    Bytes expected(sig.begin(), sig.end());
    expected.insert(expected.end(), {0, 0});
    const Bytes record = Written(*settings);
    expected.insert(expected.end(), record.begin(), record.end());
    EXPECT_EQ(out.size(), 13u + 2 + 271);
    EXPECT_EQ(out, expected);

    // Starts empty, so ReadPtr has to create the object itself.
    TPtr<halgdat> back;
    TMemStream s(out);
    ReadPtr(s, back, "halgdat");
    // Stops here when nothing was created, because the next line dereferences the pointer.
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == *settings);
}

// Copying must give the copy its own values, while GlobalAlgData() returns the same object on each
// call.
TEST(AlgorithmSettings, CopiesAreIndependentAndTheGlobalIsOne) {
    halgdat a;
    a.SetParameter(AlgParamMidiKey, -3);
    halgdat copy = a;
    copy.SetParameter(AlgParamMidiKey, 2);
    EXPECT_EQ(a.Parameter(AlgParamMidiKey), -3);
    EXPECT_EQ(copy.Parameter(AlgParamMidiKey), 2);
    EXPECT_EQ(&GlobalAlgData(), &GlobalAlgData());
    // Holds as long as no earlier test in the same process has changed the global settings.
    EXPECT_TRUE(GlobalAlgData() == halgdat());
}

} // namespace
