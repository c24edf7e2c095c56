/*
 * Lays out a fixed-size form as a stretching content area over a button panel, and wires the
 * buttons listed by the caller. OK passes through Validate before accept, while Cancel goes
 * straight to reject. Each time the program shows the form, showEvent centres it again, which
 * suits forms that are kept and reused.
 */
#include "app/dialog_base.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

#include "platform/qt/help_service.h"

TButtonBarDialog::TButtonBarDialog(QWidget* owner, int width, int height,
                                   std::initializer_list<TButton> buttons, TPlacement placement)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      FPlacement(placement) {
    setFixedSize(width, height);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FContent = new QWidget(this);
    layout->addWidget(FContent, 1);
    auto* panel = new QWidget(this);
    panel->setFixedHeight(ButtonPanelHeight);
    layout->addWidget(panel);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(12, 0, 12, 0);
    row->addStretch(1);
    // A button left out of the list keeps its null pointer. A new TButton value needs a case here,
    // because b is used right after the switch.
    for (TButton button : buttons) {
        QPushButton* b = nullptr;
        switch (button) {
        case TButton::OK:
            b = FOK = new QPushButton("OK", panel);
            FOK->setDefault(true);
            // The slot is virtual, so a form's override runs on the click.
            connect(FOK, &QPushButton::clicked, this, &TButtonBarDialog::OKBtnClick);
            break;
        case TButton::Default:
            b = FDefault = new QPushButton("Default", panel);
            connect(FDefault, &QPushButton::clicked, this, &TButtonBarDialog::DefaultBtnClick);
            break;
        case TButton::Help:
            b = FHelp = new QPushButton("Help", panel);
            connect(FHelp, &QPushButton::clicked, this, &TButtonBarDialog::HelpBtnClick);
            break;
        case TButton::Cancel:
            b = FCancel = new QPushButton("Cancel", panel);
            connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
            break;
        }
        // Push buttons in a dialog are auto-default, so one with the focus would otherwise take
        // Enter from OK.
        b->setAutoDefault(false);
        b->setMinimumWidth(75);
        row->addWidget(b);
    }
    if (FOK) FOK->setDefault(true);
    row->addStretch(1);
    platform::InstallHelpKey(this);
}

// The context is kept twice: the member serves the Help button, the platform call serves F1.
void TButtonBarDialog::SetHelpContext(int context) {
    FHelpContext = context;
    platform::SetHelpContextOf(this, context);
}

void TButtonBarDialog::OKBtnClick() {
    if (Validate()) accept();
}

void TButtonBarDialog::HelpBtnClick() {
    platform::CurrentHelpService().ShowContext(FHelpContext);
}

void TButtonBarDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for example on restoring a minimised window;
    // the user's position is kept then.
    if (event->spontaneous()) return;
    QRect area;
    // Without a parent, owner placement falls back to the screen. An owner frame at (100, 100)
    // sized 800 x 600 puts a 400 x 300 form at (299, 249).
    if (FPlacement == TPlacement::Owner && parentWidget())
        area = parentWidget()->window()->frameGeometry();
    else if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid()) move(area.center() - QPoint(width() / 2, height() / 2));
}

QLabel* PlaceLabel(QWidget* parent, const QString& text, int x, int y, int width, int height) {
    auto* label = new QLabel(text, parent);
    label->move(x, y);
    // Both sizes must be positive; otherwise the label fits its text.
    if (width > 0 && height > 0)
        label->resize(width, height);
    else
        label->adjustSize();
    return label;
}
