/*
 * Builds the editor window around a TNoteEditor core and serves as the port through which the core
 * repaints, scrolls and reports. Mouse and wheel events travel from the four surfaces through the
 * Forward and Handle methods into the core, the view models or playback; the core answers with
 * calls such as ViewMoved and InvalidateView, and the Paint methods then draw from its state. The
 * spectrum and the note map are kept as bitmaps that are rendered again when marked stale.
 * OpenNoteEditor constructs a window and must call InitEditor before use, since painting waits for
 * the core to be initialised.
 */
#include "noteeditor/qt/note_editor_window.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QCursor>
#include <QApplication>
#include <QDockWidget>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <stdexcept>

#include "app/piece_length_dialog.h"
#include "app/toolbar_customize_dialog.h"
#include "core/general_options.h"
#include "core/message_box.h"
#include "core/note_container.h"
#include "core/open_documents.h"
#include "core/registry_store.h"
#include "noteeditor/band_gestures.h"
#include "noteeditor/clipboard_operations.h"
#include "noteeditor/editor_playback.h"
#include "noteeditor/selection_commands.h"
#include "noteeditor/tapping.h"
#include "noteeditor/note_area_painting.h"
#include "noteeditor/note_filter.h"
#include "noteeditor/time_line_painting.h"
#include "noteeditor/view_geometry.h"
#include "noteeditor/qt/colors_dialog.h"
#include "noteeditor/qt/editor_actions.h"
#include "noteeditor/qt/editor_art.h"
#include "noteeditor/qt/editor_playback_driver.h"
#include "noteeditor/qt/editor_surface.h"
#include "noteeditor/qt/qt_canvas.h"
#include "noteeditor/qt/track_panel.h"
#include "noteeditor/qt/status_panels.h"
#include "platform/qt/user_prompts.h"
#include "platform/registry.h"

namespace {

constexpr int TopPanelHeight = 25;
constexpr int PianoPanelWidth = 53;
// Height of the note map's panel and of its bitmaps alike, so painting the map stretches the
// picture in width but not in height.
constexpr int NoteMapHeight = 84;
constexpr const char* SaveErrorCaption = "Error writing Sonavera Editor file";

std::string KeyPath(const char* sub) { return std::string(ProgramRegistryKey) + "\\" + sub; }

// Packs a Qt colour with red in the low byte, the order of the colour sheets: red 255, green 128,
// blue 0 gives 0x000080FF.
uint32_t ColorOfQColor(const QColor& c) {
    return static_cast<uint32_t>(c.red()) | (static_cast<uint32_t>(c.green()) << 8) |
           (static_cast<uint32_t>(c.blue()) << 16);
}

// Folds modifiers and held buttons into one bit set for the core. In a release event Qt no longer
// lists the released button among the held ones, so the callers pass that button separately.
uint8_t ShiftOf(Qt::KeyboardModifiers m, Qt::MouseButtons b) {
    uint8_t s = 0;
    if (m & Qt::ShiftModifier) s |= ShiftKey;
    if (m & Qt::AltModifier) s |= AltKey;
    if (m & Qt::ControlModifier) s |= CtrlKey;
    if (b & Qt::LeftButton) s |= LeftButton;
    if (b & Qt::RightButton) s |= RightButton;
    return s;
}

// Slots that change the view catch what they throw: no exception crosses the event loop.
template <class F>
void Guarded(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        ShowMessageBox("Error", e.what());
    } catch (...) {
        ShowUnknownError("Error");
    }
}

// Default, and a value without a case of its own, end at the arrow.
Qt::CursorShape CursorShape(TEditorCursor cursor) {
    switch (cursor) {
    case TEditorCursor::No: return Qt::ForbiddenCursor;
    case TEditorCursor::SizeWE: return Qt::SizeHorCursor;
    case TEditorCursor::Drag: return Qt::DragMoveCursor;
    case TEditorCursor::HandPoint: return Qt::PointingHandCursor;
    case TEditorCursor::Default: break;
    }
    return Qt::ArrowCursor;
}

// The windows that must follow a shared change, such as new default note values or a new clipboard
// content. The list is created at its first use; a window enters it at the end of its constructor
// and leaves it early in its destructor.
QList<TNoteEditorForm*>& OpenEditors() {
    static QList<TNoteEditorForm*> editors;
    return editors;
}

}  // namespace

TNoteEditorForm::TNoteEditorForm(const TPtr<TNEData>& document, QWidget* parent)
    : TMDIChild(TPtr<TWinData>(document), parent), Doc(document) {
    setObjectName(QStringLiteral("NoteEditor"));
    setMinimumSize(250, 120);
    SetHelpContext(20000);
    ButtonFace = ColorOfQColor(QApplication::palette().color(QPalette::Button));

    // The core comes before the track editor, the bar processor, the view models and the playback
    // driver, because each of them is constructed on it.
    Core = std::make_unique<TNoteEditor>(Doc, this);
    Tracks = std::make_unique<TTrackEditor>(*Core);
    CopyDefaultNoteValues(DefaultNoteAttributes(), Core->DefaultNote);
    BarProcessor = std::make_unique<TBarProcessor>(Doc->Notes, &Core->State, &Core->UndoManager);
    // Gives the core a way to clear the bar processor's history, which lies outside the core,
    // together with its own.
    Core->ClearOtherHistories = [this] { BarProcessor->Clear(); };
    Core->BarProcessor = BarProcessor.get();
    // Spectrum data is optional. Without analysis data, a guess or rows in it, the spectrum stays
    // without a source and the core keeps its own time unit; with rows, the unit becomes the
    // analysis frame step, so that a column of the spectrum and the note positions share one
    // scale.
    if (Doc->AnalysisData && Doc->AnalysisData->Guess) {
        hfguess& guess = *Doc->AnalysisData->Guess;
        SpectrumPresent = !guess.Rows.empty();
        if (SpectrumPresent) {
            Spectrum.Guess = &guess;
            Spectrum.Maximum = guess.UpdateMaximum();
            Core->Unit = guess.FrameStep;
        }
    }
    Spectrum.AnalysisOffset = Doc->AnalysisOffset;
    // A document may arrive without properties, but ApplyColors and the painting dereference them,
    // so an empty set is made here and its colour list is brought to the number of tracks.
    if (!Doc->Properties) Doc->Properties = TPtr<TNEProperties>::Make();
    FitTrackColors(*Doc->Properties, Doc->Notes->Tracks.size());
    ViewModels = std::make_unique<TViewControl>(*Core);

    platform::FileDialogOptions& save = SaveDialog();
    save.DefaultSuffix = "vqe";
    save.StartName = "*.vqe";
    save.Filters = {"Sonavera Editor files (*.vqe)", "MIDI files (*.mid)", "All files (*.*)"};
    save.Caption = "Save Sonavera Editor Files";

    // The widgets must exist before the actions, since BuildActions looks up the zoom buttons and
    // tool bars by object name. ConnectScrollBars in turn needs both the bars and ViewModels.
    BuildWidgets();
    BuildActions();
    ConnectScrollBars();
    RenderKeyboardPicture(KeyboardPicture, PianoPanelWidth, 8);
    // The note map picture is made as wide as the primary screen and later stretched to the bar,
    // so that resizing the window does not render it again. Without a screen it is 1024 wide.
    NoteMapWidth = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry().width() : 1024;

    ClipboardListener = GlobalNoteClipboard().Subscribe([this] { UpdateClipboardActions(); });
    // The playback driver below takes the id returned here, so the registration comes first.
    MessageId = ProgramWindowMessageQueue().RegisterWindow([this](const WindowMessage& m) { HandleWindowMessage(m); });
    PlaybackView = std::make_unique<EditorPlaybackDriver>(*Core, MessageId, [this] { PlaybackChanged(); });
    PlaybackView->StartPlayPositionMoved = [this](int32_t time) { ShowStartPlayPosition(time); };
    // The tapping run holds on to the driver's playback and to the bar processor, and therefore
    // follows both.
    TappingRuns = std::make_unique<TEditorTapping>(*Core, PlaybackView->Playback(), *BarProcessor);
    TappingRuns->PlaybackEnded = [] { CloseTappingTool(); };
    // Editor commands: every action, menu, tool bar and popup comes from the command table; their
    // rules read the playback state.
    CommandActions = new EditorActions(*this);
    // The track panel uses the command table's own actions, so the panel and the menus share one
    // enabled state for these two commands.
    TrackPanel->UseCommands(CommandActions->Action(CommandId::NewTrack),
                            CommandActions->Action(CommandId::HideEmptyTracks));
    ConnectCommandHooks();
    // Entering the list is the last step: a constructor that throws earlier leaves no dangling
    // pointer in it.
    OpenEditors().append(this);
}

