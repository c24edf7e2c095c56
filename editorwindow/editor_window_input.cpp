// The note-editor window's input: the surfaces' mouse events, the wheel over any part of the
// window, where the keyboard goes, and the window's messages.

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDockWidget>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <QWheelEvent>

#include "editorwindow/editor_playback_driver.h"
#include "editorwindow/editor_surface.h"
#include "editorwindow/editor_window_shared.h"
#include "editorwindow/note_editor_window.h"
#include "noteeditor/band_gestures.h"
#include "noteeditor/editor_playback.h"
#include "noteeditor/tapping.h"
#include "platform/qt/user_prompts.h"

namespace {

uint8_t ShiftOf(Qt::KeyboardModifiers m, Qt::MouseButtons b) {
    uint8_t s = 0;
    if (m & Qt::ShiftModifier) s |= ShiftKey;
    if (m & Qt::AltModifier) s |= AltKey;
    if (m & Qt::ControlModifier) s |= CtrlKey;
    if (b & Qt::LeftButton) s |= LeftButton;
    if (b & Qt::RightButton) s |= RightButton;
    return s;
}

Qt::CursorShape CursorShape(TEditorCursor cursor) {
    switch (cursor) {
    case TEditorCursor::No:
        return Qt::ForbiddenCursor;
    case TEditorCursor::SizeWE:
        return Qt::SizeHorCursor;
    case TEditorCursor::Drag:
        return Qt::DragMoveCursor;
    case TEditorCursor::HandPoint:
        return Qt::PointingHandCursor;
    case TEditorCursor::Default:
        break;
    }
    return Qt::ArrowCursor;
}

// A control that takes typed text keeps the keyboard: the speed box, the line edit inside it.
bool IsTextField(const QWidget* w) {
    for (; w; w = w->parentWidget()) {
        if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w))
            return true;
        if (w->isWindow()) break;
    }
    return false;
}

} // namespace

void TNoteEditorForm::SetPaintBoxCursor(TEditorCursor cursor) {
    MainPaintBox->setCursor(CursorShape(cursor));
}

// ---------------------------------------------------------------- the mouse on the surfaces

void TNoteEditorForm::ForwardMouse(QMouseEvent* event, TMouseEventKind kind) {
    const QPoint p = event->position().toPoint();
    const uint8_t shift = ShiftOf(event->modifiers(), event->buttons());
    TMouseButton button = ButtonLeft;
    if (event->button() == Qt::RightButton)
        button = ButtonRight;
    else if (event->button() == Qt::MiddleButton)
        button = ButtonMiddle;
    Guarded([&] {
        TEditorPlayback& play = FPlaybackView->Playback();
        switch (kind) {
        case TMouseEventKind::Press:
            FocusEditPanel();
            FCore->MainPaintBoxMouseDown(button, shift, p.x(), p.y());
            play.CtrlPressPreview(button, shift);
            play.PlayToolPress(button, shift, p.x());
            break;
        case TMouseEventKind::Move:
            FCore->MainPaintBoxMouseMove(shift, p.x(), p.y());
            play.PlayToolMove(shift, p.x());
            break;
        case TMouseEventKind::Release:
            FCore->MainPaintBoxMouseUp(button, shift, p.x(), p.y());
            play.PlayToolRelease(button);
            break;
        }
    });
    ShowSelectedCountIfStale();
}

