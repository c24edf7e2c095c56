/*
 * Runs the note-editor window, joining the document's editing core to the painted surfaces, scroll
 * bars, playback, commands and track panel. The core calls back through methods such as ViewMoved
 * and RefreshSelectionDisplay, which bring the window's state up to date and ask for repainting;
 * the paint methods then read the core and pass its state to free painting functions.
 * OpenNoteEditor builds the window and calls InitEditor, and until the core is initialised the
 * note area, keyboard and time line paint nothing. The Note Map keeps a cached background and
 * picture, each with a flag telling whether it is still good.
 */
#include "editorwindow/note_editor_window.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <stdexcept>

#include "app/midi_properties_dialog.h"
#include "app/piece_length_dialog.h"
#include "app/toolbar_customize_dialog.h"
#include "core/general_options.h"
#include "core/message_box.h"
#include "core/note_container.h"
#include "core/open_documents.h"
#include "editorwindow/editor_actions.h"
#include "editorwindow/editor_playback_driver.h"
#include "editorwindow/editor_surface.h"
#include "editorwindow/editor_window_shared.h"
#include "editorwindow/qt_canvas.h"
#include "editorwindow/status_panels.h"
#include "editorwindow/track_panel.h"
#include "noteeditor/clipboard_operations.h"
#include "noteeditor/editor_playback.h"
#include "noteeditor/note_area_painting.h"
#include "noteeditor/note_filter.h"
#include "noteeditor/selection_commands.h"
#include "noteeditor/tapping.h"
#include "noteeditor/time_line_painting.h"
#include "noteeditor/view_geometry.h"
#include "platform/qt/widget_text.h"

namespace {

constexpr const char* SaveErrorCaption = "Error writing Sonavera Editor file";

// From this many notes the Note Map's first picture is drawn after the window's first paint.
constexpr int DeferredNoteMapNotes = 1 << 17;

// Packs the colour with red in the lowest byte and drops alpha: red 255, green 128, blue 0 gives
// 0x000080FF.
uint32_t ColorOfQColor(const QColor& c) {
    return static_cast<uint32_t>(c.red()) | (static_cast<uint32_t>(c.green()) << 8) |
           (static_cast<uint32_t>(c.blue()) << 16);
}

// A list of plain pointers that owns nothing: the constructor adds the window and the destructor
// removes it. Being a function-local static, it exists from its first use.
QList<TNoteEditorForm*>& OpenEditors() {
    static QList<TNoteEditorForm*> editors;
    return editors;
}

} // namespace