TNoteEditorForm::~TNoteEditorForm() {
    // The commands' key preview goes before the core it reads.
    delete CommandActions;
    // The null pointer turns later checks of CommandActions into a skip while the rest is taken
    // down.
    CommandActions = nullptr;
    OpenEditors().removeAll(this);
    // Messages are cut off before the tapping run and the driver go, because HandleWindowMessage
    // uses both.
    if (MessageId) ProgramWindowMessageQueue().UnregisterWindow(MessageId);
    if (ClipboardListener) GlobalNoteClipboard().Unsubscribe(ClipboardListener);
    // The tapping run refers to the driver's playback, so it is destroyed before the driver.
    TappingRuns.reset();
    PlaybackView.reset();
    AutoScrollTimer->stop();
    // The surfaces go before the core they draw.
    for (EditorSurface* s : {MainPaintBox, PianoPaintBox, TimeLinePaintBox, PositionBarImage}) {
        // Deleting widgets can still deliver events such as a leave or a resize. The surfaces test
        // their callbacks before calling them, so an empty one ends the event there instead of
        // reaching a half-destroyed window.
        s->Paint = nullptr;
        s->MousePress = s->MouseMove = s->MouseRelease = nullptr;
        s->MouseLeave = nullptr;
        s->Wheel = nullptr;
        s->Resized = nullptr;
    }
    // Left to Qt, these children would be deleted in the base destructor, after the members they
    // draw from. They are therefore deleted by hand while Core and Tracks still exist.
    delete takeCentralWidget();
    delete NoteMapBar;
    delete TrackEditor;
    // The panel was the dock's widget and went with the dock.
    TrackPanel = nullptr;
    // The track editor was built on the core and must not outlive it.
    Tracks.reset();
    Core.reset();
}

// ---------------------------------------------------------------- building

