// The reader against a plain model of its reading rules: every read decodes the next delta of
// every live track and takes the smallest (tick, track); the checking pass reads that merged
// stream through and builds the tempo map from it. The reader gets the same results with a
// tournament tree, a per-track checking pass and exact reciprocal divisions, so random files
// (many of them broken) must load, fail, and read exactly as the model says.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "midi/midi_parser.h"

using namespace MIDIParser;

namespace {

using Bytes = std::vector<uint8_t>;

// Holds one event as the model decodes it. Channel messages have no data block, so their Length
// stays 0 and their Offset stays -1.
struct TModelEvent {
    int32_t Track = 0;
    uint8_t Status = 0, Data1 = 0, Data2 = 0;
    uint32_t Length = 0;
    int64_t Offset = -1; // of the data within the image
    uint32_t Tick = 0, Ms = 0;
};

// Call Parse once, then Next until it returns something other than 0; Rewind starts the stream
// over. The codes are compared directly with the parser's: 0 is an event or a good load, 2 a
// broken file, 3 the end of all tracks, 4 the limit. The image is held by reference and must
// outlive the model.
class TModelReader {
public:
    explicit TModelReader(const Bytes& image) : image_(image) {}

    // Code of the load; on success the tempo map and the last tick.
    uint8_t Parse() {
        if (image_.size() < 8 || std::memcmp(image_.data(), "MThd", 4) != 0) return 2;
        const uint32_t h = Be32(4);
        // At least 6 header bytes must lie inside the image, which keeps the reads at offsets 10
        // and 12 in bounds.
        if (h < 6 || h > image_.size() - 8) return 2;
        const uint32_t count = Be16(10);
        const uint32_t division = Be16(12);
        if (division & 0x8000) {
            smpte_ = true;
            // The high byte is a negative frame rate: 0xE7 is -25, so 25 fps. Negating as int lets
            // 0x80 become 128.
            int fps = -static_cast<int>(static_cast<int8_t>(division >> 8));
            if (fps == 29) fps = 30;
            ticksPerSecond_ = static_cast<uint32_t>(fps) * (division & 0xFF);
            if (ticksPerSecond_ == 0) ticksPerSecond_ = 100;
        } else {
            // Ticks times microseconds per quarter, divided by this, gives milliseconds: 96 ticks
            // x 500000 / 96000 = 500.
            divisor_ = division == 0 ? 120000 : division * 1000;
        }
        uint64_t position = 8 + uint64_t{h};
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t left = image_.size() - position;
            if (left < 8 || std::memcmp(&image_[position], "MTrk", 4) != 0) return 2;
            const uint32_t length = Be32(position + 4);
            // Keeps position within the image, so the subtraction that gives left cannot wrap on
            // the next turn.
            if (length > left - 8) return 2;
            // Left and Position get their real values from the Rewind below.
            tracks_.push_back({0, 0, 0, false, static_cast<uint32_t>(position + 8), length, 0});
            position += 8 + uint64_t{length};
        }
        Rewind();
        TModelEvent e;
        uint8_t code;
        while ((code = Next(e, false)) == 0) {
            if (e.Status != 0xFF || e.Data1 != 0x51) continue;
            // Next itself accepts a tempo event of any length that fits its chunk; it is the load
            // that refuses it.
            if (e.Length != 3) return 2;
            // A first tempo after tick 0 needs an entry for the stretch before it, at the default
            // 500000.
            if (Map.empty() && e.Tick > 0) Map.push_back({0, 0, 500000});
            TTempoPoint point{e.Tick, 0, Be24(static_cast<uint64_t>(e.Offset))};
            if (!Map.empty()) {
                const TTempoPoint& p = Map.back();
                // Exact is the undivided sum of ticks x microseconds, so the truncation in Ms does
                // not build up from entry to entry. Two tempos at one tick get the same Exact and
                // both stay in the map.
                point.Exact = p.Exact + uint64_t{e.Tick - p.Tick} * p.Microseconds;
                point.Ms = static_cast<uint32_t>(point.Exact / divisor_);
            }
            Map.push_back(point);
        }
        if (Map.empty()) Map.push_back({0, 0, 500000});
        // Must come before Rewind, which sets currentTick_ to 0.
        LastTick = currentTick_;
        Rewind();
        // An event at tick 0xFFFFFFFF gives code 4 under the default limit, and that counts as a
        // good load just like the end of all tracks.
        return code == 3 || code == 4 ? 0 : code;
    }

