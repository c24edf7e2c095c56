/*
 * Builds the Options dialog and moves its values between the controls and the global option
 * records. Two ways of storing stand side by side: a click on a check box of the editor page
 * writes the global editor block at once and calls a hook so that editors can follow, while the
 * general and new-file pages work on private copies that OK writes back. A showing runs Prime,
 * which loads the controls, and then exec; OK checks the spin edits before it stores anything.
 * RunOptionsDialog also saves the editor block first and puts it back when the dialog is not
 * accepted.
 */
#include "app/options_dialog.h"

#include <QGroupBox>
#include <cmath>
#include <stdexcept>

#include "app/dialog_forms.h"
#include "core/message_box.h"
#include "midi/global_player.h"
#include "midi/midi_ports.h"

namespace {

void Hint(QWidget* w, const char* text) {
    w->setToolTip(text);
    w->setStatusTip(text);
}

// The parent owns the box, and x and y count from the parent's corner, so a box inside a group
// moves with it. Without a hint, no tip is set.
QCheckBox* Check(QWidget* parent, const char* caption, int x, int y, const char* hint = nullptr) {
    auto* box = new QCheckBox(caption, parent);
    box->setGeometry(x, y, 230, 22);
    if (hint) Hint(box, hint);
    return box;
}

// Radio buttons with the same parent exclude each other, so each either-or pair needs a group box
// of its own as parent.
QRadioButton* Radio(QWidget* parent, const char* caption, int x, int y,
                    const char* hint = nullptr) {
    auto* button = new QRadioButton(caption, parent);
    button->setGeometry(x, y, 230, 22);
    if (hint) Hint(button, hint);
    return button;
}

// The range and the precision are set on a control that works in doubles; Truncated makes the
// whole number when the value is stored.
TQuorSpinEdit* Spin(QWidget* parent, int x, int y, double min, double max) {
    auto* spin = new TQuorSpinEdit(parent);
    spin->setGeometry(x, y, 70, 24);
    spin->setRange(min, max);
    spin->SetPrecision(0);
    return spin;
}

QGroupBox* Group(QWidget* parent, const char* caption, int x, int y, int w, int h) {
    auto* group = new QGroupBox(caption, parent);
    group->setGeometry(x, y, w, h);
    return group;
}

// The spin edit's value truncated toward zero, or the field's own value when the text is no number.
int32_t Truncated(const TQuorSpinEdit* spin, int32_t fallback) {
    try {
        // The fraction is dropped, not rounded: 12.9 becomes 12.
        return static_cast<int32_t>(std::trunc(spin->GetValue()));
    } catch (const std::invalid_argument&) {
        // Only the error for unreadable text is handled here; any other exception goes on to the
        // caller.
        return fallback;
    }
}

// Calling an empty std::function throws std::bad_function_call, so a hook nobody has filled in is
// skipped here.
void Call(const std::function<void()>& hook) {
    if (hook) hook();
}

} // namespace

// The static is built on the first call, so code that fills in the hooks during program start-up
// does not depend on the order in which files are initialised. Callers share this one object and
// must take it by reference to change it.
TOptionsDialogHooks& OptionsDialogHooks() {
    static TOptionsDialogHooks hooks;
    return hooks;
}