void TNoteEditorForm::BuildWidgets() {
    // Creates the surfaces, bars and panels and connects their callbacks. Nothing here reads the
    // command table, which is built later; the zoom buttons get their actions in BuildActions.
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
    TimeLinePaintBox = new EditorSurface(QStringLiteral("TimeLinePaintBox"), TopPanel);
    topLayout->addWidget(TimeLinePaintBox);

    auto* pianoPanel = new QWidget(MainClientPanel);
    pianoPanel->setObjectName(QStringLiteral("PianoPanel"));
    pianoPanel->setFixedWidth(PianoPanelWidth);
    auto* pianoLayout = new QHBoxLayout(pianoPanel);
    pianoLayout->setContentsMargins(0, 0, 0, 0);
    PianoPaintBox = new EditorSurface(QStringLiteral("PianoPaintBox"), pianoPanel);
    pianoLayout->addWidget(PianoPaintBox);

    EditPanel = new QWidget(MainClientPanel);
    EditPanel->setObjectName(QStringLiteral("EditPanel"));
    EditPanel->setFocusPolicy(Qt::StrongFocus);
    auto* editPanelLayout = new QHBoxLayout(EditPanel);
    editPanelLayout->setContentsMargins(0, 0, 0, 0);
    MainPaintBox = new EditorSurface(QStringLiteral("MainPaintBox"), EditPanel);
    MainPaintBox->setFocusPolicy(Qt::ClickFocus);
    // A click on the note surface gives the focus to EditPanel, the same widget FocusEditPanel
    // uses, so the keyboard has one target.
    MainPaintBox->setFocusProxy(EditPanel);
    editPanelLayout->addWidget(MainPaintBox);

    // Makes a bare button that carries a name and a provisional text; the name is what
    // BuildActions uses to attach the action.
    auto zoomButton = [this](const char* name, const QString& text, QWidget* parent) {
        auto* b = new QToolButton(parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setAutoRaise(true);
        // A click on a zoom button leaves the keyboard focus where it was.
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

    // The time line stands in the note area's column and the keyboard in its row. With no margins
    // or spacing between them their pixels line up, which the painting relies on: all three draw
    // from the same view geometry.
    grid->addWidget(TopPanel, 0, 1);
    grid->addWidget(pianoPanel, 1, 0);
    grid->addWidget(EditPanel, 1, 1);
    grid->addWidget(RightPanel, 1, 2);
    grid->addWidget(bottomPanel, 2, 1);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(1, 1);
    setCentralWidget(editArea);

    StatusBar = new StatusPanels(this);
    setStatusBar(StatusBar);

    // One row; a row too narrow for all squeezes its last bars first, so the bars needed most
    // come first.
    for (const char* name : {"Tool", "Edit", "PlayBack", "View", "Selection", "Misc"}) {
        auto* bar = new QToolBar(QString::fromLatin1(name), this);
        // saveState and restoreState recognise bars and docks by object name, so renaming one
        // loses its place in stored layouts.
        bar->setObjectName(QString::fromLatin1(name));
        addToolBar(Qt::TopToolBarArea, bar);
        // A click on a tool bar gives the focus back to the note area.
        connect(bar, &QToolBar::actionTriggered, this, [this] { FocusEditPanel(); });
    }

    NoteMapBar = new QToolBar(QStringLiteral("Note Map"), this);
    NoteMapBar->setObjectName(QStringLiteral("Note Map"));
    auto* positionPanel = new QWidget(NoteMapBar);
    positionPanel->setObjectName(QStringLiteral("PositionBarPanel"));
    positionPanel->setFixedHeight(NoteMapHeight);
    positionPanel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* positionLayout = new QHBoxLayout(positionPanel);
    positionLayout->setContentsMargins(0, 0, 0, 0);
    PositionBarImage = new EditorSurface(QStringLiteral("PositionBarImage"), positionPanel);
    positionLayout->addWidget(PositionBarImage);
    NoteMapBar->addWidget(positionPanel);
    addToolBar(Qt::BottomToolBarArea, NoteMapBar);
    // The bar can also be shown from the window's popup menu, which bypasses ShowNoteMap. A
    // background that went stale while the bar was hidden is rendered here in full; if it is still
    // valid, the notes alone are drawn anew.
    connect(NoteMapBar, &QToolBar::visibilityChanged, this, [this](bool visible) {
        if (visible) Guarded([&] { NoteMapBackgroundValid ? RenderNoteMap() : RenderNoteMapBackground(); });
    });
    connect(NoteMapBar, &QToolBar::orientationChanged, this, [positionPanel](Qt::Orientation o) {
        // Stretched along a horizontal bar, centred otherwise.
        positionPanel->setSizePolicy(o == Qt::Horizontal ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    });

    TrackEditor = new QDockWidget(QStringLiteral("Track Editor"), this);
    TrackEditor->setObjectName(QStringLiteral("Track Editor"));
    TrackEditor->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    TrackEditor->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable |
                             QDockWidget::DockWidgetClosable);
    TrackPanel = new TTrackPanel(*Tracks, TrackEditor);
    TrackPanel->ColorsChanged = [this] { ApplyColors(); };
    TrackEditor->setWidget(TrackPanel);
    addDockWidget(Qt::LeftDockWidgetArea, TrackEditor);

    AutoScrollTimer = new QTimer(this);
    AutoScrollTimer->setObjectName(QStringLiteral("AutoScrollTimer"));
    // A starting value; StartAutoScrollTimer replaces it with the interval the core asks for.
    AutoScrollTimer->setInterval(100);
    connect(AutoScrollTimer, &QTimer::timeout, this, [this] {
        Guarded([&] {
            Core->AutoScrollTimerTimer();
            // The view has just moved under a resting mouse, so a scrub in progress must be
            // carried on without a mouse event. The driver is made after this connection, hence
            // the test.
            if (PlaybackView) PlaybackView->Playback().ContinueScrubAfterScroll();
        });
    });

    MainPaintBox->Paint = [this](QtCanvas& c, const QRect& clip) { PaintNoteArea(c, clip); };
    PianoPaintBox->Paint = [this](QtCanvas& c, const QRect& clip) { PaintKeyboard(c, clip); };
    TimeLinePaintBox->Paint = [this](QtCanvas& c, const QRect& clip) { PaintTimeLine(c, clip); };
    PositionBarImage->Paint = [this](QtCanvas& c, const QRect& clip) { PaintNoteMap(c, clip); };
    // The last argument is the phase of the gesture: 0 press, 1 move, 2 release. ForwardMouse and
    // ForwardBandMouse both switch on it.
    MainPaintBox->MousePress = [this](QMouseEvent* e) { ForwardMouse(e, 0); };
    MainPaintBox->MouseMove = [this](QMouseEvent* e) { ForwardMouse(e, 1); };
    MainPaintBox->MouseRelease = [this](QMouseEvent* e) { ForwardMouse(e, 2); };
    PianoPaintBox->MousePress = [this](QMouseEvent* e) { ForwardBandMouse(e, true, 0); };
    PianoPaintBox->MouseMove = [this](QMouseEvent* e) { ForwardBandMouse(e, true, 1); };
    PianoPaintBox->MouseRelease = [this](QMouseEvent* e) { ForwardBandMouse(e, true, 2); };
    TimeLinePaintBox->MousePress = [this](QMouseEvent* e) { ForwardBandMouse(e, false, 0); };
    TimeLinePaintBox->MouseMove = [this](QMouseEvent* e) { ForwardBandMouse(e, false, 1); };
    TimeLinePaintBox->MouseRelease = [this](QMouseEvent* e) { ForwardBandMouse(e, false, 2); };
    PositionBarImage->MousePress = [this](QMouseEvent* e) { ForwardNoteMapMouse(e, true); };
    PositionBarImage->MouseMove = [this](QMouseEvent* e) { ForwardNoteMapMouse(e, false); };
    // The right press opens the Note Map bar's menu itself, once.
    PositionBarImage->setContextMenuPolicy(Qt::PreventContextMenu);
    // A leave with a button held belongs to a drag that goes on outside the surface, so the core
    // hears of it only when no button is down.
    MainPaintBox->MouseLeave = [this] {
        if (QApplication::mouseButtons() == Qt::NoButton) Core->MainPaintBoxMouseLeave();
    };
    // The core must know the new size first: the play line's height and the note map frame are
    // computed from it.
    MainPaintBox->Resized = [this](const QSize& s) {
        Core->SetNoteAreaSize(s.width(), s.height());
        FitPlayPositionHeight();
        PlaceNoteMapFrame();
    };
    PositionBarImage->Resized = [this](const QSize&) { PlaceNoteMapFrame(); };
    // The surface is captured by value, since HandleWheel needs to know which one the pointer was
    // over and the loop variable is gone by then.
    for (EditorSurface* s : {MainPaintBox, PianoPaintBox, TimeLinePaintBox, PositionBarImage})
        s->Wheel = [this, s](QWheelEvent* e) { HandleWheel(e, s); };
}

QAction* TNoteEditorForm::AddAction(const char* name, const QString& text, const QKeySequence& key,
                                    void (TViewControl::*slot)()) {
    auto* a = new QAction(text, this);
    a->setObjectName(QString::fromLatin1(name));
    // Actions without a key are reachable from their button alone.
    if (!key.isEmpty()) a->setShortcut(key);
    // Shortcuts of one editor never collide with another's.
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(a);
    // After the view command the play line and the zoom actions are brought up to date in the same
    // guarded step; a command that throws skips both and shows a message.
    connect(a, &QAction::triggered, this, [this, slot] {
        Guarded([&] {
            (ViewModels.get()->*slot)();
            // After a change of the key height the play line fits the rows again.
            FitPlayPositionHeight();
            UpdateZoomActions();
        });
    });
    return a;
}

void TNoteEditorForm::BuildActions() {
    QAction* zoomIn = AddAction("doZoomIn", tr("Zoom &In"), QKeySequence(Qt::Key_Equal), &TViewControl::ZoomIn);
    QAction* zoomOut = AddAction("doZoomOut", tr("Zoom &Out"), QKeySequence(Qt::Key_Minus), &TViewControl::ZoomOut);
    QAction* zoomNormal =
        AddAction("doZoomNormal", tr("Default &Zoom"), QKeySequence(Qt::Key_Asterisk), &TViewControl::ZoomNormal);
    zoomIn->setStatusTip(tr("Zoom In Note Editor window"));
    zoomOut->setStatusTip(tr("Zoom Out Note Editor window"));
    zoomNormal->setStatusTip(tr("Set default Zoom in Note Editor window"));
    // The buttons beside the scroll bars zoom one axis each, so they need actions separate from
    // the menu's, which have a caption and a key.
    QAction* xIn = AddAction("doZoomXIn", QString(), {}, &TViewControl::ZoomXIn);
    QAction* xOut = AddAction("doZoomXOut", QString(), {}, &TViewControl::ZoomXOut);
    QAction* yIn = AddAction("doZoomYIn", QString(), {}, &TViewControl::ZoomYIn);
    QAction* yOut = AddAction("doZoomYOut", QString(), {}, &TViewControl::ZoomYOut);
    QAction* normal = AddAction("doZoomNormalNoCaption", QString(), {}, &TViewControl::ZoomNormal);
    AddAction("doScrollToBegin", QStringLiteral("doScrollToBegin"), QKeySequence(Qt::Key_Home), &TViewControl::ScrollToBegin);
    AddAction("doScrollToEnd", QStringLiteral("doScrollToEnd"), QKeySequence(Qt::Key_End), &TViewControl::ScrollToEnd);
    AddAction("doScrollScreenForward", QStringLiteral("doScrollScreenForward"), QKeySequence(Qt::Key_PageDown),
              &TViewControl::ScrollScreenForward);
    AddAction("doScrollScreenBackward", QStringLiteral("doScrollScreenBackward"), QKeySequence(Qt::Key_PageUp),
              &TViewControl::ScrollScreenBackward);
    auto bind = [this](const char* button, QAction* a) {
        // A name that finds no button is passed over without a message.
        if (auto* b = findChild<QToolButton*>(QString::fromLatin1(button))) b->setDefaultAction(a);
    };
    bind("ZoomXInBtn", xIn);
    bind("ZoomXOutBtn", xOut);
    bind("ZoomYInBtn", yIn);
    bind("ZoomYOutBtn", yOut);
    bind("ZoomNormalBtn", normal);
    // setDefaultAction took the empty caption of the action, so the signs are set again from the
    // names: ZoomXOutBtn gets "-", ZoomNormalBtn "*", ZoomYInBtn "+".
    for (auto* b : findChildren<QToolButton*>()) {
        if (b->objectName().startsWith(QLatin1String("Zoom"))) b->setText(b->objectName().contains(QLatin1String("Out")) ? "-" : b->objectName().contains(QLatin1String("Normal")) ? "*" : "+");
    }
    if (auto* view = findChild<QToolBar*>(QStringLiteral("View"))) view->addActions({zoomIn, zoomOut, zoomNormal});
    ViewMenu = new QMenu(tr("&View"), this);
    ViewMenu->setObjectName(QStringLiteral("NE Main Menu View"));
    ViewMenu->addActions({zoomIn, zoomOut, zoomNormal});
    // Tool bars without commands yet stay out of sight.
    for (QToolBar* bar : findChildren<QToolBar*>())
        if (bar != NoteMapBar && bar->actions().isEmpty()) bar->hide();
}

void TNoteEditorForm::ConnectScrollBars() {
    for (QScrollBar* bar : {ScrollBarX, ScrollBarY}) {
        // Lets eventFilter take the wheel over a scroll bar and treat it like a wheel turn over
        // the note area.
        bar->installEventFilter(this);
        connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
            // SyncScrollBars sets the bars from the view; without this test that change would
            // return as a scroll by the user.
            if (SyncingBars) return;
            Guarded([&] {
                if (bar == ScrollBarX) ViewModels->ScrollBarXChange(value);
                else ViewModels->ScrollBarYChange(value);
            });
        });
        // A click in the trough moves by the bar's large change, not by Qt's page step.
        connect(bar, &QAbstractSlider::actionTriggered, this, [this, bar](int action) {
            // Qt sends this signal after moving the slider position but before changing the value,
            // so value() is still the old one and a new position set here wins: from 100 with a
            // large change of 50 the bar goes to 150.
            const TScrollAxis& axis = bar == ScrollBarX ? ViewModels->X : ViewModels->Y;
            if (action == QAbstractSlider::SliderPageStepAdd) bar->setSliderPosition(bar->value() + axis.LargeChange);
            else if (action == QAbstractSlider::SliderPageStepSub) bar->setSliderPosition(bar->value() - axis.LargeChange);
        });
    }
}

// ---------------------------------------------------------------- initialisation and options

void TNoteEditorForm::InitEditor() {
    // The order matters. Painting and the note map do nothing while the core is not initialised,
    // LoadViewOptions refreshes the rows built just before it, and UpdateZoomActions asks the view
    // models after their update.
    Core->InitEditor();
    // The rows exist from the start; the options and colours below refresh them.
    TrackPanel->Build();
    LoadViewOptions();
    ApplyLargeIcons();
    ViewModels->Update();
    UpdateZoomActions();
    UpdateClipboardActions();
}

