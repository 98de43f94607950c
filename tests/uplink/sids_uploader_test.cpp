/*
 * Drives SidsUploader from a KISS day log on disk to a local HTTP server and checks which frames
 * arrive, in which order and how often. The fixture logs four frames to send and one of another
 * station. A test starts live sending or a backfill, runs the event loop until nothing waits, then
 * compares the server's record with the cursor file kept for the log. That cursor carries the
 * progress from one session to the next on the same folder. Back-off delays are compared as
 * recorded values.
 */
#include "uplink/sids_uploader.h"

#include "intake/kiss_log.h"
#include "uplink/sids_request.h"

#include "support/event_wait.h"
#include "support/fake_clock.h"
#include "support/files.h"
#include "support/http_stand_in.h"
#include "support/qt_print.h"
#include "support/recorded_waits.h"
#include "support/sids_frames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvanta {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::HttpAnswer;

// The log times follow from this: the frames at kDay + 10000 are reported as 12:32:20.123Z, so
// kDay itself is 12:32:10.123Z on 2022-01-20.
constexpr std::int64_t kDay = test::kNoon;

// Headers are given as raw lines, each with its own closing CR LF.
HttpAnswer Answer(int status, QByteArray headers = {}, QByteArray body = "{}") {
    return {status, std::move(headers), std::move(body), HttpAnswer::Kind::Whole};
}

std::string Hex(const Bytes& b) {
    return UpperHex(b);
}

// The frame= field of each body.
std::vector<std::string> Frames(const std::vector<QByteArray>& bodies) {
    // Splitting the encoded body is enough here, because a frame's value is hexadecimal digits and
    // needs no decoding. The order of the bodies is kept, which lets the tests compare the order
    // of sending.
    std::vector<std::string> frames;
    for (const QByteArray& body : bodies) {
        for (const QByteArray& field : body.split('&')) {
            if (field.startsWith("frame=")) {
                frames.push_back(field.mid(6).toStdString());
            }
        }
    }
    return frames;
}

// Gives each test its own folder, server, clock and log. Uploaders are made inside the test bodies
// and so are destroyed before waits_, whose address they are given.
class SidsUploaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT here makes GoogleTest skip the test body, so no test runs without its
        // folder or server.
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(server_.listen());
        // The first beacon holds the bytes that KISS escapes.
        Bytes first = test::Xw3Beacon(1);
        // KISS writes each of these two bytes as a pair in the log, so a position in the log is
        // not simply a sum of frame lengths.
        first[40] = 0xC0;
        first[41] = 0xDB;
        // The order matters: the frame at index 1 is no beacon and is taken because a beacon from
        // the same source comes before it. Tests name frames by their index in this list.
        ours_ = {first, test::Ax25Frame("CAS9", "CQ", 60, 2), test::Xw3Beacon(3),
                 test::Xw3Beacon(4)};
        ASSERT_TRUE(
            test::LogFrames(folder(), kDay, {ours_[0], test::Ax25Frame("PA3XYZ", "CQ", 60)}));
        // Two frames share this time, so a frame cannot be told by its time alone.
        ASSERT_TRUE(test::LogFrames(folder(), kDay + 10000, {ours_[1], ours_[2]}));
        ASSERT_TRUE(test::LogFrames(folder(), kDay + 20000, {ours_[3]}));
    }

    QString folder() const { return dir_.path(); }
    QString log() const {
        return QDir(folder()).filePath(QString::fromStdString(DayLogFileName(kDay)));
    }
    // Makes a new session on the same folder; calling it again plays a restart or a second program
    // at work. The URL is read at this moment, so a server that is closed and opened again must
    // return to the same port.
    std::unique_ptr<SidsUploader> uploader() {
        auto u = std::make_unique<SidsUploader>(
            folder(), SidsSettings{{"PA3XYZ", {51.1, 4.97}}, server_.url(), "0.3"}, clock_,
            &waits_);
        // Short, so that a server that never answers costs a test 300 ms. Tests that need a
        // request to stay open set a longer time.
        u->sender().setAnswerTimeout(300ms);
        return u;
    }
    // The expected frames as Frames returns them, picked by index into ours_ and in the order
    // given.
    std::vector<std::string> hexOf(std::initializer_list<std::size_t> which) const {
        std::vector<std::string> out;
        for (const std::size_t i : which) {
            out.push_back(Hex(ours_[i]));
        }
        return out;
    }

    QTemporaryDir dir_;
    test::HttpStandIn server_;
    test::FakeClock clock_{kDay};
    test::RecordedWaits waits_;
    std::vector<Bytes> ours_;
};

