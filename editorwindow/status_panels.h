#pragma once
// The editor's status bar: nine text panels (mute, time, key, velocity, duration, channel,
// track, patch, selected count).

#include <QStatusBar>
#include <array>

#include "noteeditor/selection_summary.h"

class QLabel;

class TStatusPanels : public QStatusBar {
    Q_OBJECT
public:
    explicit TStatusPanels(QWidget* parent = nullptr);
    void SetTexts(const TStatusTexts& texts);
    const TStatusTexts& Texts() const { return FCurrent; }
    QLabel* Panel(int i) const { return FLabels[static_cast<std::size_t>(i)]; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::array<QLabel*, 9> FLabels{};
    TStatusTexts FCurrent;
};
