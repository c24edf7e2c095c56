// The editor-wide records: the colour scheme, the note attributes, the filter settings and the
// plug-in state "TNEState" that nests the first two. Byte layouts, round trips, refused
// versions and signatures, and that a damaged record never leaves a half-read value behind.

#include <gtest/gtest.h>

#include "noteeditor/editor_plugin.h"
#include "noteeditor/note_filter.h"
#include "support/error_text.h"
#include "support/hex_bytes.h"

using namespace hexbytes;

namespace {

template <class R> Bytes BytesOf(R& record) {
    Bytes b;
    TMemStream s(b);
    record.Write(s);
    return b;
}

// The bytes come by value: the stream works on a copy, and the caller's buffer can be altered and
// read again in the next step.
template <class R> void ReadFrom(R& record, Bytes bytes) {
    TMemStream s(bytes);
    record.Read(s);
}

// A scheme whose 28 values all differ, slots 3 and 14 included.
NEColorStructure Distinct() {
    NEColorStructure c;
    // Slot 0 gets 0x010203 and 0x302017. From the sixth slot on the second formula passes 24 bits
    // (0x302010 * 6 = 0x120C060), so the top byte of a stored value is exercised too.
    for (int i = 0; i < 14; ++i) {
        c.Spectrum.Slots[i] = 0x010203 * (i + 1);
        c.MidiOnly.Slots[i] = 0x302010 * (i + 1) + 7;
    }
    return c;
}

} // namespace

TEST(ColorScheme, DefaultRecordBytes) {
    NEColorStructure c = DefaultColorScheme();
    const Bytes b = BytesOf(c);
    // 16 bytes of signature without a terminator, 4 of version, then 2 sheets of 14 slots at 4
    // bytes: 16 + 4 + 112 = 132. Numbers are stored with the high byte first.
    ASSERT_EQ(b.size(), 132u);
    // "NEColorStructure", version 2, then the spectrum sheet's first six slots.
    EXPECT_EQ(ToHex(b, 0, 44),
              ToHex(Hex("4E45436F6C6F72537472756374757265 00000002 00FFFFFF 005757FF 005757FF "
                        "008080FF 00000000 000F0FFF")));
    // Contrast 13 in both sheets; the MIDI-only sheet's background, note and muted backgrounds.
    EXPECT_EQ(ToHex(b, 20 + 10 * 4, 20 + 11 * 4), "00 00 00 0D");
    EXPECT_EQ(c.MidiOnly.Slots[NEColorSheet::Background], 0xF0FFFF);
    EXPECT_EQ(c.MidiOnly.Slots[NEColorSheet::NoteBackground], 0xFF8080);
    EXPECT_EQ(c.MidiOnly.Slots[NEColorSheet::MutedNoteBackground], 0xC0C0C0);
    EXPECT_EQ(c.MidiOnly.Slots[NEColorSheet::Spare14], 0xFFFFFF);
    EXPECT_EQ(c.MidiOnly.ContrastValue(), 13);
}

TEST(ColorScheme, RoundTripAndVersions) {
    NEColorStructure written = Distinct();
    Bytes b = BytesOf(written);
    for (uint8_t version : {0, 1, 2}) {
        // The version fills bytes 16 to 19, high byte first, so changing byte 19 is enough to
        // select it. Versions 0, 1 and 2 share one layout.
        b[19] = version;
        NEColorStructure read;
        ReadFrom(read, b);
        EXPECT_EQ(read, written) << int(version);
    }
    b[19] = 3;
    NEColorStructure kept = Distinct();
    EXPECT_EQ(ErrorOf([&] { ReadFrom(kept, b); }), "Unknown data format version");
    EXPECT_EQ(kept, Distinct());
}

TEST(ColorScheme, TruncatedRecordLeavesTheSchemeAlone) {
    NEColorStructure source = Distinct();
    Bytes b = BytesOf(source);
    // 20 bytes of header and 56 of spectrum sheet leave 24, so six MIDI-only slots are present
    // before the stream ends. The sheet that was complete must not reach live either.
    b.resize(100); // part-way through the MIDI-only sheet
    NEColorStructure live = DefaultColorScheme();
    EXPECT_EQ(ErrorOf([&] { ReadFrom(live, b); }), "Can't read byte from stream.");
    EXPECT_EQ(live, DefaultColorScheme());
}

