/*
 * Turns the command table into one QAction per command, places these actions in the window's
 * menus, tool bars and pop-ups, and keeps their marks in step with the editor. Build must run
 * first, since the later steps look actions up in FActions. Status takes a snapshot of the editor,
 * EvaluateCommand judges a command against it, Refresh shows the outcome on the actions, and
 * Execute judges again before it runs the command through FPort. Refresh runs on a timer, after
 * commands and after input; the application-wide event filter handles keys and focus changes that
 * plain shortcuts cannot.
 */
#include "editorwindow/editor_actions.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDialog>
#include <QDockWidget>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <optional>

#include "core/message_box.h"
#include "core/registry_store.h"
#include "editorwindow/editor_art.h"
#include "editorwindow/editor_surface.h"
#include "editorwindow/note_editor_window.h"
#include "noteeditor/editor_playback.h"
#include "noteeditor/track_operations.h"
#include "platform/qt/widget_text.h"
#include "platform/registry.h"

namespace {

using C = TCommandId;

// Splits the table's key text at "|": "Ctrl+Z|Alt+Backspace" gives two sequences for one action,
// and an empty text gives an empty list, so the action has no shortcut.
QList<QKeySequence> KeysOf(const char* text) {
    QList<QKeySequence> keys;
    for (const QString& k : QString::fromLatin1(text).split(QLatin1Char('|'), Qt::SkipEmptyParts))
        keys.append(QKeySequence::fromString(k, QKeySequence::PortableText));
    return keys;
}

// Strips the mnemonic mark and a closing ellipsis, written either as three dots or as the single
// character U+2026: "&Quantize..." becomes "Quantize".
QString ToolTipOf(const TCommandInfo& info) {
    QString caption = QString::fromUtf8(info.Caption).remove(QLatin1Char('&'));
    if (caption.endsWith(QLatin1String("...")) || caption.endsWith(QChar(0x2026)))
        caption.chop(caption.endsWith(QChar(0x2026)) ? 1 : 3);
    return caption;
}

// The buttons at the scroll bars' ends run commands without a caption of their own: these
// name them in their tooltips and to assistive tools.
QString ZoomButtonCaption(C id) {
    switch (id) {
    case C::ZoomXIn:
        return QStringLiteral("Zoom In Horizontally");
    case C::ZoomXOut:
        return QStringLiteral("Zoom Out Horizontally");
    case C::ZoomYIn:
        return QStringLiteral("Zoom In Vertically");
    case C::ZoomYOut:
        return QStringLiteral("Zoom Out Vertically");
    case C::ZoomNormalNoCaption:
        return QStringLiteral("Default Zoom");
    default:
        return {};
    }
}

// Sets an image only when it differs: the marks are refreshed several times a second.
void SetIcon(QAction* a, const QIcon& icon) {
    // Copies of one QIcon share a cache key, so this works as long as the images come from stored
    // icons; an equal icon built anew each time would count as different.
    if (a->icon().cacheKey() != icon.cacheKey()) a->setIcon(icon);
}
void SetIcon(QToolButton* b, const QIcon& icon) {
    if (b->icon().cacheKey() != icon.cacheKey()) b->setIcon(icon);
}

C CommandOfPlayType(TPlayType type) {
    switch (type) {
    case TPlayType::Normal:
        return C::PlayMIDIMode;
    case TPlayType::Slow:
        return C::PlayMIDISlowMode;
    case TPlayType::Audio:
        return C::PlaySourceMode;
    case TPlayType::AudioAndMidi:
        return C::PlayBothMode;
    }
    return C::PlayMIDIMode;
}

std::optional<C> CommandOfStartMode(TPlayState mode) {
    switch (mode) {
    case TPlayState::All:
        return C::SetStartPlayModeAll;
    case TPlayState::Screen:
        return C::SetStartPlayModeScreen;
    case TPlayState::Selection:
        return C::SetStartPlayModeSelection;
    default:
        // Other states have no start-mode command; Refresh then leaves the drop-down's image
        // unchanged.
        return std::nullopt;
    }
}

bool IsKeypadZoomKey(const QKeyEvent* k) {
    return (k->modifiers() & Qt::KeypadModifier) &&
           (k->key() == Qt::Key_Plus || k->key() == Qt::Key_Minus);
}

} // namespace

