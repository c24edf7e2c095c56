#pragma once
// "Note Filter": seven rules (time, key, channel, velocity, duration, track, patch), each with
// "not", the action and focus, and presets of the settings. Made once: the rules show what they
// showed when the dialog last closed.

#include "app/option_dialog_base.h"
#include "noteeditor/note_filter.h"

class QCheckBox;
class QComboBox;
class QRadioButton;
class TQuorSpinEdit;

class TNENoteFilterForm : public TGenOptions {
    Q_OBJECT
public:
    static constexpr int HelpContextNumber = 20800;
    explicit TNENoteFilterForm(QWidget* owner = nullptr);

    // Prime, modal, and on OK the settings (true).
    bool Run(NENoteFilterSettings& settings);
    // The key names in the naming of useH (first C, last B or H), the action, the bound settings.
    void Prime(const NENoteFilterSettings& settings, bool useH);
    const NENoteFilterSettings& Bound() const { return FBound; }
    // Whether the last ReadControls found a rule switched on.
    bool SomeRule() const { return FSomeRule; }

    void ReadControls(NENoteFilterSettings& settings);
    void WriteControls(const NENoteFilterSettings& settings);
    void ShowAction(const NENoteFilterSettings& settings);

    QCheckBox *TimeCheck, *KeyCheck, *ChannelCheck, *VelocityCheck, *DurationCheck, *TrackCheck,
        *PatchCheck;
    QCheckBox *NotTimeCheck, *NotKeyCheck, *NotChannelCheck, *NotVelocityCheck, *NotDurationCheck,
        *NotTrackCheck, *NotPatchCheck;
    TQuorSpinEdit *FromTimeSpin, *ToTimeSpin, *FromOctaveSpin, *ToOctaveSpin, *FromChannelSpin,
        *ToChannelSpin, *FromVelocitySpin, *ToVelocitySpin, *FromDurationSpin, *ToDurationSpin,
        *FromTrackSpin, *ToTrackSpin;
    QComboBox *FromKeyCBox, *ToKeyCBox, *GMPatchBox;
    QRadioButton *SelectRBtn, *AddSelRBtn, *NarrowSelRBtn;
    QCheckBox* FocusOnSelectionCheck;

public slots:
    void DefaultBtnClick() override;

protected:
    bool Validate() override;

private:
    void FillKeyNames(bool useH);
    // A change of a rule's values or not box ticks the rule; every change clears the preset name.
    void Changed(QCheckBox* rule);
    NENoteFilterSettings FBound;
    NENoteFilterSettings FCleared;
    bool FSomeRule = false;
    bool FWriting = false;
};
