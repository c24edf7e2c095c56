#include "noteeditor/qt/editor_playback_driver.h"

#include <QTimer>
#include <exception>

#include "core/general_options.h"
#include "core/message_box.h"
#include "midi/note_preview.h"

TEditorPlaybackDriver::TEditorPlaybackDriver(TNoteEditor& editor, TWindowId window, std::function<void()> changed,
                                           QObject* parent)
    : QObject(parent), Changed(std::move(changed)), Timer(new QTimer(this)),
      // The preview asks the general options for its device at every open.
      Preview(std::make_unique<TNoteMIDIStream>([] { return GlobalGenData().MIDIOutDevice; })),
      Control(std::make_unique<TEditorPlayback>(editor, window, *this, Preview.get())) {
    Timer->setObjectName(QStringLiteral("PlayPosTimer"));
    Timer->setInterval(TEditorPlayback::PlayPosTimerInterval);
    connect(Timer, &QTimer::timeout, this, [this] {
        // No exception crosses the event loop; a failing tick stops the timer rather than repeat.
        try {
            Control->PlayPosTimerTimer();
        } catch (const std::exception& e) {
            Timer->stop();
            ShowMessageBox(TEditorPlayback::ErrorCaption, e.what());
        } catch (...) {
            Timer->stop();
            ShowUnknownError(TEditorPlayback::ErrorCaption);
        }
    });
}

TEditorPlaybackDriver::~TEditorPlaybackDriver() {
    Timer->stop();
    Changed = nullptr;
    StartPlayPositionMoved = nullptr;
    // The control stops the player and its scrub notes before the preview goes.
    Control.reset();
    Preview.reset();
}

bool TEditorPlaybackDriver::HandleMessage(const TWindowMessage& message) { return Control->HandleMessage(message); }

void TEditorPlaybackDriver::StartPlayPosTimer() { Timer->start(); }

void TEditorPlaybackDriver::StopPlayPosTimer() { Timer->stop(); }

void TEditorPlaybackDriver::ShowPlayPosition(int32_t /*time*/) {
    if (Changed) Changed();
}

void TEditorPlaybackDriver::HidePlayPosition() {
    if (Changed) Changed();
}

void TEditorPlaybackDriver::ShowPlayError(const std::string& caption, const std::string& text) {
    ShowMessageBox(caption, text);
}

void TEditorPlaybackDriver::PlayStateChanged() {
    if (Changed) Changed();
}

void TEditorPlaybackDriver::ShowStartPlayPosition(int32_t time) {
    if (StartPlayPositionMoved) StartPlayPositionMoved(time);
}
