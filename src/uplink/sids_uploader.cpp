#include "uplink/sids_uploader.h"

#include "core/time_bases.h"
#include "intake/kiss_log.h"
#include "uplink/sids_request.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace orvanta {
namespace {

QString Seconds(milliseconds delay) {
    return QString("%1 s").arg((delay.count() + 999) / 1000);
}

// The fields of a form body as they were meant, the frame's digits shortened: enough to see
// which field a server did not take.
QString SentFields(const QByteArray& body) {
    QStringList fields;
    for (const QByteArray& field : body.split('&')) {
        QByteArray value = field.mid(field.indexOf('=') + 1);
        value.replace('+', ' ');
        value = QByteArray::fromPercentEncoding(value);
        const QByteArray name = field.left(field.indexOf('='));
        if (name == "frame" && value.size() > 16) {
            value = value.left(16) + "...[" + QByteArray::number(value.size() / 2) + " bytes]";
        }
        fields << QString::fromUtf8(name + '=' + value);
    }
    return fields.join(' ');
}

} // namespace

QString OrvantaVersion() {
    return QStringLiteral(ORVANTA_VERSION);
}

SidsUploader::SidsUploader(QString folder, SidsSettings settings, const Clock& clock,
                           SidsWaiter* waiter, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), settings_(std::move(settings)), clock_(clock),
      lockRetry_(new QTimer(this)), sender_(new SidsSender(settings_.url, this)) {
    if (waiter == nullptr) {
        ownWaiter_ = MakeTimerWaiter();
        waiter = ownWaiter_.get();
    }
    waiter_ = waiter;
    connect(sender_, &SidsSender::answered, this, &SidsUploader::onAnswered);
    lockRetry_->setInterval(kLockRetry);
    connect(lockRetry_, &QTimer::timeout, this, &SidsUploader::tryTakeOver);
}

SidsUploader::~SidsUploader() {
    waiter_->cancel();
}

bool SidsUploader::takeLock() {
    lock_ = std::make_unique<SidsFolderLock>(folder_);
    if (!lock_->held()) {
        problem_ = "not sending: " + lock_->error();
        emit problem(problem_);
        emit changed();
        if (live_ && lock_->busy()) {
            lockRetry_->start();
        }
        return false;
    }
    return true;
}

