#pragma once
// Track bodies of note-ons at tick 0 that are all held at once, for the reading-cost test and
// benchmark: the same notes either on keys a fixed multiplicative hash would crowd into one run of
// its table, or on keys in plain order.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace heldnotes {

// `count` note-ons at delta 0 over as many tracks as it takes, each body left open for the caller
// to end. Crowded: on the (file track, key, channel) triples whose multiplicative home
// ((track << 11 | key << 4 | channel) * 0x9E3779B1 >> 27 == 0) lies in the first 32nd of a table
// of any size, the worst case of a fixed hash with linear probing; plain: as many notes on each
// track, on its channels and keys in order.
inline std::vector<std::vector<uint8_t>> HeldNotesTracks(uint32_t count, bool crowded) {
    std::vector<std::vector<uint8_t>> tracks;
    for (uint32_t track = 0, left = count; left > 0; ++track) {
        std::vector<std::pair<uint8_t, uint8_t>> crowd; // channel, key
        for (uint32_t channel = 0; channel < 16; ++channel)
            for (uint32_t key = 0; key < 128; ++key)
                if (((track << 11 | key << 4 | channel) * 0x9E3779B1u) >> 27 == 0)
                    crowd.emplace_back(channel, key);
        const size_t taken = std::min<size_t>(crowd.size(), left);
        left -= static_cast<uint32_t>(taken);
        std::vector<uint8_t> body;
        int status = -1;
        for (size_t i = 0; i < taken; ++i) {
            const auto [channel, key] =
                crowded ? crowd[i] : std::pair<uint8_t, uint8_t>(i / 128, i % 128);
            body.push_back(0);
            if (status != channel) body.push_back(static_cast<uint8_t>(0x90 | channel));
            status = channel;
            body.push_back(key);
            body.push_back(100);
        }
        tracks.push_back(std::move(body));
    }
    return tracks;
}

} // namespace heldnotes