TEditorActions::TEditorActions(TNoteEditorForm& form) : QObject(&form), FForm(form), FPort(&form) {
    Build();
    BuildMenus();
    BuildToolBars();
    BuildPopups();
    FRefreshTimer = new QTimer(this);
    FRefreshTimer->setInterval(200);
    connect(FRefreshTimer, &QTimer::timeout, this, &TEditorActions::Refresh);
    FRefreshTimer->start();
    // Installed on the application, the filter sees the events of all widgets, including those of
    // dialogs and other editors; eventFilter sorts out which concern this window.
    qApp->installEventFilter(this);
    Refresh();
}

TEditorActions::~TEditorActions() {
    // Taken off first, so that no event reaches the form through this object during its teardown.
    qApp->removeEventFilter(this);
}

void TEditorActions::Build() {
    // The table's group number is used directly as an index, so apart from NoGroup it must lie
    // between 0 and 5; a seventh group needs a larger array.
    QActionGroup* groups[6] = {};
    for (int i = 0; i < CommandCount; ++i) {
        // The command numbers run from 0 to CommandCount - 1 and serve both as table position and
        // as index into FActions, so the order of TCommandId and of the table must agree.
        const TCommandInfo& info = CommandInfoOf(static_cast<C>(i));
        const QString name = QString::fromLatin1(info.Name);
        // The window made some view actions itself; they are taken over so one name is one action.
        QAction* a = FForm.findChild<QAction*>(name, Qt::FindDirectChildrenOnly);
        // The window's own handlers are dropped from an action taken over, otherwise one click
        // would run both the old handler and Execute.
        if (a)
            QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
        else
            a = new QAction(&FForm);
        a->setObjectName(name);
        // Menus show the menu caption; tool bars the action's own.
        a->setIconText(QString::fromUtf8(info.Caption).remove(QLatin1Char('&')));
        a->setText(QString::fromUtf8(info.MenuCaption ? info.MenuCaption : info.Caption));
        a->setStatusTip(QString::fromUtf8(info.Hint));
        // A tool-bar button shows the image, its caption as the tooltip and the hint below.
        a->setToolTip(ToolTipOf(info));
        if (const QString button = ZoomButtonCaption(info.Id); !button.isEmpty()) {
            a->setIconText(button);
            a->setToolTip(button);
        }
        a->setIcon(CommandImage(info.Id));
        a->setShortcuts(KeysOf(info.Keys));
        // Several editors share one top-level window: each key goes to the active editor only.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        a->setCheckable(info.Checkable);
        if (info.Group != NoGroup) {
            QActionGroup*& g = groups[info.Group];
            if (!g) {
                g = new QActionGroup(this);
                g->setExclusive(false); // the checked marks come from the state alone
            }
            g->addAction(a);
        }
        FForm.addAction(a);
        const C id = info.Id;
        connect(a, &QAction::triggered, this, [this, id, a] {
            // Checkable actions flip their mark on a click; the state sets it again.
            Execute(id);
            // Execute returns without a refresh when it refuses a command, although the click has
            // already flipped the mark. During a gesture this Refresh does nothing either, and a
            // later timer tick puts the mark right.
            if (a->isCheckable()) Refresh();
        });
        FActions[static_cast<std::size_t>(i)] = a;
        if (const QString button = ZoomButtonCaption(info.Id); !button.isEmpty()) {
            // Finds only buttons that already carry this action as their default, so the window
            // must have set up its scroll-bar buttons before this object is built.
            for (QToolButton* b : FForm.findChildren<QToolButton*>())
                if (b->defaultAction() == a) b->setAccessibleName(button);
        }
    }
}

// "|" is a separator, ">" opens a submenu that "<" closes.
void TEditorActions::Fill(QWidget* target, std::initializer_list<const char*> items) {
    // Items go to current, which is the target itself or the submenu opened last.
    QWidget* current = target;
    for (const char* item : items) {
        const std::string s = item;
        if (s == "|") {
            if (auto* m = qobject_cast<QMenu*>(current))
                m->addSeparator();
            else if (auto* b = qobject_cast<QToolBar*>(current))
                b->addSeparator();
        } else if (s[0] == '>') {
            // The cast is unchecked: ">" may be used only while a menu is being filled, never in a
            // tool bar's list.
            auto* sub = static_cast<QMenu*>(current)->addMenu(QString::fromLatin1(item + 1));
            current = sub;
        } else if (s == "<") {
            // Goes straight back to the target and not to a parent menu, so submenus can be one
            // level deep.
            current = target;
        } else if (const TCommandInfo* c = FindCommand(s)) {
            // A name that the table does not hold adds nothing and raises no error, so list
            // entries must match the table letter for letter, unusual spellings included.
            current->addAction(Action(c->Id));
        }
    }
}

