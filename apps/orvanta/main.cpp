#include "window/main_window.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Orvanta");
    orvanta::SharedState state;
    orvanta::MainWindow window(state);
    window.show();
    // Files named on the command line are imported once the window is up.
    QStringList files = QApplication::arguments();
    files.removeFirst();
    if (!files.isEmpty()) {
        QMetaObject::invokeMethod(&window, [&window, files] { window.importFiles(files); },
                                  Qt::QueuedConnection);
    }
    return QApplication::exec();
}
