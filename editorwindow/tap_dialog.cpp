/*
 * Translates Qt key events into virtual keys and runs a dialog in which a tap key calls Tap. While
 * the dialog is shown, an application-wide filter passes the key events of its own widgets to
 * HandleKey, which consumes Esc, F1 and, during a run, the tap keys. A derived class supplies Tap
 * and StopRun. UpdateTapControls alone changes the running state, so it has to be called when a
 * run starts or ends, and once beforehand to give the buttons their stopped state.
 */
#include "editorwindow/tap_dialog.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>

#include "noteeditor/tapping.h"
#include "platform/qt/help_service.h"

namespace {

struct TQtKeyEntry {
    int Key;
    int VirtualKey;
};
// Keys that are neither letters, digits nor function keys, by the key they stand on; the
// shifted characters of the US layout count as their key.
constexpr TQtKeyEntry QtKeyTable[] = {
    {Qt::Key_Escape, 0x1B},       {Qt::Key_Tab, 0x09},         {Qt::Key_Backtab, 0x09},
    {Qt::Key_Backspace, 0x08},    {Qt::Key_Return, 0x0D},      {Qt::Key_Enter, 0x0D},
    {Qt::Key_Insert, 0x2D},       {Qt::Key_Delete, 0x2E},      {Qt::Key_Pause, 0x13},
    {Qt::Key_Print, 0x2C},        {Qt::Key_SysReq, 0x2C},      {Qt::Key_Home, 0x24},
    {Qt::Key_End, 0x23},          {Qt::Key_Left, 0x25},        {Qt::Key_Up, 0x26},
    {Qt::Key_Right, 0x27},        {Qt::Key_Down, 0x28},        {Qt::Key_PageUp, 0x21},
    {Qt::Key_PageDown, 0x22},     {Qt::Key_Shift, 0x10},       {Qt::Key_Control, 0x11},
    {Qt::Key_Alt, 0x12},          {Qt::Key_AltGr, 0x12},       {Qt::Key_Meta, 0x5B},
    {Qt::Key_Super_L, 0x5B},      {Qt::Key_Super_R, 0x5C},     {Qt::Key_Menu, 0x5D},
    {Qt::Key_CapsLock, 0x14},     {Qt::Key_NumLock, 0x90},     {Qt::Key_ScrollLock, 0x91},
    {Qt::Key_Help, 0x2F},         {Qt::Key_Select, 0x29},      {Qt::Key_Execute, 0x2B},
    {Qt::Key_Sleep, 0x5F},        {Qt::Key_Space, 0x20},       {Qt::Key_Exclam, 0x31},
    {Qt::Key_At, 0x32},           {Qt::Key_NumberSign, 0x33},  {Qt::Key_Dollar, 0x34},
    {Qt::Key_Percent, 0x35},      {Qt::Key_AsciiCircum, 0x36}, {Qt::Key_Ampersand, 0x37},
    {Qt::Key_Asterisk, 0x38},     {Qt::Key_ParenLeft, 0x39},   {Qt::Key_ParenRight, 0x30},
    {Qt::Key_Semicolon, 0xBA},    {Qt::Key_Colon, 0xBA},       {Qt::Key_Equal, 0xBB},
    {Qt::Key_Plus, 0xBB},         {Qt::Key_Comma, 0xBC},       {Qt::Key_Less, 0xBC},
    {Qt::Key_Minus, 0xBD},        {Qt::Key_Underscore, 0xBD},  {Qt::Key_Period, 0xBE},
    {Qt::Key_Greater, 0xBE},      {Qt::Key_Slash, 0xBF},       {Qt::Key_Question, 0xBF},
    {Qt::Key_QuoteLeft, 0xC0},    {Qt::Key_AsciiTilde, 0xC0},  {Qt::Key_BracketLeft, 0xDB},
    {Qt::Key_BraceLeft, 0xDB},    {Qt::Key_Backslash, 0xDC},   {Qt::Key_Bar, 0xDC},
    {Qt::Key_BracketRight, 0xDD}, {Qt::Key_BraceRight, 0xDD},  {Qt::Key_Apostrophe, 0xDE},
    {Qt::Key_QuoteDbl, 0xDE},
};

// Qt gives a pad digit the same key value as the digit row, so the two are told apart here: pad 5
// becomes 0x65, not 0x35.
int KeypadVirtualKey(int key) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return 0x60 + (key - Qt::Key_0);
    switch (key) {
    case Qt::Key_Asterisk:
        return 0x6A;
    case Qt::Key_Plus:
        return 0x6B;
    case Qt::Key_Minus:
        return 0x6D;
    case Qt::Key_Period:
    case Qt::Key_Comma:
        return 0x6E; // the decimal key, whatever the locale prints
    case Qt::Key_Slash:
        return 0x6F;
    default:
        return VirtualKeys::None; // the pad's arrows and Enter are the general ones
    }
}

// Whether the platform's scan codes are XKB key codes.
bool ScanCodesAreKeyCodes() {
    // Asked once and kept, so the first call must come after the application object exists. The
    // prefix test also takes platform names such as "wayland-egl".
    static const bool xkb = [] {
        const QString name = QGuiApplication::platformName();
        return name == QLatin1String("xcb") || name.startsWith(QLatin1String("wayland"));
    }();
    return xkb;
}

} // namespace

int VirtualKeyOfQtKey(int key, Qt::KeyboardModifiers modifiers) {
    // The pad goes first, or its digits would be taken for the digit row below. A result of None
    // must be zero to fall through to the general keys.
    if (modifiers & Qt::KeypadModifier)
        if (const int vk = KeypadVirtualKey(key)) return vk;
    // Qt's values for these keys are the ASCII codes, which are the virtual keys too.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return key;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VirtualKeys::F1 + (key - Qt::Key_F1);
    for (const TQtKeyEntry& e : QtKeyTable)
        if (e.Key == key) return e.VirtualKey;
    return VirtualKeys::None;
}

