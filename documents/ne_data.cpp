#include "documents/ne_data.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/algorithm_settings.h"
#include "core/general_options.h"
#include "core/note_container.h"
#include "documents/midi_document.h"
#include "midi/midi_export.h"
#include "midi/midi_import.h"

namespace {

constexpr uint32_t NEDataVersion = 1;
constexpr uint32_t NEDataHighestVersion = 2;

// A floating-point sample time, truncated and held inside the signed 32-bit range.
int32_t ClampToInt32(double t) {
    if (std::isnan(t)) return 0;
    if (t <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (t >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(t);
}

} // namespace

// ---- TNEProperties ------------------------------------------------------------------

void TNEProperties::Read(TBaseStream& s) {
    ReadSignature(s, "TNEProperties");
    ReadVersion(s, 1);
    const uint32_t count = ReadUInt32(s);
    CheckBytesLeft(s, static_cast<uint64_t>(count) * 4);
    std::vector<NETrackAttributes> tracks;
    tracks.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        tracks.push_back({ReadUInt32(s)});
    Tracks = std::move(tracks);
}

void TNEProperties::Write(TBaseStream& s) {
    WriteSignature(s, "TNEProperties");
    WriteVersion(s, 1);
    WriteUInt32(s, static_cast<uint32_t>(Tracks.size()));
    for (const NETrackAttributes& track : Tracks)
        WriteUInt32(s, track.Color);
}

// ---- TNEData -----------------------------------------------------------------------

// The program's settings are copied here, above the record, which reaches no global state.
TNEData::TNEData() {
    AlgData = TPtr<halgdat>::Make(GlobalAlgData());
    Properties.Create();
}

TNEData::~TNEData() = default;

void TNEData::Read(TBaseStream& s) {
    ReadSignature(s, "hNEData");
    const uint32_t version = ReadVersionNumber(s);
    if (version > NEDataHighestVersion)
        throw std::runtime_error("Cannot read file: newer or incompatible file format.");
    TWinData::Read(s);
    ReadPtr(s, AnalysisData, "TGSData");
    ReadPtr(s, Notes, "TNotes");
    if (version >= 1) {
        ReadPtr(s, Properties, "TNEProperties");
        ReadUInt32(s, Length);
    }
    if (version >= 2) ReadUInt32(s, AnalysisOffset);
    // A record may hold no container at all; the document always has one.
    if (!Notes) Notes.Create();
    if (!Properties) Properties.Create();
    // A piece ends by its latest time, however long a record says it is.
    Length = std::min(Length, TNotes::LatestTime);

    if (version == 0) {
        // The oldest files keep scratch notes on tracks 128 and above; those are dropped and
        // every other note is shown. Collected first, so the walk never sees a changing index.
        std::vector<TNote*> scratch;
        for (TNote* note : Notes->Notes()) {
            if (note->Track < 128)
                note->SetFlags(TNoteFlags::Visible);
            else
                scratch.push_back(note);
        }
        for (TNote* note : scratch) {
            Notes->DetachNote(note);
            delete note;
        }
    }
}

void TNEData::Write(TBaseStream& s) {
    WriteSignature(s, "hNEData");
    WriteVersion(s, NEDataVersion);
    TWinData::Write(s);
    WritePtr(s, AnalysisData, "TGSData");
    WritePtr(s, Notes, "TNotes");
    WritePtr(s, Properties, "TNEProperties");
    WriteUInt32(s, Length);
}

void TNEData::SaveToFile(const std::string& path) {
    if (hFileInfo(hfile(path)).Kind == MidiFileKind) {
        // Straight from the document's notes: a MIDI document would copy them first.
        if (Notes)
            ExportNotesAsMidiFile(*Notes, path);
        else
            ExportNotesAsMidiFile(TNotes(), path);
        return;
    }
    std::string text;
    if (!SaveSerialToFile(path, *this, text))
        throw std::runtime_error("Error writing Sonavera Editor file. " + text);
}

void TNEData::UpdateLength() {
    // The notes' end compares as the unsigned time it is: notes may run past sample 2^31, and the
    // piece must then still cover them.
    if (Notes) Length = std::max(Length, Notes->EndTime());
    if (AnalysisData && AnalysisData->Guess) {
        const hfguess& guess = *AnalysisData->Guess;
        const double last =
            (static_cast<double>(guess.Rows.size()) - 1.0) * guess.FrameStep + AnalysisOffset;
        const int32_t end = ClampToInt32(last);
        if (end > 0 && static_cast<uint32_t>(end) > Length) Length = static_cast<uint32_t>(end);
    }
}

void TNEData::SetPieceLength(int32_t length) {
    // Nothing can end before time 0: a negative length is an empty piece.
    const int32_t newLength = std::max<int32_t>(length, 0);
    if (static_cast<int64_t>(newLength) >= static_cast<int64_t>(Length)) {
        Length = static_cast<uint32_t>(newLength);
        return;
    }
    const uint32_t end = static_cast<uint32_t>(newLength);
    if (Notes) {
        TNoteArray crossing;
        Notes->CollectNotes(crossing, end, Length);
        TClampWindow window;
        window.EarliestTime = 0;
        window.LatestTime = newLength;
        window.LowestKey = 0;
        window.HighestKey = 84;
        window.PieceLength = newLength;
        for (TNote* note : crossing) {
            // Shortening the piece moves no key: a note above the rows is cut like any other.
            ClampNoteToWindow(window, *note, false);
            if (note->HasFlags(TNoteFlags::Deleted)) {
                Notes->DetachNote(note);
                delete note;
            }
        }
        TBars& bars = Notes->Bars;
        while (!bars.empty() && bars.rbegin()->first > end)
            bars.RemoveBar(bars.rbegin()->first);
    }
    if (AnalysisData && AnalysisData->Guess) {
        // The window's own pointer, the document's and this one: a further holder (an undo step,
        // a MIDI document made from this one) must keep the estimates it saw.
        if (AnalysisData.UseCount() > 2) {
            TPtr<TGSData> copy = TPtr<TGSData>::Make(*AnalysisData);
            copy->Guess = TPtr<hfguess>::Make(*AnalysisData->Guess);
            AnalysisData = copy;
        }
        hfguess& guess = *AnalysisData->Guess;
        // Frames are at least a sample apart in any real analysis, so a piece never needs more
        // rows than samples; the cap keeps a corrupt step from asking for absurd memory.
        double rows = std::floor(static_cast<double>(newLength) / guess.FrameStep);
        if (!(rows >= 0)) rows = 0;
        const std::size_t wanted =
            static_cast<std::size_t>(std::min(rows, static_cast<double>(newLength)));
        if (guess.Rows.size() > wanted) {
            guess.Rows.resize(wanted);
        } else {
            hguess empty;
            ClearSpectrumRow(empty);
            guess.Rows.resize(wanted, empty);
        }
        guess.UpdateMaximum();
    }
    Length = end;
}

// ---- creators ----------------------------------------------------------------------

namespace {

TPtr<TNEData> FinishLoadedDocument(const std::string& path, TPtr<TNEData> document) {
    // Reading a notes record leaves one idle entry past the stored list; a document keeps its
    // track list exactly through open and save, whoever shows it.
    document->Notes->Tracks.TrimIdle();
    document->SetPath(path);
    document->UpdateLength();
    return document;
}

} // namespace

TPtr<TNotes> LoadMidiNotes(const std::string& path) {
    TPtr<TNotes> notes;
    notes.Create();
    if (LoadMidiFile(*notes, path) != 0) throw std::runtime_error("Error reading MIDI file");
    notes->Bars.RemoveCloseBars();
    return notes;
}

TPtr<TNEData> NEDataOfMidiNotes(const std::string& path, TPtr<TNotes> notes) {
    TPtr<TNEData> document;
    document.Create();
    document->Notes = std::move(notes);
    return FinishLoadedDocument(path, std::move(document));
}

TPtr<TNEData> LoadNEData(const std::string& path) {
    if (hFileInfo(hfile(path)).Kind == MidiFileKind)
        return NEDataOfMidiNotes(path, LoadMidiNotes(path));
    TPtr<TNEData> document;
    document.Create();
    std::string text;
    if (!LoadSerialFromFile(path, *document, text))
        throw std::runtime_error("Error reading Sonavera Editor file. " + text);
    return FinishLoadedDocument(path, std::move(document));
}

std::string NotesCutOnReadingText(const TNEData& document) {
    if (!document.Notes) return {};
    const TNotes::TReadCuts& cuts = document.Notes->ReadCuts;
    std::string text;
    if (cuts.Dropped != 0)
        text = cuts.Dropped == 1
                   ? "1 note started past the longest piece (27 hours) and was left out."
                   : std::to_string(cuts.Dropped) +
                         " notes started past the longest piece (27 hours) and were "
                         "left out.";
    if (cuts.Cut != 0) {
        if (!text.empty()) text += ' ';
        text += cuts.Cut == 1 ? "1 note ran past the longest piece (27 hours) and was cut there."
                              : std::to_string(cuts.Cut) +
                                    " notes ran past the longest piece (27 hours) and were cut "
                                    "there.";
    }
    return text;
}

TPtr<TNEData> NewComposition(double seconds) {
    TPtr<TNEData> document;
    document.Create();
    document->Name = "New Composition";
    document->Notes.Create();
    // The length comes from an unchecked option. Every user of a piece length reads it as a
    // signed 32-bit count, so it is held below 2^31: a larger value would read as negative and
    // make the editor drop every note it clips.
    const double samples = std::floor(seconds * TNotes::TimeBase);
    if (samples >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        document->Length = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
    else if (samples > 0)
        document->Length = static_cast<uint32_t>(samples);
    document->Saved = 1;
    return document;
}

// ---- clamping ----------------------------------------------------------------------

void ClampNoteToWindow(const TClampWindow& window, TSimpleNote& note, bool keyMoved) {
    // A time moved before 0 has wrapped and reads as negative. The end of a note that starts at
    // 0 or later is read as the unsigned time it is, so a note reaching past the latest time a
    // piece holds (a length typed in) is cut like any other, not taken for one before 0.
    const int32_t start = static_cast<int32_t>(note.Time());
    const int64_t end =
        start >= 0 ? int64_t{note.EndTime()} : int64_t{static_cast<int32_t>(note.EndTime())};
    const int key = note.Key;
    const bool keyInWindow = !keyMoved || (key >= window.LowestKey && key <= window.HighestKey);
    if (start >= window.EarliestTime && end <= window.LatestTime && keyInWindow) return;
    int32_t s = start;
    if (s <= 0) s = 0;
    const int32_t e = static_cast<int32_t>(std::min<int64_t>(end, window.PieceLength));
    // Any real key can be cut, the lowest included.
    if ((!keyMoved || key <= TopKey) && e > 0 && s < window.PieceLength) {
        note.SetTime(static_cast<uint32_t>(s));
        note.SetEnd(static_cast<uint32_t>(e));
    } else {
        note.SetFlags(TNoteFlags::Deleted);
    }
}
