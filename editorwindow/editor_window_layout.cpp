// The note-editor window's hand-built form: the panels, paint boxes, scroll bars, tool bars,
// Note Map bar and track panel dock, the zoom and scroll actions, and the wiring of the surfaces'
// events to the window.

#include "editorwindow/note_editor_window.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "editorwindow/editor_playback_driver.h"
#include "editorwindow/editor_surface.h"
#include "editorwindow/editor_window_shared.h"
#include "editorwindow/qt_canvas.h"
#include "editorwindow/status_panels.h"
#include "editorwindow/track_panel.h"
#include "noteeditor/editor_playback.h"

namespace {

// Height in pixels of the strip that holds the time line. With it fixed, the grid in BuildWidgets
// has no spare height to hand to its top row.
constexpr int TopPanelHeight = 25;

} // namespace

// Creates the widgets and hangs the event handlers on them. It must run before BuildActions and
// ConnectScrollBars, which work on the widgets made here. The object names are more than labels:
// BuildActions looks up the zoom buttons and the View bar by name, and Qt's saveState and
// restoreState match tool bars and docks by name, so a renamed bar loses its stored place. FCore
// is used inside the handlers alone, but it has to exist by the time the first event arrives.
void TNoteEditorForm::BuildWidgets() {
    auto* editArea = new QWidget(this);
    editArea->setObjectName(QStringLiteral("dxMainDockPanel"));
    auto* editLayout = new QVBoxLayout(editArea);
    editLayout->setContentsMargins(0, 0, 0, 0);
    MainClientPanel = new QWidget(editArea);
    MainClientPanel->setObjectName(QStringLiteral("MainClientPanel"));
    editLayout->addWidget(MainClientPanel);
    auto* grid = new QGridLayout(MainClientPanel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    TopPanel = new QWidget(MainClientPanel);
    TopPanel->setObjectName(QStringLiteral("TopPanel"));
    TopPanel->setFixedHeight(TopPanelHeight);
    auto* topLayout = new QHBoxLayout(TopPanel);
    topLayout->setContentsMargins(0, 0, 0, 0);
    TimeLinePaintBox = new TEditorSurface(QStringLiteral("TimeLinePaintBox"), TopPanel);
    topLayout->addWidget(TimeLinePaintBox);

    auto* pianoPanel = new QWidget(MainClientPanel);
    pianoPanel->setObjectName(QStringLiteral("PianoPanel"));
    pianoPanel->setFixedWidth(PianoPanelWidth);
    auto* pianoLayout = new QHBoxLayout(pianoPanel);
    pianoLayout->setContentsMargins(0, 0, 0, 0);
    PianoPaintBox = new TEditorSurface(QStringLiteral("PianoPaintBox"), pianoPanel);
    pianoLayout->addWidget(PianoPaintBox);

    EditPanel = new QWidget(MainClientPanel);
    EditPanel->setObjectName(QStringLiteral("EditPanel"));
    EditPanel->setFocusPolicy(Qt::StrongFocus);
    auto* editPanelLayout = new QHBoxLayout(EditPanel);
    editPanelLayout->setContentsMargins(0, 0, 0, 0);
    MainPaintBox = new TEditorSurface(QStringLiteral("MainPaintBox"), EditPanel);
    MainPaintBox->setFocusPolicy(Qt::ClickFocus);
    // The click policy lets a click on the surface take the focus, and the proxy hands that focus
    // on to EditPanel. Keys therefore arrive at one widget, whether the user clicks into the notes
    // or tabs there.
    MainPaintBox->setFocusProxy(EditPanel);
    editPanelLayout->addWidget(MainPaintBox);

    // Makes one small zoom button. It does nothing when clicked until BuildActions finds it by its
    // object name and gives it a default action. From then on the button takes its text, icon and
    // enabled state from that action, so the text passed here is a first value.
    auto zoomButton = [this](const char* name, const QString& text, QWidget* parent) {
        auto* b = new QToolButton(parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setAutoRaise(true);
        // Without this a click on a zoom button would take the keyboard away from the note area.
        b->setFocusPolicy(Qt::NoFocus);
        b->setFixedSize(17, 17);
        return b;
    };
    RightPanel = new QWidget(MainClientPanel);
    RightPanel->setObjectName(QStringLiteral("RightPanel"));
    auto* rightLayout = new QVBoxLayout(RightPanel);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    ScrollBarY = new QScrollBar(Qt::Vertical, RightPanel);
    ScrollBarY->setObjectName(QStringLiteral("ScrollBarY"));
    // The stretch factor of 1 gives the scroll bar all the height that the zoom buttons below it
    // leave over. The horizontal bar gets its width in the same way.
    rightLayout->addWidget(ScrollBarY, 1);
    auto* zoomY = new QWidget(RightPanel);
    zoomY->setObjectName(QStringLiteral("ZoomYPanel"));
    auto* zoomYLayout = new QVBoxLayout(zoomY);
    zoomYLayout->setContentsMargins(0, 0, 0, 0);
    zoomYLayout->setSpacing(0);
    zoomYLayout->addWidget(zoomButton("ZoomYInBtn", QStringLiteral("+"), zoomY));
    zoomYLayout->addWidget(zoomButton("ZoomYOutBtn", QStringLiteral("-"), zoomY));
    rightLayout->addWidget(zoomY);

    auto* bottomPanel = new QWidget(MainClientPanel);
    bottomPanel->setObjectName(QStringLiteral("BottomPanel"));
    auto* bottomLayout = new QHBoxLayout(bottomPanel);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->setSpacing(0);
    ScrollBarX = new QScrollBar(Qt::Horizontal, bottomPanel);
    ScrollBarX->setObjectName(QStringLiteral("ScrollBarX"));
    bottomLayout->addWidget(ScrollBarX, 1);
    auto* zoomX = new QWidget(bottomPanel);
    zoomX->setObjectName(QStringLiteral("ZoomXPanel"));
    auto* zoomXLayout = new QHBoxLayout(zoomX);
    zoomXLayout->setContentsMargins(0, 0, 0, 0);
    zoomXLayout->setSpacing(0);
    zoomXLayout->addWidget(zoomButton("ZoomXInBtn", QStringLiteral("+"), zoomX));
    zoomXLayout->addWidget(zoomButton("ZoomXOutBtn", QStringLiteral("-"), zoomX));
    bottomLayout->addWidget(zoomX);
    auto* zoomNormal = new QWidget(bottomPanel);
    zoomNormal->setObjectName(QStringLiteral("ZoomNormalPanel"));
    auto* zoomNormalLayout = new QHBoxLayout(zoomNormal);
    zoomNormalLayout->setContentsMargins(0, 0, 0, 0);
    zoomNormalLayout->addWidget(zoomButton("ZoomNormalBtn", QStringLiteral("*"), zoomNormal));
    bottomLayout->addWidget(zoomNormal);

    // The note area sits in the centre cell of a grid of three rows and three columns. The time
    // line and the horizontal scroll bar share its column, the keyboard and the vertical scroll
    // bar share its row, so a time or a key lies at the same offset on neighbouring surfaces. The
    // four corner cells stay empty. Margins and spacing are zero because any gap would shift the
    // strips against the notes.
    grid->addWidget(TopPanel, 0, 1);
    grid->addWidget(pianoPanel, 1, 0);
    grid->addWidget(EditPanel, 1, 1);
    grid->addWidget(RightPanel, 1, 2);
    grid->addWidget(bottomPanel, 2, 1);
    // Only the middle row and column stretch. If the window becomes 100 pixels wider, the note
    // area and the strips above and below it gain the 100 pixels while the keyboard keeps its
    // PianoPanelWidth.
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(1, 1);
    setCentralWidget(editArea);

    FStatusBar = new TStatusPanels(this);
    setStatusBar(FStatusBar);

    // One row; a row too narrow for all squeezes its last bars first, so the bars needed most
    // come first.
    for (const char* name : {"Tool", "Edit", "PlayBack", "View", "Selection", "Misc"}) {
        auto* bar = new QToolBar(QString::fromLatin1(name), this);
        // saveState files the bar under this name, and BuildActions finds the View bar by it. The
        // bars start empty, and those still without an action at the end of BuildActions are
        // hidden there.
        bar->setObjectName(QString::fromLatin1(name));
        addToolBar(Qt::TopToolBarArea, bar);
        // Dragged out, a bar floats in a window of its own, which leaves the keyboard with the
        // editor window.
        bar->setAttribute(Qt::WA_ShowWithoutActivating);
        // A click on a tool bar gives the focus back to the note area.
        connect(bar, &QToolBar::actionTriggered, this, [this] { FocusEditPanel(); });
    }

    // Kept in a member because the loops over all tool bars, in BuildActions and ApplyLargeIcons,
    // have to tell this bar from the others and pass it over.
    FNoteMapBar = new QToolBar(QStringLiteral("Note Map"), this);
    FNoteMapBar->setObjectName(QStringLiteral("Note Map"));
    auto* positionPanel = new QWidget(FNoteMapBar);
    positionPanel->setObjectName(QStringLiteral("PositionBarPanel"));
    // The surface fills this panel without margins, so it is exactly NoteMapHeight pixels high,
    // one pixel row per key. A panel that could stretch would break that match with the pictures.
    positionPanel->setFixedHeight(NoteMapHeight);
    positionPanel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* positionLayout = new QHBoxLayout(positionPanel);
    positionLayout->setContentsMargins(0, 0, 0, 0);
    PositionBarImage = new TEditorSurface(QStringLiteral("PositionBarImage"), positionPanel);
    positionLayout->addWidget(PositionBarImage);
    FNoteMapBar->addWidget(positionPanel);
    addToolBar(Qt::BottomToolBarArea, FNoteMapBar);
    FNoteMapBar->setAttribute(Qt::WA_ShowWithoutActivating);
    // When the bar appears, a background still marked valid is kept and RenderNoteMap alone runs;
    // otherwise RenderNoteMapBackground runs. Hiding the bar renders nothing.
    connect(FNoteMapBar, &QToolBar::visibilityChanged, this, [this](bool visible) {
        if (visible)
            Guarded([&] { FNoteMapBackgroundValid ? RenderNoteMap() : RenderNoteMapBackground(); });
    });
    connect(FNoteMapBar, &QToolBar::orientationChanged, this, [positionPanel](Qt::Orientation o) {
        // Stretched along a horizontal bar, centred otherwise.
        positionPanel->setSizePolicy(
            o == Qt::Horizontal ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    });

    FTrackEditor = new QDockWidget(QStringLiteral("Track Editor"), this);
    FTrackEditor->setObjectName(QStringLiteral("Track Editor"));
    // The panel can dock at the left or right edge only. RestoreLayout relies on this when it
    // turns a stored dock area into one of the two.
    FTrackEditor->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    FTrackEditor->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable |
                              QDockWidget::DockWidgetClosable);
    // FTracks is dereferenced here, so it must be set before BuildWidgets runs. The panel gets its
    // rows later, when InitEditor calls Build.
    FTrackPanel = new TTrackPanel(*FTracks, FTrackEditor);
    // ApplyColors calls back into the panel through SetDefaultTrackColor and ShowRows. Neither of
    // them may raise ColorsChanged again, or the two sides would call each other without end.
    FTrackPanel->ColorsChanged = [this] { ApplyColors(); };
    FTrackEditor->setWidget(FTrackPanel);
    addDockWidget(Qt::LeftDockWidgetArea, FTrackEditor);
    FTrackEditor->setAttribute(Qt::WA_ShowWithoutActivating);

    // The timer is created here but not started. While it runs it asks the core for a scroll step
    // every 100 ms, about ten a second.
    AutoScrollTimer = new QTimer(this);
    AutoScrollTimer->setObjectName(QStringLiteral("AutoScrollTimer"));
    AutoScrollTimer->setInterval(100);
    connect(AutoScrollTimer, &QTimer::timeout, this, [this] {
        // The scroll step goes on with the gesture, the Play tool's scrub included.
        Guarded([&] { FCore->AutoScrollTimerTimer(); });
    });

    // The surfaces leave drawing and input to callbacks, and these connect each one to the
    // window's own methods. The clip rectangle is passed on so that a painter can limit itself to
    // the part that needs drawing.
    MainPaintBox->Paint = [this](TQtCanvas& c, const QRect& clip) { PaintNoteArea(c, clip); };
    PianoPaintBox->Paint = [this](TQtCanvas& c, const QRect& clip) { PaintKeyboard(c, clip); };
    TimeLinePaintBox->Paint = [this](TQtCanvas& c, const QRect& clip) { PaintTimeLine(c, clip); };
    PositionBarImage->Paint = [this](TQtCanvas& c, const QRect& clip) { PaintNoteMap(c, clip); };
    MainPaintBox->MousePress = [this](QMouseEvent* e) { ForwardMouse(e, TMouseEventKind::Press); };
    MainPaintBox->MouseMove = [this](QMouseEvent* e) { ForwardMouse(e, TMouseEventKind::Move); };
    MainPaintBox->MouseRelease = [this](QMouseEvent* e) {
        ForwardMouse(e, TMouseEventKind::Release);
    };
    // The keyboard and the time line share ForwardBandMouse. Its flag tells them apart: true for
    // the keyboard, false for the time line.
    PianoPaintBox->MousePress = [this](QMouseEvent* e) {
        ForwardBandMouse(e, true, TMouseEventKind::Press);
    };
    PianoPaintBox->MouseMove = [this](QMouseEvent* e) {
        ForwardBandMouse(e, true, TMouseEventKind::Move);
    };
    PianoPaintBox->MouseRelease = [this](QMouseEvent* e) {
        ForwardBandMouse(e, true, TMouseEventKind::Release);
    };
    TimeLinePaintBox->MousePress = [this](QMouseEvent* e) {
        ForwardBandMouse(e, false, TMouseEventKind::Press);
    };
    TimeLinePaintBox->MouseMove = [this](QMouseEvent* e) {
        ForwardBandMouse(e, false, TMouseEventKind::Move);
    };
    TimeLinePaintBox->MouseRelease = [this](QMouseEvent* e) {
        ForwardBandMouse(e, false, TMouseEventKind::Release);
    };
    // Here the flag means something else than in the band calls: true marks a press, false a move.
    // No release handler is set for the Note Map.
    PositionBarImage->MousePress = [this](QMouseEvent* e) { ForwardNoteMapMouse(e, true); };
    PositionBarImage->MouseMove = [this](QMouseEvent* e) { ForwardNoteMapMouse(e, false); };
    // The right press opens the Note Map bar's menu itself, once.
    PositionBarImage->setContextMenuPolicy(Qt::PreventContextMenu);
    // Leaving the area with a button held is part of a drag, so the core hears of a leave only
    // when no button is down.
    MainPaintBox->MouseLeave = [this] {
        if (QApplication::mouseButtons() == Qt::NoButton) FCore->MainPaintBoxMouseLeave();
    };
    // The core learns the new size first, so the play line and the Note Map frame are then fitted
    // to the size that now holds.
    MainPaintBox->Resized = [this](const QSize& s) {
        FCore->SetNoteAreaSize(s.width(), s.height());
        FitPlayPositionHeight();
        PlaceNoteMapFrame();
    };
    // The frame is placed again here as well, because it has to follow the size of the map's
    // surface and not just that of the note area.
    PositionBarImage->Resized = [this](const QSize&) { PlaceNoteMapFrame(); };
    // The surfaces scroll the view themselves; the window's other parts leave the wheel to the
    // window (wheelEvent).
    for (TEditorSurface* s : {MainPaintBox, PianoPaintBox, TimeLinePaintBox, PositionBarImage})
        s->Wheel = [this](QWheelEvent* e) { HandleWheel(e); };
}

// Creates a window action that calls a method of the view model. The method pointer is kept and
// applied to FViewModels when the action fires, so FViewModels must be set by then and not
// necessarily here.
QAction* TNoteEditorForm::AddAction(const char* name, const QString& text, const QKeySequence& key,
                                    void (TViewControl::*slot)()) {
    auto* a = new QAction(text, this);
    a->setObjectName(QString::fromLatin1(name));
    // Actions that only serve a button pass an empty key sequence and get no shortcut.
    if (!key.isEmpty()) a->setShortcut(key);
    // Shortcuts of one editor never collide with another's.
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The shortcut context takes effect through the widgets an action is added to. Without this
    // line an action that is in no menu or tool bar, such as doScrollToEnd, would never react to
    // its key.
    addAction(a);
    connect(a, &QAction::triggered, this, [this, slot] {
        // The three calls form one unit. If the view model's method throws, Guarded shows the
        // message and the play line and the zoom actions stay as they were. Scroll actions take
        // the same path as zoom actions, so the refresh after them costs a little but needs no
        // case of its own.
        Guarded([&] {
            (FViewModels.get()->*slot)();
            // After a change of the key height the play line fits the rows again.
            FitPlayPositionHeight();
            UpdateZoomActions();
        });
    });
    return a;
}

// Needs the widgets from BuildWidgets. Buttons and the View bar are looked up by object name and a
// name that is not found is passed over silently, so a renamed widget shows up as a dead button
// and not as an error.
void TNoteEditorForm::BuildActions() {
    QAction* zoomIn =
        AddAction("doZoomIn", tr("Zoom &In"), QKeySequence(Qt::Key_Equal), &TViewControl::ZoomIn);
    QAction* zoomOut = AddAction("doZoomOut", tr("Zoom &Out"), QKeySequence(Qt::Key_Minus),
                                 &TViewControl::ZoomOut);
    QAction* zoomNormal = AddAction("doZoomNormal", tr("Default &Zoom"),
                                    QKeySequence(Qt::Key_Asterisk), &TViewControl::ZoomNormal);
    zoomIn->setStatusTip(tr("Zoom In Note Editor window"));
    zoomOut->setStatusTip(tr("Zoom Out Note Editor window"));
    zoomNormal->setStatusTip(tr("Set default Zoom in Note Editor window"));
    // A second set of actions for the small buttons. They have no text, since a tool button takes
    // over its action's text, and no key. Default zoom therefore exists twice on the same slot,
    // and only doZoomNormal carries the shortcut: Qt treats a key shared by two active actions as
    // ambiguous and triggers neither.
    QAction* xIn = AddAction("doZoomXIn", QString(), {}, &TViewControl::ZoomXIn);
    QAction* xOut = AddAction("doZoomXOut", QString(), {}, &TViewControl::ZoomXOut);
    QAction* yIn = AddAction("doZoomYIn", QString(), {}, &TViewControl::ZoomYIn);
    QAction* yOut = AddAction("doZoomYOut", QString(), {}, &TViewControl::ZoomYOut);
    QAction* normal = AddAction("doZoomNormalNoCaption", QString(), {}, &TViewControl::ZoomNormal);
    // The four scroll actions are put in no menu or bar here. They work by key alone, through the
    // window they are added to.
    AddAction("doScrollToBegin", QStringLiteral("doScrollToBegin"), QKeySequence(Qt::Key_Home),
              &TViewControl::ScrollToBegin);
    AddAction("doScrollToEnd", QStringLiteral("doScrollToEnd"), QKeySequence(Qt::Key_End),
              &TViewControl::ScrollToEnd);
    AddAction("doScrollScreenForward", QStringLiteral("doScrollScreenForward"),
              QKeySequence(Qt::Key_PageDown), &TViewControl::ScrollScreenForward);
    AddAction("doScrollScreenBackward", QStringLiteral("doScrollScreenBackward"),
              QKeySequence(Qt::Key_PageUp), &TViewControl::ScrollScreenBackward);
    auto bind = [this](const char* button, QAction* a) {
        if (auto* b = findChild<QToolButton*>(QString::fromLatin1(button))) b->setDefaultAction(a);
    };
    bind("ZoomXInBtn", xIn);
    bind("ZoomXOutBtn", xOut);
    bind("ZoomYInBtn", yIn);
    bind("ZoomYOutBtn", yOut);
    bind("ZoomNormalBtn", normal);
    if (auto* view = findChild<QToolBar*>(QStringLiteral("View")))
        view->addActions({zoomIn, zoomOut, zoomNormal});
    // The menu holds the same action objects as the View bar, so enabling or disabling one shows
    // in both places.
    FViewMenu = new QMenu(tr("&View"), this);
    FViewMenu->setObjectName(QStringLiteral("NE Main Menu View"));
    FViewMenu->addActions({zoomIn, zoomOut, zoomNormal});
    // Tool bars without commands yet stay out of sight.
    for (QToolBar* bar : findChildren<QToolBar*>())
        if (bar != FNoteMapBar && bar->actions().isEmpty()) bar->hide();
}

// Carries the user's scrolling from the bars to the view model. Each bar gets two handlers: one
// passes on the new value, the other corrects the step of a click in the trough before that value
// is set.
void TNoteEditorForm::ConnectScrollBars() {
    // Their wheel is the window's (eventFilter).
    for (QScrollBar* bar : {ScrollBarX, ScrollBarY}) {
        connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
            // A value that changes while FSyncingBars is set goes no further. Bringing the bars in
            // line with the view thus does not come back as a scroll.
            if (FSyncingBars) return;
            Guarded([&] {
                if (bar == ScrollBarX)
                    FViewModels->ScrollBarXChange(value);
                else
                    FViewModels->ScrollBarYChange(value);
            });
        });
        // A click in the trough moves by the bar's large change, not by Qt's page step.
        connect(bar, &QAbstractSlider::actionTriggered, this, [this, bar](int action) {
            // Qt sends actionTriggered after it has moved the slider position but before it
            // changes the value, so value() is still the old one. With a value of 100, a page step
            // of 25 and a LargeChange of 40, Qt proposes 125, this handler makes it 140, and
            // valueChanged then reports 140. setSliderPosition keeps the result within the bar's
            // range. Line steps and dragging pass through unchanged.
            const TScrollAxis& axis = bar == ScrollBarX ? FViewModels->X : FViewModels->Y;
            if (action == QAbstractSlider::SliderPageStepAdd)
                bar->setSliderPosition(bar->value() + axis.LargeChange);
            else if (action == QAbstractSlider::SliderPageStepSub)
                bar->setSliderPosition(bar->value() - axis.LargeChange);
        });
    }
}
