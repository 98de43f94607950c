#include "uplink/network_fetch.h"

#include "support/event_wait.h"
#include "support/recorded_waits.h"
#include "support/self_signed_server.h"
#include "support/sids_frames.h"
#include "support/telemetry_stand_in.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace orvanta {
namespace {

using namespace std::chrono_literals;
using test::HttpAnswer;
using test::TelemetryStandIn;

const std::int64_t kMarch1 = *ParseNetworkTime("2022-03-01T00:00:00Z");
constexpr std::int64_t kSecond = 1000000;

// The frames that the stand-in serves and the archive should hold, whatever their order.
using FrameSet = std::set<std::tuple<std::int64_t, std::string, std::string>>;

FrameSet SetOf(const std::vector<NetworkFrame>& frames) {
    FrameSet set;
    for (const NetworkFrame& f : frames) {
        set.emplace(f.utcUs, f.observer, f.frame);
    }
    return set;
}

// The DB's timestamp of a time: whole seconds as "Z", others with six fraction digits.
QByteArray Served(std::int64_t utcUs) {
    return QByteArray::fromStdString(NetworkTimeText(utcUs));
}

QString QueryValue(const QByteArray& path, const char* name) {
    return QUrlQuery(QUrl::fromEncoded(path).query(QUrl::FullyEncoded))
        .queryItemValue(name, QUrl::FullyDecoded);
}

class NetworkFetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(db_.listen());
    }

    std::string folder() const { return dir_.filePath("network").toStdString(); }

    // count frames of three observers, one every step from start; every third time has a
    // fraction of a second.
    std::vector<NetworkFrame> serve(int count, std::int64_t start, std::int64_t step) {
        static const char* const observers[] = {"KB9JHU-EM69uf", "DL0ÄÖ-JO62qm", "VK2|X\\Y-QF56"};
        std::vector<NetworkFrame> served;
        for (int i = 0; i < count; ++i) {
            NetworkFrame f;
            f.utcUs = start + i * step + (i % 3 == 0 ? 250000 : 0);
            f.observer = observers[i % 3];
            f.frame = test::Hex(test::Xw3Beacon(static_cast<std::uint8_t>(i + seed_)));
            f.timestamp = Served(f.utcUs).toStdString();
            db_.add(test::NetworkItem(Served(f.utcUs), QString::fromStdString(f.observer),
                                      QString::fromStdString(f.frame), kXw3NoradId, 7000 + i));
            served.push_back(f);
        }
        seed_ += static_cast<std::uint8_t>(count);
        return served;
    }

    NetworkFetchEnd fetch(TimeSpan span, milliseconds answerTimeout = 30s) {
        NetworkArchive archive(folder());
        std::string problem;
        EXPECT_TRUE(archive.open(problem)) << problem;
        auto waits = std::make_unique<test::RecordedWaits>();
        test::RecordedWaits* recorded = waits.get();
        NetworkFetchSettings settings{QUrl(db_.apiUrl()), "good-token", answerTimeout, 10ms,
                                      600000ms};
        NetworkFetcher fetcher(settings, archive, std::move(waits));
        NetworkFetchEnd end;
        bool done = false;
        QObject::connect(&fetcher, &NetworkFetcher::finished, [&](const NetworkFetchEnd& e) {
            end = e;
            done = true;
        });
        firstRequest_ = db_.requests().size();
        fetcher.start(MissingSpans(archive.complete(), span));
        EXPECT_TRUE(test::WaitFor([&] { return done; }));
        delays_ = recorded->delays;
        counts_ = fetcher.counts();
        return end;
    }

    std::vector<NetworkFrame> stored(TimeSpan span) const {
        NetworkArchive archive(folder());
        std::string problem;
        EXPECT_TRUE(archive.open(problem)) << problem;
        std::vector<NetworkFrame> frames = archive.read(span, problem);
        EXPECT_EQ(problem, "");
        return frames;
    }

    std::vector<TimeSpan> complete() const {
        NetworkArchive archive(folder());
        std::string problem;
        EXPECT_TRUE(archive.open(problem)) << problem;
        return archive.complete();
    }

    // Each with its header, newest first as the SatNOGS import reads an export.
    void ExpectDayFilesNewestFirst() const {
        const QDir folder(QString::fromStdString(this->folder()));
        for (const QString& name : folder.entryList(QDir::Files)) {
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QList<QByteArray> lines = file.readAll().split('\n');
            EXPECT_EQ(lines[0] + '\n', QByteArray(NetworkArchive::kHeader.data()));
            for (qsizetype i = 2; i + 1 < lines.size(); ++i) {
                EXPECT_GE(lines[i - 1].left(19), lines[i].left(19)) << name.toStdString();
            }
        }
    }

    QTemporaryDir dir_;
    TelemetryStandIn db_;
    std::uint8_t seed_ = 0;
    std::size_t firstRequest_ = 0;
    std::vector<milliseconds> delays_;
    NetworkFetchCounts counts_;
};

