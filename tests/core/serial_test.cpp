// Primitives, framing and the memory stream.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>

#include "core/serial.h"
#include "support/error_text.h"

namespace {

using Bytes = std::vector<uint8_t>;

// These tests check the byte layout that the stream primitives produce and how the memory stream
// moves through its byte vector. Most run the same loop: a writer fills a vector through a
// TMemStream, the bytes are compared with a literal, and a second stream over a copy reads them
// back. Fields carry no type tags, so reads must follow the order of the writes. Error cases
// compare the text that ErrorOf returns for the failing call.
template <class F> Bytes Written(F&& write) {
    Bytes out;
    TMemStream s(out);
    write(s);
    return out;
}

Bytes DoubleBytes(double v) {
    return Written([&](TBaseStream& s) { WriteDouble(s, v); });
}

// The stream needs a mutable vector, hence the copy. The start value -123 exposes a reader that
// returns without setting its argument, and the AtEnd check fails if the reader leaves bytes of
// the field unread.
double ReadBack(const Bytes& bytes) {
    Bytes copy = bytes;
    TMemStream s(copy);
    double v = -123;
    ReadDouble(s, v);
    EXPECT_TRUE(s.AtEnd());
    return v;
}

// A field is a signed big-endian 64-bit mantissa followed by a signed big-endian 16-bit exponent,
// and the value is mantissa / 2^61 * 2^exponent. For 120.0 the mantissa 0x3C00... is 1.875 * 2^61
// and the exponent is 6, so 1.875 * 64 = 120. Zero is the special case: mantissa 0 with exponent
// -1.
TEST(DoubleEncoding, KnownValuesGiveTheirBytes) {
    struct Case {
        double value;
        Bytes bytes;
    };
    const Case cases[] = {
        {0.0, {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}},
        {1.0, {0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {-1.0, {0xE0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {120.0, {0x3C, 0, 0, 0, 0, 0, 0, 0, 0, 0x06}},
        // clang-format off
        {22050.0, {0x2B, 0x11, 0, 0, 0, 0, 0, 0, 0, 0x0E}},
        {0.1, {0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x34, 0x00, 0xFF, 0xFC}},
        {0.5, {0x20, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}},
        // clang-format on
        {2.0, {0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}},
        {7.0, {0x38, 0, 0, 0, 0, 0, 0, 0, 0, 0x02}},
        // clang-format off
        {97.25, {0x30, 0xA0, 0, 0, 0, 0, 0, 0, 0, 0x06}},
        {5e-324, {0x20, 0, 0, 0, 0, 0, 0, 0, 0xFB, 0xCE}},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(DoubleBytes(c.value), c.bytes);
        EXPECT_EQ(ReadBack(c.bytes), c.value);
    }
}

TEST(DoubleEncoding, RandomFiniteValuesRoundTripBitExactly) {
    std::mt19937_64 rng(12345);
    for (int i = 0; i < 100000; ++i) {
        // Random bit patterns spread evenly over the exponents, so a subnormal turns up in about
        // one of 2048 draws. That is why every tenth round that gets past the finite check forces
        // one below.
        double v = std::bit_cast<double>(rng());
        if (!std::isfinite(v)) continue; // random patterns cover normals and subnormals
        // The mask keeps the sign and the 52 fraction bits and clears the 11 exponent bits.
        if (i % 10 == 0) v = std::bit_cast<double>(rng() & 0x800FFFFFFFFFFFFFull); // subnormal
        if (v == 0) v = 0.0;                                                       // -0 reads as +0
        const double back = ReadBack(DoubleBytes(v));
        // Comparing bit patterns catches a wrong sign of zero, which == would accept. ASSERT stops
        // at the first mismatch instead of reporting thousands.
        ASSERT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(v)) << v;
    }
    for (double v : {std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                     std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min()})
        EXPECT_EQ(ReadBack(DoubleBytes(v)), v);
}

TEST(DoubleEncoding, NegativeZeroAndNonFiniteValuesReadBackSafely) {
    const double negZero = ReadBack(DoubleBytes(-0.0));
    // This comparison also holds for -0.0, so the signbit check after it is what proves that the
    // sign was dropped.
    EXPECT_EQ(negZero, 0.0);
    EXPECT_FALSE(std::signbit(negZero));

    EXPECT_EQ(ReadBack(DoubleBytes(INFINITY)), INFINITY);
    EXPECT_EQ(ReadBack(DoubleBytes(-INFINITY)), -INFINITY);
    // NaN is unequal to itself, so the test compares encoded bytes: NaN is stored exactly as zero
    // is.
    EXPECT_EQ(DoubleBytes(std::nan("")), DoubleBytes(0.0));
    EXPECT_EQ(ReadBack(DoubleBytes(std::nan(""))), 0.0);

    // Arbitrary stored patterns give a number or an infinity, never a trap.
    // clang-format off
    EXPECT_EQ(ReadBack({0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF}), INFINITY);
    // The last two bytes are the exponent -32768, far below the double range, so even the largest
    // mantissa underflows to zero. The pattern before it has exponent 32767 and overflows to
    // infinity.
    EXPECT_EQ(ReadBack({0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x00}), 0.0);
    // clang-format on
    EXPECT_EQ(ReadBack({0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0x3D}), -std::ldexp(1.0, 63));
}

// Negative values are two's complement, so -2 as 16 bits is FF FE. A string is a 4-byte count and
// then its bytes, which lets it hold a zero byte; a signature is bare characters without a count.
TEST(Primitives, LayoutsAreBigEndian) {
    const Bytes bytes = Written([](TBaseStream& s) {
        WriteByte(s, 0xAB);
        WriteInt16(s, -2);
        WriteUInt32(s, 0x01020304);
        WriteUInt32(s, static_cast<uint32_t>(int32_t{-15}));
        WriteInt64(s, -2);
        WriteString(s, std::string("a\0b", 3));
        WriteString(s, "");
        WriteSignature(s, "Sig");
        WriteVersion(s, 7);
        WriteBool(s, true);
    });
    // clang-format off
    const Bytes expected = {0xAB, 0xFF, 0xFE, 1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xF1,
                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE,
                            0, 0, 0, 3, 'a', 0, 'b', 0, 0, 0, 0, 'S', 'i', 'g', 0, 0, 0, 7, 1};
    // clang-format on
    EXPECT_EQ(bytes, expected);

    Bytes copy = bytes;
    TMemStream s(copy);
    EXPECT_EQ(ReadByte(s), 0xAB);
    EXPECT_EQ(ReadInt16(s), -2);
    EXPECT_EQ(ReadUInt32(s), 0x01020304u);
    int32_t signedField = 0;
    // This overload stores into a signed variable: the bytes FF FF FF F1 must come back as -15,
    // not as 4294967281.
    ReadUInt32(s, signedField);
    EXPECT_EQ(signedField, -15);
    EXPECT_EQ(ReadInt64(s), -2);
    EXPECT_EQ(ReadString(s), std::string("a\0b", 3));
    EXPECT_EQ(ReadString(s), "");
    ReadSignature(s, "Sig");
    EXPECT_EQ(ReadVersion(s, 7), 7u);
    bool flag = false;
    ReadBool(s, flag);
    EXPECT_TRUE(flag);
    EXPECT_TRUE(s.AtEnd());
    EXPECT_EQ(ErrorOf([&] { ReadByte(s); }), "Can't read byte from stream.");
}

// An empty stream makes the very first byte of each field fail, so wider fields report the same
// text as a single byte does. For the string it is the count that cannot be read.
TEST(Primitives, ShortDataFailsWithTheReadPastEndText) {
    const std::pair<const char*, std::function<void(TBaseStream&)>> readers[] = {
        {"byte", [](TBaseStream& s) { ReadByte(s); }},
        {"int16", [](TBaseStream& s) { ReadInt16(s); }},
        {"uint32", [](TBaseStream& s) { ReadUInt32(s); }},
        {"int64", [](TBaseStream& s) { ReadInt64(s); }},
        {"double", [](TBaseStream& s) { ReadDouble(s); }},
        {"string", [](TBaseStream& s) { ReadString(s); }},
    };
    for (const auto& [name, read] : readers) {
        SCOPED_TRACE(name);
        Bytes empty;
        TMemStream s(empty);
        EXPECT_EQ(ErrorOf([&] { read(s); }), "Can't read byte from stream.");
    }
}

TEST(Primitives, StringCountBeyondTheDataFailsWithoutAHugeAllocation) {
    // count 5, then only 3 bytes
    Bytes data = {0, 0, 0, 5, 'a', 'b', 'c'};
    TMemStream s(data);
    std::string text;
    EXPECT_EQ(ErrorOf([&] { ReadString(s, text); }), "Can't read byte from stream.");
    // The bytes that arrived before the failure stay in the caller's string, so after an error its
    // content is partial rather than unchanged.
    EXPECT_EQ(text, "abc");

    // A count of 4 GiB - 1 in a 6-byte stream fails at once.
    Bytes huge = {0xFF, 0xFF, 0xFF, 0xFF, 'x', 'y'};
    TMemStream h(huge);
    EXPECT_EQ(ErrorOf([&] { ReadString(h, text); }), "Can't read byte from stream.");
    // The capacity limit shows that the stored count was not used as an allocation size before the
    // data was known to exist.
    EXPECT_LE(text.capacity(), 70000u);
}

TEST(Framing, SignatureStopsAtTheFirstDifferentByte) {
    Bytes data = {'h', 'a', 'X', 'g', 'd', 'a', 't'};
    TMemStream s(data);
    EXPECT_EQ(ErrorOf([&] { ReadSignature(s, "halgdat"); }), "Unknown data format signature");
    // Two matching bytes and the differing third one have been consumed, so the position is 3 and
    // the rest is untouched.
    EXPECT_EQ(s.Position(), 3);

    Bytes shortData = {'h', 'a'};
    TMemStream t(shortData);
    // Both bytes match and then the data ends, so this is reported as a short read and not as a
    // wrong signature.
    EXPECT_EQ(ErrorOf([&] { ReadSignature(t, "halgdat"); }), "Can't read byte from stream.");
}

TEST(Framing, VersionAboveTheHighestIsRefusedUnsigned) {
    // The last two values would be negative as signed integers and would slip under a limit of 1;
    // they are refused because the comparison is unsigned.
    for (uint32_t v : {2u, 0x80000000u, 0xFFFFFFFFu}) {
        Bytes data = Written([&](TBaseStream& s) { WriteVersion(s, v); });
        TMemStream s(data);
        EXPECT_EQ(ErrorOf([&] { ReadVersion(s, 1); }), "Unknown data format version") << v;
        // The refused read has already consumed the four bytes. ReadVersionNumber takes no limit
        // and so returns the same number without an error.
        s.Rewind();
        EXPECT_EQ(ReadVersionNumber(s), v);
    }
}

TEST(MemStream, WritesOverwriteFromTheStartAndAppendPastTheEnd) {
    Bytes data = {9, 9, 9};
    {
        TMemStream s(data);
        // The stream starts at position 0 of the existing vector: three bytes are overwritten and
        // two are appended.
        for (uint8_t b : {1, 2, 3, 4, 5})
            WriteByte(s, b);
        EXPECT_EQ(s.Position(), 5);
    }
    EXPECT_EQ(data, (Bytes{1, 2, 3, 4, 5}));

    TMemStream s(data);
    s.SeekToEnd();
    WriteUInt32(s, 0x0A0B0C0D);
    EXPECT_EQ(data, (Bytes{1, 2, 3, 4, 5, 0x0A, 0x0B, 0x0C, 0x0D}));

    // Block writes straddling the end behave like byte writes.
    s.Seek(7);
    // From position 7 of 9, 'w' and 'x' replace the last two bytes while 'y' and 'z' extend the
    // vector to 11.
    WriteSignature(s, "wxyz");
    EXPECT_EQ(data, (Bytes{1, 2, 3, 4, 5, 0x0A, 0x0B, 'w', 'x', 'y', 'z'}));
}

TEST(MemStream, SeekClampsAndEndIsTheSize) {
    Bytes data = {1, 2, 3};
    TMemStream s(data);
    EXPECT_FALSE(s.AtEnd());
    s.Seek(-5);
    EXPECT_EQ(s.Position(), 0);
    s.Seek(100);
    EXPECT_EQ(s.Position(), 3);
    EXPECT_TRUE(s.AtEnd());
    uint8_t b = 0;
    // GetByte signals the end through its result, unlike ReadByte, which throws there.
    EXPECT_FALSE(s.GetByte(b));
    s.Rewind();
    EXPECT_TRUE(s.GetByte(b));
    EXPECT_EQ(b, 1);
    EXPECT_EQ(s.BytesLeft(), 2);
    // One byte of three has been read. Asking for exactly the two that remain is allowed, and one
    // more fails.
    EXPECT_NO_THROW(CheckBytesLeft(s, 2));
    EXPECT_EQ(ErrorOf([&] { CheckBytesLeft(s, 3); }), "Can't read byte from stream.");
}

} // namespace
