#pragma once
// Bytes written as hex dumps in tests, and the small pieces of Standard MIDI Files built from them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hexbytes {

using Bytes = std::vector<uint8_t>;

// "4D 54 68 64" -> bytes; anything that is not a hex digit separates, and "#" or "//" starts a
// comment that runs to the end of the line:
//     4D 54 68 64 00 00 00 06   // MThd, length 6
inline Bytes Hex(const std::string& text) {
    Bytes out;
    int high = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '#' || (c == '/' && i + 1 < text.size() && text[i + 1] == '/')) {
            while (i < text.size() && text[i] != '\n')
                ++i;
            continue;
        }
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else
            continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

// Bytes [from, to) as "4D 54 68 64".
inline std::string ToHex(const Bytes& bytes, size_t from = 0, size_t to = SIZE_MAX) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (size_t i = from; i < bytes.size() && i < to; ++i) {
        if (i > from) out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A big-endian value of the given width in bytes.
inline Bytes Be(uint32_t value, int width) {
    Bytes out;
    for (int i = width - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return out;
}

// A variable-length quantity, as deltas and lengths are written.
inline Bytes VarLen(uint32_t value) {
    Bytes out;
    for (int shift = 28; shift > 0; shift -= 7) {
        if (value >> shift) out.push_back(static_cast<uint8_t>(0x80 | ((value >> shift) & 0x7F)));
    }
    out.push_back(static_cast<uint8_t>(value & 0x7F));
    return out;
}

// Header chunk with length 6: format, track count, division.
inline Bytes MThd(uint16_t format, uint16_t tracks, uint16_t division) {
    return Hex("4D 54 68 64 00 00 00 06") + Be(format, 2) + Be(tracks, 2) + Be(division, 2);
}

inline Bytes MTrk(const Bytes& body) {
    return Hex("4D 54 72 6B") + Be(static_cast<uint32_t>(body.size()), 4) + body;
}

inline const Bytes Eot = Hex("00 FF 2F 00");

} // namespace hexbytes
