/*
 * Turns the options into a fixed-order binary record and carries it between the registry and one
 * global object at start and exit. Loading reads into a local record first and copies it to the
 * global object only when its AutoSaveOptions flag is set; otherwise the defaults apply, apart
 * from a few flags. Saving follows the same flag, so with it off the stored record holds little
 * but defaults. StoreAlgorithmSettings separately decides whether the algorithm settings are read
 * and written.
 */
#include "core/general_options.h"

#include <stdexcept>

#include "core/algorithm_settings.h"
#include "core/folders.h"
#include "core/message_box.h"
#include "core/plugin_store.h"
#include "core/registry_store.h"
#include "platform/registry.h"

// Starts out true and is cleared only by the outer handler of LoadProgramOptions; nothing here
// sets it back.
bool OptionsWereRead = true;

void InitEditorOptions(TEditorOptions& options) {
    // Assigning a fresh block applies the initializers in the struct, so a new field is reset
    // without a change here.
    options = TEditorOptions{};
}

namespace {

void WriteFlag(TBaseStream& s, bool v) {
    WriteBool(s, v);
}
void ReadFlag(TBaseStream& s, bool& v) {
    ReadBool(s, v);
}
void WriteInt(TBaseStream& s, int32_t v) {
    // The cast keeps the bit pattern, so -1 is passed on as 0xFFFFFFFF.
    WriteUInt32(s, static_cast<uint32_t>(v));
}
void ReadInt(TBaseStream& s, int32_t& v) {
    ReadUInt32(s, v);
}

} // namespace

// The record's order differs from the members' order.
void wGenData::Write(TBaseStream& s) {
    WriteSignature(s, "wGenData");
    WriteVersion(s, 1);
    // The order of these lists and of the calls between them is the stored format. Read must go
    // through the same fields in the same order, or every later value is taken from the wrong
    // bytes.
    for (bool f : {AutoSaveOptions, StoreAlgorithmSettings, SpareFlagA, SpareFlagB, AskToSaveMIDI,
                   SpareFlagC, SpareFlagD, SpareFlagE, AnimatorToggle, MainLargeIcons, SpareFlagF})
        WriteFlag(s, f);
    WriteString(s, MIDIOutDevice);
    WriteString(s, WaveDevice1);
    WriteString(s, WaveDevice2);
    for (bool f : {SpareFlagH, SpareFlagI, SpareFlagJ, UseHForSi, PadShortFirstBar})
        WriteFlag(s, f);
    WriteString(s, WorkFolder);
    WriteFlag(s, SpareFlagG);
    WriteInt(s, WaveLatency);
    WriteInt(s, MIDILatency);
    const TEditorOptions& e = EditorOptions;
    for (bool f : {e.FocusOnUndo, e.FocusOnFilter, e.FocusOnCut, e.FocusBeforeUndo,
                   e.FocusOnSelectionStart, e.AddToSelection, e.HideEmptyTracks, e.LoopPlayback})
        WriteFlag(s, f);
    WriteInt(s, e.SlowSpeed);
    for (bool f :
         {e.ShowBarGrid, e.ShowBarsOnTimeline, e.LargeIcons, e.ShowTrackEditor, e.ShowPositionBar})
        WriteFlag(s, f);
    WriteInt(s, e.NewFileLength);
    for (bool f : {e.ThickNoteBorder, e.ShowGS, e.ShowTimeRuler})
        WriteFlag(s, f);
    WriteInt(s, e.SpareValue);
}

