#include "editorwindow/status_panels.h"

#include <QResizeEvent>
#include <algorithm>

namespace {

// The widest count the last panel has to show whole.
const QString WidestCount = QStringLiteral("Selected: 100000");

// What a panel keeps when the bar is short: a few letters of its caption.
constexpr int PanelMinimum = 16;

// The width that shows text whole in the count panel.
int WholeWidth(const QLabel* label, const QString& text) {
    return label->fontMetrics().horizontalAdvance(text) + 2 * label->frameWidth() + 6;
}

} // namespace

TStatusPanel::TStatusPanel(int width, int minimum, QWidget* parent)
    : QLabel(parent), FWidth(width), FMinimum(minimum) {
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    setMinimumWidth(minimum);
    setMaximumWidth(width);
}

QSize TStatusPanel::sizeHint() const {
    return {FWidth, QLabel::sizeHint().height()};
}

QSize TStatusPanel::minimumSizeHint() const {
    return {FMinimum, QLabel::minimumSizeHint().height()};
}

void TStatusPanel::SetFullText(const QString& text) {
    FFull = text;
    setToolTip(text);
    Elide();
}

void TStatusPanel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Elide();
}

void TStatusPanel::Elide() {
    setText(
        fontMetrics().elidedText(FFull, Qt::ElideRight, std::max(contentsRect().width() - 2, 1)));
}

TStatusPanels::TStatusPanels(QWidget* parent) : QStatusBar(parent) {
    setObjectName(QStringLiteral("dxStatusBar"));
    setSizeGripEnabled(false);
    // Widths of panels 0..8. The patch panel (7) takes what is left and gives way first; in a
    // narrower window panels 0..6 give way too, cutting their texts, and the selected count
    // stays whole.
    static constexpr int widths[9] = {40, 130, 100, 80, 120, 80, 85, 250, 100};
    for (int i = 0; i < 9; ++i) {
        TStatusPanel* label;
        if (i == 7) {
            label = new TStatusPanel(widths[i], 1, this);
            label->setMaximumWidth(QWIDGETSIZE_MAX);
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        } else if (i == 8) {
            label = new TStatusPanel(widths[i], widths[i], this);
            label->setFixedWidth(std::max(widths[i], WholeWidth(label, WidestCount)));
        } else {
            label = new TStatusPanel(widths[i], std::min(PanelMinimum, widths[i]), this);
        }
        label->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        FLabels[static_cast<std::size_t>(i)] = label;
        addWidget(label, i == 7 ? 1 : 0);
    }
    FLabels[0]->setAlignment(Qt::AlignCenter);
    SetTexts(InitialStatusTexts());
}

void TStatusPanels::SetTexts(const TStatusTexts& texts) {
    FCurrent = texts;
    // A count wider than the panel was made for (a piece of millions of notes) widens it, never
    // narrows it, so the count is never cut and the bar does not shift as it changes.
    TStatusPanel* count = FLabels.back();
    const int whole = WholeWidth(count, QString::fromStdString(texts.back()));
    if (whole > count->width()) count->setFixedWidth(whole);
    for (std::size_t i = 0; i < FLabels.size(); ++i)
        FLabels[i]->SetFullText(QString::fromStdString(texts[i]));
}