int VirtualKeyOf(const QKeyEvent& event) {
    // The physical key gives the same answer whatever the layout or Shift. An event without a scan
    // code, such as a synthesized one, goes by its Qt key; a scan code that maps to None is not
    // tried again that way.
    if (ScanCodesAreKeyCodes() && event.nativeScanCode() != 0)
        return VirtualKeyOfKeyCode(event.nativeScanCode());
    return VirtualKeyOfQtKey(event.key(), event.modifiers());
}

TTapDialog::TTapDialog(QWidget* owner, const QString& caption)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint) {
    setWindowTitle(caption);
    StartBtn = new QPushButton(QStringLiteral("Start"), this);
    StartBtn->setObjectName(QStringLiteral("StartBtn"));
    StopBtn = new QPushButton(QStringLiteral("Stop"), this);
    StopBtn->setObjectName(QStringLiteral("StopBtn"));
    HelpBtn = new QPushButton(QStringLiteral("Help"), this);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    AddBarBtn = new QToolButton(this);
    AddBarBtn->setObjectName(QStringLiteral("AddBarBtn"));
    AddBarBtn->setText(QStringLiteral("Use Any Key to Tap"));
    QFont bold = AddBarBtn->font();
    bold.setBold(true);
    AddBarBtn->setFont(bold);
    // Like a speed button it takes no focus: the keys go to the dialog, never to it.
    AddBarBtn->setFocusPolicy(Qt::NoFocus);
    AddBarBtn->setMinimumHeight(40);
    AddBarBtn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Push buttons in a QDialog are auto-default, so Enter would otherwise click one of them.
    for (QPushButton* b : {StartBtn, StopBtn, HelpBtn})
        b->setAutoDefault(false);
    connect(HelpBtn, &QPushButton::clicked, this, &TTapDialog::HelpBtnClick);
    connect(AddBarBtn, &QToolButton::clicked, this, &TTapDialog::AddBarBtnClick);
}

void TTapDialog::HelpBtnClick() {
    platform::CurrentHelpService().ShowContext(HelpContextNumber);
}

void TTapDialog::AddBarBtnClick() {
    AddBarBtn->setDown(false);
    if (FRunning) Tap();
}

// Arming here lets the first key of a new run tap even if the release of an earlier key was never
// seen.
void TTapDialog::UpdateTapControls(bool running) {
    StartBtn->setEnabled(!running);
    StopBtn->setEnabled(running);
    AddBarBtn->setEnabled(running);
    FArmed = true;
    AddBarBtn->setDown(false);
    FRunning = running;
}

bool TTapDialog::HandleKey(QKeyEvent* k) {
    const QEvent::Type type = k->type();
    const int vk = VirtualKeyOf(*k);
    const bool escape = vk == VirtualKeys::Escape;
    const bool help = vk == VirtualKeys::F1;
    // Outside a run these keys are left to the widgets, so Space can still click Start.
    const bool tap = FRunning && IsTapKey(vk);
    if (!escape && !help && !tap) {
        // Every key release arms the tap keys again.
        if (type == QEvent::KeyRelease && !k->isAutoRepeat()) FArmed = true;
        return false;
    }
    // Accepting the override keeps the key from being taken as a shortcut; Qt then sends it as an
    // ordinary key press, and the work is done there.
    if (type == QEvent::ShortcutOverride) {
        k->accept();
        return true;
    }
    // A held key taps once: the repeats are swallowed.
    if (k->isAutoRepeat()) return true;
    if (type == QEvent::KeyPress) {
        if (escape) {
            if (FRunning)
                StopRun();
            else
                reject();
        } else if (help) {
            HelpBtnClick();
        } else if (FArmed) {
            AddBarBtn->setDown(true);
            // Both states are set before Tap, so if Tap ends the run through UpdateTapControls,
            // the armed key and raised button it leaves are not overwritten.
            FArmed = false;
            Tap();
        }
    } else {
        if (tap) AddBarBtn->setDown(false);
        // Any release arms, including that of Esc or F1.
        FArmed = true;
    }
    return true;
}

bool TTapDialog::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    // Widgets of this dialog only (the window system's own object passes the key on to them).
    auto* widget = qobject_cast<QWidget*>(watched);
    // A key event reaches the window object before the widget, so without this test one press
    // would be handled twice. Other windows, even those opened from this dialog, keep their keys.
    if (!widget || widget->window() != this) return false;
    return HandleKey(static_cast<QKeyEvent*>(event));
}

void TTapDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Comes before the spontaneous test because minimising sends a hide event, which removes the
    // filter; the show event on restoring has to put it back. The flag keeps it from being
    // installed twice.
    if (!FFiltering) {
        qApp->installEventFilter(this);
        FFiltering = true;
    }
    // Shown again by the window system, the dialog keeps its place and focus.
    if (event->spontaneous()) return;
    if (QWidget* owner = parentWidget()) {
        const QRect area = owner->window()->frameGeometry();
        // Centres on the owner's window: a centre of (500, 400) and a 300 by 200 dialog give (350,
        // 300).
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    StartBtn->setFocus();
}

// The filter goes with the dialog, so a hidden one does not look at the application's events.
void TTapDialog::hideEvent(QHideEvent* event) {
    if (FFiltering) {
        qApp->removeEventFilter(this);
        FFiltering = false;
    }
    QDialog::hideEvent(event);
}
