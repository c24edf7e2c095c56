#pragma once

// The MIDI document: a Standard MIDI File made from notes.  It holds its own
// copy of a note container and, optionally, shares the pitch-analysis data the
// notes came from.  Saving it exports the notes as a Standard MIDI File.

#include <cstdint>
#include <string>

#include "core/document.h"
#include "core/shared_ptr.h"

class TGSData;
class TNotes;

class TMidData : public TWinData {
public:
    static constexpr const char* RecordName = "TMidData";
    static constexpr uint32_t RecordVersion = 0;

    TMidData();
    ~TMidData() override;

    // The "TMidData" record: the document base, the analysis-data field and the
    // notes field.  A record without notes reads as an empty container.
    void Read(TBaseStream& s) override;
    void Write(TBaseStream& s) override;
    uint8_t Kind() const override { return MidDataKind; }
    std::string DefaultExtension() const override { return "mid"; }
    // Writes the notes as a Standard MIDI File.  The file is replaced only when
    // the whole export reached the disk, so a failed save keeps the earlier
    // file.  Path, name and saved flag stay as they are.  Throws runtime_error
    // "Cannot open file <path> for writing." or "Writing file <path> is failed.".
    // Muted notes are left out, and the user is told how many.
    void SaveToFile(const std::string& path) override;

    TPtr<TGSData> AnalysisData; // shared; may be null
    TPtr<TNotes> Notes;         // this document's own copy
};

// Exports the notes as a Standard MIDI File at the path (with the program's short-first-bar
// option), then tells the user, once, how many muted notes the file leaves out.  Throws what
// SaveNotesAsMidiFile throws; nothing is told then.
void ExportNotesAsMidiFile(const TNotes& notes, const std::string& path);

// A new MIDI document sharing the analysis data, with an independent copy of
// the notes (an empty default container for null notes), named `name`.
TPtr<TMidData> MakeMidData(const TPtr<TGSData>& analysis, const TPtr<TNotes>& notes,
                           const std::string& name);
