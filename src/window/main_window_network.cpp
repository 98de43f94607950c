// The main window and the SatNOGS DB: the network's frames of a range of days fetched into the
// network archive on a worker thread, then the archive's days imported as files are.
#include "window/main_window.h"

#include "core/config.h"
#include "station/fetch_mode.h"
#include "uplink/network_archive.h"
#include "uplink/network_fetch.h"
#include "window/import_job.h"

#include <QAction>
#include <QDateTime>
#include <QEventLoop>
#include <QFileInfo>
#include <QProgressBar>
#include <QUrl>

#include <algorithm>
#include <mutex>

namespace orvanta {
namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Midnight UTC in microseconds since 1970, so 2 January 1970 gives 86400000000.
std::int64_t DayStartUs(QDate day) {
    return QDateTime(day, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch() * 1000;
}

// Rounds up, so a short wait is not shown as none: 1 ms gives 1, 1000 gives 1 and 1001 gives 2.
long long WholeSeconds(milliseconds ms) {
    return (ms.count() + 999) / 1000;
}

// How much of wanted the complete spans cover, in thousandths.
int CoveredPermille(const std::vector<TimeSpan>& complete, TimeSpan wanted) {
    // Adds up each span's overlap with wanted; a span wholly outside would give a negative length
    // and counts as 0. For wanted 0 to 1000 with spans 0 to 200 and 900 to 1200 the result is 300.
    // Spans that overlap each other would count twice.
    std::int64_t covered = 0;
    for (const TimeSpan& s : complete) {
        covered += std::max<std::int64_t>(0, std::min(s.end, wanted.end) -
                                                 std::max(s.begin, wanted.begin));
    }
    // Multiplied before dividing, as whole-number division would otherwise give 0 until all is
    // covered. The lower bound of 1 avoids dividing by zero for an empty range.
    return static_cast<int>(covered * 1000 / std::max<std::int64_t>(1, wanted.end - wanted.begin));
}

// Lets the window end the worker's wait for the DB at once, before or during it.
class FetchStop {
public:
    void stop() {
        // The flag covers a stop that comes before enter(). The loop belongs to the worker's
        // thread, so quit() is queued to it, and the lock keeps leave() from returning, and the
        // loop from ending, meanwhile.
        const std::lock_guard lock(mutex_);
        stopped_ = true;
        if (loop_ != nullptr) {
            QMetaObject::invokeMethod(
                loop_, [l = loop_] { l->quit(); }, Qt::QueuedConnection);
        }
    }
    // False when stopped already: the loop is not to run.
    bool enter(QEventLoop* loop) {
        const std::lock_guard lock(mutex_);
        loop_ = loop;
        return !stopped_;
    }
    // Must come before the loop is destroyed, so that a later stop() finds no loop to call.
    void leave() {
        const std::lock_guard lock(mutex_);
        loop_ = nullptr;
    }

private:
    std::mutex mutex_;
    QEventLoop* loop_ = nullptr;
    bool stopped_ = false;
};

} // namespace

// Checks and questions run on the window's thread; then a worker fetches what the archive lacks
// and imports the days into the job, and finishImport() takes over when the thread ends.
void MainWindow::fetchFromSatnogsDb() {
    // File imports and fetches share import_, so only one runs at a time.
    if (import_) {
        return;
    }
    const std::optional<DbToken> token = FindDbToken(env_.environment, *config_, view_.configPath);
    if (!token) {
        tell("fetching from the SatNOGS DB needs the account's API token as SATNOGS_DB_TOKEN in "
             "the environment or in " +
             Q(view_.configPath));
        return;
    }
    const QString address = config_->satnogsDbUrl.empty() ? Q(std::string(kDefaultSatnogsDbUrl))
                                                          : Q(config_->satnogsDbUrl);
    const QUrl apiUrl(address, QUrl::StrictMode);
    if (!apiUrl.isValid() || (apiUrl.scheme() != "https" && apiUrl.scheme() != "http") ||
        apiUrl.host().isEmpty()) {
        tell("SATNOGS_DB_URL needs an http:// or https:// address, not '" + address + "'");
        return;
    }
    // Days are UTC days throughout, and the clock comes from the environment. Six days back to
    // today proposes seven days.
    const QDate today =
        QDateTime::fromMSecsSinceEpoch(env_.clock->utcMilliseconds(), Qt::UTC).date();
    const std::optional<DateRange> days =
        env_.dialogs->dateRange(this, "Fetch from SatNOGS DB", {today.addDays(-6), today});
    // A cancelled dialog changes nothing.
    if (!days || !days->from.isValid() || !days->to.isValid() || days->from > days->to) {
        return;
    }
    NetworkFetchSettings settings;
    settings.apiUrl = apiUrl;
    settings.token = QByteArray::fromStdString(token->value);
    const std::string folder = DefaultNetworkFolder(env_.environment);
    // The end is the midnight after the last day and not part of the range: 1 to 3 March makes 72
    // hours.
    const TimeSpan wanted{DayStartUs(days->from), DayStartUs(days->to.addDays(1))};
    const QString rangeText =
        days->from.toString(Qt::ISODate) + " to " + days->to.toString(Qt::ISODate);

    import_ = std::make_unique<ImportJob>(state_.store.capacity());
    ImportJob& job = *import_;
    job.network = true;
    // Shared by the job's stopFetch and the worker, so it lives as long as either needs it.
    auto stop = std::make_shared<FetchStop>();
    job.stopFetch = [stop] { stop->stop(); };
    setImporting(true);
    importProgress->setRange(0, 1000);
    importProgress->setValue(0);
    importProgress->setFormat("SatNOGS DB: " + rangeText);
    setStatus("fetching " + rangeText + " from " + address);
    const std::int64_t maxBytes = view_.maxInputBytes;
    const QString tokenSource = Q(token->source);
    const QDate from = days->from;
    const QDate to = days->to;
    // Settings and dates are copied into the worker; the job is held by reference, so import_ must
    // outlive the thread. Results go into the job, and the window's widgets are reached only by
    // calls queued to its thread.
    job.thread.reset(QThread::create([=, this, &job] {
        NetworkArchive archive(folder);
        std::string problem;
        if (!archive.open(problem)) {
            job.refusal = Q(problem);
            return;
        }
        // Only gaps are fetched; with none, the network is left out and the import follows
        // directly.
        const std::vector<TimeSpan> missing = MissingSpans(archive.complete(), wanted);
        NetworkFetchEnd end;
        NetworkFetchCounts counts;
        if (!missing.empty()) {
            // Fetcher and loop are created in the worker, and the slots below run there directly,
            // so they can use its local variables by reference.
            NetworkFetcher fetcher(settings, archive);
            QEventLoop loop;
            QObject::connect(
                &fetcher, &NetworkFetcher::pageStored, [&](const NetworkFetchCounts& c) {
                    const int permille = CoveredPermille(archive.complete(), wanted);
                    // The share is worked out here, beside the archive, and only copied numbers
                    // travel to the window.
                    QMetaObject::invokeMethod(
                        this,
                        [this, c, permille] {
                            showFetchProgress(c.pages, c.frames, c.waited.count(), permille);
                        },
                        Qt::QueuedConnection);
                });
            QObject::connect(
                &fetcher, &NetworkFetcher::waiting, [&](milliseconds delay, const QString& why) {
                    const QString text =
                        QString("SatNOGS DB: %1, waiting %2 s").arg(why).arg(WholeSeconds(delay));
                    QMetaObject::invokeMethod(
                        this, [this, text] { setStatus(text); }, Qt::QueuedConnection);
                });
            QObject::connect(&fetcher, &NetworkFetcher::finished, [&](const NetworkFetchEnd& e) {
                end = e;
                loop.quit();
            });
            fetcher.start(missing);
            // A stop that came earlier skips the loop. One that comes between here and exec()
            // waits as a queued event and ends the loop once it runs.
            if (stop->enter(&loop)) {
                loop.exec();
            }
            stop->leave();
            counts = fetcher.counts();
            if (job.cancelled) {
                // What was stored stays, in the order the import reads.
                archive.sort(problem);
                return;
            }
        }
        // Refusals and archive failures end the job; with any other end the days already in the
        // archive are still imported.
        if (end.kind == NetworkFetchEnd::Kind::Refused) {
            job.refusal =
                end.status == 401 || end.status == 403
                    ? "the SatNOGS DB refused the token from " + tokenSource + ": " + end.detail
                    : "the SatNOGS DB refused: " + end.detail;
            return;
        }
        if (end.kind == NetworkFetchEnd::Kind::ArchiveFailed) {
            job.refusal = end.detail;
            return;
        }
        // Both end days are included, and a day without a file is passed over.
        for (QDate day = from; day <= to; day = day.addDays(1)) {
            const std::string path = folder + "/" + NetworkArchive::DayFileName(DayStartUs(day));
            if (QFileInfo::exists(Q(path))) {
                job.workList.push_back(path);
            }
        }
        ImportProgressPoster poster(*this, job, *env_.clock);
        job.summary =
            ImportWorkList(job.store, job.workList, InputKind::Satnogs, &poster, maxBytes);
        job.fetched = QString("SatNOGS DB %1: %2 records; %3 pages, %4 new frames into %5, %6 s "
                              "waited")
                          .arg(rangeText)
                          .arg(job.summary.beacons)
                          .arg(counts.pages)
                          .arg(counts.frames)
                          .arg(Q(folder))
                          .arg(WholeSeconds(counts.waited));
        if (counts.skipped > 0) {
            job.fetched += QString("; %1 items without a frame skipped").arg(counts.skipped);
        }
    }));
    // Connected before the start, so that even a quick end is noticed. The window lives in another
    // thread than the emitter, so finishImport() runs in the window's thread, after early returns
    // too.
    connect(job.thread.get(), &QThread::finished, this, &MainWindow::finishImport);
    job.thread->start();
}

void MainWindow::showFetchProgress(long long pages, long long frames, long long waitedMs,
                                   int permille) {
    // Calls arrive queued, so one may come after its import has ended or a file import has begun;
    // it is then dropped.
    if (!import_ || !import_->network) {
        return;
    }
    importProgress->setRange(0, 1000);
    importProgress->setValue(permille);
    importProgress->setFormat(QString("page %1: %2 frames, %3 s waited")
                                  .arg(pages)
                                  .arg(frames)
                                  .arg(WholeSeconds(milliseconds(waitedMs))));
}

} // namespace orvanta