// The newer server's cursor pages and the older one's numbered pages.
class NetworkPagingTest : public NetworkFetchTest,
                          public ::testing::WithParamInterface<TelemetryStandIn::Paging> {};

TEST_P(NetworkPagingTest, EveryPageIsStoredOnceWithTheTokenOnEachRequest) {
    {
        const TelemetryStandIn::Paging paging = GetParam();
        db_.paging = paging;
        // 60 frames over three days: three pages, each from the link of the one before.
        const std::int64_t start = kMarch1 + 3600 * kSecond;
        const std::vector<NetworkFrame> served = serve(60, start, 4000 * kSecond);
        const TimeSpan all{kMarch1, kMarch1 + 4 * 86400 * kSecond};
        const NetworkFetchEnd end = fetch(all);
        EXPECT_EQ(end.kind, NetworkFetchEnd::Kind::Complete) << end.detail.toStdString();
        EXPECT_EQ(counts_.pages, 3);
        EXPECT_EQ(counts_.frames, 60);
        EXPECT_EQ(SetOf(stored(all)), SetOf(served));
        EXPECT_EQ(complete(), std::vector<TimeSpan>{all});
        const std::vector<test::HttpRequest>& r = db_.requests();
        ASSERT_EQ(r.size() - firstRequest_, 3u);
        const test::HttpRequest& first = r[firstRequest_];
        EXPECT_EQ(QueryValue(first.path, "satellite"), "50466");
        EXPECT_EQ(QueryValue(first.path, "start"), "2022-03-01T00:00:00Z");
        EXPECT_EQ(QueryValue(first.path, "end"), "2022-03-04T23:59:59.999999Z");
        for (std::size_t i = firstRequest_; i < r.size(); ++i) {
            EXPECT_EQ(r[i].method, "GET");
            EXPECT_EQ(r[i].headers.value("authorization"), "Token good-token");
            EXPECT_TRUE(r[i].headers.value("user-agent").startsWith("orvanta/"));
            if (i > firstRequest_) {
                EXPECT_FALSE(QueryValue(r[i].path, paging == TelemetryStandIn::Paging::Cursor
                                                       ? "cursor"
                                                       : "page")
                                 .isEmpty());
            }
        }
        ExpectDayFilesNewestFirst();
    }
}

INSTANTIATE_TEST_SUITE_P(Paging, NetworkPagingTest,
                         ::testing::Values(TelemetryStandIn::Paging::Cursor,
                                           TelemetryStandIn::Paging::PageNumber));

TEST_F(NetworkFetchTest, ThrottlingIsWaitedOutAndFailuresAreRetriedWithADoublingDelay) {
    const std::vector<NetworkFrame> served = serve(60, kMarch1, 600 * kSecond);
    db_.before = [](const test::HttpRequest&, int n) -> std::optional<HttpAnswer> {
        switch (n) {
        case 1:
            // Longer than the longest back-off, and waited whole.
            return TelemetryStandIn::Throttled(900);
        case 3:
            return TelemetryStandIn::ServerError(500);
        case 4:
            return TelemetryStandIn::ServerError(503);
        case 5:
            return TelemetryStandIn::Stall();
        case 6:
            return HttpAnswer{200, {}, "{\"next\":", HttpAnswer::Kind::CutShort};
        case 7:
            return TelemetryStandIn::ServerError(502);
        default:
            return std::nullopt;
        }
    };
    const TimeSpan all{kMarch1, kMarch1 + 86400 * kSecond};
    const NetworkFetchEnd end = fetch(all, 300ms);
    EXPECT_EQ(end.kind, NetworkFetchEnd::Kind::Complete) << end.detail.toStdString();
    // A page in between starts the doubling again.
    const std::vector<milliseconds> expected = {900000ms, 10ms, 20ms, 40ms, 80ms, 160ms};
    EXPECT_EQ(delays_, expected);
    EXPECT_EQ(counts_.waited, 900310ms);
    EXPECT_EQ(counts_.frames, 60);
    EXPECT_EQ(counts_.repeats, 0);
    EXPECT_EQ(SetOf(stored(all)), SetOf(served));
}