    uint32_t TicksToMs(uint32_t tick) const {
        if (smpte_) return static_cast<uint32_t>(uint64_t{tick} * 1000 / ticksPerSecond_);
        TTempoPoint entry{0, 0, 500000};
        // Entries are in tick order, so the last match is in force, and of two entries at the same
        // tick the later wins.
        for (const TTempoPoint& p : Map)
            if (p.Tick <= tick) entry = p;
        return static_cast<uint32_t>(
            (entry.Exact + uint64_t{tick - entry.Tick} * entry.Microseconds) / divisor_);
    }

    // The tempo state goes back together with the tracks; otherwise a second pass would time its
    // first events with the last tempo of the pass before.
    void Rewind() {
        for (TTrack& t : tracks_) {
            t.Tick = 0;
            t.Left = t.Length;
            t.Position = t.Start;
            t.Running = 0;
            t.Ended = false;
        }
        currentTick_ = 0;
        ended_ = false;
        tempoExact_ = 0;
        tempoTick_ = 0;
        tempoUs_ = 500000;
    }

    // Decodes the next delta of each live track without consuming it, then consumes only from the
    // chosen track. Code 4 leaves the tracks untouched, so a later call with a higher limit goes
    // on from the same place.
    uint8_t Next(TModelEvent& e, bool withMs, uint32_t limit = 0xFFFFFFFFu) {
        if (ended_) return 3;
        int best = -1;
        uint64_t bestTick = 0;
        std::vector<uint32_t> used(tracks_.size());
        for (size_t t = 0; t < tracks_.size(); ++t) {
            const TTrack& c = tracks_[t];
            if (c.Ended) continue;
            uint32_t delta = 0;
            used[t] = ReadVarLen(&image_[c.Position], c.Left, delta);
            // A delta that runs out fails the read even when another track's event is due first.
            if (used[t] == 0) return 2;
            const uint64_t next = uint64_t{c.Tick} + delta;
            if (next > 0xFFFFFFFFu) return 2;
            // The strict comparison leaves a tie with the lower track index.
            if (best < 0 || next < bestTick) {
                best = static_cast<int>(t);
                bestTick = next;
            }
        }
        if (best < 0) {
            ended_ = true;
            return 3;
        }
        // The limit is exclusive, and it is tested after all deltas, so a bad delta takes
        // precedence over it.
        if (bestTick >= limit) return 4;
        TTrack& c = tracks_[static_cast<size_t>(best)];
        c.Position += used[static_cast<size_t>(best)];
        c.Left -= used[static_cast<size_t>(best)];
        // Three bytes must remain, so p[0] to p[2] can be read below without further checks, and
        // Left - 2 cannot wrap.
        if (c.Left < 3) return 2;
        c.Tick = static_cast<uint32_t>(bestTick);
        currentTick_ = c.Tick;
        const uint8_t* p = &image_[c.Position];
        const auto two = [](uint8_t s) { return (s & 0xF0) != 0xC0 && (s & 0xF0) != 0xD0; };
        e = TModelEvent{};
        uint32_t size;
        // Under running status p[0] is already the first data byte, so the event is one byte
        // shorter than with its own status.
        if (p[0] < 0x80) {
            if (c.Running == 0) return 2;
            e.Status = c.Running;
            e.Data1 = p[0];
            e.Data2 = two(c.Running) ? p[1] : 0;
            size = two(c.Running) ? 2 : 1;
        } else if (p[0] < 0xF0) {
            c.Running = p[0];
            e.Status = p[0];
            e.Data1 = p[1];
            e.Data2 = two(p[0]) ? p[2] : 0;
            size = two(p[0]) ? 3 : 2;
        } else {
            // Meta and system exclusive events cancel running status; a data byte right after one
            // fails the read.
            c.Running = 0;
            uint32_t header;
            if (p[0] == 0xFF) {
                e.Data1 = p[1];
                header = 2;
                // The End of Track event is still returned; later calls skip the track, so bytes
                // after it in the chunk are not read.
                if (p[1] == 0x2F) c.Ended = true;
            } else if (p[0] == 0xF0 || p[0] == 0xF7) {
                header = 1;
            } else {
                return 2;
            }
            uint32_t length = 0;
            const uint32_t bytes = ReadVarLen(p + header, c.Left - 2, length);
            // Summed in 64 bits, because a length near 0xFFFFFFFF would wrap in 32 and seem to
            // fit.
            if (bytes == 0 || uint64_t{header} + bytes + length > c.Left) return 2;
            e.Status = p[0];
            e.Length = length;
            e.Offset = c.Position + header + bytes;
            size = header + bytes + length;
        }
        c.Position += size;
        c.Left -= size;
        e.Track = best;
        e.Tick = currentTick_;
        if (withMs) {
            // Times are exact sums of ticks x microseconds, divided once.
            const uint64_t exact = tempoExact_ + uint64_t{e.Tick - tempoTick_} * tempoUs_;
            e.Ms = smpte_ ? static_cast<uint32_t>(uint64_t{e.Tick} * 1000 / ticksPerSecond_)
                          : static_cast<uint32_t>(exact / divisor_);
            if (e.Status == 0xFF && e.Data1 == 0x51 && e.Length == 3) {
                // The tempo event is timed with the old tempo; the new one counts from its tick
                // on.
                tempoExact_ = exact;
                tempoTick_ = e.Tick;
                tempoUs_ = Be24(static_cast<uint64_t>(e.Offset));
            }
        }
        return 0;
    }

