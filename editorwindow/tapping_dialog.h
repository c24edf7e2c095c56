#pragma once
// "Tapping Tool": plays the editor's piece from the view's left edge and puts a bar line at every
// tap. Made once; each opening binds it to the editor window it serves.

#include <functional>

#include "editorwindow/tap_dialog.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class TEditorTapping;
class TNoteEditorEntry;
class TQuorSpinEdit;

class TNETappingForm : public TTapDialog {
    Q_OBJECT
public:
    explicit TNETappingForm(QWidget* owner = nullptr);

    // Binds the window's tapping, sets the controls to stopped and shows the form modally.
    void Execute(TNoteEditorEntry* editor, TEditorTapping& tapping, bool audio);
    // Execute without showing (tests show the form themselves).
    void Prime(TNoteEditorEntry* editor, TEditorTapping& tapping, bool audio);
    bool IsBound() const { return FTapping != nullptr; }

    void UpdateControls(bool running);
    // The window's playback ended: the controls go back to stopped.
    void PlaybackEnded() { UpdateControls(false); }

    QPushButton* CloseBtn;
    QPushButton* LatencyBtn;
    QCheckBox* CBUpdate;
    QGroupBox* GBSour;
    TQuorSpinEdit* SMIDISpeed;
    QLabel* PlaybackSpeedLbl;
    QLabel* Label1;
    QRadioButton* RBSour;
    QRadioButton* RBMIDI;

    // The options dialog on its "Playback" page, for the bound editor; tests replace it.
    std::function<void(TNoteEditorEntry* editor)> ShowLatencyOptions;

public slots:
    void StartBtnClick();
    void StopBtnClick();
    void CloseBtnClick();
    void LatencyBtnClick();

protected:
    void Tap() override;
    void StopRun() override { StopBtnClick(); }
    // Closing in any way stops a run and lets go of the editor.
    void done(int result) override;

private:
    TNoteEditorEntry* FEditor = nullptr;
    TEditorTapping* FTapping = nullptr;
    bool FAudioAvailable = false;
};
