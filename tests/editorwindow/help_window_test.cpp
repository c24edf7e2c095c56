// Help from every window: in each dialog of the program, opened by its real command over a
// maximised main window with the program's help service, F1 and the Help button show the
// dialog's own page; the viewer belongs to the dialog (so the window system keeps it above the
// dialog) and takes clicks and keys while the dialog waits; when the dialog closes the viewer
// goes back to the main window, above which it stays. Every help context has its page.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QWindow>
#include <functional>
#include <string>
#include <vector>

#include "app/editor_hooks.h"
#include "app/help_viewer.h"
#include "app/main_window.h"
#include "app/options_dialog.h"
#include "app/preset_frame.h"
#include "core/general_options.h"
#include "core/note_container.h"
#include "editorwindow/editor_actions.h"
#include "editorwindow/install_editor_hooks.h"
#include "editorwindow/note_editor_window.h"
#include "editorwindow/support/qt_app.h"
#include "noteeditor/editor_commands.h"
#include "platform/midi_output.h"
#include "platform/midi_output_loopback.h"
#include "platform/qt/help_service.h"
#include "platform/qt/save_changes_dialog.h"
#include "platform/qt/user_prompts.h"
#include "platform/qt/window_message_dispatcher.h"
#include "platform/registry.h"
#include <support/qt_app.h> // the tests' shared one, with WhenModalShown

namespace {

using C = TCommandId;

// F1 typed into `target`, once its dialog is the active window (as a window manager makes it):
// the keys go to the active window.
void PressF1(QWidget& dialog, QWidget* target) {
    dialog.activateWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isActiveWindow(); }, 2000));
    QTest::keyClick(target, Qt::Key_F1);
}

class HelpWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        InitAppResources();
        platform::InstallRegistry(nullptr);
        platform::InstallWindowMessageDispatcher();
        GlobalGenData() = wGenData();
        InstallNoteEditorHooks(AppEditorHooks());
        platform::SetHelpService(&Help);
        Main = std::make_unique<TMainWindow>();
        Main->showMaximized();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Main.get()));
        ASSERT_TRUE(QTest::qWaitFor([this] { return Editor() != nullptr; }, 10000));
        // A selected note between bar lines, so that every note command shows its dialog.
        TNotes& notes = *Editor()->Data()->Notes;
        for (uint32_t bar = 0; bar <= 88200; bar += 22050)
            notes.Bars.AddBar(bar, 4);
        TNote* note = notes.AddNote(2205, 6615, 60, -624, 0, 1, 1);
        Editor()->Editor().SelectionGroup().AddNote(note);
        Editor()->RefreshSelectionDisplay();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        Help.CloseAll();
        platform::SetHelpService(nullptr);
        Main.reset();
        AppEditorHooks() = TEditorHooks();
    }
    TNoteEditorForm* Editor() const {
        QMdiSubWindow* sub = Main->MdiArea()->currentSubWindow();
        return sub ? qobject_cast<TNoteEditorForm*>(sub->widget()) : nullptr;
    }
    THelpViewer* Viewer() const { return Help.Viewer(); }

    // The viewer shows the page of the context, as a window of `owner`, and takes input there:
    // a click on the contents entry of its list, then Esc, which closes it.
    void ViewerServes(QWidget& owner, int context, const char* how) {
        SCOPED_TRACE(how);
        THelpViewer* viewer = Viewer();
        ASSERT_NE(viewer, nullptr) << "no page was shown";
        EXPECT_TRUE(viewer->isVisible());
        EXPECT_EQ(viewer->CurrentContext(), context);
        EXPECT_FALSE(viewer->NoticeLabel()->isVisibleTo(viewer));
        EXPECT_EQ(viewer->parentWidget(), &owner);
        ASSERT_NE(viewer->windowHandle(), nullptr);
        // A window of the dialog type, which the window system keeps above its owner (a plain
        // window is not marked as belonging to it).
        EXPECT_EQ(viewer->windowType(), Qt::Dialog);
        // Over a modal dialog, which window managers stack above its whole family, it also
        // stays on top; over the main window it does not.
        EXPECT_EQ(viewer->windowFlags().testFlag(Qt::WindowStaysOnTopHint), owner.isModal());
        EXPECT_EQ(viewer->windowHandle()->transientParent(), owner.windowHandle())
            << "the window system keeps the page above the window that asked";
        // Input that goes through the window system, which drops it for a blocked window.
        auto* topics = viewer->findChild<QListWidget*>();
        ASSERT_NE(topics, nullptr);
        const QRect contents = topics->visualItemRect(topics->item(0));
        QTest::mouseClick(viewer->windowHandle(), Qt::LeftButton, {},
                          topics->viewport()->mapTo(viewer, contents.center()));
        EXPECT_EQ(viewer->CurrentContext(), 0) << "a click in the page reached it";
        QPointer<THelpViewer> closing = viewer;
        QTest::keyClick(viewer->windowHandle(), Qt::Key_Escape);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return closing.isNull() || !closing->isVisible(); }, 2000))
            << "Esc in the page closed it";
        EXPECT_TRUE(owner.isVisible()) << "and left the dialog open";
    }

    // F1 where the dialog has the keyboard, then its Help button (when it has one), each
    // showing the context's page; the page then stays open, and after the dialog closes it
    // is a window of the main window.
    void HelpReachesTheDialog(QWidget& dialog, int context, bool helpButton = true) {
        EXPECT_TRUE(THelpViewer::HasTopic(context)) << context << " has a page";
        QWidget* focus = dialog.focusWidget();
        PressF1(dialog, focus ? focus : &dialog);
        ViewerServes(dialog, context, "F1");
        QPushButton* help = nullptr;
        for (QPushButton* b : dialog.findChildren<QPushButton*>())
            if (b->text() == QLatin1String("Help") && b->isVisibleTo(&dialog)) help = b;
        EXPECT_EQ(help != nullptr, helpButton);
        if (help) {
            QTest::mouseClick(dialog.windowHandle(), Qt::LeftButton, {},
                              help->mapTo(&dialog, help->rect().center()));
            ViewerServes(dialog, context, "the Help button");
            help->click();
            ASSERT_NE(Viewer(), nullptr);
            EXPECT_TRUE(Viewer()->isVisible());
        }
    }

    // Runs the dialog that `open` shows modally and checks its help; the page left open by
    // the Help button is then a window of the main window. Returns the dialog's caption.
    std::string Walk(const std::function<void()>& open, int context, bool helpButton = true) {
        std::string caption;
        WhenModalShown([&](QWidget& dialog) {
            caption = dialog.windowTitle().toStdString();
            HelpReachesTheDialog(dialog, context, helpButton);
        });
        open();
        EXPECT_FALSE(caption.empty()) << "a dialog was shown";
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        if (helpButton) {
            QCoreApplication::processEvents();
            THelpViewer* viewer = Viewer();
            EXPECT_NE(viewer, nullptr) << caption;
            if (viewer) {
                EXPECT_TRUE(viewer->isVisible()) << caption << ": the page stays open";
                EXPECT_EQ(viewer->parentWidget(), Main.get()) << caption;
                EXPECT_EQ(viewer->windowHandle()->transientParent(), Main->windowHandle())
                    << caption << ": not hidden behind the maximised main window";
                EXPECT_FALSE(viewer->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) << caption;
            }
        }
        Help.CloseAll();
        return caption;
    }

    std::shared_ptr<TLoopbackMidiOutput> device = std::make_shared<TLoopbackMidiOutput>();
    TScopedMidiOutputBackend deviceScope{device};
    platform::TScriptedUserPrompts Prompts;
    platform::TScopedScriptedPrompts PromptsGuard{Prompts};
    TAppHelpService Help;
    std::unique_ptr<TMainWindow> Main;
};

TEST_F(HelpWindowTest, EveryEditorDialogShowsItsPageAboveItself) {
    const struct {
        C Command;
        int Context;
        const char* Caption;
    } dialogs[] = {
        {C::EditNote, 20200, "Note Properties"}, {C::EditNAttr, 20100, "New Note Properties"},
        {C::Quantize, 20830, "Quantize Notes"},  {C::FilterSelectionSel, 20800, "Note Filter"},
        {C::SetLength, 20820, "Resize Piece"},   {C::MIDIProperties, 20400, nullptr},
        {C::EditColors, 20300, nullptr},         {C::TappingMode, 20810, "Tapping Tool"},
    };
    for (const auto& d : dialogs) {
        SCOPED_TRACE(CommandInfoOf(d.Command).Name);
        const std::string caption =
            Walk([&] { ASSERT_TRUE(Editor()->Commands().Execute(d.Command)); }, d.Context);
        if (d.Caption) {
            EXPECT_EQ(caption, d.Caption);
        }
    }
}