void TEditorActions::BuildMenus() {
    auto menu = [this](const char* title, const char* name) {
        auto* m = new QMenu(QString::fromLatin1(title), &FForm);
        m->setObjectName(QString::fromLatin1(name));
        // Recorded here for the main window; a menu that was not made through this lambda has to
        // be appended by hand, as the View menu is below.
        FMainMenus.append(m);
        return m;
    };
    Fill(menu("&Edit", "NE Main Menu Edit"), {"doBufCut",
                                              "doBufCopy",
                                              "doBufPaste",
                                              "|",
                                              "doUndo",
                                              "doRedo",
                                              "|",
                                              ">&Arrange",
                                              "doAlignLeft",
                                              "doAlignEnds",
                                              "<",
                                              "|",
                                              "doDeleteNote",
                                              "doMuteNote",
                                              "|",
                                              "doQuantize",
                                              "doTranspose",
                                              "doEditRelativeVelocity",
                                              "|",
                                              "doEditNote",
                                              "doEditNAttr"});
    // The window's own View menu is filled again from the table.
    QMenu* view = FForm.findChild<QMenu*>(QStringLiteral("NE Main Menu View"));
    if (view) {
        // Clearing deletes just the actions the menu itself owns; the command actions belong to
        // the form and survive.
        view->clear();
        FMainMenus.append(view);
    } else {
        view = menu("&View", "NE Main Menu View");
    }
    Fill(view, {"doShowTimeRuler", "doShowPostitionBar", "doShowTrackEditor", "|",
                "doToggleBarsGrid", "doToggleBarsOnTimeLine", "|", "doShowAllHidenNotes", "|",
                "doZoomIn", "doZoomOut", "doZoomNormal"});
    Fill(menu("&Tool", "NE Main Menu Tool"),
         {"doEditMode", "doDeleteMode", "doNewNoteMode", "doPlayToolMode", "|", "doTappingMode",
          "|", "doGlueMode"});
    Fill(menu("&Selection", "NE Main Menu Selection"),
         {"doFilterSelectionSel", "doFilterSelectionAdd", "doFilterSelectionNarrow", "|",
          "doFocusOnFirstInSelecion", "doFocusOnLastInSelecion", "|", "doToggleSelectionMode", "|",
          "doSelectAll", "doSelectionInverse", "doResetSelection"});
    Fill(menu("&Play", "NE Main Menu Play"),
         {"doPlayAll", "doPlayScreen", "doPlaySelected", "doPlayStop", "|", "doPlayMIDIMode",
          "doPlaySourceMode", "doPlayBothMode", "doPlayMIDISlowMode", "|", "doLoopPlayMode"});
    Fill(menu("Ope&rations", "NE Main Menu Operations"), {"doMIDIProperties", "|", "doSetLength"});
    // The main window merges these menus in the order built; the window's View goes second.
    std::stable_sort(FMainMenus.begin(), FMainMenus.end(), [](QMenu* a, QMenu* b) {
        // A name outside the list ranks 6 and goes last, and the stable sort keeps such menus in
        // the order they were added. A new main menu needs its name in the list and a larger loop
        // bound to get a fixed place.
        auto rank = [](QMenu* m) {
            static const char* order[] = {"NE Main Menu Edit", "NE Main Menu View",
                                          "NE Main Menu Tool", "NE Main Menu Selection",
                                          "NE Main Menu Play", "NE Main Menu Operations"};
            for (int i = 0; i < 6; ++i)
                if (m->objectName() == QLatin1String(order[i])) return i;
            return 6;
        };
        return rank(a) < rank(b);
    });
}

