// The MIDI document: copies of notes, its record and its save as a Standard
// MIDI File.

#include "documents/midi_document.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/general_options.h"
#include "core/note_container.h"
#include "core/pitch_analysis.h"
#include "core/serial.h"
#include "documents/ne_data.h"
#include "midi/midi_export.h"

namespace fs = std::filesystem;

namespace {

// Starts from an empty folder: leftovers of an earlier run are removed first, because several
// tests count the directory's entries. Each test passes its own name, so their files never mix.
fs::path TempFolder(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    fs::path dir = fs::path(tmp ? tmp : "/tmp") / ("midi_document_test_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A file that can't be opened gives an empty vector rather than an exception, so a missing file
// shows up as a failed comparison.
std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the exporter directly into memory to get the bytes a saved file should hold. Tests compare
// against this, so they check what a document hands to the exporter, not the MIDI format itself.
std::vector<uint8_t> ExportBytes(const TNotes& notes, uint8_t pad = 1) {
    TLNotes list(notes);
    std::vector<uint8_t> bytes;
    TMemStream stream(bytes);
    WriteStandardMidiFile(list, stream, pad);
    return bytes;
}

TPtr<TNotes> SomeNotes() {
    TPtr<TNotes> notes;
    notes.Create();
    notes->Copyright = "(c) X";
    notes->Tempo = 90.0;
    notes->Numerator = 3;
    // Entry 2 must exist before it is named below, hence three entries.
    notes->Tracks.resize(3);
    notes->Tracks[2].Name = "Bass";
    notes->Bars.AddBar(0, 3);
    // At tempo 90, three beats last 2 seconds, which is 44100 samples at 22050 per second. The
    // first bar is therefore full length, and the short-bar option has nothing to act on here.
    notes->Bars.AddBar(44100, 3);
    notes->AddNote(0, 22050, 36, -624, 5, 1, 1);
    notes->AddNote(11025, 44100, 12, 0, 33, 2, 2);
    return notes;
}

TEST(MidiDocument, KindAndExtension) {
    TMidData doc;
    EXPECT_EQ(doc.Kind(), 2);
    EXPECT_EQ(doc.DefaultExtension(), "mid");
}

TEST(MidiDocument, MakeFromNullNotesGivesAnEmptyDefaultContainer) {
    TPtr<TMidData> doc = MakeMidData(TPtr<TGSData>(), TPtr<TNotes>(), "Piece");
    ASSERT_TRUE(doc);
    ASSERT_TRUE(doc->Notes);
    EXPECT_EQ(doc->Notes->NoteCount(), 0);
    EXPECT_EQ(doc->Notes->Tempo, 120.0);
    EXPECT_EQ(doc->Notes->Numerator, 4);
    EXPECT_EQ(doc->Notes->DenominatorExponent, 2);
    EXPECT_EQ(doc->Notes->Tracks.size(), 1u);
    EXPECT_EQ(doc->Name, "Piece");
    EXPECT_TRUE(doc->Path.empty());
    EXPECT_FALSE(doc->AnalysisData);
}

TEST(MidiDocument, MakeCopiesTheNotesAndSharesTheAnalysis) {
    TPtr<TNotes> notes = SomeNotes();
    TPtr<TGSData> analysis;
    analysis.Create();
    TPtr<TMidData> doc = MakeMidData(analysis, notes, "Song");
    EXPECT_TRUE(doc->AnalysisData.SameObject(analysis));
    // The notes must be a separate object, while the analysis above is the very same one.
    ASSERT_FALSE(doc->Notes.SameObject(notes));
    // Taken before the edits below and compared twice: first to show that the copy is faithful,
    // then to show that it is independent.
    const std::vector<uint8_t> before = ExportBytes(*notes);
    EXPECT_EQ(ExportBytes(*doc->Notes), before);
    // Later edits of the editor's notes leave the MIDI document alone.
    notes->Notes()[0]->SetTime(5000);
    notes->AddNote(30000, 40000, 40, 0, 0, 1, 1);
    notes->Bars.AddBar(22050, 3);
    notes->Tracks[2].Name = "Other";
    notes->Tempo = 60.0;
    // The source holds three notes by now; the copy still has its two.
    EXPECT_EQ(doc->Notes->NoteCount(), 2);
    EXPECT_EQ(ExportBytes(*doc->Notes), before);
}

TEST(MidiDocument, SaveWritesTheExportAndKeepsTheDocumentAsItWas) {
    const fs::path dir = TempFolder("save");
    const std::string path = (dir / "out.mid").string();
    TPtr<TMidData> doc = MakeMidData(TPtr<TGSData>(), SomeNotes(), "Song");
    doc->SaveToFile(path);
    EXPECT_EQ(ReadFile(path), ExportBytes(*doc->Notes));
    // Saving writes a file but does not adopt its path or name, nor does it mark the document as
    // saved.
    EXPECT_EQ(doc->Path, "");
    EXPECT_EQ(doc->Name, "Song");
    EXPECT_EQ(doc->Saved, 0);
    // Nothing is left beside the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(MidiDocument, SaveIntoAMissingFolderThrowsTheOpenText) {
    const fs::path dir = TempFolder("missing");
    // Only the outer folder exists, so opening the file for writing has to fail.
    const std::string path = (dir / "no such folder" / "out.mid").string();
    TPtr<TMidData> doc = MakeMidData(TPtr<TGSData>(), SomeNotes(), "Song");
    try {
        doc->SaveToFile(path);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file <" + path + "> for writing.");
    }
}

// Writes fail once a file would grow beyond `bytes` (and no signal kills the test).
class FileSizeLimit {
public:
    // The signal is ignored before the limit drops, because SIGXFSZ ends the process by default.
    // Once ignored, an oversized write returns an error that the code under test can report.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &FOld);
        FOldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = FOld;
        // Only the soft limit changes. The hard limit stays, so an unprivileged process can raise
        // the soft one again in the destructor.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undoes the constructor in reverse: the old limit returns while the signal is still ignored.
    // Both settings belong to the whole process, so an object should live only around the write it
    // restricts.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &FOld);
        signal(SIGXFSZ, FOldHandler);
    }

private:
    rlimit FOld{};
    sighandler_t FOldHandler;
};

TEST(MidiDocument, AFailedSaveKeepsTheEarlierFile) {
    const fs::path dir = TempFolder("failed");
    const fs::path path = dir / "song.mid";
    const std::string earlier = "the earlier file";
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // save begins.
    std::ofstream(path, std::ios::binary) << earlier;

    TPtr<TNotes> notes;
    notes.Create();
    // Makes 2000 notes. Each needs an on and an off event of at least 3 bytes, so the export
    // exceeds 12000 bytes, well past the 4096 allowed below.
    for (uint32_t t = 0; t < 2000000; t += 1000)
        notes->AddNote(t, t + 900, 36, 0, 0, 1, 1);
    TPtr<TMidData> doc = MakeMidData(TPtr<TGSData>(), notes, "Big");
    // A flag instead of FAIL() in the try block, so the checks on the earlier file still run when
    // nothing is thrown.
    bool threw = false;
    {
        FileSizeLimit limit(4096);
        try {
            doc->SaveToFile(path.string());
        } catch (const std::runtime_error& e) {
            threw = true;
            EXPECT_EQ(std::string(e.what()), "Writing file <" + path.string() + "> is failed.");
        }
    }
    EXPECT_TRUE(threw) << "a failed write must not be reported as success";
    // The old text survives only if the save leaves the target alone until all new data has been
    // written.
    const std::vector<uint8_t> now = ReadFile(path);
    EXPECT_EQ(std::string(now.begin(), now.end()), earlier);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
        << "the temporary file is removed";
}

TEST(MidiDocument, RecordRoundTrip) {
    for (bool withAnalysis : {false, true}) {
        TPtr<TGSData> analysis;
        if (withAnalysis) analysis.Create();
        TPtr<TMidData> doc = MakeMidData(analysis, SomeNotes(), "Song");
        // MakeMidData leaves the path empty, so one is set here to show that the record carries
        // it.
        doc->Path = "/music/song.mid";
        std::vector<uint8_t> bytes;
        {
            TMemStream out(bytes);
            doc->Write(out);
        }
        ASSERT_GE(bytes.size(), 12u);
        // "TMidData", version 0, then the document base
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "TMidData");
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8, bytes.begin() + 20),
                  (std::vector<uint8_t>{0, 0, 0, 0, 'T', 'W', 'i', 'n', 'D', 'a', 't', 'a'}));

