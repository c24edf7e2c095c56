#pragma once
// The note-editor window: a document window that owns the windowless editor core, shows the
// note area, keyboard strip, time line and Note Map, keeps its scroll bars as views of the
// core's scroll models and forwards every event to the core. It implements the core's window
// and dialog interfaces.

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <memory>

#include "app/document_window.h"
#include "documents/ne_data.h"
#include "editorwindow/editor_entries.h"
#include "noteeditor/bar_processor.h"
#include "noteeditor/canvas.h"
#include "noteeditor/editor_commands.h"
#include "noteeditor/editor_dialogs.h"
#include "noteeditor/editor_plugin.h"
#include "noteeditor/editor_window.h"
#include "noteeditor/note_editor.h"
#include "noteeditor/note_filter.h"
#include "noteeditor/note_map_gestures.h"
#include "noteeditor/note_map_painting.h"
#include "noteeditor/painting_colors.h"
#include "noteeditor/selection_summary.h"
#include "noteeditor/track_statistics.h"
#include "noteeditor/view_control.h"
#include "noteeditor/window_rules.h"
#include "platform/window_messages.h"

class TEditorActions;
class TEditorPlaybackDriver;
class TEditorSurface;
class TEditorPlayback;
class TEditorTapping;
class QAction;
class QDockWidget;
class QMenu;
class QScrollBar;
class QTimer;
class QToolBar;
class QToolButton;
class QWheelEvent;
class QMouseEvent;
class TQtCanvas;
class TStatusPanels;
class TTrackPanel;

// Which mouse event a surface forwards.
enum class TMouseEventKind : uint8_t { Press, Move, Release };