// Creates the controls but loads no values; until LoadEditorControls has run, FLiveApply stays
// false. The pages are added in the order Editor, Playback, Focusing, and both the tab insertion
// in TSOptions and the page number of ExecuteOptionsDialog count on that order.
TNEOptions::TNEOptions(QWidget* owner) : TBasicOptions(owner) {
    setWindowTitle("Sonavera Editor Options");
    Pages = new QTabWidget(Content());
    Pages->setGeometry(6, 6, 534, 279);

    EditorPage = new QWidget;
    QGroupBox* show = Group(EditorPage, "Show", 8, 6, 512, 150);
    LargeIconsCBox = Check(show, "Large Icons", 12, 22, "Use large icons for Editor Toolbars");
    ShowPositionBarCBox = Check(show, "Show Note Map", 12, 46, "Show Note Map");
    ShowBarGridCBox = Check(show, "Show Bar Grid", 12, 70, "Show bar grid on main editing area");
    ShowBarsOnTimeline =
        Check(show, "Show Bars on Time Ruler", 12, 94, "Show bars on Time Ruler instead of time");
    ShowTimeRulerCBox =
        Check(show, "Show Time Ruler", 12, 118, "Show Time Ruler above the Editor Area");
    ThickNoteBorderCBox = Check(show, "Thick Note Border", 262, 22, "Make Note Borders thicker");
    ShowGSCBox = Check(show, "Show Spectral Background", 262, 46,
                       "Show Spectral Image for the note Background");
    ShowTrackEditorCBox = Check(show, "Show Track Editor", 262, 70, "Show or hide Track Editor");
    HideEmptyTracksCBox =
        Check(show, "Hide Empty Tracks", 262, 94, "Hide empty tracks in Track Editor");
    QGroupBox* selection = Group(EditorPage, " Selection ", 8, 162, 512, 76);
    AddToSelectionRButton = Radio(selection, "Add new notes to Selection", 12, 22,
                                  "New selected notes are appended to selection");
    ReplaceSelectionRButton =
        Radio(selection, "Replace Selection", 12, 46, "New selected notes replace selection");
    Pages->addTab(EditorPage, "Editor");

    PlaybackPage = new QWidget;
    PlaceLabel(PlaybackPage, "Slow Playback Speed", 20, 20);
    SlowSpeedSpin = Spin(PlaybackPage, 170, 16, 5, 400);
    Hint(SlowSpeedSpin, "Slow Playback Speed");
    PlaceLabel(PlaybackPage, "%", 246, 20);
    LoopPlaybackCBox =
        Check(PlaybackPage, "Loop Playback", 20, 52, "Playback restarts after reaching the end");
    QGroupBox* latency = Group(PlaybackPage, " Device Latency ", 8, 88, 512, 96);
    WaveLatencyLbl = PlaceLabel(latency, "Wave Latency", 12, 28);
    WaveLatencySEdit = Spin(latency, 150, 24, 0, 500);
    WaveLatencyMsLbl = PlaceLabel(latency, "ms", 226, 28);
    CalibrateWaveBtn = new QPushButton("Calibrate...", latency);
    CalibrateWaveBtn->setGeometry(270, 22, 100, 26);
    PlaceLabel(latency, "MIDI Latency", 12, 60);
    MIDILatencySEdit = Spin(latency, 150, 56, 0, 500);
    PlaceLabel(latency, "ms", 226, 60);
    CalibrateMIDIBtn = new QPushButton("Calibrate...", latency);
    CalibrateMIDIBtn->setGeometry(270, 54, 100, 26);
    // In a dialog, a push button is auto-default by default and could take the Enter key;
    // switching it off leaves Enter to the dialog's own buttons.
    for (QPushButton* b : {CalibrateWaveBtn, CalibrateMIDIBtn})
        b->setAutoDefault(false);
    Pages->addTab(PlaybackPage, "Playback");

    FocusingPage = new QWidget;
    QGroupBox* undo = Group(FocusingPage, "Undo and Redo operations", 8, 6, 512, 76);
    FocusOnUndoCBox = Check(undo, "Focus on Undo and Redo", 12, 22,
                            "Undo and Redo operations change current focus");
    FocusBeforeUndoCBox = Check(undo, "Focus before executing operation", 12, 46,
                                "Focus is changed first, without operation execution.");
    // The caption is longer than the 230 pixels that Check gives, so this box is widened to 300.
    FocusBeforeUndoCBox->setMinimumWidth(300);
    FocusBeforeUndoCBox->resize(300, 22);
    QGroupBox* part = Group(FocusingPage, " Focus on what part of Selection ", 8, 88, 512, 76);
    SelectionStartRButton = Radio(part, "Selection Start", 12, 22, "Focus on start of selection");
    SelectionCenterRButton =
        Radio(part, "Selection Center", 12, 46, "Focus on center of selection");
    QGroupBox* misc = Group(FocusingPage, " Miscellaneous ", 8, 170, 512, 76);
    FocusOnCutCBox = Check(misc, "Focus on Cut", 12, 22, "Focus on Cut operation");
    FocusOnFilterCBox =
        Check(misc, "Focus on Mass Selection", 12, 46, "Focus on Filter or Track selection");
    Pages->addTab(FocusingPage, "Focusing");

    // Clicks only: loading the controls never applies anything.
    connect(LargeIconsCBox, &QCheckBox::clicked, this, &TNEOptions::LargeIconsCBoxClick);
    connect(ThickNoteBorderCBox, &QCheckBox::clicked, this, &TNEOptions::ThickNoteBorderCBoxClick);
    // These seven boxes share a slot that stores the whole set of editor controls. The radio
    // buttons, the spin edits and the boxes of the other two pages are not connected: their values
    // wait for OK or for the next click on one of these seven.
    for (QCheckBox* box : {ShowPositionBarCBox, ShowBarGridCBox, ShowBarsOnTimeline,
                           ShowTimeRulerCBox, ShowGSCBox, ShowTrackEditorCBox, HideEmptyTracksCBox})
        connect(box, &QCheckBox::clicked, this, &TNEOptions::ImmediateLocalApply);
    connect(CalibrateWaveBtn, &QPushButton::clicked, this, &TNEOptions::CalibrateWaveBtnClick);
    connect(CalibrateMIDIBtn, &QPushButton::clicked, this, &TNEOptions::CalibrateMIDIBtnClick);
}

