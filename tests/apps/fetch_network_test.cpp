#include "station/decode_tool.h"

#include "core/beacon_decoder.h"
#include "core/time_bases.h"
#include "export/record_formats.h"
#include "uplink/network_archive.h"
#include "uplink/network_fetch.h"

#include "support/event_wait.h"
#include "support/files.h"
#include "support/local_only.h"
#include "support/sids_frames.h"
#include "support/telemetry_stand_in.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

namespace orvanta {
namespace {

using test::HttpAnswer;
using test::TelemetryStandIn;

// Times in this code are counted in microseconds.
constexpr std::int64_t kSecond = 1000000;
const std::int64_t kMarch1 = *ParseNetworkTime("2022-03-01T00:00:00Z");

TEST(FetchNetworkUsage, BadRangesAndOptionsThatDoNotFitExitWithStatus2) {
    const std::vector<std::string> fetch = {"--fetch-network", "--from", "2022-03-01T00:00:00Z",
                                            "--to", "2022-03-02T00:00:00Z"};
    // Puts a complete, valid range in front, so that the added option is the one thing wrong.
    const auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), fetch.begin(), fetch.end());
        return more;
    };
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // The range cases include a day the calendar does not have, 30 February, and an end one second
    // before its start day's midnight would allow, 23:59:59 on the day before. The last two give
    // range or folder options without the fetch they belong to.
    const Case cases[] = {
        {{"--fetch-network", "--from", "2022-03-01T00:00:00Z"}, "--fetch-network needs --to"},
        {{"--fetch-network", "--to", "2022-03-01T00:00:00Z"}, "--fetch-network needs --from"},
        {{"--fetch-network", "--from", "2022-02-30T00:00:00Z", "--to", "2022-03-02T00:00:00Z"},
         "--from needs a time such as 2022-03-01T00:00:00Z, not '2022-02-30T00:00:00Z'"},
        {{"--fetch-network", "--from", "2022-03-01T00:00:00Z", "--to", "yesterday"},
         "--to needs a time such as"},
        {{"--fetch-network", "--from", "2022-03-02T00:00:00Z", "--to", "2022-03-01T23:59:59Z"},
         "--from is after --to"},
        {with({"a.kss"}), "--fetch-network takes no input file"},
        {with({"--station", "X"}), "--fetch-network and --station exclude each other"},
        {with({"--callsign", "PA3XYZ"}), "--fetch-network and --callsign exclude each other"},
        {with({"--listen", "localhost:8001"}), "--fetch-network and --listen exclude each other"},
        {with({"--report", "1"}), "--fetch-network and --report exclude each other"},
        {with({"--influx-url", "http://localhost:8086", "--influx-db", "x", "-o", "f.csv"}),
         "--influx-url and -o exclude each other"},
        {with({"--db-url", "db.satnogs.org/api/"}), "--db-url needs an http:// or https://"},
        {{"--from", "2022-03-01T00:00:00Z", "a.kss"}, "--from goes with --passes or --fetch-network"},
        {{"--network-dir", "/tmp", "a.kss"}, "--network-dir goes with --fetch-network"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(RunDecode(c.args, out, err, '.'), kExitUsage) << c.message;
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
        EXPECT_EQ(out.str(), "");
    }
}

// The status stays -1 for a run that did not exit by itself, which no expected exit status
// matches.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

