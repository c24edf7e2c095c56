#pragma once

// MIDI import: reads a Standard MIDI File into a note container. The notes are paired per
// (file track, key, channel); the song values, track names and a bar grid come from the file.

#include <string>

class TNotes;
namespace MIDIParser {
class TMidiParser;
}

// Fills `notes` from a loaded Standard MIDI File. 0 on success, 1 when out of memory.
int LoadFromMidi(TNotes& notes, MIDIParser::TMidiParser& parser);

// Loads the file and fills `notes` (a new, empty container). Returns 0 on success, 1 out of
// memory, 2 invalid MIDI file, 5 the file cannot be opened.
int LoadMidiFile(TNotes& notes, const std::string& path);
