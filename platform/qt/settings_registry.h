#pragma once

// The settings store over an INI file (Qt's INI format), by default
// $XDG_CONFIG_HOME/Cantabel/Tavo MIDI Editor 1.32.ini.
//
// The program key "\Software\Cantabel\Tavo MIDI Editor 1.32" is the file's
// root; its sub-keys are groups ("Main Toolbar", "NE Main Window", ...).  Keys
// outside the program key become groups named after their whole path.  Binary
// values are byte arrays and integers integers; as INI keeps no types, a value
// "of another type" is one that does not convert.
//
// The file is read once, at the first use, and written once, by Flush (at
// exit): in between every value lives in memory.  The write takes the file's
// lock, merges what another running instance stored meanwhile, and replaces
// the file whole through a temporary beside it, as a document save does
// (core/file_replace.h; a killed write leaves the temporary behind, and the
// next start or exit removes it and a dead writer's lock).  Only a regular file (after
// links) is ever opened, read, written or replaced, and so is the lock file:
// anything else there (a pipe, a device, a folder) reads as an empty store and
// fails the write.  A file larger than MaxFileSize is not read either (no
// settings file of the program comes near it): the store starts empty, says
// so once, and the write replaces the file.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/registry.h"

namespace platform {

class TSettingsRegistry : public TRegistryStore {
public:
    static constexpr int64_t MaxFileSize = 256 * 1024;

    // The default file in the user's configuration folder.
    TSettingsRegistry();
    explicit TSettingsRegistry(std::string iniPath);
    ~TSettingsRegistry() override;

    std::unique_ptr<TRegistryKey> OpenKey(const std::string& path, bool create) override;
    bool KeyExists(const std::string& path) override;
    std::string CannotCreateText(const std::string& path) const override;
    void Flush() override;

    // What the first read found.
    enum class FileState { Missing, Read, NotAFile, TooLarge, Unreadable };
    FileState State();

    // The default file path: $XDG_CONFIG_HOME (or ~/.config) + "/Cantabel/Tavo MIDI
    // Editor 1.32.ini".
    static std::string DefaultFilePath();
    // The group a key path maps to ("" for the program key itself).
    static std::string GroupOf(const std::string& keyPath);

    struct TCache;

    // For tests: called while a write holds its new file, right before it replaces the old one.
    static void SetBeforeReplaceHook(void (*hook)());

private:
    void Load();
    // Removes the leftovers of killed writes of this file (their temporaries and the lock) that
    // no running program holds.
    void RemoveLeftovers() const;

    std::string FPath;
    std::shared_ptr<TCache> FCache;
};

// Installs the settings file store as the program's registry.
void InstallSettingsRegistry();

} // namespace platform
