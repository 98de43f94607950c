/*
 * Queues batches of line protocol in memory and posts them to the server one request at a time.
 * write() appends a batch and calls sendNext() when no request is on its way and no retry is
 * pending. onFinished() ends a request through done(), which removes its batches and sends the
 * next ones, or through retryLater(), which keeps them and starts the timer or gives up. The
 * batches of the request on its way stay at the queue's front, counted by sending_, and must not
 * be removed before the answer. Nothing is locked, so calls belong in the object's own thread.
 */
#include "uplink/influx_writer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>

#include <utility>

namespace orvanta {
namespace {

// The server's own words: {"error":"..."} from InfluxDB, else the start of the body. A refused
// write names every line it could not parse; the first, shortened, says enough.
QString AnswerText(const QByteArray& body) {
    constexpr qsizetype kHead = 120;
    constexpr qsizetype kTail = 100;
    const QJsonDocument json = QJsonDocument::fromJson(body);
    QString text = json.isObject() && json.object().value("error").isString()
                       ? json.object().value("error").toString()
                       : QString::fromUtf8(body.left(kHead + kTail));
    const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    text = lines.isEmpty() ? QString() : lines.front().simplified();
    // The 5 is the length of " ... ", so a text is cut only when that makes it shorter: 226
    // characters become 225, while 225 stay as they are.
    if (text.size() > kHead + kTail + 5) {
        text = text.left(kHead) + " ... " + text.right(kTail);
    }
    if (lines.size() > 1) {
        text += " (and " + QString::number(lines.size() - 1) + " more)";
    }
    return text.isEmpty() ? QStringLiteral("no message") : text;
}

// An InfluxQL identifier in double quotes.
QString QuotedName(const QString& name) {
    QString quoted = name;
    // Backslashes are doubled first; after the quotes, this would double the backslashes that the
    // quotes had just been given.
    quoted.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + quoted + '"';
}

QString Points(long long n) {
    return QString::number(n) + (n == 1 ? " point" : " points");
}

} // namespace

QString InfluxUrlProblem(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        return "is no URL such as http://localhost:8086";
    }
    // localhost:8086 is stopped here and not above, since it parses as a valid URL whose scheme is
    // localhost.
    if (url.scheme() != "http" && url.scheme() != "https") {
        return "must start with http:// or https://";
    }
    if (url.host().isEmpty()) {
        return "names no server, as http://localhost:8086 does";
    }
    if (!url.userInfo().isEmpty()) {
        return "holds a user name or password; those go in conf.ini (INFLUX_USER, "
               "INFLUX_PASSWORD) or the environment (INFLUX_USERNAME, INFLUX_PASSWORD), "
               "never on the command line";
    }
    if (url.hasQuery() || url.hasFragment()) {
        return "takes no query: the database goes with --influx-db";
    }
    return {};
}

void SetInfluxCredentials(InfluxTarget& target, const Config& config, const Environment& env) {
    // The two values are looked up separately, so the user name may come from the environment and
    // the password from conf.ini. A value that env returns wins even when it is empty.
    const auto pick = [&](const char* variable, const std::optional<std::string>& fromConfig) {
        if (const std::optional<std::string> value = env(variable)) {
            return QString::fromStdString(*value);
        }
        return QString::fromStdString(fromConfig.value_or(""));
    };
    target.user = pick("INFLUX_USERNAME", config.influxUser);
    target.password = pick("INFLUX_PASSWORD", config.influxPassword);
}

QUrl InfluxWriteUrl(const InfluxTarget& target) {
    QUrl url = target.url;
    QString path = url.path();
    // Trailing slashes go first, so that /influx/ becomes /influx/write and a bare / becomes
    // /write, without a double slash.
    while (path.endsWith('/')) {
        path.chop(1);
    }
    url.setPath(path + "/write");
    QUrlQuery query;
    query.addQueryItem("db", target.database);
    query.addQueryItem("precision", "ns");
    // A '+' or '&' in a name must reach the server as the name's own character.
    url.setQuery(query.toString(QUrl::FullyEncoded).replace("+", "%2B"), QUrl::StrictMode);
    return url;
}