void SidsUploader::tryTakeOver() {
    auto lock = std::make_unique<SidsFolderLock>(folder_);
    if (!lock->held()) {
        return;
    }
    lockRetry_->stop();
    lock_ = std::move(lock);
    problem_.clear();
    emit problem("the other session stopped; this one sends the frames of " + folder_);
    beginLive();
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
    const QStringList names = dir.entryList({"*_xw3.kss"}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        // Logs of earlier sessions that still hold unsent frames, or whose cursor is damaged;
        // logs that never had a cursor are for a backfill to send.
        const SidsCursorRead read = ReadSidsCursor(path);
        const bool sentWhole = read.state == SidsCursorRead::State::Good &&
                               read.cursor.past.empty() &&
                               read.cursor.offset >= QFileInfo(path).size() - 1;
        if (read.state != SidsCursorRead::State::None && !sentWhole) {
            addLog(path, false, read);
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
        // Another session's lock is tried on the timer; a folder that was missing may be there
        // now.
        if (!log.ok || !lock_ || lock_->busy()) {
            return;
        }
        auto lock = std::make_unique<SidsFolderLock>(folder_);
        if (!lock->held()) {
            if (lock->busy()) {
                // Another session came first: it sends, this one says so from now on.
                lock_ = std::move(lock);
                report("not sending: " + lock_->error());
                lockRetry_->start();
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

void SidsUploader::addLog(const QString& path, bool fromStart,
                          std::optional<SidsCursorRead> cursor) {
    const auto known = std::find_if(logs_.begin(), logs_.end(),
                                    [&](const Log& l) { return l.scan->path() == path; });
    if (known != logs_.end()) {
        return;
    }
    const SidsCursorRead read = cursor ? std::move(*cursor) : ReadSidsCursor(path);
    Log log;
    // A cursor that does not fit its log is read as none: resending beats losing.
    bool record = read.state != SidsCursorRead::State::Good && fromStart;
    if (read.state == SidsCursorRead::State::Good) {
        log.cursor = read.cursor;
    } else if (read.state == SidsCursorRead::State::Damaged) {
        report(read.problem + "; the log is sent from its start");
        record = true;
    } else if (read.state == SidsCursorRead::State::NotAFile) {
        QString error;
        const QString aside = MoveSidsCursorAside(path, error);
        report(read.problem + "; " +
               (aside.isEmpty() ? error : "moved to " + QFileInfo(aside).fileName()) +
               "; the log is sent from its start");
        record = true;
    }
    log.scan = std::make_unique<SidsLogScan>(path, log.cursor);
    // A log with a cursor is one that sending has begun; after a crash it is taken up.
    if (record) {
        recordCursor(log);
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
        // Past everything read that is not the satellite's, so a restart need not read it again.
        settle(i);
    }
    emit changed();
    sendNext();
}

void SidsUploader::sendNext() {
    if (state_ != State::Idle) {
        return;
    }
    if (cursorPaused_) {
        scheduleCursorRetry();
        return;
    }
    if (queue_.empty()) {
        return;
    }
    const Waiting& first = queue_.front();
    posted_ =
        !firstsTurn_ && first.failuresInARow >= kFailuresBeforeNext && queue_.size() > 1 ? 1 : 0;
    firstsTurn_ = false;
    const SidsLogFrame& frame = queue_[posted_].frame;
    state_ = State::Posting;
    postedBody_ = QByteArray::fromStdString(
        SidsRequestBody(settings_.station, frame.utcMs, frame.body, settings_.version.toStdString()));
    sender_->post(postedBody_);
}

void SidsUploader::waitThen(milliseconds delay, State state) {
    state_ = state;
    waiter_->start(delay, [this] {
        state_ = State::Idle;
        sendNext();
    });
}

QString SidsUploader::frameName(const Waiting& waiting) const {
    return QString("the frame of %1 (%2 at byte %3)")
        .arg(QString::fromStdString(IsoUtcText(waiting.frame.utcMs)),
             QFileInfo(logs_[waiting.log].scan->path()).fileName())
        .arg(waiting.frame.end);
}

void SidsUploader::onAnswered(const SidsReply& reply) {
    state_ = State::Idle;
    const std::size_t place = posted_;
    Waiting& waiting = queue_[place];
    // For the messages of every answer but the one that stores the frame.
    const auto name = [&] { return frameName(waiting); };
    const QString where = sender_->where();
    const QByteArray& body = postedBody_;
    // After a try of the next frame the first one is tried again, whatever the answer.
    firstsTurn_ = place == 1;
    switch (reply.answer) {
    case SidsAnswer::Stored:
        ++sent_;
        problem_.clear();
        backOff_.reset();
        if (place == 1) {
            queue_.front().laterStored = true;
        }
        done(place);
        return;
    case SidsAnswer::Refused: {
        ++refused_;
        const QString answer = QString::fromUtf8(reply.body).simplified();
        const QString text =
            QString("refused %1: %2 from %3%4; sent %5")
                .arg(name(), reply.what, where, answer.isEmpty() ? QString() : ": " + answer,
                     SentFields(body));
        recordRefusal(text);
        report(text);
        done(place);
        return;
    }
    case SidsAnswer::Throttled:
        // At least the first back-off: "Retry-After: 0" again and again must not spin.
        waitThen(reply.retryAfter ? backOff_.follow(*reply.retryAfter) : backOff_.next(),
                 State::Waiting);
        report(QString("%1: %2 from %3; trying again in %4")
                   .arg(name(), reply.what, where, Seconds(backOff_.current())));
        return;
    case SidsAnswer::Failed:
        // Only a server that answers can fail on one frame; without an answer it is away.
        if (reply.status == 0) {
            firstsTurn_ = true;
        } else if (place == 0) {
            ++waiting.failuresInARow;
            ++waiting.tries;
            if (waiting.laterStored && waiting.tries >= kMostTries) {
                ++setAside_;
                const QString text =
                    QString("set aside %1 after %2 tries while later frames were stored: "
                            "%3 from %4; sent %5")
                        .arg(name())
                        .arg(waiting.tries)
                        .arg(reply.what, where, SentFields(body));
                recordRefusal(text);
                report(text);
                done(0);
                return;
            }
        } else {
            // The next frame fails too: the server is away, not the first frame at fault.
            Waiting& first = queue_.front();
            first.failuresInARow = 0;
            first.tries = 0;
            first.laterStored = false;
        }
        waitThen(backOff_.next(), State::Waiting);
        report(QString("%1: %2 from %3; trying again in %4")
                   .arg(name(), reply.what, where, Seconds(backOff_.current())));
        return;
    case SidsAnswer::Halted: {
        firstsTurn_ = true;
        // Waiting first, so that whoever hears of the problem sees the state it leaves.
        waitThen(kHaltedRetry, State::Halted);
        const QString redirect = reply.location.isEmpty()
                                     ? QString()
                                     : ", which points to " +
                                           reply.location.toString(QUrl::RemoveUserInfo) +
                                           ": set SIDS_URL to it";
        report(QString("%1: %2 from %3%4; sending stopped, trying again in %5")
                   .arg(name(), reply.what, where, redirect, Seconds(kHaltedRetry)));
        return;
    }
    }
}

void SidsUploader::done(std::size_t place) {
    const Waiting waiting = std::move(queue_[place]);
    queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(place));
    settle(waiting.log, waiting.frame.end);
    emit changed();
    if (queue_.empty() && files_) {
        emit finished();
        return;
    }
    sendNext();
}

void SidsUploader::settle(std::size_t index, std::optional<qint64> doneEnd) {
    Log& log = logs_[index];
    const SidsCursor before = log.cursor;
    SidsCursor& cursor = log.cursor;
    if (doneEnd) {
        cursor.past.insert(std::upper_bound(cursor.past.begin(), cursor.past.end(), *doneEnd),
                           *doneEnd);
    }
    const auto waiting = std::find_if(queue_.begin(), queue_.end(),
                                      [&](const Waiting& w) { return w.log == index; });
    // Every frame of the log before its first waiting one is done; without one, all it read.
    const qint64 limit = waiting != queue_.end() ? waiting->frame.end : log.scan->scanned() + 1;
    const auto firstAfter = std::lower_bound(cursor.past.begin(), cursor.past.end(), limit);
    if (firstAfter != cursor.past.begin()) {
        cursor.offset = std::max(cursor.offset, *(firstAfter - 1));
    }
    cursor.past.erase(cursor.past.begin(), firstAfter);
    if (waiting == queue_.end()) {
        cursor.offset = std::max(cursor.offset, log.scan->scanned());
    }
    if (cursor != before || log.unrecorded) {
        recordCursor(log);
    }
}

void SidsUploader::recordCursor(Log& log) {
    QString error;
    if (WriteSidsCursor(log.scan->path(), log.cursor, &error)) {
        log.unrecorded = false;
        return;
    }
    log.unrecorded = true;
    if (cursorPaused_) {
        return;
    }
    // Sending on would send every later frame again after a restart.
    cursorPaused_ = true;
    cursorRetry_.reset();
    cursorRetry_.next();
    report("cannot record what was sent: " + error + "; sending paused until it can be");
    // A frame in flight is answered first; its answer leads back to sendNext.
    if (state_ != State::Posting) {
        scheduleCursorRetry();
    }
}

void SidsUploader::scheduleCursorRetry() {
    state_ = State::Paused;
    waiter_->start(cursorRetry_.current(), [this] {
        state_ = State::Idle;
        retryCursors();
    });
}

void SidsUploader::retryCursors() {
    bool all = true;
    for (Log& log : logs_) {
        if (log.unrecorded) {
            log.unrecorded = !WriteSidsCursor(log.scan->path(), log.cursor);
            all = all && !log.unrecorded;
        }
    }
    if (!all) {
        cursorRetry_.next();
        scheduleCursorRetry();
        return;
    }
    cursorPaused_ = false;
    problem_.clear();
    emit problem("what was sent is recorded again; sending goes on");
    emit changed();
    sendNext();
}

void SidsUploader::recordRefusal(const QString& text) {
    QFile record(QDir(folder_).filePath("sids-refused.txt"));
    if (record.open(QIODevice::Append | QIODevice::Text)) {
        record.write(QString::fromStdString(IsoUtcText(clock_.utcMilliseconds())).toUtf8() + ' ' +
                     text.toUtf8() + '\n');
    }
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
    QString text = QString("SatNOGS: %1 sent, %2 waiting, %3 set aside")
                       .arg(sent_)
                       .arg(queue_.size())
                       .arg(setAside_);
    if (refused_ > 0) {
        text += QString(", %1 refused").arg(refused_);
    }
    return text;
}

} // namespace orvanta