void TNoteEditorForm::LoadViewOptions() {
    // Loads the stored switches and hands each to the part that acts on it: playback, core, track
    // panel or bars.
    ViewSwitches = ::LoadViewOptions(*Core->EditorOptions);
    Playback().SetLoop(ViewSwitches.LoopPlayback);
    Playback().SetSlowSpeed(ViewSwitches.SlowSpeed);
    if (QSpinBox* spin = CommandActions ? CommandActions->SlowPlaybackSpin() : nullptr)
        spin->setValue(static_cast<int>(ViewSwitches.SlowSpeed));
    Core->SelectionMode = ViewSwitches.SelectionMode;
    Core->BarGridShown = ViewSwitches.BarGrid;
    Core->BarsOnTimeLineShown = ViewSwitches.BarsOnTimeLine;
    SetHideEmptyTracks(ViewSwitches.HideEmptyTracks);
    TrackEditor->setVisible(ViewSwitches.ShowTrackEditor);
    ShowNoteMap(ViewSwitches.ShowNoteMap);
    ShowTimeRuler(ViewSwitches.ShowTimeRuler);
    // The colours come last, because they depend on whether the spectrum is shown and the note map
    // is rendered with them only if its bar is already visible.
    ApplyColors();
}

// Collects the switches whose current value lives in the core, in playback or in a widget. The bar
// grid, the bars on the time line and the hiding of empty tracks need no collecting, since their
// setters write ViewSwitches directly.
void TNoteEditorForm::StoreViewOptions() {
    ViewSwitches.SelectionMode = Core->SelectionMode;
    ViewSwitches.LoopPlayback = Playback().Loop;
    ViewSwitches.SlowSpeed = Playback().SlowSpeed;
    ViewSwitches.ShowTrackEditor = !TrackEditor->isHidden();
    ViewSwitches.ShowNoteMap = IsNoteMapVisible();
    ViewSwitches.ShowTimeRuler = IsTimeRulerVisible();
    ::StoreViewOptions(ViewSwitches, *Core->EditorOptions);
}

void TNoteEditorForm::ApplyLargeIcons() {
    // The option block is the switch: the options dialog changes it and then tells every editor.
    ViewSwitches.LargeIcons = Core->EditorOptions->LargeIcons;
    // The Note Map bar holds a picture panel instead of buttons, so the icon size passes it by.
    const int size = ViewSwitches.LargeIcons ? EditorLargeIconSize : EditorSmallIconSize;
    for (QToolBar* bar : findChildren<QToolBar*>())
        if (bar != NoteMapBar) bar->setIconSize(QSize(size, size));
    InvalidateView();
}

void TNoteEditorForm::ApplyColors() {
    // The colour scheme of the editor plug-in comes with the colours dialog; until then the
    // built-in scheme.
    PaintColors = SelectColorSheet(CurrentColorStructure(), SpectrumPresent && ViewSwitches.SpectrumShown, ButtonFace);
    // The document's properties carry the default colour too, so it changes with the sheet.
    Doc->Properties->DefaultTrackColor = PaintColors.DefaultTrackColor;
    if (TrackPanel) {
        TrackPanel->SetDefaultTrackColor(PaintColors.DefaultTrackColor);
        TrackPanel->Refresh();
    }
    // The back bitmap was drawn with the old palette, yet its scroll position and width still
    // match. Without this reset RenderVisibleRange would return early and keep the old colours.
    RenderedScrollX = -1;
    RenderVisibleRange();
    InvalidateView();
    RenderNoteMapBackground();
}

// The commands whose effect lives in the filter, the colours dialog, the track panel and the
// note-attribute entries.
void TNoteEditorForm::ConnectCommandHooks() {
    EditorCommandHooks& hooks = CommandActions->Hooks;
    hooks.RunNoteFilter = [this](int action) {
        // The command decides the action; the other filter settings keep their values from one run
        // to the next.
        FilterSettings.Action = static_cast<uint8_t>(action);
        RunNoteFilter(*Core, FilterSettings, this);
    };
    hooks.EditColors = [this] { EditColors(); };
    hooks.NewTrack = [this] {
        // Going through the panel's action means that a disabled action does nothing.
        if (TrackPanel) TrackPanel->NewTrackAction->trigger();
    };
    hooks.EnableTrackRows = [this](bool enabled) {
        if (TrackPanel) TrackPanel->SetRowsEnabled(enabled);
    };
    hooks.EditDefaultNoteAttributes = [] {
        // New notes and the keyboard preview of every open editor take the values at once.
        if (!RunDefaultNoteAttributesDialog()) return;
        for (TNoteEditorForm* editor : OpenEditors())
            CopyDefaultNoteValues(DefaultNoteAttributes(), editor->Core->DefaultNote);
    };
    hooks.SetPlayState = [this](int state) { Playback().SetPlayState(state); };
    hooks.SlowSpeedChanged = [this](double percent) { SetSlowSpeed(percent); };
    hooks.InvertSelection = [this] { InverseSelection(); };
    hooks.FocusFirstSelected = [this] { FocusFirstSelected(); };
    hooks.FocusLastSelected = [this] { FocusLastSelected(); };
    hooks.FocusSelection = [this] { FocusSelection(); };
    hooks.OpenMidiWindow = [this] { ::OpenMidiWindow(Doc); };
    hooks.ShowTappingTool = [this] { ShowTappingTool(); };
}

void TNoteEditorForm::EditColors() {
    // A sample of the selection colours on the note area while the dialog is open.
    BandShown = true;
    // The sample starts at 7, 7 and covers half the note area each way: in an area of 800 by 400
    // it measures 400 by 200. It uses the fields of the rubber band, so PaintNoteArea draws it
    // like a real one.
    BandX = BandY = 7;
    BandW = MainPaintBox->width() / 2;
    BandH = MainPaintBox->height() / 2;
    MainPaintBox->update();
    // The destructor removes the sample when the method is left, also when the dialog throws.
    struct HideSample {
        TNoteEditorForm* Form;
        ~HideSample() {
            Form->BandShown = false;
            Form->MainPaintBox->update();
        }
    } hide{this};
    RunColorDialog(SpectrumPresent && ViewSwitches.SpectrumShown);
}

void TNoteEditorForm::CustomizeToolbars() {
    // The bars of this window; "Large icons" is the editors' option and reaches every editor at
    // once. Single buttons are shown and hidden from a bar's own context menu.
    QList<QToolBar*> bars;
    // Direct children are the window's own bars; a tool bar nested in another widget is not
    // offered.
    for (QToolBar* bar : findChildren<QToolBar*>(Qt::FindDirectChildrenOnly)) bars.append(bar);
    ToolbarCustomizeDialog dialog(this, bars, Core->EditorOptions->LargeIcons, [this](bool large) {
        Core->EditorOptions->LargeIcons = large;
        ApplyViewOptionsToAllEditors();
        // A window outside the main window's list (tests, a closing main window) follows too.
        if (ViewSwitches.LargeIcons != large) ApplyLargeIcons();
    });
    dialog.exec();
}

void TNoteEditorForm::SetHideEmptyTracks(bool on) {
    // The window's switch, which the options store, is the one the rows follow.
    ViewSwitches.HideEmptyTracks = on;
    Tracks->HideEmptyTracks = on;
    RefreshTrackPanel();
}

void TNoteEditorForm::RebuildTrackPanel() {
    if (TrackPanel) TrackPanel->Rebuild();
}

void TNoteEditorForm::RefreshTrackPanel() {
    if (TrackPanel) TrackPanel->Refresh();
}

void TNoteEditorForm::SetButtonFace(uint32_t color) {
    ButtonFace = color;
    ApplyColors();
}

void TNoteEditorForm::SetNoteMapPictureWidth(int width) {
    // A width below 1 becomes 1, so the bitmaps keep at least one column. Clearing the flag makes
    // CreateNoteMapBitmaps size them again, now or, with the bar hidden, when the map is next
    // shown.
    NoteMapWidth = std::max(width, 1);
    NoteMapBitmapsCreated = false;
    RenderNoteMapBackground();
}

// ---------------------------------------------------------------- saving and closing

bool TNoteEditorForm::SaveToFile(const std::string& path) {
    // Writes the document, then lets the base class take over the path. False covers two cases: a
    // failed save, which has shown its message, and a MIDI export that succeeded. A caller must
    // not read it as proof that no file was written.
    try {
        SaveDocumentToPath(TPtr<TWinData>(Doc), path);
        // A MIDI file is an export: the window keeps its path and caption.
        if (hFileInfo::ClassifyFileByExtension(SplitPath(path).Extension) == MidiFileKind) return false;
        // Reached after the document was written without an exception.
        return TMDIChild::SaveToFile(path);
    } catch (const std::exception& e) {
        ShowExceptionMessage(SaveErrorCaption, e);
    } catch (...) {
        ShowUnknownError(SaveErrorCaption);
    }
    return false;
}

// Until the command table exists the window offers its own View menu.
QList<QMenu*> TNoteEditorForm::MergedMenus() const { return CommandActions ? CommandActions->Menus() : QList<QMenu*>{ViewMenu}; }