TEST_F(SidsUploaderTest, EveryFaultEndsWithEachOtherFrameStoredOnceInOrder) {
    const HttpAnswer whole;
    // Silent and CutShort both carry 201, yet neither counts as stored: a try succeeds only when
    // the whole response has arrived.
    const HttpAnswer silent{201, {}, {}, HttpAnswer::Kind::Silent};
    const HttpAnswer cut{201, {}, "{\"id\": 12345}", HttpAnswer::Kind::CutShort};
    struct Case {
        const char* what;
        // The answer to the n-th request.
        std::function<HttpAnswer(int n)> answer;
        // Waits until the server listens; 0: it listens from the start.
        std::size_t refusedUntil;
        // The waits in the order they were asked for; empty means that sending went on without a
        // pause.
        std::vector<milliseconds> delays;
        std::vector<std::size_t> storedFrames;
        const char* problem;
    };
    // Requests are counted from 0 and a repeated try counts as a new request. With 500 for
    // requests 0 to 3 there are four failures, hence waits of 1, 2, 4 and 8 s, and the order of
    // storing still holds. A 400 costs its frame but no wait. A status that halts sending waits
    // 600 s and then sends the same frame again, so nothing is lost.
    const std::vector<Case> cases = {
        {"every frame stored at once", [&](int) { return whole; }, 0, {}, {0, 1, 2, 3}, ""},
        {"refused connection", [&](int) { return whole; }, 3, {1s, 2s, 4s}, {0, 1, 2, 3}, ""},
        {"500 for a while",
         [&](int n) { return n < 4 ? Answer(500) : whole; },
         0,
         {1s, 2s, 4s, 8s},
         {0, 1, 2, 3},
         "HTTP 500 from http://127.0.0.1:"},
        {"503 with Retry-After in seconds",
         [&](int n) { return n == 1 ? Answer(503, "Retry-After: 7\r\n") : whole; },
         0,
         {7s},
         {0, 1, 2, 3},
         "trying again in 7 s"},
        {"503 with Retry-After: 0 waits the first back-off",
         [&](int n) { return n == 0 ? Answer(503, "Retry-After: 0\r\n") : whole; },
         0,
         {1s},
         {0, 1, 2, 3},
         ""},
        {"429 without Retry-After backs off",
         [&](int n) { return n < 2 ? Answer(429) : whole; },
         0,
         {1s, 2s},
         {0, 1, 2, 3},
         ""},
        {"400 for one frame",
         [&](int n) { return n == 2 ? Answer(400, {}, "frame is not valid") : whole; },
         0,
         {},
         {0, 1, 3},
         "HTTP 400 from http://127.0.0.1:"},
        {"400 with an empty body, as the DB answers",
         [&](int n) { return n == 1 ? Answer(400, {}, {}) : whole; },
         0,
         {},
         {0, 2, 3},
         "refused the frame of 2022-01-20T12:32:20.123Z"},
        {"a redirect is not followed",
         [&](int n) {
             return n == 0 ? Answer(301, "Location: https://db.example.org/api/telemetry/\r\n")
                           : whole;
         },
         0,
         {600s},
         {0, 1, 2, 3},
         "/api/telemetry/, which points to https://db.example.org/api/telemetry/: set SIDS_URL "
         "to it; sending stopped, trying again in 600 s"},
        {"404 from a mistyped URL",
         [&](int n) { return n == 0 ? Answer(404) : whole; },
         0,
         {600s},
         {0, 1, 2, 3},
         "/api/telemetry/; sending stopped, trying again in 600 s"},
        {"401",
         [&](int n) { return n == 3 ? Answer(401) : whole; },
         0,
         {600s},
         {0, 1, 2, 3},
         "HTTP 401"},
        {"a server that accepts and never answers",
         [&](int n) { return n == 1 ? silent : whole; },
         0,
         {1s},
         {0, 1, 2, 3},
         ""},
        {"a server that closes mid-response",
         [&](int n) { return n == 0 ? cut : whole; },
         0,
         {1s},
         {0, 1, 2, 3},
         ""},
    };
    // Kept so that the server can come back at the address the uploader was given.
    const quint16 port = server_.port();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the cursor and the record of refusals but keeps the log. With the cursor left in
        // place, the next case would find its frames already sent.
        for (const QString& name : QDir(folder()).entryList({"*.sids", "sids-refused.txt"})) {
            QFile::remove(QDir(folder()).filePath(name));
        }
        // The cases count their requests from 0, so nothing of the case before may remain.
        server_.requests.clear();
        server_.stored.clear();
        server_.answer = [&](const test::HttpRequest&, int n) { return c.answer(n); };
        waits_.delays.clear();
        waits_.beforeGoingOn = nullptr;
        if (c.refusedUntil > 0) {
            // Closed before the uploader starts, so its first tries meet a refused connection.
            server_.close();
            waits_.beforeGoingOn = [&](std::size_t waits) {
                // With 3, the server is back after the third wait and before the fourth try, which
                // gives the waits 1, 2 and 4 s.
                if (waits == c.refusedUntil) {
                    ASSERT_TRUE(server_.listen(port));
                }
            };
        }
        const auto u = uploader();
        QStringList problems;
        // Connected before startLive, so that a problem reported during the start is caught too.
        QObject::connect(u.get(), &SidsUploader::problem,
                         [&](const QString& text) { problems << text; });
        ASSERT_TRUE(u->startLive());
        // A refused frame stops waiting just as a stored one does, so this ends in the cases with
        // a 400 as well.
        ASSERT_TRUE(test::WaitFor([&] { return u->waitingFrames() == 0; }));

        std::vector<std::string> expected;
        for (const std::size_t i : c.storedFrames) {
            expected.push_back(Hex(ours_[i]));
        }
        EXPECT_EQ(Frames(server_.stored), expected);
        EXPECT_EQ(waits_.delays, c.delays);
        EXPECT_EQ(u->sentFrames(), static_cast<qint64>(c.storedFrames.size()));
        // Four frames are up for sending; the one from the other station is counted nowhere.
        EXPECT_EQ(u->refusedFrames(), 4 - static_cast<qint64>(c.storedFrames.size()));
        // A log that is done has its cursor one byte before the end of the file, not at the end. A
        // refused frame is passed like a stored one.
        EXPECT_EQ(ReadSidsCursor(log()).offset(), QFileInfo(log()).size() - 1);
        // An empty text means that the wording is not checked, not that no problem was reported.
        if (*c.problem != '\0') {
            EXPECT_TRUE(problems.join('\n').contains(c.problem))
                << problems.join('\n').toStdString();
        }
        // Every failed try names the frame by its time, and how it failed.
        for (const QString& p : problems) {
            // The two openings tell a try that will be repeated from a refusal that is final.
            EXPECT_TRUE(p.startsWith("the frame of 2022-01-20T12:32:") ||
                        p.startsWith("refused the frame of 2022-01-20T12:32:"))
                << p.toStdString();
        }
        for (const test::HttpRequest& r : server_.requests) {
            EXPECT_EQ(r.method, "POST");
            EXPECT_EQ(r.path, "/api/telemetry/");
        }
        // The record must name the status and the fields sent, because the server's reply may be
        // empty.
        if (u->refusedFrames() > 0) {
            // What the server did not take, though it said nothing.
            const Bytes bytes = test::ReadFile(QDir(folder()).filePath("sids-refused.txt"));
            const std::string record(bytes.begin(), bytes.end());
            for (const std::string& part :
                 {std::string("refused the frame of 2022-01-20T12:32:"), std::string(": HTTP 400 "),
                  std::string("; sent noradID=50466 source=PA3XYZ timestamp=2022-01-20T12:32:"),
                  std::string(" longitude=4.97000E latitude=51.10000N version=orvanta-0.3\n")}) {
                EXPECT_NE(record.find(part), std::string::npos) << part << " in " << record;
            }
            // The frame's digits shortened, its length kept.
            EXPECT_NE(record.find("...["), std::string::npos) << record;
            EXPECT_NE(record.find(" bytes] locator=longLat"), std::string::npos) << record;
        }
        // Stored and no problem since: the status says so.
        EXPECT_EQ(u->statusText(),
                  QString("SatNOGS: %1 sent, 0 waiting, 0 set aside").arg(u->sentFrames()) +
                      (u->refusedFrames() > 0 ? QString(", %1 refused").arg(u->refusedFrames())
                                              : QString()));
    }
}

