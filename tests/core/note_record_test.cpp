// The "TNotes" record: exact bytes, rescaling, stored flags, old versions and
// damaged records.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/note_container.h"
#include "core/serial.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Save(TNotes& notes) {
    Bytes data;
    TMemStream s(data);
    notes.Write(s);
    return data;
}

void Load(TNotes& notes, Bytes data) {
    TMemStream s(data);
    notes.Read(s);
}

// Builds a record byte by byte.
struct Record {
    Bytes b;
    Record& Raw(std::initializer_list<uint8_t> bytes) {
        b.insert(b.end(), bytes);
        return *this;
    }
    Record& U32(uint32_t v) {
        return Raw({static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    }
    Record& U8(uint8_t v) { return Raw({v}); }
    Record& Str(const std::string& s) {
        U32(static_cast<uint32_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Record& Header(uint32_t version, uint32_t base, uint32_t count) {
        b.insert(b.end(), {'T', 'N', 'o', 't', 'e', 's'});
        return U32(version).U32(base).U32(count);
    }
    Record& Note(uint32_t start, uint32_t end, uint8_t midiKey, uint32_t flags, uint32_t tag = 0) {
        return U32(start).U32(end).U8(midiKey).U32(0).U8(0).U8(0).U8(1).U32(tag).U32(flags);
    }
    // One unnamed track, no copyright, tempo 120, 4/4 (exponent 2), C major.
    Record& Tail() {
        U32(1).Str("").Str("");
        return Raw({0x3C, 0, 0, 0, 0, 0, 0, 0, 0, 0x06}).U8(4).U8(2).U8(0).U8(0);
    }
};

TEST(NotesRecord, EmptyContainerBytes) {
    TNotes notes;
    const Bytes expected = {
        // clang-format off
        0x54, 0x4E, 0x6F, 0x74, 0x65, 0x73,              // "TNotes"
        0x00, 0x00, 0x00, 0x01,                          // version 1
        0x00, 0x00, 0x56, 0x22,                          // time base 22050
        0x00, 0x00, 0x00, 0x00,                          // no notes
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,  // one track, empty name
        0x00, 0x00, 0x00, 0x00,                          // no copyright
        0x3C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06,  // tempo 120.0
        0x04, 0x02, 0x00, 0x00,                          // 4/4, no sharps, major
        0x00, 0x00, 0x00, 0x00,                          // no bars
        // clang-format on
    };
    EXPECT_EQ(Save(notes), expected);
}

TEST(NotesRecord, OneNoteEntryBytes) {
    TNotes notes;
    notes.AddNote(1000, 5410, 36, 0, 0, 0, 1);
    const Bytes data = Save(notes);
    ASSERT_EQ(data.size(), 72u);
    const Bytes entry(data.begin() + 18, data.begin() + 42);
    const Bytes expected = {
        // clang-format off
        0x00, 0x00, 0x03, 0xE8,  // start 1000
        0x00, 0x00, 0x15, 0x22,  // end 5410
        // clang-format on
        0x3C, // MIDI key 60 = key index 36 + 24
        // clang-format off
        0x00, 0x00, 0x00, 0x00,  // level 0
        0x00, 0x00, 0x01,        // program, track, channel
        0x00, 0x00, 0x00, 0x00,  // tag
        0x00, 0x00, 0x00, 0x0C,  // Sound and Visible
        // clang-format on
    };
    EXPECT_EQ(entry, expected);
    EXPECT_EQ(data[17], 1); // note count
}

TEST(NotesRecord, RoundTripKeepsValuesAndOnlyTheStoredFlags) {
    TNotes src;
    TNote* a = src.AddNote(500, 700, 10, -123, 7, 2, 16);
    a->Tag = 99;
    a->SetFlagWord(TNoteFlags::Selected | TNoteFlags::Deleted | TNoteFlags::Sounding |
                   TNoteFlags::MarkA | TNoteFlags::Sound);
    TNote* b = src.AddNote(100, 900, 250, -1, 200, 0, 255);
    b->SetFlagWord(TNoteFlags::MarkB | TNoteFlags::Visible);
    src.Tracks[1].Name = "Strings";
    src.Copyright = std::string("A\0B", 3);
    src.Tempo = 97.25;
    src.Numerator = 7;
    src.DenominatorExponent = 3;
    src.KeySignature = -5;
    src.Minor = true;
    src.Bars.AddBar(0, 7);
    src.Bars.AddBar(30000, 5);

    TNotes back;
    Load(back, Save(src));
    ASSERT_EQ(back.Notes().Size(), 2);
    const TNote* rb = back.Notes()[0];
    const TNote* ra = back.Notes()[1];
    EXPECT_EQ(rb->Time(), 100u);
    EXPECT_EQ(rb->EndTime(), 900u);
    EXPECT_EQ(rb->Key, 250);
    EXPECT_EQ(rb->Program, 200);
    EXPECT_EQ(rb->Channel, 255);
    EXPECT_EQ(rb->FlagWord(), TNoteFlags::MarkB | TNoteFlags::Visible);
    EXPECT_EQ(ra->Time(), 500u);
    EXPECT_EQ(ra->Level, -123);
    EXPECT_EQ(ra->Track, 2);
    EXPECT_EQ(ra->FlagWord(), TNoteFlags::MarkA | TNoteFlags::Sound);
    EXPECT_EQ(ra->Tag, 0u);
    // Notes count tracks 0..2, the stored list has 3 names: 4 entries.
    ASSERT_EQ(back.Tracks.size(), 4u);
    EXPECT_EQ(back.Tracks[1].Name, "Strings");
    EXPECT_EQ(back.Tracks[2].Count, 1);
    EXPECT_EQ(back.Copyright, src.Copyright);
    EXPECT_EQ(back.Tempo, 97.25);
    EXPECT_EQ(back.Numerator, 7);
    EXPECT_EQ(back.DenominatorExponent, 3);
    EXPECT_EQ(back.KeySignature, -5);
    EXPECT_TRUE(back.Minor);
    EXPECT_EQ(back.Bars, src.Bars);
}

TEST(NotesRecord, ReloadedRecordSavesIdentically) {
    // Equal starts are ordered by identity; re-adding in stored order keeps it.
    TNotes src;
    for (int i = 0; i < 20; ++i)
        src.AddNote(100 * static_cast<uint32_t>(i % 3), 400, static_cast<uint8_t>(i), -i, 0, 0, 1);
    const Bytes first = Save(src);
    TNotes back;
    Load(back, first);
    // Reading leaves one idle track entry past the stored list; the editor
    // trims it when it shows the tracks.
    back.Tracks.TrimIdle();
    EXPECT_EQ(Save(back), first);
}

TEST(NotesRecord, TimeBaseRescalesNotesButNotBars) {
    struct Case {
        uint32_t base, start, end, wantStart, wantEnd;
    };
    const Case cases[] = {
        {44100, 1000, 3000, 500, 1500},
        {11025, 1000, 3000, 2000, 6000},
        {44100, 10, 11, 5, 6}, // both become 5; AddNote makes the end 6
        // the low 32 bits of the product (past the latest time a piece holds it would be left
        // out, as far_times_test shows)
        {1, 200000, 200000, static_cast<uint32_t>(200000ull * 22050), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        Record r;
        r.Header(1, c.base, 1).Note(c.start, c.end, 60, 12).Tail().U32(1).U32(44100).U32(4);
        TNotes notes;
        Load(notes, r.b);
        ASSERT_EQ(notes.Notes().Size(), 1);
        EXPECT_EQ(notes.Notes()[0]->Time(), c.wantStart);
        if (c.wantEnd) {
            EXPECT_EQ(notes.Notes()[0]->EndTime(), c.wantEnd);
        }
        EXPECT_LT(notes.Notes()[0]->Time(), notes.Notes()[0]->EndTime());
        ASSERT_EQ(notes.Bars.size(), 1u);
        EXPECT_EQ(notes.Bars.begin()->first, 44100u);
    }
}

TEST(NotesRecord, StoredKeysAndFlags) {
    struct Case {
        uint8_t midiKey;
        uint32_t packed;
        uint8_t key;
        uint32_t flags;
    };
    const Case cases[] = {
        {24, 12, 0, 0xC0000000u},
        {20, 0, 252, 0},
        {0, 1, 232, TNoteFlags::MarkA},
        {107, 2, 83, TNoteFlags::MarkB},
        {60, 0xFFFFFFFFu, 36,
         TNoteFlags::MarkA | TNoteFlags::MarkB | TNoteFlags::Sound | TNoteFlags::Visible},
    };
    for (const Case& c : cases) {
        Record r;
        r.Header(1, 22050, 1).Note(0, 10, c.midiKey, c.packed, 0x12345678).Tail().U32(0);
        TNotes notes;
        Load(notes, r.b);
        ASSERT_EQ(notes.Notes().Size(), 1);
        EXPECT_EQ(notes.Notes()[0]->Key, c.key) << int(c.midiKey);
        EXPECT_EQ(notes.Notes()[0]->FlagWord(), c.flags) << c.packed;
        EXPECT_EQ(notes.Notes()[0]->Tag, 0u);
    }
}

TEST(NotesRecord, VersionZeroHasNoBars) {
    Record r;
    r.Header(0, 22050, 1).Note(0, 10, 60, 12).Tail();
    r.U32(1).U32(0).U32(4); // bytes after the record are not read
    TNotes notes;
    Bytes data = r.b;
    TMemStream s(data);
    notes.Read(s);
    EXPECT_EQ(notes.Notes().Size(), 1);
    EXPECT_TRUE(notes.Bars.empty());
    EXPECT_EQ(s.Position(), static_cast<int32_t>(r.b.size() - 12));
}

TEST(NotesRecord, NoNotesStillReadsTracksAndSongValues) {
    Record r;
    r.Header(1, 22050, 0).U32(2).Str("One").Str("Two").Str("text");
    r.Raw({0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0}).U8(3).U8(3).U8(0xFE).U8(5).U32(0); // tempo 1.0, 3/8, 2
                                                                                // flats, minor
    TNotes notes;
    Load(notes, r.b);
    EXPECT_TRUE(notes.Notes().Empty());
    ASSERT_EQ(notes.Tracks.size(), 3u);
    EXPECT_EQ(notes.Tracks[1].Name, "Two");
    EXPECT_EQ(notes.Copyright, "text");
    EXPECT_EQ(notes.Tempo, 1.0);
    EXPECT_EQ(notes.KeySignature, -2);
    EXPECT_TRUE(notes.Minor);
}

TEST(NotesRecord, RejectedHeadersLeaveTheContainerUnchanged) {
    struct Case {
        Bytes data;
        const char* error;
    };
    const Case cases[] = {
        {Record().Raw({'T', 'N', 'o', 't', 'e', 'x'}).b, "Unknown data format signature"},
        {Record().Header(2, 22050, 0).Tail().b,
         "Cannot read file: newer or incompatible file format."},
        {Record().Header(0xFFFFFFFFu, 22050, 0).Tail().b,
         "Cannot read file: newer or incompatible file format."},
        {Record().Header(1, 0, 0).Tail().b, "Invalid data format"},
        {Record().Header(1, 22050, 0xFFFFFFFFu).Tail().b, "Invalid data format"},
    };
    for (const Case& c : cases) {
        TNotes notes;
        notes.AddNote(5, 10, 1, 0, 0, 0, 1);
        try {
            Load(notes, c.data);
            ADD_FAILURE() << "no error for " << c.error;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        EXPECT_EQ(notes.Notes().Size(), 1) << c.error;
    }
}

TEST(NotesRecord, TruncatedOrOversizedCountsFailWithoutHugeAllocations) {
    // A note count of two billion with one entry present, and a track count of
    // four billion with no names: both run out of bytes.
    const Bytes cases[] = {
        Record().Header(1, 22050, 1).b,
        Record().Header(1, 22050, 0x7FFFFFFF).Note(0, 10, 60, 12).b,
        Record().Header(1, 22050, 0).U32(0xFFFFFFFFu).b,
        Record().Header(1, 22050, 1).Note(0, 10, 60, 12).Tail().U32(0x10000000).U32(0).b,
    };
    for (const Bytes& data : cases) {
        TNotes notes;
        try {
            Load(notes, data);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Can't read byte from stream.");
        }
        EXPECT_LE(notes.Tracks.size(), 2u);
    }
}

// A metre denominator exponent no time signature holds (a damaged or crafted document) is
// bounded to 28, the largest one that does; those up to it read as stored.
TEST(NotesRecord, AMetreDenominatorBeyondWhatATimeSignatureHoldsIsBounded) {
    const struct {
        uint8_t stored, read;
    } cases[] = {{0, 0}, {4, 4}, {28, 28}, {29, 28}, {31, 28}, {255, 28}};
    for (const auto& c : cases) {
        Record r;
        r.Header(1, 22050, 0).U32(1).Str("").Str("");
        r.Raw({0x3C, 0, 0, 0, 0, 0, 0, 0, 0, 0x06}); // tempo 120.0
        r.Raw({0x04, c.stored, 0x00, 0x00});         // 4/2^stored, C major
        r.U32(0);                                    // no bars
        TNotes notes;
        Load(notes, r.b);
        EXPECT_EQ(notes.DenominatorExponent, c.read) << int(c.stored);
        EXPECT_EQ(notes.Numerator, 4);
    }
}

} // namespace
