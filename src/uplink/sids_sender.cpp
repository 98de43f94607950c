#include "uplink/sids_sender.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <charconv>

namespace orvanta {
namespace {

class TimerWaiter final : public SidsWaiter {
public:
    TimerWaiter() { timer_.setSingleShot(true); }
    void start(milliseconds delay, std::function<void()> then) override {
        timer_.disconnect();
        QObject::connect(&timer_, &QTimer::timeout, std::move(then));
        timer_.start(delay);
    }
    void cancel() override { timer_.stop(); }

private:
    QTimer timer_;
};

QString Seconds(milliseconds delay) {
    return QString("%1 s").arg((delay.count() + 999) / 1000);
}

} // namespace

SidsAnswer ClassifySidsAnswer(int status) {
    if (status >= 200 && status <= 299) {
        return SidsAnswer::Stored;
    }
    if (status == 400) {
        return SidsAnswer::Refused;
    }
    if (status == 429 || status == 503) {
        return SidsAnswer::Throttled;
    }
    if (status == 0 || (status >= 500 && status <= 599)) {
        return SidsAnswer::Failed;
    }
    return SidsAnswer::Halted;
}

milliseconds NextBackOff(milliseconds last) {
    return last < kFirstBackOff ? kFirstBackOff : std::min(last * 2, kLongestBackOff);
}

std::optional<milliseconds> RetryAfterDelay(const QByteArray& value, const QDateTime& now) {
    const QByteArray text = value.trimmed();
    long long seconds = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (!text.isEmpty() && ec == std::errc() && end == text.data() + text.size() && seconds >= 0) {
        return milliseconds(std::min<long long>(seconds, kLongestBackOff.count() / 1000) * 1000);
    }
    // HTTP dates end in "GMT", which Qt's RFC 2822 reading does not take for +0000.
    QString date = QString::fromLatin1(text);
    if (date.endsWith(" GMT")) {
        date.replace(date.size() - 3, 3, "+0000");
    }
    const QDateTime at = QDateTime::fromString(date, Qt::RFC2822Date);
    if (!at.isValid()) {
        return std::nullopt;
    }
    return milliseconds(std::clamp<qint64>(now.msecsTo(at), 0, kLongestBackOff.count()));
}

SidsSender::SidsSender(QUrl url, SidsWaiter* waiter, QObject* parent)
    : QObject(parent), url_(std::move(url)), network_(new QNetworkAccessManager(this)) {
    if (waiter == nullptr) {
        ownWaiter_ = std::make_unique<TimerWaiter>();
        waiter = ownWaiter_.get();
    }
    waiter_ = waiter;
    // Redirects would repeat a POST elsewhere; the DB answers in place.
    network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    connect(network_, &QNetworkAccessManager::finished, this, &SidsSender::onFinished);
}

SidsSender::~SidsSender() {
    waiter_->cancel();
    // Cleared first: the abort's finished signal must find no attempt to answer.
    if (QNetworkReply* reply = reply_.data()) {
        reply_.clear();
        reply->abort();
    }
}

void SidsSender::send(QByteArray body) {
    body_ = std::move(body);
    backOff_ = milliseconds(0);
    post();
}

void SidsSender::post() {
    state_ = State::Posting;
    QNetworkRequest request(url_);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    request.setTransferTimeout(static_cast<int>(timeout_.count()));
    reply_ = network_->post(request, body_);
}

void SidsSender::waitThen(milliseconds delay, State state) {
    state_ = state;
    waiter_->start(delay, [this] { post(); });
}

void SidsSender::onFinished(QNetworkReply* reply) {
    reply->deleteLater();
    if (reply != reply_) {
        return;
    }
    reply_.clear();
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A status with a network error (a close mid-answer, a timeout) is no answer: the frame
    // may not be stored. Errors from 200 up are Qt's names for HTTP statuses.
    const QNetworkReply::NetworkError error = reply->error();
    // Qt takes an answer cut short by a close as whole; its Content-Length tells.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    const bool whole = !length.isValid() || reply->bytesAvailable() >= length.toLongLong();
    const bool answered = code.isValid() && whole &&
                          (error == QNetworkReply::NoError || error >= 200 ||
                           error == QNetworkReply::ProxyAuthenticationRequiredError);
    const int status = answered ? code.toInt() : 0;
    const QString where = url_.toString(QUrl::RemoveUserInfo);
    const QString answer = status != 0 ? QString("HTTP %1").arg(status)
                           : whole     ? reply->errorString()
                                       : QString("an answer cut short");
    switch (ClassifySidsAnswer(status)) {
    case SidsAnswer::Stored:
        state_ = State::Idle;
        emit stored();
        return;
    case SidsAnswer::Refused:
        state_ = State::Idle;
        emit refused(QString::fromUtf8(reply->readAll()));
        return;
    case SidsAnswer::Throttled: {
        const auto asked =
            RetryAfterDelay(reply->rawHeader("Retry-After"), QDateTime::currentDateTimeUtc());
        // At least the first back-off: "Retry-After: 0" again and again must not spin.
        backOff_ = asked ? std::max(*asked, kFirstBackOff) : NextBackOff(backOff_);
        waitThen(backOff_, State::BackingOff);
        emit problem(
            QString("%1 from %2; trying again in %3").arg(answer, where, Seconds(backOff_)));
        return;
    }
    case SidsAnswer::Failed:
        backOff_ = NextBackOff(backOff_);
        waitThen(backOff_, State::BackingOff);
        emit problem(
            QString("%1 from %2; trying again in %3").arg(answer, where, Seconds(backOff_)));
        return;
    case SidsAnswer::Halted:
        // Waiting first, so that whoever hears of the problem sees the state it leaves.
        waitThen(kHaltedRetry, State::Halted);
        emit problem(QString("%1 from %2; sending stopped, trying again in %3")
                         .arg(answer, where, Seconds(kHaltedRetry)));
        return;
    }
}

} // namespace orvanta
