/*
 * Fetches the spans one after another with one request in flight at a time, and stores each page
 * in the archive before it follows the link to the next. start() and nextSpan() put a span's first
 * page in url_, request() sends it, and onFinished() sorts the answer into a page, a wait or a
 * refusal. Within a span only onPage() moves url_ on, so a wait ends in asking for the same page
 * again. The ways to stop meet in end(), which has the archive sorted and then emits finished().
 */
#include "uplink/network_fetch.h"

#include "uplink/sids_uploader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrlQuery>

namespace orvanta {
namespace {

// Two digits make a byte, so an odd count fails as the empty text does: "0aF" is refused, "0aFF"
// passes.
bool IsHexText(const QString& text) {
    if (text.isEmpty() || text.size() % 2 != 0) {
        return false;
    }
    for (const QChar c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

// The rel="next" link of a Link header; empty when there is none.
QUrl NextLink(const QByteArray& header) {
    // The part before rel may cross neither a comma nor a '<', so a link is never paired with its
    // neighbour's rel: of <A>; rel="prev", <B>; rel="next" it captures B.
    static const QRegularExpression next("<([^>]*)>\\s*;[^,<]*rel\\s*=\\s*\"?next\"?");
    const QRegularExpressionMatch m = next.match(QString::fromLatin1(header));
    return m.hasMatch() ? QUrl(m.captured(1)) : QUrl();
}

} // namespace

QUrl TelemetryListUrl(const QUrl& apiUrl, TimeSpan span) {
    // Resolved as a relative link, so apiUrl has to end in a slash: "/api/" gives
    // "/api/telemetry/", while "/api" would lose its last part and give "/telemetry/".
    QUrl url = apiUrl.resolved(QUrl("telemetry/"));
    QUrlQuery query;
    // Z rather than +00:00: a '+' in a query reads as a blank.
    query.addQueryItem("satellite", QString::number(kXw3NoradId));
    query.addQueryItem("start", QString::fromStdString(NetworkTimeText(span.begin)));
    // The span excludes its end and the server includes it, hence one microsecond less: a span up
    // to midnight of March 2 asks up to 23:59:59.999999 of March 1.
    query.addQueryItem("end", QString::fromStdString(NetworkTimeText(span.end - 1)));
    url.setQuery(query);
    return url;
}

QString RefusalDetail(int status, const QByteArray& body) {
    const QJsonDocument json = QJsonDocument::fromJson(body);
    if (json.isObject()) {
        const QJsonObject object = json.object();
        if (object.value("detail").isString()) {
            return object.value("detail").toString();
        }
        QStringList fields;
        for (auto it = object.begin(); it != object.end(); ++it) {
            QStringList complaints;
            // toArray() is empty for a value that is no array, so a lone string is picked up after
            // the loop. {"start": ["Bad.", "Late."]} becomes "start: Bad. Late.".
            for (const QJsonValue& v : it.value().toArray()) {
                complaints << v.toString();
            }
            if (it.value().isString()) {
                complaints << it.value().toString();
            }
            fields << it.key() + ": " + complaints.join(' ');
        }
        if (!fields.isEmpty()) {
            return fields.join("; ");
        }
    }
    return QString("HTTP %1").arg(status);
}

// The archive is held by reference and has to outlive the fetcher. backOff_ reads settings_, which
// is declared before it, because the parameter has been moved from by then.
NetworkFetcher::NetworkFetcher(NetworkFetchSettings settings, NetworkArchive& archive,
                               std::unique_ptr<SidsWaiter> waiter, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), archive_(archive),
      waiter_(waiter ? std::move(waiter) : MakeTimerWaiter()),
      network_(new QNetworkAccessManager(this)),
      backOff_(settings_.firstBackOff, settings_.longestBackOff) {
    // The token goes to the DB alone: a redirect is answered as the refusal it is.
    network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    connect(network_, &QNetworkAccessManager::finished, this, &NetworkFetcher::onFinished);
    answerTimer_.setSingleShot(true);
    connect(&answerTimer_, &QTimer::timeout, this, [this] {
        if (QNetworkReply* reply = reply_.data()) {
            // Set before abort(), which brings the reply to onFinished(), where the flag tells a
            // timeout from other network errors.
            timedOut_ = true;
            reply->abort();
        }
    });
}

NetworkFetcher::~NetworkFetcher() {
    if (QNetworkReply* reply = reply_.data()) {
        // Cleared first, so that onFinished(), reached through abort(), no longer knows the reply
        // and leaves a half-destroyed fetcher alone.
        reply_.clear();
        reply->abort();
    }
}

void NetworkFetcher::start(std::vector<TimeSpan> spans) {
    spans_ = std::move(spans);
    span_ = 0;
    done_ = false;
    // With nothing to fetch, finished() is emitted before start() returns, so it has to be
    // connected by then.
    if (spans_.empty()) {
        end({});
        return;
    }
    url_ = TelemetryListUrl(settings_.apiUrl, spans_[0]);
    request();
}

void NetworkFetcher::request() {
    QNetworkRequest r(url_);
    r.setRawHeader("Authorization", "Token " + settings_.token);
    r.setRawHeader("Accept", "application/json");
    // The DB's operators see who asks so often.
    r.setHeader(QNetworkRequest::UserAgentHeader, "orvanta/" + OrvantaVersion());
    timedOut_ = false;
    reply_ = network_->get(r);
    answerTimer_.start(settings_.answerTimeout);
}

void NetworkFetcher::onFinished(QNetworkReply* reply) {
    // Deleted later because the reply is still emitting the signal that led here.
    reply->deleteLater();
    if (reply != reply_) {
        return;
    }
    reply_.clear();
    answerTimer_.stop();
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // Qt takes an answer cut short by a close as whole; its Content-Length tells.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
    // 500 bytes of a promised 800 are cut short; without a Content-Length the body has to be taken
    // as whole.
    const bool whole = !length.isValid() || body.size() >= length.toLongLong();
    // Qt numbers connection and proxy errors below 200 and those of the server's answer from 200
    // on. A connection lost after the status line thus counts as no status, while HTTP 407, which
    // Qt reports among the proxy errors, is let through as the answer it is.
    const bool hasStatus = !timedOut_ && code.isValid() && whole &&
                           (error == QNetworkReply::NoError || error >= 200 ||
                            error == QNetworkReply::ProxyAuthenticationRequiredError);
    const int status = hasStatus ? code.toInt() : 0;
    const QString why = timedOut_
                            ? QString("no answer within %1 ms").arg(settings_.answerTimeout.count())
                        : status != 0 ? QString("HTTP %1").arg(status)
                        : whole       ? reply->errorString()
                                      : QString("an answer cut short");
    // Seconds are taken whole however many: asking sooner would only be throttled again.
    const auto asked = [&]() -> std::optional<milliseconds> {
        // "120" gives 120000 ms; other text goes to RetryAfterDelay with the present time. Without
        // the header the result is empty and the back-off alone sets the wait.
        const QByteArray value = reply->rawHeader("Retry-After").trimmed();
        bool number = false;
        const qlonglong seconds = value.toLongLong(&number);
        if (number && seconds >= 0) {
            return milliseconds(seconds * 1000);
        }
        return value.isEmpty() ? std::nullopt
                               : RetryAfterDelay(value, QDateTime::currentDateTimeUtc());
    };
    if (status >= 200 && status <= 299) {
        QJsonParseError parsed;
        const QJsonDocument json = QJsonDocument::fromJson(body, &parsed);
        if (parsed.error != QJsonParseError::NoError) {
            retry(backOff_.next(), "an answer that is no JSON");
            return;
        }
        // Reset only once the body has parsed, so that a run of successes without JSON keeps
        // lengthening the waits.
        backOff_.reset();
        onPage(json, reply->rawHeader("Link"));
    } else if (status == 0 || status == 429 || (status >= 500 && status <= 599)) {
        const std::optional<milliseconds> wait = asked();
        retry(wait ? backOff_.follow(*wait) : backOff_.next(), why);
    } else {
        // Redirects and the 4xx answers other than 429 end the whole fetch, with the spans still
        // to come left unasked.
        end({NetworkFetchEnd::Kind::Refused, status, RefusalDetail(status, body)});
    }
}

void NetworkFetcher::onPage(const QJsonDocument& json, const QByteArray& link) {
    QJsonArray items;
    QUrl next;
    if (json.isArray()) {
        // The older server: the list is the body and the links are in the header alone.
        items = json.array();
        next = NextLink(link);
    } else {
        const QJsonObject object = json.object();
        items = object.value("results").toArray();
        // A "next" that is present but null means the last page; the Link header is asked only
        // when the key is absent.
        next = object.value("next").isString() ? QUrl(object.value("next").toString())
               : object.contains("next")       ? QUrl()
                                               : NextLink(link);
    }
    const TimeSpan span = spans_[span_];
    std::vector<NetworkFrame> frames;
    std::optional<std::int64_t> oldest;
    for (const QJsonValue& value : items) {
        const QJsonObject item = value.toObject();
        const std::optional<std::int64_t> utcUs =
            ParseNetworkTime(item.value("timestamp").toString().toStdString());
        // Taken before the item can be passed over: foreign and skipped items also show how far
        // back the page reaches.
        if (utcUs) {
            oldest = std::min(oldest.value_or(*utcUs), *utcUs);
        }
        // A missing or non-numeric id reads as -1 and is counted as foreign.
        if (item.value("norad_cat_id").toInteger(-1) != kXw3NoradId) {
            ++counts_.foreign;
            continue;
        }
        const QJsonValue frame = item.value("frame");
        if (!utcUs || !frame.isString() || !IsHexText(frame.toString())) {
            ++counts_.skipped;
            continue;
        }
        NetworkFrame f;
        f.utcUs = *utcUs;
        f.timestamp = item.value("timestamp").toString().toStdString();
        f.observer = item.value("observer").toString().toStdString();
        f.frame = frame.toString().toStdString();
        if (item.value("observation_id").isDouble()) {
            f.observationId = item.value("observation_id").toInteger();
        }
        frames.push_back(std::move(f));
    }
    std::string problem;
    int added = 0;
    // Stored before markComplete(): the other way round, a stop in between would leave a span
    // recorded as complete without its frames, and no later fetch would ask for them.
    if (!archive_.store(frames, added, problem)) {
        end({NetworkFetchEnd::Kind::ArchiveFailed, 0, QString::fromStdString(problem)});
        return;
    }
    counts_.frames += added;
    counts_.repeats += static_cast<long long>(frames.size()) - added;
    ++counts_.pages;
    // Newest first: everything after the page's oldest time is stored. Frames of that very
    // time may go on on the next page, so its own microsecond stays open.
    const std::optional<TimeSpan> done =
        next.isEmpty() ? std::optional<TimeSpan>(span)
        : oldest ? std::optional<TimeSpan>(TimeSpan{std::max(*oldest + 1, span.begin), span.end})
                 : std::nullopt;
    // For a span of 0 to 1000 and a page whose oldest time is 400, 401 to 1000 is marked, and 0 up
    // to 401 stays open. The last page marks the whole span. A page with a next link but no
    // readable time marks nothing, yet the fetch goes on.
    if (done && !archive_.markComplete(*done, problem)) {
        end({NetworkFetchEnd::Kind::ArchiveFailed, 0, QString::fromStdString(problem)});
        return;
    }
    emit pageStored(counts_);
    if (next.isEmpty()) {
        nextSpan();
        return;
    }
    url_ = next;
    request();
}

// There is no limit to the number of tries. The delay is added to waited when the wait begins, not
// when it is over.
void NetworkFetcher::retry(milliseconds delay, const QString& why) {
    counts_.waited += delay;
    emit waiting(delay, why);
    waiter_->start(delay, [this] { request(); });
}

void NetworkFetcher::nextSpan() {
    if (++span_ >= spans_.size()) {
        end({});
        return;
    }
    url_ = TelemetryListUrl(settings_.apiUrl, spans_[span_]);
    request();
}

void NetworkFetcher::end(NetworkFetchEnd e) {
    if (done_) {
        return;
    }
    // Set before finished() is emitted; start() clears it, so one fetcher can run again, its
    // counts adding up.
    done_ = true;
    waiter_->cancel();
    // What was stored goes in order whatever stopped the fetch.
    std::string problem;
    // A failed sort replaces even a refusal, whose status is then lost; after an archive failure
    // no sort is tried and the first reason stands.
    if (e.kind != NetworkFetchEnd::Kind::ArchiveFailed && !archive_.sort(problem)) {
        e = {NetworkFetchEnd::Kind::ArchiveFailed, 0, QString::fromStdString(problem)};
    }
    emit finished(e);
}

} // namespace orvanta
