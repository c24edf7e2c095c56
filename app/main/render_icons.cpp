// Build tool: renders the program icon in the hicolor sizes for installing,
// as <out>/<N>x<N>/apps/tavo-midi-editor.png.

#include <QDir>
#include <QGuiApplication>
#include <cstdio>

#include "app/program_art.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    // Must precede the application object, which loads the platform plug-in; with the offscreen
    // one the tool needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        // The second arg fills both %2 marks: size 16 gives OUTPUT/16x16/apps. mkpath accepts a
        // folder that already exists, so the tool can be run again.
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(out).arg(size);
        if (!QDir().mkpath(folder) ||
            !ProgramIconImage(size).save(folder + QStringLiteral("/tavo-midi-editor.png"), "PNG")) {
            std::fprintf(stderr, "cannot write the icons into %s\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