// Playback and scrolling stop first, so that nothing moves the view while the layout is stored. An
// exception from stopping playback is shown and does not keep the layout from being written.
void TNoteEditorForm::WindowClosing() {
    Guarded([&] { PlaybackView->Playback().Stop(); });
    AutoScrollTimer->stop();
    Core->StopAutoScroll();
    StoreLayout();
}

void TNoteEditorForm::showEvent(QShowEvent* event) {
    TMDIChild::showEvent(event);
    if (!LayoutRestored) {
        // Set before the restore, because moving docks and resizing the window may bring further
        // show events. Later shows keep the layout the user has now.
        LayoutRestored = true;
        RestoreLayout();
    }
}

void TNoteEditorForm::RestoreLayout() {
    platform::RegistryStore& store = platform::Registry();
    try {
        // A missing key or value skips its block and leaves that part as built.
        if (auto key = store.OpenKey(KeyPath("NE Toolbar"), false); key && key->ValueExists("Layout")) {
            const std::vector<uint8_t> bytes = key->ReadBinaryData("Layout");
            // Qt's own state comes first; the single values below then override it for the track
            // dock.
            restoreState(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
        }
        if (auto key = store.OpenKey(KeyPath("NE Main Window"), false)) {
            if (key->ValueExists("TrackEditorParent")) {
                const std::string parent = key->ReadString("TrackEditorParent");
                // The number is a Qt dock area, 1 for left and 2 for right. Without a stored
                // value, or with one other than right, the dock goes to the left.
                const int type = key->ValueExists("TrackEditorDockType") ? key->ReadInteger("TrackEditorDockType") : 1;
                if (parent == "dxDockSite") {
                    TrackEditor->setFloating(false);
                    addDockWidget(type == Qt::RightDockWidgetArea ? Qt::RightDockWidgetArea : Qt::LeftDockWidgetArea,
                                  TrackEditor);
                } else {
                    // Any other parent than the dock site means a floating panel.
                    TrackEditor->setFloating(true);
                }
            }
            // The track colours' dialog shares the program's custom colours.
            if (key->ValueExists("ColorDialog.CustomColors"))
                SetColorDialogCustomColors(key->ReadString("ColorDialog.CustomColors"));
            if (key->ValueExists("dxTrackEditorDockPanel.Visible"))
                TrackEditor->setVisible(key->ReadInteger("dxTrackEditorDockPanel.Visible") != 0);
            if (key->ValueExists("dxTrackEditorDockPanel.Width") && key->ValueExists("dxTrackEditorDockPanel.Height"))
                TrackEditor->resize(key->ReadInteger("dxTrackEditorDockPanel.Width"),
                                    key->ReadInteger("dxTrackEditorDockPanel.Height"));
            if (QMdiSubWindow* sub = SubWindow(); sub && key->ValueExists("Width") && key->ValueExists("Height")) {
                const QRect r(key->ReadInteger("Left"), key->ReadInteger("Top"), key->ReadInteger("Width"),
                              key->ReadInteger("Height"));
                // A stored size below the window's minimum is ignored along with its position:
                // with the minimum of 250 by 120, a stored 200 by 300 has no effect.
                if (r.width() >= minimumWidth() && r.height() >= minimumHeight()) sub->setGeometry(r);
            }
        }
    } catch (const platform::RegistryError& e) {
        // A damaged stored layout leaves the window as it is built.
        ReportInternalError(e.Message());
    }
}

// Writes the values RestoreLayout reads, under the same two keys, so a name changed here must
// change there as well. A registry error is logged and does not stop the closing.
void TNoteEditorForm::StoreLayout() {
    platform::RegistryStore& store = platform::Registry();
    try {
        if (auto key = store.OpenKey(KeyPath("NE Toolbar"), true)) {
            const QByteArray state = saveState();
            key->WriteBinaryData("Layout", std::vector<uint8_t>(state.begin(), state.end()));
        }
        if (auto key = store.OpenKey(KeyPath("NE Main Window"), true)) {
            // A floating panel has no dock area, so its type is written as 0.
            const bool floating = TrackEditor->isFloating();
            key->WriteString("TrackEditorParent", floating ? "" : "dxDockSite");
            key->WriteInteger("TrackEditorDockType", floating ? 0 : static_cast<int32_t>(dockWidgetArea(TrackEditor)));
            const QRect t = TrackEditor->geometry();
            key->WriteInteger("dxTrackEditorDockPanel.Left", t.left());
            key->WriteInteger("dxTrackEditorDockPanel.Top", t.top());
            key->WriteInteger("dxTrackEditorDockPanel.Width", t.width());
            key->WriteInteger("dxTrackEditorDockPanel.Height", t.height());
            key->WriteInteger("dxTrackEditorDockPanel.Visible", TrackEditor->isHidden() ? 0 : 1);
            key->WriteInteger("dxTrackEditorDockPanel.AutoHide", 0);
            key->WriteString("ColorDialog.CustomColors", ColorDialogCustomColorsText());
            key->WriteInteger("ColorDialog.Options", 0);  // the track colours use the plain dialog
            // Position and size are those of the sub-window frame; without a frame the previously
            // stored values stay.
            if (QMdiSubWindow* sub = SubWindow()) {
                const QRect r = sub->geometry();
                key->WriteInteger("Left", r.left());
                key->WriteInteger("Top", r.top());
                key->WriteInteger("Width", r.width());
                key->WriteInteger("Height", r.height());
            }
        }
    } catch (const platform::RegistryError& e) {
        ReportInternalError(e.Message());
    }
}

// ---------------------------------------------------------------- the core's window port

void TNoteEditorForm::InvalidateView() {
    // update() merely queues a paint, so several calls in a row cost one repaint. The note map is
    // left out, since it shows a picture of its own that RenderNoteMap refreshes.
    MainPaintBox->update();
    PianoPaintBox->update();
    TimeLinePaintBox->update();
}

// Queued like InvalidateView: nothing has been painted yet when this returns.
void TNoteEditorForm::RepaintView() { InvalidateView(); }

// The note area and the time line both draw from the selection group, and the status bar sums it
// up. The keyboard strip does not depend on it and is not repainted.
void TNoteEditorForm::RefreshSelectionDisplay() {
    MainPaintBox->update();
    TimeLinePaintBox->update();
    StatusBar->SetTexts(summarize(Core->Group, GlobalGenData().UseHForSi));
}

// Shows a note or the selection in the status panels; the group is passed along with the note so
// that the summary can choose between them.
void TNoteEditorForm::ShowNoteOrClear(const TNote* note) {
    StatusBar->SetTexts(SummarizeNoteOrSelection(note, Core->Group, GlobalGenData().UseHForSi));
}

// Width and height may be negative when a drag runs left or up; PaintNoteArea sorts the corners
// before drawing.
void TNoteEditorForm::ShowRubberBand(int x, int y, int width, int height) {
    BandShown = true;
    BandX = x;
    BandY = y;
    BandW = width;
    BandH = height;
    MainPaintBox->update();
    PianoPaintBox->update();
    if (IsNoteMapVisible()) {
        const TNoteMapGeometry map{PositionBarImage->width(), PositionBarImage->height(),
                                   Core->PieceLength()};
        // The band is in note-area pixels, so both corners are converted through the view geometry
        // into the map's own scale.
        NoteMapMarks.Selection = NoteMapRect(map, GeometryOf(*Core), x, y, x + width, y + height);
        NoteMapMarks.SelectionShown = true;
        PositionBarImage->update();
    }
}

void TNoteEditorForm::HideRubberBand() {
    BandShown = false;
    MainPaintBox->update();
    PianoPaintBox->update();
    // Tested by the mark and not by the bar's visibility, so a mark set before the bar was hidden
    // is removed as well.
    if (NoteMapMarks.SelectionShown) {
        NoteMapMarks.SelectionShown = false;
        PositionBarImage->update();
    }
}

void TNoteEditorForm::SetPaintBoxCursor(TEditorCursor cursor) { MainPaintBox->setCursor(CursorShape(cursor)); }

void TNoteEditorForm::ViewMoved() {
    // The steps depend on one another: the view models take over the core's position, the scroll
    // bars are set from the models, and the back bitmap is rendered for the new range before the
    // queued paint uses it.
    ViewModels->SyncFromEditor();
    SyncScrollBars();
    RenderVisibleRange();
    PlaceNoteMapFrame();
    InvalidateView();
}

void TNoteEditorForm::StartAutoScrollTimer(int intervalMs) {
    // A timer that is already running takes the new interval and needs no start.
    AutoScrollTimer->setInterval(intervalMs);
    if (!AutoScrollTimer->isActive()) AutoScrollTimer->start();
}

void TNoteEditorForm::StopAutoScrollTimer() { AutoScrollTimer->stop(); }

void TNoteEditorForm::ClipboardChanged() {
    // The note clipboard is shared by the editors, so a copy in one window can enable pasting in
    // the others.
    for (TNoteEditorForm* editor : OpenEditors()) editor->UpdateClipboardActions();
}

void TNoteEditorForm::ReportInternalError(const std::string& text) { qWarning("Note editor: %s", text.c_str()); }

// Recomputes the four clipboard actions from the selection, the clipboard and the playing state.
// It must run after a change to one of these; PlaybackChanged and the clipboard listener do so.
void TNoteEditorForm::UpdateClipboardActions() {
    const bool playing = Core->BusyState == 1;
    const ClipboardEnabling e =
        ClipboardCommandsEnabled(!Core->Group.Empty(), !Core->Group.Empty(), !IsNoteClipboardEmpty(), playing);
    const std::pair<const char*, bool> rules[] = {
        {"doBufCopy", e.Copy}, {"doBufCut", e.Cut}, {"doBufPaste", e.Paste}, {"doBufPopupPaste", e.PopupPaste}};
    // Actions not found under their name are skipped.
    for (const auto& [name, on] : rules)
        if (QAction* a = Action(name)) a->setEnabled(on);
}

QAction* TNoteEditorForm::Action(const char* name) const { return findChild<QAction*>(QString::fromLatin1(name)); }

// The two menu zooms are blocked at their limits and during playback. The zoom buttons of the
// single axes and the default zoom are not touched here.
void TNoteEditorForm::UpdateZoomActions() {
    const bool playing = Core->BusyState == 1;
    if (QAction* a = Action("doZoomIn")) a->setEnabled(ViewModels->CanZoomIn() && !playing);
    if (QAction* a = Action("doZoomOut")) a->setEnabled(ViewModels->CanZoomOut() && !playing);
}

// ---------------------------------------------------------------- view

void TNoteEditorForm::SyncScrollBars() {
    // While this flag is set, the valueChanged signals raised below are ignored.
    SyncingBars = true;
    auto sync = [](QScrollBar* bar, const TScrollAxis& a) {
        // The axis maximum counts the whole content, while Qt's maximum is the last start
        // position: a content of 1000 with a page of 300 gives 700. Content smaller than the page
        // gives 0. The range is set before the value, because Qt clamps a value to the range in
        // force.
        bar->setRange(0, std::max(0, a.Maximum - a.Page));
        bar->setPageStep(a.Page);
        bar->setSingleStep(a.SmallChange);
        bar->setValue(a.Position);
        bar->setEnabled(a.Enabled);
    };
    sync(ScrollBarX, ViewModels->X);
    sync(ScrollBarY, ViewModels->Y);
    SyncingBars = false;
}

void TNoteEditorForm::RenderVisibleRange() {
    // Only the scroll position and the width are compared below. A change that leaves both alone,
    // such as new colours or another piece length, must set RenderedScrollX to -1 first, as
    // ApplyColors and DoSetLength do.
    const int first = Core->State.ScrollX, width = Core->State.VisibleWidth;
    // The back bitmap is rendered again only when the view moved or grew.
    if (first == RenderedScrollX && width <= RenderedColumns) return;
    RenderSpectrumColumns(BackBitmap, Spectrum, PaintColors, Core->Unit, Core->HorizontalUnits, first, width);
    RenderedScrollX = first;
    RenderedColumns = width;
}

void TNoteEditorForm::HandleWheel(QWheelEvent* event, QWidget* source) {
    // Whole notches only; a touchpad's small steps add up.
    WheelRemainder += event->angleDelta().y();
    // Division toward zero handles both directions: a sum of 200 gives one notch of 120 and leaves
    // 80, while -50 gives none and waits as -50.
    const int delta = WheelRemainder / 120 * 120;
    WheelRemainder -= delta;
    if (delta == 0) return;
    Qt::KeyboardModifiers mods = event->modifiers();
    // An event can arrive without modifiers although a key is held, so the keyboard is asked
    // directly.
    if (mods == Qt::NoModifier) mods = QGuiApplication::queryKeyboardModifiers();
    const QPoint p = source->mapTo(MainClientPanel, event->position().toPoint());
    const QRect panel(RightPanel->mapTo(MainClientPanel, QPoint(0, 0)), RightPanel->size());
    const bool zone = IsInVerticalScrollZone(Core->State.YScrollEnabled, p.x(), p.y(), panel.x(), panel.y(),
                                             panel.width(), panel.height());
    Guarded([&] { ViewModels->Wheel(delta, mods & Qt::ShiftModifier, zone); });
}

void TNoteEditorForm::ForwardMouse(QMouseEvent* event, int kind) {
    const QPoint p = event->position().toPoint();
    const uint8_t shift = ShiftOf(event->modifiers(), event->buttons());
    // A move has no button of its own and keeps this default; the held buttons are in shift.
    TMouseButton button = ButtonLeft;
    if (event->button() == Qt::RightButton) button = ButtonRight;
    else if (event->button() == Qt::MiddleButton) button = ButtonMiddle;
    Guarded([&] {
        TEditorPlayback& play = PlaybackView->Playback();
        switch (kind) {
        case 0:
            // The press first takes the focus from a tool bar or an edit box, so the keys that
            // follow reach the note area.
            FocusEditPanel();
            // The core handles the event before playback in all three phases, so the play tool and
            // the key preview act on the state the core has just set.
            Core->MainPaintBoxMouseDown(button, shift, p.x(), p.y());
            play.CtrlPressPreview(button, shift);
            play.PlayToolPress(button, shift, p.x());
            break;
        case 1:
            Core->MainPaintBoxMouseMove(shift, p.x(), p.y());
            play.PlayToolMove(shift, p.x());
            break;
        default:
            Core->MainPaintBoxMouseUp(button, shift, p.x(), p.y());
            play.PlayToolRelease(button);
            break;
        }
    });
}

void TNoteEditorForm::ForwardBandMouse(QMouseEvent* event, bool keyboard, int kind) {
    // The keyboard strip shares the note area's rows and the time line its columns.
    const QPoint p = MainPaintBox->mapFromGlobal(event->globalPosition()).toPoint();
    const uint8_t shift = ShiftOf(event->modifiers(), event->buttons());
    uint8_t button = ButtonLeft;
    if (event->button() == Qt::RightButton) button = ButtonRight;
    else if (event->button() == Qt::MiddleButton) button = ButtonMiddle;
    Guarded([&] {
        if (keyboard) {
            if (kind == 0) KeyboardMouseDown(*Core, button, shift, p.y());
            else if (kind == 1) {
                // A negative result means there is no key to sound for this move.
                if (const int key = KeyboardMouseMove(*Core, p.y()); key >= 0) Playback().PreviewKey(key);
            }
            else KeyboardMouseUp(*Core);
        } else {
            // Press and move go to the time-line gesture, the move also choosing the cursor. On
            // release the start position of playback is set only if TimeLineMouseUp returns true.
            if (kind == 0) TimeLineMouseDown(*Core, button, shift, p.x());
            else if (kind == 1)
                TimeLinePaintBox->setCursor(CursorShape(TimeLineMouseMove(*Core, p.x())));
            else if (TimeLineMouseUp(*Core, p.x())) Playback().SetStartPlayPositionAt(p.x());
        }
    });
}

void TNoteEditorForm::ForwardNoteMapMouse(QMouseEvent* event, bool press) {
    const QPoint p = event->position().toPoint();
    const uint8_t shift = ShiftOf(event->modifiers(), event->buttons());
    // Built anew for each event, since the bar's size and the piece length can change between two
    // of them.
    const TNoteMapGeometry map{PositionBarImage->width(), PositionBarImage->height(), Core->PieceLength()};
    Guarded([&] {
        if (press) {
            FocusEditPanel();
            // The return leaves the guarded step, so a right press opens the menu and neither
            // starts a drag nor moves the frame.
            if (event->button() == Qt::RightButton) {
                ShowNoteMapBarMenu(event->globalPosition().toPoint());
                return;
            }
            // A button that is neither left nor right is passed on as the middle one.
            const uint8_t button = event->button() == Qt::LeftButton ? ButtonLeft : ButtonMiddle;
            NoteMapMouseDown(*Core, NoteMapDrag, map, NoteMapMarks.Frame, button, shift, p.x(), p.y());
            return;
        }
        // NoteMapDrag holds the drag between events, so press and move must get the same object.
        const TNoteMapCursor cursor = NoteMapMouseMove(*Core, NoteMapDrag, map, NoteMapMarks.Frame, shift, p.x(), p.y());
        PositionBarImage->setCursor(cursor == TNoteMapCursor::SizeAll ? Qt::SizeAllCursor : Qt::ArrowCursor);
    });
}

void TNoteEditorForm::ShowNoteMapBarMenu(const QPoint& globalPos) {
    // The menu of the window's bars and docks, as a right click on the bar itself shows it.
    if (QMenu* menu = createPopupMenu()) {
        menu->setObjectName(QStringLiteral("NoteMapBarMenu"));
        // popup returns at once and the menu belongs to the caller, so it deletes itself when
        // closed.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(globalPos);
    }
}

bool TNoteEditorForm::eventFilter(QObject* watched, QEvent* event) {
    // Returning true keeps the event from the scroll bar, which would otherwise scroll by its own
    // step in addition.
    if (event->type() == QEvent::Wheel && (watched == ScrollBarX || watched == ScrollBarY)) {
        HandleWheel(static_cast<QWheelEvent*>(event), static_cast<QWidget*>(watched));
        return true;
    }
    return TMDIChild::eventFilter(watched, event);
}

bool TNoteEditorForm::event(QEvent* event) {
    // Status tips belong to the main window's status bar; this one keeps its nine panels.
    if (event->type() == QEvent::StatusTip) {
        // In a main window the tip is sent on to the window around the sub-window; a sub-window
        // that is itself the top level has none to send to. Either way the event ends here,
        // because the default handling would write the tip over this window's status panels.
        if (QMdiSubWindow* sub = SubWindow(); sub && sub->window() != sub) QCoreApplication::sendEvent(sub->window(), event);
        return true;
    }
    return TMDIChild::event(event);
}

// isHidden tells whether the bar itself was hidden. isVisible would also be false while the editor
// window has not been shown yet, and the map would then not be rendered during InitEditor.
bool TNoteEditorForm::IsNoteMapVisible() const { return NoteMapBar && !NoteMapBar->isHidden(); }

void TNoteEditorForm::ShowNoteMap(bool visible) {
    // Showing the bar can already render the map through the visibilityChanged connection; the
    // test of the flag below avoids a second rendering. Hiding drops the background, so changes
    // made meanwhile need no tracking.
    NoteMapBar->setVisible(visible);
    if (!visible) NoteMapBackgroundValid = false;
    else if (!NoteMapBackgroundValid) RenderNoteMapBackground();
}

bool TNoteEditorForm::IsTimeRulerVisible() const { return !TopPanel->isHidden(); }

void TNoteEditorForm::ShowTimeRuler(bool visible) { TopPanel->setVisible(visible); }

void TNoteEditorForm::FocusEditPanel() { EditPanel->setFocus(Qt::OtherFocusReason); }

bool TNoteEditorForm::IsEditBoxFocused() const {
    // The focus often lies on an inner child, such as the line edit of a spin box, so the parents
    // are checked too. With no focused widget the answer is false.
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w)) return true;
    return false;
}

