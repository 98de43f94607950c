// The main window's exports: the CSV, the TLM report and the snapshot, under the names of the
// file imported last or where the user chooses.
#include "window/main_window.h"

#include "export/csv_export.h"
#include "export/export_path.h"
#include "export/snapshot.h"
#include "export/tlm_report.h"
#include "window/recent_files.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>

namespace orvanta {
namespace {

const char* const kCsvFilter = "CSV files (*.csv);;All files (*)";
const char* const kReportFilter = "TLM reports (*.tlm);;All files (*)";
const char* const kSnapshotFilter = "PNG images (*.png);;BMP images (*.bmp)";

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

// The common end of the text exports: each is told as written or as failed with the reason that
// WriteFileAnew fills in. The files of the last import go along with the path.
void MainWindow::writeExportFile(const std::string& path, std::string_view text) {
    std::string reason;
    if (!WriteFileAnew(path, text, reason, state_.workList)) {
        tell("cannot write " + Q(path) + ": " + Q(reason));
        return;
    }
    tell(Q(path) + " has been written");
}

std::string MainWindow::shownReport() const {
    // Records are numbered from 1. With 5 records in the store, shownRecord_ 5 gives that record's
    // texts, while 0 and 6 give the empty ones. The upper bound is asked because shownRecord_ is
    // kept apart from the store, whose contents an import replaces.
    const ReportTexts texts =
        shownRecord_ > 0 && shownRecord_ <= state_.store.count()
            ? ReportTextsFor(state_.store.record(shownRecord_), decimalSeparator_)
            : EmptyReportTexts();
    return TlmReportText(texts);
}

// The CSV takes the whole store, not the record on view. Without an input it is refused, where the
// report falls back on a name of its own.
void MainWindow::writeCsvExport() {
    if (state_.currentInputPath.empty()) {
        tell("no input file");
        return;
    }
    writeExportFile(ExportPath(state_.currentInputPath, ".csv", state_.workList),
                    CsvExportText(state_.store, decimalSeparator_));
}

void MainWindow::writeTlmReport() {
    if (state_.currentInputPath.empty()) {
        // The name stays in the shared state: until an import changes it, a later CSV export finds
        // an input, and the snapshots are named from it too.
        state_.currentInputPath = "xw3.tlm";
    }
    writeExportFile(ExportPath(state_.currentInputPath, ".tlm", state_.workList), shownReport());
}

QString MainWindow::chooseSavePath(const QString& title, const QString& name, const QString& filter,
                                   const QStringList& extensions) {
    const QString path = ChooseSavePath(*env_.dialogs, this,
                                        {title, recentFiles_->folder(), name, filter}, extensions);
    // A cancelled dialog leaves the remembered folder as it was.
    if (!path.isEmpty()) {
        recentFiles_->useFolderOf(path);
    }
    return path;
}

void MainWindow::saveCsvAs() {
    // The name the command beside writes; live records without an input are named as the
    // report's are then.
    const std::string named = state_.currentInputPath.empty() ? "xw3" : state_.currentInputPath;
    // Only the file name of the export path is suggested; the folder is the one the dialogs were
    // last left in.
    const QString path = chooseSavePath(
        "Save CSV as", QFileInfo(Q(ExportPath(named, ".csv", state_.workList))).fileName(),
        kCsvFilter, {".csv"});
    if (!path.isEmpty()) {
        // The text is made after the dialog has closed, from the store as it is then. The path
        // goes from Qt's string to the file system's own bytes.
        writeExportFile(QFile::encodeName(path).toStdString(),
                        CsvExportText(state_.store, decimalSeparator_));
    }
}

void MainWindow::saveReportAs() {
    const std::string named = state_.currentInputPath.empty() ? "xw3.tlm" : state_.currentInputPath;
    const QString path = chooseSavePath(
        "Save report as", QFileInfo(Q(ExportPath(named, ".tlm", state_.workList))).fileName(),
        kReportFilter, {".tlm"});
    if (!path.isEmpty()) {
        writeExportFile(QFile::encodeName(path).toStdString(), shownReport());
    }
}

QImage MainWindow::snapshotPicture() {
    // Their room is kept while hidden, so the picture shows everything else where it stands.
    const auto hideKeepingRoom = [](QWidget* w, bool hide) {
        // sizePolicy() returns a copy, so the change counts only once it is set back.
        QSizePolicy policy = w->sizePolicy();
        // Set before the widget is hidden; otherwise the layout would close the gap and move its
        // neighbours.
        policy.setRetainSizeWhenHidden(hide);
        w->setSizePolicy(policy);
        w->setVisible(!hide);
    };
    hideKeepingRoom(barsCheck, true);
    hideKeepingRoom(snapshotButton, true);
    // The central widget alone is drawn, so the menu bar is not in the picture.
    const QImage picture = centralWidget()->grab().toImage();
    // Shown again before anything is saved, so a failed save cannot leave them hidden.
    hideKeepingRoom(barsCheck, false);
    hideKeepingRoom(snapshotButton, false);
    return picture;
}

void MainWindow::takeSnapshot() {
    // Taken before the first message, so the status line in the picture is the one the user saw.
    const QImage picture = snapshotPicture();
    // The current input is added to the work list because it need not be in it, as after a report
    // under the fallback name. Naming, saving and converting all get the same list.
    std::vector<std::string> inputs = state_.workList;
    inputs.push_back(state_.currentInputPath);
    const SnapshotPaths paths = SnapshotPathsFor(view_.imagePath, state_.currentInputPath, inputs);
    std::string reason;
    if (!SaveBmp(picture, paths.bmp, reason, inputs)) {
        tell("cannot save " + Q(paths.bmp) + ": " + Q(reason));
        return;
    }
    tell(Q(paths.bmp) + " saved");

    // The conversion starts from the BMP just written, so it is tried only once that was saved.
    if (!ConvertSnapshot(paths, env_.converter, reason, inputs)) {
        tell("cannot convert " + Q(paths.bmp) + ": " + Q(reason));
        return;
    }
    tell(Q(paths.png) + " converted and saved");
}

void MainWindow::saveSnapshotAs() {
    std::vector<std::string> inputs = state_.workList;
    inputs.push_back(state_.currentInputPath);
    const SnapshotPaths named = SnapshotPathsFor(view_.imagePath, state_.currentInputPath, inputs);
    const QString path = chooseSavePath("Save snapshot as", QFileInfo(Q(named.png)).fileName(),
                                        kSnapshotFilter, {".png", ".bmp"});
    if (path.isEmpty()) {
        return;
    }
    // Taken after the dialog, so a cancelled one never hides the box and the button.
    const QImage picture = snapshotPicture();
    const std::string file = QFile::encodeName(path).toStdString();
    std::string reason;
    // The ending decides the format, whatever its case: "pass.BMP" is saved as BMP, any other name
    // as PNG. The outside converter is not needed here.
    const bool saved = path.endsWith(".bmp", Qt::CaseInsensitive)
                           ? SaveBmp(picture, file, reason, inputs)
                           : SavePng(picture, file, reason, inputs);
    tell(saved ? path + " saved" : "cannot save " + path + ": " + Q(reason));
}

} // namespace orvanta
