/*
 * Connects one editor window's playback control to a Qt timer, message boxes and the window's
 * callbacks. The driver gives itself to the control as its port, so calls run both ways: messages
 * and timer ticks go in, and the control answers through the port methods. The preview stream is
 * lent to the control as a plain pointer and must outlive it.
 */
#include "editorwindow/editor_playback_driver.h"

#include <QTimer>
#include <exception>

#include "core/general_options.h"
#include "core/message_box.h"
#include "midi/note_preview.h"

// Members are built in their declared order, so the timer and the preview exist before the control
// receives its pointers. The timer is set up here but not started.
TEditorPlaybackDriver::TEditorPlaybackDriver(TNoteEditor& editor, TWindowId window,
                                             std::function<void()> changed, QObject* parent)
    : QObject(parent), FChanged(std::move(changed)), FTimer(new QTimer(this)),
      // The preview asks the general options for its device at every open.
      FPreview(std::make_unique<TNoteMIDIStream>([] { return GlobalGenData().MIDIOutDevice; })),
      FControl(std::make_unique<TEditorPlayback>(editor, window, *this, FPreview.get())) {
    FTimer->setObjectName(QStringLiteral("PlayPosTimer"));
    FTimer->setInterval(TEditorPlayback::PlayPosTimerInterval);
    connect(FTimer, &QTimer::timeout, this, [this] {
        // No exception crosses the event loop; a failing tick stops the timer rather than repeat.
        try {
            FControl->PlayPosTimerTimer();
        } catch (const std::exception& e) {
            FTimer->stop();
            ShowMessageBox(TEditorPlayback::ErrorCaption, e.what());
        } catch (...) {
            FTimer->stop();
            ShowUnknownError(TEditorPlayback::ErrorCaption);
        }
    });
}

TEditorPlaybackDriver::~TEditorPlaybackDriver() {
    FTimer->stop();
    // With both callbacks cleared, nothing the control reports while it is being destroyed reaches
    // the owner, which may itself be half destroyed.
    FChanged = nullptr;
    StartPlayPositionMoved = nullptr;
    // The control stops the player and its scrub notes before the preview goes.
    FControl.reset();
    FPreview.reset();
}

bool TEditorPlaybackDriver::HandleMessage(const TWindowMessage& message) {
    return FControl->HandleMessage(message);
}

void TEditorPlaybackDriver::StartPlayPosTimer() {
    FTimer->start();
}

void TEditorPlaybackDriver::StopPlayPosTimer() {
    FTimer->stop();
}

void TEditorPlaybackDriver::ShowPlayPosition(int32_t /*time*/) {
    // The callback carries no time; the owner can read it from PlayPositionTime.
    if (FChanged) FChanged();
}

void TEditorPlaybackDriver::HidePlayPosition() {
    if (FChanged) FChanged();
}

void TEditorPlaybackDriver::ShowPlayError(const std::string& caption, const std::string& text) {
    ShowMessageBox(caption, text);
}

void TEditorPlaybackDriver::PlayStateChanged() {
    if (FChanged) FChanged();
}

void TEditorPlaybackDriver::ShowStartPlayPosition(int32_t time) {
    if (StartPlayPositionMoved) StartPlayPositionMoved(time);
}
