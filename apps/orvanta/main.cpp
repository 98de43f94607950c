#include "window/analysis_window.h"
#include "window/command_line.h"
#include "window/main_window.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    // Read before QApplication, which needs a display: --help and --version do not.
    const orvanta::CommandLine line = orvanta::ReadCommandLine(argc, argv);
    if (line.exitStatus) {
        std::FILE* stream = *line.exitStatus == 0 ? stdout : stderr;
        const bool written = std::fputs(line.message.c_str(), stream) >= 0;
        return std::fflush(stream) == 0 && written ? *line.exitStatus : 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Orvanta");
    orvanta::SharedState state;
    orvanta::MainWindow window(state);
    window.show();
    // Files named on the command line are imported once the window is up; after --analysis
    // they open in the analysis window instead, with no cap on their records.
    const QStringList files = line.files;
    if (line.analysis) {
        orvanta::AnalysisWindow* analysis = window.analysis();
        analysis->show();
        QMetaObject::invokeMethod(analysis, [analysis, files] { analysis->openFiles(files); },
                                  Qt::QueuedConnection);
    } else if (!files.isEmpty()) {
        QMetaObject::invokeMethod(&window, [&window, files] { window.importFiles(files); },
                                  Qt::QueuedConnection);
    }
    return QApplication::exec();
}