void TEditorActions::BuildToolBars() {
    auto bar = [this](const char* name) -> QToolBar* {
        QToolBar* b = FForm.findChild<QToolBar*>(QString::fromLatin1(name));
        // The window makes the bars and this code only fills them: whatever was on a bar is taken
        // off first, and a bar that does not exist is skipped by the callers.
        if (b) b->clear();
        return b;
    };
    if (QToolBar* b = bar("Tool"))
        Fill(b,
             {"doEditMode", "doDeleteMode", "doNewNoteMode", "doPlayToolMode", "|", "doGlueMode"});
    if (QToolBar* b = bar("Edit"))
        Fill(b, {"doBufCut", "doBufCopy", "doBufPaste", "|", "doUndo", "doRedo"});
    if (QToolBar* b = bar("Selection"))
        Fill(b, {"doFilterSelectionSel", "|", "doFocusOnFirstInSelecion", "doFocusOnLastInSelecion",
                 "|", "doToggleSelectionMode"});
    if (QToolBar* b = bar("Misc")) Fill(b, {"doEditNote", "doEditNAttr", "|", "doTappingMode"});
    if (QToolBar* b = bar("View"))
        Fill(b, {"doZoomIn", "doZoomOut", "doZoomNormal", "|", "doToggleBarsGrid"});
    if (QToolBar* b = bar("PlayBack")) {
        Fill(b, {"doStartStopPlay", "|"});
        auto dropDown = [this, b](const char* name, const QString& text,
                                  std::initializer_list<C> ids) {
            auto* button = new QToolButton(b);
            button->setObjectName(QString::fromLatin1(name));
            button->setText(text);
            button->setToolTip(text);
            button->setStatusTip(text);
            // A click opens the menu at once; the button itself runs no command and just shows the
            // current choice.
            button->setPopupMode(QToolButton::InstantPopup);
            // Sized like the bar's own buttons, also when Large Icons changes them.
            button->setIconSize(b->iconSize());
            connect(b, &QToolBar::iconSizeChanged, button, &QToolButton::setIconSize);
            // Without this a click could take the keyboard away from the note area.
            button->setFocusPolicy(Qt::NoFocus);
            auto* m = new QMenu(text, button);
            for (C id : ids)
                m->addAction(Action(id));
            button->setMenu(m);
            b->addWidget(button);
            return button;
        };
        FPlayModeBtn = dropDown(
            "dxBarSubItemPlayMode", tr("Play Mode"),
            {C::SetStartPlayModeAll, C::SetStartPlayModeScreen, C::SetStartPlayModeSelection});
        b->addSeparator();
        FPlayTypeBtn =
            dropDown("dxBarSubItemPlayType", tr("Play Type"),
                     {C::PlayMIDIMode, C::PlaySourceMode, C::PlayBothMode, C::PlayMIDISlowMode});
        FSlowSpin = new QSpinBox(b);
        FSlowSpin->setObjectName(QStringLiteral("dxTempPlayMIDISpin"));
        FSlowSpin->setToolTip(tr("Slow Playback"));
        FSlowSpin->setStatusTip(tr("Slow Playback"));
        FSlowSpin->setRange(5, 400);
        FSlowSpin->setSingleStep(10);
        FSlowSpin->setSuffix(QStringLiteral(" %"));
        // Set before the signal is connected, so showing the current speed does not write it back.
        // The range limits what is shown: a speed of 450 would appear as 400.
        FSlowSpin->setValue(static_cast<int>(FForm.Playback().SlowSpeed));
        connect(FSlowSpin, &QSpinBox::valueChanged, this,
                [this](int v) { FForm.Playback().SetSlowSpeed(v); });
        // Enter takes the typed speed and gives the keyboard back to the note area.
        connect(FSlowSpin, &QAbstractSpinBox::editingFinished, this, [this] {
            // The signal comes on Enter and also when the box loses the focus. In the second case
            // the user has already gone elsewhere, and hasFocus is false, so the focus is not
            // pulled away.
            if (FSlowSpin->hasFocus()) FForm.FocusEditPanel();
        });
        b->addWidget(FSlowSpin);
        b->show();
    }
    for (const char* name : {"Tool", "Edit", "Selection", "Misc", "View", "PlayBack"})
        if (QToolBar* b = FForm.findChild<QToolBar*>(QString::fromLatin1(name))) {
            b->show();
            // The complete order, separators and embedded controls included, is noted before any
            // button is hidden. SetButtonShown needs it to find a button's place again, and
            // StoreToolBarButtons to tell which ones are gone.
            FBarButtons[b] = b->actions();
            b->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(b, &QWidget::customContextMenuRequested, this,
                    [this, b](const QPoint& p) { ShowToolBarMenu(b, b->mapToGlobal(p)); });
        }
    LoadToolBarButtons();
}

bool TEditorActions::IsButtonShown(QToolBar* bar, TCommandId id) const {
    return bar->actions().contains(Action(id));
}