void TNoteEditorForm::ForwardBandMouse(QMouseEvent* event, bool keyboard, TMouseEventKind kind) {
    // The keyboard strip shares the note area's rows and the time line its columns.
    const QPoint p = MainPaintBox->mapFromGlobal(event->globalPosition()).toPoint();
    const uint8_t shift = ShiftOf(event->modifiers(), event->buttons());
    uint8_t button = ButtonLeft;
    if (event->button() == Qt::RightButton)
        button = ButtonRight;
    else if (event->button() == Qt::MiddleButton)
        button = ButtonMiddle;
    Guarded([&] {
        if (kind == TMouseEventKind::Press && button == ButtonRight) {
            // A band or bar drag this press ends opens no menu; its release is the strip's own.
            FCore->RightPress(shift);
            FCore->KeepReleaseOfStrip();
        }
        if (keyboard) {
            if (kind == TMouseEventKind::Press)
                KeyboardMouseDown(*FCore, button, shift, p.y());
            else if (kind == TMouseEventKind::Move) {
                if (const int key = KeyboardMouseMove(*FCore, p.y()); key >= 0)
                    Playback().PreviewKey(key);
            } else
                KeyboardMouseUp(*FCore);
        } else {
            if (kind == TMouseEventKind::Press)
                TimeLineMouseDown(*FCore, button, shift, p.x());
            else if (kind == TMouseEventKind::Move)
                TimeLinePaintBox->setCursor(CursorShape(TimeLineMouseMove(*FCore, p.x())));
            else if (TimeLineMouseUp(*FCore, p.x()))
                Playback().SetStartPlayPositionAt(p.x());
        }
    });
    ShowSelectedCountIfStale();
}

void TNoteEditorForm::ForwardNoteMapMouse(QMouseEvent* event, bool press) {
    const QPoint p = event->position().toPoint();
    const uint8_t shift = ShiftOf(event->modifiers(), event->buttons());
    const TNoteMapGeometry map{PositionBarImage->width(), PositionBarImage->height(),
                               FCore->PieceLength()};
    Guarded([&] {
        if (press) {
            FocusEditPanel();
            if (event->button() == Qt::RightButton) {
                ShowNoteMapBarMenu(event->globalPosition().toPoint());
                return;
            }
            const uint8_t button = event->button() == Qt::LeftButton ? ButtonLeft : ButtonMiddle;
            NoteMapMouseDown(*FCore, FNoteMapDrag, map, FNoteMapMarks.Frame, button, shift, p.x(),
                             p.y());
            return;
        }
        const TNoteMapCursor cursor =
            NoteMapMouseMove(*FCore, FNoteMapDrag, map, FNoteMapMarks.Frame, shift, p.x(), p.y());
        PositionBarImage->setCursor(cursor == TNoteMapCursor::SizeAll ? Qt::SizeAllCursor
                                                                      : Qt::ArrowCursor);
    });
}

void TNoteEditorForm::ShowNoteMapBarMenu(const QPoint& globalPos) {
    // The menu of the window's bars and docks, as a right click on the bar itself shows it.
    if (QMenu* menu = createPopupMenu()) {
        menu->setObjectName(QStringLiteral("NoteMapBarMenu"));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(globalPos);
    }
}

// ---------------------------------------------------------------- the wheel

void TNoteEditorForm::HandleWheel(QWheelEvent* event) {
    // Qt on X11 turns Alt+wheel into a sideways turn; Alt means nothing to the view, so the
    // notch scrolls as a plain one. A sideways turn without Alt is no notch.
    int turn = event->angleDelta().y();
    if (turn == 0 && (event->modifiers() & Qt::AltModifier)) turn = event->angleDelta().x();
    // Whole notches only; a touchpad's small steps add up.
    FWheelRemainder += turn;
    const int delta = FWheelRemainder / 120 * 120;
    FWheelRemainder -= delta;
    if (delta == 0) return;
    Qt::KeyboardModifiers mods = event->modifiers();
    if (mods == Qt::NoModifier) mods = QGuiApplication::queryKeyboardModifiers();
    // From the screen position: the Note Map, the tool bars and the track panel lie outside
    // the panel of the note area.
    const QPoint p = MainClientPanel->mapFromGlobal(event->globalPosition()).toPoint();
    const QRect panel = RightPanel->geometry();
    const bool zone = IsInVerticalScrollZone(FCore->ViewState().YScrollEnabled, p.x(), p.y(),
                                             panel.x(), panel.y(), panel.width(), panel.height());
    Guarded([&] { FViewModels->Wheel(delta, mods & Qt::ShiftModifier, zone); });
}

