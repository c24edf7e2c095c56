/*
 * Shows a list whose entry 0 is a changeable custom slot and whose other entries hold fixed
 * colours, with the value kept as item data. A user's choice arrives in ParentSelect, which runs
 * the dialog for entry 0, updates FRemembered and emits Select. A colour set from code goes
 * through SetSelectedColor and ShowColor without that signal. FRemembered holds the last settled
 * colour, which primes the dialog and comes back when it is cancelled.
 */
#include "controls/color_combo.h"

#include <QColorDialog>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>
#include <array>
#include <utility>

namespace {

const std::array<std::pair<const char*, TColorValue>, 16> StandardColors = {{
    {"Black", 0x000000},
    {"Maroon", 0x000080},
    {"Green", 0x008000},
    {"Olive", 0x008080},
    {"Navy", 0x800000},
    {"Purple", 0x800080},
    {"Teal", 0x808000},
    {"Gray", 0x808080},
    {"Silver", 0xC0C0C0},
    {"Red", 0x0000FF},
    {"Lime", 0x00FF00},
    {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},
    {"Fuchsia", 0xFF00FF},
    {"Aqua", 0xFFFF00},
    {"White", 0xFFFFFF},
}};

QIcon Swatch(TColorValue color) {
    QPixmap pixmap(16, 12);
    pixmap.fill(ColorFromValue(color));
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    // An outline one pixel wide reaches one pixel past the given size, hence 15 by 11 for a 16 by
    // 12 pixmap.
    painter.drawRect(0, 0, pixmap.width() - 1, pixmap.height() - 1);
    return QIcon(pixmap);
}

} // namespace

// Red is the low byte: 0x808000 gives red 0, green 128, blue 128. The top byte is ignored.
QColor ColorFromValue(TColorValue value) {
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

TColorValue ValueFromColor(const QColor& color) {
    return static_cast<TColorValue>(color.red()) | (static_cast<TColorValue>(color.green()) << 8) |
           (static_cast<TColorValue>(color.blue()) << 16);
}

TColorCombo::TColorCombo(QWidget* parent) : QComboBox(parent) {
    // Must stay first: ShowColor and ParentSelect know the custom entry by index 0.
    addItem(Swatch(0), "Custom...", QVariant::fromValue<uint>(0));
    for (const auto& [name, value] : StandardColors)
        addItem(Swatch(value), name, QVariant::fromValue<uint>(value));
    setCurrentIndex(1);
    // activated comes only from the user, and also when the current entry is chosen again, so
    // "Custom..." can be reopened.
    connect(this, qOverload<int>(&QComboBox::activated), this, &TColorCombo::ParentSelect);
}

TColorValue TColorCombo::GetSelectedColor() const {
    return currentIndex() < 0 ? 0 : itemData(currentIndex()).toUInt();
}

void TColorCombo::ShowColor(TColorValue color) {
    const QSignalBlocker blocker(this);
    // Skips entry 0, so a standard colour picked in the dialog lands on its named entry.
    for (int i = 1; i < count(); ++i)
        if (itemData(i).toUInt() == color) {
            setCurrentIndex(i);
            return;
        }
    setItemData(0, QVariant::fromValue<uint>(color));
    setItemIcon(0, Swatch(color));
    setCurrentIndex(0);
}

void TColorCombo::SetSelectedColor(TColorValue color) {
    // Both tests are needed: while the dialog is open the box stands on entry 0, so confirming the
    // remembered colour must still move it back.
    if (color == FRemembered && GetSelectedColor() == color) return;
    FRemembered = color;
    ShowColor(color);
}

void TColorCombo::SetColorDialog(QColorDialog* dialog) {
    FColorDialog = dialog;
}

bool TColorCombo::ExecColorDialog(QColorDialog& dialog) {
    return dialog.exec() == QDialog::Accepted;
}

bool TColorCombo::PickCustomColor() {
    if (!FColorDialog) FColorDialog = new QColorDialog(parentWidget() ? parentWidget() : this);
    FColorDialog->setCurrentColor(ColorFromValue(FRemembered));
    const bool confirmed = ExecColorDialog(*FColorDialog);
    if (confirmed) {
        SetSelectedColor(ValueFromColor(FColorDialog->currentColor()));
    } else {
        // The box shows the colour it had before "Custom..." was chosen.
        FColorDialog->setCurrentColor(ColorFromValue(FRemembered));
        ShowColor(FRemembered);
    }
    return confirmed;
}

void TColorCombo::ParentSelect(int index) {
    // The modal dialog runs its own event loop, so another activation can arrive before it closes.
    if (FPicking) return;
    if (index == 0) {
        FPicking = true;
        const bool confirmed = PickCustomColor();
        FPicking = false;
        if (!confirmed) return;
    }
    FRemembered = GetSelectedColor();
    emit Select();
}
