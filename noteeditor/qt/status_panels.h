#pragma once
// The editor's status bar: nine text panels (mute, time, key, velocity, duration, channel,
// track, patch, selected count).

#include <QStatusBar>
#include <array>

#include "noteeditor/selection_summary.h"

class QLabel;

class StatusPanels : public QStatusBar {
    Q_OBJECT
public:
    explicit StatusPanels(QWidget* parent = nullptr);
    void SetTexts(const StatusTexts& texts);
    const StatusTexts& Texts() const { return FCurrent; }
    QLabel* Panel(int i) const { return FLabels[static_cast<std::size_t>(i)]; }

private:
    std::array<QLabel*, 9> FLabels{};
    StatusTexts FCurrent;
};