        TMidData back;
        TMemStream in(bytes);
        back.Read(in);
        // The reader must consume exactly what the writer produced; leftover bytes would misalign
        // anything stored after this record.
        EXPECT_TRUE(in.AtEnd());
        EXPECT_EQ(back.Name, "Song");
        EXPECT_EQ(back.Path, "/music/song.mid");
        EXPECT_EQ(static_cast<bool>(back.AnalysisData), withAnalysis);
        ASSERT_TRUE(back.Notes);
        EXPECT_EQ(ExportBytes(*back.Notes), ExportBytes(*doc->Notes));
    }
}

TEST(MidiDocument, RecordOfANewerVersionIsRefused) {
    // The record name and version 1, with nothing after them. The version must be refused before
    // the body is read, or the error would be about missing data instead.
    std::vector<uint8_t> bytes = {'T', 'M', 'i', 'd', 'D', 'a', 't', 'a', 0, 0, 0, 1};
    TMidData doc;
    TMemStream in(bytes);
    try {
        doc.Read(in);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Unknown data format version");
    }
}

TEST(MidiDocument, RecordWithoutNotesStillSaves) {
    TMidData source;
    // Makes the record carry a null notes pointer. Reading must turn it into an empty container,
    // which the save below then exports like a default TNotes.
    source.Notes.Release();
    std::vector<uint8_t> bytes;
    {
        TMemStream out(bytes);
        source.Write(out);
    }
    TMidData doc;
    TMemStream in(bytes);
    doc.Read(in);
    ASSERT_TRUE(doc.Notes);
    const fs::path dir = TempFolder("nonotes");
    doc.SaveToFile((dir / "empty.mid").string());
    EXPECT_EQ(ReadFile(dir / "empty.mid"), ExportBytes(TNotes()));
}