TNoteEditorForm::TNoteEditorForm(const TPtr<TNEData>& document, QWidget* parent)
    : TMDIChild(TPtr<TWinData>(document), parent), FDoc(document) {
    setObjectName(QStringLiteral("NoteEditor"));
    setMinimumSize(250, 120);
    SetHelpContext(20000);
    FButtonFace = ColorOfQColor(QApplication::palette().color(QPalette::Button));

    // The core comes first, because the track editor, bar processor, view models, playback driver
    // and tapping below are all built on it or its parts.
    FCore = std::make_unique<TNoteEditor>(FDoc, this, &GlobalGenData().EditorOptions);
    FTracks = std::make_unique<TTrackEditor>(*FCore);
    TNEDefaultNoteValues defaultNote;
    CopyDefaultNoteValues(DefaultNoteAttributes(), defaultNote);
    FCore->SetDefaultNoteValues(defaultNote);
    FBarProcessor =
        std::make_unique<TBarProcessor>(FDoc->Notes, &FCore->ViewState(), &FCore->UndoManager());
    FCore->OnClearOtherHistories([this] { FBarProcessor->Clear(); });
    FCore->SetBarProcessor(FBarProcessor.get());
    if (FDoc->AnalysisData && FDoc->AnalysisData->Guess) {
        hfguess& guess = *FDoc->AnalysisData->Guess;
        // An analysis without rows counts as no spectrum: FSpectrum gets no guess and the core
        // keeps its own unit.
        FSpectrumPresent = !guess.Rows.empty();
        if (FSpectrumPresent) {
            // Points into the document's analysis data instead of copying it, so that data must
            // outlive its use in painting.
            FSpectrum.Guess = &guess;
            FSpectrum.Maximum = guess.UpdateMaximum();
            FSpectrum.FrameStep = guess.FrameStep;
            FCore->SetUnit(guess.FrameStep);
        }
    }
    FSpectrum.AnalysisOffset = FDoc->AnalysisOffset;
    // A document may come without properties; they are needed here for the track colours and later
    // when the Note Map is painted.
    if (!FDoc->Properties) FDoc->Properties = TPtr<TNEProperties>::Make();
    FitTrackColors(*FDoc->Properties, FDoc->Notes->Tracks.size());
    FViewModels = std::make_unique<TViewControl>(*FCore);

    // A reference to the window's own dialog options, so these settings last beyond the
    // constructor.
    platform::TFileDialogOptions& save = SaveDialog();
    save.DefaultSuffix = "vqe";
    save.StartName = "*.vqe";
    save.Filters = {"Sonavera Editor files (*.vqe)", "MIDI files (*.mid)", "All files (*.*)"};
    save.Caption = "Save Sonavera Editor Files";

    BuildWidgets();
    BuildActions();
    ConnectScrollBars();
    RenderKeyboardPicture(FKeyboardPicture, PianoPanelWidth, 8);
    // The Note Map's bitmaps take the screen's width, or 1024 without a screen, and painting
    // stretches them to the bar's real size.
    FNoteMapWidth = QGuiApplication::primaryScreen()
                        ? QGuiApplication::primaryScreen()->geometry().width()
                        : 1024;

    // This subscription and the message registration below both capture the window, so the
    // destructor has to undo them.
    FClipboardListener = GlobalNoteClipboard().Subscribe([this] { UpdateClipboardActions(); });
    FMessageId = ProgramWindowMessageQueue().RegisterWindow(
        [this](const TWindowMessage& m) { HandleWindowMessage(m); });
    // Needs the message id just registered.
    FPlaybackView =
        std::make_unique<TEditorPlaybackDriver>(*FCore, FMessageId, [this] { PlaybackChanged(); });
    FPlaybackView->StartPlayPositionMoved = [this](int32_t time) { ShowStartPlayPosition(time); };
    // Shares the driver's playback object and the bar processor, so both must exist by now; the
    // destructor releases the tapping before either of them.
    FTappingRuns =
        std::make_unique<TEditorTapping>(*FCore, FPlaybackView->Playback(), *FBarProcessor);
    FTappingRuns->PlaybackEnded = [] { CloseTappingTool(); };
    // Editor commands: every action, menu, tool bar and popup comes from the command table; their
    // rules read the playback state.
    FCommandActions = new TEditorActions(*this);
    FTrackPanel->UseCommands(FCommandActions->Action(TCommandId::NewTrack),
                             FCommandActions->Action(TCommandId::HideEmptyTracks));
    // From here on, changes sent to all open editors, such as ClipboardChanged, reach this window
    // too, so its core and actions must be ready.
    OpenEditors().append(this);
    // The keyboard starts in the note area (not in the first box of the tool bars).
    FocusEditPanel();
    WatchKeyboard();
}

TNoteEditorForm::~TNoteEditorForm() {
    // The widgets going from here on hand their keyboard nowhere.
    StopWatchingKeyboard();
    // The commands' key preview goes before the core it reads.
    delete FCommandActions;
    // MergedMenus and PlaybackChanged test this pointer, and both can do without the commands.
    FCommandActions = nullptr;
    OpenEditors().removeAll(this);
    // Both sources of callbacks are cut off before the objects those callbacks use are released.
    if (FMessageId) ProgramWindowMessageQueue().UnregisterWindow(FMessageId);
    if (FClipboardListener) GlobalNoteClipboard().Unsubscribe(FClipboardListener);
    FTappingRuns.reset();
    FPlaybackView.reset();
    AutoScrollTimer->stop();
    // The surfaces go before the core they draw.
    for (TEditorSurface* s : {MainPaintBox, PianoPaintBox, TimeLinePaintBox, PositionBarImage}) {
        // An event that still reaches a surface during the teardown then finds no handler to run.
        s->Paint = nullptr;
        s->MousePress = s->MouseMove = s->MouseRelease = nullptr;
        s->MouseLeave = nullptr;
        s->Wheel = nullptr;
        s->Resized = nullptr;
    }
    // takeCentralWidget hands ownership to the caller, hence the delete. Left to the base class,
    // the widget would go only after FCore.
    delete takeCentralWidget();
    delete FNoteMapBar;
    delete FTrackEditor;
    FTrackPanel = nullptr;
    // The track editor was built on the core, so it goes first.
    FTracks.reset();
    FCore.reset();
}

