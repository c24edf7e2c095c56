/*
 * Shows a colour scheme as a two-column table of labels and swatches, with a combo laid over the
 * current row's swatch and a contrast slider for the spectrum. FEditor and the preset frame work
 * on the same FLive scheme. A choice in the combo, the default button or a preset goes through
 * FEditor, after which ShowCurrentColor copies the state back into the widgets. Run calls Prime
 * before exec, because Prime opens FEditor and fills the rows.
 */
#include "noteeditor/qt/colors_dialog.h"

#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/preset_frame.h"
#include "controls/color_combo.h"
#include "noteeditor/editor_plugin.h"

namespace {
constexpr int ColorRole = Qt::UserRole + 1;
constexpr int ColorColumnWidth = 144;
}  // namespace

void TColorCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QVariant value = index.data(ColorRole);
    // Cells without a stored colour get the standard item painting.
    if (!value.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QRect r = option.rect.adjusted(4, 4, -4, -4);
    painter->save();
    painter->setPen(Qt::black);
    painter->setBrush(ColorFromValue(value.toUInt()));
    // drawRect with a one-pixel pen covers one pixel more than the given size, so the rectangle
    // shrinks by one to stay inside r.
    painter->drawRect(r.adjusted(0, 0, -1, -1));
    painter->restore();
}

// FEditor is built over FLive, so FLive must be declared before it in the class. A null live
// selects the current scheme, an empty broadcast the update of all editors.
TNEColors::TNEColors(QWidget* owner, NEColorStructure* live, std::function<void()> broadcast)
    : TGenOptions(owner),
      FLive(live ? *live : CurrentColorStructure()),
      FEditor(FLive, broadcast ? std::move(broadcast) : std::function<void()>(ApplyColorsToAllEditors)) {
    setFixedSize(484, 362);
    SetHelpContext(HelpContextNumber);
    setWindowTitle("Sonavera Editor Colors");

    auto* layout = new QHBoxLayout(Body());
    ColorGrid = new QTableWidget(TColorSchemeEditor::RowCount, 2, Body());
    ColorGrid->setObjectName("ColorGrid");
    ColorGrid->horizontalHeader()->hide();
    ColorGrid->verticalHeader()->hide();
    ColorGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    ColorGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    ColorGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ColorGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ColorGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ColorGrid->setItemDelegateForColumn(1, new TColorCellDelegate(ColorGrid));
    layout->addWidget(ColorGrid, 1);

    // The combo lies over the current row's colour cell.
    ColorCombo = new TColorCombo(ColorGrid->viewport());
    ColorCombo->setObjectName("ColorCombo");
    ColorCombo->setMaxVisibleItems(7);
    ColorCombo->hide();

    ContrastGBox = new QGroupBox("Contrast ", Body());
    auto* contrastLayout = new QVBoxLayout(ContrastGBox);
    ContrastBar = new QSlider(Qt::Vertical, ContrastGBox);
    ContrastBar->setObjectName("ContrastBar");
    ContrastBar->setRange(MinContrast, MaxContrast);
    ContrastBar->setPageStep(4);
    ContrastBar->setTickPosition(QSlider::TicksBothSides);
    ContrastBar->setTickInterval(2);
    ContrastBar->setInvertedAppearance(true);  // the smallest value at the top
    contrastLayout->addWidget(ContrastBar);
    layout->addWidget(ContrastGBox);

    Presets->SetPresetObject(&FLive);
    Presets->SetFolder("/Cantabel/Tavo MIDI Editor 1.32/NE Color Scheme");
    Presets->SetExtension("vqec");
    Presets->SetDescription("Quor Note Editor Color Preset");
    Presets->SetOnUpdate([this](TPresetFrame&) { PresetFrameUpdate(); });

    connect(ColorCombo, &TColorCombo::Select, this, &TNEColors::ColorComboSelect);
    connect(ContrastBar, &QSlider::valueChanged, this, &TNEColors::ContrastBarChange);
    connect(ColorGrid, &QTableWidget::currentCellChanged, this, [this] { ShowCurrentColor(); });
    connect(ColorGrid->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { PlaceCombo(); });
    ColorGrid->viewport()->installEventFilter(this);
}

int TNEColors::Run(bool spectrumMode) {
    Prime(spectrumMode);
    return exec();
}

