/*
 * Keeps a scrolling list of track rows in step with the track editor. A row displays the state
 * given to its Show and reports clicks through signals and actions; the panel turns these into
 * calls on FTracks, asking for a colour or a name first where one is needed. Rebuild fits the
 * number of rows to the track list and then fills them through ShowRows, while Refresh recounts
 * the statistics and fills the rows that exist. The rows refer to the panel's image list rather
 * than copying it, so that list must outlive them.
 */
#include "editorwindow/track_panel.h"

#include <QAbstractButton>
#include <QAction>
#include <QColorDialog>
#include <QContextMenuEvent>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/input_string_dialog.h"
#include "controls/color_combo.h"
#include "core/note_container.h"
#include "editorwindow/editor_art.h"
#include "noteeditor/note_editor.h"
#include "platform/qt/widget_text.h"

namespace {

// The six toggle pictures: mute, hide and select, then the same for a part of the notes.
std::vector<QIcon> MakeImages() {
    std::vector<QIcon> images;
    for (int i = 0; i < 6; ++i)
        images.push_back(TrackToggleImage(i));
    return images;
}

QPixmap Swatch(uint32_t color) {
    QPixmap pixmap(20, 20);
    pixmap.fill(ColorFromValue(color));
    QPainter p(&pixmap);
    p.setPen(Qt::black);
    // With a one-pixel pen drawRect reaches one pixel past the given size, so 19 puts the right
    // and bottom edges on the last pixel of the 20.
    p.drawRect(0, 0, 19, 19);
    return pixmap;
}

// The window a question from the panel belongs to: the editor's, also while the panel floats
// in a window of its own, so that the editor window is the active one again when it has gone.
QWidget* QuestionOwner(QWidget* panel) {
    for (QWidget* w = panel; w; w = w->parentWidget())
        if (auto* dock = qobject_cast<QDockWidget*>(w); dock && dock->parentWidget())
            return dock->parentWidget()->window();
    // Reached when no dock with a parent encloses the panel, for instance when it is shown by
    // itself.
    return panel->window();
}

} // namespace

// The image vector is held by reference and must outlive the row. The track number is fixed for
// the row's life, and its signals carry it.
TTrackRow::TTrackRow(int track, const std::vector<QIcon>& images, QWidget* parent)
    : QWidget(parent), FTrack(track), FImages(images) {
    setObjectName(QStringLiteral("TrackRow%1").arg(track));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ToolBar = new QToolBar(this);
    ToolBar->setIconSize(QSize(16, 16));
    QFont bold = ToolBar->font();
    bold.setBold(true);
    ToolBar->setFont(bold);
    layout->addWidget(ToolBar);

    NumLabel = new QLabel(QString::number(track), ToolBar);
    NumLabel->setFixedWidth(24);
    NumLabel->setAlignment(Qt::AlignCenter);
    ToolBar->addWidget(NumLabel);
    ColorButton = new QToolButton(ToolBar);
    ColorButton->setFixedSize(24, 24);
    ColorButton->setIconSize(QSize(20, 20));
    ColorButton->setToolTip("Click to change color");
    ToolBar->addWidget(ColorButton);
    ToolBar->addSeparator();
    NameLabel = new QLabel(ToolBar);
    // 115 pixels until the row has its width; then whatever the row leaves (see resizeEvent).
    NameLabel->setFixedWidth(115);
    // A QLabel has no clicked signal, so the click that starts a rename is picked up in
    // eventFilter.
    NameLabel->installEventFilter(this);
    ToolBar->addWidget(NameLabel);
    TrackNameButton = new QToolButton(ToolBar);
    TrackNameButton->setText("...");
    ToolBar->addWidget(TrackNameButton);
    ToolBar->addSeparator();

    doToggleMute = new QAction(images[MuteImage], "Mute Track", this);
    doToggleVisibility = new QAction(images[HideImage], "Hide Track", this);
    doToggleSelection = new QAction(images[SelectImage], "Select Track", this);
    doToggleMute->setToolTip("Mute Track");
    doToggleVisibility->setToolTip("Toggle Track Visibility");
    doToggleSelection->setToolTip("Toggle Track Selection");
    for (QAction* a : {doToggleMute, doToggleVisibility, doToggleSelection}) {
        a->setCheckable(true);
        ToolBar->addAction(a);
        // Tab reaches the toggles as it reaches the row's other buttons; a click leaves the
        // keyboard where it was.
        if (QWidget* button = ToolBar->widgetForAction(a)) button->setFocusPolicy(Qt::TabFocus);
    }
    // Finds the buttons the tool bar made for the toggle actions too, so it has to run after the
    // last one is added.
    for (QAbstractButton* b : ToolBar->findChildren<QAbstractButton*>())
        b->installEventFilter(this);
    // Not placed on the tool bar: the panel's context menu copies its enabled state and triggers
    // it.
    doDelete = new QAction("Delete Track", this);
    doDelete->setToolTip("Delete Track");

    connect(ColorButton, &QToolButton::clicked, this, [this] { emit ColorClicked(FTrack); });
    connect(TrackNameButton, &QToolButton::clicked, this, [this] { emit RenameClicked(FTrack); });
}

