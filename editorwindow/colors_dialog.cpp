/*
 * Shows the scheme's colours as rows of a two-column grid and lays a single combo box over the
 * colour cell of the current row, so one control edits them all. Edits go to FEditor, which works
 * on the live scheme; the grid cells, combo and slider are copies that ShowCurrentColor refills
 * from it. Run calls Prime before showing the dialog, because Prime opens the editor in the wanted
 * mode and creates the grid items that PlaceCombo looks up. The registry key from StoragePath is
 * read at construction and on show, and written in done.
 */
#include "editorwindow/colors_dialog.h"

#include <QApplication>
#include <QColorDialog>
#include <QEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/preset_frame.h"
#include "controls/color_combo.h"
#include "core/registry_store.h"
#include "noteeditor/editor_plugin.h"
#include "platform/registry.h"

namespace {
// Item data role that holds a cell's colour number; the delegate paints a swatch when the role has
// a value and ordinary text when it has none.
constexpr int ColorRole = Qt::UserRole + 1;
constexpr int ColorColumnWidth = 144;

constexpr const char* CustomColorsValue = "ColorDialog.CustomColors";
constexpr const char* OptionsValue = "ColorDialog.Options";
// Options that leave the colour dialog usable; a stored NoButtons would take away its OK.
const QColorDialog::ColorDialogOptions KeptOptions =
    QColorDialog::ShowAlphaChannel | QColorDialog::DontUseNativeDialog;

std::string StoragePath() {
    return std::string(ProgramRegistryKey) + "\\" + TNEColors::StorageSection;
}

} // namespace

std::string ColorDialogCustomColorsText() {
    QStringList entries;
    // Slots are lettered from A and padded to six digits: pure red in slot 2 has the value
    // 0x0000FF and becomes "ColorC=0000FF".
    for (int i = 0; i < QColorDialog::customCount(); ++i)
        entries << QStringLiteral("Color%1=%2")
                       .arg(QChar(u'A' + i))
                       .arg(QString::number(ValueFromColor(QColorDialog::customColor(i)), 16)
                                .toUpper()
                                .rightJustified(6, u'0'));
    return entries.join(u',').toStdString();
}

void SetColorDialogCustomColors(const std::string& text) {
    for (const QString& entry : QString::fromStdString(text).split(u',', Qt::SkipEmptyParts)) {
        const QString e = entry.trimmed();
        // The shortest entry has eight characters: "Color", the slot letter at index 5, "=" at
        // index 6 and one hexadecimal digit at index 7. The size is tested first so that e[6]
        // exists.
        if (e.size() < 8 || !e.startsWith(QLatin1String("Color"), Qt::CaseInsensitive) ||
            e[6] != u'=')
            continue;
        // "ColorC" gives slot 2; a digit lies before 'A' and gives a negative number ('0' gives
        // -17), hence the signed type and the lower bound.
        const int slot = e[5].toUpper().unicode() - u'A';
        if (slot < 0 || slot >= QColorDialog::customCount()) continue;
        bool ok = false;
        const uint value = e.mid(7).toUInt(&ok, 16);
        if (ok && value <= 0xFFFFFF) QColorDialog::setCustomColor(slot, ColorFromValue(value));
    }
}

namespace {

// Runs a read or write of the stored form; a damaged or unwritable store leaves the dialog as
// it is (only its look is kept there).
template <typename F> void WithStorageKey(bool create, F&& f) {
    try {
        // An empty key pointer skips f. A registry error part-way through f ends it there, and the
        // values handled before the error keep their effect.
        if (auto key = platform::Registry().OpenKey(StoragePath(), create)) f(*key);
    } catch (const platform::TRegistryError&) {
    }
}
} // namespace

void TColorCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const QVariant value = index.data(ColorRole);
    if (!value.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QRect r = option.rect.adjusted(4, 4, -4, -4);
    painter->save();
    painter->setPen(Qt::black);
    painter->setBrush(ColorFromValue(value.toUInt()));
    // A one-pixel outline extends one pixel past the given width and height, so the rectangle is
    // reduced by one: a cell 144 wide leaves r 136 wide, and drawing 135 covers exactly those 136
    // pixels.
    painter->drawRect(r.adjusted(0, 0, -1, -1));
    painter->restore();
}

