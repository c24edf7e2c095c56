#pragma once
// The Qt side of an editor window's playback: the 50 ms play-position timer, the play-position
// line's place, the window's one-note preview for the Play tool, playback errors shown as
// message boxes, and the window's player messages handed to the playback control. The rules
// are TEditorPlayback's.

#include <QObject>
#include <functional>
#include <memory>

#include "noteeditor/editor_playback.h"
#include "platform/window_messages.h"

class QTimer;
class TNoteEditor;
class TNoteMIDIStream;

class TEditorPlaybackDriver : public QObject, public TEditorPlaybackPort {
    Q_OBJECT
public:
    // changed: after the play state, the busy state or the play-position line changed (the window
    // repaints and refreshes its commands' enabling).
    TEditorPlaybackDriver(TNoteEditor& editor, TWindowId window, std::function<void()> changed,
                          QObject* parent = nullptr);
    ~TEditorPlaybackDriver() override;

    TEditorPlayback& Playback() { return *FControl; }
    const TEditorPlayback& Playback() const { return *FControl; }
    QTimer* PositionTimer() const { return FTimer; }
    // The play-position line's time (samples), -1 when hidden.
    int32_t PlayPositionTime() const { return FControl->PlayPosition; }
    // A posted message for the window; false when it is not a playback message.
    bool HandleMessage(const TWindowMessage& message);

    // TEditorPlaybackPort
    void StartPlayPosTimer() override;
    void StopPlayPosTimer() override;
    void ShowPlayPosition(int32_t time) override;
    void HidePlayPosition() override;
    void ShowPlayError(const std::string& caption, const std::string& text) override;
    void PlayStateChanged() override;
    void ShowStartPlayPosition(int32_t time) override;

    // Where the window moves its start-of-play mark.
    std::function<void(int32_t time)> StartPlayPositionMoved;

private:
    std::function<void()> FChanged;
    QTimer* FTimer = nullptr;
    std::unique_ptr<TNoteMIDIStream> FPreview;
    std::unique_ptr<TEditorPlayback> FControl;
};