void TNoteEditorForm::wheelEvent(QWheelEvent* event) {
    // A turn that no part of the window takes for itself (the surfaces, the tool bars, the status
    // bar, the docks) scrolls the view; none goes on to the main window.
    HandleWheel(event);
    event->accept();
}

// ---------------------------------------------------------------- the keyboard

void TNoteEditorForm::FocusEditPanel() {
    // A tool bar or the track panel floating in a window of its own keeps that window active
    // after a click, where the editor's keys do nothing: the note area's window takes it back.
    if (QWidget* active = QApplication::activeWindow();
        active && active != EditPanel->window() && IsFloatingPart(active))
        EditPanel->window()->activateWindow();
    EditPanel->setFocus(Qt::OtherFocusReason);
}

void TNoteEditorForm::HandActivationBackSoon() {
    // After the window system's own handling of the activation in hand.
    QTimer::singleShot(0, this, [this] {
        if (!QApplication::activeModalWidget() && !QApplication::activePopupWidget())
            FocusEditPanel();
    });
}

bool TNoteEditorForm::IsFloatingPart(const QWidget* w) const {
    return w && w->isWindow() &&
           (qobject_cast<const QDockWidget*>(w) || qobject_cast<const QToolBar*>(w)) &&
           IsPartOfWindow(w);
}

bool TNoteEditorForm::IsEditBoxFocused() const {
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w)) return true;
    return false;
}

bool TNoteEditorForm::IsPartOfWindow(const QWidget* w) const {
    // Its tool bars and track panel belong to it also when they float; a dialog or menu does not.
    for (; w; w = w->parentWidget()) {
        if (w == this) return true;
        if (w->isWindow() && !qobject_cast<const QDockWidget*>(w) &&
            !qobject_cast<const QToolBar*>(w))
            return false;
    }
    return false;
}

void TNoteEditorForm::WatchKeyboard() {
    qApp->installEventFilter(this);
    FKeyboardWatch = connect(qApp, &QApplication::focusChanged, this,
                             [this](QWidget* old, QWidget* now) { KeyboardMoved(old, now); });
    // A turn of the wheel over a control leaves the keyboard where it is.
    for (QWidget* w : findChildren<QWidget*>())
        if (w->focusPolicy() == Qt::WheelFocus) w->setFocusPolicy(Qt::StrongFocus);
}

void TNoteEditorForm::StopWatchingKeyboard() {
    disconnect(FKeyboardWatch);
    qApp->removeEventFilter(this);
}

void TNoteEditorForm::KeyboardMoved(QWidget* old, QWidget* now) {
    // Qt hands the keyboard of a control that is disabled (a track row while playing) or hidden
    // (a tool bar) to the next control, often the speed box, where Space and the editing keys do
    // nothing: the note area takes it instead.
    if (!old || (old->isEnabled() && old->isVisible()) || !IsPartOfWindow(old)) return;
    if (now && (now == EditPanel || !IsPartOfWindow(now))) return;
    if (EditPanel->isVisible() && EditPanel->isEnabled()) FocusEditPanel();
}

