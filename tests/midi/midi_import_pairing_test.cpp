// The import's note pairing: its memory follows the notes sounding, not the track count, and it
// pairs exactly as one slot per (file track, key, channel) would.
//
// This program counts every allocation of its own (the replaced operator new below), so a test
// can put a ceiling on what the import holds at once and read its peak.

#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <new>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/note_container.h"
#include "midi/midi_import.h"
#include "midi/midi_parser.h"
#include "support/hex_bytes.h"

namespace {

std::atomic<size_t> LiveBytes{0};
std::atomic<size_t> PeakBytes{0};
std::atomic<size_t> Ceiling{SIZE_MAX}; // allocations beyond it fail while set

void* Allocate(size_t size, size_t alignment) {
    const size_t live = LiveBytes.load(std::memory_order_relaxed);
    if (live + size > Ceiling.load(std::memory_order_relaxed)) return nullptr;
    void* p = alignment > alignof(std::max_align_t)
                  ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                  : std::malloc(size ? size : 1);
    if (!p) return nullptr;
    const size_t now = LiveBytes.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) +
                       malloc_usable_size(p);
    size_t peak = PeakBytes.load(std::memory_order_relaxed);
    while (now > peak && !PeakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    return p;
}

void Release(void* p) {
    if (!p) return;
    LiveBytes.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}

void* AllocateOrThrow(size_t size, size_t alignment) {
    void* p = Allocate(size, alignment);
    if (!p) throw std::bad_alloc();
    return p;
}

// The peak of the bytes held at once while `run` runs, with allocations beyond `ceiling` failing.
template <class F> size_t PeakWhile(size_t ceiling, F run) {
    PeakBytes = LiveBytes.load();
    const size_t base = LiveBytes.load();
    Ceiling = base + ceiling;
    run();
    Ceiling = SIZE_MAX;
    return PeakBytes.load() - base;
}

} // namespace