TEST(NoteAttributes, DefaultRecordBytesAndRoundTrip) {
    NENoteAttributes a;
    const Bytes b = BytesOf(a);
    // 16 signature, 4 version, 4 velocity, 10 duration, 4 each for patch, track and channel, 10
    // time, 4 key: 60. The two doubles take 10 bytes, not 8.
    ASSERT_EQ(b.size(), 60u);
    EXPECT_EQ(ToHex(b, 0, 16), ToHex(Hex("4E454E6F7465417474726962757465 73")));
    // version, velocity 100, duration 0.2, patch 0, track 1, channel 1, time 0, key 48
    EXPECT_EQ(ToHex(b, 16),
              ToHex(Hex("00000000 00000064 33 33 33 33 33 33 34 00 FF FD 00000000 00000001 "
                        "00000001 00 00 00 00 00 00 00 00 FF FF 00000030")));
    NENoteAttributes odd;
    odd.Velocity = -5;
    odd.Duration = 1234.5;
    odd.Patch = 127;
    odd.Track = 300;
    odd.Channel = 16;
    odd.Time = 22050.0 * 90000;
    odd.Key = 255;
    Bytes ob = BytesOf(odd);
    NENoteAttributes back;
    ReadFrom(back, ob);
    EXPECT_EQ(back, odd);

    // Version 1, which the colour scheme accepts, is refused here.
    ob[19] = 1;
    EXPECT_EQ(ErrorOf([&] { ReadFrom(back, ob); }), "Unknown data format version");
    // The cut falls inside the track (bytes 38 to 41), after velocity, duration and patch. The
    // version goes back to 0 on the next line, or its refusal would hide the truncation.
    ob.resize(40);
    ob[19] = 0;
    NENoteAttributes live;
    EXPECT_EQ(ErrorOf([&] { ReadFrom(live, ob); }), "Can't read byte from stream.");
    EXPECT_EQ(live, NENoteAttributes{});
}

TEST(NoteFilterSettings, RecordLayoutRoundTripAndRefusals) {
    NENoteFilterSettings s = ClearedFilterSettings();
    s.Action = NENoteFilterSettings::Narrow;
    s.Focus = true;
    s.Enabled.Key = s.Enabled.Patch = true;
    s.Not.Time = true;
    s.From.Key = 255; // a preset may carry it
    Bytes b = BytesOf(s);
    // 25 signature, 4 version, 4 action and 1 focus byte end at 34; the last 14 bytes, from 154,
    // are seven Enabled flags and seven Not flags. Time is first in both groups; Key is second and
    // Patch last among the Enabled ones.
    ASSERT_EQ(b.size(), 168u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 25), "Quor Note Filter Settings");
    EXPECT_EQ(ToHex(b, 25, 34), "00 00 00 00 00 00 00 02 01");
    EXPECT_EQ(ToHex(b, 154), "00 01 00 00 00 00 01 01 00 00 00 00 00 00");

    NENoteFilterSettings back;
    back.SelectionEmpty = true; // not stored: the reader keeps it
    ReadFrom(back, b);
    NENoteFilterSettings expected = s;
    expected.SelectionEmpty = true;
    EXPECT_EQ(back, expected);

    // Any non-zero flag byte reads as true; the action is the low byte.
    b[154] = 0x7F;
    b[32] = 0x01;
    ReadFrom(back, b);
    EXPECT_TRUE(back.Enabled.Time);
    EXPECT_EQ(back.Action, 1);

    // Byte 28 is the low byte of this record's version, as its signature is 25 bytes long.
    b[28] = 1;
    NENoteFilterSettings live = ClearedFilterSettings();
    EXPECT_EQ(ErrorOf([&] { ReadFrom(live, b); }), "Unknown data format version");
    b[28] = 0;
    // The cut lies between the focus byte and the flags: action and focus are there to be read,
    // yet live stays cleared.
    b.resize(120);
    EXPECT_EQ(ErrorOf([&] { ReadFrom(live, b); }), "Can't read byte from stream.");
    EXPECT_EQ(live, ClearedFilterSettings());
}

