#pragma once
// The note filter: its settings record, the engine that selects, adds or narrows by up to seven
// rules (time, key, channel, velocity, duration, track, patch, each with "not"), and the command
// that runs the dialog and then the engine on an editor.

#include <cstdint>
#include <functional>
#include <string>

#include "core/note.h"
#include "noteeditor/note_attributes.h"

class TNoteEditor;
class TNoteGroup;
class TNotes;
class TNoteEditorDialogs;

class NENoteFilterSettings : public TSerial {
public:
    static constexpr const char* RecordName = "Quor Note Filter Settings";
    static constexpr uint32_t RecordVersion = 0;
    static constexpr int RecordSize = 168;
    enum TAction : uint8_t { Select = 0, Add = 1, Narrow = 2 };

    NENoteFilterSettings() = default;
    NENoteFilterSettings(const NENoteFilterSettings&) = default;
    NENoteFilterSettings& operator=(const NENoteFilterSettings&) = default;

    uint8_t Action = Select;
    bool Focus = false;
    bool SelectionEmpty = false; // from the window, never stored
    NENoteAttributes From;
    NENoteAttributes To;
    NENotePropertyFlags Enabled;
    NENotePropertyFlags Not;

    bool operator==(const NENoteFilterSettings& o) const {
        return Action == o.Action && Focus == o.Focus && SelectionEmpty == o.SelectionEmpty &&
               From == o.From && To == o.To && Enabled == o.Enabled && Not == o.Not;
    }

    // Version 0 only; keeps SelectionEmpty; the settings change only when the whole record was
    // read.
    void Read(TBaseStream& s) override;
    void Write(TBaseStream& s) override;
};

// The settings the dialog's Clear gives: time 0..0, key 0..72, channel 1..16, velocity 0..127,
// duration 0..22050 samples, track 1..31, patch 0, no rule, Select, no focus.
NENoteFilterSettings ClearedFilterSettings();

// The notes the rules pick: from the document for Select and Add, from the candidates (the
// selection) for Narrow. Hidden notes are left in (the selection refuses them). Without any rule
// the result is empty and hasRule false.
TNoteArray FilterNotes(const TNotes& notes, const TNoteArray& selection,
                       const NENoteFilterSettings& settings, int32_t pieceLength,
                       bool* hasRule = nullptr);

// The engine on an editor: selects, adds or narrows; true when the selection is not empty
// afterwards. An empty result shows "Nothing is selected." (caption "Selection Filter"); the
// track panel and the status texts are refreshed either way.
bool ApplyNoteFilter(TNoteEditor& editor, const NENoteFilterSettings& settings,
                     TNoteEditorDialogs* dialogs);

// The filter command: the dialog on the settings (selection-empty and focus set here first),
// then the engine, focusing the selection when asked, and a repaint.
bool RunNoteFilter(TNoteEditor& editor, NENoteFilterSettings& settings, TNoteEditorDialogs* dialogs,
                   const std::function<void()>& focusSelection = {});