// writeUrl_ is built from target_ because the parameter has been moved from by then; target_ must
// stay declared before writeUrl_.
InfluxWriter::InfluxWriter(InfluxTarget target, QObject* parent)
    : QObject(parent), target_(std::move(target)), writeUrl_(InfluxWriteUrl(target_)),
      network_(new QNetworkAccessManager(this)), retryTimer_(new QTimer(this)) {
    if (!target_.user.isEmpty() || !target_.password.isEmpty()) {
        authorization_ = "Basic " + (target_.user + ':' + target_.password).toUtf8().toBase64();
    }
    retryTimer_->setSingleShot(true);
    connect(retryTimer_, &QTimer::timeout, this, &InfluxWriter::sendNext);
}

InfluxWriter::~InfluxWriter() {
    // abort() emits finished, and onFinished() would then start the retry timer and emit signals
    // from an object being destroyed. Hence the disconnect comes first.
    if (reply_ != nullptr) {
        reply_->disconnect(this);
        reply_->abort();
    }
}

void InfluxWriter::setRetryDelays(std::chrono::milliseconds base, std::chrono::milliseconds max) {
    // A retry already waiting in the timer keeps its old delay; the new ones count from the next
    // failure.
    retryDelays_ = BackOff(base, max);
}

void InfluxWriter::write(std::string lines, long long points) {
    if (gaveUp_) {
        dropped_ += points;
        return;
    }
    if (points <= 0 || lines.empty()) {
        return;
    }
    // The size is taken before the move below empties the string.
    queueBytes_ += lines.size();
    queuePoints_ += points;
    queue_.push_back({std::move(lines), points});
    // The oldest give way: the newest are what a dashboard shows, and the day logs still hold
    // every frame for a later load.
    while (queueBytes_ > queueLimit_ && queue_.size() > sending_) {
        // The first sending_ batches are in the request on its way, and onFinished() finds them
        // again by position, so dropping starts behind them. Whole batches go, and the one just
        // added can be among them when nothing older is left to drop.
        const auto oldest = queue_.begin() + static_cast<std::ptrdiff_t>(sending_);
        queueBytes_ -= oldest->lines.size();
        queuePoints_ -= oldest->points;
        dropped_ += oldest->points;
        queue_.erase(oldest);
        if (!dropping_) {
            dropping_ = true;
            emit report("the InfluxDB queue is full (" + QString::number(queueLimit_ >> 20) +
                        " MB): the oldest points are dropped until " + target_.url.toString() +
                        " takes them again");
        }
    }
    // Otherwise done() or the timer carries on with the queue. Sending during a pending retry
    // would defeat the back-off.
    if (reply_ == nullptr && !retryTimer_->isActive()) {
        sendNext();
    }
}

void InfluxWriter::retryNow() {
    if (retryTimer_->isActive()) {
        retryTimer_->stop();
        sendNext();
    }
}

void InfluxWriter::sendNext() {
    if (reply_ != nullptr || queue_.empty()) {
        return;
    }
    QByteArray body;
    sending_ = 0;
    for (const Batch& batch : queue_) {
        // The first batch goes in whatever its size, or one above the limit would block the queue
        // for good. Batches of 600,000, 300,000 and 300,000 bytes make a request of the first two,
        // as the third would pass 1,048,576.
        if (sending_ > 0 &&
            static_cast<std::size_t>(body.size()) + batch.lines.size() > kRequestBytes) {
            break;
        }
        body.append(batch.lines.data(), static_cast<qsizetype>(batch.lines.size()));
        ++sending_;
    }
    QNetworkRequest request(writeUrl_);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain; charset=utf-8");
    if (!authorization_.isEmpty()) {
        request.setRawHeader("Authorization", authorization_);
    }
    request.setTransferTimeout(static_cast<int>(kRequestTimeout.count()));
    reply_ = network_->post(request, body);
    QNetworkReply* reply = reply_;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onFinished(reply); });
}