TEST(EditorState, RecordIs204BytesAndRoundTrips) {
    NEColorStructure colors = Distinct();
    NENoteAttributes attributes;
    attributes.Velocity = 77;
    attributes.Duration = 0.125;
    attributes.Key = 60;
    // The state works on the two objects through their addresses: writing takes its bytes from
    // them and reading fills them, so both must outlive it.
    TNEState state(&colors, &attributes);
    const Bytes b = BytesOf(state);
    // 8 signature, 4 version, then the two records whole, with their own headers: 12 + 132 + 60 =
    // 204.
    ASSERT_EQ(b.size(), 204u);
    EXPECT_EQ(ToHex(b, 0, 12), ToHex(Hex("544E455374617465 00000000")));

    NEColorStructure colorsBack;
    NENoteAttributes attributesBack;
    TNEState back(&colorsBack, &attributesBack);
    ReadFrom(back, b);
    EXPECT_EQ(colorsBack, colors);
    EXPECT_EQ(attributesBack, attributes);
}

TEST(EditorState, RefusalsAndDamageLeaveBothObjectsAlone) {
    NEColorStructure colors = Distinct();
    NENoteAttributes attributes;
    attributes.Velocity = 1;
    TNEState source(&colors, &attributes);
    const Bytes good = BytesOf(source);

    NEColorStructure liveColors = DefaultColorScheme();
    NENoteAttributes liveAttributes;
    TNEState live(&liveColors, &liveAttributes);

    Bytes version = good;
    version[11] = 1;
    EXPECT_EQ(ErrorOf([&] { ReadFrom(live, version); }), "Unknown data format version");
    Bytes signature = good;
    signature[0] = 'X';
    EXPECT_EQ(ErrorOf([&] { ReadFrom(live, signature); }), "Unknown data format signature");
    // Cut inside the attributes: the colour scheme was read whole, yet nothing is taken.
    Bytes cut = good;
    // The attributes start at byte 144, so 36 of their bytes remain. The reader must hold the
    // finished colour scheme back until the attributes are complete as well.
    cut.resize(180);
    EXPECT_EQ(ErrorOf([&] { ReadFrom(live, cut); }), "Can't read byte from stream.");
    EXPECT_EQ(liveColors, DefaultColorScheme());
    EXPECT_EQ(liveAttributes, NENoteAttributes{});
}

TEST(EditorPlugin, NameDefaultsAndOneStateForTheStore) {
    TNEPlugin& plugin = GetNEPlugin();
    EXPECT_EQ(&plugin, &GetNEPlugin());
    EXPECT_EQ(plugin.Name(), "Sonavera Editor");
    EXPECT_EQ(CurrentColorStructure(), DefaultColorScheme());
    const NENoteAttributes& a = DefaultNoteAttributes();
    EXPECT_EQ(a.Velocity, 100);
    EXPECT_DOUBLE_EQ(a.Duration, 0.2);
    EXPECT_EQ(a.Patch, 0);
    EXPECT_EQ(a.Track, 1);
    EXPECT_EQ(a.Channel, 1);
    EXPECT_EQ(a.Time, 0);
    EXPECT_EQ(a.Key, 48);

    // The state the store keeps reads into the live objects.
    NEColorStructure colors = Distinct();
    NENoteAttributes attributes;
    attributes.Channel = 9;
    TNEState other(&colors, &attributes);
    Bytes b = BytesOf(other);
    TMemStream s(b);
    // The plug-in's state is bound to the objects that CurrentColorStructure and
    // DefaultNoteAttributes return, so reading it changes them directly.
    plugin.State().Read(s);
    EXPECT_EQ(CurrentColorStructure(), colors);
    EXPECT_EQ(DefaultNoteAttributes().Channel, 9);
    // These objects outlive the test. Without the reset a later test, or a repeat of this one,
    // would not start from the defaults checked above.
    CurrentColorStructure() = DefaultColorScheme();
    DefaultNoteAttributes() = NENoteAttributes{};
}
