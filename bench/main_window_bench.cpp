// Start of the program's frame to a shown main window (no files): constructing the window (with
// the options loaded from the settings file), showing it and running its first show.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QMdiArea>
#include <QTemporaryDir>

#include "app/main_window.h"
#include "platform/qt/settings_registry.h"
#include "platform/qt/user_prompts.h"

namespace {

void StartToShownMainWindow(benchmark::State& state) {
    for (auto _ : state) {
        TMainWindow window{QStringList{QStringLiteral("no-such-file.mid")}};
        window.show();
        while (window.CommandLineRuns() == 0)
            QCoreApplication::processEvents();
        benchmark::DoNotOptimize(window.MdiArea());
        state.PauseTiming();
        window.close();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(StartToShownMainWindow)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    // Private settings and an offscreen display: the benchmark never touches the user's files.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("TAVO_MIDI_OUTPUT", "loopback");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    platform::TScriptedUserPrompts prompts;
    platform::TScopedScriptedPrompts scoped(prompts);
    platform::InstallSettingsRegistry();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