void TEditorActions::SetButtonShown(QToolBar* bar, TCommandId id, bool shown) {
    const auto it = FBarButtons.find(bar);
    QAction* a = Action(id);
    // Nothing happens for an unknown bar, for a command that was not on this bar when it was
    // built, or when the button is already in the wanted state, so a button cannot be added twice.
    if (it == FBarButtons.end() || !it->second.contains(a) || IsButtonShown(bar, id) == shown)
        return;
    if (!shown) {
        // Takes the action off this bar only; its menu entries and its shortcut go on working.
        bar->removeAction(a);
        return;
    }
    // Back before the first later button of its first order that the bar still shows.
    const QList<QAction*>& order = it->second;
    // On the Edit bar with Copy and Paste hidden, showing Copy passes over Paste and stops at the
    // separator, which puts Copy right after Cut. With no later button left this stays null, and
    // insertAction appends at the end.
    QAction* before = nullptr;
    for (qsizetype i = order.indexOf(a) + 1; i < order.size() && !before; ++i)
        if (bar->actions().contains(order[i])) before = order[i];
    bar->insertAction(before, a);
}

void TEditorActions::ShowToolBarMenu(QToolBar* bar, const QPoint& at) {
    // The menu lives on the stack and exec blocks until it closes, so its items and their
    // connections go when the method returns.
    QMenu menu;
    for (const auto& [b, order] : FBarButtons) {
        QAction* shown = menu.addAction(b->windowTitle());
        shown->setCheckable(true);
        // Tests isHidden because a bar in a window that is not on screen is not visible, yet still
        // counts as switched on.
        shown->setChecked(!b->isHidden());
        connect(shown, &QAction::toggled, b, &QWidget::setVisible);
    }
    menu.addSeparator();
    for (QAction* a : FBarButtons[bar]) {
        const TCommandInfo* c = FindCommand(a->objectName().toStdString());
        // Separators and embedded controls stand for no command, so they get no entry here.
        if (!c) continue;
        QAction* item = menu.addAction(a->iconText());
        item->setCheckable(true);
        item->setChecked(IsButtonShown(bar, c->Id));
        connect(item, &QAction::toggled, this, [this, bar, id = c->Id](bool on) {
            SetButtonShown(bar, id, on);
            // Stored at each change, so nothing is left to save when the window closes.
            StoreToolBarButtons();
        });
    }
    menu.exec(at);
}

void TEditorActions::LoadToolBarButtons() {
    try {
        auto key =
            platform::Registry().OpenKey(std::string(ProgramRegistryKey) + "\\NE Toolbar", false);
        // Without stored settings the bars keep all their buttons.
        if (!key) return;
        for (const auto& [bar, order] : FBarButtons) {
            const std::string value = "Hidden " + bar->objectName().toStdString();
            if (!key->ValueExists(value)) continue;
            // The value is a comma-separated list of action names, such as "doBufCut,doUndo" under
            // "Hidden Edit". Names unknown to the table are skipped, and SetButtonShown ignores
            // those that belong to another bar.
            for (const QString& name : QString::fromStdString(key->ReadString(value))
                                           .split(QLatin1Char(','), Qt::SkipEmptyParts))
                if (const TCommandInfo* c = FindCommand(name.toStdString()))
                    SetButtonShown(bar, c->Id, false);
        }
    } catch (const std::exception&) {
        // Unreadable settings leave the bars as built.
    }
}

void TEditorActions::StoreToolBarButtons() const {
    try {
        auto key =
            platform::Registry().OpenKey(std::string(ProgramRegistryKey) + "\\NE Toolbar", true);
        if (!key) return;
        for (const auto& [bar, order] : FBarButtons) {
            QStringList hidden;
            for (QAction* a : order)
                if (FindCommand(a->objectName().toStdString()) && !bar->actions().contains(a))
                    hidden << a->objectName();
            // Written even when the list is empty; otherwise a button shown again would still be
            // named by the older value and vanish at the next start.
            key->WriteString("Hidden " + bar->objectName().toStdString(),
                             hidden.join(QLatin1Char(',')).toStdString());
        }
    } catch (const std::exception& e) {
        ShowMessageBox("Error", e.what());
    }
}

