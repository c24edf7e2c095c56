/*
 * Stands between the editor commands and a real window, passing calls on to the window's port
 * unless a test has set a replacement function. It is both the command port and the dialog
 * service: Dialogs() hands out this same object, so dialog requests also come through here. Of
 * those, only the note filter dialog can be replaced; the others go on to the window's own
 * dialogs.
 */
#pragma once
// A command port for window tests: everything goes to the window's own port, except the dialogs
// and windows a test replaces by setting the function of that name (a command whose function is
// set calls it instead of opening anything).

#include <functional>
#include <string>

#include "noteeditor/editor_commands.h"
#include "noteeditor/editor_dialogs.h"

class TStubCommandPort : public TEditorCommandPort, public TNoteEditorDialogs {
public:
    // Keeps only a reference, so the window's port must outlive this object.
    explicit TStubCommandPort(TEditorCommandPort& window) : FWindow(window) {}

    // An empty std::function tests as false, which means "use the window". The test is made at
    // each call, so a stub can be set or cleared between two commands.
    std::function<void()> ShowTappingToolStub;
    std::function<bool(NENoteFilterSettings&)> NoteFilterDialogStub;
    std::function<void()> OpenMidiWindowStub;
    std::function<void()> EditColorsStub;
    std::function<void()> EditDefaultNoteAttributesStub;
    std::function<bool(TNotes&)> ShowMidiPropertiesStub;

    TNoteEditor& Editor() const override { return FWindow.Editor(); }
    TEditorPlayback& Playback() const override { return FWindow.Playback(); }
    TViewControl& View() override { return FWindow.View(); }
    TBarProcessor& Bars() override { return FWindow.Bars(); }
    // Returning the window's dialogs here would let filter requests go past NoteFilterDialogStub.
    TNoteEditorDialogs& Dialogs() override { return *this; }
    TEditorSwitches& Switches() override { return FWindow.Switches(); }
    NENoteFilterSettings& FilterSettings() override { return FWindow.FilterSettings(); }
    void SetBarGrid(bool on) override { FWindow.SetBarGrid(on); }
    void SetBarsOnTimeLine(bool on) override { FWindow.SetBarsOnTimeLine(on); }
    bool IsTimeRulerVisible() const override { return FWindow.IsTimeRulerVisible(); }
    void ShowTimeRuler(bool visible) override { FWindow.ShowTimeRuler(visible); }
    bool IsNoteMapVisible() const override { return FWindow.IsNoteMapVisible(); }
    void ShowNoteMap(bool visible) override { FWindow.ShowNoteMap(visible); }
    void ToggleTrackEditor() override { FWindow.ToggleTrackEditor(); }
    void SetHideEmptyTracks(bool on) override { FWindow.SetHideEmptyTracks(on); }
    void NewTrack() override { FWindow.NewTrack(); }
    void ApplyColors() override { FWindow.ApplyColors(); }
    bool RunPieceLengthDialog(double& seconds) override {
        return FWindow.RunPieceLengthDialog(seconds);
    }
    void PieceLengthChanged() override { FWindow.PieceLengthChanged(); }
    bool ShowMidiProperties(TNotes& notes) override {
        // The stub's result becomes the command's result, so a test decides whether the dialog
        // counts as confirmed.
        return ShowMidiPropertiesStub ? ShowMidiPropertiesStub(notes)
                                      : FWindow.ShowMidiProperties(notes);
    }
    void ShowTappingTool() override {
        ShowTappingToolStub ? ShowTappingToolStub() : FWindow.ShowTappingTool();
    }
    void EditColors() override { EditColorsStub ? EditColorsStub() : FWindow.EditColors(); }
    void EditDefaultNoteAttributes() override {
        EditDefaultNoteAttributesStub ? EditDefaultNoteAttributesStub()
                                      : FWindow.EditDefaultNoteAttributes();
    }
    void OpenMidiWindow() override {
        OpenMidiWindowStub ? OpenMidiWindowStub() : FWindow.OpenMidiWindow();
    }

    bool AskTranspose(int& semitones) override { return WindowDialogs().AskTranspose(semitones); }
    bool AskVelocityChange(int& amount) override {
        return WindowDialogs().AskVelocityChange(amount);
    }
    bool AskQuantize(int numerator, int exponent, TQuantizeChoice& choice) override {
        return WindowDialogs().AskQuantize(numerator, exponent, choice);
    }
    bool RunNoteAttributesDialog(TSimpleNote& note, NENotePropertyFlags& flags) override {
        return WindowDialogs().RunNoteAttributesDialog(note, flags);
    }
    bool RunNoteFilterDialog(NENoteFilterSettings& settings) override {
        // The settings are passed by reference, so a stub can change the caller's settings just as
        // a dialog would before it returns true.
        return NoteFilterDialogStub ? NoteFilterDialogStub(settings)
                                    : WindowDialogs().RunNoteFilterDialog(settings);
    }
    void ShowMessage(const std::string& text, const std::string& caption) override {
        WindowDialogs().ShowMessage(text, caption);
    }

private:
    // Asks FWindow directly. Going through this class's own Dialogs() would return this object
    // again, and a forwarded call such as AskTranspose would then call itself without end.
    TNoteEditorDialogs& WindowDialogs() { return FWindow.Dialogs(); }
    TEditorCommandPort& FWindow;
};