// Fills the members in place, so an exception halfway leaves a mix of old and new values.
// LoadProgramOptions therefore reads into a temporary record.
void wGenData::Read(TBaseStream& s) {
    ReadSignature(s, "wGenData");
    ReadVersion(s, 1); // versions 0 and 1 are alike
    // The list holds pointers because its elements are copies: plain bools would receive the
    // values and leave the members unchanged.
    for (bool* f :
         {&AutoSaveOptions, &StoreAlgorithmSettings, &SpareFlagA, &SpareFlagB, &AskToSaveMIDI,
          &SpareFlagC, &SpareFlagD, &SpareFlagE, &AnimatorToggle, &MainLargeIcons, &SpareFlagF})
        ReadFlag(s, *f);
    ReadString(s, MIDIOutDevice);
    ReadString(s, WaveDevice1);
    ReadString(s, WaveDevice2);
    for (bool* f : {&SpareFlagH, &SpareFlagI, &SpareFlagJ, &UseHForSi, &PadShortFirstBar})
        ReadFlag(s, *f);
    ReadString(s, WorkFolder);
    ReadFlag(s, SpareFlagG);
    ReadInt(s, WaveLatency);
    ReadInt(s, MIDILatency);
    TEditorOptions& e = EditorOptions;
    for (bool* f :
         {&e.FocusOnUndo, &e.FocusOnFilter, &e.FocusOnCut, &e.FocusBeforeUndo,
          &e.FocusOnSelectionStart, &e.AddToSelection, &e.HideEmptyTracks, &e.LoopPlayback})
        ReadFlag(s, *f);
    ReadInt(s, e.SlowSpeed);
    for (bool* f : {&e.ShowBarGrid, &e.ShowBarsOnTimeline, &e.LargeIcons, &e.ShowTrackEditor,
                    &e.ShowPositionBar})
        ReadFlag(s, *f);
    ReadInt(s, e.NewFileLength);
    for (bool* f : {&e.ThickNoteBorder, &e.ShowGS, &e.ShowTimeRuler})
        ReadFlag(s, *f);
    ReadInt(s, e.SpareValue);
}

void wGenData::TakeAll(const wGenData& other) {
    *this = other;
}

// Compares member by member, so a new member of the class must be added here by hand.
// EditorOptions needs no such care, as its own comparison is defaulted.
bool wGenData::operator==(const wGenData& o) const {
    return AutoSaveOptions == o.AutoSaveOptions &&
           StoreAlgorithmSettings == o.StoreAlgorithmSettings && SpareFlagA == o.SpareFlagA &&
           SpareFlagB == o.SpareFlagB && AskToSaveMIDI == o.AskToSaveMIDI &&
           SpareFlagC == o.SpareFlagC && SpareFlagD == o.SpareFlagD && SpareFlagE == o.SpareFlagE &&
           AnimatorToggle == o.AnimatorToggle && MainLargeIcons == o.MainLargeIcons &&
           SpareFlagF == o.SpareFlagF && SpareFlagG == o.SpareFlagG &&
           MIDIOutDevice == o.MIDIOutDevice && WaveDevice1 == o.WaveDevice1 &&
           WaveDevice2 == o.WaveDevice2 && SpareFlagH == o.SpareFlagH &&
           SpareFlagI == o.SpareFlagI && SpareFlagJ == o.SpareFlagJ && UseHForSi == o.UseHForSi &&
           PadShortFirstBar == o.PadShortFirstBar && WaveLatency == o.WaveLatency &&
           MIDILatency == o.MIDILatency && EditorOptions == o.EditorOptions &&
           WorkFolder == o.WorkFolder;
}

wGenData& GlobalGenData() {
    static wGenData ProgramGenData;
    return ProgramGenData;
}

namespace {

void ReadRecordFromRegistry(const std::string& name, TSerial& record) {
    std::vector<uint8_t> bytes;
    // A false answer becomes an exception, so the caller handles an unavailable record and an
    // unreadable one in the same way.
    if (!ProgramRegistry.ReadRegistryBlob(name, bytes))
        throw std::runtime_error("Error in program registry");
    TMemStream s(bytes);
    record.Read(s);
}

void WriteRecordToRegistry(const std::string& name, TSerial& record) {
    // The answer is not looked at: a key that cannot be made stores nothing, silently.
    ProgramRegistry.WriteRegistryBlob(name, RecordBytes(record));
}

// The program folder from "Dir" when it is there and not empty.
void DetermineProgramFolder() {
    try {
        std::string dir;
        if (ProgramRegistry.ReadRegistryString("Dir", dir) && !dir.empty()) SetProgramFolder(dir);
    } catch (...) {
        // An unreadable "Dir" leaves the default folder.
    }
}

} // namespace

