#pragma once

#include <string>

// Folders and path forms the program shares. None of these throws: the folder functions give
// an empty string on failure and the path functions give their input back.

// The program folder. Fixed once at start by SetProgramFolder (the stored "Dir" value when it is
// not empty, otherwise the folder of the program's installed data); until then the default.
std::string ProgramFolder();
void SetProgramFolder(const std::string& dir);

// The user's application-data folder (the XDG data folder), created when missing.
std::string AppDataFolder();
// AppDataFolder() followed by "/Cantabel/Tavo MIDI Editor 1.32".
std::string ProgramDataFolder();
// The system's temporary folder, with a trailing '/'.
std::string TempFolder();

// The absolute, lexically normal form of a name; the name itself when it cannot be formed.
std::string FullPathName(const std::string& name);
// There are no short names here: the same as FullPathName.
std::string LongPathName(const std::string& name);

// The path shortened to at most width bytes for display: unchanged when it fits, otherwise its
// head, "..." and its tail of (width - 3) / 2 bytes each, never splitting a UTF-8 character.
// A width below 3 gives the first width characters of "..." (nothing for width <= 0).
std::string CompactPath(const std::string& path, int width);
