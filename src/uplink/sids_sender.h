// Posting one request body to a SiDS receiver and telling what the answer means; what to send
// next and when is the uploader's.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace orvanta {

using std::chrono::milliseconds;

enum class SidsAnswer {
    // 2xx: the frame is stored.
    Stored,
    // 400: the server will never take this frame.
    Refused,
    // 429, 503: the server asks to wait; nothing is wrong with the frame.
    Throttled,
    // Other 5xx, no answer at all: the frame may be at fault or the server may be away.
    Failed,
    // Anything else (3xx, 401, 403, 404, 407, 413, ...): a setting is wrong; stop and try rarely.
    Halted,
};

// status 0 stands for no answer: a network error or a timeout.
SidsAnswer ClassifySidsAnswer(int status);

// The back-off after a failure: 1 s, doubling, at most 10 min.
inline constexpr milliseconds kFirstBackOff{1000};
inline constexpr milliseconds kLongestBackOff{600000};
inline constexpr milliseconds kHaltedRetry{600000};
inline constexpr milliseconds kAnswerTimeout{10000};

// A Retry-After value, seconds or an HTTP date, as a delay from now; empty when it is neither.
std::optional<milliseconds> RetryAfterDelay(const QByteArray& value, const QDateTime& now);

// Where the uploader waits between attempts; tests replace it to see the delays without waiting.
class SidsWaiter {
public:
    virtual ~SidsWaiter() = default;
    // Calls then once after delay, in the event loop; a new start replaces a pending one.
    virtual void start(milliseconds delay, std::function<void()> then) = 0;
    virtual void cancel() = 0;
};

// A waiter on a timer of its own.
std::unique_ptr<SidsWaiter> MakeTimerWaiter();

struct SidsReply {
    SidsAnswer answer = SidsAnswer::Failed;
    // 0 when there was no whole answer.
    int status = 0;
    // "HTTP 500", or the network error, or "an answer cut short".
    QString what;
    // The answer's body; the DB's 400 comes with none.
    QByteArray body;
    // Asked for by a 429 or 503.
    std::optional<milliseconds> retryAfter;
    // Where a 3xx points, resolved against the URL; empty otherwise.
    QUrl location;
};

class SidsSender : public QObject {
    Q_OBJECT

public:
    // url is taken as given.
    explicit SidsSender(QUrl url, QObject* parent = nullptr);
    ~SidsSender() override;

    // How long an answer may take before the attempt counts as failed.
    void setAnswerTimeout(milliseconds timeout) { timeout_ = timeout; }

    // One attempt; answered() follows. One body at a time.
    void post(const QByteArray& body);
    bool posting() const { return !reply_.isNull(); }
    const QUrl& url() const { return url_; }
    // The URL without credentials, for messages.
    QString where() const { return url_.toString(QUrl::RemoveUserInfo); }

signals:
    void answered(const orvanta::SidsReply& reply);

private:
    void onFinished(QNetworkReply* reply);

    QUrl url_;
    QNetworkAccessManager* network_;
    QPointer<QNetworkReply> reply_;
    milliseconds timeout_ = kAnswerTimeout;
};

} // namespace orvanta
