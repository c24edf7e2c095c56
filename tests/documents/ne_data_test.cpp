#include "documents/ne_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/algorithm_settings.h"
#include "core/note_container.h"
#include "documents/midi_document.h"
#include "midi/midi_import.h"
#include "support/hex_bytes.h"
#include "support/record_bytes.h"

namespace fs = std::filesystem;

namespace {

// The bytes of a document read back: reading a notes record leaves one idle track after the
// stored ones, which loading a file trims before the document is shown and saved again.
std::vector<uint8_t> Resaved(TNEData& document) {
    document.Notes->Tracks.TrimIdle();
    return Bytes(document);
}

std::vector<uint8_t> Ascii(const std::string& text) {
    return {text.begin(), text.end()};
}

void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// Reads a document from bytes; answers the error text, "" on success.
std::string ReadError(std::vector<uint8_t> bytes, TNEData& document) {
    TMemStream s(bytes);
    try {
        document.Read(s);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

std::string Folder() {
    const fs::path dir = fs::temp_directory_path() / "tavo-ne-data-test";
    fs::create_directories(dir);
    return dir.string();
}

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::string LoadError(const std::string& path) {
    try {
        LoadNEData(path);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

struct NoteValues {
    uint32_t start, end;
    uint8_t key, track;
    bool operator==(const NoteValues&) const = default;
};

std::vector<NoteValues> Values(const TNotes& notes) {
    std::vector<NoteValues> out;
    for (const TNote* note : notes.Notes())
        out.push_back({note->Time(), note->EndTime(), note->Key, note->Track});
    return out;
}

// A document with notes on two tracks, two bars, colours and analysis data.
TPtr<TNEData> SampleDocument() {
    TPtr<TNEData> d = NewComposition(1.0);
    d->Notes->AddNote(1000, 5410, 36, 0, 0, 0, 1);
    d->Notes->AddNote(2000, 3000, 40, -300, 5, 1, 2);
    d->Notes->Bars.AddBar(0, 4);
    d->Notes->Bars.AddBar(22050, 3);
    d->Notes->Copyright = "(c) me";
    d->Properties->Tracks = {{0x00FF00}, {NoTrackColor}};
    d->AnalysisData.Create();
    d->AnalysisData->Guess.Create();
    hguess row;
    ClearSpectrumRow(row);
    row[10] = 77;
    d->AnalysisData->Guess->Rows = {row, row, row};
    d->AnalysisData->Guess->FrameStep = 256.0;
    return d;
}

} // namespace

TEST(NEProperties, Record) {
    TNEProperties properties;
    properties.Tracks = {{0x00112233}, {NoTrackColor}};
    properties.DefaultTrackColor = 0x123456; // not stored
    std::vector<uint8_t> expected = Ascii("TNEProperties");
    Append(expected, {0, 0, 0, 1, 0, 0, 0, 2, 0x00, 0x11, 0x22, 0x33, 0x1F, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(Bytes(properties), expected);

    TNEProperties read;
    std::vector<uint8_t> data = expected;
    TMemStream s(data);
    read.Read(s);
    EXPECT_EQ(read.Tracks, properties.Tracks);
    EXPECT_EQ(read.DefaultTrackColor, 0u);

    // Version 2 is unknown; a count beyond the data fails before any allocation.
    std::vector<uint8_t> v2 = expected;
    v2[16] = 2;
    TMemStream s2(v2);
    EXPECT_THROW(read.Read(s2), std::runtime_error);
    std::vector<uint8_t> huge = expected;
    huge[17] = 0x7F;
    TMemStream s3(huge);
    try {
        read.Read(s3);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Can't read byte from stream.");
    }
}

TEST(NEData, NewComposition) {
    const TPtr<TNEData> d = NewComposition(30);
    EXPECT_EQ(d->Length, 30u * 22050);
    EXPECT_EQ(d->Name, "New Composition");
    EXPECT_EQ(d->Saved, 1);
    EXPECT_EQ(d->Path, "");
    EXPECT_EQ(d->Kind(), NEDataKind);
    ASSERT_TRUE(d->Notes);
    EXPECT_EQ(d->Notes->NoteCount(), 0);
    EXPECT_EQ(d->Notes->Tempo, 120.0);
    EXPECT_EQ(d->Notes->Numerator, 4);
    EXPECT_EQ(d->Notes->DenominatorExponent, 2);
    EXPECT_EQ(d->Notes->Tracks.size(), 1u);
    ASSERT_TRUE(d->Properties);
    EXPECT_TRUE(d->Properties->Tracks.empty());
    EXPECT_FALSE(d->AnalysisData);
    EXPECT_EQ(d->Title(nullptr), "Unsaved \"New Composition.vqe\" #1");

    EXPECT_EQ(NewComposition(0.5)->Length, 11025u);
    EXPECT_EQ(NewComposition(1.00001)->Length, 22050u); // truncated
    EXPECT_EQ(NewComposition(-3)->Length, 0u);
}

// The record below takes default settings; the documents copy the program's settings when made.
TEST(NEData, NewDocumentsCopyTheProgramsSettings) {
    GlobalAlgData().SetParameter(AlgParamMidiTempo, 90);
    const TPtr<TNEData> piece = NewComposition(1);
    const TPtr<TMidData> midi = MakeMidData(TPtr<TGSData>(), piece->Notes, "x");
    GlobalAlgData().ResetDefaults();
    for (const TWinData* d :
         {static_cast<const TWinData*>(piece.get()), static_cast<const TWinData*>(midi.get())}) {
        ASSERT_TRUE(d->AlgData);
        EXPECT_NE(d->AlgData.get(), &GlobalAlgData());
        EXPECT_EQ(d->AlgData->Parameter(AlgParamMidiTempo), 90);
    }
}

// The editor and the clamping read a piece length as signed 32-bit. A length from an absurd
// option value must stay a positive count there, or clipping to the piece deletes every note.
TEST(NEData, NewCompositionLengthStaysASignedCount) {
    for (const double seconds : {100000.0, 194783.0, 1e12}) { // 2.2e9, 4.29e9, beyond 2^32 samples
        const TPtr<TNEData> d = NewComposition(seconds);
        EXPECT_EQ(d->Length, 0x7FFFFFFFu) << seconds;
        TSimpleNote note;
        note.Init(100, 200, 40, 0, 0, 0, 1);
        ClampNoteToWindow(
            {0, static_cast<int32_t>(d->Length), 0, 84, static_cast<int32_t>(d->Length)}, note);
        EXPECT_FALSE(note.HasFlags(TNoteFlags::Deleted)) << seconds;
    }
}

TEST(NEData, RecordBytesOfANewComposition) {
    const TPtr<TNEData> d = NewComposition(30);
    const std::vector<uint8_t> bytes = Bytes(*d);
    ASSERT_EQ(bytes.size(), 458u);

    std::vector<uint8_t> head = Ascii("hNEData");
    Append(head, {0, 0, 0, 1});
    Append(head, Ascii("TWinData"));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 19), head);

    // After the 325-byte base: no analysis data, a new notes record, properties, the length.
    std::vector<uint8_t> tail = Ascii("TPtr<TGSData>");
    tail.push_back(0x01);
    Append(tail, Ascii("TPtr<TNotes>"));
    Append(tail, {0x00, 0x00});
    // The empty default notes record.
    Append(tail,
           hexbytes::Hex(
               "54 4E 6F 74 65 73 "              // "TNotes"
               "00 00 00 01 "                    // version 1
               "00 00 56 22 "                    // time base 22050
               "00 00 00 00 "                    // no notes
               "00 00 00 01  00 00 00 00 "       // one track, without a name
               "00 00 00 00 "                    // no copyright
               "3C 00 00 00 00 00 00 00  00 06 " // tempo 120.0: mantissa 0.9375 x 2^62, exponent 6
               "04 02 "                          // 4/4: numerator, denominator exponent
               "00 00 "                          // C major
               "00 00 00 00"));                  // no bars
    Append(tail, Ascii("TPtr<TNEProperties>"));
    Append(tail, {0x00, 0x00});
    Append(tail, Ascii("TNEProperties"));
    Append(tail, {0, 0, 0, 1, 0, 0, 0, 0});
    Append(tail, {0x00, 0x0A, 0x17, 0xFC}); // 661500 samples
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 7 + 4 + 325, bytes.end()), tail);
}

TEST(NEData, RecordRoundTripsByteForByte) {
    const TPtr<TNEData> d = SampleDocument();
    const std::vector<uint8_t> bytes = Bytes(*d);
    TNEData read;
    ASSERT_EQ(ReadError(bytes, read), "");
    EXPECT_EQ(Values(*read.Notes), Values(*d->Notes));
    EXPECT_EQ(read.Notes->Bars, d->Notes->Bars);
    EXPECT_EQ(read.Notes->Copyright, "(c) me");
    EXPECT_EQ(read.Properties->Tracks, d->Properties->Tracks);
    EXPECT_EQ(read.Length, 22050u);
    ASSERT_TRUE(read.AnalysisData && read.AnalysisData->Guess);
    EXPECT_EQ(read.AnalysisData->Guess->Rows, d->AnalysisData->Guess->Rows);
    EXPECT_EQ(read.Name, "New Composition");
    const std::vector<uint8_t> again = Resaved(read);
    ASSERT_EQ(again.size(), bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(again[i], bytes[i]) << "at " << i;
}

TEST(NEData, NullNotesAndPropertiesReadAsEmptyContainers) {
    TNEData empty; // no notes container at all
    empty.Properties.Release();
    const std::vector<uint8_t> bytes = Bytes(empty);
    TNEData read;
    ASSERT_EQ(ReadError(bytes, read), "");
    ASSERT_TRUE(read.Notes);
    EXPECT_EQ(read.Notes->NoteCount(), 0);
    ASSERT_TRUE(read.Properties);
    EXPECT_TRUE(read.Properties->Tracks.empty());
    read.UpdateLength();
    read.SetPieceLength(10);
    EXPECT_EQ(read.Length, 10u);
}

TEST(NEData, VersionZeroShowsNotesAndDropsHighTracks) {
    TNEData base;
    TPtr<TNotes> notes;
    notes.Create();
    notes->AddNote(100, 200, 10, 0, 0, 3, 1)->ClearFlags(TNoteFlags::Visible);
    notes->AddNote(150, 250, 11, 0, 0, 200, 1);
    notes->AddNote(300, 400, 12, 0, 0, 127, 1)->ClearFlags(TNoteFlags::Visible);
    std::vector<uint8_t> bytes;
    {
        TMemStream s(bytes);
        WriteSignature(s, "hNEData");
        WriteVersion(s, 0);
        base.TWinData::Write(s);
        WritePtr(s, TPtr<TGSData>(), "TGSData");
        WritePtr(s, notes, "TNotes"); // version 0 ends here
    }
    TNEData read;
    ASSERT_EQ(ReadError(bytes, read), "");
    const std::vector<NoteValues> expected = {{100, 200, 10, 3}, {300, 400, 12, 127}};
    EXPECT_EQ(Values(*read.Notes), expected);
    for (const TNote* note : read.Notes->Notes())
        EXPECT_TRUE(note->HasFlags(TNoteFlags::Visible));
    EXPECT_EQ(read.Length, 0u);
    ASSERT_TRUE(read.Properties);
}

TEST(NEData, VersionTwoOffsetIsKeptButNotWritten) {
    const TPtr<TNEData> d = SampleDocument();
    std::vector<uint8_t> v2 = Bytes(*d);
    v2[10] = 2;
    Append(v2, {0xFF, 0xFF, 0xFF, 0x9C}); // offset -100
    TNEData read;
    ASSERT_EQ(ReadError(v2, read), "");
    EXPECT_EQ(read.AnalysisOffset, -100);
    const std::vector<uint8_t> rewritten = Resaved(read);
    EXPECT_EQ(rewritten, Bytes(*d)); // version 1, no offset
    TNEData again;
    ASSERT_EQ(ReadError(rewritten, again), "");
    EXPECT_EQ(again.AnalysisOffset, 0);

    std::vector<uint8_t> v3 = Bytes(*d);
    v3[10] = 3;
    EXPECT_EQ(ReadError(v3, read), "Cannot read file: newer or incompatible file format.");
}

TEST(NEData, UpdateLengthCoversNotesAndAnalysisFrames) {
    TPtr<TNEData> d = NewComposition(0);
    d->Notes->AddNote(100, 5000, 10, 0, 0, 0, 1);
    d->Length = 4000;
    d->UpdateLength();
    EXPECT_EQ(d->Length, 5000u);
    d->Length = 6000;
    d->UpdateLength();
    EXPECT_EQ(d->Length, 6000u); // never shortened

    d->AnalysisData.Create();
    d->AnalysisData->Guess.Create();
    d->AnalysisData->Guess->Rows.resize(31);
    d->AnalysisData->Guess->FrameStep = 256.5;
    d->AnalysisOffset = 10;
    d->UpdateLength();
    EXPECT_EQ(d->Length, 7705u); // 30 * 256.5 + 10, truncated

    d->AnalysisData->Guess->FrameStep = 1e300; // a corrupt step clamps instead of overflowing
    d->UpdateLength();
    EXPECT_EQ(d->Length, 0x7FFFFFFFu);
}

TEST(NEData, SetPieceLength) {
    TPtr<TNEData> d = NewComposition(0);
    TNotes& notes = *d->Notes;
    notes.AddNote(100, 900, 10, 0, 0, 0, 1);   // inside the shorter piece
    notes.AddNote(800, 1500, 20, 0, 0, 0, 1);  // crosses the new end: cut
    notes.AddNote(1000, 1200, 30, 0, 0, 0, 1); // starts at the new end: deleted
    notes.AddNote(1500, 1900, 0, 0, 0, 0, 1);  // starts after it: deleted
    notes.AddNote(900, 1100, 0, 0, 0, 0, 1);   // the lowest key is cut too
    notes.Bars.AddBar(0, 4);
    notes.Bars.AddBar(1000, 4);
    notes.Bars.AddBar(1001, 4);
    d->Length = 2000;

    d->SetPieceLength(3000); // longer: only the length changes
    EXPECT_EQ(d->Length, 3000u);
    EXPECT_EQ(notes.NoteCount(), 5);
    EXPECT_EQ(notes.Bars.size(), 3u);

    d->SetPieceLength(1000);
    EXPECT_EQ(d->Length, 1000u);
    const std::vector<NoteValues> expected = {
        {100, 900, 10, 0}, {800, 1000, 20, 0}, {900, 1000, 0, 0}};
    EXPECT_EQ(Values(notes), expected);
    EXPECT_EQ(notes.EndTime(), 1000u);
    std::vector<uint32_t> bars;
    for (const auto& bar : notes.Bars)
        bars.push_back(bar.first);
    EXPECT_EQ(bars, (std::vector<uint32_t>{0, 1000}));

    d->SetPieceLength(-5); // nothing fits: an empty piece
    EXPECT_EQ(d->Length, 0u);
    EXPECT_EQ(notes.NoteCount(), 0);
    EXPECT_EQ(notes.Bars.size(), 1u); // the bar at 0 does not stand after the end
}

// A file's keys outside the 84 rows (a piano's top C, MIDI 108, is key 84; MIDI 21 wraps to
// key 253) are no reason to drop a note that crosses the new end: it is cut like any other.
TEST(NEData, SetPieceLengthCutsNotesWhateverTheirKeys) {
    TPtr<TNEData> d = NewComposition(0);
    TNotes& notes = *d->Notes;
    const uint8_t keys[] = {static_cast<uint8_t>(KeyOfMidiKey(21)), 0, TopKey, KeyOfMidiKey(108),
                            KeyOfMidiKey(110)};
    for (uint8_t key : keys)
        notes.AddNote(800, 1500, key, 0, 0, 0, 1);
    notes.AddNote(1200, 1400, KeyOfMidiKey(108), 0, 0, 0, 1); // wholly past the end: deleted
    d->Length = 2000;

    d->SetPieceLength(1000);
    std::vector<NoteValues> expected;
    for (uint8_t key : keys)
        expected.push_back({800, 1000, key, 0});
    std::vector<NoteValues> got = Values(notes);
    std::sort(got.begin(), got.end(),
              [](const NoteValues& a, const NoteValues& b) { return a.key < b.key; });
    std::sort(expected.begin(), expected.end(),
              [](const NoteValues& a, const NoteValues& b) { return a.key < b.key; });
    EXPECT_EQ(got, expected);
}

TEST(NEData, SetPieceLengthSizesTheAnalysisRows) {
    TPtr<TNEData> d = SampleDocument(); // 3 rows, step 256
    d->Length = 3000;
    hguess row = d->AnalysisData->Guess->Rows[0];

    d->SetPieceLength(2600); // 10 rows: 7 empty ones added
    const hfguess& grown = *d->AnalysisData->Guess;
    ASSERT_EQ(grown.Rows.size(), 10u);
    EXPECT_EQ(grown.Rows[2], row);
    for (int16_t level : grown.Rows[9])
        EXPECT_EQ(level, NoLevel);
    EXPECT_EQ(grown.Maximum, 77);

    // While another holder shares the analysis data, it keeps what it saw.
    const TPtr<TGSData> window = d->AnalysisData;
    const TPtr<TGSData> undo = d->AnalysisData;
    const TPtr<hfguess> oldGuess = window->Guess;
    d->SetPieceLength(600);
    EXPECT_NE(d->AnalysisData.get(), window.get());
    EXPECT_EQ(window->Guess.get(), oldGuess.get());
    EXPECT_EQ(oldGuess->Rows.size(), 10u);
    ASSERT_EQ(d->AnalysisData->Guess->Rows.size(), 2u);
    EXPECT_EQ(d->AnalysisData->Guess->Rows[0], row);
    EXPECT_EQ(d->AnalysisData->Name, window->Name);

    // A corrupt, tiny step never asks for more rows than the piece has samples.
    d->AnalysisData->Guess->FrameStep = 1e-300;
    d->Length = 1000;
    d->SetPieceLength(500);
    EXPECT_EQ(d->AnalysisData->Guess->Rows.size(), 500u);
    d->SetPieceLength(0);
    EXPECT_TRUE(d->AnalysisData->Guess->Rows.empty());
    EXPECT_EQ(d->AnalysisData->Guess->Maximum, NoLevel);
}

TEST(ClampNoteToWindow, CutsOrMarksDeleted) {
    struct Case {
        uint32_t start, end;
        uint8_t key;
        uint32_t newStart, newEnd;
        bool deleted;
    };
    const Case cases[] = {
        {500, 1500, 40, 500, 1000, false},  // cut at the piece end
        {1000, 1200, 40, 1000, 1200, true}, // starts at the end
        {500, 1500, 0, 500, 1000, false},   // the lowest key is cut like any other
        {100, 200, 84, 100, 200, false},    // inside, key 84 included
        {500, 1500, 84, 500, 1500, true},   // key 84 cannot be cut
        {500, 1500, 83, 500, 1000, false},
        {100, 200, 85, 100, 200, true},
        {0, 1000, 40, 0, 1000, false},         // exactly the piece
        {0xFFFFFF00u, 300, 40, 0, 300, false}, // a start before 0 (signed) moves to 0
        // an end past the latest time a piece holds (a duration typed in) is cut too
        {500, 0x80000000u, 40, 500, 1000, false},
        {500, 0xFFFFFFFFu, 40, 500, 1000, false},
    };
    const TClampWindow window{0, 1000, 0, 84, 1000};
    for (const Case& c : cases) {
        TSimpleNote plain;
        plain.Init(c.start, c.end, c.key, 0, 0, 0, 1);
        ClampNoteToWindow(window, plain);
        EXPECT_EQ(plain.HasFlags(TNoteFlags::Deleted), c.deleted)
            << c.start << ".." << c.end << " key " << int(c.key);
        if (!c.deleted) {
            EXPECT_EQ(plain.Time(), c.newStart) << c.start;
            EXPECT_EQ(plain.EndTime(), c.newEnd) << c.start;
        }
    }

    // An indexed note keeps its container's indexes valid.
    TNotes notes;
    TNote* note = notes.AddNote(500, 1500, 0, 0, 0, 0, 1);
    ClampNoteToWindow(window, *note);
    EXPECT_FALSE(note->HasFlags(TNoteFlags::Deleted));
    EXPECT_EQ(note->EndTime(), 1000u);
    EXPECT_EQ(notes.EndTime(), 1000u);
}

TEST(NEDataFiles, SaveAndLoad) {
    const std::string path = Folder() + "/song.vqe";
    fs::remove(path);
    TPtr<TNEData> d = SampleDocument();
    d->SaveToFile(path);
    EXPECT_EQ(d->Path, ""); // the save itself leaves path, name and flag alone
    EXPECT_EQ(d->Saved, 1);
    EXPECT_EQ(FileBytes(path), Bytes(*d));

    d->Notes->AddNote(30000, 40000, 50, 0, 0, 0, 1); // past the stored length
    const std::vector<uint8_t> longer = Bytes(*d);
    WriteFile(path, longer);
    const TPtr<TNEData> loaded = LoadNEData(path);
    EXPECT_EQ(loaded->Path, path);
    EXPECT_EQ(loaded->Name, "song");
    EXPECT_EQ(loaded->Saved, 1);
    EXPECT_EQ(loaded->Number, 0u);
    EXPECT_EQ(loaded->Length, 40000u);
    EXPECT_EQ(Values(*loaded->Notes), Values(*d->Notes));
}

TEST(NEDataFiles, LoadErrors) {
    const std::string dir = Folder();
    const std::string missing = dir + "/missing.vqe";
    fs::remove(missing);
    EXPECT_EQ(LoadError(missing), "Error reading Sonavera Editor file. Cannot open file <" +
                                      missing + "> for reading.");

    const std::string cut = dir + "/cut.vqe";
    std::vector<uint8_t> bytes = Bytes(*SampleDocument());
    bytes.resize(bytes.size() - 3);
    WriteFile(cut, bytes);
    EXPECT_EQ(LoadError(cut),
              "Error reading Sonavera Editor file. Can't read byte from stream. <" + cut + ">");

    const std::string newer = dir + "/newer.vqe";
    bytes = Bytes(*SampleDocument());
    bytes[10] = 3;
    WriteFile(newer, bytes);
    EXPECT_EQ(LoadError(newer), "Error reading Sonavera Editor file. Cannot read file: newer or "
                                "incompatible file format. <" +
                                    newer + ">");

    const std::string badMidi = dir + "/bad.mid";
    WriteFile(badMidi, Ascii("not a MIDI file"));
    EXPECT_EQ(LoadError(badMidi), "Error reading MIDI file");
    const std::string missingMidi = dir + "/missing.MID";
    EXPECT_EQ(LoadError(missingMidi), "Error reading MIDI file");
}

TEST(NEDataFiles, SaveErrors) {
    const std::string path = Folder() + "/no such folder/x.vqe";
    try {
        SampleDocument()->SaveToFile(path);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Error writing Sonavera Editor file. Cannot open file <" +
                                             path + "> for writing.");
    }
}

TEST(NEDataFiles, SavingToAMidiPathExportsAndLeavesTheDocument) {
    const std::string path = Folder() + "/export.mid";
    fs::remove(path);
    TPtr<TNEData> d = SampleDocument();
    d->SetPath(Folder() + "/own.vqe");
    d->Saved = 0;
    d->SaveToFile(path);
    EXPECT_EQ(d->Path, Folder() + "/own.vqe");
    EXPECT_EQ(d->Saved, 0);
    const std::vector<uint8_t> file = FileBytes(path);
    ASSERT_GE(file.size(), 4u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "MThd");

    // And it reads back as a MIDI document with the same notes.
    const TPtr<TNEData> loaded = LoadNEData(path);
    ASSERT_EQ(loaded->Notes->NoteCount(), 2);
    EXPECT_EQ(loaded->Name, "export");
}

TEST(NEDataFiles, MidiBarLinesAreThinned) {
    // Format 0, 120 ticks per quarter, a tempo of 56689 us per quarter (4/4 bars of about
    // 5000 samples) and one note over ten bars.
    const std::vector<uint8_t> midi = {
        // clang-format off
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 120,
        'M', 'T', 'r', 'k', 0, 0, 0, 28,
        0x00, 0xFF, 0x51, 0x03, 0x00, 0xDD, 0x71,
        0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08,
        0x00, 0x90, 0x3C, 0x64,
        0xA5, 0x40, 0x80, 0x3C, 0x00,
        0x00, 0xFF, 0x2F, 0x00,
        // clang-format on
    };
    const std::string path = Folder() + "/close-bars.mid";
    WriteFile(path, midi);

    TNotes raw;
    ASSERT_EQ(LoadMidiFile(raw, path), 0);
    TBars thinned = raw.Bars;
    thinned.RemoveCloseBars();

    const TPtr<TNEData> d = LoadNEData(path);
    EXPECT_EQ(d->Notes->Bars, thinned);
    EXPECT_LT(d->Notes->Bars.size(), raw.Bars.size());
    EXPECT_EQ(d->Length, d->Notes->EndTime());
    EXPECT_EQ(d->Properties->Tracks.size(), 0u);
    EXPECT_FALSE(d->AnalysisData);
}

namespace {

std::vector<std::pair<std::string, int32_t>> TrackList(const TNEData& d) {
    std::vector<std::pair<std::string, int32_t>> list;
    for (const TTrackInfo& t : d.Notes->Tracks)
        list.emplace_back(t.Name, t.Count);
    return list;
}

} // namespace

// Open, save and open again without an editor in between: the track list stays exactly as it
// was, for a document saved as .vqe (which once grew an idle track at every round) and as .mid.
TEST(NEDataFiles, OpenSaveOpenKeepsTheTrackList) {
    // Format 1, 120 ticks per quarter, three chunks: a conductor track (tempo), "Piano" with one
    // note on track 1 and an unnamed track 2 with one note.
    const std::vector<uint8_t> midi =
        {
            // clang-format off
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 3, 0, 120,
        'M', 'T', 'r', 'k', 0, 0, 0, 11,
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,              // 500000 us per quarter
        0x00, 0xFF, 0x2F, 0x00,
        'M', 'T', 'r', 'k', 0, 0, 0, 21,
        0x00, 0xFF, 0x03, 0x05, 'P', 'i', 'a', 'n', 'o',       // track name
        0x00, 0x90, 0x3C, 0x64, 0x78, 0x80, 0x3C, 0x00,        // C4 for a quarter
        0x00, 0xFF, 0x2F, 0x00,
        'M', 'T', 'r', 'k', 0, 0, 0, 12,
        0x00, 0x91, 0x40, 0x50, 0x78, 0x81, 0x40, 0x00,        // E4 on channel 2
        0x00, 0xFF, 0x2F, 0x00,
            // clang-format on
        };
    const std::string folder = Folder();
    WriteFile(folder + "/tracks.mid", midi);
    const TPtr<TNEData> first = LoadNEData(folder + "/tracks.mid");
    const auto tracks = TrackList(*first);
    ASSERT_GE(tracks.size(), 3u);
    EXPECT_EQ(tracks.back().second, 1);

    first->SaveToFile(folder + "/a.vqe");
    const TPtr<TNEData> a = LoadNEData(folder + "/a.vqe");
    EXPECT_EQ(TrackList(*a), tracks);
    a->SaveToFile(folder + "/b.vqe");
    const TPtr<TNEData> b = LoadNEData(folder + "/b.vqe");
    EXPECT_EQ(TrackList(*b), tracks);

    first->SaveToFile(folder + "/c.mid");
    const TPtr<TNEData> c = LoadNEData(folder + "/c.mid");
    EXPECT_EQ(TrackList(*c), tracks);
    c->SaveToFile(folder + "/d.mid");
    EXPECT_EQ(FileBytes(folder + "/d.mid"), FileBytes(folder + "/c.mid"));
}
