// Sending the satellite's frames of a log folder's day logs to a SiDS receiver, in order, each
// once: the logs are the queue and their cursor files say what was sent.
#pragma once

#include "core/back_off.h"
#include "core/station.h"
#include "core/time_bases.h"
#include "intake/day_log.h"
#include "uplink/sids_day_logs.h"
#include "uplink/sids_selection.h"
#include "uplink/sids_sender.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <memory>
#include <optional>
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

// How a frame that keeps failing is told from a server that is away: after this many failures
// in a row the next frame is tried; when later frames are stored meanwhile, the frame is set
// aside after at most kMostTries.
inline constexpr int kFailuresBeforeNext = 3;
inline constexpr int kMostTries = 8;
// How often a session that found the folder's lock held tries to take over.
inline constexpr milliseconds kLockRetry{2000};
// How often a cursor that cannot be written is tried again, at most.
inline constexpr milliseconds kLongestCursorRetry{60000};

class SidsUploader : public QObject {
    Q_OBJECT

public:
    // waiter null: a timer of the uploader's own. clock names today's log and must outlive this.
    SidsUploader(QString folder, SidsSettings settings, const Clock& clock = DefaultClock(),
                 SidsWaiter* waiter = nullptr, QObject* parent = nullptr);
    ~SidsUploader() override;

    // Live sending: takes the folder's lock for this object's lifetime, then sends what earlier
    // sessions left waiting and today's log from its cursor (from its start when it has
    // none). False when the lock is held elsewhere or cannot be taken: nothing is sent then. A
    // lock held by another session is tried again every kLockRetry, so this one takes over when
    // that one stops; one that could not be taken because the folder was missing is tried again
    // with each logged read, so a disk mounted late is sent from once frames reach it.
    bool startLive();
    // The logs' frames past their cursors (from the start when they have none); finished()
    // follows once every one is sent, refused or set aside. Each path must lie in the folder.
    bool startFiles(const QStringList& logPaths);

    // A read was logged, to the result's file: reads on from there.
    void logged(const DayLogResult& log);

    bool sending() const { return lock_ && lock_->held(); }
    qint64 sentFrames() const { return sent_; }
    qint64 refusedFrames() const { return refused_; }
    qint64 setAsideFrames() const { return setAside_; }
    qint64 waitingFrames() const { return static_cast<qint64>(queue_.size()); }
    // A setting is wrong (a 3xx, 401, 404, ...): sending waits long between tries.
    bool halted() const { return state_ == State::Halted; }
    // What was sent cannot be recorded: sending waits until it can.
    bool paused() const { return cursorPaused_; }
    // The last problem since the last stored frame; empty when there was none.
    const QString& lastProblem() const { return problem_; }
    // "SatNOGS: 12 sent, 3 waiting, 0 set aside" (and ", 1 refused" when there was one), or
    // "SatNOGS: " and the last problem.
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
    enum class State { Idle, Posting, Waiting, Halted, Paused };
    struct Log {
        std::unique_ptr<SidsLogScan> scan;
        SidsCursor cursor;
        // The cursor on disk lags behind: its write failed.
        bool unrecorded = false;
    };
    struct Waiting {
        std::size_t log;
        SidsLogFrame frame;
        // Failures of this frame since its last success of a later one or its first try.
        int failuresInARow = 0;
        int tries = 0;
        // A later frame was stored since this one began failing.
        bool laterStored = false;
    };

    bool takeLock();
    void tryTakeOver();
    void beginLive();
    // Adds the log once, from its cursor: the one given, read already, or read here.
    void addLog(const QString& path, bool fromStart,
                std::optional<SidsCursorRead> cursor = std::nullopt);
    void readOn();
    void sendNext();
    void onAnswered(const SidsReply& reply);
    void waitThen(milliseconds delay, State state);
    // The frame at place in the queue is done: stored, refused or set aside.
    void done(std::size_t place);
    // Moves the log's cursor as far as its done frames allow, with the frame that ends at
    // doneEnd done too, and records it.
    void settle(std::size_t log, std::optional<qint64> doneEnd = std::nullopt);
    void recordCursor(Log& log);
    void scheduleCursorRetry();
    void retryCursors();
    // A line for sids-refused.txt, which outlives the status line.
    void recordRefusal(const QString& text);
    QString frameName(const Waiting& waiting) const;
    void report(const QString& text);

    QString folder_;
    SidsSettings settings_;
    const Clock& clock_;
    std::unique_ptr<SidsFolderLock> lock_;
    QTimer* lockRetry_;
    SidsSender* sender_;
    std::unique_ptr<SidsWaiter> ownWaiter_;
    SidsWaiter* waiter_;
    SidsSelection selection_;
    std::vector<Log> logs_;
    std::deque<Waiting> queue_;
    std::vector<SidsLogFrame> read_;
    State state_ = State::Idle;
    // The place in the queue of the frame posted: 0, or 1 when the first keeps failing.
    std::size_t posted_ = 0;
    // What was posted last, for the messages about its answer.
    QByteArray postedBody_;
    // After a try of the next frame, the first one's turn.
    bool firstsTurn_ = false;
    BackOff backOff_{kFirstBackOff, kLongestBackOff};
    bool cursorPaused_ = false;
    BackOff cursorRetry_{kFirstBackOff, kLongestCursorRetry};
    bool live_ = false;
    bool files_ = false;
    qint64 sent_ = 0;
    qint64 refused_ = 0;
    qint64 setAside_ = 0;
    QString problem_;
};

} // namespace orvanta
