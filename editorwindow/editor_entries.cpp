/*
 * Joins the editor's commands and the main program's hooks to the dialogs and document windows
 * that serve them. InstallEditorPluginHooks sets this up: it registers the window registry, fills
 * the hooks it is given and those of the options dialog, and ends with the tapping hooks. After
 * that a request arrives through a hook or a TEditorDialogService method, passes to a free
 * function here and reaches a shared form or an application dialog. Answers come back through
 * reference parameters, with the return value as the verdict.
 */
#include "editorwindow/editor_entries.h"

#include <algorithm>

#include "app/dialog_forms.h"
#include "app/document_window.h"
#include "app/document_windows.h"
#include "app/editor_hooks.h"
#include "app/options_dialog.h"
#include "app/piece_length_dialog.h"
#include "app/quantize_dialog.h"
#include "app/transpose_dialog.h"
#include "core/message_box.h"
#include "documents/midi_document.h"
#include "editorwindow/colors_dialog.h"
#include "editorwindow/latency_dialog.h"
#include "editorwindow/note_attributes_dialog.h"
#include "editorwindow/note_editor_window.h"
#include "editorwindow/note_filter_dialog.h"
#include "editorwindow/tapping_dialog.h"
#include "platform/qt/user_prompts.h"

std::vector<TNoteEditorEntry*> TMdiEditorRegistry::DocumentWindows() const {
    std::vector<TNoteEditorEntry*> out;
    // The leading :: picks the free function, as the plain name would mean this method. A window
    // that is no editor gives a null entry rather than none, so callers must test each one: three
    // windows with a non-editor in the middle give editor, null, editor.
    for (TMDIChild* window : ::DocumentWindows())
        out.push_back(dynamic_cast<TNoteEditorEntry*>(window));
    return out;
}

TNoteEditorEntry* TMdiEditorRegistry::ActiveEditor() const {
    // A null window and a window that is no editor both give null.
    return dynamic_cast<TNoteEditorEntry*>(ActiveDocumentWindow());
}

void CreateEditorForms() {
    ColorsForm();
    DefaultNoteAttributesForm();
    NoteAttributesForm();
    NoteFilterForm();
    TappingForm();
    LatencyForm();
}

TNEColors& ColorsForm() {
    return DialogForm<TNEColors>();
}
TNEDefNoteAttributesForm& DefaultNoteAttributesForm() {
    return DialogForm<TNEDefNoteAttributesForm>();
}
TNENoteAttributesForm& NoteAttributesForm() {
    return DialogForm<TNENoteAttributesForm>();
}
TNENoteFilterForm& NoteFilterForm() {
    return DialogForm<TNENoteFilterForm>();
}
TNETappingForm& TappingForm() {
    return DialogForm<TNETappingForm>();
}
TNELatencyForm& LatencyForm() {
    return DialogForm<TNELatencyForm>();
}

int RunColorDialog(bool spectrumMode) {
    return ColorsForm().Run(spectrumMode);
}
bool RunDefaultNoteAttributesDialog() {
    return DefaultNoteAttributesForm().Run(DefaultNoteAttributes());
}
bool RunNoteAttributesDialog(TSimpleNote& note, NENotePropertyFlags& flags) {
    return NoteAttributesForm().Run(note, flags);
}
bool RunNoteFilterDialog(NENoteFilterSettings& settings) {
    return NoteFilterForm().Run(settings);
}

bool AskTranspose(int& semitones) {
    // The dialog works on an 8-bit value that starts at 0, whatever the caller passed in. Only an
    // accepted value is widened into semitones; after a false answer the caller's number is
    // unchanged.
    int8_t value = 0;
    if (!ExecuteTransposeDialog(value)) return false;
    semitones = value;
    return true;
}

bool AskVelocityChange(int& amount) {
    return ExecuteVelocityChangeDialog(amount);
}
bool AskPieceLength(double& seconds) {
    return ExecuteEditLengthDialog(seconds);
}

// The dialog keeps its choice between openings.
bool AskQuantize(int numerator, int exponent, TQuantizeChoice& choice) {
    return ExecuteQuantizeDialog(numerator, exponent, choice);
}

TTappingHooks& TappingHooks() {
    // Made on the first call and shared by all later ones, so installing and reading the hooks
    // does not depend on the start-up order of globals.
    static TTappingHooks hooks;
    return hooks;
}

void RunTappingTool(TNoteEditorEntry* editor, bool flag) {
    // Calling an empty std::function throws, so the hook is tested first.
    if (TappingHooks().Run) TappingHooks().Run(editor, flag);
}

void CloseTappingTool() {
    if (TappingHooks().PlaybackEnded) TappingHooks().PlaybackEnded();
}

bool RunMidiLatencyCalibration(int& milliseconds) {
    // Without a hook the && stops at once: the answer is false and milliseconds keeps its value.
    return TappingHooks().CalibrateMidiLatency && TappingHooks().CalibrateMidiLatency(milliseconds);
}

