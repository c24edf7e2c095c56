// Reads every outside MIDI file of the corpus folder: each one loads or fails with a result code,
// and what loads agrees with the corpus index (notes, structure verdicts).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/note_container.h"
#include "midi/midi_import.h"
#include "midi/midi_parser.h"

namespace fs = std::filesystem;

namespace {

struct TIndexRow {
    std::string tracks; // "declared/found"
    // Stays -1 when the cell holds no number, and the count is then not compared.
    long notes = -1;    // note-on events with a velocity above 0
    std::string findings;
};

std::string Trim(const std::string& s) {
    const auto a = s.find_first_not_of(' ');
    const auto b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// INDEX.md: one table per section (large, malformed, ordinary); the first column is the path
// below the section's folder.
std::map<std::string, TIndexRow> ReadIndex(const fs::path& corpus) {
    std::map<std::string, TIndexRow> rows;
    // A missing index is no error here: the loop reads nothing, the map stays empty and the files
    // are checked without it.
    std::ifstream in(corpus / "INDEX.md");
    std::string line;
    std::string section;
    while (std::getline(in, line)) {
        if (line.rfind("## Large", 0) == 0)
            section = "large/";
        else if (line.rfind("## Malformed", 0) == 0)
            section = "malformed/";
        else if (line.rfind("## Ordinary", 0) == 0)
            section = "ordinary/";
        // Data rows are told by the prefix of their first cell; this skips table headings, rulers
        // and whatever stands before the first section.
        if (section.empty() || line.rfind("| gh-", 0) != 0) continue;
        std::vector<std::string> cells;
        // Dropping the leading bar makes the path cell 0: "| a | b |" gives "a" and "b", with no
        // empty cell after the last bar.
        std::stringstream ss(line.substr(1));
        std::string cell;
        while (std::getline(ss, cell, '|'))
            cells.push_back(Trim(cell));
        // Cell 11 is read below, so a shorter row would run past the end of the vector.
        if (cells.size() < 12) continue;
        TIndexRow row;
        row.tracks = cells[3];
        try {
            row.notes = std::stol(cells[5]);
        } catch (const std::exception&) {
        }
        row.findings = cells[11];
        rows[section + cells[0]] = row;
    }
    return rows;
}

// True when the header's track count is known and equals the chunks found: "3/3" passes, while
// "3/2", "-/-" and a cell without a slash fail.
bool Declared(const TIndexRow& row) {
    const auto slash = row.tracks.find('/');
    return slash != std::string::npos &&
           row.tracks.substr(0, slash) == row.tracks.substr(slash + 1) && row.tracks[0] != '-';
}

// Large files above this size are only read, not imported.
constexpr uint64_t LargeImportBytes = 1 << 20;

// A failed ASSERT leaves just this function, not the calling test, which goes on with the file's
// other checks. The memory limit for a file of 100 bytes is 1068576 bytes: 20000 for its size plus
// a fixed 1 MiB.
void CheckNotes(const TNotes& notes, uint64_t fileSize) {
    // Memory stays in proportion to the file, whatever its header claims.
    EXPECT_LT(notes.AllocatedBytes(), 200 * fileSize + (uint64_t{1} << 20));
    for (int i = 0; i < notes.Notes().Size(); ++i) {
        const TNote* n = notes.Notes()[i];
        ASSERT_LT(n->Time(), n->EndTime());
        ASSERT_LT(n->Track, notes.Tracks.size());
        ASSERT_GE(n->Channel, 1);
        ASSERT_LE(n->Channel, 16);
    }
    if (notes.NoteCount() > 0) {
        // rbegin() must not be read on an empty container, hence the ASSERT first; the last bar
        // may not lie before the end of the last note.
        ASSERT_FALSE(notes.Bars.empty());
        EXPECT_GE(notes.Bars.rbegin()->first, notes.EndTime());
    }
}

} // namespace

TEST(MidiCorpus, EveryFileLoadsOrFailsWithACode) {
    const fs::path corpus = TAVO_CORPUS_DIR;
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    const auto index = ReadIndex(corpus);

    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && ext != ".md" && ext != ".json")
            files.push_back(entry.path());
    }
    // Directory order is unspecified; sorting makes the order of checks and the first failure
    // repeatable.
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());

    int loaded = 0;
    for (const fs::path& file : files) {
        // Forward slashes on every platform, so the name matches the index keys and the "large/"
        // test below.
        const std::string name = fs::relative(file, corpus).generic_string();
        SCOPED_TRACE(name);
        const uint64_t size = fs::file_size(file);
        const auto start = std::chrono::steady_clock::now();
        int code;
        long noteCount = 0;
        if (name.rfind("large/", 0) == 0 && size > LargeImportBytes) {
            // The reader alone: importing every large file under the sanitizers takes too long.
            MIDIParser::TMidiParser parser;
            code = parser.LoadFile(file.string());
            MIDIParser::TMidiEvent event;
            while (code == 0 && parser.ReadEvent(event) == MIDIParser::ResultOk) {
                // Masking drops the channel, so 0x93 counts as 0x90; a note-on with velocity 0 is
                // a note-off in MIDI and makes no note.
                if ((event.Status & 0xF0) == 0x90 && (event.Data2 & 0x7F) != 0) ++noteCount;
            }
        } else {
            TNotes notes;
            code = LoadMidiFile(notes, file.string());
            noteCount = notes.NoteCount();
            if (code == 0) CheckNotes(notes, size);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        // Two outcomes are allowed, 0 for loaded and 2 for refused; any other code ends the whole
        // test, not just this file.
        ASSERT_TRUE(code == 0 || code == 2) << "code " << code;
        if (code == 0) ++loaded;

        const auto row = index.find(name);
        if (row == index.end()) continue;
        const std::string& findings = row->second.findings;
        // What the Standard MIDI File structure rules out.
        for (const char* fatal : {"no-MThd-header", "empty-file", "missing-end-of-track",
                                  "illegal-status-0x", "leading-bytes-before-MThd"}) {
            // A substring search, so "illegal-status-0x" matches whichever byte value follows it.
            if (findings.find(fatal) != std::string::npos) {
                EXPECT_EQ(code, 2) << fatal;
            }
        }
        if (findings.find("RIFF RMID wrapper") != std::string::npos) {
            EXPECT_EQ(code, 0) << "RIFF";
        }
        // Every note on with a velocity makes one note, unless the header hides chunks.
        if (code == 0 && Declared(row->second) && row->second.notes >= 0) {
            EXPECT_EQ(noteCount, row->second.notes);
        }
    }
    // Without this, a reader that refused every file could pass with the note checks never run.
    EXPECT_GT(loaded, 0);
}

