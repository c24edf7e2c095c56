#pragma once
// The track panel of an editor window ("Track Editor" dock): one row per track with its number,
// colour, name, and select / mute / hide toggles, a context menu with Delete Track, New Track
// and Hide Empty Tracks. The rows show what TTrackEditor computes and forward clicks to it; the
// window calls Rebuild when the track list may have changed and Refresh otherwise.

#include <QScrollArea>
#include <functional>
#include <string>
#include <vector>

#include "noteeditor/track_statistics.h"

class QAction;
class QLabel;
class QMenu;
class QToolBar;
class QToolButton;
class QVBoxLayout;

class TTrackRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int HelpContextNumber = 20500;
    TTrackRow(int track, const std::vector<QIcon>& images, QWidget* parent);

    void Show(const TTrackRowState& state);
    const TTrackRowState& State() const { return FState; }
    int Track() const { return FTrack; }

    QToolBar* ToolBar;
    QLabel* NumLabel;
    QToolButton* ColorButton;
    QLabel* NameLabel;
    QToolButton* TrackNameButton;
    QAction* doToggleSelection;
    QAction* doToggleMute;
    QAction* doToggleVisibility;
    QAction* doDelete;

signals:
    void ColorClicked(int track);
    void RenameClicked(int track);
    void ContextMenuWanted(int track, const QPoint& globalPos);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static constexpr int MinimumNameWidth = 20;
    int FTrack;
    TTrackRowState FState;
    const std::vector<QIcon>& FImages;
};

class TTrackPanel : public QScrollArea {
    Q_OBJECT
public:
    explicit TTrackPanel(TTrackEditor& tracks, QWidget* parent = nullptr);

    // Once, when the window is made: trims idle tracks, makes the rows, refreshes.
    void Build() { Rebuild(); }
    // Rows made or dropped to match the track list, then Refresh.
    void Rebuild();
    // Statistics, then each row's state; hidden rows take no place.
    void Refresh();
    // Each row's state from the statistics as they stand (counted only when there are none for
    // a track): for a new colour or hide-empty switch, which changes no note.
    void ShowRows();
    // While the window plays the rows are disabled.
    void SetRowsEnabled(bool enabled);
    // The colour of tracks without their own (from the window's colour sheet), 0x00BBGGRR.
    void SetDefaultTrackColor(uint32_t color) { FDefaultColor = color; }
    uint32_t DefaultTrackColor() const { return FDefaultColor; }

    int RowCount() const { return static_cast<int>(FRows.size()) - 1; }
    // The row of a track (1..RowCount), or null.
    TTrackRow* Row(int track) const;
    TTrackEditor& Tracks() { return FTracks; }

    // Row context menu: its four row items are bound to the row while it is shown.
    void ShowContextMenu(int track, const QPoint& globalPos);
    // The window's commands "New Track" and "Hide Empty Tracks" in place of the panel's own New
    // Track item, so the menu shows the one switch the options keep.
    void UseCommands(QAction* newTrack, QAction* hideEmptyTracks);

    // Wide enough for a whole row: number, colour, the name at its design width and the toggles.
    QSize sizeHint() const override;

    QAction* NewTrackAction;
    QAction* HideEmptyTracksAction = nullptr;
    QMenu* PopupMenu;
    QAction* dxSelectTrackButton;
    QAction* dxMuteTrackButton;
    QAction* dxHideTrackButton;
    QAction* dxDeleteTrackButton;

    // The colour question (default: the platform colour dialog) and the rename question (default:
    // the input-string dialog); tests answer them.
    std::function<bool(uint32_t& color)> ChooseColor;
    std::function<bool(std::string& name)> AskTrackName;
    // After a row's colour changed: the window repaints with it.
    std::function<void()> ColorsChanged;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void MakeRow(int track);
    void PickColor(int track);
    void Rename(int track);
    TTrackEditor& FTracks;
    std::vector<TTrackRow*> FRows; // index = track; entry 0 stays empty
    std::vector<QIcon> FImages;
    QWidget* FContainer;
    QVBoxLayout* FLayout;
    QAction* FNewTrackItem;
    int FRowWidth = 0;
    uint32_t FDefaultColor = 0xFF8080;
};
