#pragma once

// The settings store over an INI file (QSettings), by default
// $XDG_CONFIG_HOME/Cantabel/Tavo MIDI Editor 1.32.ini.
//
// The program key "\Software\Cantabel\Tavo MIDI Editor 1.32" is the file's
// root; its sub-keys are groups ("Main Toolbar", "NE Main Window", ...).  Keys
// outside the program key become groups named after their whole path.  Binary
// values are byte arrays and integers integers; as INI keeps no types, a value
// "of another type" is one that does not convert.  Every write is synced to
// the file at once (QSettings locks the file, so several running instances do
// not lose each other's values), and every key opened reads the file afresh.
// Something at the file's place that is not a regular file (a pipe, a device,
// a folder) is never opened: it reads as an empty store and takes no writes.

#include <string>

#include "platform/registry.h"

namespace platform {

class SettingsRegistry : public RegistryStore {
public:
    // The default file in the user's configuration folder.
    SettingsRegistry();
    explicit SettingsRegistry(std::string iniPath);

    std::unique_ptr<RegistryKey> OpenKey(const std::string& path, bool create) override;
    bool KeyExists(const std::string& path) override;
    std::string CannotCreateText(const std::string& path) const override;

    const std::string& FilePath() const { return FPath; }

    // The default file path: $XDG_CONFIG_HOME (or ~/.config) + "/Cantabel/Tavo MIDI Editor 1.32.ini".
    static std::string DefaultFilePath();
    // The group a key path maps to ("" for the program key itself).
    static std::string GroupOf(const std::string& keyPath);

private:
    std::string FPath;
};

// Installs the settings file store as the program's registry.
void InstallSettingsRegistry();

}  // namespace platform