TEST(MidiCorpus, ReaderWalksLoadedFilesTheSameWayTwice) {
    const fs::path corpus = TAVO_CORPUS_DIR;
    if (!fs::is_directory(corpus / "ordinary")) GTEST_SKIP() << "no corpus at " << corpus;
    for (const auto& entry : fs::recursive_directory_iterator(corpus / "ordinary")) {
        if (!entry.is_regular_file()) continue;
        SCOPED_TRACE(entry.path().string());
        MIDIParser::TMidiParser parser;
        ASSERT_EQ(parser.LoadFile(entry.path().string()), MIDIParser::ResultOk);
        MIDIParser::TMidiEvent event;
        std::vector<std::pair<uint32_t, uint32_t>> first;
        uint8_t code;
        // The code outlives the loop so that the end of the file can be told from a read error.
        while ((code = parser.ReadEvent(event)) == MIDIParser::ResultOk) {
            // Equal ticks are allowed because several events may share a moment; going back is
            // not. The time must also match a direct conversion of the tick.
            ASSERT_TRUE(first.empty() || parser.CurrentTick() >= first.back().first);
            ASSERT_EQ(parser.CurrentTime(), parser.TicksToMs(parser.CurrentTick()));
            first.emplace_back(parser.CurrentTick(), parser.CurrentTime());
        }
        EXPECT_EQ(code, MIDIParser::ResultEndOfFile);
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(first.back().first, parser.LastTick());
        EXPECT_EQ(first.back().second, parser.LastTime());
        parser.Rewind();
        size_t i = 0;
        while (parser.ReadEvent(event) == MIDIParser::ResultOk) {
            // The bound is checked before the access, so a longer second pass stops here, and a
            // shorter one fails the count after the loop.
            ASSERT_LT(i, first.size());
            EXPECT_EQ(parser.CurrentTick(), first[i].first);
            ++i;
        }
        EXPECT_EQ(i, first.size());
    }
}