TEST_F(SidsUploaderTest, ARestartSendsWhatWasNotAcknowledgedAndRepeatsOnlyTheOneInFlight) {
    // The third request stays unanswered: the session dies with it in flight.
    server_.answer = [](const test::HttpRequest&, int n) {
        // Requests 0 and 1 are stored, and number 2 stays open.
        return n == 2 ? HttpAnswer{201, {}, {}, HttpAnswer::Kind::Silent} : Answer(201);
    };
    {
        const auto first = uploader();
        // Far longer than the test runs, so the request is still open when the block ends and
        // destroys the session.
        first->sender().setAnswerTimeout(600s);
        ASSERT_TRUE(first->startLive());
        ASSERT_TRUE(test::WaitFor([&] { return server_.requests.size() == 3; }));
        // The frame in flight still counts as waiting, together with the one behind it.
        EXPECT_EQ(first->waitingFrames(), 2);
    }
    {
        const auto second = uploader();
        // The first session is gone by now, which leaves the folder free for this one to send
        // from.
        ASSERT_TRUE(second->startLive());
        ASSERT_TRUE(test::WaitFor([&] { return second->waitingFrames() == 0; }));
    }
    EXPECT_EQ(Frames(server_.stored), hexOf({0, 1, 2, 3}));
    // Three requests from the first session and two from the second: just the frame in flight was
    // sent twice.
    EXPECT_EQ(server_.requests.size(), 5u);

    // Everything acknowledged: a third session sends nothing.
    const auto third = uploader();
    ASSERT_TRUE(third->startLive());
    // Runs the event loop for a while, so that a request sent by mistake would have time to show
    // up.
    test::Idle(50);
    EXPECT_EQ(server_.requests.size(), 5u);
    EXPECT_EQ(third->statusText(), "SatNOGS: 0 sent, 0 waiting, 0 set aside");
}

