#include "uplink/influx_writer.h"

#include "support/event_wait.h"
#include "support/fake_influx.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace orvanta {
namespace {

using test::FakeInflux;
using test::WaitFor;

TEST(InfluxUrl, OnlyAPlainServerAddressIsTaken) {
    struct Case {
        const char* text;
        // Part of the problem; empty for a good address.
        const char* problem;
    };
    const Case cases[] = {
        {"http://localhost:8086", ""},
        {"https://influx.example.org/prefix/", ""},
        {"http://[::1]:8086", ""},
        {"localhost:8086", "must start with http://"},
        {"ftp://localhost:8086", "must start with http://"},
        {"http://", "names no server"},
        {"http:///path", "names no server"},
        {"http://a b", "is no URL"},
        {"http://me:secret@localhost:8086", "never on the command line"},
        {"http://me@localhost:8086", "never on the command line"},
        {"http://localhost:8086/?db=xw3", "--influx-db"},
        {"http://localhost:8086/#x", "--influx-db"},
    };
    for (const Case& c : cases) {
        const QString problem = InfluxUrlProblem(c.text);
        if (*c.problem == '\0') {
            EXPECT_TRUE(problem.isEmpty()) << c.text << ": " << problem.toStdString();
        } else {
            EXPECT_TRUE(problem.contains(c.problem)) << c.text << ": " << problem.toStdString();
            EXPECT_FALSE(problem.contains("secret")) << "a password is never repeated";
        }
    }
}

TEST(InfluxUrl, TheWriteAddressKeepsThePathAndCarriesAnyDatabaseName) {
    const std::pair<InfluxTarget, const char*> cases[] = {
        {{QUrl("http://h:8086"), "xw3", {}, {}}, "http://h:8086/write?db=xw3&precision=ns"},
        {{QUrl("http://h:8086/"), "xw3", {}, {}}, "http://h:8086/write?db=xw3&precision=ns"},
        {{QUrl("https://h/influx//"), "xw3", {}, {}}, "https://h/influx/write?db=xw3&precision=ns"},
        {{QUrl("http://h:8086"), "a b&c+d=é", {}, {}},
         "http://h:8086/write?db=a%20b%26c%2Bd%3D%C3%A9&precision=ns"},
    };
    for (const auto& [target, url] : cases) {
        EXPECT_EQ(InfluxWriteUrl(target).toString(QUrl::FullyEncoded).toStdString(), url);
    }
}

TEST(InfluxCredentials, TheEnvironmentBeforeConfIni) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        const char* conf;
        const char* user;
        const char* password;
    };
    const Case cases[] = {
        {"none", {}, "", "", ""},
        {"conf.ini", {}, "INFLUX_USER = me\nINFLUX_PASSWORD = p=w;1\n", "me", "p=w;1"},
        {"environment", {{"INFLUX_USERNAME", "env"}, {"INFLUX_PASSWORD", "pw"}}, "", "env", "pw"},
        {"each from where it is set",
         {{"INFLUX_PASSWORD", "pw"}},
         "INFLUX_USER=me\nINFLUX_PASSWORD=old\n",
         "me",
         "pw"},
        {"set empty in the environment", {{"INFLUX_USERNAME", ""}}, "INFLUX_USER=me\n", "", ""},
    };
    for (const Case& c : cases) {
        InfluxTarget target;
        const Environment env = [&](const char* name) -> std::optional<std::string> {
            const auto it = c.env.find(name);
            return it == c.env.end() ? std::nullopt : std::optional(it->second);
        };
        SetInfluxCredentials(target, ParseConfig(c.conf, "/"), env);
        EXPECT_EQ(target.user.toStdString(), c.user) << c.what;
        EXPECT_EQ(target.password.toStdString(), c.password) << c.what;
    }
}

class InfluxWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QCoreApplication::instance() == nullptr) {
            app_ = std::make_unique<QCoreApplication>(argc_, argv_);
        }
        ASSERT_TRUE(server_.start());
    }

    std::unique_ptr<InfluxWriter> makeWriter(QString user = {}, QString password = {}) {
        InfluxTarget target{QUrl(server_.url()), "xw3", std::move(user), std::move(password)};
        auto writer = std::make_unique<InfluxWriter>(target);
        writer->setRetryDelays(std::chrono::milliseconds(20), std::chrono::milliseconds(80));
        QObject::connect(writer.get(), &InfluxWriter::report,
                         [this](const QString& text) { reports_.push_back(text.toStdString()); });
        return writer;
    }
    // Reports that hold the text.
    int reported(const char* text) const {
        int n = 0;
        for (const std::string& r : reports_) {
            n += r.find(text) != std::string::npos ? 1 : 0;
        }
        return n;
    }
    std::string allReports() const {
        std::string all;
        for (const std::string& r : reports_) {
            all += r + "\n";
        }
        return all;
    }

    static std::string Lines(const char* tag, int points) {
        std::string lines;
        for (int i = 0; i < points; ++i) {
            lines += std::string("xw3,station=") + tag + " total_resets=" + std::to_string(i) +
                     " " + std::to_string(1642672810250000000LL + i) + "\n";
        }
        return lines;
    }

    int argc_ = 1;
    char name_[24] = "influx_writer_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
    FakeInflux server_;
    std::vector<std::string> reports_;
};

TEST_F(InfluxWriterTest, EachWriteGoesInOrderWithTheCredentials) {
    auto writer = makeWriter("me", "pä:ss");
    writer->write(Lines("A", 2), 2);
    ASSERT_TRUE(WaitFor([&] { return writer->idle(); }));
    writer->write(Lines("B", 3), 3);
    ASSERT_TRUE(WaitFor([&] { return writer->idle(); }));

    ASSERT_EQ(server_.requests().size(), 2u);
    for (const FakeInflux::Request& r : server_.requests()) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, "/write?db=xw3&precision=ns");
        EXPECT_EQ(r.headers.value("authorization"),
                  "Basic " + QByteArray("me:pä:ss").toBase64());
        EXPECT_TRUE(r.headers.value("content-type").startsWith("text/plain"));
    }
    EXPECT_EQ(server_.requests()[0].body.toStdString(), Lines("A", 2));
    EXPECT_EQ(server_.requests()[1].body.toStdString(), Lines("B", 3));
    EXPECT_EQ(writer->writtenPoints(), 5);
    EXPECT_TRUE(reports_.empty()) << allReports();

    auto anonymous = makeWriter();
    anonymous->write(Lines("C", 1), 1);
    ASSERT_TRUE(WaitFor([&] { return anonymous->idle(); }));
    EXPECT_FALSE(server_.requests().back().headers.contains("authorization"));
}

TEST_F(InfluxWriterTest, WhatCameWhileARequestWasOnItsWayGoesInOneRequestAfterIt) {
    auto writer = makeWriter();
    writer->write(Lines("A", 1), 1);
    writer->write(Lines("B", 2), 2);
    writer->write(Lines("C", 3), 3);
    EXPECT_EQ(writer->waitingPoints(), 6);
    ASSERT_TRUE(WaitFor([&] { return writer->idle(); }));
    ASSERT_EQ(server_.requests().size(), 2u);
    EXPECT_EQ(server_.requests()[0].body.toStdString(), Lines("A", 1));
    EXPECT_EQ(server_.requests()[1].body.toStdString(), Lines("B", 2) + Lines("C", 3));
    EXPECT_EQ(writer->writtenPoints(), 6);
}

TEST_F(InfluxWriterTest, AServerAwayIsTriedAgainUntilItTakesThePointsAndThatIsToldOnce) {
    auto writer = makeWriter();
    server_.stop();
    writer->write(Lines("A", 2), 2);
    ASSERT_TRUE(WaitFor([&] { return reported("trying again") > 0; }));
    test::Idle(300);  // several tries, all refused
    writer->write(Lines("B", 1), 1);
    ASSERT_TRUE(server_.start());
    ASSERT_TRUE(WaitFor([&] { return writer->idle(); }));
    EXPECT_EQ(server_.accepted().toStdString(), Lines("A", 2) + Lines("B", 1));
    EXPECT_EQ(reported("trying again"), 1) << allReports();
    EXPECT_EQ(reported("writing again"), 1) << allReports();
    EXPECT_EQ(writer->droppedPoints(), 0);
}

