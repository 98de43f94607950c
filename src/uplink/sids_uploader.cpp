#include "uplink/sids_uploader.h"

#include "core/time_bases.h"
#include "intake/kiss_log.h"
#include "uplink/sids_request.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace orvanta {

QString OrvantaVersion() {
    return QStringLiteral(ORVANTA_VERSION);
}

SidsUploader::SidsUploader(QString folder, SidsSettings settings, const Clock& clock,
                           SidsWaiter* waiter, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), settings_(std::move(settings)), clock_(clock),
      sender_(new SidsSender(settings_.url, waiter, this)) {
    connect(sender_, &SidsSender::stored, this, [this] { onAnswered(true, {}); });
    connect(sender_, &SidsSender::refused, this,
            [this](const QString& answer) { onAnswered(false, answer); });
    connect(sender_, &SidsSender::problem, this, &SidsUploader::report);
}

SidsUploader::~SidsUploader() = default;

bool SidsUploader::takeLock() {
    lock_ = std::make_unique<SidsFolderLock>(folder_);
    if (!lock_->held()) {
        problem_ = "not sending: " + lock_->error();
        emit problem(problem_);
        emit changed();
        return false;
    }
    return true;
}

bool SidsUploader::startLive() {
    live_ = true;
    if (!takeLock()) {
        return false;
    }
    beginLive();
    return true;
}

void SidsUploader::beginLive() {
    const QDir dir(folder_);
    QStringList names = dir.entryList({"*_xw3.kss"}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        // Logs of earlier sessions that still hold unsent frames; logs that never had a cursor
        // are for a backfill to send.
        const auto cursor = ReadSidsCursor(path);
        if (cursor && *cursor < QFileInfo(path).size()) {
            addLog(path, false);
        }
    }
    addLog(dir.filePath(QString::fromStdString(DayLogFileName(clock_.utcMilliseconds()))), true);
    readOn();
}

bool SidsUploader::startFiles(const QStringList& logPaths) {
    files_ = true;
    if (!takeLock()) {
        return false;
    }
    QStringList sorted = logPaths;
    std::sort(sorted.begin(), sorted.end());
    for (const QString& path : sorted) {
        addLog(path, true);
    }
    readOn();
    if (queue_.empty()) {
        emit finished();
    }
    return true;
}

void SidsUploader::logged(const DayLogResult& log) {
    if (files_ || !live_) {
        return;
    }
    if (!sending()) {
        // Another session's lock stays its own; a folder that was missing may be there now.
        if (!log.ok || !lock_ || lock_->busy()) {
            return;
        }
        auto lock = std::make_unique<SidsFolderLock>(folder_);
        if (!lock->held()) {
            if (lock->busy()) {
                // Another session came first: it sends, this one says so from now on.
                lock_ = std::move(lock);
                report("not sending: " + lock_->error());
            }
            return;
        }
        lock_ = std::move(lock);
        problem_.clear();
        beginLive();
    }
    addLog(log.path, true);
    readOn();
}

void SidsUploader::addLog(const QString& path, bool fromStart) {
    const auto known = std::find_if(logs_.begin(), logs_.end(),
                                    [&](const Log& l) { return l.scan->path() == path; });
    if (known != logs_.end()) {
        return;
    }
    QString error;
    const auto cursor = ReadSidsCursor(path, &error);
    if (!error.isEmpty()) {
        // A damaged cursor is read as none: resending beats losing.
        report(error);
    }
    Log log;
    log.cursor = cursor.value_or(0);
    log.scan = std::make_unique<SidsLogScan>(path, log.cursor);
    if (!cursor && fromStart) {
        // A log with a cursor is one that sending has begun; after a crash it is taken up.
        moveCursor(log, 0);
    }
    // Day logs sort by name; a log added later is never older than one being sent.
    logs_.push_back(std::move(log));
}

void SidsUploader::readOn() {
    for (std::size_t i = 0; i < logs_.size(); ++i) {
        Log& log = logs_[i];
        read_.clear();
        QString error;
        if (!log.scan->readOn(selection_, read_, error)) {
            report(error);
            continue;
        }
        for (SidsLogFrame& frame : read_) {
            queue_.push_back({i, std::move(frame)});
        }
        const bool waits =
            std::any_of(queue_.begin(), queue_.end(), [&](const Waiting& w) { return w.log == i; });
        // Past everything read that is not the satellite's, so a restart need not read it again.
        if (!waits && log.scan->scanned() > log.cursor) {
            moveCursor(log, log.scan->scanned());
        }
    }
    emit changed();
    sendNext();
}

void SidsUploader::sendNext() {
    if (inFlight_ || queue_.empty()) {
        return;
    }
    const SidsLogFrame& frame = queue_.front().frame;
    inFlight_ = true;
    sender_->send(QByteArray::fromStdString(SidsRequestBody(
        settings_.station, frame.utcMs, frame.body, settings_.version.toStdString())));
}

void SidsUploader::onAnswered(bool stored, const QString& refusal) {
    inFlight_ = false;
    const Waiting done = std::move(queue_.front());
    queue_.pop_front();
    Log& log = logs_[done.log];
    const QString where =
        QString("%1 at byte %2").arg(QFileInfo(log.scan->path()).fileName()).arg(done.frame.end);
    if (stored) {
        ++sent_;
        problem_.clear();
    } else {
        ++refused_;
        const QString text = QString("refused the frame of %1 (%2): %3")
                                 .arg(QString::fromStdString(IsoUtcText(done.frame.utcMs)), where,
                                      refusal.simplified());
        // A record beside the logs outlives the status line.
        QFile record(QDir(folder_).filePath("sids-refused.txt"));
        if (record.open(QIODevice::Append | QIODevice::Text)) {
            record.write(text.toUtf8() + '\n');
        }
        report(text);
    }
    const bool more = std::any_of(queue_.begin(), queue_.end(),
                                  [&](const Waiting& w) { return w.log == done.log; });
    moveCursor(log, more ? done.frame.end : std::max(done.frame.end, log.scan->scanned()));
    emit changed();
    if (queue_.empty() && files_) {
        emit finished();
        return;
    }
    sendNext();
}

void SidsUploader::moveCursor(Log& log, qint64 offset) {
    QString error;
    if (!WriteSidsCursor(log.scan->path(), offset, &error)) {
        // The frames stay sent in this session; only a restart would send them again.
        report("cannot record what was sent: " + error);
    }
    log.cursor = offset;
}

void SidsUploader::report(const QString& text) {
    problem_ = text;
    emit problem(text);
    emit changed();
}

QString SidsUploader::statusText() const {
    if (!problem_.isEmpty()) {
        return "SatNOGS: " + problem_;
    }
    return QString("SatNOGS: %1 sent, %2 waiting").arg(sent_).arg(queue_.size());
}

} // namespace orvanta
