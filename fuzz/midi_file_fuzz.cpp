// Feeds arbitrary bytes through the Standard MIDI File reader and the import, as a file (the
// reader only opens files, and the RIFF walk reads from one).

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/note_container.h"
#include "midi/midi_import.h"
#include "midi/midi_parser.h"

namespace {

// One in-memory file for the whole run, rewritten for every input.
struct TInputFile {
    int fd = -1;
    std::string path;

    TInputFile() {
        fd = ::memfd_create("midi_file_fuzz", 0);
        if (fd < 0) std::abort();
        path = "/proc/self/fd/" + std::to_string(fd);
    }

    void Write(const uint8_t* data, size_t size) {
        if (::ftruncate(fd, 0) != 0) std::abort();
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0) std::abort();
            done += static_cast<size_t>(n);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TInputFile file;
    file.Write(data, size);

    MIDIParser::TMidiParser parser;
    const uint8_t code = parser.LoadFile(file.path);
    if (code == MIDIParser::kResultOk) {
        // A loaded file reads through without error, the same way twice.
        // The tempo map, built by the checking pass, is the one the merged stream gives.
        MIDIParser::TMidiEvent event;
        uint64_t first = 0;
        uint8_t end;
        std::vector<MIDIParser::TTempoPoint> tempos;
        while ((end = parser.ReadEvent(event)) == MIDIParser::kResultOk) {
            first += parser.CurrentTick() + event.Status;
            if (event.Status == 0xFF && event.Data1 == 0x51) {
                if (tempos.empty() && parser.CurrentTick() > 0) tempos.push_back({0, 0, 500000});
                const uint32_t us = (uint32_t{event.Data[0]} << 16) | (uint32_t{event.Data[1]} << 8) | event.Data[2];
                tempos.push_back({parser.CurrentTick(), parser.Smpte() ? 0 : parser.CurrentTime(), us});
            }
        }
        if (tempos.empty()) tempos.push_back({0, 0, 500000});
        const auto map = parser.TempoMap();
        if (map.size() != tempos.size()) std::abort();
        for (size_t i = 0; i < map.size(); ++i) {
            if (map[i].Tick != tempos[i].Tick || map[i].Microseconds != tempos[i].Microseconds) std::abort();
            if (!parser.Smpte() && map[i].Ms != tempos[i].Ms) std::abort();
        }
        // An event at tick 0xFFFFFFFF lies at the largest limit and ends the walk like the end.
        if (end != MIDIParser::kResultEndOfFile && end != MIDIParser::kResultLimitReached) std::abort();
        if (parser.CurrentTick() != parser.LastTick()) std::abort();
        parser.Rewind();
        uint64_t second = 0;
        while (parser.ReadNextEvent(event) == MIDIParser::kResultOk) second += parser.CurrentTick() + event.Status;
        if (first != second) std::abort();
        (void)parser.TicksToMs(parser.LastTick() / 2);
        (void)parser.TicksToMs(0xFFFFFFFFu);

        TNotes notes;
        if (LoadFromMidi(notes, parser) != 0) std::abort();
        for (int i = 0; i < notes.Notes().Size(); ++i) {
            const TNote* note = notes.Notes()[i];
            if (note->EndTime() <= note->Time()) std::abort();
        }
    } else if (code != MIDIParser::kResultInvalidFile && code != MIDIParser::kResultOutOfMemory) {
        std::abort();
    }
    return 0;
}