TEST_F(InfluxWriterTest, AnswersThatAreTriedAgainAndAnswersThatAreNot) {
    struct Case {
        const char* what;
        int status;
        const char* body;
        bool triedAgain;
        const char* report;
    };
    const Case cases[] = {
        {"server error", 500, R"({"error":"timeout"})", true, "answered 500: timeout"},
        {"unavailable, no JSON", 503, "busy", true, "answered 503: busy"},
        {"missing database", 404, R"({"error":"database not found: \"xw3\""})", true,
         "has no database \"xw3\"; create it with the query CREATE DATABASE \"xw3\""},
        {"credentials", 401, R"({"error":"authorization failed"})", true,
         "refused the user name or password"},
        {"not InfluxDB", 404, "404 page not found", true, "is it an InfluxDB 1.x server?"},
        {"a point refused", 400,
         R"({"error":"unable to parse 'x y': invalid field format\nunable to parse 'z': bad"})",
         false, "refused 2 points (400): unable to parse 'x y': invalid field format (and 1 more)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reports_.clear();
        server_.script({{c.status, c.body}});
        const QByteArray before = server_.accepted();
        const std::size_t requestsBefore = server_.requests().size();
        auto writer = makeWriter();
        writer->write(Lines("A", 2), 2);
        ASSERT_TRUE(WaitFor([&] { return server_.requests().size() > requestsBefore; }));
        ASSERT_TRUE(WaitFor([&] { return writer->waitingPoints() == (c.triedAgain ? 2 : 0); }));
        writer->write(Lines("B", 1), 1);
        ASSERT_TRUE(WaitFor([&] { return writer->idle(); }));

        const std::string accepted = server_.accepted().mid(before.size()).toStdString();
        EXPECT_EQ(accepted, (c.triedAgain ? Lines("A", 2) : "") + Lines("B", 1));
        EXPECT_EQ(writer->refusedPoints(), c.triedAgain ? 0 : 2);
        EXPECT_EQ(reported(c.report), 1) << allReports();
    }
}

TEST_F(InfluxWriterTest, ALoadGivesUpOnAMissingDatabaseAtOnceAndOnAServerAwayAfterItsTries) {
    struct Case {
        const char* what;
        int status;
        const char* body;
        std::size_t requests;
    };
    const Case cases[] = {
        {"missing database", 404, R"({"error":"database not found: \"xw3\""})", 1},
        {"server failing", 503, "", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reports_.clear();
        server_.otherwise = {c.status, c.body};
        const std::size_t requestsBefore = server_.requests().size();
        auto writer = makeWriter();
        writer->setRetryPolicy({3, false});
        writer->write(Lines("A", 2), 2);
        writer->write(Lines("B", 1), 1);
        ASSERT_TRUE(WaitFor([&] { return writer->gaveUp(); }));
        writer->write(Lines("C", 4), 4);
        test::Idle(200);
        EXPECT_EQ(server_.requests().size() - requestsBefore, c.requests);
        EXPECT_TRUE(writer->idle());
        EXPECT_EQ(writer->droppedPoints(), 7);
        EXPECT_EQ(writer->writtenPoints(), 0);
        EXPECT_EQ(reported("given up"), 1) << allReports();
        EXPECT_EQ(reported("3 points not written"), 1) << allReports();
    }
}

TEST_F(InfluxWriterTest, AFullQueueDropsTheOldestWaitingPointsAndSaysSoOnce) {
    auto writer = makeWriter();
    const std::size_t batch = Lines("A", 1).size();
    writer->setQueueLimit(3 * batch);
    // The first request hangs: what comes after it waits.
    server_.script({{204, "", true}});
    writer->write(Lines("A", 1), 1);
    ASSERT_TRUE(WaitFor([&] { return server_.requests().size() == 1; }));
    writer->write(Lines("B", 1), 1);
    writer->write(Lines("C", 1), 1);
    writer->write(Lines("D", 1), 1);
    writer->write(Lines("E", 1), 1);
    EXPECT_EQ(writer->droppedPoints(), 2);
    EXPECT_EQ(writer->waitingPoints(), 3);
    EXPECT_EQ(reported("queue is full"), 1) << allReports();

    // The hanging request fails with the connection, is tried again and taken.
    server_.stop();
    ASSERT_TRUE(server_.start());
    ASSERT_TRUE(WaitFor([&] { return writer->idle(); }));
    EXPECT_EQ(server_.accepted().toStdString(), Lines("A", 1) + Lines("D", 1) + Lines("E", 1));
    EXPECT_EQ(writer->writtenPoints(), 3);
    EXPECT_EQ(reported("queue is full"), 1);
}

} // namespace
} // namespace orvanta
