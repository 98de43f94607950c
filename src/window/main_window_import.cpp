// The main window's imports: KISS logs, SatNOGS exports and recordings, chosen, dropped or
// recent, read into a fresh store on a thread of their own, and what they found said.
#include "window/main_window.h"

#include "charts/channel_chart.h"
#include "station/live_station.h"
#include "station/recording_import.h"
#include "window/import_job.h"
#include "window/recent_files.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QThread>

#include <algorithm>

namespace orvanta {
namespace {

const char* const kKissFilter = "KISS Files (*.kss);;All Files (*)";
const char* const kSatnogsFilter = "Log Files (*.csv);;All Files (*)";
const char* const kRecordingFilter = "Recordings (*.wav *.flac *.ogg *.raw *.s16);;All Files (*)";
// Raw samples carry no rate: that of SatNOGS' audio and of rtl_fm -s 48000.
constexpr int kRawRecordingRate = 48000;

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Recordings by their names, as the recording dialog's filter offers them.
bool IsRecordingName(const QString& path) {
    // What follows the last dot, in lower case: "pass.WAV" is a recording, "pass.wav.txt" is not.
    // The endings must match kRecordingFilter, or a file offered there would be read as a log when
    // dropped.
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == "wav" || suffix == "flac" || suffix == "ogg" || suffix == "raw" ||
           suffix == "s16";
}

// Qt decodes file names as UTF-8 whatever the locale: a name of other bytes arrives with
// replacement characters and no longer names the file.
bool NameSurvives(const QString& path) {
    // The second test makes the round trip that the import depends on: beginImport hands on the
    // encoded bytes, and they must lead back to the same name.
    return !path.contains(QChar::ReplacementCharacter) &&
           QFile::decodeName(QFile::encodeName(path)) == path;
}

} // namespace

void MainWindow::setImporting(bool on) {
    importing_ = on;
    // During an import the station has no store to feed. Afterwards it gets the address of
    // state_.store, which stays good because finishImport replaces the contents and not the
    // object.
    station_->feedStore(on ? nullptr : &state_.store);
    for (QAction* action :
         {openKissFileAction, openSatnogsFileAction, openRecordingAction, fetchNetworkAction,
          writeCsvAction, writeTlmAction, saveCsvAsAction, saveReportAsAction}) {
        action->setEnabled(!on);
    }
    // Called after importing_ is set, since the menu is enabled or disabled by it.
    showRecentFiles();
    importProgress->setVisible(on);
    importCancel->setVisible(on);
    if (on) {
        // Qt stacks override cursors, so each one set needs its own restore: the call in
        // beginImport is matched by the one in finishImport.
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

void MainWindow::refreshAfterFile(const ImportSummary& soFar) {
    photoPacketCount->setText(QString::number(state_.photos.count));
    if (photoLines->toPlainText().size() != static_cast<qsizetype>(state_.photos.lines.size())) {
        photoLines->setPlainText(Q(state_.photos.lines));
    }
    // The counts of all SatNOGS inputs are joined and replace the old text; an import without any
    // empties the box.
    std::string counts;
    for (const SatnogsCounts& c : soFar.satnogs) {
        counts += SatnogsCountsText(c);
    }
    satnogsCounts->setPlainText(Q(counts));
    // An import without beacons leaves the addresses of the last one shown.
    if (!soFar.addresses.empty()) {
        beaconAddresses->setText(Q(soFar.addresses));
    }
    // The maximum is the number of the last record, 12 for 12 records, and stays at 1 for an empty
    // store.
    recordScroll->setMaximum(std::max(1, state_.store.count()));
    if (chart->kind() == ChartKind::None) {
        // With no chart yet, the first channel is marked and its chart drawn.
        channelSelectors[0]->setChecked(true);
        selectChannel(0);
    } else {
        // The chart keeps its channel or group and shows the new rows whole.
        chart->refresh(state_.store);
        chart->showAllRows();
    }
    // Comes last, when the scroll bar's range and the chart already fit the new store.
    showRecordAtScroll();
}

// Files come either from chosen, as for dropped or recent ones, or from a dialog when that is
// null. Without a kind, each file is read as its name says.
void MainWindow::runImport(std::optional<InputKind> kind, const QStringList* chosen,
                           const QString& filter) {
    // Asked before the dialog, so none opens while an import runs.
    if (import_) {
        return;
    }
    const QStringList paths = chosen != nullptr ? *chosen : chooseFilesToOpen(filter);
    // A cancelled dialog changes nothing.
    if (paths.isEmpty()) {
        return;
    }
    ImportJob& job = *beginImport(paths);
    // Copied here so that the worker does not read the window's state.
    const std::int64_t maxBytes = view_.maxInputBytes;
    // The worker fills only the job, whose store is its own; the window goes on showing the old
    // one. The job is held by reference, so it must outlive the thread: finishImport and endImport
    // both wait before they let it go.
    job.thread.reset(QThread::create([this, &job, kind, maxBytes] {
        ImportProgressPoster poster(*this, job, *env_.clock);
        job.summary = ImportWorkList(job.store, job.workList, kind, &poster, maxBytes);
    }));
    // Connected before the start, so even the shortest import is noticed. The signal comes from
    // the worker and is queued, so finishImport runs on the window's thread.
    connect(job.thread.get(), &QThread::finished, this, &MainWindow::finishImport);
    job.thread->start();
}

MainWindow::ImportJob* MainWindow::beginImport(const QStringList& paths) {
    if (import_) {
        return nullptr;
    }
    // The fresh store has the capacity of the one in use. That one is not touched until
    // finishImport, which is why a cancelled import changes nothing.
    import_ = std::make_unique<ImportJob>(state_.store.capacity());
    ImportJob& job = *import_;
    for (const QString& p : paths) {
        // A bad name does not stop the others: it is noted for the closing message. With no good
        // name left, the job still runs on an empty list, and finishImport says why.
        if (NameSurvives(p)) {
            job.workList.push_back(QFile::encodeName(p).toStdString());
        } else {
            job.problems << p + ": the name is not valid UTF-8 and cannot be opened";
        }
    }
    setImporting(true);
    showImportFile(0, static_cast<int>(job.workList.size()),
                   job.workList.empty() ? QString() : Q(job.workList.front()));
    return &job;
}

void MainWindow::openRecording() {
    if (import_) {
        return;
    }
    const QStringList paths = chooseFilesToOpen(kRecordingFilter);
    if (!paths.isEmpty()) {
        importRecordings(paths);
    }
}

void MainWindow::importRecordings(const QStringList& paths) {
    if (import_) {
        return;
    }
    ImportJob& job = *beginImport(paths);
    // Makes finishImport close with the recordings' counts instead of the last path.
    job.recordings = true;
    job.thread.reset(QThread::create([this, &job] {
        ImportProgressPoster poster(*this, job, *env_.clock);
        // In the order chosen: a recording is no day log whose name sorts by its date.
        RecordingSummary result = ImportRecordings(
            job.store, job.workList, kRawRecordingRate,
            [&poster](std::size_t index, double seconds, double length) {
                return poster.recorded(index, seconds, length);
            },
            *env_.clock);
        // The records' summary goes where a log import puts its own, so finishImport treats both
        // alike; the counts and notes are for tellRecordings.
        job.summary = std::move(result.import);
        job.audio = result.audio;
        job.notes = std::move(result.notes);
    }));
    connect(job.thread.get(), &QThread::finished, this, &MainWindow::finishImport);
    job.thread->start();
}

void MainWindow::showRecordingProgress(int index, int count, double seconds, double length) {
    // The job may be gone when progress arrives, and its work list is read below.
    if (!import_) {
        return;
    }
    const QLocale locale;
    // With a known length the bar runs in thousandths: 30 s of 120 s gives 250, and a recording
    // longer than announced stays at 1000. Without one, the range 0 to 0 makes Qt show a busy bar
    // and the text reads "30 s of ?".
    if (length > 0) {
        importProgress->setRange(0, 1000);
        importProgress->setValue(static_cast<int>(std::min(1.0, seconds / length) * 1000));
    } else {
        importProgress->setRange(0, 0);
    }
    const QString done =
        QString("%1 s of %2")
            .arg(locale.toString(seconds, 'f', 0),
                 length > 0 ? locale.toString(length, 'f', 0) + " s" : QString("?"));
    // The index counts from 0, so index 1 of 3 reads "file 2 of 3"; a single recording shows its
    // seconds alone.
    importProgress->setFormat(
        count > 1 ? QString("file %1 of %2: %3").arg(index + 1).arg(count).arg(done) : done);
    setStatus(QFile::decodeName(
        QByteArray::fromStdString(import_->workList[static_cast<std::size_t>(index)])));
}

void MainWindow::showImportFile(int index, int count, const QString& path) {
    if (!import_) {
        return;
    }
    // The bar shows the files already done: at index 2 of 4 it stands at half, while the text says
    // "file 3 of 4".
    importProgress->setRange(0, count);
    importProgress->setValue(index);
    importProgress->setFormat(QString("file %1 of %2").arg(index + 1).arg(count));
    if (!path.isEmpty()) {
        setStatus(path);
    }
}

// Only the text changes; the bar keeps counting files.
void MainWindow::showImportLines(int done, int total) {
    if (import_) {
        importProgress->setFormat(QString("line %1 of %2").arg(done).arg(total));
    }
}

// Only asks for the stop and returns at once. The job stays until its thread has ended, and
// finishImport then discards it.
void MainWindow::cancelImport() {
    if (import_) {
        import_->cancelled = true;
        if (import_->stopFetch) {
            import_->stopFetch();
        }
        setStatus(import_->network ? "cancelling the fetch"
                                   : "cancelling the import after this file");
    }
}

// Blocks until the worker has ended, because the worker still uses the job, and then drops it with
// its store. A finishImport still queued finds no job and returns.
void MainWindow::endImport() {
    if (import_) {
        import_->cancelled = true;
        if (import_->stopFetch) {
            import_->stopFetch();
        }
        import_->thread->wait();
        import_.reset();
    }
}

void MainWindow::finishImport() {
    if (!import_) {
        return;
    }
    // Finished is said just before the thread ends.
    import_->thread->wait();
    // Taken out of the member first, so progress that arrives late is ignored and a new import may
    // begin. The job itself lives until this method returns.
    const std::unique_ptr<ImportJob> job = std::move(import_);
    setImporting(false);
    // Returning here drops the fresh store with the job. A refusal is kept among the messages, a
    // cancellation is only shown on the status line.
    if (job->cancelled || !job->refusal.isEmpty()) {
        if (!job->refusal.isEmpty()) {
            tell(job->refusal);
        } else {
            setStatus(job->network
                          ? "fetch cancelled; nothing changed, the archive keeps what was fetched"
                          : "import cancelled; nothing changed");
        }
        // Live records that came meanwhile are shown already.
        waiting_.clear();
        return;
    }
    const ImportSummary& summary = job->summary;
    setChannelCaptions();
    // Emptied before the new record is shown, so no value of the old store can remain beside it.
    for (QLineEdit* box : valueBoxes) {
        box->clear();
    }
    state_.workList = std::move(job->workList);
    // Each import shows its own photo packets, as it shows its own records.
    state_.photos.count = summary.photoPackets;
    state_.photos.lines = summary.photoLines;
    // The exports are not written next to the archive's days, where the next import would
    // take them for some.
    if (job->network) {
        // With the path empty, the CSV export answers "no input file" and the report takes its
        // fallback name. An import that yields no last path leaves the earlier one in place.
        state_.currentInputPath.clear();
    } else if (!summary.lastPath.empty()) {
        state_.currentInputPath = summary.lastPath;
    }
    // Live records of the import's time follow its records, and the whole is new.
    RecordStore& fresh = job->store;
    for (const TelemetryRecord& record : waiting_) {
        // append() gives null once the store is full; live records that no longer fit are left
        // out.
        if (TelemetryRecord* slot = fresh.append()) {
            *slot = record;
        }
    }
    // Remembered before the list is emptied, for the addresses below.
    const bool live = !waiting_.empty();
    waiting_.clear();
    // The contents change in one step on the window's thread, so no view sees half an import.
    state_.store.replaceWith(std::move(fresh));
    // A new store is seen from its first record.
    recordScroll->setMaximum(std::max(1, state_.store.count()));
    // Set before refreshAfterFile, which shows the record at the scroll bar.
    recordScroll->setValue(1);
    refreshAfterFile(summary);
    // Done after refreshAfterFile, which has just shown the import's addresses: the live records
    // are the later ones, so theirs win.
    if (live) {
        beaconAddresses->setText(Q(waitingAddresses_));
    }
    QStringList problems = job->problems;
    // Kept as the same bytes as the work list, so the two can be compared below.
    std::vector<std::string> unread;
    for (const FileProblem& p : summary.problems) {
        problems << Q(p.path) + ": " + Q(p.reason);
        unread.push_back(p.path);
    }
    QStringList imported;
    // Only files that were read become recent ones: of three with one unreadable, two are added.
    // Names refused in beginImport never reached this list.
    for (const std::string& path : state_.workList) {
        if (std::find(unread.begin(), unread.end(), path) == unread.end()) {
            imported << QFile::decodeName(QByteArray::fromStdString(path));
        }
    }
    // The archive's days were not chosen as files, so they stay out of the recent ones.
    if (!job->network) {
        recentFiles_->add(imported);
    }
    // setImporting built the menu before these files were added, so it is built again.
    showRecentFiles();
    // One outcome is said, the first that applies: a full store, the recordings' counts,
    // unreadable files, the fetch, and last the plain path, which is not kept among the messages.
    if (summary.dropped > 0) {
        QString full = QString("record store full: %1 beacons beyond %2 records were dropped")
                           .arg(summary.dropped)
                           .arg(state_.store.capacity());
        if (job->network) {
            // The archive has them all, and the analysis window takes any number.
            tell(job->fetched);
            full += "; the analysis window's File > Open network archive shows them all";
        }
        tell(full);
    } else if (job->recordings) {
        tellRecordings(*job, problems);
    } else if (!problems.isEmpty()) {
        tell("could not read " + problems.join("; "));
    } else if (job->network) {
        tell(job->fetched);
    } else if (!summary.lastPath.empty()) {
        setStatus(Q(summary.lastPath));
    }
}

// Problems, notes and counts are joined into a single message, since a second one would replace
// the first on the status line.
void MainWindow::tellRecordings(const ImportJob& job, const QStringList& problems) {
    const QLocale locale;
    const AudioCounts& a = job.audio;
    QStringList said;
    if (!problems.isEmpty()) {
        said << "could not read " + problems.join("; ");
    }
    for (const std::string& note : job.notes) {
        said << Q(note);
    }
    QString counts = QString("%1 frames found, %2 FCS failures, %3 s of recording")
                         .arg(a.frames)
                         .arg(a.fcsFailures)
                         .arg(locale.toString(a.seconds, 'f', 1));
    if (a.foreign > 0) {
        counts += QString("; %1 frames not the satellite's").arg(a.foreign);
    }
    // The job's list has gone to the window's state by now.
    const QString what = state_.workList.size() == 1
                             ? QFile::decodeName(QByteArray::fromStdString(state_.workList.front()))
                             : QString("%1 recordings").arg(job.summary.files);
    said << what + ": " + counts;
    tell(said.join("; "));
}

QStringList MainWindow::chooseFilesToOpen(const QString& filter) {
    const QStringList paths = env_.dialogs->openFiles(this, recentFiles_->folder(), filter);
    if (!paths.isEmpty()) {
        recentFiles_->useFolderOf(paths.front());
    }
    return paths;
}

void MainWindow::showRecentFiles() {
    // clear() also deletes the actions the menu owns, so rebuilding it does not pile up old
    // entries.
    recentFilesMenu->clear();
    for (const QString& path : recentFiles_->files()) {
        // A "&" in a name would be taken for a mnemonic.
        QAction* action =
            recentFilesMenu->addAction(QString(QDir::toNativeSeparators(path)).replace("&", "&&"));
        // The path is captured as a copy, because the loop's reference is gone by the time the
        // entry is chosen.
        connect(action, &QAction::triggered, this, [this, path] { openRecentFile(path); });
    }
    recentFilesMenu->setEnabled(!recentFiles_->files().isEmpty() && !importing_);
}

void MainWindow::openRecentFile(const QString& path) {
    // Asked only now, as a file may vanish after the menu was built.
    if (!QFileInfo::exists(path)) {
        recentFiles_->remove(path);
        showRecentFiles();
        tell(path + " no longer exists; removed from the recent files");
        return;
    }
    // The name decides again, so a recent recording is demodulated and a log is read.
    importFiles({path});
}

void MainWindow::openKissFiles() {
    // The command fixes the kind for all chosen files, even those picked under "All Files".
    runImport(InputKind::Kiss, nullptr, kKissFilter);
}

void MainWindow::openSatnogsFiles() {
    runImport(InputKind::Satnogs, nullptr, kSatnogsFilter);
}

void MainWindow::importFiles(const QStringList& paths) {
    // all_of is true for an empty list, so emptiness is asked first. Recordings mixed with logs go
    // to runImport together.
    if (!paths.isEmpty() && std::all_of(paths.begin(), paths.end(), IsRecordingName)) {
        importRecordings(paths);
    } else if (!paths.isEmpty()) {
        runImport(std::nullopt, &paths, QString());
    }
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Files are refused while an import runs.
    if (!importing_ && event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void MainWindow::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        // Web links are passed over; if nothing local remains, importFiles gets an empty list and
        // does nothing.
        if (url.isLocalFile()) {
            paths << url.toLocalFile();
        }
    }
    event->acceptProposedAction();
    // The drop returns first, then the import runs.
    QTimer::singleShot(0, this, [this, paths] { importFiles(paths); });
}

} // namespace orvanta
