#pragma once

// The program's records in the settings store: each binary value is kept
// beside an integer companion named like it followed by " Size".

#include <cstdint>
#include <string>
#include <vector>

// The program's key; its sub-keys hold window placements and toolbar layouts.
inline constexpr const char* ProgramRegistryKey = "\\Software\\Cantabel\\Tavo MIDI Editor 1.32";

class TQuorReg {
public:
    TQuorReg() = default;
    TQuorReg(const TQuorReg&) = delete;
    TQuorReg& operator=(const TQuorReg&) = delete;

    // Points the store at the program key.
    void SetProgramKey();
    const std::string& KeyPath() const { return FKeyPath; }

    // Reads the binary value `name`.  False, with `out` unchanged, when the key
    // cannot be opened.  A missing value or companion, a value of another type,
    // or a companion that disagrees with the value's length throws
    // platform::TRegistryError.
    bool ReadRegistryBlob(const std::string& name, std::vector<uint8_t>& out);

    // Writes `name` + " Size" and the binary value `name`, creating the key when
    // missing.  False when the key can neither be opened nor created; failures
    // of the store throw platform::TRegistryError.
    bool WriteRegistryBlob(const std::string& name, const std::vector<uint8_t>& bytes);

    // Reads the string value `name`: false when the key cannot be opened or the
    // value does not exist.  Store errors throw platform::TRegistryError.
    bool ReadRegistryString(const std::string& name, std::string& out);

private:
    std::string FKeyPath;
};

// The program's one registry store.
extern TQuorReg ProgramRegistry;