    std::vector<TTempoPoint> Map;
    uint32_t LastTick = 0;

private:
    // Tick is the absolute tick of the track's last event, Left the bytes from Position to the end
    // of the chunk, and Running 0 means no status to repeat.
    struct TTrack {
        uint32_t Tick, Left;
        uint8_t Running;
        bool Ended;
        uint32_t Start, Length, Position;
    };
    // None of the Be readers checks bounds; callers establish first that the bytes exist.
    uint32_t Be16(uint64_t at) const { return (uint32_t{image_[at]} << 8) | image_[at + 1]; }
    uint32_t Be24(uint64_t at) const { return (Be16(at) << 8) | image_[at + 2]; }
    uint32_t Be32(uint64_t at) const { return (Be16(at) << 16) | Be16(at + 2); }

    const Bytes& image_;
    std::vector<TTrack> tracks_;
    bool smpte_ = false, ended_ = false;
    uint32_t ticksPerSecond_ = 100, divisor_ = 120000, currentTick_ = 0;
    uint64_t tempoExact_ = 0;
    uint32_t tempoTick_ = 0, tempoUs_ = 500000;
};

// Random files: channel messages with and without running status, tempo events (some with a bad
// length), system exclusive, other meta events, stray status bytes, huge and wrapping deltas,
// missing End of Track and cut chunks.
class TFileMaker {
public:
    explicit TFileMaker(uint32_t seed) : random_(seed) {}

    Bytes File() {
        Bytes f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, static_cast<uint8_t>(Pick(3))};
        const int tracks = Pick(3) == 0 ? Pick(40) : Pick(5);
        // Files of many tracks load only when every track is sound: make those clean, so the
        // merge of many tracks is read through and not only failed.
        clean_ = tracks > 16 || Pick(4) == 0;
        f.push_back(0);
        f.push_back(static_cast<uint8_t>(tracks));
        // A quarter of the files get an SMPTE division. Only the low 16 bits of the random value
        // are written.
        const uint32_t division = Pick(4) == 0    ? (0x8000 | random_())
                                  : Pick(10) == 0 ? 0
                                                  : Pick(1000);
        f.push_back(static_cast<uint8_t>(division >> 8));
        f.push_back(static_cast<uint8_t>(division));
        for (int t = 0; t < tracks; ++t) {
            const Bytes body = Track();
            f.insert(f.end(), {'M', 'T', 'r', 'k'});
            for (int shift = 24; shift >= 0; shift -= 8)
                f.push_back(static_cast<uint8_t>(body.size() >> shift));
            f.insert(f.end(), body.begin(), body.end());
        }
        return f;
    }

    // Needs n above 0. A plain remainder of the engine's output gives the same files with any
    // standard library, which the standard distributions do not promise.
    uint32_t Pick(uint32_t n) { return random_() % n; }
    uint32_t Tick() { return Pick(2) ? Pick(2000) : random_(); }

