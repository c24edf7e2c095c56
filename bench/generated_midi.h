#pragma once
// The generated Standard MIDI File of the file benchmarks: format 1, 16 tracks at 480 ticks per
// quarter and 120 per minute, one voice per track (note-on, then note-on with velocity 0, under
// running status, deltas 0..95 ticks).

#include <cstdint>
#include <random>
#include <vector>

#include "midi/midi_writer.h"

namespace generated_midi {

inline void PutBe(std::vector<uint8_t>& out, uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline void PutTrack(std::vector<uint8_t>& out, uint32_t notes, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> body{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
    for (uint32_t i = 0; i < notes; ++i) {
        const uint8_t key = static_cast<uint8_t>(36 + random() % 48);
        hmid::AppendVarLen(body, random() % 96);
        if (i == 0) body.push_back(0x90);
        body.push_back(key);
        body.push_back(static_cast<uint8_t>(40 + random() % 80));
        hmid::AppendVarLen(body, random() % 96);
        body.push_back(key);
        body.push_back(0);
    }
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    PutBe(out, static_cast<uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
}

// The whole file of `notes` notes, shared out over the tracks.
inline std::vector<uint8_t> File(uint64_t notes) {
    constexpr uint32_t tracks = 16;
    std::vector<uint8_t> content{'M', 'T', 'h', 'd', 0, 0, 0, 6};
    PutBe(content, 1, 2);
    PutBe(content, tracks, 2);
    PutBe(content, 480, 2);
    for (uint32_t t = 0; t < tracks; ++t)
        PutTrack(content, static_cast<uint32_t>(notes / tracks + (t < notes % tracks ? 1 : 0)),
                 1000 + t);
    return content;
}

} // namespace generated_midi
