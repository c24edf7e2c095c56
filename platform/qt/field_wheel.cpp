#include "platform/qt/field_wheel.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>
#include <QWidget>

namespace platform {

namespace {

bool HasKeyboard(const QWidget* field) {
    if (field->hasFocus()) return true;
    // An editable combo box or a spin box may hand the focus to its line edit.
    const QWidget* focus = QApplication::focusWidget();
    return focus && field->isAncestorOf(focus) && field->isActiveWindow();
}

class TFieldWheelRule : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::Polish && type != QEvent::Wheel) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !IsWheelField(widget)) return false;
        if (type == QEvent::Polish) {
            // Qt gives a field of this policy the focus on a turn, before anything sees the turn.
            if (widget->focusPolicy() == Qt::WheelFocus) widget->setFocusPolicy(Qt::StrongFocus);
            return false;
        }
        if (HasKeyboard(widget)) return false;
        // Left unaccepted, the turn goes on to the field's parent as one the field ignored.
        event->ignore();
        return true;
    }
};

} // namespace

bool IsWheelField(const QWidget* widget) {
    if (qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QComboBox*>(widget))
        return true;
    return qobject_cast<const QAbstractSlider*>(widget) && !qobject_cast<const QScrollBar*>(widget);
}

void InstallFieldWheelRule() {
    static QPointer<TFieldWheelRule> rule;
    if (rule || !qApp) return;
    rule = new TFieldWheelRule(qApp);
    qApp->installEventFilter(rule);
}

} // namespace platform
