#pragma once

#include <string>

// The operating system's folders, as plain strings without a trailing '/' unless stated.
// Every function answers an empty string when the folder cannot be determined; none throws.
namespace platform {

// The user's data folder: $XDG_DATA_HOME when it is set to an absolute path, otherwise
// $HOME/.local/share (the home folder taken from the password database when HOME is unset).
// Created when missing; empty when it cannot be determined or created.
std::string UserDataFolder();

// The system's temporary folder (TMPDIR when set, otherwise /tmp), with a trailing '/'.
std::string SystemTempFolder();

// The folder of the running executable (/proc/self/exe).
std::string ExecutableFolder();

// The folder of the program's installed data: <prefix>/share/tavo-midi-editor when the
// executable lies in <prefix>/bin and that folder exists, otherwise the executable's folder
// (which is the case when the program runs from its build tree).
std::string ProgramInstallFolder();

} // namespace platform
