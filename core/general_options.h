#pragma once

// General options with the note editor's option block, their "wGenData"
// record, and the start-up load and exit save of the options, the algorithm
// settings and the plug-in states (applying them is documents/program_options.h).

#include <cstdint>
#include <string>

#include "core/serial.h"

// The note editor's options (a plain block, copied as a whole).
struct TEditorOptions {
    bool FocusOnUndo = true;
    bool FocusOnFilter = false;
    bool FocusOnCut = false;
    bool FocusBeforeUndo = true;
    bool FocusOnSelectionStart = true; // 1 = "Selection Start", 0 = "Selection Center"
    bool AddToSelection = false;
    bool HideEmptyTracks = false;
    bool LoopPlayback = false;
    int32_t SlowSpeed = 50; // percent; stored unchecked, consumers clamp
    bool ShowBarGrid = true;
    bool ShowBarsOnTimeline = false;
    bool LargeIcons = false;
    bool ShowTrackEditor = true;
    bool ShowPositionBar = true;
    int32_t NewFileLength = 30; // seconds; stored unchecked, consumers clamp
    bool ThickNoteBorder = true;
    bool ShowGS = true;
    bool ShowTimeRuler = true;
    int32_t SpareValue = 32;

    bool operator==(const TEditorOptions&) const = default;
};

// Every field of the block at its default.
void InitEditorOptions(TEditorOptions& options);

class wGenData : public TSerial {
public:
    wGenData() { InitEditorOptions(EditorOptions); }

    bool AutoSaveOptions = true;
    bool StoreAlgorithmSettings = false;
    bool SpareFlagA = true;
    bool SpareFlagB = true;
    bool AskToSaveMIDI = true;
    bool SpareFlagC = true;
    bool SpareFlagD = false;
    bool SpareFlagE = true;
    bool AnimatorToggle = true;
    bool MainLargeIcons = false;
    bool SpareFlagF = true;
    bool SpareFlagG = true;
    std::string MIDIOutDevice = "MIDI Mapper";
    std::string WaveDevice1 = "WAVE Mapper";
    std::string WaveDevice2 = "WAVE Mapper";
    bool SpareFlagH = true;
    bool SpareFlagI = true;
    bool SpareFlagJ = true;
    bool UseHForSi = true;
    bool PadShortFirstBar = true;
    int32_t WaveLatency = 0; // milliseconds
    int32_t MIDILatency = 0; // milliseconds
    TEditorOptions EditorOptions;
    std::string WorkFolder;

    // Versions 0 and 1; any non-zero flag byte reads as 1.
    void Read(TBaseStream& s) override;
    void Write(TBaseStream& s) override;

    // Takes every stored member of the other record.
    void TakeAll(const wGenData& other);

    bool operator==(const wGenData& other) const;
};

// The program's options, made with the defaults on the first call.
wGenData& GlobalGenData();

// False when LoadProgramOptions could not read the stored options.
extern bool OptionsWereRead;

// Start-up: the program folder from "Dir", the options from "Options" and,
// when those ask for it, the algorithm settings from "Settings".  Silent: a
// failure leaves the defaults and clears OptionsWereRead.
void LoadProgramOptions();

// Exit: the algorithm settings (when stored), the plug-in states and the
// options.  Every failure is shown (a store that cannot be written, once, in
// its own words) and the saving goes on; nothing passes to the caller. Last,
// the store is flushed: whatever else the exit stored (window placements) goes
// before this call.
void SaveProgramOptions();
