// The Note Properties fields for a selection and what OK writes back: empty fields leave every
// note's value, untouched fields keep the exact value (no rounding drift), times saturate.

#include <gtest/gtest.h>

#include "core/note.h"
#include "noteeditor/editor_state.h"
#include "noteeditor/note_attributes.h"
#include "support/hex_bytes.h"

namespace {

TSimpleNote Note(uint32_t start, uint32_t end, int key, int32_t level) {
    TSimpleNote n;
    n.Init(start, end, static_cast<uint8_t>(key), level, 12, 3, 2);
    return n;
}

NENotePropertyFlags All() {
    return {true, true, true, true, true, true, true};
}

} // namespace

TEST(NoteProperties, FieldsShowOnlySharedValues) {
    const TSimpleNote n = Note(22050, 33075, 49, -624);
    TNotePropertyFields f = ShowNoteProperties(n, All());
    EXPECT_TRUE(f.Time.Filled);
    EXPECT_DOUBLE_EQ(f.Time.Value, 1.0);
    EXPECT_EQ(f.KeyName, 2); // C# is entry 2 after "..."
    EXPECT_EQ(f.Octave.Value, 4);
    EXPECT_EQ(f.Velocity.Value, 100);
    EXPECT_DOUBLE_EQ(f.Duration.Value, 0.5);
    EXPECT_EQ(f.Channel.Value, 2);
    EXPECT_EQ(f.Track.Value, 3);
    EXPECT_EQ(f.PatchEntry, 13);

    f = ShowNoteProperties(n, NENotePropertyFlags{});
    EXPECT_FALSE(f.Time.Filled || f.Octave.Filled || f.Velocity.Filled || f.Duration.Filled ||
                 f.Channel.Filled || f.Track.Filled);
    EXPECT_EQ(f.KeyName, 0);
    EXPECT_EQ(f.PatchEntry, 0);
    // Velocities out of range show their limits.
    EXPECT_EQ(ShowNoteProperties(Note(0, 1, 0, -5000), All()).Velocity.Value, 0);
    EXPECT_EQ(ShowNoteProperties(Note(0, 1, 0, 500), All()).Velocity.Value, 127);
}

TEST(NoteProperties, UnchangedFieldsKeepTheExactValues) {
    // 1001 samples shows 0.045 s; level -1549 shows a velocity that maps back to -1548.
    TSimpleNote n = Note(1001, 2002, 30, -1549);
    NENotePropertyFlags flags = All();
    const TSimpleNote original = n;
    ReadNoteProperties(ShowNoteProperties(n, flags), n, flags);
    EXPECT_TRUE(TSimpleNote::SameValues(n, original));
    EXPECT_EQ(flags, All());
}

TEST(NoteProperties, EmptyFieldsClearTheirFlagsAndEditedFieldsWrite) {
    TSimpleNote n = Note(1001, 2002, 30, -1549);
    NENotePropertyFlags flags = All();
    TNotePropertyFields f = ShowNoteProperties(n, flags);
    f.Velocity = {false, false, 0}; // emptied
    f.Channel = {false, false, 0};
    f.Time = {true, false, 2.0};
    f.Duration = {true, false, 0.5};
    f.KeyName = 1; // C, octave emptied: octave 0
    f.KeyNameUnchanged = false;
    f.Octave = {false, false, 0};
    f.PatchEntry = 0; // "<Undefined>"
    f.PatchUnchanged = false;
    ReadNoteProperties(f, n, flags);
    EXPECT_EQ(flags, (NENotePropertyFlags{true, true, false, true, false, true, false}));
    EXPECT_EQ(n.Time(), 44100u);
    EXPECT_EQ(n.EndTime(), 44100u + 11025u);
    EXPECT_EQ(n.Key, 0);
    EXPECT_EQ(n.Track, 3);

    f = ShowNoteProperties(n, flags);
    f.Velocity = {true, false, 64};
    f.Octave = {true, false, 5};
    ReadNoteProperties(f, n, flags);
    EXPECT_EQ(n.Level, LevelFromVelocity(64));
    EXPECT_EQ(n.Key, 60);
    EXPECT_TRUE(flags.Velocity && flags.Key);
}

// Keys outside the 84 rows show their real name and octave, and a change of the name alone
// keeps the note in its octave.
TEST(NoteProperties, KeysOutsideTheRowsKeepTheirOctave) {
    struct Case {
        int midi;
        int keyName; // entry after "..."
        int octave;
    };
    const Case cases[] = {{0, 1, -2},   {11, 12, -2}, {12, 1, -1},
                          {23, 12, -1}, {108, 1, 7},  {127, 8, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.midi);
        const int key = (c.midi - LowestMidiKey + 256) % 256;
        TSimpleNote n = Note(0, 100, key, 0);
        NENotePropertyFlags flags = All();
        TNotePropertyFields f = ShowNoteProperties(n, flags);
        EXPECT_EQ(f.KeyName, c.keyName);
        EXPECT_EQ(f.Octave.Value, c.octave);
        // Nothing changed: the key stays.
        ReadNoteProperties(f, n, flags);
        EXPECT_EQ(n.Key, key);
        // Only the name: D of the same octave.
        f.KeyName = 3;
        f.KeyNameUnchanged = false;
        ReadNoteProperties(f, n, flags);
        EXPECT_EQ(MidiKeyOfByte(n.Key), (c.octave + 2) * 12 + 2);
    }
}

TEST(NoteProperties, TimesSaturateInsteadOfWrapping) {
    TSimpleNote n = Note(0, 100, 30, 0);
    NENotePropertyFlags flags;
    TNotePropertyFields f = ShowNoteProperties(n, flags);
    f.Time = {true, false, 100000.0}; // 2.205e9 samples: past signed 32 bits, within unsigned
    ReadNoteProperties(f, n, flags);
    EXPECT_EQ(n.Time(), 2205000000u);
    EXPECT_EQ(SecondsToSamples(1e12), 0xFFFFFFFFu);
    EXPECT_EQ(SecondsToSamples(-3), 0u);
    f = ShowNoteProperties(n, flags);
    f.Duration = {true, false, 1e9};
    ReadNoteProperties(f, n, flags);
    EXPECT_EQ(n.EndTime(), 0xFFFFFFFFu);
}

TEST(NoteProperties, PatchAndKeyLists) {
    EXPECT_EQ(PatchNames()[0], "0 Acoustic Grand Piano");
    EXPECT_EQ(PatchNames()[75], "75 Pan Flute ");
    EXPECT_EQ(PatchNames()[127], "127 Gunshot");
    EXPECT_EQ(KeyNames(true)[9], "A");
    EXPECT_EQ(KeyNames(true)[10], "B");
    EXPECT_EQ(KeyNames(true)[11], "H");
    EXPECT_EQ(KeyNames(false)[10], "A#");
    EXPECT_EQ(KeyNames(false)[11], "B");
}

TEST(NoteProperties, FlagsRecordIsSevenBytes) {
    using namespace hexbytes;
    Bytes b;
    TMemStream s(b);
    WritePropertyFlags(s, {true, false, false, true, false, false, true});
    EXPECT_EQ(ToHex(b), "01 00 00 01 00 00 01");
    b = Hex("02 00 FF 00 00 00 01");
    TMemStream r(b);
    EXPECT_EQ(ReadPropertyFlags(r),
              (NENotePropertyFlags{true, false, true, false, false, false, true}));
}