TEST_F(SidsUploaderTest, OfTwoSessionsOnOneFolderOnlyTheFirstSendsAndTheSecondSaysSo) {
    const auto first = uploader();
    const auto second = uploader();
    ASSERT_TRUE(first->startLive());
    // False says that this session does not send now; it may still take over later.
    EXPECT_FALSE(second->startLive());
    EXPECT_FALSE(second->sending());
    EXPECT_TRUE(second->statusText().startsWith("SatNOGS: not sending: another session sends"))
        << second->statusText().toStdString();
    ASSERT_TRUE(test::WaitFor([&] { return first->waitingFrames() == 0; }));

    // Both sessions log each new frame, a moment apart; it goes out once.
    const Bytes next = test::Xw3Beacon(9);
    ASSERT_TRUE(test::LogFrames(folder(), kDay + 30000, {next}));
    // The same bytes 4 ms apart are one reception logged twice, which the selection takes once.
    ASSERT_TRUE(test::LogFrames(folder(), kDay + 30004, {next}));
    DayLogResult logged;
    logged.ok = true;
    logged.path = log();
    // The waiting session is told first and must not send, even though it hears of the frame
    // before the other.
    second->logged(logged);
    first->logged(logged);
    ASSERT_TRUE(test::WaitFor([&] { return first->waitingFrames() == 0; }));
    std::vector<std::string> expected = hexOf({0, 1, 2, 3});
    expected.push_back(Hex(next));
    EXPECT_EQ(Frames(server_.stored), expected);
    // Four frames from the start and the new one, once.
    EXPECT_EQ(server_.requests.size(), 5u);
}

