/*
 * Turns numbers, strings and linked objects into bytes and back. The typed functions all come down
 * to moving single bytes or blocks through a stream, with integers stored most significant byte
 * first, so the data does not depend on the machine. A typed read that runs out of data throws.
 * Pointer fields use a table kept in the stream: a shared object is written once and referred to
 * by index afterwards, so reader and writer must fill the table in the same order.
 */
#include "core/serial.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// ---- streams ----------------------------------------------------------------------

void TBaseStream::PutBytes(const uint8_t* data, size_t n) {
    // Fallback built on PutByte alone; TMemStream copies whole blocks instead.
    for (size_t i = 0; i < n; ++i)
        PutByte(data[i]);
}

// A result below n means the data ended early; it is up to the caller to compare.
size_t TBaseStream::GetBytes(uint8_t* data, size_t n) {
    size_t i = 0;
    while (i < n && GetByte(data[i]))
        ++i;
    return i;
}

int64_t TBaseStream::BytesLeft() const {
    // The result is never negative, which matters because CheckBytesLeft casts it to unsigned.
    const int64_t left = static_cast<int64_t>(Size()) - static_cast<int64_t>(Position());
    return left > 0 ? left : 0;
}

void TMemStream::PutByte(uint8_t b) {
    const size_t pos = static_cast<size_t>(FPosition);
    if (pos >= FData.size())
        FData.push_back(b);
    else
        FData[pos] = b;
    ++FPosition;
}

bool TMemStream::GetByte(uint8_t& b) {
    const size_t pos = static_cast<size_t>(FPosition);
    if (FPosition < 0 || pos >= FData.size()) return false;
    b = FData[pos];
    ++FPosition;
    return true;
}

void TMemStream::Seek(int64_t p) {
    // Clamping to 0..Size() keeps the position from passing the end, which PutBytes relies on when
    // it subtracts it from the size.
    if (p < 0)
        FPosition = 0;
    else
        FPosition = std::min(p, Size());
}

void TMemStream::PutBytes(const uint8_t* data, size_t n) {
    const size_t pos = static_cast<size_t>(FPosition);
    // Overwrites what lies ahead and appends the rest: with 10 bytes stored, position 8 and n = 5,
    // two bytes are replaced, three are added and the position becomes 13.
    const size_t inside = std::min(n, FData.size() - pos);
    std::copy(data, data + inside, FData.begin() + static_cast<std::ptrdiff_t>(pos));
    FData.insert(FData.end(), data + inside, data + n);
    FPosition = static_cast<int64_t>(pos + n);
}

size_t TMemStream::GetBytes(uint8_t* data, size_t n) {
    const size_t pos = static_cast<size_t>(FPosition);
    if (FPosition < 0 || pos >= FData.size()) return 0;
    const size_t got = std::min(n, FData.size() - pos);
    std::memcpy(data, FData.data() + pos, got);
    FPosition = static_cast<int64_t>(pos + got);
    return got;
}

// ---- primitives -------------------------------------------------------------------

void ThrowReadPastEnd() {
    throw std::runtime_error("Can't read byte from stream.");
}

namespace {

template <class U> void PutBig(TBaseStream& s, U v) {
    uint8_t bytes[sizeof(U)];
    // For 0x01020304 the shifts are 24, 16, 8 and 0, which gives the bytes 01 02 03 04.
    for (size_t i = 0; i < sizeof(U); ++i)
        bytes[i] = static_cast<uint8_t>(v >> (8 * (sizeof(U) - 1 - i)));
    s.PutBytes(bytes, sizeof(U));
}

template <class U> U GetBig(TBaseStream& s) {
    uint8_t bytes[sizeof(U)];
    // Checked before the value is put together, so bytes that were not filled are never used.
    if (s.GetBytes(bytes, sizeof(U)) != sizeof(U)) ThrowReadPastEnd();
    U v = 0;
    for (size_t i = 0; i < sizeof(U); ++i)
        v = static_cast<U>((v << 8) | bytes[i]);
    return v;
}

} // namespace

TBaseStream& WriteByte(TBaseStream& s, uint8_t v) {
    s.PutByte(v);
    return s;
}

TBaseStream& ReadByte(TBaseStream& s, uint8_t& v) {
    if (!s.GetByte(v)) ThrowReadPastEnd();
    return s;
}

