#pragma once
// "Calibrating Tapping Delay": plays a click track, takes a tap with every click and offers the
// mean delay of the taps as the MIDI latency. Made once; it receives the player's messages
// under a window id of its own.

#include <memory>

#include "editorwindow/tap_dialog.h"
#include "noteeditor/latency_calibration.h"
#include "platform/window_messages.h"

class QLabel;

class TNELatencyForm : public TTapDialog {
    Q_OBJECT
public:
    static constexpr const char* PlaybackErrorCaption = "Playback Error";
    static constexpr const char* ResultErrorCaption = "Error calculating latency";
    static constexpr const char* ResultErrorText =
        "The tapping was too uneven to determine the latency\nPlease, try once again.";
    // The only mode: MIDI.
    static constexpr int MidiMode = 1;

    explicit TNELatencyForm(QWidget* owner = nullptr);
    ~TNELatencyForm() override;

    // MIDI mode, shown modally; on OK the latency in ms and true.
    bool CalibrateMidiLatency(int& latency);
    // Label "0", OK disabled, controls stopped.
    void SetMode(int mode);
    void UpdateControls(bool running);
    // The player's messages for this dialog (the dispatcher delivers them).
    void Dispatch(const TWindowMessage& message);
    // After the measurement ended and was computed: the latency, or the error box; OK enabled
    // exactly on success.
    void FinishCalibration();

    TWindowId MessageWindow() const { return FWindow; }
    const TLatencyCalibration& Calibration() const { return *FCalibration; }

    QLabel* Label1;
    QLabel* LabelLatency;
    QLabel* Label2;
    QPushButton* ButtonOK;
    QPushButton* CloseBtn; // "Cancel"

public slots:
    void StartBtnClick();
    void StopBtnClick();

protected:
    void Tap() override;
    void StopRun() override { StopBtnClick(); }
    // Closing in any way stops the track.
    void done(int result) override;

private:
    void StopCalibrationPlayback();
    int FMode = MidiMode;
    TWindowId FWindow = 0;
    std::unique_ptr<TLatencyCalibration> FCalibration;
};
