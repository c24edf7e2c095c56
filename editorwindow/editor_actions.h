#pragma once
// The editor window's actions, menus, tool bars and popups, built from the command table. Every
// command runs through Execute, which asks the rule again; the marks are refreshed after each
// command and input event and by a short timer. The key preview (Shift toggle, numeric-pad
// zoom) watches the keys of this window only.

#include <QObject>
#include <QString>
#include <array>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>

#include "noteeditor/editor_commands.h"

class QAction;
class QKeyEvent;
class QMenu;
class QSpinBox;
class QTimer;
class QToolBar;
class QWidget;
class QToolButton;
class TNoteEditorForm;

class TEditorActions : public QObject {
    Q_OBJECT
public:
    explicit TEditorActions(TNoteEditorForm& form);
    ~TEditorActions() override;

    QAction* Action(TCommandId id) const { return FActions[static_cast<std::size_t>(id)]; }
    // Runs the command when its rule allows it now (not while suspended, not disabled); the
    // commands that act only outside edit boxes do nothing while one has the focus. A pending
    // drag is forgotten. True when the command ran.
    bool Execute(TCommandId id);
    // The marks of every action from the state (kept as they are while the list is suspended).
    void Refresh();
    TEditorStatus Status() const;

    // The busy state: 1 while playing, 0 editing; the playback control sets it.
    void SetBusyState(TBusyState state);
    // After the core's busy state changed (playback starts or ends): track rows and marks.
    void BusyStateChanged();

    QList<QMenu*> Menus() const { return FMainMenus; }
    QMenu* NoteAreaPopup() const { return FNotePopup; }
    QSpinBox* SlowPlaybackSpin() const { return FSlowSpin; }
    QToolButton* PlayTypeButton() const { return FPlayTypeBtn; }
    QToolButton* PlayModeButton() const { return FPlayModeBtn; }

    // Tool-bar customising: any button of a bar can be hidden and shown again at its place (the
    // bar's context menu, which also shows and hides the bars); kept under "\NE Toolbar".
    void SetButtonShown(QToolBar* bar, TCommandId id, bool shown);
    bool IsButtonShown(QToolBar* bar, TCommandId id) const;
    void LoadToolBarButtons();
    void StoreToolBarButtons() const;

    // Where the commands' effects go: the window, unless a test puts another port in its place.
    void SetCommandPort(TEditorCommandPort& port) { FPort = &port; }
    bool AnalysisData = false;

signals:
    // A command ran: its rule allowed it and its effect was called.
    void Executed(TCommandId id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Build();
    void Fill(QWidget* target, std::initializer_list<const char*> items);
    void BuildMenus();
    void BuildToolBars();
    void BuildPopups();
    void ShowToolBarMenu(QToolBar* bar, const QPoint& at);
    void ScheduleRefresh();
    bool Inside(QObject* o) const;
    // This editor is the one the user works in (the current document window).
    bool IsCurrentEditor() const;
    void FocusNoteAreaSoon();
    bool FFocusPending = false;
    // Whether the key is the shortcut of one of these commands.
    bool IsOwnShortcut(const QKeyEvent& k) const;

    TNoteEditorForm& FForm;
    TEditorCommandPort* FPort;
    std::array<QAction*, CommandCount> FActions{};
    QList<QMenu*> FMainMenus;
    std::map<QToolBar*, QList<QAction*>> FBarButtons; // each bar's buttons in their first order
    QMenu* FNotePopup = nullptr;
    QMenu* FTimeLineMenu = nullptr;
    QSpinBox* FSlowSpin = nullptr;
    QToolButton* FPlayTypeBtn = nullptr;
    QToolButton* FPlayModeBtn = nullptr;
    QTimer* FRefreshTimer = nullptr;
    bool FPopupOpen = false;
    bool FRefreshPending = false;
    TSelectionModeToggle FShiftToggle;
};
