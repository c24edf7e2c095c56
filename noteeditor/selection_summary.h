#pragma once
// The texts of the editor's status bar: the note under the mouse, or what the selected notes
// share attribute by attribute, and the number of selected notes. Pure functions; the window
// only assigns the nine texts to its panels.

#include <array>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "core/note.h"
#include "noteeditor/editor_state.h"

class TNoteGroup;

// The 128 General MIDI program names, each led by its number ("0 Acoustic Grand Piano").
const std::array<std::string, 128>& ProgramNames();
// The name of min(program, 127).
const std::string& ProgramName(int program);

// "0.000": three decimals and a point, whatever the locale.
std::string FormatSeconds(double seconds);

// Panels: 0 mute, 1 time, 2 key, 3 velocity, 4 duration, 5 channel, 6 track, 7 patch, 8 count.
using TStatusTexts = std::array<std::string, 9>;

// Panels 0..7 from one note (start, end and key given apart, as the note under a drag shows them).
void ShowNoteInStatusBar(TStatusTexts& texts, uint32_t start, uint32_t end, int key,
                         const TSimpleNote& note, bool useH);
// Panels 0..7 from the note, or their bare captions without one; then the count.
void ShowNoteOrClear(TStatusTexts& texts, const TSimpleNote* note, const TNoteGroup& group,
                     bool useH);
// Panel 8.
void ShowSelectedCount(TStatusTexts& texts, const TNoteGroup& group);
// All nine panels summarising the selection (never "Mute").
void ShowSelectionInStatusBar(TStatusTexts& texts, const TNoteGroup& group, bool useH);

// The nine texts from scratch: the selection summary, or the note under the mouse with the count.
TStatusTexts summarize(const TNoteGroup& group, bool useH);
TStatusTexts summarize(const TSimpleNote* note, const TNoteGroup& group, bool useH);
// The panels as a new window shows them: "Mute", the captions, "Selected: 0".
TStatusTexts InitialStatusTexts();
// What the status bar shows while the mouse moves over the piano roll: the note under it; without
// one, the selection's summary when something is selected, else the bare captions.
TStatusTexts SummarizeNoteOrSelection(const TSimpleNote* note, const TNoteGroup& group, bool useH);