uint8_t ReadByte(TBaseStream& s) {
    uint8_t v = 0;
    ReadByte(s, v);
    return v;
}

TBaseStream& WriteBool(TBaseStream& s, bool v) {
    return WriteByte(s, v ? 1 : 0);
}

TBaseStream& ReadBool(TBaseStream& s, bool& v) {
    // Any non-zero byte counts as true, though WriteBool writes only 0 and 1.
    v = ReadByte(s) != 0;
    return s;
}

TBaseStream& WriteInt16(TBaseStream& s, int16_t v) {
    PutBig<uint16_t>(s, static_cast<uint16_t>(v));
    return s;
}

TBaseStream& ReadInt16(TBaseStream& s, int16_t& v) {
    v = static_cast<int16_t>(GetBig<uint16_t>(s));
    return s;
}

int16_t ReadInt16(TBaseStream& s) {
    return static_cast<int16_t>(GetBig<uint16_t>(s));
}

TBaseStream& WriteUInt32(TBaseStream& s, uint32_t v) {
    PutBig<uint32_t>(s, v);
    return s;
}

TBaseStream& ReadUInt32(TBaseStream& s, uint32_t& v) {
    v = GetBig<uint32_t>(s);
    return s;
}

TBaseStream& ReadUInt32(TBaseStream& s, int32_t& v) {
    // The same 32 bits taken as signed: 0xFFFFFFFF reads as -1.
    v = static_cast<int32_t>(GetBig<uint32_t>(s));
    return s;
}

uint32_t ReadUInt32(TBaseStream& s) {
    return GetBig<uint32_t>(s);
}

TBaseStream& WriteInt64(TBaseStream& s, int64_t v) {
    PutBig<uint64_t>(s, static_cast<uint64_t>(v));
    return s;
}

TBaseStream& ReadInt64(TBaseStream& s, int64_t& v) {
    v = static_cast<int64_t>(GetBig<uint64_t>(s));
    return s;
}

int64_t ReadInt64(TBaseStream& s) {
    return static_cast<int64_t>(GetBig<uint64_t>(s));
}

TBaseStream& WriteDouble(TBaseStream& s, double v) {
    int64_t mantissa = 0;
    int16_t exponent = -1; // the pattern of 0.0, also used for NaN
    if (std::isinf(v)) {
        // When read back, this mantissa with exponent 32767 overflows in ldexp to an infinity of
        // the same sign.
        mantissa = v > 0 ? (int64_t{1} << 61) : -(int64_t{1} << 61);
        exponent = std::numeric_limits<int16_t>::max();
    } else if (!std::isnan(v)) {
        int e = 0;
        // For 6.0, f is 0.75 and e is 3, so the mantissa is 3 * 2^60 and the stored exponent 2.
        const double f = std::frexp(v, &e);
        // |f| < 1, so f * 2^62 fits in 63 bits and is exact (53 significant bits).
        mantissa = static_cast<int64_t>(std::ldexp(f, 62));
        exponent = static_cast<int16_t>(e - 1);
    }
    WriteInt64(s, mantissa);
    return WriteInt16(s, exponent);
}

TBaseStream& ReadDouble(TBaseStream& s, double& v) {
    const int64_t mantissa = ReadInt64(s);
    const int exponent = ReadInt16(s);
    // Undoes WriteDouble: 3 * 2^60 * 2^(2 - 61) is 6.0 again. A mantissa of 0 gives 0.0, so a NaN
    // comes back as 0.0.
    v = std::ldexp(static_cast<double>(mantissa), exponent - 61);
    return s;
}

double ReadDouble(TBaseStream& s) {
    double v = 0;
    ReadDouble(s, v);
    return v;
}

TBaseStream& WriteString(TBaseStream& s, const std::string& v) {
    WriteUInt32(s, static_cast<uint32_t>(v.size()));
    s.PutBytes(reinterpret_cast<const uint8_t*>(v.data()), v.size());
    return s;
}

TBaseStream& ReadString(TBaseStream& s, std::string& v) {
    const uint32_t count = ReadUInt32(s);
    // Grow by chunks as the bytes arrive: the count comes from the data.
    constexpr size_t Chunk = 65536;
    v.clear();
    size_t remaining = count;
    while (remaining > 0) {
        // A count of 150000 arrives as 65536, 65536 and 18928 bytes. A false count of four billion
        // costs at most one chunk more than the data really holds.
        const size_t step = std::min(remaining, Chunk);
        const size_t old = v.size();
        v.resize(old + step);
        const size_t got = s.GetBytes(reinterpret_cast<uint8_t*>(v.data() + old), step);
        if (got != step) {
            // Leaves v with just the bytes that did arrive.
            v.resize(old + got);
            ThrowReadPastEnd();
        }
        remaining -= step;
    }
    return s;
}