void TNEOptions::LoadEditorControls() {
    // Held false while the controls are being filled, so that a slot reached in between cannot
    // store a half-loaded set. It turns true only after the last control has its value.
    FLiveApply = false;
    const wGenData& g = GlobalGenData();
    const TEditorOptions& e = g.EditorOptions;
    LargeIconsCBox->setChecked(e.LargeIcons);
    ShowPositionBarCBox->setChecked(e.ShowPositionBar);
    ShowBarGridCBox->setChecked(e.ShowBarGrid);
    ShowBarsOnTimeline->setChecked(e.ShowBarsOnTimeline);
    ShowTimeRulerCBox->setChecked(e.ShowTimeRuler);
    ThickNoteBorderCBox->setChecked(e.ThickNoteBorder);
    ShowGSCBox->setChecked(e.ShowGS);
    ShowTrackEditorCBox->setChecked(e.ShowTrackEditor);
    HideEmptyTracksCBox->setChecked(e.HideEmptyTracks);
    AddToSelectionRButton->setChecked(e.AddToSelection);
    // Both buttons of a pair must be set. Qt refuses to uncheck the checked button of an exclusive
    // group, so with AddToSelection false the line above may change nothing, and it is checking
    // this one that clears the other.
    ReplaceSelectionRButton->setChecked(!e.AddToSelection);
    SlowSpeedSpin->SetValue(e.SlowSpeed);
    LoopPlaybackCBox->setChecked(e.LoopPlayback);
    FocusOnUndoCBox->setChecked(e.FocusOnUndo);
    FocusBeforeUndoCBox->setChecked(e.FocusBeforeUndo);
    SelectionStartRButton->setChecked(e.FocusOnSelectionStart);
    SelectionCenterRButton->setChecked(!e.FocusOnSelectionStart);
    FocusOnCutCBox->setChecked(e.FocusOnCut);
    FocusOnFilterCBox->setChecked(e.FocusOnFilter);
    // The two latencies are fields of the general record, not of the editor block, so whatever
    // saves or restores only the block does not cover them.
    MIDILatencySEdit->SetValue(g.MIDILatency);
    WaveLatencySEdit->SetValue(g.WaveLatency);
    FLiveApply = true;
}

void TNEOptions::StoreEditorControls() {
    // Before the first load the controls hold just their initial states, and storing those would
    // overwrite the real options.
    if (!FLiveApply) return;
    wGenData& g = GlobalGenData();
    TEditorOptions& e = g.EditorOptions;
    e.LargeIcons = LargeIconsCBox->isChecked();
    e.ShowPositionBar = ShowPositionBarCBox->isChecked();
    e.ShowBarGrid = ShowBarGridCBox->isChecked();
    e.ShowBarsOnTimeline = ShowBarsOnTimeline->isChecked();
    e.ShowTimeRuler = ShowTimeRulerCBox->isChecked();
    e.ThickNoteBorder = ThickNoteBorderCBox->isChecked();
    e.ShowGS = ShowGSCBox->isChecked();
    e.ShowTrackEditor = ShowTrackEditorCBox->isChecked();
    e.HideEmptyTracks = HideEmptyTracksCBox->isChecked();
    // Reading one button of the pair is enough, as the other is its opposite.
    e.AddToSelection = AddToSelectionRButton->isChecked();
    // The present field goes in as the fallback, so unreadable text leaves it unchanged.
    // ImmediateLocalApply needs this, because it stores without validating first.
    e.SlowSpeed = Truncated(SlowSpeedSpin, e.SlowSpeed);
    e.LoopPlayback = LoopPlaybackCBox->isChecked();
    e.FocusOnUndo = FocusOnUndoCBox->isChecked();
    e.FocusBeforeUndo = FocusBeforeUndoCBox->isChecked();
    e.FocusOnSelectionStart = SelectionStartRButton->isChecked();
    e.FocusOnCut = FocusOnCutCBox->isChecked();
    e.FocusOnFilter = FocusOnFilterCBox->isChecked();
    g.MIDILatency = Truncated(MIDILatencySEdit, g.MIDILatency);
    g.WaveLatency = Truncated(WaveLatencySEdit, g.WaveLatency);
}

