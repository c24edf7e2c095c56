#include "editorwindow/status_panels.h"

#include <QLabel>
#include <QResizeEvent>
#include <algorithm>

namespace {

// The widest count the last panel has to show whole.
const QString WidestCount = QStringLiteral("Selected: 100000");

} // namespace

TStatusPanels::TStatusPanels(QWidget* parent) : QStatusBar(parent) {
    setObjectName(QStringLiteral("dxStatusBar"));
    setSizeGripEnabled(false);
    // Widths of panels 0..8. The patch panel (7) takes what is left and gives way first, so the
    // other panels, the selected count with them, stay whole down to the default window width.
    static constexpr int widths[9] = {40, 130, 100, 80, 120, 80, 85, 250, 100};
    for (int i = 0; i < 9; ++i) {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        if (i == 7) {
            label->setMinimumWidth(1);
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        } else if (i == 8) {
            label->setFixedWidth(
                std::max(widths[i], label->fontMetrics().horizontalAdvance(WidestCount) +
                                        2 * label->frameWidth() + 6));
        } else {
            label->setFixedWidth(widths[i]);
        }
        FLabels[static_cast<std::size_t>(i)] = label;
        addWidget(label, i == 7 ? 1 : 0);
    }
    FLabels[0]->setAlignment(Qt::AlignCenter);
    SetTexts(InitialStatusTexts());
}

void TStatusPanels::SetTexts(const TStatusTexts& texts) {
    FCurrent = texts;
    for (std::size_t i = 0; i < FLabels.size(); ++i) {
        QLabel* l = FLabels[i];
        const QString text = QString::fromStdString(texts[i]);
        l->setToolTip(text);
        l->setText(l->fontMetrics().elidedText(text, Qt::ElideRight, std::max(l->width() - 4, 1)));
    }
}

void TStatusPanels::resizeEvent(QResizeEvent* event) {
    QStatusBar::resizeEvent(event);
    // The patch panel's width follows the window: its text is cut again to the new width.
    SetTexts(FCurrent);
}
