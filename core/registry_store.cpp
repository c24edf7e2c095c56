/*
 * Moves binary and string values between the program and the platform registry; each transfer
 * opens the key at FKeyPath afresh, so SetProgramKey has to run first.
 */
#include "core/registry_store.h"

#include "platform/registry.h"

TQuorReg ProgramRegistry;

void TQuorReg::SetProgramKey() {
    FKeyPath = ProgramRegistryKey;
}

bool TQuorReg::ReadRegistryBlob(const std::string& name, std::vector<uint8_t>& out) {
    auto key = platform::Registry().OpenKey(FKeyPath, false);
    if (!key) return false;
    const int32_t size = key->ReadInteger(name + " Size");
    std::vector<uint8_t> data = key->ReadBinaryData(name);
    // The companion is only a check: never read more or less than is stored.
    if (size < 0 || static_cast<uint64_t>(size) != data.size())
        throw platform::TRegistryError("Registry value " + name + " Size does not match " + name);
    // Handed over only after the check, so out also stays unchanged when a mismatch throws.
    out = std::move(data);
    return true;
}

bool TQuorReg::WriteRegistryBlob(const std::string& name, const std::vector<uint8_t>& bytes) {
    auto key = platform::Registry().OpenKey(FKeyPath, true);
    if (!key) return false;
    // ReadRegistryBlob compares this number with the stored length: a companion of 12 beside 10
    // bytes throws there. The two must be written together.
    key->WriteInteger(name + " Size", static_cast<int32_t>(bytes.size()));
    key->WriteBinaryData(name, bytes);
    return true;
}

bool TQuorReg::ReadRegistryString(const std::string& name, std::string& out) {
    auto key = platform::Registry().OpenKey(FKeyPath, false);
    if (!key || !key->ValueExists(name)) return false;
    out = key->ReadString(name);
    return true;
}