// Stops at the first spin edit that fails, so one bad entry is reported at a time. The value
// itself is not used.
bool TNEOptions::ValidateEditorControls() {
    double value = 0;
    for (TQuorSpinEdit* spin : {SlowSpeedSpin, MIDILatencySEdit, WaveLatencySEdit})
        if (!spin->ReadValue(value)) return false;
    return true;
}

// The check has to come first: StoreEditorControls would quietly keep the old number for
// unreadable text and the dialog would close as if it had been accepted.
void TNEOptions::OKBtnClick() {
    if (!ValidateEditorControls()) return;
    StoreEditorControls();
    accept();
}

// Writes the defaults straight into the global block, reloads the controls from it and then tells
// the editors. The latencies lie outside the block, so their edits go back to the stored values
// and a number typed but not yet stored is lost.
void TNEOptions::DefaultBtnClick() {
    InitEditorOptions(GlobalGenData().EditorOptions);
    LoadEditorControls();
    Call(OptionsDialogHooks().ApplyViewOptionsToAllEditors);
    Call(OptionsDialogHooks().ReloadActiveEditorOptions);
}

void TNEOptions::LargeIconsCBoxClick() {
    // Stored even before the first load; applied (mouse or keyboard) only while live.
    GlobalGenData().EditorOptions.LargeIcons = LargeIconsCBox->isChecked();
    if (FLiveApply) Call(OptionsDialogHooks().ApplyViewOptionsToAllEditors);
}

// Stores its own field alone and then refreshes all editors, whereas ImmediateLocalApply stores
// every editor control and reloads only the active editor.
void TNEOptions::ThickNoteBorderCBoxClick() {
    if (!FLiveApply) return;
    GlobalGenData().EditorOptions.ThickNoteBorder = ThickNoteBorderCBox->isChecked();
    Call(OptionsDialogHooks().ApplyViewOptionsToAllEditors);
}

// Everything on the editor pages goes along with the click: if 80 was typed as slow speed and Show
// Bar Grid is then clicked, the 80 is stored too.
void TNEOptions::ImmediateLocalApply() {
    if (!FLiveApply) return;
    StoreEditorControls();
    Call(OptionsDialogHooks().ReloadActiveEditorOptions);
}

void TNEOptions::CalibrateWaveBtnClick() {
    // There is no wave output to measure.
}

void TNEOptions::CalibrateMIDIBtnClick() {
    int milliseconds = 0;
    const auto& calibrate = OptionsDialogHooks().RunMidiLatencyCalibration;
    // The test for an empty hook must stand before the call. A cancelled measurement leaves the
    // edit alone, and a finished one only fills the edit; the global latency changes when the
    // controls are next stored.
    if (calibrate && calibrate(milliseconds)) MIDILatencySEdit->SetValue(milliseconds);
}