void LoadProgramOptions() {
    wGenData stored;
    ProgramRegistry.SetProgramKey();
    // Has its own handler and runs outside the try below, so a bad "Dir" neither resets the
    // options nor clears OptionsWereRead.
    DetermineProgramFolder();
    wGenData& global = GlobalGenData();
    try {
        ReadRecordFromRegistry("Options", stored);
        if (stored.StoreAlgorithmSettings) {
            // Any failure here, of the record or of the store, costs only the
            // algorithm settings.
            try {
                // Reads straight into the global settings, which a failure may leave half filled;
                // the reset in the handler clears that up. OptionsWereRead stays true in this
                // case.
                ReadRecordFromRegistry("Settings", GlobalAlgData());
            } catch (...) {
                GlobalAlgData().ResetDefaults();
            }
        }
        if (stored.AutoSaveOptions) {
            global.TakeAll(stored);
        } else {
            // With saving off, the session starts from the defaults and keeps just the three flags
            // below. A stored SlowSpeed of 80, for example, is ignored and becomes 50.
            global = wGenData();
            global.StoreAlgorithmSettings = stored.StoreAlgorithmSettings;
            global.SpareFlagF = stored.SpareFlagF;
            global.AutoSaveOptions = stored.AutoSaveOptions;
        }
    } catch (...) {
        global = wGenData();
        // The algorithm settings are reset too, since the flag that says whether to load them
        // could not be relied on.
        GlobalAlgData().ResetDefaults();
        OptionsWereRead = false;
    }
}

void SaveProgramOptions() {
    PluginDataStore.NotifyStateSaving();
    wGenData record;
    const wGenData& global = GlobalGenData();
    // A store that cannot be written fails "Settings" and "Options" alike: shown once.
    bool storeErrorShown = false;
    // Captures the flag by reference, so all callers share it and only the first store error is
    // displayed. Errors passed to ShowError directly are not counted.
    auto showStoreError = [&storeErrorShown](const std::string& text) {
        if (storeErrorShown) return;
        storeErrorShown = true;
        ShowErrorText(text);
    };
    if (global.StoreAlgorithmSettings) {
        try {
            WriteRecordToRegistry("Settings", GlobalAlgData());
        } catch (const std::exception& e) {
            ShowError(e);
        } catch (const platform::TRegistryError& e) {
            // Shown like the others, so that "Options" is still stored.
            showStoreError(e.Message());
        }
    }
    if (global.AutoSaveOptions) {
        try {
            PluginDataStore.WriteAllPluginData();
        } catch (const std::exception& e) {
            ShowError(e);
        }
        record.TakeAll(global);
    } else {
        // The two switches are stored even with saving off, so that the next start knows the
        // choice; the rest of the record keeps its defaults.
        record.AutoSaveOptions = global.AutoSaveOptions;
        record.StoreAlgorithmSettings = global.StoreAlgorithmSettings;
    }
    // Options that cannot be stored are lost at the next start: say so, and let the exit go on.
    try {
        // A false result is reported here, unlike in WriteRecordToRegistry. As this write is
        // attempted whatever the flags say, a key that cannot be made is still noticed when
        // "Settings" was dropped silently.
        if (!ProgramRegistry.WriteRegistryBlob("Options", RecordBytes(record)))
            showStoreError(platform::Registry().CannotCreateText(ProgramRegistry.KeyPath()));
    } catch (const std::exception& e) {
        ShowError(e);
    } catch (const platform::TRegistryError& e) {
        showStoreError(e.Message());
    }
    // A store that keeps its values in memory writes them now, once for the whole exit.
    try {
        // Must come after both record writes, or a store that buffers its values would be flushed
        // without them. It is tried even when an earlier write failed, to keep what did get
        // stored.
        platform::Registry().Flush();
    } catch (const platform::TRegistryError& e) {
        showStoreError(e.Message());
    }
}
