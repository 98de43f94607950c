// Telemetry points to an InfluxDB 1.x server over HTTP (/write). Reception must never wait for
// the server: points wait in memory, go a request at a time in the order they came, and are
// tried again with a back-off while the server is away or failing.
#pragma once

#include "core/back_off.h"
#include "core/config.h"
#include "core/data_folders.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace orvanta {

struct InfluxTarget {
    // http(s)://host[:port][/path] of the server; the requests go to its /write.
    QUrl url;
    QString database;
    // Both empty for a server without authentication.
    QString user;
    QString password;
};

// What is wrong with the text of --influx-url; empty when it is good. A user name or password
// in it is refused: a command line is there for every user's ps to read.
QString InfluxUrlProblem(const QString& text);

// The user name and password: INFLUX_USERNAME and INFLUX_PASSWORD from the environment (the
// names the influx shell reads), else INFLUX_USER and INFLUX_PASSWORD from conf.ini.
void SetInfluxCredentials(InfluxTarget& target, const Config& config, const Environment& env);

// The server's path and "/write", with db=NAME and precision=ns.
QUrl InfluxWriteUrl(const InfluxTarget& target);

class InfluxWriter : public QObject {
    Q_OBJECT

public:
    // A live station sends a few kB a minute; this holds hours of a server's absence.
    static constexpr std::size_t kDefaultQueueLimit = 16 << 20;
    // Well under the server's 25 MB body limit, and a short request to repeat after a failure.
    static constexpr std::size_t kRequestBytes = 1 << 20;
    static constexpr std::chrono::milliseconds kRetryBase{1000};
    static constexpr std::chrono::milliseconds kRetryMax{60000};
    static constexpr std::chrono::milliseconds kRequestTimeout{30000};

    struct RetryPolicy {
        // Failed tries in a row after which the writer gives up; 0 never does.
        int limit = 0;
        // A missing database or refused credentials wait for someone to set them right; a
        // run that loads files cannot wait for that and gives up at once.
        bool waitForSetup = true;
    };

    explicit InfluxWriter(InfluxTarget target, QObject* parent = nullptr);
    ~InfluxWriter() override;
    InfluxWriter(const InfluxWriter&) = delete;
    InfluxWriter& operator=(const InfluxWriter&) = delete;

    // LF-ended lines of line protocol holding `points` points, to go after those before them.
    // Never waits: when the queue would pass its limit, the oldest points that are not on
    // their way are dropped, and counted.
    void write(std::string lines, long long points);
    // Tries at once what waits for a retry.
    void retryNow();

    void setQueueLimit(std::size_t bytes) { queueLimit_ = bytes; }
    void setRetryDelays(std::chrono::milliseconds base, std::chrono::milliseconds max);
    void setRetryPolicy(RetryPolicy policy) { policy_ = policy; }

    // Nothing waits and nothing is on its way.
    bool idle() const { return queue_.empty(); }
    bool gaveUp() const { return gaveUp_; }
    std::size_t waitingBytes() const { return queueBytes_; }
    long long waitingPoints() const { return queuePoints_; }
    long long writtenPoints() const { return written_; }
    // Points the server answered 400 for (a partial write keeps the good ones).
    long long refusedPoints() const { return refused_; }
    // Points that found the queue full, or that waited when the writer gave up.
    long long droppedPoints() const { return dropped_; }
    const InfluxTarget& target() const { return target_; }

signals:
    // A line for standard error. A problem that lasts is told once, until a write succeeds.
    void report(const QString& text);
    // After every answer or failure, for those who wait for the queue to shrink.
    void progressed();

private:
    struct Batch {
        std::string lines;
        long long points = 0;
    };

    void sendNext();
    void onFinished(QNetworkReply* reply);
    void done(std::size_t batches);
    void retryLater(const QString& problem, bool setupProblem);
    void giveUp(const QString& why);

    InfluxTarget target_;
    QUrl writeUrl_;
    QByteArray authorization_;
    QNetworkAccessManager* network_;
    QTimer* retryTimer_;
    BackOff retryDelays_{kRetryBase, kRetryMax};
    RetryPolicy policy_;
    std::size_t queueLimit_ = kDefaultQueueLimit;
    std::deque<Batch> queue_;
    std::size_t queueBytes_ = 0;
    long long queuePoints_ = 0;
    // The batches at the queue's front that the request on its way holds; 0 with none.
    std::size_t sending_ = 0;
    QNetworkReply* reply_ = nullptr;
    int failures_ = 0;
    long long written_ = 0;
    long long refused_ = 0;
    long long dropped_ = 0;
    bool dropping_ = false;
    bool gaveUp_ = false;
    // The problem told last; empty after a success.
    QString told_;
};

} // namespace orvanta