// Extends the finished editor pages of the base constructor with the two general pages. The song
// controls, whose names begin with SMidi, come from the TSongGroups base and sit on the new-file
// page.
TSOptions::TSOptions(QWidget* owner) : TNEOptions(owner) {
    setWindowTitle("Options");
    SetHelpContext(HelpContextNumber);

    GeneralPage = new QWidget;
    CBoxAskMIDI = Check(GeneralPage, "Ask to Save MIDI", 20, 12);
    CBoxIntSave = Check(GeneralPage, "Auto Save Options", 270, 12);
    QGroupBox* device = Group(GeneralPage, " MIDI Output Device ", 8, 44, 512, 64);
    ComboMIDI_Out_Dev = new QComboBox(device);
    ComboMIDI_Out_Dev->setGeometry(12, 26, 488, 24);
    QGroupBox* naming = Group(GeneralPage, " Note naming ", 8, 118, 512, 76);
    RBUseHforSi = Radio(naming, "Use letter H for note 'si'", 12, 22);
    RBUseBforSi = Radio(naming, "Use letter B for note 'si' ", 12, 46);

    NewFilePage = new QWidget;
    PlaceLabel(NewFilePage, "Starting length", 20, 16);
    SMIDILength = Spin(NewFilePage, 140, 12, 10, 600);
    PlaceLabel(NewFilePage, "s", 216, 16);
    PlaceSongGroups(NewFilePage, 4, 48);

    // Inserting at 0 and 1 pushes the base's pages up by two, so the editor page is at index 2
    // when its caption is changed.
    Pages->insertTab(0, GeneralPage, "General ");
    Pages->insertTab(1, NewFilePage, " New File ");
    Pages->setTabText(2, " Editor ");
    FillMidiOutDevices();
}

// Clearing first lets this be called again without doubling the entries. Entries must stay in
// device order, because LoadOptionControls uses the number from MidiOutFindDevice directly as the
// list index.
void TSOptions::FillMidiOutDevices() {
    ComboMIDI_Out_Dev->clear();
    const uint32_t count = MidiOutDeviceCount();
    for (uint32_t i = 0; i < count; ++i)
        ComboMIDI_Out_Dev->addItem(QString::fromStdString(MidiOutDeviceName(i)));
}

// Must run before each exec, or the controls and the private copies would still show an earlier
// state of the global records.
void TSOptions::Prime() {
    // The casts give the list a single element type, which the loop needs to deduce it. The hidden
    // wave latency edit is still loaded, checked and stored with the others, so its value passes
    // through the dialog.
    for (QWidget* w :
         {static_cast<QWidget*>(CalibrateWaveBtn), static_cast<QWidget*>(WaveLatencyMsLbl),
          static_cast<QWidget*>(WaveLatencyLbl), static_cast<QWidget*>(WaveLatencySEdit)})
        w->hide();
    LoadEditorControls();
    // From here on the general pages touch only these copies, which is why closing without OK
    // needs no undo for them.
    FGenData.TakeAll(GlobalGenData());
    FAlgData = GlobalAlgData();
    LoadOptionControls();
}

void TSOptions::LoadOptionControls() {
    CBoxAskMIDI->setChecked(FGenData.AskToSaveMIDI);
    CBoxIntSave->setChecked(FGenData.AutoSaveOptions);
    RBUseHforSi->setChecked(FGenData.UseHForSi);
    RBUseBforSi->setChecked(!FGenData.UseHForSi);
    ComboMIDI_Out_Dev->setCurrentIndex(static_cast<int>(MidiOutFindDevice(FGenData.MIDIOutDevice)));
    SMIDILength->SetValue(FGenData.EditorOptions.NewFileLength);
    // Keys are stored around zero while the list counts from zero: key -3 is shown at index 4, and
    // storing index 4 gives 4 - 7 = -3 again. Both offsets must change together.
    SMidiKey->setCurrentIndex(FAlgData.Parameter(AlgParamMidiKey) + 7);
    SMidiMinor->setChecked(FAlgData.Parameter(AlgParamMidiKeyMinor) != 0);
    SMidiMajor->setChecked(FAlgData.Parameter(AlgParamMidiKeyMinor) == 0);
    SMidiTempo->SetValue(FAlgData.Parameter(AlgParamMidiTempo));
    SMidiMeterU->SetValue(FAlgData.Parameter(AlgParamMetreNumerator));
    // This parameter holds the position in the denominator list, not the denominator itself.
    SMidiMeterD->setCurrentIndex(FAlgData.Parameter(AlgParamMetreDenominator));
}

