// Every dialog the program opens from a real editor window or from the main window, each of its
// pages, each of its fields (spin boxes, combo boxes, sliders): a turn of the wheel either way
// over a field without the keyboard focus changes nothing and gives it no focus; once the field
// has the focus (by Tab) a turn changes it. Note Properties over notes that differ in every
// value takes OK after such turns and leaves every note as it was.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/dialog_forms.h"
#include "app/editor_hooks.h"
#include "app/main_window.h"
#include "app/support/app_rig.h"
#include "app/support/wait.h"
#include "core/note_container.h"
#include "documents/ne_data.h"
#include "editorwindow/editor_actions.h"
#include "editorwindow/install_editor_hooks.h"
#include "editorwindow/note_editor_window.h"
#include "noteeditor/editor_commands.h"
#include "platform/qt/field_wheel.h"
#include "platform/qt/window_message_dispatcher.h"

namespace {

using C = TCommandId;

std::string NameOf(const QWidget* w) {
    std::string name = w->metaObject()->className();
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (!p->objectName().isEmpty()) return name + " " + p->objectName().toStdString();
    return name;
}

// What a field shows: its text, its entry, its position.
QString Shown(const QWidget* field) {
    return field->property("text").toString() + QLatin1Char('|') +
           field->property("currentIndex").toString() + QLatin1Char('|') +
           field->property("currentText").toString() + QLatin1Char('|') +
           field->property("value").toString();
}

// A field that can show something else at all.
bool CanChange(const QWidget* field) {
    const QVariant count = field->property("count");
    if (count.isValid()) return count.toInt() > 1;
    const QVariant minimum = field->property("minimum"), maximum = field->property("maximum");
    return !minimum.isValid() || minimum != maximum;
}

void Turn(QWidget* target, int notches) {
    const QPointF at(target->width() / 2, target->height() / 2);
    QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&e);
    QApplication::instance()->notify(target, &e); // as from the window system
}

class DialogWheelTest : public ::testing::Test {
protected:
    DialogWheelTest() {
        platform::InstallWindowMessageDispatcher();
        InstallNoteEditorHooks(AppEditorHooks());
        CreateDialogForms(&window);
        if (AppEditorHooks().CreateEditorForms) AppEditorHooks().CreateEditorForms();
        window.resize(1300, 900);
        window.show();
        WaitUntil([&] { return window.CommandLineRuns() == 1; });
        for (QMdiSubWindow* sub : window.MdiArea()->subWindowList())
            delete sub;
        // Notes that differ in every value: the dialogs show no shared value.
        TPtr<TNEData> doc = NewComposition(30);
        for (int i = 0; i < 4; ++i)
            doc->Notes->AddNote(uint32_t(11025 + 17000 * i), uint32_t(30000 + 23000 * i),
                                uint8_t(50 + 3 * i), -624 + 90 * i, uint8_t(i + 2), uint8_t(i + 1),
                                uint8_t(i + 1));
        for (uint32_t bar = 0; bar <= 661500; bar += 22050)
            doc->Notes->Bars.AddBar(bar, 4);
        editor = static_cast<TNoteEditorForm*>(OpenNoteEditor(doc));
        QMdiSubWindow* sub = AddDocumentWindow(window.MdiArea(), editor);
        sub->resize(1100, 700);
        window.MdiArea()->setActiveSubWindow(sub);
        connect();
    }
    ~DialogWheelTest() override {
        sweeper.stop();
        nestedCloser.stop();
        for (QMdiSubWindow* sub : window.MdiArea()->subWindowList()) {
            sub->setAttribute(Qt::WA_DeleteOnClose, false);
            delete sub;
        }
        DestroyDialogForms();
    }