// A null live means the program's current scheme. FLive is a reference, so a scheme passed in must
// outlive the dialog, and it must stay declared before FEditor, which is built from it.
TNEColors::TNEColors(QWidget* owner, NEColorStructure* live, std::function<void()> broadcast)
    : TGenOptions(owner), FLive(live ? *live : CurrentColorStructure()),
      FEditor(FLive,
              broadcast ? std::move(broadcast) : std::function<void()>(ApplyColorsToAllEditors)) {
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
    ColorDialog = new QColorDialog(this);
    ColorDialog->setObjectName("ColorDialog");
    ColorCombo->SetColorDialog(ColorDialog);
    // Has to follow the creation of ColorDialog, whose options it sets.
    RestoreColorDialog();

    ContrastGBox = new QGroupBox("Contrast ", Body());
    auto* contrastLayout = new QVBoxLayout(ContrastGBox);
    ContrastBar = new QSlider(Qt::Vertical, ContrastGBox);
    ContrastBar->setObjectName("ContrastBar");
    ContrastBar->setRange(MinContrast, MaxContrast);
    ContrastBar->setPageStep(4);
    ContrastBar->setTickPosition(QSlider::TicksBothSides);
    ContrastBar->setTickInterval(2);
    ContrastBar->setInvertedAppearance(true); // the smallest value at the top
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
    connect(ColorGrid->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { PlaceCombo(); });
    ColorGrid->viewport()->installEventFilter(this);
    // Leaving the grid for another control of this dialog hides the colour box; its own list and
    // the colour-choosing dialog are other windows and keep it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // A null widget means that no widget of the program has the focus, as after a switch to
        // another application; the combo then stays as it is.
        if (!now || now->window() != this) return;
        if (now == ColorGrid)
            PlaceCombo();
        else if (!ColorGrid->isAncestorOf(now))
            ColorCombo->hide();
    });
}

int TNEColors::Run(bool spectrumMode) {
    Prime(spectrumMode);
    return exec();
}

void TNEColors::Prime(bool spectrumMode) {
    FEditor.Open(spectrumMode);
    // Filling the grid and choosing the first cell would otherwise run ShowCurrentColor on a
    // half-built table; it is called once at the end instead.
    const QSignalBlocker block(ColorGrid);
    ColorGrid->clearContents();
    ColorGrid->verticalHeader()->setDefaultSectionSize(ColorCombo->sizeHint().height());
    for (int row = 0; row < TColorSchemeEditor::RowCount; ++row) {
        ColorGrid->setItem(row, 0,
                           new QTableWidgetItem(QString::fromStdString(FEditor.RowLabel(row))));
        auto* cell = new QTableWidgetItem;
        cell->setData(ColorRole, FEditor.ColorOfRow(row));
        ColorGrid->setItem(row, 1, cell);
    }
    setWindowTitle(QString::fromStdString(FEditor.Caption()));
    ContrastGBox->setVisible(spectrumMode);
    ContrastGBox->setEnabled(spectrumMode);
    ContrastBar->setEnabled(spectrumMode);
    ColorGrid->setColumnWidth(1, ColorColumnWidth);
    ColorGrid->setColumnWidth(0, std::max(0, ColorGrid->viewport()->width() - ColorColumnWidth));
    // CurrentRow reports 0 when the grid has no current row; making row 0 current keeps the
    // highlighted row in agreement with it.
    if (ColorGrid->currentRow() < 0) ColorGrid->setCurrentCell(0, 0);
    Presets->ClearPresetName();
    ShowCurrentColor();
}

int TNEColors::CurrentRow() const {
    return std::max(0, ColorGrid->currentRow());
}

void TNEColors::SelectRow(int row) {
    ColorGrid->setCurrentCell(row, 0);
}

void TNEColors::ShowCurrentColor() {
    const int row = CurrentRow();
    {
        // Blocked so that showing a colour cannot come back through ColorComboSelect as an edit.
        const QSignalBlocker block(ColorCombo);
        ColorCombo->SetSelectedColor(FEditor.ColorOfRow(row));
    }
    // All rows are refreshed, not just the current one, because defaults, a preset or Cancel can
    // change several colours at once.
    for (int r = 0; r < TColorSchemeEditor::RowCount; ++r)
        if (QTableWidgetItem* cell = ColorGrid->item(r, 1))
            cell->setData(ColorRole, FEditor.ColorOfRow(r));
    if (FEditor.SpectrumMode()) {
        // Without the block the new value would run ContrastBarChange, which clears the preset
        // name, even right after a preset was loaded.
        const QSignalBlocker block(ContrastBar);
        ContrastBar->setValue(FEditor.Contrast());
    }
    PlaceCombo();
    ColorGrid->viewport()->update();
}