std::string ReadString(TBaseStream& s) {
    std::string v;
    ReadString(s, v);
    return v;
}

TBaseStream& WriteSignature(TBaseStream& s, std::string_view text) {
    s.PutBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return s;
}

TBaseStream& ReadSignature(TBaseStream& s, std::string_view expected) {
    for (const char c : expected) {
        // A signature is stored without length or end mark, so the expected text decides how many
        // bytes are taken. After a mismatch the stream stands just past the differing byte.
        if (ReadByte(s) != static_cast<uint8_t>(c))
            throw std::runtime_error("Unknown data format signature");
    }
    return s;
}

TBaseStream& WriteVersion(TBaseStream& s, uint32_t version) {
    return WriteUInt32(s, version);
}

uint32_t ReadVersion(TBaseStream& s, uint32_t highest) {
    const uint32_t v = ReadUInt32(s);
    if (v > highest) throw std::runtime_error("Unknown data format version");
    return v;
}

uint32_t ReadVersionNumber(TBaseStream& s) {
    return ReadUInt32(s);
}

// Lets a reader test a count taken from the data before making room for it; nothing is consumed.
void CheckBytesLeft(const TBaseStream& s, uint64_t count) {
    if (static_cast<uint64_t>(s.BytesLeft()) < count) ThrowReadPastEnd();
}

// ---- pointer fields -----------------------------------------------------------------

std::string PtrFieldSignature(std::string_view typeText) {
    std::string s = "TPtr<";
    s.append(typeText);
    s.push_back('>');
    return s;
}

namespace serial_detail {

int64_t FindRef(const TBaseStream& s, const TSerial* object) {
    const auto& table = s.RefTable();
    // Objects are matched by address, so two equal but separate objects each get an entry. The
    // search is linear, so each pointer written costs more as the table grows.
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].Ptr.get() == object) return static_cast<int64_t>(i);
    return -1;
}

void WritePtrField(TBaseStream& s, const TPtr<TSerial>& p, const std::string& signature) {
    WriteSignature(s, signature);
    // The first byte is 1 for null and 0 for an object. For an object a second byte follows: 0
    // when its record comes next, 1 when a table index does.
    if (!p) {
        WriteByte(s, 1);
        return;
    }
    WriteByte(s, 0);
    const int64_t found = FindRef(s, p.get());
    if (found < 0) {
        auto& table = s.RefTable();
        const size_t slot = table.size();
        // Listed before its record is written, so an object that leads back to itself finds its
        // own entry instead of recursing without end. It also gives an outer object a lower index
        // than those first met inside it.
        table.push_back({p, signature});
        WriteByte(s, 0);
        try {
            p->Write(s);
        } catch (...) {
            // Drops this entry and those its nested objects added, so no later field refers to a
            // record that was not finished.
            if (table.size() > slot) table.resize(slot);
            throw;
        }
        return;
    }
    // An object first written through a field of one type cannot be referred to through another;
    // ReadPtrHeader makes the same check.
    if (s.RefTable()[static_cast<size_t>(found)].Signature != signature)
        throw std::runtime_error("Signature mismatch.");
    WriteByte(s, 1);
    WriteUInt32(s, static_cast<uint32_t>(found));
}

// Returns 0 for null, 1 when the object's record comes next and is left for the caller to read,
// and 2 when ref now holds an object from the table. ref is untouched in the first two cases.
int ReadPtrHeader(TBaseStream& s, const std::string& signature, TPtr<TSerial>& ref) {
    ReadSignature(s, signature);
    if (ReadByte(s) != 0) return 0;
    if (ReadByte(s) == 0) return 1;
    const uint32_t index = ReadUInt32(s);
    const auto& table = s.RefTable();
    if (index >= table.size()) throw std::runtime_error("Reference not found.");
    if (table[index].Signature != signature) throw std::runtime_error("Signature mismatch.");
    ref = table[index].Ptr;
    return 2;
}

} // namespace serial_detail
