#pragma once
// The program's "Options" dialog: the general options and the defaults of a new file (edited on
// private copies that OK copies back), and the editor pages, which change the editor option
// block at once so the open editors show the change while the dialog is open.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <functional>

#include "app/midi_properties_dialog.h"
#include "app/option_dialog_base.h"
#include "controls/spin_edit.h"
#include "core/algorithm_settings.h"
#include "core/general_options.h"

// What the dialog needs from the editor windows; the note-editor library fills these in. An
// empty hook does nothing (the calibration answers "no result").
struct TOptionsDialogHooks {
    std::function<void()> ApplyViewOptionsToAllEditors;
    std::function<void()> ReloadActiveEditorOptions;
    // The measured MIDI latency in ms; false when cancelled.
    std::function<bool(int& milliseconds)> RunMidiLatencyCalibration;
};
TOptionsDialogHooks& OptionsDialogHooks();

// The note editor's pages (" Editor ", "Playback", "Focusing").
class TNEOptions : public TBasicOptions {
    Q_OBJECT

public:
    explicit TNEOptions(QWidget* owner = nullptr);

    // The editor pages from the global editor block and the two latencies; no live apply runs.
    void LoadEditorControls();
    // The reverse (spin values truncated toward zero); nothing before the first load. A spin
    // edit whose text is no number leaves its field as it was.
    void StoreEditorControls();

    QTabWidget* Pages;
    QWidget* EditorPage;
    QWidget* PlaybackPage;
    QWidget* FocusingPage;
    QCheckBox* LargeIconsCBox;
    QCheckBox* ShowPositionBarCBox;
    QCheckBox* ShowBarGridCBox;
    QCheckBox* ShowBarsOnTimeline;
    QCheckBox* ShowTimeRulerCBox;
    QCheckBox* ThickNoteBorderCBox;
    QCheckBox* ShowGSCBox;
    QCheckBox* ShowTrackEditorCBox;
    QCheckBox* HideEmptyTracksCBox;
    QRadioButton* AddToSelectionRButton;
    QRadioButton* ReplaceSelectionRButton;
    TQuorSpinEdit* SlowSpeedSpin;
    QCheckBox* LoopPlaybackCBox;
    QLabel* WaveLatencyLbl;
    TQuorSpinEdit* WaveLatencySEdit;
    QLabel* WaveLatencyMsLbl;
    QPushButton* CalibrateWaveBtn;
    TQuorSpinEdit* MIDILatencySEdit;
    QPushButton* CalibrateMIDIBtn;
    QCheckBox* FocusOnUndoCBox;
    QCheckBox* FocusBeforeUndoCBox;
    QRadioButton* SelectionStartRButton;
    QRadioButton* SelectionCenterRButton;
    QCheckBox* FocusOnCutCBox;
    QCheckBox* FocusOnFilterCBox;

public slots:
    void OKBtnClick() override;
    void DefaultBtnClick() override;
    void LargeIconsCBoxClick();
    void ThickNoteBorderCBoxClick();
    void ImmediateLocalApply();
    void CalibrateWaveBtnClick();
    void CalibrateMIDIBtnClick();

protected:
    // Every spin edit of the editor pages reads as a number (else the message, and false).
    bool ValidateEditorControls();

private:
    bool FLiveApply = false;
};

class TSOptions : public TNEOptions, public TSongGroups {
    Q_OBJECT

public:
    // The help topic of the dialog (the page of every option).
    static constexpr int HelpContextNumber = 10640;
    explicit TSOptions(QWidget* owner = nullptr);

    // What showing the dialog does: the wave latency hidden, the editor pages loaded, the copies
    // taken from the global records and the general pages loaded from them.
    void Prime();
    void FillMidiOutDevices();
    void LoadOptionControls();
    // The general pages into the given copies; throws the song parameter's range_error.
    void StoreOptionControls(wGenData& general, halgdat& settings) const;

    QWidget* GeneralPage;
    QWidget* NewFilePage;
    QComboBox* ComboMIDI_Out_Dev;
    QCheckBox* CBoxAskMIDI;
    QCheckBox* CBoxIntSave;
    QRadioButton* RBUseHforSi;
    QRadioButton* RBUseBforSi;
    TQuorSpinEdit* SMIDILength;

public slots:
    void OKBtnClick() override;
    void DefaultBtnClick() override;

private:
    wGenData FGenData;
    halgdat FAlgData;
};

// Shows "Options" on the page (0: " Editor ", 1: "Playback"; the general pages come first);
// true on OK.
bool ExecuteOptionsDialog(int page);
// The same, remembering the editor block first (beforeShow then runs, e.g. to store an editor's
// view settings into the block) and bringing it back on Cancel, applied to every editor.
bool RunOptionsDialog(int page, const std::function<void()>& beforeShow = {});