TEST_F(SidsUploaderTest, WhenTheSendingSessionStopsTheOtherTakesOverWithinSeconds) {
    // Held so that reset() below can end this session in the middle of the test.
    auto first = uploader();
    const auto second = uploader();
    ASSERT_TRUE(first->startLive());
    ASSERT_TRUE(test::WaitFor([&] { return first->waitingFrames() == 0; }));
    EXPECT_FALSE(second->startLive());
    // Destroying the session gives up its hold on the folder; nothing tells the second one.
    first.reset();
    // Logged by the second session alone, with nobody to tell it of a read.
    const Bytes next = test::Xw3Beacon(9);
    ASSERT_TRUE(test::LogFrames(folder(), kDay + 30000, {next}));
    // The second session tries again for the folder by itself, so the test allows three retry
    // periods. It sends one frame, since the cursor shows the first four as done.
    ASSERT_TRUE(test::WaitFor([&] { return second->sentFrames() == 1; }, 3 * kLockRetry.count()));
    EXPECT_TRUE(second->sending());
    std::vector<std::string> expected = hexOf({0, 1, 2, 3});
    expected.push_back(Hex(next));
    EXPECT_EQ(Frames(server_.stored), expected);
}

TEST_F(SidsUploaderTest, BackfillAndLiveSendingShareOneRecordOfWhatWasSent) {
    {
        const auto backfill = uploader();
        bool finished = false;
        QObject::connect(backfill.get(), &SidsUploader::finished, [&] { finished = true; });
        // Sends the named log and reports finished, where live sending goes on and waits for new
        // frames.
        ASSERT_TRUE(backfill->startFiles({log()}));
        ASSERT_TRUE(test::WaitFor([&] { return finished; }));
    }
    EXPECT_EQ(Frames(server_.stored), hexOf({0, 1, 2, 3}));
    const Bytes next = test::Xw3Beacon(9);
    {
        const auto live = uploader();
        ASSERT_TRUE(live->startLive());
        ASSERT_TRUE(test::LogFrames(folder(), kDay + 30000, {next}));
        DayLogResult logged;
        logged.ok = true;
        logged.path = log();
        live->logged(logged);
        // The count is this session's own: the backfill's four frames are not in it, which shows
        // that they were not sent again.
        ASSERT_TRUE(test::WaitFor([&] { return live->sentFrames() == 1; }));
    }
    const auto again = uploader();
    bool finished = false;
    QObject::connect(again.get(), &SidsUploader::finished, [&] { finished = true; });
    // The log is done already, and finished must still arrive with nothing left to send.
    ASSERT_TRUE(again->startFiles({log()}));
    ASSERT_TRUE(test::WaitFor([&] { return finished; }));
    std::vector<std::string> expected = hexOf({0, 1, 2, 3});
    expected.push_back(Hex(next));
    EXPECT_EQ(Frames(server_.stored), expected);
    // Four by the backfill, one by the live session and none by the last run.
    EXPECT_EQ(server_.requests.size(), 5u);
}

TEST_F(SidsUploaderTest, AWeekOfflineSurvivesARestartAndIsSentInOrder) {
    constexpr std::int64_t kDayMs = 86400000;
    constexpr int kPerDay = 150;
    server_.close();
    const quint16 port = server_.port();
    std::vector<std::string> expected = hexOf({0, 1, 2, 3});
    {
        // The server is down for the whole life of this session, so the cursor cannot move and the
        // log files alone carry the frames over the restart.
        const auto offline = uploader();
        ASSERT_TRUE(offline->startLive());
        for (int day = 1; day <= 7; ++day) {
            for (int i = 0; i < kPerDay; ++i) {
                // The largest value is 7 * 7 + 149 = 198, which fits the byte and keeps the
                // beacons of one day distinct. Values do come back on other days: day 1 with i = 7
                // and day 2 with i = 0 both give 14. Being logged almost a day apart, both are to
                // be sent.
                const Bytes beacon = test::Xw3Beacon(static_cast<std::uint8_t>(day * 7 + i));
                // One frame a minute for 150 minutes from 12:32 ends before midnight, so each
                // day's frames stay in one log.
                const std::int64_t at = kDay + day * kDayMs + i * 60000;
                ASSERT_TRUE(test::LogFrames(folder(), at, {beacon}));
                expected.push_back(Hex(beacon));
                DayLogResult logged;
                logged.ok = true;
                logged.path = QDir(folder()).filePath(QString::fromStdString(DayLogFileName(at)));
                offline->logged(logged);
            }
        }
        // 4 + 7 * 150 = 1054 frames, counted as they are logged and before one has gone out.
        EXPECT_EQ(offline->waitingFrames(), 4 + 7 * kPerDay);
    }
    ASSERT_TRUE(server_.listen(port));
    // On the eighth day none of the logs is the current one, so the session has to find the older
    // files by itself.
    clock_.ms = kDay + 8 * kDayMs;
    const auto back = uploader();
    ASSERT_TRUE(back->startLive());
    EXPECT_EQ(back->waitingFrames(), 4 + 7 * kPerDay);
    // Over a thousand requests go out one after another, hence the longer limit of two minutes.
    ASSERT_TRUE(test::WaitFor([&] { return back->waitingFrames() == 0; }, 120000));
    EXPECT_EQ(Frames(server_.stored), expected);
}