private:
    // Collects 7-bit groups from the low end and writes them in reverse, with bit 7 set on all but
    // the last: 200 becomes 81 48. Zero still gives one byte.
    static void Vlq(Bytes& b, uint32_t v) {
        uint8_t groups[5];
        int n = 0;
        do {
            groups[n++] = v & 0x7F;
            v >>= 7;
        } while (v);
        while (n--)
            b.push_back(static_cast<uint8_t>(groups[n] | (n ? 0x80 : 0)));
    }

    Bytes Track() {
        Bytes b;
        const uint32_t events = Pick(12);
        for (uint32_t i = 0; i < events; ++i) {
            // Two thirds of the ordinary deltas are 0, so many events share a tick and the track
            // order decides.
            uint32_t delta = Pick(10) == 0 && !clean_ ? static_cast<uint32_t>(random_())
                             : Pick(3)                ? 0
                                                      : Pick(300);
            // From tick 0 this lands exactly on the largest limit; from any later tick it passes
            // 32 bits and the file is refused.
            if (Pick(40) == 0 && !clean_) delta = 0xFFFFFFFFu;
            Vlq(b, delta);
            uint32_t kind = Pick(18);
            // Clean tracks swap running status, early End of Track and stray status bytes for
            // plain channel or system exclusive events.
            if (clean_ && (kind >= 6 && kind < 9)) kind = 0;
            if (clean_ && kind >= 16) kind = 12;
            if (kind < 6) {
                const uint8_t status = static_cast<uint8_t>(0x80 | Pick(0x70));
                b.push_back(status);
                b.push_back(static_cast<uint8_t>(Pick(128)));
                // The mask matches both 0xC0 and 0xD0, whose messages have one data byte.
                if ((status & 0xE0) != 0xC0) b.push_back(static_cast<uint8_t>(Pick(128)));
            } else if (kind < 9) { // running status, legal or not
                // After a one-byte status the second byte here is read as the next delta, which
                // shifts all that follows.
                b.push_back(static_cast<uint8_t>(Pick(128)));
                b.push_back(static_cast<uint8_t>(Pick(128)));
            } else if (kind < 12) {
                const uint32_t length = Pick(8) || clean_ ? 3 : Pick(5);
                b.insert(b.end(), {0xFF, 0x51, static_cast<uint8_t>(length)});
                for (uint32_t j = 0; j < length; ++j)
                    b.push_back(static_cast<uint8_t>(Pick(256)));
            } else if (kind < 14) {
                b.push_back(Pick(2) ? 0xF0 : 0xF7);
                const uint32_t length = Pick(4);
                Vlq(b, length);
                for (uint32_t j = 0; j < length; ++j)
                    b.push_back(static_cast<uint8_t>(Pick(256)));
            } else if (kind < 16) {
                const uint32_t length = Pick(4);
                // The type can come out as 0x2F, which ends the track early, or as 0x51, which
                // makes a tempo event of 0 to 3 bytes.
                b.insert(b.end(),
                         {0xFF, static_cast<uint8_t>(Pick(0x60)), static_cast<uint8_t>(length)});
                for (uint32_t j = 0; j < length; ++j)
                    b.push_back(static_cast<uint8_t>(Pick(256)));
            } else if (kind < 17) {
                b.insert(b.end(), {0xFF, 0x2F, 0x00});
            } else if (Pick(10) == 0) {
                b.push_back(static_cast<uint8_t>(0xF1 + Pick(14)));
            }
        }
        if (Pick(30) || clean_) b.insert(b.end(), {0x00, 0xFF, 0x2F, 0x00});
        if (Pick(5) == 0) {
            for (uint32_t j = Pick(5); j > 0; --j)
                b.push_back(static_cast<uint8_t>(Pick(256)));
        }
        // The cut comes before File writes the chunk length, so the length agrees with the
        // shortened body. An empty body is left out because Pick(0) would divide by zero.
        if (Pick(60) == 0 && !clean_ && !b.empty()) b.resize(Pick(static_cast<uint32_t>(b.size())));
        return b;
    }

    std::mt19937 random_;
    bool clean_ = false;
};

} // namespace