TEST_F(HelpWindowTest, TheMainWindowsDialogsShowTheirPages) {
    // Options, on whichever page it opens, and the page of the MIDI latency calibration opened
    // from it over it.
    Walk([&] { Main->MenuActions().GeneralOptions->trigger(); }, TSOptions::HelpContextNumber);
    std::string inner;
    WhenModalShown([&](QWidget& options) {
        auto* form = qobject_cast<TSOptions*>(&options);
        ASSERT_NE(form, nullptr);
        WhenModalShown([&](QWidget& latency) {
            inner = latency.windowTitle().toStdString();
            HelpReachesTheDialog(latency, 20810);
        });
        form->CalibrateMIDIBtn->click();
        // The page left open by the calibration's Help belongs to the options dialog now.
        QCoreApplication::processEvents();
        ASSERT_NE(Viewer(), nullptr);
        EXPECT_EQ(Viewer()->parentWidget(), &options);
        HelpReachesTheDialog(options, TSOptions::HelpContextNumber);
    });
    Main->MenuActions().GeneralOptions->trigger();
    EXPECT_EQ(inner, "Calibrating Tapping Delay");
    Help.CloseAll();

    // The About box has no buttons: F1 only.
    Walk([&] { Main->MenuActions().About->trigger(); }, 10000, false);
}

// F1 where a dialog's part has a context of its own shows that part's page: the presets of the
// note filter, and the name asked for a new preset.
TEST_F(HelpWindowTest, ThePresetsAndTheTextQuestionShowTheirPages) {
    WhenModalShown([&](QWidget& filter) {
        auto* presets = filter.findChild<TPresetFrame*>();
        ASSERT_NE(presets, nullptr);
        presets->PresetsCBox->setFocus();
        PressF1(filter, presets->PresetsCBox);
        ViewerServes(filter, TPresetFrame::HelpContextNumber, "F1 in the presets");
        WhenModalShown([&](QWidget& name) {
            EXPECT_EQ(name.windowTitle(), QStringLiteral("Add Preset"));
            HelpReachesTheDialog(name, TPresetFrame::HelpContextNumber);
        });
        presets->PresetsCBox->setEditText(QString());
        presets->AddPresetBtn->click();
    });
    ASSERT_TRUE(Editor()->Commands().Execute(C::FilterSelectionSel));
}

// The close question carries the window's context; the two dialogs without one (transpose and
// velocity) show no Help button and F1 there shows nothing.
TEST_F(HelpWindowTest, TheCloseQuestionAndTheDialogsWithoutAContext) {
    WhenModalShown([&](QWidget& question) { HelpReachesTheDialog(question, 20000, false); });
    platform::TSaveChangesDialog question(QStringLiteral("Save x ?"), 20000, Main.get());
    question.exec();
    Help.CloseAll();

    for (const C id : {C::Transpose, C::EditRelativeVelocity}) {
        SCOPED_TRACE(CommandInfoOf(id).Name);
        bool shown = false;
        WhenModalShown([&](QWidget& dialog) {
            shown = true;
            for (QPushButton* b : dialog.findChildren<QPushButton*>())
                EXPECT_FALSE(b->text() == QLatin1String("Help") && b->isVisibleTo(&dialog));
            PressF1(dialog, &dialog);
            EXPECT_EQ(Viewer(), nullptr);
        });
        ASSERT_TRUE(Editor()->Commands().Execute(id));
        EXPECT_TRUE(shown);
    }
}

// Ctrl+Q in a page shown over a dialog does not run Exit behind the dialog's back.
TEST_F(HelpWindowTest, CtrlQInAPageOverADialogDoesNothing) {
    int exits = 0;
    QObject::connect(Main->MenuActions().Exit, &QAction::triggered, [&] { ++exits; });
    WhenModalShown([&](QWidget& dialog) {
        PressF1(dialog, &dialog);
        ASSERT_NE(Viewer(), nullptr);
        QTest::keyClick(Viewer()->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
        EXPECT_EQ(exits, 0);
        EXPECT_TRUE(dialog.isVisible());
    });
    ASSERT_TRUE(Editor()->Commands().Execute(C::SetLength));
    EXPECT_TRUE(Main->isVisible());
}

} // namespace