TEST(MidiDocument, NoteEditorDocumentSavedToAMidiPathIsExported) {
    const fs::path dir = TempFolder("nedata");
    TPtr<TNEData> doc = NewComposition(10);
    doc->Notes->Assign(*SomeNotes());
    doc->SetPath((dir / "piece.vqe").string());
    // The upper-case extension shows that the MIDI format is chosen whatever the case.
    const std::string target = (dir / "piece.MID").string();
    doc->SaveToFile(target);
    EXPECT_EQ(ReadFile(target), ExportBytes(*doc->Notes));
    // An export leaves the editor document tied to its own .vqe path.
    EXPECT_EQ(doc->Path, (dir / "piece.vqe").string());
    EXPECT_EQ(doc->Saved, 1);
}

// The export pads or merges a short first bar as the general options say, for both documents.
TEST(MidiDocument, BothDocumentsExportAShortFirstBarAsTheOptionSays) {
    const fs::path dir = TempFolder("shortbar");
    TPtr<TNotes> notes;
    notes.Create();
    // The bars last 5000, 44100 and 44100 samples. At the default 120 beats per minute a 4/4 bar
    // takes 44100, so only the first is short.
    for (uint32_t t : {0u, 5000u, 49100u, 93200u})
        notes->Bars.AddBar(t, 4);
    notes->AddNote(0, 5000, 36, 0, 255, 1, 1);
    notes->AddNote(5000, 49100, 38, 0, 255, 1, 1);
    // If both settings gave equal bytes, the loop below would prove nothing.
    ASSERT_NE(ExportBytes(*notes, 1), ExportBytes(*notes, 0));
    // The option is global, so it is put back at the end for later tests. The loop uses only
    // EXPECT checks, so a mismatch does not skip that step.
    const bool saved = GlobalGenData().PadShortFirstBar;
    for (const bool pad : {true, false}) {
        SCOPED_TRACE(pad ? "padded" : "merged");
        GlobalGenData().PadShortFirstBar = pad;
        TPtr<TMidData> midi = MakeMidData(TPtr<TGSData>(), notes, "Song");
        midi->SaveToFile((dir / "midi.mid").string());
        EXPECT_EQ(ReadFile(dir / "midi.mid"), ExportBytes(*notes, pad ? 1 : 0));
        TPtr<TNEData> editor = NewComposition(10);
        editor->Notes->Assign(*notes);
        editor->SaveToFile((dir / "editor.mid").string());
        EXPECT_EQ(ReadFile(dir / "editor.mid"), ExportBytes(*notes, pad ? 1 : 0));
    }
    GlobalGenData().PadShortFirstBar = saved;
}

} // namespace
