#include "documents/midi_document.h"

#include <stdexcept>

#include "core/algorithm_settings.h"
#include "core/general_options.h"
#include "core/message_box.h"
#include "core/note_container.h"
#include "core/pitch_analysis.h"
#include "core/serial.h"
#include "midi/midi_export.h"

// The program's settings are copied here, above the record, which reaches no global state.
TMidData::TMidData() {
    AlgData = TPtr<halgdat>::Make(GlobalAlgData());
    Notes.Create();
}

TMidData::~TMidData() = default;

void TMidData::Read(TBaseStream& s) {
    ReadSignature(s, RecordName);
    ReadVersion(s, RecordVersion);
    TWinData::Read(s);
    ReadPtr(s, AnalysisData, "TGSData");
    ReadPtr(s, Notes, "TNotes");
    // A stored null would leave nothing to save.
    if (!Notes) Notes.Create();
}

void TMidData::Write(TBaseStream& s) {
    WriteSignature(s, RecordName);
    WriteVersion(s, RecordVersion);
    TWinData::Write(s);
    WritePtr(s, AnalysisData, "TGSData");
    WritePtr(s, Notes, "TNotes");
}

void ExportNotesAsMidiFile(const TNotes& notes, const std::string& path) {
    const TMidiExportSummary summary =
        SaveNotesAsMidiFile(notes, path, GlobalGenData().PadShortFirstBar);
    // The piece keeps its muted notes; only the file has no place for them.
    if (summary.MutedNotes > 0)
        ShowMessageBox("Tavo MIDI Editor", MutedNotesLeftOutText(summary.MutedNotes));
}

void TMidData::SaveToFile(const std::string& path) {
    if (!Notes) Notes.Create();
    ExportNotesAsMidiFile(*Notes, path);
}

TPtr<TMidData> MakeMidData(const TPtr<TGSData>& analysis, const TPtr<TNotes>& notes,
                           const std::string& name) {
    TPtr<TMidData> doc;
    doc.Create();
    doc->AnalysisData = analysis;
    if (notes) doc->Notes->Assign(*notes);
    doc->Name = name;
    return doc;
}
