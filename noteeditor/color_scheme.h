#pragma once
// The editor's colour scheme: two sheets of 14 slots (one used while the spectrum is shown, one
// otherwise), their record, the built-in default, and the editing rules of the colours dialog
// (rows per mode, Default, presets, Cancel) without widgets. Colours are 0x00BBGGRR values.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "core/serial.h"

// One sheet: 14 slots, slot Contrast a number (5..21) instead of a colour.
class NEColorSheet : public TSerial {
public:
    enum Slot {
        Notes = 0,
        SelectedNotes = 1,
        Spare3 = 2,
        PlayingPosition = 3,
        Background = 4,
        SelectionFrame = 5,
        Selection = 6,
        Bars = 7,
        SpectrumMiddle = 8,
        SpectrumMaximum = 9,
        Contrast = 10,
        NoteBackground = 11,
        MutedNoteBackground = 12,
        Spare14 = 13
    };
    static constexpr int SlotCount = 14;

    NEColorSheet() = default;
    NEColorSheet(const NEColorSheet&) = default;
    NEColorSheet& operator=(const NEColorSheet&) = default;

    std::array<int32_t, SlotCount> Slots{};

    uint32_t Color(Slot s) const { return static_cast<uint32_t>(Slots[s]); }
    int32_t ContrastValue() const { return Slots[Contrast]; }
    bool operator==(const NEColorSheet& o) const { return Slots == o.Slots; }

    // 14 unsigned 32-bit values, no signature.
    void Read(TBaseStream& s) override;
    void Write(TBaseStream& s) override;
};

// The scheme: the spectrum sheet, then the MIDI-only sheet.
class NEColorStructure : public TSerial {
public:
    static constexpr const char* RecordName = "NEColorStructure";
    static constexpr uint32_t RecordVersion = 2;
    static constexpr int RecordSize = 132;

    NEColorStructure() = default;
    NEColorStructure(const NEColorStructure&) = default;
    NEColorStructure& operator=(const NEColorStructure&) = default;

    NEColorSheet Spectrum;
    NEColorSheet MidiOnly;

    bool operator==(const NEColorStructure& o) const {
        return Spectrum == o.Spectrum && MidiOnly == o.MidiOnly;
    }

    // Versions 0..2 read alike; the scheme changes only when the whole record was read.
    void Read(TBaseStream& s) override;
    void Write(TBaseStream& s) override;
};

// The built-in scheme, for copying.
const NEColorStructure& DefaultColorScheme();

constexpr int32_t DefaultContrast = 13;
constexpr int32_t MinContrast = 5;
constexpr int32_t MaxContrast = 21;

// What the colours dialog does to the live scheme, row by row. Every change is broadcast to the
// open editors at once; Cancel (also the close box and Esc) gives back the scheme at opening.
class TColorSchemeEditor {
public:
    static constexpr int RowCount = 9;

    // The backup starts as the live scheme, so a Cancel before any opening changes nothing.
    TColorSchemeEditor(NEColorStructure& live, std::function<void()> broadcast)
        : FLive(live), FBroadcast(std::move(broadcast)), FSaved(live) {}

    // Takes the backup of both sheets and the mode (true: the spectrum sheet).
    void Open(bool spectrumMode);
    bool SpectrumMode() const { return FSpectrum; }
    std::string Caption() const;
    std::string RowLabel(int row) const;
    // The slot a row stands for in the current mode; other rows throw "Bad color index.".
    NEColorSheet::Slot SlotOfRow(int row) const;
    NEColorSheet& EditedSheet() { return FSpectrum ? FLive.Spectrum : FLive.MidiOnly; }
    const NEColorSheet& EditedSheet() const { return FSpectrum ? FLive.Spectrum : FLive.MidiOnly; }
    uint32_t ColorOfRow(int row) const { return EditedSheet().Color(SlotOfRow(row)); }

    void SelectColor(int row, uint32_t color);
    void SetContrast(int32_t value);
    int32_t Contrast() const { return EditedSheet().ContrastValue(); }
    // The nine shown slots from the default scheme; in spectrum mode also the contrast 13.
    void RestoreDefaults();
    // After a preset was read into the live scheme: the other mode's sheet comes back from the
    // backup, so a preset changes only the edited sheet.
    void PresetLoaded();
    void Cancel();
    const NEColorStructure& Backup() const { return FSaved; }

private:
    NEColorStructure& FLive;
    std::function<void()> FBroadcast;
    NEColorStructure FSaved;
    bool FSpectrum = true;
    void Changed() {
        if (FBroadcast) FBroadcast();
    }
};