TEST(MidiReaderModel, RandomFilesReadAsTheModelSays) {
    // The fixed seed makes a file number from a failure message lead to the same file on the next
    // run.
    TFileMaker maker(20240611);
    int loaded = 0, many = 0;
    for (int n = 0; n < 4000; ++n) {
        const Bytes file = maker.File();
        SCOPED_TRACE("file " + std::to_string(n));
        TMidiParser parser;
        TModelReader model(file);
        const uint8_t expected = model.Parse();
        ASSERT_EQ(parser.LoadImage(file), expected);
        if (expected != ResultOk) continue;
        ++loaded;
        if (parser.TrackCount() > 16) ++many;

        ASSERT_EQ(parser.LastTick(), model.LastTick);
        ASSERT_EQ(parser.LastTime(), model.TicksToMs(model.LastTick));
        const auto map = parser.TempoMap();
        ASSERT_EQ(map.size(), model.Map.size());
        for (size_t i = 0; i < map.size(); ++i) {
            EXPECT_EQ(map[i].Tick, model.Map[i].Tick) << i;
            EXPECT_EQ(map[i].Ms, model.Map[i].Ms) << i;
            EXPECT_EQ(map[i].Microseconds, model.Map[i].Microseconds) << i;
        }
        // Read through once without a limit and once with one; the second pass rewinds both.
        for (int pass = 0; pass < 2; ++pass) {
            // The limited pass stops at a tick from 0 to 1999, and 0 stops it before the first
            // event.
            const uint32_t limit = pass == 0 ? NoLimit : maker.Pick(2000);
            for (int read = 0;; ++read) {
                TModelEvent want;
                TMidiEvent got;
                const uint8_t wantCode = model.Next(want, true, limit);
                const uint8_t gotCode = parser.ReadEvent(got, limit);
                ASSERT_EQ(gotCode, wantCode) << "read " << read;
                if (wantCode != ResultOk) break;
                ASSERT_EQ(got.Track, want.Track) << "read " << read;
                ASSERT_EQ(got.Status, want.Status) << "read " << read;
                ASSERT_EQ(got.Data1, want.Data1) << "read " << read;
                ASSERT_EQ(got.Data2, want.Data2) << "read " << read;
                ASSERT_EQ(got.DataLength, want.Length) << "read " << read;
                // Channel messages have no data position to compare: the model's Offset is -1
                // there.
                if (want.Length > 0) {
                    ASSERT_EQ(got.Data - parser.Image().data(), want.Offset) << "read " << read;
                }
                ASSERT_EQ(parser.CurrentTick(), want.Tick) << "read " << read;
                ASSERT_EQ(parser.CurrentTime(), want.Ms) << "read " << read;
            }
            parser.Rewind();
            model.Rewind();
        }
        // These ticks may lie far past the last event, where the last tempo goes on and the result
        // keeps its low 32 bits.
        for (int i = 0; i < 8; ++i) {
            const uint32_t tick = maker.Tick();
            ASSERT_EQ(parser.TicksToMs(tick), model.TicksToMs(tick)) << tick;
        }
    }
    // The mix must keep exercising both loads and the many-track merge.
    EXPECT_GT(loaded, 500);
    EXPECT_GT(many, 50);
}