TEST_F(NetworkFetchTest, ARefusalKeepsWhatWasFetchedAndARerunAsksOnlyForTheRest) {
    const std::vector<NetworkFrame> served = serve(60, kMarch1, 600 * kSecond);
    db_.before = [this](const test::HttpRequest&, int n) -> std::optional<HttpAnswer> {
        if (n == 1) {
            db_.tokens.clear();
        }
        return std::nullopt;
    };
    const TimeSpan all{kMarch1, kMarch1 + 86400 * kSecond};
    NetworkFetchEnd end = fetch(all);
    EXPECT_EQ(end.kind, NetworkFetchEnd::Kind::Refused);
    EXPECT_EQ(end.status, 401);
    EXPECT_EQ(end.detail, "Invalid token.");
    // The newest 25 are stored, and everything after the oldest of them counts as fetched.
    const std::vector<NetworkFrame> newest(served.end() - 25, served.end());
    EXPECT_EQ(SetOf(stored(all)), SetOf(newest));
    EXPECT_EQ(complete(), (std::vector<TimeSpan>{{newest.front().utcUs + 1, all.end}}));

    db_.before = {};
    db_.tokens = {"good-token"};
    end = fetch(all);
    EXPECT_EQ(end.kind, NetworkFetchEnd::Kind::Complete);
    // Sorted by the fetch itself, before anything opens the archive again.
    ExpectDayFilesNewestFirst();
    EXPECT_EQ(QueryValue(db_.requests()[firstRequest_].path, "end").toStdString(),
              NetworkTimeText(newest.front().utcUs));
    // The oldest of the first run comes again and is not stored twice.
    EXPECT_EQ(counts_.frames, 35);
    EXPECT_EQ(counts_.repeats, 1);
    const std::vector<NetworkFrame> all_stored = stored(all);
    EXPECT_EQ(all_stored.size(), 60u);
    EXPECT_EQ(SetOf(all_stored), SetOf(served));
    EXPECT_TRUE(std::is_sorted(
        all_stored.begin(), all_stored.end(),
        [](const NetworkFrame& a, const NetworkFrame& b) { return a.utcUs < b.utcUs; }));
}

TEST_F(NetworkFetchTest, AnOverlappingRangeAsksForItsNewPartsAlone) {
    const std::vector<NetworkFrame> served = serve(48, kMarch1, 1800 * kSecond);
    const TimeSpan middle{kMarch1 + 6 * 3600 * kSecond, kMarch1 + 18 * 3600 * kSecond};
    ASSERT_EQ(fetch(middle).kind, NetworkFetchEnd::Kind::Complete);
    const long long first = counts_.frames;
    const TimeSpan day{kMarch1 - 3600 * kSecond, kMarch1 + 86400 * kSecond};
    ASSERT_EQ(fetch(day).kind, NetworkFetchEnd::Kind::Complete);
    // The later part came last and still goes first.
    ExpectDayFilesNewestFirst();
    EXPECT_EQ(first + counts_.frames, 48);
    EXPECT_EQ(counts_.repeats, 0);
    std::vector<std::pair<QString, QString>> asked;
    for (std::size_t i = firstRequest_; i < db_.requests().size(); ++i) {
        const QByteArray& path = db_.requests()[i].path;
        if (QueryValue(path, "cursor").isEmpty()) {
            asked.emplace_back(QueryValue(path, "start"), QueryValue(path, "end"));
        }
    }
    const std::vector<std::pair<QString, QString>> expected = {
        {"2022-02-28T23:00:00Z", "2022-03-01T05:59:59.999999Z"},
        {"2022-03-01T18:00:00Z", "2022-03-01T23:59:59.999999Z"}};
    EXPECT_EQ(asked, expected);
    EXPECT_EQ(SetOf(stored(day)), SetOf(served));
    EXPECT_EQ(complete(), std::vector<TimeSpan>{day});
}