class TNoteEditorForm : public TMDIChild,
                        public TNoteEditorWindow,
                        public TEditorDialogService,
                        public TNoteEditorEntry,
                        public TEditorCommandPort {
    Q_OBJECT
public:
    explicit TNoteEditorForm(const TPtr<TNEData>& document, QWidget* parent = nullptr);
    ~TNoteEditorForm() override;

    // Start view, options, colours; the window is usable afterwards.
    void InitEditor();

    TNoteEditor& Editor() const override { return *FCore; }
    TViewControl& View() override { return *FViewModels; }
    TBarProcessor& Bars() override { return *FBarProcessor; }
    const TPtr<TNEData>& Data() const { return FDoc; }
    TEditorSwitches& Switches() override { return FViewSwitches; }
    const TPaintColors& Colors() const { return FPaintColors; }

    // Options in and out, and the icon size.
    void LoadViewOptions() override;
    void StoreViewOptions() override;
    void ApplyLargeIcons() override;
    // Hide Empty Tracks: the window's switch and the track panel's rows.
    void SetHideEmptyTracks(bool on) override;
    // The colour scheme to the window: sheet, palette, back bitmap, Note Map.
    void ApplyColors() override;
    // The colours dialog in this window's mode; the toolbar menu of the window.
    void EditColors() override;
    void CustomizeToolbars() override;

    // The document window's parts.
    bool CanExportMidi() const override { return true; }
    bool AskToSave() const override { return true; }
    bool SaveToFile(const std::string& path) override;
    QList<QMenu*> MergedMenus() const override;

    // The core's window port.
    void InvalidateView() override;
    void RepaintView() override;
    void RenderNoteMap() override;
    void RebuildTrackPanel() override;
    void RefreshTrackPanel() override;
    void RefreshSelectionDisplay() override;
    void ShowNoteOrClear(const TNote* note) override;
    void ShowRubberBand(int x, int y, int width, int height) override;
    void HideRubberBand() override;
    void SetPaintBoxCursor(TEditorCursor cursor) override;
    void ViewMoved() override;
    void StartAutoScrollTimer(int intervalMs) override;
    void StopAutoScrollTimer() override;
    void ClipboardChanged() override;
    void ReportInternalError(const std::string& text) override;
    void ShowEditorMessage(const std::string& text, const std::string& caption) override;

    // Small queries and switches.
    bool IsNoteMapVisible() const override;
    void ShowNoteMap(bool visible) override;
    bool IsTimeRulerVisible() const override;
    void ShowTimeRuler(bool visible) override;
    // The keyboard to the note area; whether a control that takes typing has it.
    void FocusEditPanel();
    bool IsEditBoxFocused() const;
    // The widget is the window's own: inside it, or in its tool bars and docks when they float.
    bool IsPartOfWindow(const QWidget* w) const;
    // The widget is one of the window's tool bars or its dock, floating as a window of its own.
    bool IsFloatingPart(const QWidget* w) const;
    // The keyboard back to the note area once the activation in hand (of a bar just dragged
    // out) is done.
    void HandActivationBackSoon();
    void SetBarGrid(bool on) override;
    void SetBarsOnTimeLine(bool on) override;
    // The track panel's rows follow the busy state.
    void EnableTrackRows(bool enabled);

    // The commands' part that only the window has.
    TNoteEditorDialogs& Dialogs() override { return *this; }
    NENoteFilterSettings& FilterSettings() override { return FFilterSettings; }
    void ToggleTrackEditor() override;
    void NewTrack() override;
    bool RunPieceLengthDialog(double& seconds) override;
    void PieceLengthChanged() override;
    bool ShowMidiProperties(TNotes& notes) override;
    void EditDefaultNoteAttributes() override;
    void OpenMidiWindow() override;
    void RenderNoteMapBackground();
    // The enabling of the clipboard commands, for every open editor after the clipboard changes.
    void UpdateClipboardActions() override;

    // The play marks: the line over the note area and on the Note Map (time 0 leaves them as
    // they are), the start-of-play mark on the Note Map (hidden until a click on the time line
    // sets it), and the line's height.
    void ShowPlayPosition(int32_t time);
    void ShowStartPlayPosition(int32_t time);
    int StartPlayMarkX() const { return FNoteMapMarks.StartPlayX; }
    void HidePlayPosition();
    void FitPlayPositionHeight();
    int PlayLineX() const { return FPlayPositionX; }

    // The piece length command asks for seconds here when set (as tests do), else in the
    // piece-length dialog.
    std::function<bool(double& seconds)> AskPieceLength;

    // Editor commands: the actions built from the command table, their menus, tool bars and
    // popups.
    TEditorActions& Commands() const { return *FCommandActions; }

    // Posted playback messages reach the window through the program's message queue.
    TWindowId MessageWindow() const { return FMessageId; }
    void HandleWindowMessage(const TWindowMessage& message);
    TPlayState PlayState() const;

    // --- playback and selection commands (the command table calls these) ---
    // TEditorPlayback owns the playback state: play state, Start/Stop mode, play type, loop and
    // the "Slow Playback" value; the commands, buttons and marks read it there. The options give
    // the loop and the slow speed to a new window and take them back in StoreViewOptions.
    TEditorPlayback& Playback() const override;
    TEditorPlaybackDriver& PlaybackDriver() const { return *FPlaybackView; }
    // The tapping tool's runs in this window; ShowTappingTool opens the tool (modal).
    TEditorTapping& Tapping() const { return *FTappingRuns; }
    void ShowTappingTool() override;
    void Stop();
    void SetSlowSpeed(double percent);
    bool IsPlaying() const;
    void SelectNone();

    // Widgets (tests drive them).
    TEditorSurface* NoteArea() const { return MainPaintBox; }
    TEditorSurface* Keyboard() const { return PianoPaintBox; }
    TEditorSurface* TimeLine() const { return TimeLinePaintBox; }
    TEditorSurface* NoteMap() const { return PositionBarImage; }
    QScrollBar* HorizontalBar() const { return ScrollBarX; }
    QScrollBar* VerticalBar() const { return ScrollBarY; }
    TStatusPanels* Status() const { return FStatusBar; }
    QAction* Action(const char* name) const;
    const TMapRect& NoteMapFrame() const { return FNoteMapMarks.Frame; }

    // Stored layouts: tool bars under "\NE Toolbar", track panel and placement under
    // "NE Main Window".
    void RestoreLayout();
    void StoreLayout();

    // Room for the start view's 672 key rows' worth of notes on a first opening.
    QSize sizeHint() const override { return {960, 640}; }

protected:
    void WindowClosing() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildWidgets();
    void BuildActions();
    void ConnectScrollBars();
    void SyncScrollBars();
    void RenderVisibleRange();
    void PlaceNoteMapFrame();
    void PlaceStartPlayMark();
    void CreateNoteMapBitmaps();
    // A wheel turn over any part of the window scrolls the view.
    void HandleWheel(QWheelEvent* event);
    // The keyboard comes back to the note area from a control that is disabled or hidden, after
    // a click on a control that takes no typing, and by Esc from the speed box.
    void WatchKeyboard();
    void StopWatchingKeyboard();
    void KeyboardMoved(QWidget* old, QWidget* now);
    void ForwardMouse(QMouseEvent* event, TMouseEventKind kind);
    void UpdateZoomActions();
    void PaintNoteArea(TQtCanvas& c, const QRect& clip);
    void PaintKeyboard(TQtCanvas& c, const QRect& clip);
    void PaintTimeLine(TQtCanvas& c, const QRect& clip);
    void PaintNoteMap(TQtCanvas& c, const QRect& clip);
    QAction* AddAction(const char* name, const QString& text, const QKeySequence& key,
                       void (TViewControl::*slot)());

    TPtr<TNEData> FDoc;
    std::unique_ptr<TNoteEditor> FCore;
    std::unique_ptr<TBarProcessor> FBarProcessor;
    std::unique_ptr<TViewControl> FViewModels;
    TEditorSwitches FViewSwitches;
    TPaintColors FPaintColors;
    uint32_t FButtonFace = 0xC0C0C0;
    bool FSpectrumPresent = false;
    TSpectrumSource FSpectrum;

    TMemoryImage FBackBitmap;
    int FRenderedScrollX = -1;
    int FRenderedColumns = 0;
    TMemoryImage FKeyboardPicture;
    TMemoryImage FNoteMapThumbnail, FNoteMapPicture;
    // The picture's layers, redrawn where the editor's changes say.
    TNoteMapLayers FNoteMapLayers;
    int FNoteMapWidth = 0;
    bool FNoteMapBitmapsCreated = false;
    bool FNoteMapBackgroundValid = false;
    bool FNoteMapPictureStale = false; // RenderNoteMap asked since the last paint of the map
    bool FNoteMapDrawnOnce = false;    // the map's first picture was drawn or put off
    TNoteMapMarks FNoteMapMarks;

    int FPlayPositionX = -1;     // -1: hidden
    int32_t FStartPlayTime = -1; // the start-of-play mark's time, -1: hidden
    int FPlayPositionHeight = 0;
    bool FBandShown = false;
    int FBandX = 0, FBandY = 0, FBandW = 0, FBandH = 0;
    int FWheelRemainder = 0;
    bool FSyncingBars = false;
    TWindowId FMessageId = 0;
    int FClipboardListener = 0;
    bool FLayoutRestored = false;
    QMetaObject::Connection FKeyboardWatch;
    // A docked bar or dock pressed on (perhaps to drag it out), and one just dragged out: the
    // window manager's activation of it goes back to this window.
    QPointer<QWidget> FPressedBar;
    QPointer<QWidget> FHandActivationBack;
    QElapsedTimer FDraggedOut;

    QWidget* MainClientPanel = nullptr;
    QWidget* EditPanel = nullptr;
    QWidget* TopPanel = nullptr;
    QWidget* RightPanel = nullptr;
    TEditorSurface* MainPaintBox = nullptr;
    TEditorSurface* PianoPaintBox = nullptr;
    TEditorSurface* TimeLinePaintBox = nullptr;
    TEditorSurface* PositionBarImage = nullptr;
    QScrollBar* ScrollBarX = nullptr;
    QScrollBar* ScrollBarY = nullptr;
    TStatusPanels* FStatusBar = nullptr;
    QToolBar* FNoteMapBar = nullptr;
    QDockWidget* FTrackEditor = nullptr;
    std::unique_ptr<TTrackEditor> FTracks;
    TTrackPanel* FTrackPanel = nullptr;
    QMenu* FViewMenu = nullptr;
    QTimer* AutoScrollTimer = nullptr;
    TEditorActions* FCommandActions = nullptr;
    // The note filter's rules and action, kept between its commands.
    NENoteFilterSettings FFilterSettings = ClearedFilterSettings();
    // After FCore: goes first, stopping the player this window owns.
    std::unique_ptr<TEditorPlaybackDriver> FPlaybackView;
    std::unique_ptr<TEditorTapping> FTappingRuns;
    void PlaybackChanged();
    // Keyboard strip (keyboard true) and time line events, in note-area coordinates.
    void ForwardBandMouse(QMouseEvent* event, bool keyboard, TMouseEventKind kind);
    // After the mouse: a selection changed by any route shows its count at once.
    void ShowSelectedCountIfStale();
    // Note Map press (press true) and move events; the right press opens the bar's menu.
    void ForwardNoteMapMouse(QMouseEvent* event, bool press);
    void ShowNoteMapBarMenu(const QPoint& globalPos);
    TNoteMapDrag FNoteMapDrag;
};

// Opens a window on the document (not yet placed in the main window's area). Throws
// runtime_error "Window is already opened on this data." when the document has one, or the
// window's own failure, leaving no window behind.
TMDIChild* OpenNoteEditor(const TPtr<TNEData>& document);
