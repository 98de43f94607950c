#include "uplink/sids_sender.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <memory>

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

std::unique_ptr<SidsWaiter> MakeTimerWaiter() {
    return std::make_unique<TimerWaiter>();
}

SidsSender::SidsSender(QUrl url, QObject* parent)
    : QObject(parent), url_(std::move(url)), network_(new QNetworkAccessManager(this)) {
    // A redirect would repeat the POST elsewhere, or turn it into a GET; the DB answers in
    // place, so a redirect means the URL is set wrong.
    network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    connect(network_, &QNetworkAccessManager::finished, this, &SidsSender::onFinished);
}

SidsSender::~SidsSender() {
    // Cleared first: the abort's finished signal must find no attempt to answer.
    if (QNetworkReply* reply = reply_.data()) {
        reply_.clear();
        reply->abort();
    }
}

void SidsSender::post(const QByteArray& body) {
    QNetworkRequest request(url_);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    request.setTransferTimeout(static_cast<int>(timeout_.count()));
    reply_ = network_->post(request, body);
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
    const bool hasStatus = code.isValid() && whole &&
                           (error == QNetworkReply::NoError || error >= 200 ||
                            error == QNetworkReply::ProxyAuthenticationRequiredError);
    SidsReply r;
    r.status = hasStatus ? code.toInt() : 0;
    r.answer = ClassifySidsAnswer(r.status);
    r.what = r.status != 0 ? QString("HTTP %1").arg(r.status)
             : whole       ? reply->errorString()
                           : QString("an answer cut short");
    if (reply->isOpen()) {
        r.body = reply->readAll();
    }
    if (r.answer == SidsAnswer::Throttled) {
        r.retryAfter =
            RetryAfterDelay(reply->rawHeader("Retry-After"), QDateTime::currentDateTimeUtc());
    }
    if (r.status >= 300 && r.status <= 399 && reply->hasRawHeader("Location")) {
        r.location = url_.resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
    }
    emit answered(r);
}

} // namespace orvanta