TEST_F(NetworkFetchTest, ItemsWithoutAHexadecimalFrameAndOtherSatellitesAreCountedNotStored) {
    const std::vector<NetworkFrame> served = serve(3, kMarch1, 60 * kSecond);
    const auto item = [&](int minute, const QJsonValue& frame, int norad = kXw3NoradId) {
        db_.add(test::NetworkItem(Served(kMarch1 + (10 + minute) * 60 * kSecond), "N0CALL-JO21",
                                  frame, norad));
    };
    item(1, QJsonValue());
    item(2, "not hex");
    item(3, "ABC");
    item(4, "");
    const QString beacon = QString::fromStdString(test::Hex(test::Xw3Beacon(99)));
    item(5, beacon, 44878);
    item(6, beacon, 0);
    // A client that forgot the satellite would be served these as well.
    db_.before = [](const test::HttpRequest& r, int) -> std::optional<HttpAnswer> {
        EXPECT_EQ(QueryValue(r.path, "satellite"), "50466");
        return std::nullopt;
    };
    const TimeSpan day{kMarch1, kMarch1 + 86400 * kSecond};
    ASSERT_EQ(fetch(day).kind, NetworkFetchEnd::Kind::Complete);
    EXPECT_EQ(counts_.skipped, 4);
    EXPECT_EQ(SetOf(stored(day)), SetOf(served));
}

// Waits for ever: the test sees the first wait alone.
class NeverGoingOn final : public SidsWaiter {
public:
    void start(milliseconds, std::function<void()>) override {}
    void cancel() override {}
};

// The token goes only to a server whose certificate is vouched for.
TEST(NetworkFetchHttps, ASelfSignedServerGetsNoRequestAndTheFetchWaitsToTryAgain) {
    if (!QSslSocket::supportsSsl()) {
        GTEST_SKIP() << "no TLS backend";
    }
    test::SelfSignedServer server;
    ASSERT_TRUE(server.listen());
    QTemporaryDir dir;
    NetworkArchive archive(dir.filePath("network").toStdString());
    std::string problem;
    ASSERT_TRUE(archive.open(problem));
    NetworkFetcher fetcher({QUrl(QString("https://127.0.0.1:%1/api/").arg(server.port())),
                            "good-token", 30s, 10ms, 600000ms},
                           archive, std::make_unique<NeverGoingOn>());
    QString why;
    QObject::connect(&fetcher, &NetworkFetcher::waiting,
                     [&](milliseconds, const QString& text) { why = text; });
    fetcher.start({{kMarch1, kMarch1 + 86400 * kSecond}});
    ASSERT_TRUE(test::WaitFor([&] { return !why.isEmpty(); }));
    EXPECT_GE(server.handshakes, 1);
    EXPECT_EQ(server.connections, 0);
    EXPECT_TRUE(why.contains("certificate", Qt::CaseInsensitive)) << why.toStdString();
}

TEST(RefusalDetail, TheServersDetailElseItsFieldComplaintsElseTheStatus) {
    struct Case {
        int status;
        const char* body;
        const char* detail;
    };
    const Case cases[] = {
        {401, "{\"detail\":\"Invalid token.\"}", "Invalid token."},
        {400, "{\"start\":[\"Enter a valid date/time.\"]}", "start: Enter a valid date/time."},
        {400, "{\"end\":[\"Enter a valid date/time.\"],\"start\":[\"Enter a valid date/time.\"]}",
         "end: Enter a valid date/time.; start: Enter a valid date/time."},
        {404, "<h1>Not Found</h1>", "HTTP 404"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RefusalDetail(c.status, c.body).toStdString(), c.detail);
    }
}

} // namespace
} // namespace orvanta