bool TNoteEditorForm::eventFilter(QObject* watched, QEvent* event) {
    // Installed on the application: sees the events of every window's widgets.
    switch (event->type()) {
    case QEvent::Wheel:
        if (watched == ScrollBarX || watched == ScrollBarY) {
            // The bars scroll by the view's rule, not by their own steps.
            HandleWheel(static_cast<QWheelEvent*>(event));
            return true;
        }
        // A turn no part of a floating bar or panel takes stops at its window; docked, it would
        // come to this window and scroll the view, and so it does.
        if (auto* w = qobject_cast<QWidget*>(watched); w && IsFloatingPart(w)) {
            HandleWheel(static_cast<QWheelEvent*>(event));
            event->accept();
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        // Dragging a bar out of the window ends with a release on the bar, which floats now; the
        // window manager then activates it as a window of its own, and the keyboard with it.
        // The activation may have come while it was dragged, or comes next. (Qt sends other
        // widgets releases of their own while a bar comes loose.)
        if (auto* w = qobject_cast<QWidget*>(watched); w && w == FPressedBar) {
            FPressedBar = nullptr;
            if (!IsFloatingPart(w)) break;
            if (w->isActiveWindow()) {
                HandActivationBackSoon();
            } else {
                FHandActivationBack = w;
                FDraggedOut.start();
            }
        }
        break;
    case QEvent::WindowActivate:
        // Only the activation that follows the drag: a later one is a click of the user's, into
        // the speed box perhaps. Qt hands the bar's keyboard to its first control meanwhile.
        if (watched == FHandActivationBack && FDraggedOut.isValid() &&
            FDraggedOut.elapsed() < 1000) {
            FHandActivationBack = nullptr;
            HandActivationBackSoon();
        }
        break;
    case QEvent::MouseButtonPress:
        FHandActivationBack = nullptr;
        FPressedBar = nullptr;
        if (auto* w = qobject_cast<QWidget*>(watched);
            w && !w->isWindow() && (qobject_cast<QToolBar*>(w) || qobject_cast<QDockWidget*>(w)) &&
            IsPartOfWindow(w))
            FPressedBar = w;
        // A click on a control that takes no typing (a tool bar button, a track row, a scroll
        // bar) gives the keyboard back to the note area, before the control acts on it. A press
        // a text field leaves to its parent is still the text field's.
        if (auto* w = qobject_cast<QWidget*>(watched); w && w != EditPanel && IsPartOfWindow(w)) {
            QWidget* hit = w->childAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            if (!IsTextField(hit ? hit : w)) FocusEditPanel();
        }
        break;
    case QEvent::ShortcutOverride:
        // PgUp and PgDn step the focused speed box by its large steps, not the view by screens.
        if (auto* w = qobject_cast<QWidget*>(watched); w && w == QApplication::focusWidget() &&
                                                       qobject_cast<QAbstractSpinBox*>(w) &&
                                                       IsPartOfWindow(w)) {
            auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown) &&
                (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                key->accept();
                return true;
            }
        }
        break;
    case QEvent::KeyPress:
        // Esc leaves the speed box for the note area, as Enter does.
        if (auto* w = qobject_cast<QWidget*>(watched);
            w && w == QApplication::focusWidget() && IsTextField(w) && IsPartOfWindow(w) &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            FocusEditPanel();
            return true;
        }
        break;
    default:
        break;
    }
    return TMDIChild::eventFilter(watched, event);
}

// ---------------------------------------------------------------- messages

bool TNoteEditorForm::event(QEvent* event) {
    // Status tips belong to the main window's status bar; this one keeps its nine panels.
    if (event->type() == QEvent::StatusTip) {
        if (QMdiSubWindow* sub = SubWindow(); sub && sub->window() != sub)
            QCoreApplication::sendEvent(sub->window(), event);
        return true;
    }
    return TMDIChild::event(event);
}

void TNoteEditorForm::HandleWindowMessage(const TWindowMessage& message) {
    // While the tapping tool is open its run takes both messages; otherwise playback does.
    Guarded([&] {
        if (!FTappingRuns->HandleMessage(message)) FPlaybackView->HandleMessage(message);
    });
}

void TNoteEditorForm::ReportInternalError(const std::string& text) {
    qWarning("Note editor: %s", text.c_str());
}

void TNoteEditorForm::ShowEditorMessage(const std::string& text, const std::string& caption) {
    // Queued: a drag's release or a command finishes its work first, and a window closed in
    // between takes the message with it.
    QTimer::singleShot(
        0, this, [text, caption] { platform::CurrentUserPrompts().ShowMessage(caption, text); });
}