    // While a dialog is open: the sweep runs once over it, then it is closed by OK or Cancel.
    void connect() {
        QObject::connect(&sweeper, &QTimer::timeout, [this] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!d || d == swept || sweeping) return;
            swept = d;
            sweeping = true;
            Sweep(d);
            sweeping = false;
            if (pressOk) {
                for (QAbstractButton* b : d->findChildren<QAbstractButton*>())
                    if (b->isVisible() && b->text().remove(QLatin1Char('&')) == QLatin1String("OK"))
                        return b->click();
                ADD_FAILURE() << "no OK button in " << NameOf(d);
            }
            d->reject();
        });
        sweeper.start(20);
        // A dialog a focused field opens (a colour box's "Custom..." asks for a colour) is not
        // the sweep's; the sweeper's own timer does not run again inside its sweep.
        QObject::connect(&nestedCloser, &QTimer::timeout, [this] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (sweeping && d && d != swept) d->reject();
        });
        nestedCloser.start(20);
    }

    // Every page of the dialog, every field shown on it.
    void Sweep(QDialog* d) {
        ++dialogs;
        std::vector<std::pair<QTabWidget*, int>> pages{{nullptr, 0}};
        for (QTabWidget* tabs : d->findChildren<QTabWidget*>())
            for (int i = 0; i < tabs->count(); ++i)
                pages.emplace_back(tabs, i);
        for (const auto& [tabs, index] : pages) {
            if (tabs) {
                if (!tabs->isVisible() || !tabs->isTabEnabled(index)) continue;
                tabs->setCurrentIndex(index);
                QCoreApplication::processEvents();
            }
            // The fields as the page opens, then those a list or grid shows while it has the
            // keyboard (the colour box over the colour grid's cell).
            std::set<QWidget*> done;
            const auto sweepShown = [&] {
                for (QWidget* field : d->findChildren<QWidget*>())
                    if (platform::IsWheelField(field) && field->isVisible() && field->isEnabled() &&
                        done.insert(field).second)
                        SweepField(d, field);
            };
            sweepShown();
            for (QAbstractItemView* view : d->findChildren<QAbstractItemView*>())
                if (view->isVisible() && !platform::IsWheelField(view->parentWidget())) {
                    view->setFocus(Qt::TabFocusReason);
                    QCoreApplication::processEvents();
                    sweepShown();
                }
        }
    }

    void SweepField(QDialog* d, QWidget* field) {
        SCOPED_TRACE(NameOf(d) + ": " + NameOf(field));
        // The keyboard somewhere else in the dialog, as when the pointer only passes: in the
        // control the field lies on (a grid's colour box shows only while the grid has it), or
        // on a button.
        QWidget* elsewhere = nullptr;
        for (QWidget* p = field->parentWidget(); p && p != d && !elsewhere; p = p->parentWidget())
            if (p->focusPolicy() & Qt::TabFocus) elsewhere = p;
        for (QAbstractButton* b : d->findChildren<QAbstractButton*>())
            if (!elsewhere && b->isVisible() && b->isEnabled() && !field->isAncestorOf(b))
                elsewhere = b;
        (elsewhere ? elsewhere : d)->setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
        ASSERT_TRUE(field->isVisible());
        const QString before = Shown(field);
        for (const int notches : {1, -1, -1}) {
            Turn(field, notches);
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(Shown(field).toStdString(), before.toStdString()) << "a passing turn changed it";
        EXPECT_FALSE(field->hasFocus()) << "a turn gave it the keyboard";
        ++fields;
        if (pressOk || !CanChange(field)) return;
        // Tab gives it the keyboard: now a turn is its own.
        field->setFocus(Qt::TabFocusReason);
        bool changed = false;
        // Towards later entries first: the first entry may be a colour box's "Custom...", which
        // asks for a colour.
        for (const int notches : {-1, 1, 1}) {
            Turn(field, notches);
            QCoreApplication::processEvents();
            changed = changed || Shown(field) != before;
        }
        EXPECT_TRUE(changed) << "a focused field takes the wheel";
    }

    // Opens the dialog through the editor's command (or the main window's action) and waits
    // until its sweep has run and it has gone.
    void Run(const std::string& name, const std::function<void()>& open) {
        SCOPED_TRACE(name);
        const int before = dialogs;
        window.activateWindow();
        editor->findChild<QWidget*>(QStringLiteral("EditPanel"))->setFocus();
        ASSERT_TRUE(editor->Commands().Execute(C::SelectAll));
        open();
        EXPECT_TRUE(WaitUntil([&] { return !QApplication::activeModalWidget(); }, 5000));
        EXPECT_EQ(dialogs, before + 1) << "the dialog opened";
        swept = nullptr;
    }
    void RunCommand(const std::string& name, C id) {
        Run(name, [&] { editor->Commands().Action(id)->trigger(); });
    }

    AppRig rig;
    TMainWindow window{QStringList{}};
    TNoteEditorForm* editor = nullptr;
    QTimer sweeper;
    QTimer nestedCloser;
    QPointer<QDialog> swept;
    bool pressOk = false;
    bool sweeping = false;
    int dialogs = 0;
    int fields = 0;
};

TEST_F(DialogWheelTest, AFieldTakesTheWheelOnlyWithTheKeyboard) {
    // Note Properties first: passing turns, then OK, and not one note changed.
    using Image = std::tuple<uint32_t, uint32_t, int, int32_t, int, int, int>;
    std::vector<Image> notes;
    for (const TNote* n : editor->Editor().Notes().Notes())
        notes.emplace_back(n->Time(), n->EndTime(), n->Key, n->Level, n->Program, n->Track,
                           n->Channel);
    pressOk = true;
    RunCommand("Note Properties, OK", C::EditNote);
    pressOk = false;
    std::vector<Image> after;
    for (const TNote* n : editor->Editor().Notes().Notes())
        after.emplace_back(n->Time(), n->EndTime(), n->Key, n->Level, n->Program, n->Track,
                           n->Channel);
    EXPECT_EQ(after, notes) << "OK after passing turns set a value on the notes";
    ASSERT_GT(fields, 5);

    const std::pair<const char*, C> commands[] = {
        {"Note Properties", C::EditNote}, {"New Note Properties", C::EditNAttr},
        {"Transpose", C::Transpose},      {"Velocity", C::EditRelativeVelocity},
        {"Quantize", C::Quantize},        {"Note Filter", C::FilterSelectionSel},
        {"Colors", C::EditColors},        {"MIDI File Properties", C::MIDIProperties},
        {"Piece Length", C::SetLength},   {"Tapping", C::TappingMode},
    };
    for (const auto& [name, id] : commands)
        RunCommand(name, id);
    Run("Options", [&] { window.MenuActions().GeneralOptions->trigger(); });
    Run("Customize Main Toolbar", [&] { window.MenuActions().CustomizeMainToolbar->trigger(); });
    std::printf("%d dialogs, %d fields swept\n", dialogs, fields);
}

} // namespace
