/*
 * Saves and restores plug-in states by turning each into the bytes of its own serial record. Those
 * bytes go to the registry, to an in-memory snapshot or to the defaults. Plug-ins, states,
 * snapshots and defaults are parallel arrays with one index per plug-in, of which the first FCount
 * places are in use. Reading back goes through a helper that puts the old state back when the new
 * bytes fail.
 */
#include "core/plugin_store.h"

#include <stdexcept>

// Construction only binds a reference to ProgramRegistry, so it does not matter which of the two
// globals is initialised first.
TAllPluginDataClass PluginDataStore;

std::vector<uint8_t> RecordBytes(TSerial& record) {
    std::vector<uint8_t> bytes;
    // The stream writes into this very vector, so it holds the whole record once Write returns.
    TMemStream s(bytes);
    record.Write(s);
    return bytes;
}

void ReadRecordKeepingOnFailure(TSerial& record, const std::vector<uint8_t>& bytes) {
    // Records are abstract here, so the copy is the record's own bytes.
    const std::vector<uint8_t> before = RecordBytes(record);
    std::vector<uint8_t> data = bytes;
    try {
        TMemStream s(data);
        record.Read(s);
    } catch (...) {
        try {
            std::vector<uint8_t> back = before;
            TMemStream s(back);
            record.Read(s);
        } catch (...) {
            // A record that cannot read its own bytes keeps what it got.
        }
        // The inner handler has ended by now, so this rethrows the error of the first read, not
        // one met while putting the state back.
        throw;
    }
}

void TAllPluginDataClass::RegisterEditorPlugin(TPlugin& plugin) {
    if (FCount >= MaxPlugins) throw std::logic_error("Too many plugins registered");
    // Only addresses are kept: the plug-in and its state must outlive the store's use of them.
    FPlugins[static_cast<size_t>(FCount)] = &plugin;
    FStates[static_cast<size_t>(FCount)] = &plugin.State();
    ++FCount;
    // Takes every default again, so a state changed since an earlier registration becomes the
    // default as it now stands.
    StorePluginDefaults();
}

void TAllPluginDataClass::StorePluginDefaults() {
    for (int32_t i = 0; i < FCount; ++i)
        FDefaults[static_cast<size_t>(i)] = RecordBytes(*FStates[static_cast<size_t>(i)]);
    FDefaultsStored = true;
}

void TAllPluginDataClass::WriteAllPluginData() {
    NotifyStateSaving();
    for (int32_t i = 0; i < FCount; ++i)
        WritePluginData(*FStates[static_cast<size_t>(i)], FPlugins[static_cast<size_t>(i)]->Name());
}

void TAllPluginDataClass::WritePluginData(TSerial& state, const std::string& name) {
    bool written = false;
    try {
        // The record is built before the registry is touched, so a state that fails to write
        // leaves the stored one alone.
        written = FRegistry.WriteRegistryBlob(name, RecordBytes(state));
    } catch (...) {
        written = false;
    }
    if (!written) throw std::runtime_error("Error writing to Program Registry");
}

void TAllPluginDataClass::ReadAllPluginData() {
    // On a failure, the states read before it keep their new values and no plug-in is notified.
    for (int32_t i = 0; i < FCount; ++i)
        ReadPluginData(*FStates[static_cast<size_t>(i)], FPlugins[static_cast<size_t>(i)]->Name());
    NotifyStateRestored();
}

void TAllPluginDataClass::ReadPluginData(TSerial& state, const std::string& name) {
    bool read = false;
    try {
        std::vector<uint8_t> bytes;
        if (FRegistry.ReadRegistryBlob(name, bytes)) {
            ReadRecordKeepingOnFailure(state, bytes);
            read = true;
        }
    } catch (...) {
        read = false;
    }
    if (!read) throw std::runtime_error("Error reading Program Registry");
}

void TAllPluginDataClass::NotifyStateSaving() {
    for (int32_t i = 0; i < FCount; ++i)
        FPlugins[static_cast<size_t>(i)]->StateSaving();
}

void TAllPluginDataClass::NotifyStateRestored() {
    for (int32_t i = 0; i < FCount; ++i)
        FPlugins[static_cast<size_t>(i)]->StateRestored();
}

void TAllPluginDataClass::SavePluginSnapshot() {
    NotifyStateSaving();
    // Covers the plug-ins registered so far and replaces the previous snapshot.
    for (int32_t i = 0; i < FCount; ++i)
        FSnapshots[static_cast<size_t>(i)] = RecordBytes(*FStates[static_cast<size_t>(i)]);
    FSnapshotSaved = true;
}

void TAllPluginDataClass::RestorePluginSnapshot() {
    if (!FSnapshotSaved) throw std::logic_error("Trying to Restore plugin data that was not Saved");
    for (int32_t i = 0; i < FCount; ++i)
        ReadRecordKeepingOnFailure(*FStates[static_cast<size_t>(i)],
                                   FSnapshots[static_cast<size_t>(i)]);
    NotifyStateRestored();
}

void TAllPluginDataClass::RestorePluginDefaults() {
    if (!FDefaultsStored)
        throw std::logic_error("Trying to set Default plugin data that was not Saved");
    for (int32_t i = 0; i < FCount; ++i)
        ReadRecordKeepingOnFailure(*FStates[static_cast<size_t>(i)],
                                   FDefaults[static_cast<size_t>(i)]);
}