void TEditorActions::BuildPopups() {
    FNotePopup = new QMenu(&FForm);
    FNotePopup->setObjectName(QStringLiteral("dxEditBarPopupMenu"));
    Fill(FNotePopup, {"doBufCut", "doBufCopy", "doBufPopupPaste", "|", "doUndo", "doRedo", "|",
                      ">&Arrange", "doAlignLeft", "doAlignEnds", "<", "|", "doEditNote", "|",
                      "doToggleBarsGrid", "|", "doEditColors"});
    connect(FNotePopup, &QMenu::aboutToShow, this, [this] {
        // Set before Refresh, because Status copies the flag into PopupOpen and the marks of the
        // menu's items are worked out from that.
        FPopupOpen = true;
        Refresh();
    });
    // The item's action runs after the menu closed: the flag goes once it has.
    connect(FNotePopup, &QMenu::aboutToHide, this, [this] {
        QTimer::singleShot(0, this, [this] {
            FPopupOpen = false;
            Refresh();
        });
    });
    FTimeLineMenu = new QMenu(&FForm);
    FTimeLineMenu->setObjectName(QStringLiteral("TimeLineMenu"));
    Fill(FTimeLineMenu, {"doTimeLineShowBars", "|", "doDeleteBar", "doInsertBar"});
    if (TEditorSurface* area = FForm.NoteArea()) {
        area->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(area, &QWidget::customContextMenuRequested, this, [this, area](const QPoint& p) {
            // The press that ended a drag ends it and nothing more.
            if (FForm.Editor().TakeEndedByRightPress()) return;
            FNotePopup->popup(area->mapToGlobal(p));
        });
    }
    if (TEditorSurface* line = FForm.TimeLine()) {
        line->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(line, &QWidget::customContextMenuRequested, this, [this, line](const QPoint& p) {
            if (FForm.Editor().TakeEndedByRightPress()) return;
            // The time under the pointer is noted when the menu opens, since the mouse will have
            // moved by the time an item is chosen. It also comes before Refresh, so the marks are
            // judged with the new time in place.
            FForm.Editor().ViewState().PressTime = FForm.Editor().TimeAtX(p.x());
            Refresh();
            FTimeLineMenu->popup(line->mapToGlobal(p));
        });
    }
}

TEditorStatus TEditorActions::Status() const {
    TEditorStatus s;
    // Runs first; the assignments below overwrite the fields they share with it.
    FillCoreStatus(FForm.Editor(), s);
    const TEditorSwitches& w = const_cast<TNoteEditorForm&>(FForm).Switches();
    // The playback control owns the play state, the Start/Stop mode, the play type and the loop.
    const TEditorPlayback& play = FForm.Playback();
    s.PlayState = play.PlayState;
    s.Loop = play.Loop;
    s.StartPlayMode = play.StartStopMode;
    s.PlayType = play.PlayType;
    s.BarGrid = w.BarGrid;
    s.BarsOnTimeLine = w.BarsOnTimeLine;
    s.TimeRulerVisible = FForm.IsTimeRulerVisible();
    s.NoteMapVisible = FForm.IsNoteMapVisible();
    // The first dock widget found under the form is taken for the track editor, so a second dock
    // in this window could change what this mark reports. Having no dock counts as not visible.
    const QDockWidget* tracks = FForm.findChild<QDockWidget*>();
    s.TrackEditorVisible = tracks && !tracks->isHidden();
    s.SpectrumShown = w.SpectrumShown;
    s.AnalysisData = AnalysisData;
    s.BarUnderMouse = FForm.Editor().IsBarUnderMouse();
    s.PopupOpen = FPopupOpen;
    s.EditBoxFocused = FForm.IsEditBoxFocused();
    s.HideEmptyTracks = w.HideEmptyTracks;
    return s;
}

void TEditorActions::Refresh() {
    // Cleared before the early return below, so that a refresh skipped during a gesture does not
    // block later calls of ScheduleRefresh.
    FRefreshPending = false;
    const TEditorStatus s = Status();
    // During a gesture the marks stay as they were; Execute refuses every command meanwhile.
    if (IsActionListSuspended(s.BusyState, s.EditorMode)) return;
    for (int i = 0; i < CommandCount; ++i) {
        const TCommandMarks m = EvaluateCommand(static_cast<C>(i), s);
        QAction* a = FActions[static_cast<std::size_t>(i)];
        if (a->isEnabled() != m.Enabled) a->setEnabled(m.Enabled);
        // Setting the mark from code emits toggled but not triggered, so it does not run the
        // command. Comparing first spares the menus and bars needless updates on each timer tick.
        if (a->isCheckable() && a->isChecked() != m.Checked) a->setChecked(m.Checked);
        if (a->isVisible() != m.Visible) a->setVisible(m.Visible);
    }
    // Start/Stop shows the stop image while playing; the drop-downs show their current choice.
    SetIcon(Action(C::StartStopPlay), Action(IsPlaying(s) ? C::PlayStop : C::Play)->icon());
    // The button is null when the window has no PlayBack bar.
    if (FPlayTypeBtn) SetIcon(FPlayTypeBtn, Action(CommandOfPlayType(s.PlayType))->icon());
    if (const std::optional<C> mode = CommandOfStartMode(s.StartPlayMode); FPlayModeBtn && mode)
        SetIcon(FPlayModeBtn, Action(*mode)->icon());
}

