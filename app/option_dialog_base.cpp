/*
 * Lays out the preset variant of the option dialogs, where the body takes all spare height above
 * the presets box.
 */
#include "app/option_dialog_base.h"

#include <QVBoxLayout>

#include "app/preset_frame.h"

TGenOptions::TGenOptions(QWidget* owner) : TBasicOptions(owner) {
    auto* layout = new QVBoxLayout(Content());
    layout->setContentsMargins(6, 0, 6, 0);
    layout->setSpacing(0);
    FBody = new QWidget(Content());
    layout->addWidget(FBody, 1);
    Presets = new TPresetFrame(Content());
    layout->addWidget(Presets);
}