// setChecked emits toggled but not triggered, and the panel listens to triggered, so showing a
// state does not come back as a command to the track editor. The image indexes are used unchecked
// and must lie in 0 to 5. The stored state later supplies the starting colour and name for the
// panel's questions.
void TTrackRow::Show(const TTrackRowState& s) {
    FState = s;
    NameLabel->setText(FromEightBitText(s.Name));
    setToolTip(QString::fromStdString(s.Hint));
    setVisible(s.Visible);
    doToggleMute->setEnabled(s.TogglesEnabled);
    doToggleVisibility->setEnabled(s.TogglesEnabled);
    doToggleSelection->setEnabled(s.TogglesEnabled && s.SelectEnabled);
    doToggleMute->setChecked(s.Muted);
    doToggleVisibility->setChecked(s.Hidden);
    doToggleSelection->setChecked(s.Selected);
    doToggleMute->setIcon(FImages[s.MuteImageIndex]);
    doToggleVisibility->setIcon(FImages[s.HideImageIndex]);
    doToggleSelection->setIcon(FImages[s.SelectImageIndex]);
    doDelete->setEnabled(s.DeleteEnabled);
    ColorButton->setIcon(Swatch(s.Color));
}

void TTrackRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The name gets the row's width less everything else on the tool bar, so a long name is cut
    // and the toggles never fold away behind the bar's extension button.
    const int others = ToolBar->sizeHint().width() - NameLabel->width();
    // With a bar hint of 300 and a label of 115 the rest takes 185: a row of 400 gives the name
    // 215, and a row of 190 would leave 5, which is raised to 20. Changing the label moves the
    // hint by the same amount, so repeated resizing does not drift.
    NameLabel->setFixedWidth(std::max(MinimumNameWidth, width() - others));
}

void TTrackRow::contextMenuEvent(QContextMenuEvent* event) {
    emit ContextMenuWanted(FTrack, event->globalPos());
    // An accepted event stops here; passed on, it would reach the panel's own handler and open the
    // menu again with no row bound.
    event->accept();
}

