/*
 * Builds a status bar of nine sunken labels and fills them from one set of texts, each cut to its
 * label's width with the full text as its tooltip.
 */
#include "noteeditor/qt/status_panels.h"

#include <QLabel>

TStatusPanels::TStatusPanels(QWidget* parent) : QStatusBar(parent) {
    setObjectName(QStringLiteral("dxStatusBar"));
    setSizeGripEnabled(false);
    // Widths of panels 1..8; the patch panel (7) may grow.
    static constexpr int widths[9] = {40, 130, 100, 80, 120, 80, 85, 250, 100};
    for (int i = 0; i < 9; ++i) {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        if (i == 7) label->setMinimumWidth(widths[i]);
        else label->setFixedWidth(widths[i]);
        FLabels[static_cast<std::size_t>(i)] = label;
        addWidget(label, i == 7 ? 1 : 0);
    }
    FLabels[0]->setAlignment(Qt::AlignCenter);
    // Has to follow the loop, because SetTexts dereferences every label.
    SetTexts(InitialStatusTexts());
}

void TStatusPanels::SetTexts(const TStatusTexts& texts) {
    FCurrent = texts;
    for (std::size_t i = 0; i < FLabels.size(); ++i) {
        QLabel* l = FLabels[i];
        const QString text = QString::fromStdString(texts[i]);
        l->setToolTip(text);
        // A label 80 pixels wide gets 76 for its text; the floor of 20 keeps the limit positive
        // for a very narrow one.
        l->setText(l->fontMetrics().elidedText(text, Qt::ElideRight, std::max(l->width() - 4, 20)));
    }
}