void* operator new(size_t size) {
    return AllocateOrThrow(size, 0);
}
void* operator new[](size_t size) {
    return AllocateOrThrow(size, 0);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size, 0);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size, 0);
}
void* operator new(size_t size, std::align_val_t a) {
    return AllocateOrThrow(size, static_cast<size_t>(a));
}
void* operator new[](size_t size, std::align_val_t a) {
    return AllocateOrThrow(size, static_cast<size_t>(a));
}
void operator delete(void* p) noexcept {
    Release(p);
}
void operator delete[](void* p) noexcept {
    Release(p);
}
void operator delete(void* p, size_t) noexcept {
    Release(p);
}
void operator delete[](void* p, size_t) noexcept {
    Release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    Release(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
    Release(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
    Release(p);
}

namespace {

using hexbytes::Bytes;
using hexbytes::Hex;
using hexbytes::operator+;

std::string TempPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/midi_import_pairing_test_" +
           std::to_string(::getpid()) + "_" + name;
}

struct TempFile {
    TempFile(const std::string& name, const Bytes& bytes) : path(TempPath(name)) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    ~TempFile() { std::remove(path.c_str()); }
    std::string path;
};

// start end key-index level program track channel, in the container's order
using NoteValues = std::tuple<uint32_t, uint32_t, int, int, int, int, int>;

std::vector<NoteValues> NotesOf(const TNotes& notes) {
    std::vector<NoteValues> out;
    for (int i = 0; i < notes.Notes().Size(); ++i) {
        const TNote* n = notes.Notes()[i];
        out.emplace_back(n->Time(), n->EndTime(), n->Key, n->Level, n->Program, n->Track,
                         n->Channel);
    }
    return out;
}

void PutBe(Bytes& out, uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

Bytes Header(uint16_t format, uint16_t tracks, uint16_t division) {
    Bytes out = Hex("4D 54 68 64 00 00 00 06");
    PutBe(out, format, 2);
    PutBe(out, tracks, 2);
    PutBe(out, division, 2);
    return out;
}

void PutTrack(Bytes& out, const Bytes& events) {
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    PutBe(out, static_cast<uint32_t>(events.size()), 4);
    out.insert(out.end(), events.begin(), events.end());
}

} // namespace

// Format 1, 65,535 tracks of one quarter-note middle C each (1.3 MB). A 16 KB table per track
// held to the end of the import took a gigabyte.
TEST(MidiImportPairing, ManyTracksImportInLittleMemoryWithEveryNote) {
    // delta 0 note on 3C 40, delta 60 note off, delta 0 end of track
    const Bytes track = Hex("00 90 3C 40  60 80 3C 00  00 FF 2F 00");
    Bytes file = Header(1, 65535, 0x60);
    for (int t = 0; t < 65535; ++t)
        PutTrack(file, track);
    ASSERT_EQ(file.size(), 14u + 65535u * 20u);
    const TempFile many("many.mid", file);

    TNotes one;
    {
        const TempFile single("single.mid",
                              Header(0, 1, 0x60) + Hex("4D 54 72 6B 00 00 00 0C") + track);
        ASSERT_EQ(LoadMidiFile(one, single.path), 0);
        ASSERT_EQ(one.NoteCount(), 1);
    }
    const NoteValues alone = NotesOf(one)[0];

    TNotes notes;
    int code = -1;
    const size_t peak = PeakWhile(64u << 20, [&] { code = LoadMidiFile(notes, many.path); });
    ASSERT_EQ(code, 0) << "the import failed under a 64 MB ceiling";
    std::printf("peak of the 65,535-track import: %zu KB\n", peak / 1024);
    EXPECT_LT(peak, size_t{64} << 20);

    // Every track's note, all alike but for the track (file track j on track (j-1) mod 255 + 1,
    // file track 0 after the last): 257 notes on each of the 255 tracks.
    ASSERT_EQ(notes.NoteCount(), 65535);
    std::map<int, int> perTrack;
    for (const NoteValues& n : NotesOf(notes)) {
        NoteValues same = n;
        std::get<5>(same) = std::get<5>(alone);
        ASSERT_EQ(same, alone);
        ++perTrack[std::get<5>(n)];
    }
    ASSERT_EQ(perTrack.size(), 255u);
    for (const auto& [number, count] : perTrack)
        EXPECT_EQ(count, 257) << "track " << number;
}

namespace {

// The pairing as one slot per (file track, key, channel): the notes in the order the import
// makes them. Level and times as the import computes them.
std::vector<NoteValues> SlotPairing(const std::string& path) {
    MIDIParser::TMidiParser parser;
    EXPECT_EQ(parser.LoadFile(path), MIDIParser::ResultOk);
    struct Slot {
        uint32_t start;
        int level;
        int program;
    };
    const uint32_t trackCount = parser.TrackCount();
    auto samples = [](uint64_t ms) {
        return static_cast<uint32_t>(std::min<uint64_t>(ms * 22050 / 1000, 0xFFFFFFFFu));
    };
    auto number = [&](uint32_t j) {
        return static_cast<int>((j >= 1 ? j - 1 : trackCount - 1) % 255 + 1);
    };
    std::map<std::tuple<uint32_t, int, int>, Slot> slots; // ordered: track, key, channel
    std::vector<int> programs(16, 0);
    TNotes made;
    MIDIParser::TMidiEvent event;
    while (parser.ReadEvent(event) == MIDIParser::ResultOk) {
        const int kind = event.Status & 0xF0;
        const int channel = event.Status & 0x0F;
        if (kind == 0xC0) programs[static_cast<size_t>(channel)] = event.Data1 & 0x7F;
        if (kind != 0x80 && kind != 0x90) continue;
        const auto id =
            std::make_tuple(static_cast<uint32_t>(event.Track), event.Data1 & 0x7F, channel);
        const uint32_t t = samples(parser.CurrentTime());
        if (auto held = slots.find(id); held != slots.end()) {
            made.AddNote(held->second.start, t, static_cast<uint8_t>((std::get<1>(id) & 0x7F) - 24),
                         held->second.level, static_cast<uint8_t>(held->second.program),
                         static_cast<uint8_t>(number(std::get<0>(id))),
                         static_cast<uint8_t>(channel + 1));
            slots.erase(held);
        }
        const int velocity = event.Data2 & 0x7F;
        if (kind == 0x90 && velocity != 0)
            slots[id] =
                Slot{t, (velocity * 693 - 88026) / 30, programs[static_cast<size_t>(channel)]};
    }
    const uint32_t end = samples(parser.LastTime());
    for (const auto& [id, slot] : slots)
        made.AddNote(slot.start, end, static_cast<uint8_t>((std::get<1>(id) & 0x7F) - 24),
                     slot.level, static_cast<uint8_t>(slot.program),
                     static_cast<uint8_t>(number(std::get<0>(id))),
                     static_cast<uint8_t>(std::get<2>(id) + 1));
    return NotesOf(made);
}

// Tracks of random channel events over few keys, so that many notes sound at once (the table
// grows, keys collide), notes are retriggered, ended twice, ended by velocity 0 and left sounding.
Bytes RandomFile(std::mt19937& random, uint16_t tracks) {
    Bytes file = Header(1, tracks, 96);
    for (uint16_t t = 0; t < tracks; ++t) {
        Bytes events;
        const int count = static_cast<int>(random() % 400);
        for (int i = 0; i < count; ++i) {
            events.push_back(static_cast<uint8_t>(random() % 4 == 0 ? random() % 40 : 0)); // delta
            const uint8_t channel = static_cast<uint8_t>(random() % 3);
            const uint8_t key = static_cast<uint8_t>(24 + random() % 40);
            switch (random() % 8) {
            case 0:
                events.insert(events.end(), {static_cast<uint8_t>(0xC0 | channel),
                                             static_cast<uint8_t>(random() % 128)});
                break;
            case 1:
                events.insert(events.end(), {static_cast<uint8_t>(0x90 | channel), key, 0});
                break;
            case 2:
            case 3:
                events.insert(events.end(), {static_cast<uint8_t>(0x80 | channel), key, 0x40});
                break;
            default:
                events.insert(events.end(), {static_cast<uint8_t>(0x90 | channel), key,
                                             static_cast<uint8_t>(1 + random() % 127)});
            }
        }
        events.insert(events.end(), {0x00, 0xFF, 0x2F, 0x00});
        PutTrack(file, events);
    }
    return file;
}

} // namespace

TEST(MidiImportPairing, PairsAsOneSlotPerTrackKeyAndChannel) {
    std::mt19937 random(14);
    for (int round = 0; round < 60; ++round) {
        const uint16_t tracks = static_cast<uint16_t>(1 + random() % (round < 50 ? 8 : 300));
        const TempFile file("random.mid", RandomFile(random, tracks));
        TNotes notes;
        ASSERT_EQ(LoadMidiFile(notes, file.path), 0);
        const std::vector<NoteValues> expected = SlotPairing(file.path);
        ASSERT_EQ(NotesOf(notes), expected) << "round " << round << ", " << tracks << " tracks";
    }
}