// Writes only to its arguments, never to the members. SetParameter can throw after earlier values
// have been stored, so the caller should pass scratch copies that it can drop.
void TSOptions::StoreOptionControls(wGenData& general, halgdat& settings) const {
    general.AskToSaveMIDI = CBoxAskMIDI->isChecked();
    general.AutoSaveOptions = CBoxIntSave->isChecked();
    general.UseHForSi = RBUseHforSi->isChecked();
    // The device is kept by name and looked up again on loading, so a changed device order does
    // not select the wrong one.
    general.MIDIOutDevice = ComboMIDI_Out_Dev->currentText().toStdString();
    general.EditorOptions.NewFileLength =
        Truncated(SMIDILength, general.EditorOptions.NewFileLength);
    settings.SetParameter(AlgParamMidiTempo,
                          Truncated(SMidiTempo, settings.Parameter(AlgParamMidiTempo)));
    settings.SetParameter(AlgParamMetreNumerator,
                          Truncated(SMidiMeterU, settings.Parameter(AlgParamMetreNumerator)));
    settings.SetParameter(AlgParamMetreDenominator, MeterDenominatorIndexOf(*SMidiMeterD));
    settings.SetParameter(AlgParamMidiKey, SMidiKey->currentIndex() - 7);
    settings.SetParameter(AlgParamMidiKeyMinor, SMidiMinor->isChecked() ? 1 : 0);
}

// Replaces the base's handler without calling it: both sets of spin edits are checked before any
// record changes, then the copies and the editor controls are stored in a fixed order.
void TSOptions::OKBtnClick() {
    double value = 0;
    for (TQuorSpinEdit* spin : {SMIDILength, SMidiTempo, SMidiMeterU})
        if (!spin->ReadValue(value)) return;
    if (!ValidateEditorControls()) return;
    // 1. The general pages into the copies; a refused value leaves everything as it was.
    wGenData general;
    // A second copy is filled, so that an exception halfway leaves FGenData and FAlgData untouched
    // and the dialog open for a correction.
    general.TakeAll(FGenData);
    halgdat settings = FAlgData;
    try {
        StoreOptionControls(general, settings);
    } catch (const std::exception& e) {
        ShowErrorText(e.what());
        return;
    }
    FGenData.TakeAll(general);
    FAlgData = settings;
    wGenData& global = GlobalGenData();
    // Has to be read before TakeAll overwrites the name, for the comparison further down.
    const std::string previousDevice = global.MIDIOutDevice;
    // 2.-4. The copy replaces the general options, but the editor block stays as the editor
    // pages left it, except the new-file length.
    const TEditorOptions editor = global.EditorOptions;
    // The editor block inside FGenData dates from Prime; without the saved block, the clicks
    // stored since then would be undone here.
    global.TakeAll(FGenData);
    global.EditorOptions = editor;
    global.EditorOptions.NewFileLength = FGenData.EditorOptions.NewFileLength;
    // 5., 6.
    GlobalAlgData() = FAlgData;
    // Must follow TakeAll, which has just put back the latencies as they were at Prime; this
    // writes the ones now in the edits.
    StoreEditorControls();
    // The player is told only of a real change, so pressing OK with the same device leaves it
    // alone. If selecting fails, the message is shown, but the new name stays stored and the
    // dialog still closes.
    if (global.MIDIOutDevice != previousDevice) {
        try {
            MidiPlayer.SelectDevice(global.MIDIOutDevice);
        } catch (const std::exception& e) {
            ShowExceptionMessage("Error setting Options", e);
        }
    }
    accept();
}

// The two halves differ in reach: the base resets the global editor block at once, while the
// general and song defaults go into the copies and need OK to take effect.
void TSOptions::DefaultBtnClick() {
    TNEOptions::DefaultBtnClick();
    FGenData.TakeAll(wGenData());
    FAlgData.ResetDefaults();
    LoadOptionControls();
}

bool ExecuteOptionsDialog(int page) {
    TSOptions& form = DialogForm<TSOptions>();
    form.Prime();
    // Skips the two general tabs: page 0 becomes tab 2, the editor page, and page 1 becomes tab 3,
    // Playback.
    form.Pages->setCurrentIndex(page + 2);
    return form.exec() == QDialog::Accepted;
}

bool RunOptionsDialog(int page, const std::function<void()>& beforeShow) {
    // Taken before beforeShow runs, so that Cancel also undoes whatever beforeShow wrote into the
    // block.
    const TEditorOptions saved = GlobalGenData().EditorOptions;
    if (beforeShow) beforeShow();
    const bool ok = ExecuteOptionsDialog(page);
    if (!ok) {
        // Clicks have already changed the global block and the open editors, so the block is put
        // back first and then applied to them again.
        GlobalGenData().EditorOptions = saved;
        Call(OptionsDialogHooks().ApplyViewOptionsToAllEditors);
    }
    return ok;
}
