// A million-note document in a real editor window, as a musician meets it: the program's main
// window opens the file, then keys and the wheel on the note area run Select All, Delete, Undo,
// End and Redo, Select None, Select All again and a scroll and a zoom step with every note
// selected; the mouse drags 10,000 selected notes and drops them; three cycles of Select All,
// Delete, Undo and Redo follow. Each figure is one action together with the repaint it causes.
// Every run is a fresh process (the program starts itself once per run), so the first Select All
// and the first Delete meet fresh memory as they do in the program. Prints each time, the main
// thread's processor time (which a loaded machine barely moves) and the resident memory after
// it; asserts nothing. A second of idle follows the opening.
//
//   million_note_window_bench [FILE.mid | NOTES] [RUNS] [inverse]
//
// With "inverse" the first command is an Inverse Selection from the notes of one track selected
// (a sixteenth of the generated piece), in place of Select All; the rest follows as without it.
// Without a file it generates one with the tavo_file_tool beside it (1,000,000 notes, or NOTES:
// 4000000 for the four-million-note rows).

#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include "app/editor_hooks.h"
#include "app/main_window.h"
#include "core/note_container.h"
#include "editorwindow/editor_surface.h"
#include "editorwindow/install_editor_hooks.h"
#include "editorwindow/note_editor_window.h"
#include "noteeditor/view_geometry.h"
#include "platform/qt/settings_registry.h"
#include "platform/qt/user_prompts.h"
#include "platform/qt/window_message_dispatcher.h"

namespace {

using Clock = std::chrono::steady_clock;

long ResidentMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10) / 1024;
    return -1;
}

// Runs what the action posted (the repaints among it) until nothing is left.
void Settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// The main thread's processor time: on a busy machine the wall time also holds the waits for a
// processor.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

template <class F> void Measure(const char* name, F&& action) {
    const auto t0 = Clock::now();
    const double cpu0 = ThreadCpuMs();
    action();
    Settle();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::printf("%-26s %9.1f ms  (main thread cpu %7.1f ms)   resident %5ld MB\n", name, ms,
                ThreadCpuMs() - cpu0, ResidentMb());
    std::fflush(stdout);
}

TNoteEditorForm* FindEditor() {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* form = dynamic_cast<TNoteEditorForm*>(w)) return form;
    return nullptr;
}