void InfluxWriter::onFinished(QNetworkReply* reply) {
    reply->deleteLater();
    // Cleared before done() is reached, whose sendNext() would otherwise take the old request as
    // still on its way and return. The reply itself is deleted later, since it is still emitting
    // its signal.
    reply_ = nullptr;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QString server = target_.url.toString();
    // No status means that no HTTP answer came, as with a refused connection or a timeout. An
    // error status such as 500 is an answer and is handled below.
    if (!status.isValid()) {
        retryLater(server + ": " + reply->errorString(), false);
        return;
    }
    const int code = status.toInt();
    const QString answer = AnswerText(reply->readAll());
    if (code >= 200 && code < 300) {
        long long points = 0;
        for (std::size_t i = 0; i < sending_; ++i) {
            points += queue_[i].points;
        }
        written_ += points;
        if (!told_.isEmpty()) {
            emit report(server + ": writing again");
            told_.clear();
        }
        dropping_ = false;
        done(sending_);
    } else if (code == 404 && answer.startsWith("database not found")) {
        retryLater("InfluxDB at " + server + " has no database " + QuotedName(target_.database) +
                       "; create it with the query CREATE DATABASE " + QuotedName(target_.database),
                   true);
    } else if (code == 401 || code == 403) {
        retryLater("InfluxDB at " + server +
                       " refused the user name or password (INFLUX_USERNAME and "
                       "INFLUX_PASSWORD, or INFLUX_USER and INFLUX_PASSWORD in conf.ini): " +
                       answer,
                   true);
    } else if (code == 404) {
        retryLater(server + " answered 404 (" + answer + "): is it an InfluxDB 1.x server?", true);
    } else if (code >= 500 || code == 408 || code == 429) {
        retryLater(server + " answered " + QString::number(code) + ": " + answer, false);
    } else {
        // The server is there and will refuse these points every time.
        long long points = 0;
        for (std::size_t i = 0; i < sending_; ++i) {
            points += queue_[i].points;
        }
        refused_ += points;
        emit report("InfluxDB at " + server + " refused " + Points(points) + " (" +
                    QString::number(code) + "): " + answer);
        // The server did answer, so the next outage is told again even if its text is the same as
        // before.
        told_.clear();
        done(sending_);
    }
}

void InfluxWriter::done(std::size_t batches) {
    for (std::size_t i = 0; i < batches; ++i) {
        queueBytes_ -= queue_.front().lines.size();
        queuePoints_ -= queue_.front().points;
        queue_.pop_front();
    }
    // Reset before sendNext(), which counts the batches of the new request in it. progressed()
    // comes last, so a listener sees the queue already shrunk.
    sending_ = 0;
    failures_ = 0;
    retryDelays_.reset();
    sendNext();
    emit progressed();
}

void InfluxWriter::retryLater(const QString& problem, bool setupProblem) {
    // With no request on its way, these batches may be dropped too if the queue fills up, and the
    // next try builds its body anew from the queue's front.
    sending_ = 0;
    ++failures_;
    // The failure just counted is included: with a limit of 3, the third failed try in a row gives
    // up.
    if ((setupProblem && !policy_.waitForSetup) ||
        (policy_.limit > 0 && failures_ >= policy_.limit)) {
        giveUp(problem);
        return;
    }
    const std::chrono::milliseconds delay = retryDelays_.next();
    retryTimer_->start(delay);
    // Repeats of the same problem stay silent, but a different text is told at once.
    if (problem != told_) {
        told_ = problem;
        // The delay is rounded up to whole seconds, so 1500 ms reads as 2 s.
        emit report(problem + "; " + Points(queuePoints_) +
                    (queuePoints_ == 1 ? " waits" : " wait") + ", trying again in " +
                    QString::number((delay.count() + 999) / 1000) + " s, then less often");
    }
    emit progressed();
}

void InfluxWriter::giveUp(const QString& why) {
    // Nothing sets this back: from here on write() counts its points as dropped without queueing
    // them.
    gaveUp_ = true;
    retryTimer_->stop();
    dropped_ += queuePoints_;
    emit report(why + "; given up after " + QString::number(failures_) +
                (failures_ == 1 ? " try, " : " tries, ") + Points(queuePoints_) + " not written");
    // The queue is emptied after the report has used its count and before progressed(), so that
    // idle() is true for those who wait on that signal.
    queue_.clear();
    queueBytes_ = 0;
    queuePoints_ = 0;
    emit progressed();
}

} // namespace orvanta
