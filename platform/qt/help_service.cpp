/*
 * Routes F1 in a window to the installed help service, using a context number kept as a dynamic
 * property on widgets and looked up from the focused widget outwards.
 */
#include "platform/qt/help_service.h"

#include <QApplication>
#include <QKeySequence>
#include <QShortcut>
#include <QVariant>
#include <QWidget>

namespace platform {
namespace {

constexpr char HelpContextProperty[] = "tavoHelpContext";

class TIgnoredHelp : public THelpService {
public:
    void ShowContext(int) override {}
    void ShowContents() override {}
    void CloseAll() override {}
};

TIgnoredHelp ignoredHelp;
THelpService* installedHelp = nullptr;

} // namespace

THelpService& CurrentHelpService() {
    return installedHelp ? *installedHelp : ignoredHelp;
}

void SetHelpService(THelpService* service) {
    // Only the pointer is kept, so the service must outlive its use here; null brings back the
    // silent default.
    installedHelp = service;
}

void SetHelpContextOf(QWidget* widget, int context) {
    widget->setProperty(HelpContextProperty, context);
}

int HelpContextAt(const QWidget* widget) {
    // The window itself is still asked, but not its parent: with 0 on a field and 12 on its
    // dialog, the result is 12. An unset property reads as 0.
    for (const QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (const int context = w->property(HelpContextProperty).toInt(); context > 0)
            return context;
    return 0;
}

void InstallHelpKey(QWidget* window) {
    auto* key = new QShortcut(QKeySequence(Qt::Key_F1), window);
    key->setObjectName(QStringLiteral("HelpKey"));
    key->setContext(Qt::WindowShortcut);
    QObject::connect(key, &QShortcut::activated, window, [window] {
        const QWidget* focus = window->focusWidget();
        const int context = HelpContextAt(focus ? focus : window);
        // Without a context, open menus stay open.
        if (!context) return;
        // An open menu closes first (it would hold the mouse and keys from the page).
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        CurrentHelpService().ShowContext(context);
    });
}

} // namespace platform