// Whether a body carries the frame.
bool Carries(const QByteArray& body, const Bytes& frame) {
    // The ampersands on both sides make it match the whole field, so a frame that merely begins
    // with the same bytes does not count.
    return body.contains("&frame=" + QByteArray::fromStdString(UpperHex(frame)) + "&");
}

TEST_F(SidsUploaderTest, AFrameTheServerAlwaysFailsIsSetAsideAndTheRestGoOnInOrder) {
    // The failure depends on the frame and not on the request's number, so it follows the frame
    // through all its tries.
    server_.answer = [&](const test::HttpRequest& r, int) {
        return Carries(r.body, ours_[1]) ? Answer(500) : Answer(201);
    };
    {
        const auto u = uploader();
        QStringList problems;
        QObject::connect(u.get(), &SidsUploader::problem,
                         [&](const QString& text) { problems << text; });
        ASSERT_TRUE(u->startLive());
        // A frame set aside no longer waits; otherwise this would never become true.
        ASSERT_TRUE(test::WaitFor([&] { return u->waitingFrames() == 0; }));
        EXPECT_EQ(Frames(server_.stored), hexOf({0, 2, 3}));
        // Three tries, then the next frame between each further one, eight in all.
        int tries = 0;
        for (const test::HttpRequest& r : server_.requests) {
            tries += Carries(r.body, ours_[1]) ? 1 : 0;
        }
        EXPECT_EQ(tries, kMostTries);
        EXPECT_EQ(u->setAsideFrames(), 1);
        EXPECT_EQ(u->sentFrames(), 3);
        // Setting the frame aside is the last thing to go wrong, so its message is the last one.
        // It gives the log's name and a byte position by which the frame can be found.
        EXPECT_TRUE(problems.back().startsWith("set aside the frame of 2022-01-20T12:32:20.123Z (" +
                                               QString::fromStdString(DayLogFileName(kDay)) +
                                               " at byte "))
            << problems.back().toStdString();
        const Bytes record = test::ReadFile(QDir(folder()).filePath("sids-refused.txt"));
        const std::string text(record.begin(), record.end());
        EXPECT_NE(text.find("after 8 tries while later frames were stored: HTTP 500 from "),
                  std::string::npos)
            << text;
    }
    // Set aside for good: a new session sends nothing again.
    const std::size_t requests = server_.requests.size();
    // The file with the failed frame is still there; the cursor alone keeps this session from
    // trying it again.
    const auto again = uploader();
    ASSERT_TRUE(again->startLive());
    test::Idle(50);
    EXPECT_EQ(server_.requests.size(), requests);
    EXPECT_EQ(ReadSidsCursor(log()).offset(), QFileInfo(log()).size() - 1);
}

TEST_F(SidsUploaderTest, WhileEveryFrameFailsNothingIsSetAside) {
    // Five rounds of three tries and one of the next frame, then the server is back.
    server_.answer = [](const test::HttpRequest&, int n) {
        // Five rounds of four requests make 20. The first frame fails 3 * 5 = 15 times, well
        // beyond the 8 tries that set a frame aside elsewhere. It stays because no later frame was
        // stored meanwhile, so the fault may be the server's.
        return n < 20 ? Answer(500) : Answer(201);
    };
    const auto u = uploader();
    ASSERT_TRUE(u->startLive());
    ASSERT_TRUE(test::WaitFor([&] { return u->waitingFrames() == 0; }));
    EXPECT_EQ(Frames(server_.stored), hexOf({0, 1, 2, 3}));
    EXPECT_EQ(u->setAsideFrames(), 0);
    EXPECT_EQ(u->sentFrames(), 4);
    EXPECT_FALSE(QFileInfo::exists(QDir(folder()).filePath("sids-refused.txt")));
}

