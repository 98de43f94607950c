// The telemetry stand-in answers as the DB does, or the fetch tests prove nothing.
#include "support/event_wait.h"
#include "support/telemetry_stand_in.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

namespace orvanta {
namespace {

using test::TelemetryStandIn;

// What one reply leaves behind, copied out so it outlives the reply. The status stays 0 when no
// HTTP response arrived, and the body is a null document when the bytes were not JSON.
struct Answer {
    int status = 0;
    QByteArray authenticate;
    QByteArray link;
    QJsonDocument body;
};

// Sends one GET and blocks until it has finished, so each check below can be written as a plain
// sequence.
Answer Get(QNetworkAccessManager& network, const QUrl& url, const QByteArray& authorization) {
    QNetworkRequest request(url);
    // An empty value sends no header at all, which is a different case from a wrong token: the
    // first two rows below expect different bodies.
    if (!authorization.isEmpty()) {
        request.setRawHeader("Authorization", authorization);
    }
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    // The wait must use EXPECT, as ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(test::WaitFor([&] { return reply->isFinished(); }));
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            reply->rawHeader("WWW-Authenticate"), reply->rawHeader("Link"),
            QJsonDocument::fromJson(reply->readAll())};
}

TEST(TelemetryStandIn, TokensDatesAndPagesAreAnsweredAsTheDbAnswersThem) {
    TelemetryStandIn db;
    ASSERT_TRUE(db.listen());
    // Thirty items a minute apart, 10:00 to 10:29; the padding turns 5 into "05" so the timestamps
    // stay valid.
    for (int i = 0; i < 30; ++i) {
        db.add(
            test::NetworkItem(QString("2022-03-01T10:%1:00Z").arg(i, 2, 10, QChar('0')).toLatin1(),
                              "KB9JHU-EM69uf", "C0FFEE"));
    }
    // An item under another satellite number, inside the range asked for below. If the satellite
    // filter failed, the first page would end at 10:05:30 instead of 10:05:00.
    db.add(test::NetworkItem("2022-03-01T10:05:30Z", "KB9JHU-EM69uf", "C0FFEE", 44878));
    QNetworkAccessManager network;
    const QString list = db.apiUrl() + "telemetry/?satellite=50466";
    struct Case {
        const char* what;
        QString url;
        QByteArray authorization;
        int status;
        const char* body;
    };
    // Each row but the first two has the good token, so it gets past the token check. A bare + in
    // a query reads as a space, which spoils the offset in the fourth row.
    const Case cases[] = {
        {"no token",
         list,
         {},
         401,
         "{\"detail\":\"Authentication credentials were not provided.\"}"},
        {"a wrong token", list, "Token bad", 401, "{\"detail\":\"Invalid token.\"}"},
        {"a bad date", list + "&start=2022-13-01T00:00:00Z", "Token good-token", 400,
         "{\"start\":[\"Enter a valid date/time.\"]}"},
        {"an offset's + unencoded", list + "&end=2022-03-01T10:00:00+01:00", "Token good-token",
         400, "{\"end\":[\"Enter a valid date/time.\"]}"},
        {"a bad cursor", list + "&cursor=xyz", "Token good-token", 404,
         "{\"detail\":\"Invalid cursor\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer a = Get(network, QUrl(c.url), c.authorization);
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.body.toJson(QJsonDocument::Compact), c.body);
        EXPECT_EQ(a.authenticate, c.status == 401 ? "Token" : "");
    }

    // Both ends included, newest first, 25 a page whatever is asked, an absolute next link.
    const Answer first =
        Get(network,
            QUrl(list + "&start=2022-03-01T10:02:00Z&end=2022-03-01T10%3A29%3A00%2B00%3A00"
                        "&page_size=100"),
            "Token good-token");
    ASSERT_EQ(first.status, 200);
    const QJsonArray results = first.body.object().value("results").toArray();
    // 10:02 to 10:29 with both ends is 28 items, so a full page of 25 ends at 10:05.
    ASSERT_EQ(results.size(), 25);
    EXPECT_EQ(results.first().toObject().value("timestamp").toString(), "2022-03-01T10:29:00Z");
    EXPECT_EQ(results.last().toObject().value("timestamp").toString(), "2022-03-01T10:05:00Z");
    EXPECT_TRUE(first.body.object().value("previous").isNull());
    const QString next = first.body.object().value("next").toString();
    EXPECT_TRUE(next.startsWith(db.apiUrl() + "telemetry/?")) << next.toStdString();
    EXPECT_TRUE(first.link.contains("<" + next.toLatin1() + ">; rel=\"next\""));
    // The link is followed unchanged, so it has to carry the satellite and both dates itself. What
    // remains is 28 - 25 = 3 items, 10:04 to 10:02; without the start date there would be five.
    const Answer second = Get(network, QUrl(next), "Token good-token");
    const QJsonArray rest = second.body.object().value("results").toArray();
    ASSERT_EQ(rest.size(), 3);
    EXPECT_EQ(rest.last().toObject().value("timestamp").toString(), "2022-03-01T10:02:00Z");
    EXPECT_TRUE(second.body.object().value("next").isNull());

    // The older server: the list is the body, the links are in the header.
    db.paging = TelemetryStandIn::Paging::PageNumber;
    // No dates this time: the satellite's 30 items overfill one page, so a second is linked.
    const Answer numbered = Get(network, QUrl(list), "Token good-token");
    ASSERT_TRUE(numbered.body.isArray());
    EXPECT_EQ(numbered.body.array().size(), 25);
    EXPECT_TRUE(numbered.link.startsWith("<" + db.apiUrl().toLatin1() + "telemetry/?page=2&"))
        << numbered.link.toStdString();
    EXPECT_TRUE(numbered.link.endsWith(">; rel=\"next\"")) << numbered.link.toStdString();
}

} // namespace
} // namespace orvanta