void TNEColors::PlaceCombo() {
    QTableWidgetItem* cell = ColorGrid->item(CurrentRow(), 1);
    const QRect r = cell ? ColorGrid->visualItemRect(cell) : QRect();
    // A row cut off at the lower edge gets no combo: in a viewport 200 high, a cell whose last
    // pixel is 199 still shows it and one ending at 200 does not.
    if (r.isEmpty() || r.bottom() >= ColorGrid->viewport()->height()) {
        ColorCombo->hide();
        return;
    }
    ColorCombo->setGeometry(r);
    ColorCombo->show();
}

bool TNEColors::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ColorGrid->viewport() && event->type() == QEvent::Resize) {
        ColorGrid->setColumnWidth(0,
                                  std::max(0, ColorGrid->viewport()->width() - ColorColumnWidth));
        PlaceCombo();
    }
    const bool press =
        event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease;
    if (watched == ColorGrid->viewport() && press) {
        // The grid takes the press first (it moves the current row and the focus); then the
        // colour box of that row takes the keyboard focus.
        QMetaObject::invokeMethod(
            this,
            [this] {
                PlaceCombo();
                if (ColorCombo->isVisible()) ColorCombo->setFocus(Qt::MouseFocusReason);
            },
            Qt::QueuedConnection);
    }
    return TGenOptions::eventFilter(watched, event);
}

void TNEColors::RestoreColorDialog() {
    WithStorageKey(false, [this](platform::TRegistryKey& key) {
        if (key.ValueExists(CustomColorsValue))
            SetColorDialogCustomColors(key.ReadString(CustomColorsValue));
        if (key.ValueExists(OptionsValue))
            ColorDialog->setOptions(
                QColorDialog::ColorDialogOptions(key.ReadInteger(OptionsValue)) & KeptOptions);
    });
}

void TNEColors::showEvent(QShowEvent* event) {
    TGenOptions::showEvent(event); // centred on the owner
    // A spontaneous show comes from the window system, for example on restoring a minimised
    // window, and must not move the dialog back to its stored place.
    if (event->spontaneous()) return;
    WithStorageKey(false, [this](platform::TRegistryKey& key) {
        if (!key.ValueExists("Left") || !key.ValueExists("Top")) return;
        // The client size is fixed: only the position is taken, and only where some of the title
        // bar would be on a screen.
        const QRect stored(key.ReadInteger("Left"), key.ReadInteger("Top"), width(), 32);
        // With a screen starting at x 0 and a width of 484, a stored Left of -400 reaches x 83 and
        // is used; -500 ends at -17, touches nothing and leaves the dialog where the base class
        // put it.
        for (const QScreen* screen : QGuiApplication::screens())
            if (screen->availableGeometry().intersects(stored)) {
                move(stored.topLeft());
                return;
            }
    });
}

void TNEColors::done(int result) {
    // Stored before the base class closes the dialog, since StoreForm writes the placement only
    // while the dialog is visible.
    StoreForm();
    TGenOptions::done(result);
}

void TNEColors::StoreForm() {
    WithStorageKey(true, [this](platform::TRegistryKey& key) {
        // A form never shown has no placement of its own.
        if (isVisible()) {
            key.WriteInteger("Left", x());
            key.WriteInteger("Top", y());
            key.WriteInteger("Width", width());
            key.WriteInteger("Height", height());
        }
        key.WriteString(CustomColorsValue, ColorDialogCustomColorsText());
        key.WriteInteger(OptionsValue, static_cast<int32_t>(ColorDialog->options().toInt()));
    });
}

void TNEColors::ColorComboSelect() {
    FEditor.SelectColor(CurrentRow(), ColorCombo->GetSelectedColor());
    ShowCurrentColor();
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
    // Unlike the other changes this one keeps the preset name, because the scheme now is that
    // preset.
    FEditor.PresetLoaded();
    ShowCurrentColor();
}

void TNEColors::reject() {
    // The scheme is given back and shown before the base class closes the dialog.
    FEditor.Cancel();
    ShowCurrentColor();
    TGenOptions::reject();
}