void Wheel(QWidget* area, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QPointF at(area->width() / 2.0, area->height() / 2.0);
    QWheelEvent event(at, area->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(area, &event);
}

void Mouse(QWidget* area, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), area->mapToGlobal(QPointF(at)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(area, &event);
}

// Selects the notes of the even tracks, in creation order (a quick fill in every build).
void SelectEveryOtherTrack(TNoteEditor& core) {
    TNoteArray notes;
    for (TNote* n : core.Notes().Notes())
        if (n->Track % 2 == 0) notes.push_back(n);
    std::sort(notes.begin(), notes.end(),
              [](const TNote* a, const TNote* b) { return a->Serial() < b->Serial(); });
    core.SelectionGroup().Reset();
    core.SelectionGroup().AddNotes(notes);
    core.InvalidateView();
    core.RenderNoteMap();
    core.WindowPort().RefreshTrackPanel();
}

// Selects the notes of the first note's track, in time order.
void SelectOneTrack(TNoteEditor& core) {
    TNoteArray notes;
    const auto& all = core.Notes().Notes();
    const auto track = all.begin() != all.end() ? (*all.begin())->Track : 0;
    for (TNote* n : all)
        if (n->Track == track) notes.push_back(n);
    core.SelectionGroup().Reset();
    core.SelectionGroup().AddNotes(notes);
    core.InvalidateView();
    core.RenderNoteMap();
    core.WindowPort().RefreshTrackPanel();
}

// Selects one note in a hundred, in time order, as the note filter selects what it finds.
void SelectOneInAHundred(TNoteEditor& core) {
    TNoteArray notes;
    int i = 0;
    for (TNote* n : core.Notes().Notes())
        if (i++ % 100 == 0) notes.push_back(n);
    core.SelectionGroup().Reset();
    core.SelectionGroup().AddNotes(notes);
    core.InvalidateView();
    core.RenderNoteMap();
    core.WindowPort().RefreshTrackPanel();
}

// Selects 10,000 notes from one in the middle of the view on, and returns where that note is.
bool SelectForDrag(TNoteEditorForm* editor, QWidget* area, QPoint& at) {
    TNoteEditor& core = editor->Editor();
    const TViewGeometry g = GeometryOf(core);
    TNote* picked = nullptr;
    for (TNote* n : core.ViewState().VisibleNotes) {
        const int x = g.XAtTime(static_cast<int32_t>(n->Time() + n->Length() / 2));
        const int y = g.YAtKey(n->Key) + g.KeyHeight / 2;
        const int width = g.XAtTime(static_cast<int32_t>(n->EndTime())) -
                          g.XAtTime(static_cast<int32_t>(n->Time()));
        if (width >= 12 && x > area->width() / 8 && x < area->width() * 7 / 8 && y > 0 &&
            y < area->height()) {
            picked = n;
            at = QPoint(x, y);
            break;
        }
    }
    if (!picked) return false;
    core.SelectionGroup().Reset();
    core.SelectionGroup().AddNote(picked);
    for (TNote* n : core.Notes().Notes()) {
        if (core.SelectionGroup().Size() >= 10000) break;
        if (n->Time() >= picked->Time()) core.SelectionGroup().AddNote(n);
    }
    core.InvalidateView();
    core.RenderNoteMap();
    core.WindowPort().RefreshTrackPanel();
    return true;
}

int Child(const char* path, bool inverseFirst) {
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("TAVO_MIDI_OUTPUT", "loopback");
    qputenv("TAVO_NO_LOGO", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "million_note_window_bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    platform::TScriptedUserPrompts prompts;
    platform::TScopedScriptedPrompts scoped(prompts);
    platform::InstallWindowMessageDispatcher();
    platform::InstallSettingsRegistry();
    InstallNoteEditorHooks(AppEditorHooks());
    std::printf("resident at start          %9s      resident %5ld MB\n", "", ResidentMb());
    std::fflush(stdout);

    TMainWindow* window = nullptr;
    TNoteEditorForm* editor = nullptr;
    Measure("open to painted notes", [&] {
        window = new TMainWindow{QStringList{QString::fromLocal8Bit(path)}};
        window->resize(1600, 1000);
        window->show();
        const auto limit = Clock::now() + std::chrono::minutes(2);
        while (!(editor = FindEditor()) && Clock::now() < limit)
            QCoreApplication::processEvents();
        Settle();
        editor->NoteArea()->repaint();
    });
    if (!editor) {
        std::printf("the file did not open in an editor window\n");
        std::fflush(stdout);
        std::_Exit(1);
    }
    TEditorSurface* area = editor->NoteArea();
    area->setFocus();
    Settle();
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(area, k, m);
    };
    const auto command = [&](const char* name) {
        if (auto* a = editor->findChild<QAction*>(QString::fromLatin1(name))) a->trigger();
    };
    const auto notes = [&] { return editor->Editor().Notes().NoteCount(); };
    std::printf("notes                      %9d\n", notes());
    // A moment with the piece in view before the first command, as a musician takes one: what
    // the window does while idle is in the resident memory printed here.
    QTest::qWait(1000);
    std::printf("idle 1 s after opening     %9s      resident %5ld MB\n", "", ResidentMb());
    std::fflush(stdout);

    if (inverseFirst) {
        Measure("select one track", [&] { SelectOneTrack(editor->Editor()); });
        // A key the window handles brings its commands up to date with the selection made here.
        key(Qt::Key_Home);
        Settle();
        std::printf("selected                   %9zu\n", editor->Editor().SelectionGroup().Size());
        Measure("inverse selection (first)", [&] { command("doSelectionInverse"); });
        std::printf("selected                   %9zu\n", editor->Editor().SelectionGroup().Size());
    }
    Measure("select all", [&] { key(Qt::Key_A, Qt::ControlModifier); });
    Measure("delete (first)", [&] { key(Qt::Key_Delete); });
    Measure("undo", [&] { key(Qt::Key_Z, Qt::ControlModifier); });
    Measure("end", [&] { key(Qt::Key_End); });
    // With the focus switches on, the first press brings the step into view, the second redoes.
    Measure("redo after end: 1st press",
            [&] { key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); });
    Measure("redo after end: 2nd press", [&] {
        if (notes() != 0) key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    });
    Measure("undo again", [&] { key(Qt::Key_Z, Qt::ControlModifier); });
    Measure("select none", [&] { command("doResetSelection"); });
    Measure("select all again", [&] { key(Qt::Key_A, Qt::ControlModifier); });
    Measure("wheel step, all selected", [&] { Wheel(area, -120); });
    Measure("zoom in, all selected", [&] { key(Qt::Key_Equal); });
    Measure("zoom out, all selected", [&] { key(Qt::Key_Minus); });
    Measure("select none again", [&] { command("doResetSelection"); });
    Measure("wheel step, none selected", [&] { Wheel(area, -120); });
    Measure("select all, third", [&] { key(Qt::Key_A, Qt::ControlModifier); });
    Measure("delete (second)", [&] { key(Qt::Key_Delete); });
    Measure("undo (second)", [&] { key(Qt::Key_Z, Qt::ControlModifier); });
    Measure("redo (second)", [&] { key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); });
    Measure("undo (notes back)", [&] { key(Qt::Key_Z, Qt::ControlModifier); });
    Measure("home", [&] { key(Qt::Key_Home); });

    // A drag of 10,000 selected notes: each motion step moves the copies and repaints.
    QPoint at;
    Measure("select 10,000 for a drag", [&] {
        if (!SelectForDrag(editor, area, at)) std::printf("no note to drag in view\n");
    });
    if (editor->Editor().SelectionGroup().Size() > 0) {
        Mouse(area, QEvent::MouseMove, at, Qt::NoButton);
        Settle();
        Mouse(area, QEvent::MouseButtonPress, at, Qt::LeftButton);
        Settle();
        Measure("drag start (first motion)",
                [&] { Mouse(area, QEvent::MouseMove, at + QPoint(4, 0), Qt::LeftButton); });
        for (int step = 1; step <= 5; ++step) {
            char name[40];
            std::snprintf(name, sizeof name, "drag step %d (10,000)", step);
            Measure(name, [&] {
                Mouse(area, QEvent::MouseMove, at + QPoint(4 + 6 * step, step % 2 ? 8 : 0),
                      Qt::LeftButton);
            });
        }
        Measure("drop (commit of 10,000)",
                [&] { Mouse(area, QEvent::MouseButtonRelease, at + QPoint(34, 0), Qt::NoButton); });
        Measure("undo the drop", [&] { key(Qt::Key_Z, Qt::ControlModifier); });
    }
    // Inverse Selection with every other track selected: a file comes track by track, so the
    // notes it adds in time order fall between the selected ones all over the selection.
    Measure("select every other track", [&] { SelectEveryOtherTrack(editor->Editor()); });
    Measure("inverse selection", [&] { command("doSelectionInverse"); });
    Measure("inverse selection back", [&] { command("doSelectionInverse"); });
    // From one note in a hundred to the other 99 and back (10,000 and 990,000 of a million).
    Measure("select 1 in 100", [&] { SelectOneInAHundred(editor->Editor()); });
    Measure("inverse: 1 in 100 to 99", [&] { command("doSelectionInverse"); });
    Measure("inverse: 99 in 100 to 1", [&] { command("doSelectionInverse"); });
    Measure("select none (for cycles)", [&] { command("doResetSelection"); });

    // Three cycles of Select All, Delete, Undo, Redo; an Undo brings the notes back for the next.
    for (int cycle = 1; cycle <= 3; ++cycle) {
        char name[48];
        std::snprintf(name, sizeof name, "cycle %d: select all", cycle);
        Measure(name, [&] { key(Qt::Key_A, Qt::ControlModifier); });
        std::snprintf(name, sizeof name, "cycle %d: delete", cycle);
        Measure(name, [&] { key(Qt::Key_Delete); });
        std::snprintf(name, sizeof name, "cycle %d: undo", cycle);
        Measure(name, [&] { key(Qt::Key_Z, Qt::ControlModifier); });
        std::snprintf(name, sizeof name, "cycle %d: redo", cycle);
        Measure(name, [&] { key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); });
        if (cycle < 3) {
            std::snprintf(name, sizeof name, "cycle %d: undo (back)", cycle);
            Measure(name, [&] { key(Qt::Key_Z, Qt::ControlModifier); });
        }
    }
    std::printf("notes at the end           %9d\n", notes());
    std::fflush(stdout);
    // No teardown: a program's exit is not part of these figures.
    std::_Exit(0);
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0)
        return Child(argv[2], argc > 3 && std::strcmp(argv[3], "inverse") == 0);
    std::string file = argc > 1 ? argv[1] : "";
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const char* mode = argc > 3 ? argv[3] : "";
    // A plain number: a generated file of that many notes.
    std::string count = "1000000";
    if (!file.empty() && file.find_first_not_of("0123456789") == std::string::npos) {
        count = file;
        file.clear();
    }
    std::string self(argv[0]);
    const std::string dir =
        self.find('/') == std::string::npos ? "." : self.substr(0, self.rfind('/'));
    char scratch[] = "/tmp/tavo-window-bench.XXXXXX";
    const bool generated = file.empty();
    if (generated) {
        if (!mkdtemp(scratch)) return 1;
        file = std::string(scratch) + "/million.mid";
        const std::string generate =
            "'" + dir + "/tavo_file_tool' generate " + count + " '" + file + "' > /dev/null";
        if (std::system(generate.c_str()) != 0) {
            std::fprintf(stderr, "could not generate %s with %s/tavo_file_tool\n", file.c_str(),
                         dir.c_str());
            return 1;
        }
    }
    for (int run = 1; run <= runs; ++run) {
        std::string load;
        std::getline(std::ifstream("/proc/loadavg"), load);
        std::printf("== run %d of %d (a fresh process), %s, load %s\n", run, runs, file.c_str(),
                    load.c_str());
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            execl("/proc/self/exe", argv[0], "--child", file.c_str(), mode,
                  static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }
    if (generated) {
        std::remove(file.c_str());
        rmdir(scratch);
    }
    return 0;
}
