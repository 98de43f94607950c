// Posting one request body at a time to a SiDS receiver, answering each answer as the DB means
// it, and waiting between attempts without holding up reception.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace orvanta {

using std::chrono::milliseconds;

enum class SidsAnswer {
    // 2xx: the frame is stored.
    Stored,
    // 400: the server will never take this frame.
    Refused,
    // 429, 503: wait as Retry-After says, then the same frame.
    Throttled,
    // Other 5xx, no answer at all: back off and try the same frame again.
    Failed,
    // Anything else (401, 403, 404, 407, 413, ...): a setting is wrong; stop and try rarely.
    Halted,
};

// status 0 stands for no answer: a network error or a timeout.
SidsAnswer ClassifySidsAnswer(int status);

inline constexpr milliseconds kFirstBackOff{1000};
inline constexpr milliseconds kLongestBackOff{600000};
inline constexpr milliseconds kHaltedRetry{600000};
inline constexpr milliseconds kAnswerTimeout{10000};

// 1 s after none, doubling, at most 10 min.
milliseconds NextBackOff(milliseconds last);

// A Retry-After value, seconds or an HTTP date, as a delay from now; empty when it is neither.
std::optional<milliseconds> RetryAfterDelay(const QByteArray& value, const QDateTime& now);

// Where the sender waits between attempts; tests replace it to see the delays without waiting.
class SidsWaiter {
public:
    virtual ~SidsWaiter() = default;
    // Calls then once after delay, in the event loop; a new start replaces a pending one.
    virtual void start(milliseconds delay, std::function<void()> then) = 0;
    virtual void cancel() = 0;
};

class SidsSender : public QObject {
    Q_OBJECT

public:
    enum class State { Idle, Posting, BackingOff, Halted };

    // waiter null: a timer of the sender's own. url is taken as given.
    explicit SidsSender(QUrl url, SidsWaiter* waiter = nullptr, QObject* parent = nullptr);
    ~SidsSender() override;

    // How long an answer may take before the attempt counts as failed.
    void setAnswerTimeout(milliseconds timeout) { timeout_ = timeout; }

    // Posts body until the server stores or refuses it; one body at a time.
    void send(QByteArray body);
    State state() const { return state_; }
    const QUrl& url() const { return url_; }

signals:
    void stored();
    // The server's answer body, why it refuses the frame.
    void refused(const QString& answer);
    // One attempt that did not store the frame, and what follows: for the status line.
    void problem(const QString& text);

private:
    void post();
    void onFinished(QNetworkReply* reply);
    void waitThen(milliseconds delay, State state);

    QUrl url_;
    QNetworkAccessManager* network_;
    std::unique_ptr<SidsWaiter> ownWaiter_;
    SidsWaiter* waiter_;
    QPointer<QNetworkReply> reply_;
    QByteArray body_;
    State state_ = State::Idle;
    milliseconds backOff_{0};
    milliseconds timeout_ = kAnswerTimeout;
};

} // namespace orvanta