void TNEColors::Prime(bool spectrumMode) {
    FEditor.Open(spectrumMode);
    // The table stays silent while it is emptied and refilled, so ShowCurrentColor does not run on
    // half-built rows; the call at the end does that work once.
    const QSignalBlocker block(ColorGrid);
    ColorGrid->clearContents();
    // Rows take the combo's preferred height, since PlaceCombo stretches it over one cell.
    ColorGrid->verticalHeader()->setDefaultSectionSize(ColorCombo->sizeHint().height());
    for (int row = 0; row < TColorSchemeEditor::RowCount; ++row) {
        ColorGrid->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(FEditor.RowLabel(row))));
        auto* cell = new QTableWidgetItem;
        cell->setData(ColorRole, FEditor.ColorOfRow(row));
        ColorGrid->setItem(row, 1, cell);
    }
    setWindowTitle(QString::fromStdString(FEditor.Caption()));
    ContrastGBox->setVisible(spectrumMode);
    ContrastGBox->setEnabled(spectrumMode);
    ContrastBar->setEnabled(spectrumMode);
    ColorGrid->setColumnWidth(1, ColorColumnWidth);
    // The labels take what the colour column leaves: a viewport 300 wide gives them 156.
    ColorGrid->setColumnWidth(0, std::max(0, ColorGrid->viewport()->width() - ColorColumnWidth));
    if (ColorGrid->currentRow() < 0) ColorGrid->setCurrentCell(0, 0);
    Presets->ClearPresetName();
    ShowCurrentColor();
}

// Without a current row the table reports -1, which counts as the first row.
int TNEColors::CurrentRow() const { return std::max(0, ColorGrid->currentRow()); }

void TNEColors::SelectRow(int row) { ColorGrid->setCurrentCell(row, 0); }

void TNEColors::ShowCurrentColor() {
    const int row = CurrentRow();
    {
        const QSignalBlocker block(ColorCombo);
        ColorCombo->SetSelectedColor(FEditor.ColorOfRow(row));
    }
    // Defaults and presets can change more than the current row, so the swatches of all rows are
    // read again.
    for (int r = 0; r < TColorSchemeEditor::RowCount; ++r)
        if (QTableWidgetItem* cell = ColorGrid->item(r, 1)) cell->setData(ColorRole, FEditor.ColorOfRow(r));
    if (FEditor.SpectrumMode()) {
        // Without the block, a changed value would run ContrastBarChange, which clears the name of
        // a preset just loaded.
        const QSignalBlocker block(ContrastBar);
        ContrastBar->setValue(FEditor.Contrast());
    }
    PlaceCombo();
    ColorGrid->viewport()->update();
}

void TNEColors::PlaceCombo() {
    QTableWidgetItem* cell = ColorGrid->item(CurrentRow(), 1);
    const QRect r = cell ? ColorGrid->visualItemRect(cell) : QRect();
    // A cell scrolled out of view or cut off at the bottom hides the combo: in a viewport 100
    // high, the cell's bottom may be 99 at most.
    if (r.isEmpty() || r.bottom() >= ColorGrid->viewport()->height()) {
        ColorCombo->hide();
        return;
    }
    ColorCombo->setGeometry(r);
    ColorCombo->show();
}

bool TNEColors::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ColorGrid->viewport() && event->type() == QEvent::Resize) {
        ColorGrid->setColumnWidth(0, std::max(0, ColorGrid->viewport()->width() - ColorColumnWidth));
        PlaceCombo();
    }
    // The resize still goes on to the table.
    return TGenOptions::eventFilter(watched, event);
}

void TNEColors::ColorComboSelect() {
    FEditor.SelectColor(CurrentRow(), ColorCombo->GetSelectedColor());
    ShowCurrentColor();
    // After a single colour is changed by hand, the preset name no longer describes the scheme.
    Presets->ClearPresetName();
}

void TNEColors::ContrastBarChange(int value) {
    if (!FEditor.SpectrumMode()) return;
    FEditor.SetContrast(value);
    Presets->ClearPresetName();
}

void TNEColors::DefaultBtnClick() {
    FEditor.RestoreDefaults();
    ShowCurrentColor();
    Presets->ClearPresetName();
}

void TNEColors::PresetFrameUpdate() {
    FEditor.PresetLoaded();
    ShowCurrentColor();
}

// FEditor cancels before the dialog closes, so the swatches already show the scheme it leaves
// behind.
void TNEColors::reject() {
    FEditor.Cancel();
    ShowCurrentColor();
    TGenOptions::reject();
}