void TEditorActions::ScheduleRefresh() {
    // Many events in one turn of the event loop lead to a single queued Refresh.
    if (FRefreshPending) return;
    FRefreshPending = true;
    QTimer::singleShot(0, this, &TEditorActions::Refresh);
}

bool TEditorActions::Execute(TCommandId id) {
    // Judged on a fresh snapshot and not on the action's enabled mark, which can lag behind until
    // the next refresh; callers such as the key filter do not look at that mark at all.
    const TEditorStatus s = Status();
    std::string error;
    if (IsActionListSuspended(s.BusyState, s.EditorMode, &error)) {
        if (!error.empty()) FForm.ReportInternalError(error);
        return false;
    }
    if (!EvaluateCommand(id, s).Enabled) return false;
    // Comes before the edit-box test, so the editor is told even when that test then drops the
    // command.
    FForm.Editor().CommandStarts();
    if (CommandInfoOf(id).NotInEditBox && s.EditBoxFocused) return false;
    // Calls arrive from Qt signals and from the event filter, and an exception must not travel
    // through Qt's event loop, so both kinds end here in a message.
    try {
        RunCommand(id, *FPort);
    } catch (const std::exception& e) {
        ShowMessageBox("Error", e.what());
    } catch (...) {
        ShowMessageBox("Error", "Unknown error.");
    }
    // Reached after a failed command too: the marks may have changed part-way, Executed is still
    // emitted, and the result true means that the command was started, not that it succeeded.
    Refresh();
    emit Executed(id);
    return true;
}

void TEditorActions::SetBusyState(TBusyState state) {
    // The state is set before BusyStateChanged reads it. Code that changes the busy state directly
    // on the editor has to call BusyStateChanged itself.
    FForm.Editor().SetBusyState(state);
    BusyStateChanged();
}

void TEditorActions::BusyStateChanged() {
    // The commands without a rule of their own follow the busy state through the table.
    FForm.EnableTrackRows(!FForm.Editor().IsPlaying());
    Refresh();
}

bool TEditorActions::IsOwnShortcut(const QKeyEvent& k) const {
    const Qt::KeyboardModifiers mods = k.modifiers();
    // The shortcut map also tries a key without the keypad modifier, and "*" comes with Shift.
    for (Qt::KeyboardModifiers m : {mods, mods & ~Qt::KeypadModifier, mods & ~Qt::ShiftModifier}) {
        // On a US keyboard "*" arrives as Key_Asterisk with Shift. The first two tries look for
        // Shift+*, and the third drops Shift and finds a shortcut stored as plain "*".
        const QKeySequence key(QKeyCombination(m, Qt::Key(k.key())));
        for (QAction* a : FActions)
            if (a->shortcuts().contains(key)) return true;
    }
    return false;
}

bool TEditorActions::Inside(QObject* o) const {
    auto* w = qobject_cast<QWidget*>(o);
    // Qt delivers a key to the native window object before the widget; that object is no QWidget
    // and is turned down, so a key is not handled twice. isAncestorOf also stops at window
    // borders, which leaves out dialogs and menus owned by the form.
    return w && (w == &FForm || FForm.isAncestorOf(w));
}

bool TEditorActions::IsCurrentEditor() const {
    if (!FForm.isVisible()) return false;
    // Climbs to the enclosing MDI subwindow and compares it with the area's current one, which
    // stays set while a dialog has the activation. A form outside any MDI area counts as current
    // whenever it is visible.
    for (QWidget* w = FForm.parentWidget(); w; w = w->parentWidget())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w))
            return sub->mdiArea() && sub->mdiArea()->currentSubWindow() == sub;
    return true;
}