// ---------------------------------------------------------------- commands and the track panel

void TNoteEditorForm::NewTrack() {
    if (FTrackPanel) FTrackPanel->NewTrackAction->trigger();
}

void TNoteEditorForm::EnableTrackRows(bool enabled) {
    if (FTrackPanel) FTrackPanel->SetRowsEnabled(enabled);
}

void TNoteEditorForm::ToggleTrackEditor() {
    // isHidden reads the dock's own state; isVisible would also be false while the whole window is
    // out of sight, and the toggle would then go the wrong way.
    if (QDockWidget* d = findChild<QDockWidget*>()) d->setVisible(d->isHidden());
}

void TNoteEditorForm::EditDefaultNoteAttributes() {
    // New notes and the keyboard preview of every open editor take the values at once.
    if (!RunDefaultNoteAttributesDialog()) return;
    TNEDefaultNoteValues values;
    CopyDefaultNoteValues(DefaultNoteAttributes(), values);
    for (TNoteEditorForm* editor : OpenEditors())
        editor->FCore->SetDefaultNoteValues(values);
}

bool TNoteEditorForm::ShowMidiProperties(TNotes&) {
    // The notes passed in are not used; the dialog gets the document's own. Without the leading
    // colons the name would mean this method.
    return ::ShowMidiProperties(FDoc->Notes, ToFileName(windowTitle()));
}

void TNoteEditorForm::OpenMidiWindow() {
    ::OpenMidiWindow(FDoc);
}

void TNoteEditorForm::EditColors() {
    // A sample of the selection colours on the note area while the dialog is open.
    FBandShown = true;
    FBandX = FBandY = 7;
    FBandW = MainPaintBox->width() / 2;
    FBandH = MainPaintBox->height() / 2;
    MainPaintBox->update();
    // The destructor removes the sample, so it disappears even when the dialog ends with an
    // exception.
    struct HideSample {
        TNoteEditorForm* Form;
        ~HideSample() {
            Form->FBandShown = false;
            Form->MainPaintBox->update();
        }
    } hide{this};
    RunColorDialog(FSpectrumPresent && FViewSwitches.SpectrumShown);
}

