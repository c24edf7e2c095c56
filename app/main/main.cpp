// The program's entry point: the platform services, the settings store, the main window and
// the forms in their fixed order, the message loop, then shut-down with the player last.

#include <QElapsedTimer>
#include <QMdiArea>
#include <QPointer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/about_box.h"
#include "app/application.h"
#include "app/dialog_forms.h"
#include "app/editor_hooks.h"
#include "app/help_viewer.h"
#include "app/main_window.h"
#include "documents/document_preload.h"
#include "midi/global_player.h"
#include "platform/message_box.h"
#include "platform/qt/field_wheel.h"
#include "platform/qt/help_service.h"
#include "platform/qt/qt_cursor_sink.h"
#include "platform/qt/settings_registry.h"
#include "platform/qt/user_prompts.h"
#include "platform/qt/window_message_dispatcher.h"
#include "platform/wait_cursor.h"

// The note-editor library fills the frame's hooks (opening editor windows, its plug-in, its
// forms).
#include "editorwindow/install_editor_hooks.h"

namespace {

bool LogoWanted() {
    const char* off = std::getenv("TAVO_NO_LOGO");
    return !(off && std::strcmp(off, "1") == 0);
}

} // namespace

int main(int argc, char** argv) {
    QElapsedTimer started;
    started.start();
    // A MIDI file named on the command line is read while the window system starts.
    TDocumentPreload preload;
    for (int i = 1; i < argc && !preload.Start(argv[i]); ++i) {
    }
    SetDocumentPreload(&preload);
    int result = 0;
    {
        TTavoApplication app(argc, argv);
        // Before any window: a field of a dialog or tool bar takes the wheel only when focused.
        platform::InstallFieldWheelRule();
        InitAppResources();

        platform::TQtUserPrompts prompts;
        platform::SetUserPrompts(&prompts);
        platform::TPromptsMessageSink messages;
        platform::SetMessageSink(&messages);
        platform::TQtCursorSink cursor;
        platform::SetCursorSink(&cursor);
        TAppHelpService help;
        platform::SetHelpService(&help);
        platform::InstallWindowMessageDispatcher();
        // The settings store must be in place before the options load.
        platform::InstallSettingsRegistry();

        InstallNoteEditorHooks(AppEditorHooks());
        {
            TMainWindow window(CommandLineParameters());
            QPointer<TStartupLogo> logo;
            if (LogoWanted()) {
                logo = new TStartupLogo;
                logo->ShowNow();
            }
            // The frame's long-lived dialogs, made once, in their order.
            CreateDialogForms(&window);
            if (AppEditorHooks().CreateEditorForms) AppEditorHooks().CreateEditorForms();
            window.show();
            // The logo stays above the main window (also where no window manager keeps it so).
            if (logo) {
                logo->raise();
                logo->SetHandBackWindow(&window);
            }
            if (std::getenv("TAVO_PRINT_STARTUP_TIME"))
                QObject::connect(
                    &window, &TMainWindow::firstShowFinished, &window, [&started, &window] {
                        std::printf(
                            "start to shown window: %lld ms\ndocument windows: %lld\n",
                            static_cast<long long>(started.elapsed()),
                            static_cast<long long>(window.MdiArea()->subWindowList().size()));
                        std::fflush(stdout);
                    });
            result = app.exec();
            help.CloseAll();
        }
        platform::SetHelpService(nullptr);
        platform::SetCursorSink(nullptr);
        platform::SetMessageSink(nullptr);
        platform::SetUserPrompts(nullptr);
        platform::ShutdownWindowMessageDispatcher();
    }
    SetDocumentPreload(nullptr);
    ShutdownMidiPlayback();
    return result;
}
