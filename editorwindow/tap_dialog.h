#pragma once
// What the tapping tool and the latency calibration share: the key of a Qt key event in the
// tool's virtual-key set, and a dialog with Start, Stop, Help and the tap button whose keys tap.
//
// While the dialog shows, it sees every key first (a filter on the application). During a run a
// tap key presses the tap button and taps once per press: auto-repeat never taps again, and a
// tap key is consumed, so that Space never clicks the button the focus moved to when Start was
// disabled. Esc stops a run, or closes the dialog when none runs; F1 opens the help topic.

#include <QDialog>

class QKeyEvent;
class QPushButton;
class QToolButton;

// The virtual key of a Qt key (the keypad modifier tells the numeric pad's keys), as a US
// keyboard labels it; VirtualKeys::None when the key has no counterpart.
int VirtualKeyOfQtKey(int key, Qt::KeyboardModifiers modifiers);
// The virtual key of an event: by the physical key where the platform reports XKB key codes
// (X11, Wayland), otherwise by the Qt key.
int VirtualKeyOf(const QKeyEvent& event);

class TTapDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int HelpContextNumber = 20810;

    QPushButton* StartBtn;
    QPushButton* StopBtn;
    QPushButton* HelpBtn;
    QToolButton* AddBarBtn; // "Use Any Key to Tap"

    bool IsRunning() const { return FRunning; }
    // The dialog's part of a key event meant for one of its widgets; true when consumed.
    bool HandleKey(QKeyEvent* event);

public slots:
    void HelpBtnClick();
    // A click on the tap button: it comes up again and, during a run, taps.
    void AddBarBtnClick();

protected:
    TTapDialog(QWidget* owner, const QString& caption);
    // One tap during a run.
    virtual void Tap() = 0;
    // Esc during a run.
    virtual void StopRun() = 0;
    // Start enabled when stopped, Stop and the tap button during a run; the key armed and the tap
    // button up.
    void UpdateTapControls(bool running);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool FRunning = false;
    bool FArmed = true;
    bool FFiltering = false;
};