TEST_F(SidsUploaderTest, AKillWhileAFrameIsPassedOverLosesNothingAndRepeatsNothing) {
    bool mended = false;
    server_.answer = [&](const test::HttpRequest& r, int) {
        // Frame 3 is left without an answer, which keeps it in flight when the session ends.
        if (Carries(r.body, ours_[3]) && !mended) {
            return HttpAnswer{201, {}, {}, HttpAnswer::Kind::Silent};
        }
        // Reads mended at each request, so setting it later repairs the server without a new
        // callback.
        return Carries(r.body, ours_[1]) && !mended ? Answer(500) : Answer(201);
    };
    {
        // Killed while the last frame is in flight, after the one past the failing frame was
        // stored: the cursor must keep that.
        const auto dying = uploader();
        // Keeps the open request from timing out before the session is destroyed.
        dying->sender().setAnswerTimeout(600s);
        ASSERT_TRUE(dying->startLive());
        ASSERT_TRUE(test::WaitFor([&] {
            return !server_.requests.empty() && Carries(server_.requests.back().body, ours_[3]);
        }));
        // Frame 1 is still failing, and frame 2 was stored past it.
        EXPECT_EQ(Frames(server_.stored), hexOf({0, 2}));
    }
    const SidsCursorRead kept = ReadSidsCursor(log());
    ASSERT_EQ(kept.state, SidsCursorRead::State::Good) << kept.problem.toStdString();
    // The offset cannot pass frame 1, which is not done, so frame 2 is listed apart as stored.
    // Without that entry a restart would send it twice.
    EXPECT_EQ(kept.cursor.past.size(), 1u);
    mended = true;
    const auto next = uploader();
    ASSERT_TRUE(next->startLive());
    ASSERT_TRUE(test::WaitFor([&] { return next->waitingFrames() == 0; }));
    // The new session sends frame 1, skips frame 2 and goes on with frame 3.
    EXPECT_EQ(Frames(server_.stored), hexOf({0, 2, 1, 3}));
    // With the gap closed, the offset covers the stored frame and the list of frames past it is
    // empty again.
    EXPECT_EQ(ReadSidsCursor(log()).cursor, (SidsCursor{QFileInfo(log()).size() - 1, {}}));
}

