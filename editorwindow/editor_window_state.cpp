// The note-editor window's stored state: the view options in and out (and the icon size and
// colours they set), and the stored layouts of its tool bars, track panel and placement.

#include "editorwindow/note_editor_window.h"

#include <QDockWidget>
#include <QMdiSubWindow>
#include <QSpinBox>
#include <QToolBar>

#include "core/registry_store.h"
#include "editorwindow/colors_dialog.h"
#include "editorwindow/editor_actions.h"
#include "editorwindow/editor_art.h"
#include "editorwindow/track_panel.h"
#include "noteeditor/editor_playback.h"
#include "platform/registry.h"

namespace {

// Joins a subkey to the program's registry key with one backslash, so the subkey is given without
// a leading one.
std::string KeyPath(const char* sub) {
    return std::string(ProgramRegistryKey) + "\\" + sub;
}

} // namespace

// ---------------------------------------------------------------- initialisation and options

void TNoteEditorForm::InitEditor() {
    // The core comes first, because the steps below read their options from it.
    FCore->InitEditor();
    // The rows exist from the start; the options and colours below refresh them.
    FTrackPanel->Build();
    // This replaces FViewSwitches as a whole, so ApplyLargeIcons, which writes its LargeIcons
    // field, has to follow it. The action states come last, once the view model is up to date.
    LoadViewOptions();
    ApplyLargeIcons();
    FViewModels->Update();
    UpdateZoomActions();
    UpdateClipboardActions();
}

// Copies the option block into FViewSwitches and hands each switch to the object that acts on it.
// StoreViewOptions goes the opposite way, so a new option needs a line in both unless
// FViewSwitches itself holds its current value.
void TNoteEditorForm::LoadViewOptions() {
    // The leading :: picks the free function. Inside the class the plain name would find this
    // method, which takes no argument.
    FViewSwitches = ::LoadViewOptions(FCore->EditorOptions());
    Playback().SetLoop(FViewSwitches.LoopPlayback);
    Playback().SetSlowSpeed(FViewSwitches.SlowSpeed);
    // The command actions may not exist yet, and neither may their spin box; the speed then
    // reaches the playback alone.
    if (QSpinBox* spin = FCommandActions ? FCommandActions->SlowPlaybackSpin() : nullptr)
        spin->setValue(static_cast<int>(FViewSwitches.SlowSpeed));
    FCore->SetSelectionMode(FViewSwitches.SelectionMode);
    FCore->ShowBarGrid(FViewSwitches.BarGrid);
    FCore->ShowBarsOnTimeLine(FViewSwitches.BarsOnTimeLine);
    SetHideEmptyTracks(FViewSwitches.HideEmptyTracks);
    FTrackEditor->setVisible(FViewSwitches.ShowTrackEditor);
    ShowNoteMap(FViewSwitches.ShowNoteMap);
    ShowTimeRuler(FViewSwitches.ShowTimeRuler);
    // The colours come last because they depend on the switches loaded above and redraw the view
    // with all of them in force.
    ApplyColors();
}

// Collects the switches whose current state lives in the core, the playback or the widgets. The
// rest, such as BarGrid and HideEmptyTracks, are stored as FViewSwitches holds them, so code that
// changes one of those must also change it there.
void TNoteEditorForm::StoreViewOptions() {
    FViewSwitches.SelectionMode = FCore->SelectionMode();
    FViewSwitches.LoopPlayback = Playback().Loop;
    FViewSwitches.SlowSpeed = Playback().SlowSpeed;
    // isHidden tells whether the panel itself was hidden. isVisible would also be false while the
    // window around it is not shown, and would store an open panel as closed.
    FViewSwitches.ShowTrackEditor = !FTrackEditor->isHidden();
    FViewSwitches.ShowNoteMap = IsNoteMapVisible();
    FViewSwitches.ShowTimeRuler = IsTimeRulerVisible();
    ::StoreViewOptions(FViewSwitches, FCore->EditorOptions());
}

void TNoteEditorForm::ApplyLargeIcons() {
    // The option block is the switch: the options dialog changes it and then tells every editor.
    FViewSwitches.LargeIcons = FCore->EditorOptions().LargeIcons;
    const int size = FViewSwitches.LargeIcons ? EditorLargeIconSize : EditorSmallIconSize;
    // The Note Map bar carries the map's surface and no icon buttons, so the icon size does not
    // concern it.
    for (QToolBar* bar : findChildren<QToolBar*>())
        if (bar != FNoteMapBar) bar->setIconSize(QSize(size, size));
    InvalidateView();
}

void TNoteEditorForm::ApplyColors() {
    // The colour scheme of the editor plug-in comes with the colours dialog; until then the
    // built-in scheme.
    FPaintColors = SelectColorSheet(CurrentColorStructure(),
                                    FSpectrumPresent && FViewSwitches.SpectrumShown, FButtonFace);
    FDoc->Properties->DefaultTrackColor = FPaintColors.DefaultTrackColor;
    // The panel may still be missing when the colours are applied; the rest of the method does not
    // need it.
    if (FTrackPanel) {
        FTrackPanel->SetDefaultTrackColor(FPaintColors.DefaultTrackColor);
        FTrackPanel->ShowRows();
    }
    // No real scroll position is -1, so the range drawn in the old colours cannot pass for
    // current. The reset has to come before RenderVisibleRange.
    FRenderedScrollX = -1;
    RenderVisibleRange();
    InvalidateView();
    RenderNoteMapBackground();
}

// ---------------------------------------------------------------- stored layouts

