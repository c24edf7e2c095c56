#pragma once

// The note-editor document: a document base with the piece's notes, its per-track colours,
// optional pitch-analysis data and the piece length. Its file (extension "vqe") holds exactly
// one "hNEData" record, written and read as a whole file.

#include <cstdint>
#include <string>
#include <vector>

#include "core/document.h"
#include "core/pitch_analysis.h"

class TNotes;
class TSimpleNote;

// A track colour that is not set: the track's notes are drawn in the default track colour.
constexpr uint32_t NoTrackColor = 0x1FFFFFFF;

struct NETrackAttributes {
    uint32_t Color = NoTrackColor;
    bool operator==(const NETrackAttributes&) const = default;
};

// Per-track colours, one per track index. The default track colour is not stored: the window
// sets it when it chooses its colour sheet.
class TNEProperties : public TSerial {
public:
    // "TNEProperties", version 1, count, colours.
    void Read(TBaseStream& s) override;
    void Write(TBaseStream& s) override;

    std::vector<NETrackAttributes> Tracks;
    uint32_t DefaultTrackColor = 0;
};

class TNEData : public TWinData {
public:
    // An empty document with empty properties and no notes container (the creators below
    // give it one).
    TNEData();
    ~TNEData() override;

    // The "hNEData" record, written as version 1; versions 0 and 2 are read as well. A null
    // notes or properties field reads as an empty container.
    void Read(TBaseStream& s) override;
    void Write(TBaseStream& s) override;
    uint8_t Kind() const override { return NEDataKind; }
    std::string DefaultExtension() const override { return "vqe"; }
    // A MIDI path (".mid", ".midi", ".kar", ".rmi") is exported as a Standard MIDI File, any other
    // path gets the whole "hNEData" record. Path, name and saved flag stay as they are. Throws
    // runtime_error on failure.
    void SaveToFile(const std::string& path) override;

    // Extends the length to the end of the last note and, with analysis data, to the time of
    // the last analysis frame.
    void UpdateLength();
    // Sets the piece length; a shorter piece cuts the notes that cross the new end, deletes
    // those that start at or after it, removes the bars after it and sizes the analysis rows.
    // A length below 0 is taken as 0.
    void SetPieceLength(int32_t length);

    TPtr<TGSData> AnalysisData;
    TPtr<TNotes> Notes;
    TPtr<TNEProperties> Properties;
    uint32_t Length = 0;        // samples
    int32_t AnalysisOffset = 0; // read from version-2 records only, never written
};

// Reads a Standard MIDI File (by its extension) or a note-editor document file into a new
// document, which then carries the path (saved, number 0) and a length covering its notes.
// Throws runtime_error "Error reading MIDI file" or "Error reading Sonavera Editor file. " and
// the reason.
TPtr<TNEData> LoadNEData(const std::string& path);
// The two halves of LoadNEData for a Standard MIDI File: the notes, which need nothing but the
// file and may be read on any thread; then the document around them, made where documents are
// made (it takes the loaded options).
TPtr<TNotes> LoadMidiNotes(const std::string& path);
TPtr<TNEData> NEDataOfMidiNotes(const std::string& path, TPtr<TNotes> notes);

// What the reading of the document's file did to notes past the latest time a piece holds, as
// the opening tells it once: "N notes started past ..." and "N notes ran past ..."; empty when
// the reading kept every note whole.
std::string NotesCutOnReadingText(const TNEData& document);

// A new, saved document named "New Composition" with a default notes container and a length
// of seconds * 22050 samples (truncated; at most 2^31 - 1, nothing for a negative length).
TPtr<TNEData> NewComposition(double seconds);

// Earliest and latest time, lowest and highest key and the piece length, all signed.
struct TClampWindow {
    int32_t EarliestTime = 0;
    int32_t LatestTime = 0;
    int32_t LowestKey = 0;
    int32_t HighestKey = 84;
    int32_t PieceLength = 0;
};

// Keeps a note inside the piece: a note inside the window stays as it is; one that starts
// before the piece end on a key 0..83 is cut to the piece; any other gets its Deleted bit and
// the caller removes it. With keyMoved false the edit left the key alone, so the key is no
// reason to remove the note (a file's keys below or above the rows stay): only its times count.
void ClampNoteToWindow(const TClampWindow& window, TSimpleNote& note, bool keyMoved = true);
