/*
 * Produces a list of named byte blocks, one per preset, without touching the disk. Each preset
 * starts from a complete default record and changes a few fields, so whatever is not mentioned
 * keeps its default. The two preset builders return name and record pairs; ShippedDataFiles turns
 * each record into bytes and each name into a relative path. Preset names are therefore also file
 * names.
 */
#include "noteeditor/shipped_presets.h"

#include "core/plugin_store.h"
#include "noteeditor/color_scheme.h"
#include "noteeditor/note_filter.h"

namespace {

using Slot = NEColorSheet::Slot;

// A scheme that changes the MIDI-only sheet (the one every window without pitch data uses) and
// keeps the built-in spectrum sheet.
NEColorStructure MidiScheme(std::initializer_list<std::pair<Slot, uint32_t>> colors) {
    // Starts from a full copy, so slots missing from the list keep their default colour in the
    // MIDI-only sheet.
    NEColorStructure scheme = DefaultColorScheme();
    // Entries are applied in order, so if a slot is listed twice the later colour wins.
    for (const auto& [slot, color] : colors)
        scheme.MidiOnly.Slots[slot] = static_cast<int32_t>(color);
    return scheme;
}

// Colours as 0x00BBGGRR.
std::vector<std::pair<std::string, NEColorStructure>> ColorPresets() {
    // Red is the lowest byte, the reverse of the usual web order: 0x4040FF is red FF, green 40,
    // blue 40, a light red.
    return {
        {"Default", DefaultColorScheme()},
        {"Night", MidiScheme({{Slot::Background, 0x202020},
                              {Slot::Notes, 0xE0E0E0},
                              {Slot::NoteBackground, 0xA0703C},
                              {Slot::MutedNoteBackground, 0x505050},
                              {Slot::SelectedNotes, 0x4040FF},
                              {Slot::SelectionFrame, 0x00FFFF},
                              {Slot::Selection, 0x604830},
                              {Slot::PlayingPosition, 0x00B0FF},
                              {Slot::Bars, 0x707070}})},
        {"Paper", MidiScheme({{Slot::Background, 0xF5FAFC},
                              {Slot::Notes, 0x404040},
                              {Slot::NoteBackground, 0xB4C8DC},
                              {Slot::MutedNoteBackground, 0xE0E0E0},
                              {Slot::SelectedNotes, 0x2050E0},
                              {Slot::SelectionFrame, 0x2050E0},
                              {Slot::Selection, 0xF0D8C0},
                              {Slot::PlayingPosition, 0x3030C0},
                              {Slot::Bars, 0xC8C8C8}})},
        {"High Contrast", MidiScheme({{Slot::Background, 0xFFFFFF},
                                      {Slot::Notes, 0x000000},
                                      {Slot::NoteBackground, 0x000000},
                                      {Slot::MutedNoteBackground, 0xA0A0A0},
                                      {Slot::SelectedNotes, 0x0000FF},
                                      {Slot::SelectionFrame, 0x0000FF},
                                      {Slot::Selection, 0xFFFF00},
                                      {Slot::PlayingPosition, 0x00A000},
                                      {Slot::Bars, 0x808080}})},
    };
}

// Filters from the dialog's cleared settings with one rule switched on. Times and durations are
// samples, keys key indexes (MIDI key - 24).
std::vector<std::pair<std::string, NENoteFilterSettings>> FilterPresets() {
    std::vector<std::pair<std::string, NENoteFilterSettings>> presets;
    // The change parameter is auto because every lambda passed in has a type of its own.
    auto add = [&presets](const char* name, auto change) {
        // Taken anew for each preset, so a rule switched on for one cannot carry over into the
        // next.
        NENoteFilterSettings settings = ClearedFilterSettings();
        change(settings);
        presets.emplace_back(name, settings);
    };
    add("Drums (channel 10)", [](NENoteFilterSettings& s) {
        s.Enabled.Channel = true;
        // Equal bounds narrow the range to a single channel.
        s.From.Channel = s.To.Channel = 10;
    });
    add("All but drums", [](NENoteFilterSettings& s) {
        s.Enabled.Channel = true;
        // The range is the same as in the drums preset and only this flag differs, so a change of
        // channel belongs in both.
        s.Not.Channel = true;
        s.From.Channel = s.To.Channel = 10;
    });
    add("Short notes (under 0.1 s)", [](NENoteFilterSettings& s) {
        s.Enabled.Duration = true;
        s.From.Duration = 0;
        // 0.1 s at 22050 samples a second is 2205. The number is written out, so it does not
        // follow a change of the time base.
        s.To.Duration = 2205;
    });
    add("Quiet notes (velocity up to 40)", [](NENoteFilterSettings& s) {
        s.Enabled.Velocity = true;
        s.From.Velocity = 0;
        s.To.Velocity = 40;
    });
    add("Bass range (below C3)", [](NENoteFilterSettings& s) {
        s.Enabled.Key = true;
        s.From.Key = 0; // MIDI key 24
        s.To.Key = 23;  // MIDI key 47
    });
    return presets;
}

} // namespace

std::vector<TShippedFile> ShippedDataFiles() {
    std::vector<TShippedFile> files;
    NEColorStructure scheme = DefaultColorScheme();
    // Built from the same defaults as the "Default" preset below, but placed at the root of the
    // data folder.
    files.push_back({"default.vqec", RecordBytes(scheme)});
    // The name goes into the path unchanged, giving for example "NE Color Scheme/Night.vqec"; a
    // slash in a name would add a folder level.
    for (auto& [name, preset] : ColorPresets())
        files.push_back({"NE Color Scheme/" + name + ".vqec", RecordBytes(preset)});
    for (auto& [name, preset] : FilterPresets())
        files.push_back({"NE Filters/" + name + ".vqef", RecordBytes(preset)});
    return files;
}