bool TTrackRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == NameLabel && event->type() == QEvent::MouseButtonRelease)
        emit RenameClicked(FTrack);
    // A button reached by Tab presses with Space and Return, which would otherwise start
    // playback or do nothing.
    const QEvent::Type type = event->type();
    if (auto* button = qobject_cast<QAbstractButton*>(watched);
        button && (type == QEvent::ShortcutOverride || type == QEvent::KeyPress)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool space = key->key() == Qt::Key_Space;
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // The keypad flag is masked out so that the keypad's Enter counts as well, while a
        // combination such as Ctrl+Space goes on to the base class.
        if ((space || enter) && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (type == QEvent::ShortcutOverride) {
                // Accepting the override makes Qt deliver the key as an ordinary KeyPress instead
                // of firing a shortcut bound to it.
                key->accept();
                return true;
            }
            // Space is left to the button, which handles it itself; Return has to be turned into a
            // click here.
            if (enter) {
                if (button->isEnabled()) button->click();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// FRows starts with one null entry so that track numbers, which begin at 1, index it directly and
// RowCount starts at 0.
TTrackPanel::TTrackPanel(TTrackEditor& tracks, QWidget* parent)
    : QScrollArea(parent), FTracks(tracks), FRows(1, nullptr), FImages(MakeImages()) {
    setObjectName("TrackEditorScrollBox");
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    FContainer = new QWidget(this);
    FLayout = new QVBoxLayout(FContainer);
    FLayout->setContentsMargins(0, 1, 0, 0);
    FLayout->setSpacing(0);
    // The stretch stays the last layout item and packs the rows at the top; MakeRow inserts just
    // before it.
    FLayout->addStretch();
    setWidget(FContainer);

    NewTrackAction = new QAction("New Track", this);
    PopupMenu = new QMenu(this);
    dxSelectTrackButton = PopupMenu->addAction("Select Track");
    dxMuteTrackButton = PopupMenu->addAction("Mute Track");
    dxHideTrackButton = PopupMenu->addAction("Hide Track");
    PopupMenu->addSeparator();
    dxDeleteTrackButton = PopupMenu->addAction("Delete Track");
    FNewTrackItem = NewTrackAction;
    PopupMenu->addAction(NewTrackAction);
    for (QAction* a : {dxSelectTrackButton, dxMuteTrackButton, dxHideTrackButton})
        a->setCheckable(true);
    // These items need a row to act on, so they stay disabled except while ShowContextMenu has one
    // bound.
    for (QAction* a :
         {dxSelectTrackButton, dxMuteTrackButton, dxHideTrackButton, dxDeleteTrackButton})
        a->setEnabled(false);

    connect(NewTrackAction, &QAction::triggered, this, [this] { FTracks.NewTrack(); });
    {
        // A row of this style and font, measured once: the panel asks for its width.
        TTrackRow probe(0, FImages, nullptr);
        // The probe is never shown or resized, so its name label still has the initial 115 pixels
        // and the width depends on no track's name.
        FRowWidth = probe.sizeHint().width();
    }

    ChooseColor = [this](uint32_t& color) {
        const QColor chosen = QColorDialog::getColor(ColorFromValue(color), QuestionOwner(this));
        // Cancelling the dialog yields an invalid colour; the caller's value is then left as it
        // was.
        if (!chosen.isValid()) return false;
        color = ValueFromColor(chosen);
        return true;
    };
    AskTrackName = [](std::string& name) {
        return ExecuteInputStringDialog("Set Track Name", "Track Name:", name,
                                        TTrackRow::HelpContextNumber, TInputTextKind::EightBit);
    };
}

// May be called again: the same New Track action changes nothing, and a Hide Empty Tracks action
// is taken only once. The new item goes in before the old one is removed, because the old one
// marks the position.
void TTrackPanel::UseCommands(QAction* newTrack, QAction* hideEmptyTracks) {
    if (newTrack && newTrack != FNewTrackItem) {
        PopupMenu->insertAction(FNewTrackItem, newTrack);
        PopupMenu->removeAction(FNewTrackItem);
        FNewTrackItem = newTrack;
    }
    if (hideEmptyTracks && !HideEmptyTracksAction) {
        PopupMenu->addSeparator();
        PopupMenu->addAction(hideEmptyTracks);
        HideEmptyTracksAction = hideEmptyTracks;
    }
}

// Room for the vertical scroll bar is always included, since the horizontal one is off and a row
// cut by its appearance could not be scrolled into view.
QSize TTrackPanel::sizeHint() const {
    const int width = FRowWidth + verticalScrollBar()->sizeHint().width() + 2 * frameWidth();
    return {width, QScrollArea::sizeHint().height()};
}

// FRows must already reach this track, as Rebuild ensures by resizing first. The container owns
// the row, and the handlers capture the number by value.
void TTrackPanel::MakeRow(int track) {
    auto* row = new TTrackRow(track, FImages, FContainer);
    FLayout->insertWidget(FLayout->count() - 1, row);
    FRows[static_cast<std::size_t>(track)] = row;
    connect(row->doToggleSelection, &QAction::triggered, this,
            [this, track] { FTracks.ToggleSelect(track); });
    connect(row->doToggleMute, &QAction::triggered, this,
            [this, track] { FTracks.ToggleMute(track); });
    connect(row->doToggleVisibility, &QAction::triggered, this,
            [this, track] { FTracks.ToggleHide(track); });
    connect(row->doDelete, &QAction::triggered, this,
            [this, track] { FTracks.DeleteTrack(track); });
    connect(row, &TTrackRow::ColorClicked, this, &TTrackPanel::PickColor);
    connect(row, &TTrackRow::RenameClicked, this, &TTrackPanel::Rename);
    connect(row, &TTrackRow::ContextMenuWanted, this, &TTrackPanel::ShowContextMenu);
}

void TTrackPanel::Rebuild() {
    const int rows = FTracks.Rebuild(false);
    // One more than the track count because of the null entry 0. For 5 tracks this is 6: a list of
    // 8 entries loses rows 7 and 6, and a list of 4 gains rows 4 and 5. Even with no tracks entry
    // 0 stays, so the loop below does not meet the null.
    const std::size_t wanted = static_cast<std::size_t>(rows) + 1;
    while (FRows.size() > wanted) {
        // The row may be deleting itself (its Delete Track ran this rebuild): it goes later.
        TTrackRow* row = FRows.back();
        // deleteLater acts only once control is back in the event loop, so the row is hidden at
        // once.
        row->hide();
        FLayout->removeWidget(row);
        row->deleteLater();
        FRows.pop_back();
    }
    const std::size_t from = FRows.size();
    FRows.resize(wanted, nullptr);
    for (std::size_t track = from; track < wanted; ++track)
        MakeRow(static_cast<int>(track));
    // The editor's rebuild has just counted the notes: one walk over them is enough.
    ShowRows();
}

void TTrackPanel::Refresh() {
    FTracks.UpdateStatisticsFromChanges();
    ShowRows();
}

void TTrackPanel::ShowRows() {
    // Differing sizes mean tracks were added or removed since the last count, so the figures are
    // counted again before use.
    if (FTracks.Statistics.size() != FTracks.Editor.Notes().Tracks.size())
        FTracks.UpdateStatisticsFromChanges();
    const std::vector<TTrackRowState> states = FTracks.Rows(FDefaultColor);
    // A state whose track has no row yet is skipped; the next Rebuild makes that row.
    for (const TTrackRowState& s : states)
        if (TTrackRow* row = Row(s.Number)) row->Show(s);
}

void TTrackPanel::SetRowsEnabled(bool enabled) {
    for (TTrackRow* row : FRows)
        if (row) row->ToolBar->setEnabled(enabled);
    setEnabled(enabled);
}

// The sign is tested before the cast, which would turn a negative number into a huge index. Track
// 0 and numbers past the end give null, so callers must check.
TTrackRow* TTrackPanel::Row(int track) const {
    return track > 0 && static_cast<std::size_t>(track) < FRows.size()
               ? FRows[static_cast<std::size_t>(track)]
               : nullptr;
}

// The question may run an event loop in which a rebuild drops the row, so after it only the track
// number is used, not the row pointer. A cancelled question changes nothing.
void TTrackPanel::PickColor(int track) {
    TTrackRow* row = Row(track);
    if (!row || !ChooseColor) return;
    uint32_t color = row->State().Color;
    if (!ChooseColor(color)) return;
    FTracks.SetTrackColor(track, color, FDefaultColor);
    Refresh();
    if (ColorsChanged) ColorsChanged();
}

// Starts from the name last shown and, as in PickColor, leaves the row pointer alone after the
// question. The label itself changes at the next ShowRows.
void TTrackPanel::Rename(int track) {
    TTrackRow* row = Row(track);
    if (!row || !AskTrackName) return;
    std::string name = row->State().Name;
    if (AskTrackName(name)) FTracks.RenameTrack(track, name);
}

void TTrackPanel::ShowContextMenu(int track, const QPoint& globalPos) {
    TTrackRow* row = Row(track);
    if (!row) return;
    const std::pair<QAction*, QAction*> bound[] = {{dxSelectTrackButton, row->doToggleSelection},
                                                   {dxMuteTrackButton, row->doToggleMute},
                                                   {dxHideTrackButton, row->doToggleVisibility},
                                                   {dxDeleteTrackButton, row->doDelete}};
    // Kept so the links can be cut after the menu closes; otherwise a later opening on another row
    // would act on both rows.
    std::vector<QMetaObject::Connection> links;
    for (const auto& [item, action] : bound) {
        item->setEnabled(action->isEnabled());
        item->setChecked(action->isChecked());
        // The item takes over the row action's check state, and triggering that action runs the
        // same path as a click on the row's button. With the action as context, the link also ends
        // if the action is destroyed.
        links.push_back(
            connect(item, &QAction::triggered, action, [action] { action->trigger(); }));
    }
    // Delete Track may run a rebuild that drops this very row while the menu is open, so the code
    // after this call touches the menu items and links but not the row or its actions.
    PopupMenu->exec(globalPos);
    for (const auto& link : links)
        disconnect(link);
    for (const auto& [item, action] : bound)
        item->setEnabled(false);
}

// Handles clicks outside the rows; the four row items are disabled then, which leaves New Track
// and, once supplied, the hide-empty switch.
void TTrackPanel::contextMenuEvent(QContextMenuEvent* event) {
    PopupMenu->exec(event->globalPos());
    event->accept();
}
