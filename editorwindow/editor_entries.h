#pragma once
// The editor's entry functions that need widgets: the editor-wide dialogs (made once, owned by
// the main window), the small dialogs the editor commands ask, the registry of open editor
// windows over the main window's document windows, and the frame's hooks that reach the editor
// plug-in.

#include <functional>
#include <string>

#include "core/shared_ptr.h"
#include "documents/ne_data.h"
#include "noteeditor/editor_dialogs.h"
#include "noteeditor/editor_plugin.h"
#include "noteeditor/note_filter.h"

struct TEditorHooks;
class TNEColors;
class TNEDefNoteAttributesForm;
class TNENoteAttributesForm;
class TNENoteFilterForm;
class TNELatencyForm;
class TNETappingForm;

// The document windows of the main MDI area in creation order; an editor window is one that
// implements TNoteEditorEntry.
class TMdiEditorRegistry : public TEditorRegistry {
public:
    std::vector<TNoteEditorEntry*> DocumentWindows() const override;
    TNoteEditorEntry* ActiveEditor() const override;
};

// The editor's forms, in the order they are made at start-up (the colours dialog first: it makes
// the plug-in). Each is made on first use when CreateEditorForms did not run.
void CreateEditorForms();
TNEColors& ColorsForm();
TNEDefNoteAttributesForm& DefaultNoteAttributesForm();
TNENoteAttributesForm& NoteAttributesForm();
TNENoteFilterForm& NoteFilterForm();
TNETappingForm& TappingForm();
TNELatencyForm& LatencyForm();

int RunColorDialog(bool spectrumMode);
bool RunDefaultNoteAttributesDialog();
bool RunNoteAttributesDialog(TSimpleNote& note, NENotePropertyFlags& flags);
bool RunNoteFilterDialog(NENoteFilterSettings& settings);
bool AskTranspose(int& semitones);
bool AskVelocityChange(int& amount);
bool AskPieceLength(double& seconds);
bool AskQuantize(int numerator, int exponent, TQuantizeChoice& choice);

// The tapping tool and the latency calibration live in their own windows; until they are
// installed the tool does not open and the calibration answers "no result".
struct TTappingHooks {
    std::function<void(TNoteEditorEntry* editor, bool flag)> Run;
    std::function<void()> PlaybackEnded;
    std::function<bool(int& milliseconds)> CalibrateMidiLatency;
};
TTappingHooks& TappingHooks();
void RunTappingTool(TNoteEditorEntry* editor, bool flag);
void CloseTappingTool();
bool RunMidiLatencyCalibration(int& milliseconds);
// Installs the tapping tool's form (for note-editor windows) and the calibration dialog.
void InstallTappingHooks();

// Builds a MIDI document from the editor's document (the frame opens no window for it);
// failures are shown with the caption "MIDI Window Error".
void OpenMidiWindow(const TPtr<TNEData>& document);

// Reads a colour preset file into the live scheme, whole or not at all; throws the reader's error.
void LoadColorPreset(const std::string& path);

// The dialog services an editor window offers its core, over the forms above.
class TEditorDialogService : public TNoteEditorDialogs {
public:
    bool AskTranspose(int& semitones) override;
    bool AskVelocityChange(int& amount) override;
    bool AskQuantize(int numerator, int exponent, TQuantizeChoice& choice) override;
    bool RunNoteAttributesDialog(TSimpleNote& note, NENotePropertyFlags& flags) override;
    bool RunNoteFilterDialog(NENoteFilterSettings& settings) override;
    void ShowMessage(const std::string& text, const std::string& caption) override;
};

// Fills the frame's hooks for the plug-in, the colour preset, the new-file length, the editor's
// option, colour and toolbar commands and the forms; installs the editor registry and the
// options dialog's editor hooks.
void InstallEditorPluginHooks(TEditorHooks& hooks);