class FetchNetworkTool : public ::testing::Test {
protected:
    void SetUp() override {
        if (QCoreApplication::instance() == nullptr) {
            app_ = std::make_unique<QCoreApplication>(argc_, argv_);
        }
        test::KeepRequestsLocal();
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(db_.listen());
        env_ = QProcessEnvironment::systemEnvironment();
        env_.remove("SATNOGS_DB_TOKEN");
        // With these two the program finds neither the data nor the conf.ini of the user who runs
        // the tests.
        env_.insert("XDG_DATA_HOME", dir_.filePath("data"));
        env_.insert("XDG_CONFIG_HOME", dir_.filePath("config"));
        env_.insert("LC_ALL", "C");
        env_.insert("SATNOGS_DB_TOKEN", "good-token");
    }
    // An assertion that fails halfway can leave the program running, for instance in front of a
    // stalled answer, so it is ended here.
    void TearDown() override {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // The folder is not created by the fixture, so its absence after a run shows that the program
    // stored nothing.
    QString folder() const { return dir_.filePath("network"); }
    QStringList fetchArgs(const char* from, const char* to) const {
        return {"--fetch-network", "--from",        from,    "--to", to, "--db-url",
                db_.apiUrl(),      "--network-dir", folder()};
    }

    // The environment is handed over at each start, so changes to env_ apply to the next run.
    void start(const QStringList& args) {
        process_.setProcessEnvironment(env_);
        process_.start(ORVANTA_DECODE_EXE, args);
        ASSERT_TRUE(process_.waitForStarted());
    }
    // The stand-in answers while the program runs.
    ToolRun finish() {
        EXPECT_TRUE(test::WaitFor([&] { return process_.state() == QProcess::NotRunning; }, 60000));
        ToolRun r;
        // The exit code has meaning only after a normal exit; a killed or crashed program gives
        // -1.
        r.status = process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
        r.out = process_.readAllStandardOutput().toStdString();
        r.err = process_.readAllStandardError().toStdString();
        return r;
    }
    ToolRun run(const QStringList& args) {
        start(args);
        return finish();
    }

    // Beacons of four observers, one every step from start, and one frame of other bytes.
    std::vector<NetworkFrame> serve(int count, std::int64_t start, std::int64_t step) {
        // The names hold letters outside ASCII, and a space, a comma and an equals sign, which
        // line protocol has to escape.
        static const char* const observers[] = {"KB9JHU-EM69uf", "DL0ÄÖ-JO62qm", "AB 1,X=Y-QF56",
                                                "F4KLM-JN18"};
        std::vector<NetworkFrame> served;
        for (int i = 0; i < count; ++i) {
            NetworkFrame f;
            // Odd frames get a fraction of a second, 123456 microseconds, so that both forms of
            // time text occur.
            f.utcUs = start + i * step + (i % 2 == 1 ? 123456 : 0);
            f.timestamp = NetworkTimeText(f.utcUs);
            f.observer = observers[i % 4];
            // The counter makes the frames differ from each other as long as count stays within
            // 256, beyond which the byte starts again at 0.
            f.frame = test::Hex(test::Xw3Beacon(static_cast<std::uint8_t>(i)));
            db_.add(test::NetworkItem(QByteArray::fromStdString(f.timestamp),
                                      QString::fromStdString(f.observer),
                                      QString::fromStdString(f.frame), kXw3NoradId, 9000 + i));
            served.push_back(f);
        }
        return served;
    }

    // The day files' frames, each line once as stored.
    std::multiset<std::string> archived() const {
        std::multiset<std::string> lines;
        const QDir d(folder());
        for (const QString& name : d.entryList(QDir::Files)) {
            QFile file(d.filePath(name));
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            for (const QByteArray& line : file.readAll().split('\n')) {
                // Every day file may start with a header line, which is no frame.
                if (!line.isEmpty() && !line.startsWith("timestamp|")) {
                    lines.insert(line.toStdString());
                }
            }
        }
        return lines;
    }

    int argc_ = 1;
    char name_[24] = "fetch_network_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
    QTemporaryDir dir_;
    TelemetryStandIn db_;
    QProcessEnvironment env_;
    QProcess process_;
};

TEST_F(FetchNetworkTool, AMissingOrRefusedTokenNamesWhereItCameFromAndLeavesTheArchiveAlone) {
    serve(30, kMarch1, 60 * kSecond);
    const QString conf = dir_.filePath("conf.ini");
    const auto writeConf = [&](const char* text) { ASSERT_TRUE(test::WriteFile(conf, text)); };
    struct Case {
        const char* what;
        // No value means that the variable is not set, which differs from a variable set to an
        // empty text.
        std::optional<QString> env;
        const char* confText;
        int status;
        std::string said;
    };
    const Case cases[] = {
        {"none", std::nullopt, "# no token\n", kExitFailure,
         "orvanta-decode: --fetch-network needs the SatNOGS DB account's API token as "
         "SATNOGS_DB_TOKEN in the environment or in conf.ini\n"},
        {"a wrong one in the environment", "wrong-env-token", "SATNOGS_DB_TOKEN = good-token\n",
         kExitFailure,
         "orvanta-decode: the SatNOGS DB refused the token from SATNOGS_DB_TOKEN in the "
         "environment: Invalid token.\n"},
        {"a wrong one in conf.ini", std::nullopt, "SATNOGS_DB_TOKEN = wrong-conf-token\n",
         kExitFailure,
         "orvanta-decode: the SatNOGS DB refused the token from SATNOGS_DB_TOKEN in " +
             conf.toStdString() + ": Invalid token.\n"},
        {"an empty one in the environment", "", "SATNOGS_DB_TOKEN = wrong-conf-token\n",
         kExitFailure, ": Invalid token.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeConf(c.confText);
        // The variable is removed first, because the fixture or the case before may have set it.
        env_.remove("SATNOGS_DB_TOKEN");
        if (c.env) {
            env_.insert("SATNOGS_DB_TOKEN", *c.env);
        }
        const ToolRun r =
            run(fetchArgs("2022-03-01T00:00:00Z", "2022-03-02T00:00:00Z") << "--config" << conf);
        EXPECT_EQ(r.status, c.status);
        // The message has to be the last thing on the error stream.
        EXPECT_TRUE(r.err.ends_with(c.said)) << r.err;
        // The refused tokens all begin with "wrong-", so this finds any of them repeated in a
        // message.
        EXPECT_EQ(r.err.find("wrong-"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        // A refused fetch leaves neither an empty folder nor a state file behind.
        EXPECT_FALSE(QFileInfo::exists(folder()));
        EXPECT_FALSE(QFileInfo::exists(
            QString::fromStdString(NetworkArchive::StatePath(folder().toStdString()))));
    }
    // The environment's token goes first.
    writeConf("SATNOGS_DB_TOKEN = wrong-conf-token\n");
    env_.insert("SATNOGS_DB_TOKEN", "good-token");
    const ToolRun r =
        run(fetchArgs("2022-03-01T00:00:00Z", "2022-03-02T00:00:00Z") << "--config" << conf);
    EXPECT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(archived().size(), 30u);
}

TEST_F(FetchNetworkTool, TheRangesBeaconsGoOutOldestFirstWithTheirObserversAndImportTheSame) {
    // From 01:00 on 1 March in steps of 50 minutes. The 38th frame, index 37, falls on 2 March at
    // 07:50:00.123456, so the range covers two day files.
    const std::vector<NetworkFrame> served = serve(40, kMarch1 + 3600 * kSecond, 3000 * kSecond);
    // Neither a lost frame, nor one that is no beacon, becomes a record.
    db_.add(test::NetworkItem("2022-03-01T00:30:00Z", "N0CALL-JO21", QJsonValue()));
    // This is valid hexadecimal, so it does not count as a skipped item below, but it does not
    // decode to a beacon either.
    db_.add(test::NetworkItem("2022-03-01T00:31:00Z", "N0CALL-JO21", "C0FFEE"));
    // The range ends with the fraction of a second of the 38th and leaves out the last two.
    const char* from = "2022-03-01T00:00:00Z";
    const std::string to = NetworkTimeText(served[37].utcUs);
    // Requests are counted from 0, so the second one is told to wait a second and has to be
    // repeated without losing or doubling a page.
    db_.before = [](const test::HttpRequest&, int n) -> std::optional<HttpAnswer> {
        return n == 1 ? std::optional(TelemetryStandIn::Throttled(1)) : std::nullopt;
    };
    const QString toText = QString::fromStdString(to);
    const QByteArray fromText(from);
    const ToolRun jsonl = run(fetchArgs(fromText, toText.toLatin1()) << "--format"
                                                                     << "jsonl");
    ASSERT_EQ(jsonl.status, kExitOk) << jsonl.err;
    EXPECT_NE(jsonl.err.find("HTTP 429: waiting 1.0 s\n"), std::string::npos) << jsonl.err;
    EXPECT_NE(jsonl.err.find("1 item skipped: no frame or no hexadecimal frame\n"),
              std::string::npos)
        << jsonl.err;
    std::string expected;
    std::vector<std::string> files;
    for (std::size_t i = 0; i <= 37; ++i) {
        const NetworkFrame& f = served[i];
        const test::Bytes bytes = test::Xw3Beacon(static_cast<std::uint8_t>(i));
        // The record's time is cut to whole seconds: 01:50:00.123456 becomes "2022-03-01
        // 01:50:00", 19 characters.
        const std::string rxText = UtcText(f.utcUs / 1000).substr(0, 19);
        // Each record names the day file it came from, so the expected text changes its file name
        // at midnight UTC.
        const std::string file =
            folder().toStdString() + "/" + NetworkArchive::DayFileName(f.utcUs);
        AppendJsonRecord(expected, DecodeBeacon(bytes, {rxText, ParseUtcText(rxText)}), file,
                         f.observer);
        if (files.empty() || files.back() != file) {
            files.push_back(file);
        }
    }
    EXPECT_EQ(jsonl.out, expected);

    // Asked again, the range is there already; line protocol tags each point with its observer.
    const std::size_t asked = db_.requests().size();
    const ToolRun influx = run(fetchArgs(fromText, toText.toLatin1()) << "--format"
                                                                      << "influx");
    ASSERT_EQ(influx.status, kExitOk) << influx.err;
    EXPECT_EQ(db_.requests().size(), asked);
    std::size_t at = 0;
    for (std::size_t i = 0; i <= 37; ++i) {
        // The search goes on behind the last match, so the observers have to appear in the order
        // served. The count of 38 lines below rules out extra points.
        at = influx.out.find("xw3,station=" + InfluxTagValue(served[i].observer) + " ", at);
        ASSERT_NE(at, std::string::npos) << served[i].observer;
        ++at;
    }
    EXPECT_EQ(std::count(influx.out.begin(), influx.out.end(), '\n'), 38);
    EXPECT_NE(influx.out.find("xw3,station=AB\\ 1\\,X\\=Y-QF56 "), std::string::npos);

    // The archive's files through the normal import: the same records with their stations.
    QStringList all;
    for (const QString& name : QDir(folder()).entryList(QDir::Files)) {
        all << QDir(folder()).filePath(name);
    }
    // No fetch options here: the day files are read like any other input. The same paths are used,
    // so even the file names in the JSON agree, and equal output also shows that nothing outside
    // the range became a record.
    const ToolRun imported = run(QStringList{"--format", "jsonl"} << all);
    ASSERT_EQ(imported.status, kExitOk) << imported.err;
    EXPECT_EQ(imported.out, jsonl.out);
    const ToolRun importedPoints = run(QStringList{"--format", "influx"} << all);
    ASSERT_EQ(importedPoints.status, kExitOk) << importedPoints.err;
    EXPECT_EQ(importedPoints.out, influx.out);
}

TEST_F(FetchNetworkTool, AFetchKilledMidwayLosesNothingAndTheRerunGoesOnWhereItStopped) {
    // Four observers over twenty days, eight pages.
    const std::vector<NetworkFrame> served = serve(200, kMarch1, 8640 * kSecond);
    // The fifth request, number 4, gets no answer, so the program is certain to be waiting when it
    // is killed.
    db_.before = [](const test::HttpRequest&, int n) -> std::optional<HttpAnswer> {
        return n == 4 ? std::optional(TelemetryStandIn::Stall()) : std::nullopt;
    };
    const QStringList args = fetchArgs("2022-03-01T00:00:00Z", "2022-03-21T00:00:00Z");
    start(args);
    // The fifth request arriving shows that the program is done with the four pages before it.
    ASSERT_TRUE(test::WaitFor([&] { return db_.requests().size() == 5; }));
    // kill() cannot be caught, so the program has no chance to save anything on its way out; what
    // is found afterwards was stored page by page.
    process_.kill();
    ASSERT_TRUE(test::WaitFor([&] { return process_.state() == QProcess::NotRunning; }));
    EXPECT_EQ(process_.exitStatus(), QProcess::CrashExit);
    // The four pages answered are stored, each frame once.
    const std::multiset<std::string> kept = archived();
    EXPECT_EQ(kept.size(), 100u);
    EXPECT_EQ(std::set<std::string>(kept.begin(), kept.end()).size(), 100u);

    // The hook is cleared, or it would still belong to the earlier, stalled run.
    db_.before = {};
    const ToolRun r = run(args);
    ASSERT_EQ(r.status, kExitOk) << r.err;
    // The first run made requests 0 to 4, so number 5 opens the second. Pages go from new to old:
    // frames 199 down to 100 are stored, and the second run asks for what ends at the time of
    // frame 100.
    const QByteArray firstAgain = db_.requests()[5].path;
    EXPECT_EQ(QUrlQuery(QUrl::fromEncoded(firstAgain).query())
                  .queryItemValue("end", QUrl::FullyDecoded)
                  .toStdString(),
              NetworkTimeText(served[100].utcUs));
    // 101 frames from the oldest of the first run down: five pages.
    EXPECT_EQ(db_.requests().size(), 10u);
    const std::multiset<std::string> all = archived();
    // Frame 100 is fetched a second time, because the end of a range is included, yet it is stored
    // once.
    EXPECT_EQ(all.size(), 200u);
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 200u);
    // The CSV has a header and 200 records, those of the first run among them.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 201);
}

} // namespace
} // namespace orvanta
