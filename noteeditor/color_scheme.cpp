/*
 * Reads and writes the two colour sheets, builds the default scheme and applies the colours
 * dialog's edits. A row number and the current mode lead through a row table to a slot of the
 * edited sheet, which lies in the live scheme itself. Open must come before editing, as its backup
 * feeds both Cancel and PresetLoaded; each edit ends by broadcasting the change.
 */
#include "noteeditor/color_scheme.h"

#include <stdexcept>

void NEColorSheet::Read(TBaseStream& s) {
    // Filled aside first, so a read that throws part way leaves Slots untouched.
    std::array<int32_t, SlotCount> read{};
    for (int32_t& v : read)
        ReadUInt32(s, v);
    Slots = read;
}

void NEColorSheet::Write(TBaseStream& s) {
    for (int32_t v : Slots)
        WriteUInt32(s, static_cast<uint32_t>(v));
}

void NEColorStructure::Read(TBaseStream& s) {
    ReadSignature(s, RecordName);
    ReadVersion(s, RecordVersion);
    NEColorStructure read;
    read.Spectrum.Read(s);
    read.MidiOnly.Read(s);
    *this = read;
}

void NEColorStructure::Write(TBaseStream& s) {
    // Same order as Read expects. The two sheets take 2 x 14 x 4 = 112 of the record's 132 bytes,
    // signature and version the other 20.
    WriteSignature(s, RecordName);
    WriteVersion(s, RecordVersion);
    Spectrum.Write(s);
    MidiOnly.Write(s);
}

const NEColorStructure& DefaultColorScheme() {
    static NEColorStructure scheme;
    // Assigned on every call: callers only copy from it.
    scheme.Spectrum.Slots = {0xFFFFFF,        0x5757FF, 0x5757FF, 0x8080FF, 0x000000,
                             0x0F0FFF,        0xFFB3AE, 0xF0CAA6, 0xF07070, 0xE4E4E4,
                             DefaultContrast, 0x000000, 0x000000, 0x000000};
    // The copy comes before the five overrides; every other slot, the contrast included, is shared
    // with the spectrum sheet.
    scheme.MidiOnly = scheme.Spectrum;
    scheme.MidiOnly.Slots[NEColorSheet::Background] = 0xF0FFFF;
    scheme.MidiOnly.Slots[NEColorSheet::SelectionFrame] = 0x0000FF;
    scheme.MidiOnly.Slots[NEColorSheet::NoteBackground] = 0xFF8080;
    scheme.MidiOnly.Slots[NEColorSheet::MutedNoteBackground] = 0xC0C0C0;
    scheme.MidiOnly.Slots[NEColorSheet::Spare14] = 0xFFFFFF;
    return scheme;
}

namespace {

struct TRowRole {
    const char* Label;
    NEColorSheet::Slot Slot;
};

// The position in the table is the row number, so the same row can mean different slots: row 1 is
// SpectrumMiddle here but Notes in MidiRows. Contrast has no row in either table.
constexpr TRowRole SpectrumRows[TColorSchemeEditor::RowCount] = {
    {"Background", NEColorSheet::Background},
    {"Spectrum Middle Point", NEColorSheet::SpectrumMiddle},
    {"Spectrum Maximum Point", NEColorSheet::SpectrumMaximum},
    {"Notes", NEColorSheet::Notes},
    {"Selected Notes", NEColorSheet::SelectedNotes},
    {"Selection Frame", NEColorSheet::SelectionFrame},
    {"Selection", NEColorSheet::Selection},
    {"Playing Position", NEColorSheet::PlayingPosition},
    {"Bars", NEColorSheet::Bars}};

constexpr TRowRole MidiRows[TColorSchemeEditor::RowCount] = {
    {"Background", NEColorSheet::Background},
    {"Notes", NEColorSheet::Notes},
    {"Note Background", NEColorSheet::NoteBackground},
    {"Muted Note Background", NEColorSheet::MutedNoteBackground},
    {"Selected Notes", NEColorSheet::SelectedNotes},
    {"Selection Frame", NEColorSheet::SelectionFrame},
    {"Selection", NEColorSheet::Selection},
    {"Playing Position", NEColorSheet::PlayingPosition},
    {"Bars", NEColorSheet::Bars}};

const TRowRole& RoleOf(bool spectrum, int row) {
    if (row < 0 || row >= TColorSchemeEditor::RowCount)
        throw std::runtime_error("Bad color index.");
    return spectrum ? SpectrumRows[row] : MidiRows[row];
}

} // namespace

void TColorSchemeEditor::Open(bool spectrumMode) {
    FSaved = FLive;
    FSpectrum = spectrumMode;
}

std::string TColorSchemeEditor::Caption() const {
    return FSpectrum ? "Sonavera Editor Colors" : "Sonavera Editor Colors - MIDI Only";
}

std::string TColorSchemeEditor::RowLabel(int row) const {
    return RoleOf(FSpectrum, row).Label;
}

NEColorSheet::Slot TColorSchemeEditor::SlotOfRow(int row) const {
    return RoleOf(FSpectrum, row).Slot;
}

void TColorSchemeEditor::SelectColor(int row, uint32_t color) {
    // A bad row throws in SlotOfRow, so nothing is stored or broadcast.
    EditedSheet().Slots[SlotOfRow(row)] = static_cast<int32_t>(color);
    Changed();
}

void TColorSchemeEditor::SetContrast(int32_t value) {
    EditedSheet().Slots[NEColorSheet::Contrast] = value;
    Changed();
}

void TColorSchemeEditor::RestoreDefaults() {
    const NEColorStructure defaults = DefaultColorScheme();
    const NEColorSheet& from = FSpectrum ? defaults.Spectrum : defaults.MidiOnly;
    // Slots without a row in this mode keep their values, for example NoteBackground while the
    // spectrum sheet is edited.
    for (int row = 0; row < RowCount; ++row)
        EditedSheet().Slots[SlotOfRow(row)] = from.Slots[SlotOfRow(row)];
    if (FSpectrum) EditedSheet().Slots[NEColorSheet::Contrast] = DefaultContrast;
    Changed();
}

void TColorSchemeEditor::PresetLoaded() {
    // The backup itself stays as taken at opening, so Cancel can still undo the preset.
    if (FSpectrum)
        FLive.MidiOnly = FSaved.MidiOnly;
    else
        FLive.Spectrum = FSaved.Spectrum;
    Changed();
}

void TColorSchemeEditor::Cancel() {
    // Both sheets return, whichever mode was edited.
    FLive = FSaved;
    Changed();
}