void TNoteEditorForm::showEvent(QShowEvent* event) {
    TMDIChild::showEvent(event);
    // The layout is restored at the first show only; doing it again at a later one would undo what
    // the user has moved since. The flag is set before the call, so a show event raised during the
    // restore cannot start a second one.
    if (!FLayoutRestored) {
        FLayoutRestored = true;
        RestoreLayout();
    }
}

// Applies the stored layout in layers. restoreState places the bars and docks, then the single
// values of the second key go over it, so for the track panel's side, visibility and size they
// have the last word. A key that does not open and a value that does not exist leave that part as
// it is.
void TNoteEditorForm::RestoreLayout() {
    platform::TRegistryStore& store = platform::Registry();
    try {
        if (auto key = store.OpenKey(KeyPath("NE Toolbar"), false);
            key && key->ValueExists("Layout")) {
            const std::vector<uint8_t> bytes = key->ReadBinaryData("Layout");
            // restoreState matches bars and docks by object name and changes nothing if the data
            // does not fit, so the bytes need no check here.
            restoreState(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                    static_cast<qsizetype>(bytes.size())));
        }
        if (auto key = store.OpenKey(KeyPath("NE Main Window"), false)) {
            if (key->ValueExists("TrackEditorParent")) {
                const std::string parent = key->ReadString("TrackEditorParent");
                const int type = key->ValueExists("TrackEditorDockType")
                                     ? key->ReadInteger("TrackEditorDockType")
                                     : 1;
                // Only this text means docked; with any other the panel floats.
                if (parent == "dxDockSite") {
                    FTrackEditor->setFloating(false);
                    // The number is Qt's own area value: 2 docks the panel at the right, and
                    // everything else, such as 1, 0 or 4, at the left. A missing value counts as
                    // 1, which is left.
                    addDockWidget(type == Qt::RightDockWidgetArea ? Qt::RightDockWidgetArea
                                                                  : Qt::LeftDockWidgetArea,
                                  FTrackEditor);
                } else {
                    FTrackEditor->setFloating(true);
                }
            }
            // The track colours' dialog shares the program's custom colours.
            if (key->ValueExists("ColorDialog.CustomColors"))
                SetColorDialogCustomColors(key->ReadString("ColorDialog.CustomColors"));
            if (key->ValueExists("dxTrackEditorDockPanel.Visible"))
                FTrackEditor->setVisible(key->ReadInteger("dxTrackEditorDockPanel.Visible") != 0);
            if (key->ValueExists("dxTrackEditorDockPanel.Width") &&
                key->ValueExists("dxTrackEditorDockPanel.Height"))
                FTrackEditor->resize(key->ReadInteger("dxTrackEditorDockPanel.Width"),
                                     key->ReadInteger("dxTrackEditorDockPanel.Height"));
            if (QMdiSubWindow* sub = SubWindow();
                sub && key->ValueExists("Width") && key->ValueExists("Height")) {
                const QRect r(key->ReadInteger("Left"), key->ReadInteger("Top"),
                              key->ReadInteger("Width"), key->ReadInteger("Height"));
                // A size below the window's minimum in either direction is passed over together
                // with its position. With a minimum of 300 by 200, a stored 160 by 30 leaves the
                // window where it is.
                if (r.width() >= minimumWidth() && r.height() >= minimumHeight())
                    sub->setGeometry(r);
            }
        }
    } catch (const platform::TRegistryError& e) {
        // A damaged stored layout leaves the window as it is built.
        ReportInternalError(e.Message());
    }
}

// Writes what RestoreLayout reads, so value names and meanings must change in both together. A
// registry error ends the writing and is reported, not passed on; values written before it stay.
void TNoteEditorForm::StoreLayout() {
    platform::TRegistryStore& store = platform::Registry();
    try {
        if (auto key = store.OpenKey(KeyPath("NE Toolbar"), true)) {
            const QByteArray state = saveState();
            key->WriteBinaryData("Layout", std::vector<uint8_t>(state.begin(), state.end()));
        }
        if (auto key = store.OpenKey(KeyPath("NE Main Window"), true)) {
            const bool floating = FTrackEditor->isFloating();
            key->WriteString("TrackEditorParent", floating ? "" : "dxDockSite");
            // A docked panel stores 1 for left or 2 for right, the values RestoreLayout compares
            // with; a floating one stores 0.
            key->WriteInteger("TrackEditorDockType",
                              floating ? 0 : static_cast<int32_t>(dockWidgetArea(FTrackEditor)));
            // The position is relative to the window when docked and to the screen when floating.
            // RestoreLayout takes back the width and height alone.
            const QRect t = FTrackEditor->geometry();
            key->WriteInteger("dxTrackEditorDockPanel.Left", t.left());
            key->WriteInteger("dxTrackEditorDockPanel.Top", t.top());
            key->WriteInteger("dxTrackEditorDockPanel.Width", t.width());
            key->WriteInteger("dxTrackEditorDockPanel.Height", t.height());
            key->WriteInteger("dxTrackEditorDockPanel.Visible", FTrackEditor->isHidden() ? 0 : 1);
            key->WriteInteger("dxTrackEditorDockPanel.AutoHide", 0);
            key->WriteString("ColorDialog.CustomColors", ColorDialogCustomColorsText());
            key->WriteInteger("ColorDialog.Options", 0); // the track colours use the plain dialog
            // Without an MDI subwindow around the editor there is no placement to store, and the
            // values from an earlier time stay in the key.
            if (QMdiSubWindow* sub = SubWindow()) {
                const QRect r = sub->geometry();
                key->WriteInteger("Left", r.left());
                key->WriteInteger("Top", r.top());
                key->WriteInteger("Width", r.width());
                key->WriteInteger("Height", r.height());
            }
        }
    } catch (const platform::TRegistryError& e) {
        ReportInternalError(e.Message());
    }
}