TEST_F(SidsUploaderTest, ACursorThatDoesNotFitItsLogIsNamedAndTheLogSentFromItsStart) {
    const QString name = QString::fromStdString(DayLogFileName(kDay));
    struct Case {
        const char* what;
        // Written as the cursor; empty: a folder stands there.
        QByteArray cursor;
        QByteArray problem;
    };
    // A cursor names its log and ends with a newline. The cut case shows why the newline counts:
    // an offset that lost its last digits would still read as a smaller number. An offset must
    // also fall between frames, and byte 5 lies inside the first.
    const Case cases[] = {
        {"past the log's end", name.toUtf8() + " 99999999\n", "past the end of"},
        {"inside a frame", name.toUtf8() + " 5\n", "byte 5 of"},
        {"a done frame past the end", name.toUtf8() + " 0\npast 99999999\n", "past the end"},
        {"garbage", "\x01\x02garbage", "not a cursor of this log"},
        {"empty", " ", "not a cursor of this log"},
        {"cut", name.toUtf8() + " 1", "not a cursor of this log"},
        {"negative", name.toUtf8() + " -4\n", "not a cursor of this log"},
        {"another log's", "2020-01-01_xw3.kss 0\n", "not a cursor of this log"},
        {"a folder",
         {},
         "a folder, not a cursor file; moved to " + name.toUtf8() + ".sids.damaged"},
    };
    // The log is an older day's: live sending takes it up only by its cursor.
    clock_.ms = kDay + 86400000;
    // Read before the loop, because each round deletes the folder together with the log.
    const Bytes original = test::ReadFile(log());
    for (const bool live : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (live ? ", live" : ", backfill"));
            const QString cursor = SidsCursorPath(log());
            // Clears the cursor, a moved-away folder and any record that the case before left
            // behind.
            QDir(folder()).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(folder()));
            ASSERT_TRUE(test::WriteFile(log(), original));
            // Null and not merely empty: the folder case is the one without a text.
            if (c.cursor.isNull()) {
                // The folder inside keeps the path from being removed as an empty folder or
                // replaced by a plain rename.
                ASSERT_TRUE(QDir().mkpath(cursor + "/inside"));
            } else {
                ASSERT_TRUE(test::WriteFile(cursor, c.cursor.toStdString()));
            }
            server_.stored.clear();
            const auto u = uploader();
            QStringList problems;
            QObject::connect(u.get(), &SidsUploader::problem,
                             [&](const QString& text) { problems << text; });
            bool finished = false;
            QObject::connect(u.get(), &SidsUploader::finished, [&] { finished = true; });
            ASSERT_TRUE(live ? u->startLive() : u->startFiles({log()}));
            // Live sending does not end by itself, so it is done when nothing waits and four
            // frames are sent. The count of four guards against a moment when nothing waits
            // because nothing has been taken up yet.
            ASSERT_TRUE(test::WaitFor([&] {
                return finished || (live && u->waitingFrames() == 0 && u->sentFrames() == 4);
            }));
            EXPECT_EQ(Frames(server_.stored), hexOf({0, 1, 2, 3}));
            ASSERT_FALSE(problems.isEmpty());
            // The cursor's problem must be the first one reported and begin with the path of the
            // file concerned.
            EXPECT_TRUE(problems.front().startsWith(cursor + ": "))
                << problems.front().toStdString();
            EXPECT_TRUE(problems.front().contains(c.problem)) << problems.front().toStdString();
            EXPECT_TRUE(problems.front().endsWith("; the log is sent from its start"));
            // The bad cursor has been replaced by a good one, so the next session does not start
            // over.
            EXPECT_EQ(ReadSidsCursor(log()).offset(), QFileInfo(log()).size() - 1);
        }
    }
}

TEST_F(SidsUploaderTest, ACursorThatCannotBeWrittenPausesSendingUntilItCan) {
    // The cursor is written under this name first. A folder standing there makes the write fail,
    // whatever rights the test runs with.
    const QString temporary = SidsCursorPath(log()) + ".new";
    // The second frame's answer comes as the disk fills.
    server_.answer = [&](const test::HttpRequest&, int n) {
        if (n == 1) {
            // The request is still answered with 201, so the server has the frame while the cursor
            // cannot say so.
            QDir().mkpath(temporary + "/inside");
        }
        return Answer(201);
    };
    waits_.beforeGoingOn = [&](std::size_t waits) {
        // The folder goes away after the third wait, so the write that follows succeeds.
        if (waits == 3) {
            // Nothing was sent while what was sent could not be recorded.
            EXPECT_EQ(server_.requests.size(), 2u);
            QDir(temporary).removeRecursively();
        }
    };
    const auto u = uploader();
    QStringList problems;
    QObject::connect(u.get(), &SidsUploader::problem,
                     [&](const QString& text) { problems << text; });
    ASSERT_TRUE(u->startLive());
    ASSERT_TRUE(test::WaitFor([&] { return u->waitingFrames() == 0; }));
    EXPECT_EQ(Frames(server_.stored), hexOf({0, 1, 2, 3}));
    // Failed writes are spaced by the same doubling delays as failed requests.
    EXPECT_EQ(waits_.delays, (std::vector<milliseconds>{1s, 2s, 4s}));
    // Three writes failed but the problem is reported once, and its end once.
    ASSERT_EQ(problems.size(), 2) << problems.join('\n').toStdString();
    EXPECT_TRUE(problems[0].startsWith("cannot record what was sent: " + temporary));
    EXPECT_TRUE(problems[0].endsWith("; sending paused until it can be"));
    EXPECT_EQ(problems[1], "what was sent is recorded again; sending goes on");
    EXPECT_EQ(ReadSidsCursor(log()).offset(), QFileInfo(log()).size() - 1);
}

} // namespace
} // namespace orvanta
