/*
 * Keeps one shared set of editor colours and note defaults, saves and restores it as a record, and
 * passes requests on to the editor windows. The plug-in owns the two settings objects and its
 * state record points at them, so reading the record changes the same objects that
 * CurrentColorStructure and DefaultNoteAttributes return. Broadcasts and active-editor calls go
 * through the pointer set by SetEditorRegistry and do nothing while it is null.
 */
#include "noteeditor/editor_plugin.h"

#include "noteeditor/note_editor.h"

void TNEState::Read(TBaseStream& s) {
    ReadSignature(s, RecordName);
    ReadVersion(s, RecordVersion);
    // Reading into locals keeps a failed read from leaving new colours beside old attributes.
    NEColorStructure colors;
    NENoteAttributes attributes;
    colors.Read(s);
    attributes.Read(s);
    *Colors = colors;
    *Attributes = attributes;
}

void TNEState::Write(TBaseStream& s) {
    WriteSignature(s, RecordName);
    WriteVersion(s, RecordVersion);
    Colors->Write(s);
    Attributes->Write(s);
}

TNEPlugin::TNEPlugin()
    : TNEIface(PluginName, nullptr, nullptr),
      FColors(std::make_unique<NEColorStructure>(DefaultColorScheme())),
      FAttributes(std::make_unique<NENoteAttributes>()) {
    // The base class, and the state in it, is constructed before the two settings objects exist,
    // so it starts with null pointers.
    FState.Colors = FColors.get();
    FState.Attributes = FAttributes.get();
}

TNEPlugin& GetNEPlugin() {
    static TNEPlugin plugin;
    return plugin;
}

NEColorStructure& CurrentColorStructure() {
    return GetNEPlugin().Colors();
}
NENoteAttributes& DefaultNoteAttributes() {
    return GetNEPlugin().DefaultAttributes();
}

void CopyDefaultNoteValues(const NENoteAttributes& a, TNEDefaultNoteValues& v) {
    v.Velocity = a.Velocity;
    v.Duration = a.Duration;
    v.Patch = static_cast<uint8_t>(a.Patch);
    v.Track = static_cast<uint8_t>(a.Track);
    v.Channel = static_cast<uint8_t>(a.Channel);
}

namespace {
TEditorRegistry* Registry = nullptr;
}

TEditorRegistry* CurrentEditorRegistry() {
    return Registry;
}
void SetEditorRegistry(TEditorRegistry* registry) {
    Registry = registry;
}

int ForEachNoteEditor(void (TNoteEditorEntry::*member)()) {
    if (!Registry) return 0;
    const std::vector<TNoteEditorEntry*> windows = Registry->DocumentWindows();
    for (TNoteEditorEntry* editor : windows)
        if (editor) (editor->*member)();
    // Null entries count too: two editors and one window of another kind give 3.
    return static_cast<int>(windows.size());
}

void ApplyColorsToAllEditors() {
    ForEachNoteEditor(&TNoteEditorEntry::ApplyColors);
}
void UpdateClipboardActionsInAllEditors() {
    ForEachNoteEditor(&TNoteEditorEntry::UpdateClipboardActions);
}
void ApplyViewOptionsToAllEditors() {
    ForEachNoteEditor(&TNoteEditorEntry::ApplyLargeIcons);
}

TNoteEditorEntry* ActiveNoteEditor() {
    return Registry ? Registry->ActiveEditor() : nullptr;
}

void ReloadActiveEditorOptions() {
    if (TNoteEditorEntry* editor = ActiveNoteEditor()) editor->LoadViewOptions();
}

void CustomizeEditorToolbars(TNoteEditorEntry* window) {
    if (window) window->CustomizeToolbars();
}

void EditEditorColors(TNoteEditorEntry* window) {
    if (window) window->EditColors();
}

bool RunNoteEditorOptions(TNoteEditorEntry* window, int page,
                          const std::function<bool(int)>& showDialog, TEditorOptions& options) {
    // Copied before StoreViewOptions, so that Cancel also takes back the view settings the window
    // stores.
    const TEditorOptions saved = options;
    if (window) window->StoreViewOptions();
    const bool ok = showDialog && showDialog(page);
    // An empty showDialog counts as Cancel.
    if (!ok) {
        options = saved;
        ApplyViewOptionsToAllEditors();
    }
    // This must follow the restore, or after Cancel the window would load the rejected values.
    if (window) {
        window->ApplyLargeIcons();
        window->LoadViewOptions();
    }
    return ok;
}

int RunWaveLatencyCalibration() {
    return 0;
}
