#pragma once

// The state of each registered plug-in (the note editor is one): stored in
// the registry under the plug-in's name, with in-memory snapshots and the
// defaults taken at registration.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/registry_store.h"
#include "core/serial.h"

// What the store needs of a plug-in.
class TPlugin {
public:
    virtual ~TPlugin() = default;
    virtual std::string Name() const = 0;
    // Run after the state was read or restored.
    virtual void StateRestored() = 0;
    // Run before the state is stored.
    virtual void StateSaving() = 0;
    virtual TSerial& State() = 0;
};

class TAllPluginDataIface {
public:
    virtual ~TAllPluginDataIface() = default;
    virtual void RegisterEditorPlugin(TPlugin& plugin) = 0;
    virtual void WriteAllPluginData() = 0;
    virtual void ReadAllPluginData() = 0;
    virtual void NotifyStateSaving() = 0;
    virtual void NotifyStateRestored() = 0;
    virtual void SavePluginSnapshot() = 0;
    virtual void RestorePluginSnapshot() = 0;
    virtual void RestorePluginDefaults() = 0;
};

class TAllPluginDataClass : public TAllPluginDataIface {
public:
    static constexpr int MaxPlugins = 10;

    explicit TAllPluginDataClass(TQuorReg& registry = ProgramRegistry) : FRegistry(registry) {}
    ~TAllPluginDataClass() override = default;
    TAllPluginDataClass(const TAllPluginDataClass&) = delete;
    TAllPluginDataClass& operator=(const TAllPluginDataClass&) = delete;

    // Puts the plug-in (the note editor's, from GetNEPlugin) into the next
    // place and stores every state as its default.  More than MaxPlugins
    // throws logic_error.
    void RegisterEditorPlugin(TPlugin& plugin) override;
    // Notifies StateSaving, then writes every state under its plug-in's name.
    void WriteAllPluginData() override;
    // Reads every state, then notifies StateRestored; stops at the first failure.
    void ReadAllPluginData() override;
    void NotifyStateSaving() override;
    void NotifyStateRestored() override;
    void SavePluginSnapshot() override;
    // logic_error "Trying to Restore plugin data that was not Saved" before a snapshot.
    void RestorePluginSnapshot() override;
    // logic_error "Trying to set Default plugin data that was not Saved" before a registration.
    void RestorePluginDefaults() override;

    void StorePluginDefaults();
    // Any failure ends in runtime_error "Error writing to Program Registry".
    void WritePluginData(TSerial& state, const std::string& name);
    // Any failure ends in runtime_error "Error reading Program Registry"; the
    // state is then left as it was before the read.
    void ReadPluginData(TSerial& state, const std::string& name);

    int Count() const { return FCount; }

private:
    TQuorReg& FRegistry;
    std::array<TPlugin*, MaxPlugins> FPlugins{};
    std::array<TSerial*, MaxPlugins> FStates{};
    std::array<std::vector<uint8_t>, MaxPlugins> FSnapshots;
    std::array<std::vector<uint8_t>, MaxPlugins> FDefaults;
    int32_t FCount = 0;
    bool FSnapshotSaved = false;
    bool FDefaultsStored = false;
};

// The program's one plug-in state store.
extern TAllPluginDataClass PluginDataStore;

// A state's record as bytes, and a read that takes the bytes only when the
// whole record reads; on failure the state is put back as it was.
std::vector<uint8_t> RecordBytes(TSerial& record);
void ReadRecordKeepingOnFailure(TSerial& record, const std::vector<uint8_t>& bytes);
