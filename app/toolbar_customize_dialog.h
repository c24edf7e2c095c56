#pragma once

// Shows or hides the tool bars and switches large icons, which apply at once.

#include <QDialog>
#include <QList>
#include <functional>

class QCheckBox;
class QToolBar;

class ToolbarCustomizeDialog : public QDialog {
    Q_OBJECT
public:
    ToolbarCustomizeDialog(QWidget* parent, const QList<QToolBar*>& toolBars, bool largeIcons,
                           std::function<void(bool)> setLargeIcons);
    QList<QCheckBox*> toolBarBoxes() const { return boxes_; }
    QCheckBox* largeIconsBox() const { return large_; }

private:
    QList<QCheckBox*> boxes_;
    QCheckBox* large_ = nullptr;
};