// The switch is kept twice and both must agree: PaintNoteArea and the stored options use
// ViewSwitches, the core uses its own copy.
void TNoteEditorForm::SetBarGrid(bool on) {
    ViewSwitches.BarGrid = on;
    Core->BarGridShown = on;
    InvalidateView();
}

void TNoteEditorForm::SetBarsOnTimeLine(bool on) {
    ViewSwitches.BarsOnTimeLine = on;
    Core->BarsOnTimeLineShown = on;
    // The note area does not depend on this switch, so the time line alone is repainted.
    TimeLinePaintBox->update();
}

void TNoteEditorForm::DoSetLength() {
    double seconds = PieceLengthSeconds(Core->PieceLength());
    // An AskPieceLength callback, when set, takes the dialog's place. Either one may change
    // seconds, and false means the user cancelled.
    if (!(AskPieceLength ? AskPieceLength(seconds) : ExecuteEditLengthDialog(seconds))) return;
    const std::optional<int32_t> length = PieceLengthFromSeconds(Core->PieceLength(), seconds);
    // No value means there is no new length to apply, and the view stays as it is.
    if (!length) return;
    ViewModels->SetPieceLength(*length);
    // The scroll position may be unchanged although the spectrum must be drawn for the new length,
    // so the cached range is discarded.
    RenderedScrollX = -1;
    RenderVisibleRange();
    InvalidateView();
    RenderNoteMapBackground();
}

