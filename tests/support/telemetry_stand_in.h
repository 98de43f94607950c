// A local stand-in for the SatNOGS DB's telemetry list: GET /api/telemetry/ as the DB answers
// it. A token is needed (401 with WWW-Authenticate: Token without one or with a wrong one), a
// date the DB's filter cannot read is a 400 naming the field, and the satellite's frames in the
// range come newest first in pages of 25 that no parameter enlarges: by cursor with absolute
// links in the body and the Link header, or, as the older server did, by page number with the
// links in the Link header only and the list as the body. A test scripts throttling, server
// errors and stalls through before().
#pragma once

#include "support/http_stand_in.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <optional>
#include <vector>

namespace orvanta::test {

// A time as the DB's form field reads one: a date, then optionally the time with seconds and
// up to six digits of fraction (more are cut), and a zone (Z or an offset; none is UTC). A '+'
// in a query is a blank by then, so "+01:00" unencoded fails. Microseconds since 1970 UTC.
inline std::optional<qint64> SatnogsDbTime(const QByteArray& text) {
    static const QRegularExpression pattern(
        "\\A(\\d{4})-(\\d{1,2})-(\\d{1,2})(?:[T ](\\d{1,2}):(\\d{1,2})(?::(\\d{1,2})"
        "(?:[.,](\\d{1,6})\\d{0,6})?)?\\s*(Z|[+-]\\d\\d(?::?\\d\\d)?)?)?\\z");
    const QRegularExpressionMatch m = pattern.match(QString::fromUtf8(text));
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const auto n = [&](int i) { return m.captured(i).toInt(); };
    const QDate date(n(1), n(2), n(3));
    const QTime time(n(4), n(5), n(6));
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    qint64 offsetSeconds = 0;
    if (const QString zone = m.captured(8); !zone.isEmpty() && zone != "Z") {
        const QString digits = QString(zone).remove(':');
        offsetSeconds = (digits.mid(1, 2).toInt() * 3600 + digits.mid(3, 2).toInt() * 60) *
                        (zone[0] == '-' ? -1 : 1);
    }
    const qint64 micro = m.captured(7).leftJustified(6, '0').toLongLong();
    return (QDateTime(date, time, Qt::UTC).toSecsSinceEpoch() - offsetSeconds) * 1000000 + micro;
}

struct TelemetryItem {
    // The time the list is ordered and filtered by.
    qint64 utcUs = 0;
    QJsonObject json;
};

// An item as the newer DB serves one; frame null stands for a lost file.
inline TelemetryItem NetworkItem(const QByteArray& timestamp, const QString& observer,
                                 const QJsonValue& frame, int norad = 50466,
                                 int observationId = 0) {
    TelemetryItem item;
    item.utcUs = SatnogsDbTime(timestamp).value_or(0);
    item.json = {{"norad_cat_id", norad},
                 {"transmitter", "KaDx7Y2gdMrGZ9ZS3H3ueK"},
                 {"app_source", "network"},
                 {"decoded", ""},
                 {"frame", frame},
                 {"observer", observer},
                 {"timestamp", QString::fromLatin1(timestamp)},
                 {"version", ""},
                 {"observation_id", observationId == 0 ? QJsonValue() : QJsonValue(observationId)},
                 {"station_id", 1234},
                 {"sat_id", "XWHQ-4588-1302-9765-1403"},
                 {"associated_satellites", QJsonArray()}};
    return item;
}

class TelemetryStandIn {
public:
    enum class Paging { Cursor, PageNumber };
    static constexpr int kPageSize = 25;

    TelemetryStandIn() {
        http_.answer = [this](const HttpRequest& r, int n) { return answer(r, n); };
    }

    bool listen() { return http_.listen(); }
    // What --db-url names: the API's root.
    QString apiUrl() const { return QString("http://127.0.0.1:%1/api/").arg(http_.port()); }
    const std::vector<HttpRequest>& requests() const { return http_.requests; }

    void add(TelemetryItem item) {
        items_.push_back(std::move(item));
        std::stable_sort(
            items_.begin(), items_.end(),
            [](const TelemetryItem& a, const TelemetryItem& b) { return a.utcUs > b.utcUs; });
    }

    QSet<QByteArray> tokens = {"good-token"};
    Paging paging = Paging::Cursor;
    // The answer to the n-th request (from 0) in place of the DB's own, when it gives one.
    std::function<std::optional<HttpAnswer>(const HttpRequest&, int n)> before;

    static HttpAnswer Throttled(int seconds) {
        return {429, "Retry-After: " + QByteArray::number(seconds) + "\r\n",
                "{\"detail\":\"Request was throttled. Expected available in " +
                    QByteArray::number(seconds) + " seconds.\"}",
                HttpAnswer::Kind::Whole};
    }
    static HttpAnswer ServerError(int status = 500) {
        return {status,
                {},
                "<h1>Server Error (" + QByteArray::number(status) + ")</h1>",
                HttpAnswer::Kind::Whole};
    }
    static HttpAnswer Stall() { return {200, {}, {}, HttpAnswer::Kind::Silent}; }

private:
    static QByteArray Json(const QJsonValue& value) {
        return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                               : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    }
    static HttpAnswer Detail(int status, const char* detail, QByteArray headers = {}) {
        return {status, headers, Json(QJsonObject{{"detail", detail}}), HttpAnswer::Kind::Whole};
    }

