/*
 * Builds the two tables that let attributes be copied and compared by index instead of by field
 * name. The order of the rows is the meaning of TLongAttribute and TByteAttribute: a row moved or
 * inserted here without the same change there makes a flag act on another attribute.
 */
#include "noteeditor/attribute_tables.h"

#include <algorithm>
#include <cstdint>

generalizator<TSimpleNote, uint32_t> MakeLongAttributes() {
    using P = set_get_pair<TSimpleNote, uint32_t>;
    return generalizator<TSimpleNote, uint32_t>({
        P{[](TSimpleNote& n, uint32_t v) { n.SetTime(v); },
          [](const TSimpleNote& n) { return n.Time(); }},
        // A duration longer than the time left ends at the last time, never wraps to before the
        // onset: the clip to the piece then cuts it.
        P{[](TSimpleNote& n, uint32_t v) {
              // The length counts from the copy's present onset, and the sum is made in 64 bits:
              // onset 4294967000 with length 1000 ends at 4294967295, where 32 bits would give
              // 704.
              n.SetEnd(static_cast<uint32_t>(
                  std::min<uint64_t>(uint64_t{n.OnsetTime()} + v, 0xFFFFFFFFu)));
          },
          [](const TSimpleNote& n) { return n.Length(); }},
        P{[](TSimpleNote& n, uint32_t v) { n.Level = static_cast<int32_t>(v); },
          [](const TSimpleNote& n) { return static_cast<uint32_t>(n.Level); }},
    });
}

generalizator<TSimpleNote, uint8_t> MakeByteAttributes() {
    using P = set_get_pair<TSimpleNote, uint8_t>;
    return generalizator<TSimpleNote, uint8_t>({
        P{[](TSimpleNote& n, uint8_t v) { n.SetKey(v); },
          [](const TSimpleNote& n) { return n.Key; }},
        P{[](TSimpleNote& n, uint8_t v) { n.Channel = v; },
          [](const TSimpleNote& n) { return n.Channel; }},
        P{[](TSimpleNote& n, uint8_t v) { n.SetTrack(v); },
          [](const TSimpleNote& n) { return n.Track; }},
        P{[](TSimpleNote& n, uint8_t v) { n.Program = v; },
          [](const TSimpleNote& n) { return n.Program; }},
    });
}