// ---------------------------------------------------------------- playback and selection commands

void TNoteEditorForm::HandleWindowMessage(const WindowMessage& message) {
    // While the tapping tool is open its run takes both messages; otherwise playback does.
    Guarded([&] {
        if (!TappingRuns->HandleMessage(message)) PlaybackView->HandleMessage(message);
    });
}

void TNoteEditorForm::ShowTappingTool() {
    // Goes through SetBarGrid, so the switch that painting reads and the core's copy are both on
    // before the tool opens.
    SetBarGrid(true);
    RepaintView();
    TappingRuns->ShowTappingTool([this] { RunTappingTool(this, SpectrumPresent); });
    // The tool changes the state the commands' rules read, so they are evaluated again.
    Commands().Refresh();
}

void TNoteEditorForm::ShowPlayPosition(int32_t time) {
    // Time 0 is passed over and the line stays where it was.
    if (time == 0) return;
    // Two positions are kept for one time: this one in note-area pixels, which depends on scroll
    // and zoom, and PlayX in the map's pixels, which spans the whole piece.
    PlayPositionX = Core->XAtTime(time);
    FitPlayPositionHeight();
    if (IsNoteMapVisible()) {
        const TNoteMapGeometry map{PositionBarImage->width(), PositionBarImage->height(), Core->PieceLength()};
        NoteMapMarks.PlayX = map.XAtTime(time);
        PositionBarImage->update();
    }
    MainPaintBox->update();
}

void TNoteEditorForm::ShowStartPlayPosition(int32_t time) {
    // Kept as a time and not as a pixel, so PlaceNoteMapFrame can place the mark again after the
    // bar or the piece length has changed.
    StartPlayTime = time;
    InvalidateView();
    PlaceStartPlayMark();
}

void TNoteEditorForm::PlaceStartPlayMark() {
    // A negative time means that no start position is set.
    if (StartPlayTime < 0) return;
    const TNoteMapGeometry map{PositionBarImage->width(), PositionBarImage->height(), Core->PieceLength()};
    NoteMapMarks.StartPlayX = map.XAtTime(StartPlayTime);
    PositionBarImage->update();
}

void TNoteEditorForm::HidePlayPosition() {
    // -1 stands for no line; PaintNoteArea draws from 0 upwards.
    PlayPositionX = -1;
    NoteMapMarks.PlayX = -1;
    MainPaintBox->update();
    PositionBarImage->update();
}

void TNoteEditorForm::FitPlayPositionHeight() {
    // The line ends after 84 key heights or at the bottom of the area, whichever comes first: a
    // key height of 6 gives 504, which an area 400 high cuts to 400.
    PlayPositionHeight = std::min(84 * Core->State.KeyHeight, Core->NoteAreaHeight());
}
int TNoteEditorForm::PlayState() const { return PlaybackView->Playback().PlayState; }
TEditorPlayback& TNoteEditorForm::Playback() const { return PlaybackView->Playback(); }
// BusyState 1 is the value the window treats as playing throughout, also when it blocks zooming
// and the clipboard.
bool TNoteEditorForm::IsPlaying() const { return Core->BusyState == 1; }

void TNoteEditorForm::PlaybackChanged() {
    // The driver calls this for position and state changes alike, so the current time decides: 0
    // or more moves the line, a negative time removes a line that is still shown.
    if (const int32_t t = PlaybackView->PlayPositionTime(); t >= 0)
        ShowPlayPosition(t);
    else if (PlayPositionX >= 0)
        HidePlayPosition();
    MainPaintBox->update();
    UpdateZoomActions();
    UpdateClipboardActions();
    // The commands are made after the driver and deleted before it, so they may be absent here.
    if (CommandActions) CommandActions->BusyStateChanged();
}

bool TNoteEditorForm::PlayAll() { return Playback().PlayAllCommand(); }
bool TNoteEditorForm::PlayScreen() { return Playback().PlayScreenCommand(); }
bool TNoteEditorForm::PlaySelection() { return Playback().PlaySelectionCommand(); }
bool TNoteEditorForm::PlayFromScreenStart() { return Playback().PlayFromScreenStartCommand(); }
bool TNoteEditorForm::StartStop() { return Playback().StartStop(); }
void TNoteEditorForm::Stop() { Playback().Stop(); }
void TNoteEditorForm::SetLoop(bool on) {
    Playback().SetLoop(on);
    // The loop switch can be set from outside the commands, so their state is refreshed to match.
    if (CommandActions) CommandActions->Refresh();
}
void TNoteEditorForm::SetSlowSpeed(double percent) { Playback().SetSlowSpeed(percent); }
void TNoteEditorForm::SetPlayType(uint8_t type) { Playback().SetPlayType(type); }
bool TNoteEditorForm::SelectStartPlayMode(uint8_t mode) { return Playback().SelectStartPlayMode(mode); }
void TNoteEditorForm::SelectAll() { Core->SelectAll(); }
void TNoteEditorForm::SelectNone() { Core->SelectNone(); }
void TNoteEditorForm::InverseSelection() { ::InvertSelection(*Core); }
// The leading :: selects the free function; without it the name would find this member, which
// takes no argument.
void TNoteEditorForm::FocusFirstSelected() { ::FocusFirstSelected(*Core); }
void TNoteEditorForm::FocusLastSelected() { ::FocusLastSelected(*Core); }
void TNoteEditorForm::FocusSelection() { ::FocusSelection(*Core); }

