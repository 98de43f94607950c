#include "window/analysis_window.h"
#include "window/main_window.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Orvanta");
    orvanta::SharedState state;
    orvanta::MainWindow window(state);
    window.show();
    // Files named on the command line are imported once the window is up; after --analysis
    // they open in the analysis window instead, with no cap on their records.
    QStringList files = QApplication::arguments();
    files.removeFirst();
    if (!files.isEmpty() && files.front() == "--analysis") {
        files.removeFirst();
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
