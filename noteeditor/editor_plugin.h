#pragma once
// The note editor as the application sees it: one process-wide plug-in "Sonavera Editor" that
// owns the editor-wide settings (the colour scheme and the default attributes of new notes) in
// its state record, and the entry functions that reach every open editor window.
//
// Broadcasts visit the editor windows in the main window's document-window order (the order
// the windows were made); windows of other kinds are skipped.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/general_options.h"
#include "core/plugin_store.h"
#include "noteeditor/color_scheme.h"
#include "noteeditor/note_attributes.h"

// "TNEState": signature, version 0, the colour scheme record, the default-attributes record.
class TNEState : public TSerial {
public:
    static constexpr const char* RecordName = "TNEState";
    static constexpr uint32_t RecordVersion = 0;
    static constexpr int RecordSize = 204;

    TNEState(NEColorStructure* colors, NENoteAttributes* attributes)
        : Colors(colors), Attributes(attributes) {}

    // Both objects change only when the whole record was read.
    void Read(TBaseStream& s) override;
    void Write(TBaseStream& s) override;

    NEColorStructure* Colors;
    NENoteAttributes* Attributes;
};

template <class TState> class TGenPlugin : public TPlugin {
public:
    template <class... Args>
    TGenPlugin(std::string name, Args&&... args)
        : FName(std::move(name)), FState(std::forward<Args>(args)...) {}
    std::string Name() const override { return FName; }
    TSerial& State() override { return FState; }

protected:
    std::string FName;
    TState FState;
};

class TNEIface : public TGenPlugin<TNEState> {
public:
    using TGenPlugin<TNEState>::TGenPlugin;
};

class TNEPlugin : public TNEIface {
public:
    static constexpr const char* PluginName = "Sonavera Editor";

    TNEPlugin();
    void StateRestored() override {}
    void StateSaving() override {}

    NEColorStructure& Colors() { return *FColors; }
    NENoteAttributes& DefaultAttributes() { return *FAttributes; }

private:
    // The state is given the pointers once these are made; neither is ever replaced.
    std::unique_ptr<NEColorStructure> FColors;
    std::unique_ptr<NENoteAttributes> FAttributes;
};

struct TNEDefaultNoteValues;

// The single plug-in, made on first use.
TNEPlugin& GetNEPlugin();
NEColorStructure& CurrentColorStructure();
NENoteAttributes& DefaultNoteAttributes();
// What the New Note tool takes from the default attributes: patch, track and channel as their low
// bytes, velocity and duration as they are.
void CopyDefaultNoteValues(const NENoteAttributes& attributes, TNEDefaultNoteValues& values);

// ---- the editor windows ----

// What the entry functions call on one note-editor window (the window implements it).
class TNoteEditorEntry {
public:
    virtual ~TNoteEditorEntry() = default;
    virtual void ApplyColors() = 0;
    virtual void UpdateClipboardActions() = 0;
    // Large or small toolbar icons from the editor options, then a repaint.
    virtual void ApplyLargeIcons() = 0;
    virtual void LoadViewOptions() = 0;
    virtual void StoreViewOptions() = 0;
    // The colours dialog in the window's mode.
    virtual void EditColors() = 0;
    virtual void CustomizeToolbars() = 0;
};

// The main window's document windows as the entry functions see them.
class TEditorRegistry {
public:
    virtual ~TEditorRegistry() = default;
    // Every document window in document-window order: its editor, or null for another kind.
    virtual std::vector<TNoteEditorEntry*> DocumentWindows() const = 0;
    // The active document window's editor, or null (none active, or another kind).
    virtual TNoteEditorEntry* ActiveEditor() const = 0;
};

// The registry in use (null: no main window, and every broadcast does nothing).
TEditorRegistry* CurrentEditorRegistry();
void SetEditorRegistry(TEditorRegistry* registry);

// Calls the member on every editor window; the number of document windows of every kind.
int ForEachNoteEditor(void (TNoteEditorEntry::*member)());
void ApplyColorsToAllEditors();
void UpdateClipboardActionsInAllEditors();
void ApplyViewOptionsToAllEditors();
TNoteEditorEntry* ActiveNoteEditor();
void ReloadActiveEditorOptions();
void CustomizeEditorToolbars(TNoteEditorEntry* window);
void EditEditorColors(TNoteEditorEntry* window);

// The options dialog on an editor page for the window (an editor or null): the option block is
// put aside, the editor's view settings stored into it, the dialog shown (showDialog, true on
// OK); Cancel puts the block back and applies it to every editor; the window's editor always
// reloads its icons and view options afterwards.
bool RunNoteEditorOptions(TNoteEditorEntry* window, int page,
                          const std::function<bool(int page)>& showDialog, TEditorOptions& options);

// There is no wave output: the calibration shows 0.
int RunWaveLatencyCalibration();
