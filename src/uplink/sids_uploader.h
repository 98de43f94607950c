// Sending the satellite's frames of a log folder's day logs to a SiDS receiver, in order, each
// once: the logs are the queue and their cursor files say what was sent.
#pragma once

#include "core/station.h"
#include "core/time_bases.h"
#include "intake/day_log.h"
#include "uplink/sids_day_logs.h"
#include "uplink/sids_selection.h"
#include "uplink/sids_sender.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <deque>
#include <memory>
#include <vector>

namespace orvanta {

// The program's version as requests name it.
QString OrvantaVersion();

struct SidsSettings {
    Station station;
    QUrl url;
    // Sent as "orvanta-<version>".
    QString version = OrvantaVersion();
};

class SidsUploader : public QObject {
    Q_OBJECT

public:
    // waiter null: the sender's own timer. clock names today's log and must outlive this.
    SidsUploader(QString folder, SidsSettings settings, const Clock& clock = DefaultClock(),
                 SidsWaiter* waiter = nullptr, QObject* parent = nullptr);
    ~SidsUploader() override;

    // Live sending: takes the folder's lock for this object's lifetime, then sends what earlier
    // sessions left waiting and today's log from its cursor (from its start when it has
    // none). False when the lock is held elsewhere or cannot be taken: nothing is sent. A lock
    // that could not be taken because the folder was missing is tried again with each logged
    // read, so a disk mounted late is sent from once frames reach it.
    bool startLive();
    // The logs' frames past their cursors (from the start when they have none); finished()
    // follows once every one is sent or refused. Each path must lie in the folder.
    bool startFiles(const QStringList& logPaths);

    // A read was logged, to the result's file: reads on from there.
    void logged(const DayLogResult& log);

    bool sending() const { return lock_ && lock_->held(); }
    qint64 sentFrames() const { return sent_; }
    qint64 refusedFrames() const { return refused_; }
    qint64 waitingFrames() const { return static_cast<qint64>(queue_.size()); }
    // The last problem since the last stored frame; empty when there was none.
    const QString& lastProblem() const { return problem_; }
    // "SatNOGS: 12 sent, 3 waiting", or "SatNOGS: " and the last problem.
    QString statusText() const;
    SidsSender& sender() { return *sender_; }

signals:
    // Counts or the last problem changed.
    void changed();
    // Each problem once, for standard error or the status line.
    void problem(const QString& text);
    // With startFiles: nothing is left to send.
    void finished();

private:
    struct Log {
        std::unique_ptr<SidsLogScan> scan;
        qint64 cursor = 0;
    };
    struct Waiting {
        std::size_t log;
        SidsLogFrame frame;
    };

    bool takeLock();
    void beginLive();
    // Adds the log once, from its cursor.
    void addLog(const QString& path, bool fromStart);
    void readOn();
    void sendNext();
    void onAnswered(bool stored, const QString& refusal);
    void moveCursor(Log& log, qint64 offset);
    void report(const QString& text);

    QString folder_;
    SidsSettings settings_;
    const Clock& clock_;
    std::unique_ptr<SidsFolderLock> lock_;
    SidsSender* sender_;
    SidsSelection selection_;
    std::vector<Log> logs_;
    std::deque<Waiting> queue_;
    std::vector<SidsLogFrame> read_;
    bool inFlight_ = false;
    bool live_ = false;
    bool files_ = false;
    qint64 sent_ = 0;
    qint64 refused_ = 0;
    QString problem_;
};

} // namespace orvanta