// ---------------------------------------------------------------- Note Map

void TNoteEditorForm::CreateNoteMapBitmaps() {
    // Sizes both bitmaps once. The thumbnail holds the spectrum background and the picture holds
    // the background with the notes on it; SetNoteMapPictureWidth clears the flag to have them
    // sized again.
    if (NoteMapBitmapsCreated) return;
    NoteMapThumbnail.Resize(NoteMapWidth, NoteMapHeight);
    NoteMapPicture.Resize(NoteMapWidth, NoteMapHeight);
    NoteMapBitmapsCreated = true;
}

void TNoteEditorForm::RenderNoteMapBackground() {
    if (!Core->Initialised) return;
    // With the bar hidden the work is put off: the cleared flag makes the next showing render the
    // background.
    if (!IsNoteMapVisible()) {
        NoteMapBackgroundValid = false;
        return;
    }
    CreateNoteMapBitmaps();
    ::RenderNoteMapBackground(NoteMapThumbnail, Spectrum, PaintColors, Core->Unit, Core->PieceLength());
    NoteMapBackgroundValid = true;
    // The notes lie on top of the background, so the picture is composed again.
    RenderNoteMap();
}

void TNoteEditorForm::RenderNoteMap() {
    // Composes the picture from the finished thumbnail and the notes, so an edit or a new
    // selection does not render the spectrum again. Without a valid background there is nothing to
    // compose from.
    if (!IsNoteMapVisible() || !NoteMapBackgroundValid) return;
    ::RenderNoteMap(NoteMapPicture, NoteMapThumbnail, *Doc->Notes, &Core->Group, PaintColors, Doc->Properties->Tracks,
                    Core->PieceLength());
    PositionBarImage->update();
    PlaceNoteMapFrame();
}

void TNoteEditorForm::PlaceNoteMapFrame() {
    if (!IsNoteMapVisible() || !NoteMapBackgroundValid) return;
    const TNoteMapGeometry map{PositionBarImage->width(), PositionBarImage->height(), Core->PieceLength()};
    // The frame marks the visible part of the piece and so depends on the view geometry as well as
    // on the bar. It must be placed again after scrolling, zooming and resizing.
    NoteMapMarks.Frame = ::PlaceNoteMapFrame(map, GeometryOf(*Core));
    NoteMapMarks.FrameShown = true;
    // A wider bar or another piece length moves the mark with its time.
    PlaceStartPlayMark();
    PositionBarImage->update();
}

// ---------------------------------------------------------------- painting

void TNoteEditorForm::PaintNoteArea(QtCanvas& c, const QRect& clip) {
    if (!Core->Initialised) return;
    // The paint data below holds pointers to this local value, to the core and to the form. They
    // are used during the call that follows and not kept beyond this method.
    const TViewGeometry g = GeometryOf(*Core);
    TNoteAreaPaint p;
    p.Notes.Geometry = &g;
    p.Notes.Colors = &PaintColors;
    p.Notes.TrackColors = &Doc->Properties->Tracks;
    p.Notes.VisibleNotes = &Core->State.VisibleNotes;
    p.Notes.Group = &Core->Group;
    p.Notes.ThickBorder = Core->EditorOptions->ThickNoteBorder;
    p.BackBitmap = &BackBitmap;
    p.VisibleBars = &Core->State.VisibleBars;
    p.BarGrid = ViewSwitches.BarGrid;
    ::PaintNoteArea(c, p, clip.left(), clip.top(), clip.left() + clip.width(), clip.top() + clip.height());
    if (BandShown) {
        // The rubber band ANDs the selection colour into what it covers.
        c.SetPenColor(PaintColors.Sheet.Color(NEColorSheet::SelectionFrame));
        c.SetPenWidth(1);
        c.SetPenStyle(TPenStyle::Solid);
        c.SetPenMode(TPenMode::Mask);
        c.SetBrushColor(PaintColors.Sheet.Color(NEColorSheet::Selection));
        c.SetBrushStyle(TBrushStyle::Solid);
        // The corners are sorted, because a drag can give negative sizes, and one pixel is added,
        // because the right and bottom edges are exclusive: x 100 with width -30 spans 70 to 101.
        c.Rectangle(std::min(BandX, BandX + BandW), std::min(BandY, BandY + BandH), std::max(BandX, BandX + BandW) + 1,
                    std::max(BandY, BandY + BandH) + 1);
        // The Mask mode must not reach what is drawn after the band.
        c.SetPenMode(TPenMode::Copy);
    }
    // Drawn last, so the line lies above the notes and the rubber band.
    if (PlayPositionX >= 0) {
        c.SetPenColor(PaintColors.Sheet.Color(NEColorSheet::PlayingPosition));
        c.SetPenWidth(1);
        c.SetPenStyle(TPenStyle::Solid);
        c.SetPenMode(TPenMode::Copy);
        c.MoveTo(PlayPositionX, 0);
        c.LineTo(PlayPositionX, PlayPositionHeight);
    }
}

void TNoteEditorForm::PaintKeyboard(QtCanvas& c, const QRect&) {
    if (!Core->Initialised) return;
    // The strip shows the band only in rubber-band mode, so the colour sample of EditColors does
    // not appear there outside that mode.
    TKeyboardBand band;
    // A band begun on the time line spans every key: the strip leaves it out.
    band.Shown = BandShown && Core->EditorMode == ModeRubberBand && Core->BandOrigin != 2;
    band.Top = BandY;
    band.Height = BandH;
    ::PaintKeyboard(c, KeyboardPicture, GeometryOf(*Core), PaintColors, PianoPaintBox->width(), PianoPaintBox->height(),
                    band);
}

void TNoteEditorForm::PaintTimeLine(QtCanvas& c, const QRect&) {
    if (!Core->Initialised) return;
    const TViewGeometry g = GeometryOf(*Core);
    TTimeLinePaint p;
    p.Geometry = &g;
    p.Colors = &PaintColors;
    p.VisibleBars = &Core->State.VisibleBars;
    p.Group = &Core->Group;
    p.Width = TimeLinePaintBox->width();
    p.Height = TimeLinePaintBox->height();
    p.BarsOnTimeLine = ViewSwitches.BarsOnTimeLine;
    // Converted to the low-byte-red order of the sheets that the canvas colours share.
    p.WindowText = ColorOfQColor(palette().color(QPalette::WindowText));
    ::PaintTimeLine(c, p);
}

void TNoteEditorForm::PaintNoteMap(QtCanvas& c, const QRect&) {
    const int w = PositionBarImage->width(), h = PositionBarImage->height();
    // Until a valid picture exists the bar is filled with the button colour, so no old or empty
    // image shows.
    if (!NoteMapBackgroundValid || NoteMapPicture.Width() == 0) {
        c.SetBrushColor(ButtonFace);
        c.SetBrushStyle(TBrushStyle::Solid);
        c.FillRect(0, 0, w, h);
        return;
    }
    // The whole picture is squeezed or stretched to the bar: one 1920 wide on a bar 960 wide is
    // halved.
    c.StretchImage(NoteMapPicture, 0, 0, NoteMapPicture.Width(), NoteMapPicture.Height(), 0, 0, w, h);
    // The marks are already in the bar's pixels, so they are drawn after the scaling and keep
    // their line width.
    PaintNoteMapMarks(c, NoteMapMarks, PaintColors, h);
}

// ---------------------------------------------------------------- opening

TMDIChild* OpenNoteEditor(const TPtr<TNEData>& document) {
    // Both conditions are checked before anything is built: a document must be given and must not
    // have a window yet. The caller receives them as exceptions.
    if (!document) throw std::runtime_error("Internal error. No data.");
    if (document->Window) throw std::runtime_error("Window is already opened on this data.");
    auto* window = new TNoteEditorForm(document);
    try {
        window->InitEditor();
    } catch (...) {
        // If initialising fails the finished window would be left without an owner, so it is
        // deleted and the exception goes on to the caller.
        delete window;
        throw;
    }
    return window;
}
