#pragma once
// The editor's status bar: nine text panels (mute, time, key, velocity, duration, channel,
// track, patch, selected count).

#include <QLabel>
#include <QStatusBar>
#include <array>

#include "noteeditor/selection_summary.h"

// One panel: its text cut with an ellipsis to the panel's width, the whole text as its tool tip.
// A panel of a given width asks for it and gives way down to its minimum when the bar is short.
class TStatusPanel : public QLabel {
    Q_OBJECT
public:
    TStatusPanel(int width, int minimum, QWidget* parent);
    void SetFullText(const QString& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Elide();
    int FWidth, FMinimum;
    QString FFull;
};

class TStatusPanels : public QStatusBar {
    Q_OBJECT
public:
    explicit TStatusPanels(QWidget* parent = nullptr);
    void SetTexts(const TStatusTexts& texts);
    const TStatusTexts& Texts() const { return FCurrent; }
    QLabel* Panel(int i) const { return FLabels[static_cast<std::size_t>(i)]; }

private:
    std::array<TStatusPanel*, 9> FLabels{};
    TStatusTexts FCurrent;
};
