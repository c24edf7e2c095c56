// Feeds arbitrary bytes through the Standard MIDI File reader (the RIFF walk, the chunk header
// check and the parse, as for a file) and the import.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "core/note_container.h"
#include "midi/midi_import.h"
#include "midi/midi_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MIDIParser::TMidiParser parser;
    const uint8_t code = parser.LoadImage(std::span<const uint8_t>(data, size));
    if (code == MIDIParser::ResultOk) {
        // A loaded file reads through without error, the same way twice.
        // The tempo map, built by the checking pass, is the one the merged stream gives.
        MIDIParser::TMidiEvent event;
        uint64_t first = 0;
        uint8_t end;
        std::vector<MIDIParser::TTempoPoint> tempos;
        while ((end = parser.ReadEvent(event)) == MIDIParser::ResultOk) {
            first += parser.CurrentTick() + event.Status;
            // Both conversions truncate the same exact time once.
            if (parser.TicksToMs(parser.CurrentTick()) != parser.CurrentTime()) std::abort();
            if (event.Status == 0xFF && event.Data1 == 0x51) {
                if (tempos.empty() && parser.CurrentTick() > 0) tempos.push_back({0, 0, 500000});
                const uint32_t us = (uint32_t{event.Data[0]} << 16) |
                                    (uint32_t{event.Data[1]} << 8) | event.Data[2];
                tempos.push_back(
                    {parser.CurrentTick(), parser.Smpte() ? 0 : parser.CurrentTime(), us});
            }
        }
        if (tempos.empty()) tempos.push_back({0, 0, 500000});
        const auto map = parser.TempoMap();
        if (map.size() != tempos.size()) std::abort();
        for (size_t i = 0; i < map.size(); ++i) {
            if (map[i].Tick != tempos[i].Tick || map[i].Microseconds != tempos[i].Microseconds)
                std::abort();
            if (!parser.Smpte() && map[i].Ms != tempos[i].Ms) std::abort();
        }
        // An event at tick 0xFFFFFFFF lies at the largest limit and ends the walk like the end.
        if (end != MIDIParser::ResultEndOfFile && end != MIDIParser::ResultLimitReached)
            std::abort();
        if (parser.CurrentTick() != parser.LastTick()) std::abort();
        parser.Rewind();
        uint64_t second = 0;
        while (parser.ReadNextEvent(event) == MIDIParser::ResultOk)
            second += parser.CurrentTick() + event.Status;
        if (first != second) std::abort();
        (void)parser.TicksToMs(parser.LastTick() / 2);
        (void)parser.TicksToMs(0xFFFFFFFFu);

        TNotes notes;
        if (LoadFromMidi(notes, parser) != 0) std::abort();
        for (int i = 0; i < notes.Notes().Size(); ++i) {
            const TNote* note = notes.Notes()[i];
            if (note->EndTime() <= note->Time()) std::abort();
        }
    } else if (code != MIDIParser::ResultInvalidFile && code != MIDIParser::ResultOutOfMemory) {
        std::abort();
    }
    return 0;
}