void InstallTappingHooks() {
    TTappingHooks& hooks = TappingHooks();
    hooks.Run = [](TNoteEditorEntry* editor, bool audio) {
        // The form needs the window's Tapping(), which is reached through TNoteEditorForm; for
        // null or another kind of editor nothing opens.
        if (auto* window = dynamic_cast<TNoteEditorForm*>(editor))
            TappingForm().Execute(editor, window->Tapping(), audio);
    };
    hooks.PlaybackEnded = [] {
        // The end of playback is passed on only while the form is bound.
        if (TappingForm().IsBound()) TappingForm().PlaybackEnded();
    };
    hooks.CalibrateMidiLatency = [](int& milliseconds) {
        return LatencyForm().CalibrateMidiLatency(milliseconds);
    };
}

void OpenMidiWindow(const TPtr<TNEData>& document) {
    try {
        // A null document ends the call without a message.
        if (!document) return;
        const TPtr<TMidData> midi =
            MakeMidData(document->AnalysisData, document->Notes, document->Name);
        OpenDocumentWindow(TPtr<TWinData>(midi));
    } catch (const std::exception& e) {
        ShowExceptionMessage("MIDI Window Error", e);
    } catch (...) {
        ShowUnknownError("MIDI Window Error");
    }
}

void LoadColorPreset(const std::string& path) {
    // The file is read into a copy. A failed load throws before the assignment below, so the live
    // scheme and the open editors keep their colours.
    NEColorStructure read = CurrentColorStructure();
    std::string text;
    if (!LoadSerialFromFile(path, read, text)) throw std::runtime_error(text);
    CurrentColorStructure() = read;
    ApplyColorsToAllEditors();
}

bool TEditorDialogService::AskTranspose(int& semitones) {
    // Without the :: this method would call itself without end; the same holds for the four
    // methods that follow.
    return ::AskTranspose(semitones);
}
bool TEditorDialogService::AskVelocityChange(int& amount) {
    return ::AskVelocityChange(amount);
}
bool TEditorDialogService::AskQuantize(int numerator, int exponent, TQuantizeChoice& choice) {
    return ::AskQuantize(numerator, exponent, choice);
}
bool TEditorDialogService::RunNoteAttributesDialog(TSimpleNote& note, NENotePropertyFlags& flags) {
    return ::RunNoteAttributesDialog(note, flags);
}
bool TEditorDialogService::RunNoteFilterDialog(NENoteFilterSettings& settings) {
    return ::RunNoteFilterDialog(settings);
}
void TEditorDialogService::ShowMessage(const std::string& text, const std::string& caption) {
    // The two texts change places here, since the prompt takes the caption first.
    platform::CurrentUserPrompts().ShowMessage(caption, text);
}

namespace {
// The hooks below hand a null result on as it is, so the functions they call receive null for a
// window that is no editor.
TNoteEditorEntry* EditorOf(TMDIChild* window) {
    return dynamic_cast<TNoteEditorEntry*>(window);
}
} // namespace

void InstallEditorPluginHooks(TEditorHooks& hooks) {
    // Static because only its address is handed over, and it must outlive this call.
    static TMdiEditorRegistry registry;
    SetEditorRegistry(&registry);
    hooks.EditorPlugin = []() -> TPlugin* { return &GetNEPlugin(); };
    hooks.LoadColorPreset = LoadColorPreset;
    // The option is read at each call, so a change counts for the next file. A stored 0 gives 1.0
    // and 100000 gives 86400.0.
    hooks.NewFileLength = [] {
        // Stored unchecked: at least one second, at most a day.
        return static_cast<double>(
            std::clamp<int32_t>(GlobalGenData().EditorOptions.NewFileLength, 1, 86400));
    };
    hooks.CustomizeEditorToolbars = [](TMDIChild* window) {
        CustomizeEditorToolbars(EditorOf(window));
    };
    hooks.EditEditorColors = [](TMDIChild* window) { EditEditorColors(EditorOf(window)); };
    hooks.RunEditorOptions = [](TMDIChild* window, int page) {
        RunNoteEditorOptions(EditorOf(window), page, ExecuteOptionsDialog,
                             GlobalGenData().EditorOptions);
    };
    hooks.CreateEditorForms = CreateEditorForms;
    // These go into the options dialog's own hooks, not the set passed in. The calibration entry
    // looks up the tapping hooks when it is called, so it can be set before they are installed.
    OptionsDialogHooks().ApplyViewOptionsToAllEditors = ApplyViewOptionsToAllEditors;
    OptionsDialogHooks().ReloadActiveEditorOptions = ReloadActiveEditorOptions;
    OptionsDialogHooks().RunMidiLatencyCalibration = RunMidiLatencyCalibration;
    InstallTappingHooks();
}
