/*
 * Builds one check box per tool bar plus one for large icons and connects each directly to its
 * effect. There is no OK step and nothing to undo: closing the dialog merely ends it.
 */
#include "app/toolbar_customize_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPointer>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

TToolbarCustomizeDialog::TToolbarCustomizeDialog(QWidget* parent, const QList<QToolBar*>& toolBars,
                                                 bool largeIcons,
                                                 std::function<void(bool)> setLargeIcons)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Customize"));
    auto* group = new QGroupBox(QStringLiteral("Toolbars"), this);
    auto* groupLayout = new QVBoxLayout(group);
    for (QToolBar* bar : toolBars) {
        auto* box = new QCheckBox(bar->windowTitle(), group);
        // isHidden reports the bar's own state, while isVisible would also be false whenever its
        // window is not shown. The state is set before connecting, so filling the dialog triggers
        // nothing.
        box->setChecked(!bar->isHidden());
        // The guarded pointer turns null if the bar is destroyed while the dialog is open.
        QPointer<QToolBar> target(bar);
        connect(box, &QCheckBox::toggled, this, [target](bool on) {
            if (target) target->setVisible(on);
        });
        groupLayout->addWidget(box);
        FBoxes.append(box);
    }
    FLarge = new QCheckBox(QStringLiteral("&Large icons"), this);
    FLarge->setChecked(largeIcons);
    connect(FLarge, &QCheckBox::toggled, this, [setLargeIcons = std::move(setLargeIcons)](bool on) {
        if (setLargeIcons) setLargeIcons(on);
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // A Close button has the reject role, so its click arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(FLarge);
    layout->addWidget(buttons);
}