    HttpAnswer answer(const HttpRequest& r, int n) {
        if (before) {
            if (std::optional<HttpAnswer> a = before(r, n)) {
                return *a;
            }
        }
        const qsizetype mark = r.path.indexOf('?');
        const QByteArray path = r.path.left(mark);
        const QByteArray query = mark < 0 ? QByteArray() : r.path.mid(mark + 1);
        if (path != "/api/telemetry/") {
            return Detail(404, "Not found.");
        }
        // A frame shared as SiDS does, which needs no token: taken as the DB takes it.
        if (r.method == "POST") {
            return HttpAnswer{};
        }
        const QByteArray authorization = r.headers.value("authorization");
        if (!authorization.startsWith("Token ")) {
            return Detail(401, "Authentication credentials were not provided.",
                          "WWW-Authenticate: Token\r\n");
        }
        if (!tokens.contains(authorization.mid(6).trimmed())) {
            return Detail(401, "Invalid token.", "WWW-Authenticate: Token\r\n");
        }
        const QMap<QByteArray, QByteArray> fields = FormFields(query);
        QJsonObject complaints;
        std::optional<qint64> start;
        std::optional<qint64> end;
        for (const auto& [name, bound] : {std::pair{"start", &start}, std::pair{"end", &end}}) {
            if (fields.contains(name) && !fields.value(name).isEmpty()) {
                *bound = SatnogsDbTime(fields.value(name));
                if (!*bound) {
                    complaints[name] = QJsonArray{"Enter a valid date/time."};
                }
            }
        }
        std::optional<int> satellite;
        if (fields.contains("satellite") && !fields.value("satellite").isEmpty()) {
            bool number = false;
            satellite = fields.value("satellite").toInt(&number);
            if (!number) {
                complaints["satellite"] = QJsonArray{"Enter a number."};
            }
        }
        if (!complaints.isEmpty()) {
            return {400, {}, Json(complaints), HttpAnswer::Kind::Whole};
        }
        std::vector<const TelemetryItem*> chosen;
        for (const TelemetryItem& item : items_) {
            if ((!start || item.utcUs >= *start) && (!end || item.utcUs <= *end) &&
                (!satellite || item.json.value("norad_cat_id").toInt() == *satellite)) {
                chosen.push_back(&item);
            }
        }
        return paging == Paging::Cursor ? cursorPage(fields, chosen) : numberedPage(fields, chosen);
    }

    // The page's own query with one parameter set, as an absolute link.
    QJsonValue link(QMap<QByteArray, QByteArray> fields, const char* name, qsizetype value,
                    bool exists) const {
        if (!exists) {
            return QJsonValue();
        }
        fields[name] = name == QByteArray("cursor") ? ("o=" + QByteArray::number(value)).toBase64()
                                                    : QByteArray::number(value);
        QByteArray query;
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            query += (query.isEmpty() ? "" : "&") + it.key() + '=' + it.value().toPercentEncoding();
        }
        return apiUrl() + "telemetry/?" + QString::fromLatin1(query);
    }

    static QByteArray LinkHeader(const QJsonValue& next, const QJsonValue& previous) {
        QList<QByteArray> links;
        if (next.isString()) {
            links << "<" + next.toString().toLatin1() + ">; rel=\"next\"";
        }
        if (previous.isString()) {
            links << "<" + previous.toString().toLatin1() + ">; rel=\"prev\"";
        }
        return links.isEmpty() ? QByteArray() : "Link: " + links.join(", ") + "\r\n";
    }

    static QJsonArray Results(const std::vector<const TelemetryItem*>& chosen, qsizetype from) {
        QJsonArray results;
        for (qsizetype i = from; i < std::min<qsizetype>(from + kPageSize, chosen.size()); ++i) {
            results.append(chosen[static_cast<std::size_t>(i)]->json);
        }
        return results;
    }

    HttpAnswer cursorPage(const QMap<QByteArray, QByteArray>& fields,
                          const std::vector<const TelemetryItem*>& chosen) const {
        qsizetype offset = 0;
        if (fields.contains("cursor")) {
            const QByteArray cursor = QByteArray::fromBase64(fields.value("cursor"));
            bool number = false;
            offset = cursor.startsWith("o=") ? cursor.mid(2).toLongLong(&number) : 0;
            if (!number || offset < 0) {
                return Detail(404, "Invalid cursor");
            }
        }
        const auto size = static_cast<qsizetype>(chosen.size());
        const QJsonValue next =
            link(fields, "cursor", offset + kPageSize, offset + kPageSize < size);
        const QJsonValue previous =
            link(fields, "cursor", std::max<qsizetype>(offset - kPageSize, 0), offset > 0);
        const QJsonObject body{
            {"next", next}, {"previous", previous}, {"results", Results(chosen, offset)}};
        return {200, "Content-Type: application/json\r\n" + LinkHeader(next, previous), Json(body),
                HttpAnswer::Kind::Whole};
    }

    HttpAnswer numberedPage(const QMap<QByteArray, QByteArray>& fields,
                            const std::vector<const TelemetryItem*>& chosen) const {
        bool number = true;
        const qsizetype page =
            fields.contains("page") ? fields.value("page").toLongLong(&number) : 1;
        const auto size = static_cast<qsizetype>(chosen.size());
        const qsizetype pages = std::max<qsizetype>((size + kPageSize - 1) / kPageSize, 1);
        if (!number || page < 1 || page > pages) {
            return Detail(404, "Invalid page.");
        }
        const QJsonValue next = link(fields, "page", page + 1, page < pages);
        const QJsonValue previous = link(fields, "page", page - 1, page > 1);
        return {200, "Content-Type: application/json\r\n" + LinkHeader(next, previous),
                Json(Results(chosen, (page - 1) * kPageSize)), HttpAnswer::Kind::Whole};
    }

    HttpStandIn http_;
    std::vector<TelemetryItem> items_;
};

} // namespace orvanta::test
