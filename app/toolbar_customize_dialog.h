#pragma once

// Shows or hides the tool bars and switches large icons, which apply at once.

#include <QDialog>
#include <QList>
#include <functional>

class QCheckBox;
class QToolBar;

class TToolbarCustomizeDialog : public QDialog {
    Q_OBJECT
public:
    TToolbarCustomizeDialog(QWidget* parent, const QList<QToolBar*>& toolBars, bool largeIcons,
                            std::function<void(bool)> setLargeIcons);
    QList<QCheckBox*> ToolBarBoxes() const { return FBoxes; }
    QCheckBox* LargeIconsBox() const { return FLarge; }

private:
    QList<QCheckBox*> FBoxes;
    QCheckBox* FLarge = nullptr;
};