void TNoteEditorForm::CustomizeToolbars() {
    // The bars of this window; "Large icons" is the editors' option and reaches every editor at
    // once. Single buttons are shown and hidden from a bar's own context menu.
    QList<QToolBar*> bars;
    // Direct children only, which leaves out tool bars nested inside docks or other widgets.
    for (QToolBar* bar : findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
        bars.append(bar);
    TToolbarCustomizeDialog dialog(this, bars, FCore->EditorOptions().LargeIcons,
                                   [this](bool large) {
                                       FCore->EditorOptions().LargeIcons = large;
                                       ApplyViewOptionsToAllEditors();
                                       // A window outside the main window's list (tests, a closing
                                       // main window) follows too.
                                       if (FViewSwitches.LargeIcons != large) ApplyLargeIcons();
                                   });
    dialog.exec();
}

void TNoteEditorForm::SetHideEmptyTracks(bool on) {
    // The window's switch, which the options store, is the one the rows follow.
    FViewSwitches.HideEmptyTracks = on;
    FTracks->HideEmptyTracks = on;
    if (FTrackPanel) FTrackPanel->ShowRows();
}

void TNoteEditorForm::RebuildTrackPanel() {
    if (FTrackPanel) FTrackPanel->Rebuild();
}

void TNoteEditorForm::RefreshTrackPanel() {
    if (FTrackPanel) FTrackPanel->Refresh();
}

// ---------------------------------------------------------------- saving and closing

bool TNoteEditorForm::SaveToFile(const std::string& path) {
    // False has two meanings: the write failed and a message was shown, or the file was a MIDI
    // export, which has been written but does not become the window's file.
    try {
        SaveDocumentToPath(TPtr<TWinData>(FDoc), path);
        // A MIDI file is an export: the window keeps its path and caption.
        if (hFileInfo::ClassifyFileByExtension(SplitPath(path).Extension) == MidiFileKind)
            return false;
        return TMDIChild::SaveToFile(path);
    } catch (const std::exception& e) {
        ShowExceptionMessage(SaveErrorCaption, e);
    } catch (...) {
        ShowUnknownError(SaveErrorCaption);
    }
    return false;
}

QList<QMenu*> TNoteEditorForm::MergedMenus() const {
    // Without the command table, only the view menu is offered.
    return FCommandActions ? FCommandActions->Menus() : QList<QMenu*>{FViewMenu};
}

void TNoteEditorForm::WindowClosing() {
    Guarded([&] { FPlaybackView->Playback().Stop(); });
    AutoScrollTimer->stop();
    FCore->StopAutoScroll();
    StoreLayout();
}

// ---------------------------------------------------------------- the core's window port

void TNoteEditorForm::InvalidateView() {
    // update merely queues a paint, so several calls in one command merge into a single repaint.
    MainPaintBox->update();
    PianoPaintBox->update();
    TimeLinePaintBox->update();
}

void TNoteEditorForm::RepaintView() {
    // Nothing is painted at once here either; the request waits for the event loop.
    InvalidateView();
}

void TNoteEditorForm::RefreshSelectionDisplay() {
    MainPaintBox->update();
    TimeLinePaintBox->update();
    if (const TNote* note = FCore->NoteForStatusBar())
        FStatusBar->SetTexts(
            SummarizeNoteOrSelection(note, FCore->SelectionGroup(), GlobalGenData().UseHForSi));
    else
        FStatusBar->SetTexts(summarize(FCore->SelectionGroup(), GlobalGenData().UseHForSi));
}

// Recomputes the count on a copy of the shown texts and compares entry 8 alone. The full refresh,
// with its repaint, runs only when that text has changed. The old text is copied beforehand
// because the call overwrites texts.
void TNoteEditorForm::ShowSelectedCountIfStale() {
    TStatusTexts texts = FStatusBar->Texts();
    const std::string shown = texts[8];
    ::ShowSelectedCount(texts, FCore->SelectionGroup());
    if (texts[8] != shown) Guarded([&] { RefreshSelectionDisplay(); });
}

void TNoteEditorForm::ShowNoteOrClear(const TNote* note) {
    FStatusBar->SetTexts(
        SummarizeNoteOrSelection(note, FCore->SelectionGroup(), GlobalGenData().UseHForSi));
}

void TNoteEditorForm::ShowRubberBand(int x, int y, int width, int height) {
    // Width and height are stored as given and may be negative for a band that grows up or to the
    // left; PaintNoteArea sorts the corners.
    FBandShown = true;
    FBandX = x;
    FBandY = y;
    FBandW = width;
    FBandH = height;
    MainPaintBox->update();
    PianoPaintBox->update();
    if (IsNoteMapVisible()) {
        const TNoteMapGeometry map{PositionBarImage->width(), PositionBarImage->height(),
                                   FCore->PieceLength()};
        // The map shows the same band at its own scale, so it is given the two corners in
        // note-area pixels and not a size.
        FNoteMapMarks.Selection = NoteMapRect(map, GeometryOf(*FCore), x, y, x + width, y + height);
        FNoteMapMarks.SelectionShown = true;
        PositionBarImage->update();
    }
}

void TNoteEditorForm::HideRubberBand() {
    FBandShown = false;
    MainPaintBox->update();
    PianoPaintBox->update();
    if (FNoteMapMarks.SelectionShown) {
        FNoteMapMarks.SelectionShown = false;
        PositionBarImage->update();
    }
}

// The order matters: the scroll bars read the view models, so these take over the editor's
// position first, and the spectrum columns are rendered before the repaint that shows them.
void TNoteEditorForm::ViewMoved() {
    FViewModels->SyncFromEditor();
    SyncScrollBars();
    RenderVisibleRange();
    PlaceNoteMapFrame();
    InvalidateView();
}

void TNoteEditorForm::StartAutoScrollTimer(int intervalMs) {
    // A timer already running takes over the new interval; only an idle one has to be started.
    AutoScrollTimer->setInterval(intervalMs);
    if (!AutoScrollTimer->isActive()) AutoScrollTimer->start();
}

void TNoteEditorForm::StopAutoScrollTimer() {
    AutoScrollTimer->stop();
}

void TNoteEditorForm::ClipboardChanged() {
    // The note clipboard is shared, so a copy made in one window can enable Paste in all of them.
    for (TNoteEditorForm* editor : OpenEditors())
        editor->UpdateClipboardActions();
}

void TNoteEditorForm::UpdateClipboardActions() {
    const bool playing = FCore->IsPlaying();
    const TClipboardEnabling e =
        ClipboardCommandsEnabled(!FCore->SelectionGroup().Empty(), !FCore->SelectionGroup().Empty(),
                                 !IsNoteClipboardEmpty(), playing);
    // The command names are also the object names of the actions. A name without an action is
    // passed over.
    const std::pair<const char*, bool> rules[] = {{"doBufCopy", e.Copy},
                                                  {"doBufCut", e.Cut},
                                                  {"doBufPaste", e.Paste},
                                                  {"doBufPopupPaste", e.PopupPaste}};
    for (const auto& [name, on] : rules)
        if (QAction* a = Action(name)) a->setEnabled(on);
}

// Searches the window's children by object name and gives null when there is none, so callers test
// the result.
QAction* TNoteEditorForm::Action(const char* name) const {
    return findChild<QAction*>(QString::fromLatin1(name));
}

void TNoteEditorForm::UpdateZoomActions() {
    const bool playing = FCore->IsPlaying();
    // Playback switches zooming off even where the view models would allow it.
    if (QAction* a = Action("doZoomIn")) a->setEnabled(FViewModels->CanZoomIn() && !playing);
    if (QAction* a = Action("doZoomOut")) a->setEnabled(FViewModels->CanZoomOut() && !playing);
}

// ---------------------------------------------------------------- view

void TNoteEditorForm::SyncScrollBars() {
    // Setting range and value can make the bars emit their change signals; the flag lets a handler
    // tell this from a move by the user.
    FSyncingBars = true;
    auto sync = [](QScrollBar* bar, const TScrollAxis& a) {
        // The value is the first visible position, so the range ends one page early: Maximum 1000
        // with Page 300 gives 0 to 700. A page larger than the maximum gives 0 to 0.
        bar->setRange(0, std::max(0, a.Maximum - a.Page));
        bar->setPageStep(a.Page);
        bar->setSingleStep(a.SmallChange);
        // Must follow setRange, because Qt clips the value to the range in force.
        bar->setValue(a.Position);
        bar->setEnabled(a.Enabled);
    };
    sync(ScrollBarX, FViewModels->X);
    sync(ScrollBarY, FViewModels->Y);
    FSyncingBars = false;
}

// Uses the bitmap as a cache: after 800 columns at scroll 200, a width of 600 at 200 needs no
// work, while a width of 900 or another scroll position renders again. A change of content alone
// goes unnoticed.
void TNoteEditorForm::RenderVisibleRange() {
    const int first = FCore->ViewState().ScrollX, width = FCore->ViewState().VisibleWidth;
    // The back bitmap is rendered again only when the view moved or grew.
    if (first == FRenderedScrollX && width <= FRenderedColumns) return;
    RenderSpectrumColumns(FBackBitmap, FSpectrum, FPaintColors, FCore->Unit(),
                          FCore->HorizontalUnits(), first, width);
    FRenderedScrollX = first;
    FRenderedColumns = width;
}

bool TNoteEditorForm::IsNoteMapVisible() const {
    // isHidden tells the bar's own state, so the map counts as visible even before the window
    // itself is shown.
    return FNoteMapBar && !FNoteMapBar->isHidden();
}

// The bar is shown first, because the rendering gives up while the map is hidden. Hiding
// invalidates the background, so whatever changed in the meantime is picked up at the next
// showing.
void TNoteEditorForm::ShowNoteMap(bool visible) {
    FNoteMapBar->setVisible(visible);
    if (!visible)
        FNoteMapBackgroundValid = false;
    else if (!FNoteMapBackgroundValid)
        RenderNoteMapBackground();
}

bool TNoteEditorForm::IsTimeRulerVisible() const {
    return !TopPanel->isHidden();
}

void TNoteEditorForm::ShowTimeRuler(bool visible) {
    TopPanel->setVisible(visible);
}

void TNoteEditorForm::SetBarGrid(bool on) {
    // The window's switch steers the painting and the core keeps its own, so both are set
    // together.
    FViewSwitches.BarGrid = on;
    FCore->ShowBarGrid(on);
    InvalidateView();
}

void TNoteEditorForm::SetBarsOnTimeLine(bool on) {
    FViewSwitches.BarsOnTimeLine = on;
    FCore->ShowBarsOnTimeLine(on);
    TimeLinePaintBox->update();
}

bool TNoteEditorForm::RunPieceLengthDialog(double& seconds) {
    // AskPieceLength takes the place of the dialog when it is set.
    return AskPieceLength ? AskPieceLength(seconds) : ExecuteEditLengthDialog(seconds);
}

void TNoteEditorForm::PieceLengthChanged() {
    // Matches no rendered position, which gets RenderVisibleRange past its cache test even though
    // the view has not moved.
    FRenderedScrollX = -1;
    RenderVisibleRange();
    InvalidateView();
    RenderNoteMapBackground();
}

// ---------------------------------------------------------------- playback and selection commands

void TNoteEditorForm::ShowTappingTool() {
    SetBarGrid(true);
    RepaintView();
    FTappingRuns->ShowTappingTool([this] { RunTappingTool(this, FSpectrumPresent); });
    Commands().Refresh();
}

void TNoteEditorForm::ShowPlayPosition(int32_t time) {
    // Time 0 leaves the line where it was instead of moving it to the start.
    if (time == 0) return;
    FPlayPositionX = FCore->XAtTime(time);
    FitPlayPositionHeight();
    if (IsNoteMapVisible()) {
        const TNoteMapGeometry map{PositionBarImage->width(), PositionBarImage->height(),
                                   FCore->PieceLength()};
        FNoteMapMarks.PlayX = map.XAtTime(time);
        PositionBarImage->update();
    }
    MainPaintBox->update();
}

void TNoteEditorForm::ShowStartPlayPosition(int32_t time) {
    // The time is kept, not just a pixel position, so the mark can be placed again when the map's
    // width or the piece length changes.
    FStartPlayTime = time;
    InvalidateView();
    PlaceStartPlayMark();
}

void TNoteEditorForm::PlaceStartPlayMark() {
    // With a negative time the mark is left untouched.
    if (FStartPlayTime < 0) return;
    const TNoteMapGeometry map{PositionBarImage->width(), PositionBarImage->height(),
                               FCore->PieceLength()};
    FNoteMapMarks.StartPlayX = map.XAtTime(FStartPlayTime);
    PositionBarImage->update();
}

void TNoteEditorForm::HidePlayPosition() {
    // Negative means no line: PaintNoteArea draws it only from 0 upwards.
    FPlayPositionX = -1;
    FNoteMapMarks.PlayX = -1;
    MainPaintBox->update();
    PositionBarImage->update();
}

// The line ends at the last key or at the edge of the area, whichever comes first: keys taking 440
// pixels in an area of 600 give 440.
void TNoteEditorForm::FitPlayPositionHeight() {
    FPlayPositionHeight =
        std::min(KeyCount * FCore->ViewState().KeyHeight, FCore->NoteAreaHeight());
}
TPlayState TNoteEditorForm::PlayState() const {
    return FPlaybackView->Playback().PlayState;
}
TEditorPlayback& TNoteEditorForm::Playback() const {
    return FPlaybackView->Playback();
}
bool TNoteEditorForm::IsPlaying() const {
    return FCore->IsPlaying();
}

void TNoteEditorForm::PlaybackChanged() {
    // A negative time means there is no position to show. The line is then removed only if it is
    // on display.
    if (const int32_t t = FPlaybackView->PlayPositionTime(); t >= 0)
        ShowPlayPosition(t);
    else if (FPlayPositionX >= 0)
        HidePlayPosition();
    MainPaintBox->update();
    UpdateZoomActions();
    UpdateClipboardActions();
    // The commands are built after the playback driver that calls this and deleted before it,
    // hence the test.
    if (FCommandActions) FCommandActions->BusyStateChanged();
}

void TNoteEditorForm::Stop() {
    Playback().Stop();
}
void TNoteEditorForm::SetSlowSpeed(double percent) {
    Playback().SetSlowSpeed(percent);
}
void TNoteEditorForm::SelectNone() {
    FCore->SelectNone();
}

// ---------------------------------------------------------------- Note Map

void TNoteEditorForm::CreateNoteMapBitmaps() {
    // Made at first need and kept, so a window whose map is never shown does not hold them.
    if (FNoteMapBitmapsCreated) return;
    FNoteMapThumbnail.Resize(FNoteMapWidth, NoteMapHeight);
    FNoteMapPicture.Resize(FNoteMapWidth, NoteMapHeight);
    FNoteMapBitmapsCreated = true;
}

void TNoteEditorForm::RenderNoteMapBackground() {
    if (!FCore->IsInitialised()) return;
    // For a hidden map the background is only marked out of date; ShowNoteMap renders it when the
    // map appears.
    if (!IsNoteMapVisible()) {
        FNoteMapBackgroundValid = false;
        return;
    }
    CreateNoteMapBitmaps();
    ::RenderNoteMapBackground(FNoteMapThumbnail, FSpectrum, FPaintColors, FCore->Unit(),
                              FCore->PieceLength());
    // The layers were built for the former background or piece length and must not be reused.
    FNoteMapLayers.Invalidate();
    // Has to be set before RenderNoteMap, which returns at once while the background is invalid.
    FNoteMapBackgroundValid = true;
    RenderNoteMap();
}

void TNoteEditorForm::RenderNoteMap() {
    if (!IsNoteMapVisible() || !FNoteMapBackgroundValid) return;
    // Drawn by the next paint: a command often asks twice.
    FNoteMapPictureStale = true;
    PositionBarImage->update();
    PlaceNoteMapFrame();
}

void TNoteEditorForm::PlaceNoteMapFrame() {
    if (!IsNoteMapVisible() || !FNoteMapBackgroundValid) return;
    const TNoteMapGeometry map{PositionBarImage->width(), PositionBarImage->height(),
                               FCore->PieceLength()};
    // The frame marks the part of the piece now in view, in the bar's own pixels.
    FNoteMapMarks.Frame = ::PlaceNoteMapFrame(map, GeometryOf(*FCore));
    FNoteMapMarks.FrameShown = true;
    // A wider bar or another piece length moves the mark with its time.
    PlaceStartPlayMark();
    PositionBarImage->update();
}

// ---------------------------------------------------------------- painting

void TNoteEditorForm::PaintNoteArea(TQtCanvas& c, const QRect& clip) {
    if (!FCore->IsInitialised()) return;
    const TViewGeometry g = GeometryOf(*FCore);
    const TNoteAreaPaint p =
        NoteAreaPaintOf(*FCore, g, FPaintColors, FBackBitmap, FViewSwitches.BarGrid,
                        FCore->EditorOptions().ThickNoteBorder);
    ::PaintNoteArea(c, p, clip.left(), clip.top(), clip.left() + clip.width(),
                    clip.top() + clip.height());
    // The corners are sorted and the far edge moved one pixel on: X 50 with width -20 paints from
    // 30 to 51.
    if (FBandShown)
        ::PaintRubberBand(c, FPaintColors, std::min(FBandX, FBandX + FBandW),
                          std::min(FBandY, FBandY + FBandH), std::max(FBandX, FBandX + FBandW) + 1,
                          std::max(FBandY, FBandY + FBandH) + 1);
    // Drawn last, so the line lies over the notes and the band.
    if (FPlayPositionX >= 0) {
        c.SetPenColor(FPaintColors.Sheet.Color(NEColorSheet::PlayingPosition));
        c.SetPenWidth(1);
        c.SetPenStyle(TPenStyle::Solid);
        c.SetPenMode(TPenMode::Copy);
        c.MoveTo(FPlayPositionX, 0);
        c.LineTo(FPlayPositionX, FPlayPositionHeight);
    }
}

void TNoteEditorForm::PaintKeyboard(TQtCanvas& c, const QRect&) {
    if (!FCore->IsInitialised()) return;
    TKeyboardBand band;
    // A band begun on the time line spans every key: the strip leaves it out.
    band.Shown = FBandShown && FCore->EditorMode() == TEditorMode::RubberBand &&
                 !FCore->Band().IsFrom(TBandOrigin::TimeLine);
    band.Top = FBandY;
    band.Height = FBandH;
    ::PaintKeyboard(c, FKeyboardPicture, GeometryOf(*FCore), FPaintColors, PianoPaintBox->width(),
                    PianoPaintBox->height(), band);
}

void TNoteEditorForm::PaintTimeLine(TQtCanvas& c, const QRect&) {
    if (!FCore->IsInitialised()) return;
    const TViewGeometry g = GeometryOf(*FCore);
    TTimeLinePaint p;
    // The record only borrows pointers to the local geometry and to the core's state, which is
    // enough because it is used within this call.
    p.Geometry = &g;
    p.Colors = &FPaintColors;
    p.VisibleBars = &FCore->ViewState().VisibleBars;
    p.Group = &FCore->SelectionGroup();
    p.Width = TimeLinePaintBox->width();
    p.Height = TimeLinePaintBox->height();
    p.BarsOnTimeLine = FViewSwitches.BarsOnTimeLine;
    p.WindowText = ColorOfQColor(palette().color(QPalette::WindowText));
    ::PaintTimeLine(c, p);
}

void TNoteEditorForm::PaintNoteMap(TQtCanvas& c, const QRect&) {
    const int w = PositionBarImage->width(), h = PositionBarImage->height();
    // With no valid background or no bitmap yet, the bar is filled with the button colour.
    if (!FNoteMapBackgroundValid || FNoteMapPicture.Width() == 0) {
        c.SetBrushColor(FButtonFace);
        c.SetBrushStyle(TBrushStyle::Solid);
        c.FillRect(0, 0, w, h);
        return;
    }
    if (FNoteMapPictureStale && !FNoteMapDrawnOnce) {
        // Set before the size test, so the paint asked for by the timer does not wait again but
        // goes on to render.
        FNoteMapDrawnOnce = true;
        // A large piece's first picture waits for the rest of the window to be shown: drawing
        // it takes a while, and until it is right the map shows nothing.
        if (FDoc->Notes->NoteCount() >= DeferredNoteMapNotes) {
            // A zero delay lets the event loop deal with what is pending first. Passing the window
            // as context drops the call if the window is destroyed before then.
            QTimer::singleShot(0, this, [this] { PositionBarImage->update(); });
            c.SetBrushColor(FButtonFace);
            c.SetBrushStyle(TBrushStyle::Solid);
            c.FillRect(0, 0, w, h);
            return;
        }
    }
    if (FNoteMapPictureStale) {
        // The picture is rendered at most once for each change; a paint that only moves marks
        // reuses it.
        FNoteMapPictureStale = false;
        FNoteMapLayers.Render(FNoteMapPicture, FNoteMapThumbnail, *FDoc->Notes,
                              &FCore->SelectionGroup(), FPaintColors, FDoc->Properties->Tracks,
                              FCore->PieceLength(), FCore->NoteMapChanges());
    }
    c.StretchImage(FNoteMapPicture, 0, 0, FNoteMapPicture.Width(), FNoteMapPicture.Height(), 0, 0,
                   w, h);
    // The marks are placed in the bar's own pixels, so they are drawn after the stretch and are
    // not scaled with the picture.
    PaintNoteMapMarks(c, FNoteMapMarks, FPaintColors, h);
}

// ---------------------------------------------------------------- opening

TMDIChild* OpenNoteEditor(const TPtr<TNEData>& document) {
    if (!document) throw std::runtime_error("Internal error. No data.");
    if (document->Window) throw std::runtime_error("Window is already opened on this data.");
    // If InitEditor throws, no caller has the window yet, so it is deleted here; its destructor
    // takes it off the list of open editors and ends its registrations.
    auto* window = new TNoteEditorForm(document);
    try {
        window->InitEditor();
    } catch (...) {
        delete window;
        throw;
    }
    return window;
}
