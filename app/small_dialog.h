#pragma once
// The base of the small dialogs: 400 x 185, centred on the screen, buttons OK, Help, Cancel.

#include "app/dialog_base.h"

class TSmallDialog : public TButtonBarDialog {
    Q_OBJECT

public:
    explicit TSmallDialog(QWidget* owner, TPlacement placement = TPlacement::Screen)
        : TButtonBarDialog(owner, 400, 185, {TButton::OK, TButton::Help, TButton::Cancel},
                           placement) {}
};