void TEditorActions::FocusNoteAreaSoon() {
    // Several windows closing together, such as a submenu and its parent, ask for one hand-over.
    if (FFocusPending) return;
    FFocusPending = true;
    // After the closed window's own focus hand-over, which Qt does once it is gone.
    QTimer::singleShot(0, this, [this] {
        FFocusPending = false;
        // Checked when the timer fires and not when the window closed: a menu item may have opened
        // a dialog since, and that dialog must keep the keyboard.
        if (IsCurrentEditor() && !QApplication::activeModalWidget() &&
            !QApplication::activePopupWidget())
            FForm.FocusEditPanel();
    });
}

bool TEditorActions::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type t = event->type();
    // Handled before the Inside test, because dialogs and menus are windows of their own and would
    // fail it. Each editor's filter sees the event, and IsCurrentEditor later picks the one that
    // takes the focus.
    if (t == QEvent::Hide) {
        // A dialog or a menu closed (OK, Cancel, Esc or an item): the keyboard goes back to the
        // note area of the current editor, so Space, Undo and the tool keys reach it at once.
        if (auto* w = qobject_cast<QWidget*>(watched);
            w && w->isWindow() && (qobject_cast<QDialog*>(w) || qobject_cast<QMenu*>(w)))
            FocusNoteAreaSoon();
        return false;
    }
    if (t == QEvent::WindowDeactivate && watched == FForm.window()) {
        // A Shift released in another application never reaches this window.
        TNoteEditor& e = FForm.Editor();
        // The mode is changed in a local copy and then handed back through SetSelectionMode, here
        // and in the Shift handling below.
        TSelectionMode mode = e.SelectionMode();
        FShiftToggle.FocusLost(e.ViewState().ShiftToggleArmed, mode);
        e.SetSelectionMode(mode);
        return false;
    }
    // The filter sees all events of the program, so the types it has no use for leave here before
    // any costlier test.
    if (t != QEvent::ShortcutOverride && t != QEvent::KeyPress && t != QEvent::KeyRelease &&
        t != QEvent::MouseButtonRelease)
        return false;
    if (t == QEvent::ShortcutOverride && (QApplication::activePopupWidget() ||
                                          qobject_cast<QMenuBar*>(QApplication::focusWidget()))) {
        // A menu or popup is open, or the menu bar has the keyboard: the key is theirs (a
        // mnemonic, an arrow), never an editor command behind them. Qt would fire the command
        // while the menu bar has the focus, since its menus hold the command. Accepting the
        // override hands the key to the menu.
        auto* k = static_cast<QKeyEvent*>(event);
        // Keys that are no command of this editor need no protection and take Qt's normal course.
        if (!IsOwnShortcut(*k)) return false;
        k->accept();
        return true;
    }
    if (!Inside(watched)) return false;
    if (t == QEvent::MouseButtonRelease) {
        // The widget has not yet received this release, so an immediate refresh would still see
        // the drag in progress; the queued one runs after it has been handled.
        ScheduleRefresh();
        return false;
    }
    // The remaining types are all delivered as QKeyEvent, which the cast relies on.
    auto* k = static_cast<QKeyEvent*>(event);
    // Numeric-pad plus and minus zoom on release only, and never as the "=" and "-" shortcuts.
    if (IsKeypadZoomKey(k)) {
        if (t == QEvent::ShortcutOverride) {
            // Accepting the override makes Qt send the key as an ordinary press instead of
            // matching it to a shortcut. That press is then swallowed below, so a held key zooms
            // once, when it is let go.
            k->accept();
            return true;
        }
        if (t == QEvent::KeyRelease && !k->isAutoRepeat())
            Execute(k->key() == Qt::Key_Plus ? C::ZoomIn : C::ZoomOut);
        return true;
    }
    // Shift is watched but not consumed. Auto-repeat releases are ignored, so holding the key down
    // does not count as letting it go several times.
    if (k->key() == Qt::Key_Shift) {
        TNoteEditor& e = FForm.Editor();
        TSelectionMode mode = e.SelectionMode();
        if (t == QEvent::KeyPress)
            FShiftToggle.Press(e.ViewState().ShiftToggleArmed, mode);
        else if (t == QEvent::KeyRelease && !k->isAutoRepeat())
            FShiftToggle.Release(e.ViewState().ShiftToggleArmed, mode);
        e.SetSelectionMode(mode);
    }
    // The marks are brought up to date before the shortcut map looks at them.
    if (t == QEvent::ShortcutOverride)
        Refresh();
    else
        ScheduleRefresh();
    // The event goes on to its widget; for a press or release the queued refresh runs after the
    // widget has dealt with it.
    return false;
}
