#pragma once
// The base of the option dialogs: 546 x 355, centred on the main window, buttons OK, Default,
// Help, Cancel; and the same with a "Presets" box above the buttons.

#include "app/dialog_base.h"

class TPresetFrame;

class TBasicOptions : public TButtonBarDialog {
    Q_OBJECT

public:
    explicit TBasicOptions(QWidget* owner = nullptr)
        : TButtonBarDialog(owner, 546, 355,
                           {TButton::OK, TButton::Default, TButton::Help, TButton::Cancel},
                           TPlacement::Owner) {}
};

class TGenOptions : public TBasicOptions {
    Q_OBJECT

public:
    explicit TGenOptions(QWidget* owner = nullptr);

    // The area above the presets box.
    QWidget* Body() const { return FBody; }
    TPresetFrame* Presets;

private:
    QWidget* FBody;
};
