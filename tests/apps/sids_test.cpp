#include "station/decode_tool.h"

#include "intake/kiss_log.h"
#include "uplink/sids_day_logs.h"
#include "uplink/sids_request.h"

#include "support/event_wait.h"
#include "support/fake_clock.h"
#include "support/files.h"
#include "support/http_stand_in.h"
#include "support/local_only.h"
#include "support/locales.h"
#include "support/sids_frames.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sstream>

namespace orvanta {
namespace {

using test::Bytes;
using test::HttpAnswer;
using test::WaitFor;

// Each row is a whole command line and a fragment of the complaint it must cause. The fragment may
// stand anywhere in standard error, so the wording around it can change without touching the
// table.
TEST(SidsUsage, BadSatnogsArgumentsExitWithStatus2) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // The options around the wrong one matter: they must pass the earlier checks for the named
    // complaint to be reached. The last two rows show it: one has a callsign but no --sids, the
    // other has --sids but no callsign, and each must name just what is lacking.
    const Case cases[] = {
        {{"--dry-run", "a.kss"}, "--dry-run goes with --sids-upload"},
        {{"--callsign", "PA3XYZ", "a.kss"}, "--callsign goes with --listen or --sids-upload"},
        {{"--sids", "a.kss"}, "--sids goes with --listen or --sids-upload"},
        {{"--sids-upload", "--listen", "localhost:8001"}, "exclude each other"},
        {{"--sids-upload", "--report", "1", "a.kss"}, "exclude each other"},
        {{"--sids-upload", "--format", "jsonl", "a.kss"}, "--sids-upload and --format exclude"},
        {{"--sids-upload", "--station", "X", "a.kss"}, "--sids-upload and --station exclude"},
        {{"--sids-upload", "--influx-url", "http://localhost:8086", "--influx-db", "x", "a.kss"},
         "--sids-upload and --influx-url exclude"},
        {{"--sids-upload"}, "--sids-upload needs day log files"},
        {{"--sids-upload", "--latitude", "95", "a.kss"}, "LATITUDE=95 is not decimal degrees"},
        {{"--sids-upload", "--locator", "JO2", "a.kss"}, "LOCATOR=JO2 is not a 4-, 6- or 8-"},
        {{"--sids-upload", "--sids-url", "ftp://x/", "a.kss"}, "SIDS_URL=ftp://x/ is not an"},
        {{"--sids-upload", "--config", "/no/such/conf.ini", "a.kss"}, "cannot read /no/such"},
        {{"--listen", "localhost:8001", "--callsign"}, "--callsign needs a value"},
        {{"--sids-upload", "--callsign", "PA3XYZ", "--locator", "JO21", "a.kss"},
         "needs SIDS=YES in conf.ini or --sids"},
        {{"--sids-upload", "--sids", "--locator", "JO21", "a.kss"}, "needs CALLSIGN="},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(RunDecode(c.args, out, err, '.'), kExitUsage) << c.message;
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
        // A refused command line leaves standard output empty, so a program reading the tool's
        // output gets no half result.
        EXPECT_EQ(out.str(), "");
    }
}

// The DB refuses every frame of such a station: nothing is sent or listened to. A station
// without its position only keeps --listen from sharing.
TEST(SidsUsage, ACallsignTheDbRefusesEndsEitherModeAtOnce) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The limit is tested from both sides: 45 characters are accepted and 46 are refused.
    const std::string longest(45, 'A');
    const std::string tooLong = longest + "B";
    // Writes a file into the temporary folder and returns its full path. It uses EXPECT_TRUE
    // because gtest's ASSERT macros return without a value, which a lambda that returns a string
    // cannot do.
    const auto file = [&](const std::string& name, const std::string& text) {
        const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
        EXPECT_TRUE(test::WriteFile(QString::fromStdString(path), text));
        return path;
    };
    // A log without frames lets the accepted backfill run to its end with nothing to print.
    const std::string emptyLog = file("2022-01-20_xw3.kss", "");
    const std::string sharing =
        file("sharing.ini", "SIDS=YES\nCALLSIGN=" + tooLong + "\nLOCATOR=JO21\n");
    const std::string noPosition = file("no-position.ini", "SIDS=YES\nCALLSIGN=PA3XYZ\n");
    // Reading /dev/null as the configuration gives no settings, so a conf.ini on the machine
    // running the tests has no say in these cases.
    const std::vector<std::string> upload = {"--sids-upload", "--config",  "/dev/null",
                                             "--sids",        "--locator", "JO21"};
    // The missing log folder is deliberate. It makes a listener whose callsign is accepted return
    // with an error instead of going on to listen, which would block the test.
    const std::vector<std::string> listen = {"--listen", "127.0.0.1:1", "--log-dir",
                                             "/no/such", "--config",    "/dev/null",
                                             "--sids",   "--locator",   "JO21"};
    // Takes the base arguments by value, so adding to them leaves `upload` and `listen` unchanged
    // for the next row.
    const auto with = [](std::vector<std::string> args, std::initializer_list<std::string> more) {
        args.insert(args.end(), more);
        return args;
    };
    // The message quotes just the first 20 characters of the callsign, followed by dots, so the B
    // that ends the 46-character one does not appear.
    const std::string limit = "CALLSIGN=" + std::string(20, 'A') +
                              "... is longer than 45 characters, the SatNOGS DB's limit; nothing "
                              "is sent\n";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        // What standard error ends with.
        std::string said;
    };
    // The listener rows all end with kExitUsage, so the status cannot tell them apart. The closing
    // text does: either the callsign was refused, or the run got as far as the missing log folder.
    const Case cases[] = {
        {"backfill, 46 characters", with(upload, {"--callsign", tooLong, emptyLog}), kExitUsage,
         limit},
        {"backfill, blanks", with(upload, {"--callsign", "   ", emptyLog}), kExitUsage,
         "needs CALLSIGN= in conf.ini; nothing is sent\n"},
        {"backfill, 45 characters", with(upload, {"--callsign", longest, "--dry-run", emptyLog}),
         kExitOk, ""},
        {"listener, 46 characters", with(listen, {"--callsign", tooLong}), kExitUsage, limit},
        {"listener, blanks", with(listen, {"--callsign", "   "}), kExitUsage,
         "needs CALLSIGN= in conf.ini; nothing is sent\n"},
        {"listener, 46 characters from conf.ini",
         {"--listen", "127.0.0.1:1", "--log-dir", "/no/such", "--config", sharing},
         kExitUsage,
         limit},
        {"listener, 45 characters: on to the log folder", with(listen, {"--callsign", longest}),
         kExitUsage, "the log folder /no/such does not exist\n"},
        {"listener without a position: on to the log folder",
         {"--listen", "127.0.0.1:1", "--log-dir", "/no/such", "--config", noPosition},
         kExitUsage,
         "the log folder /no/such does not exist\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(RunDecode(c.args, out, err, '.'), c.status);
        // The complaint must be the last thing written; lines before it are allowed. An empty
        // `said` matches any output, so the accepted backfill is judged by its status and its
        // empty standard output.
        EXPECT_TRUE(err.str().ends_with(c.said)) << err.str();
        EXPECT_EQ(out.str(), "");
    }
}

class SidsToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt allows one application object at a time, so one that already exists is used as it is,
        // and otherwise the fixture makes its own for the length of the test.
        if (QCoreApplication::instance() == nullptr) {
            app_ = std::make_unique<QCoreApplication>(argc_, argv_);
        }
        test::KeepRequestsLocal();
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(http_.listen());
    }
    // A test that stops at a failed ASSERT can leave its child running. It is killed here, while
    // the folder it writes to still exists.
    void TearDown() override {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // The arguments shared by backfill and listener. The callsign is in lower case on purpose: the
    // bodies are expected to carry it as PA3XYZ.
    std::vector<std::string> station() const {
        return {"--config",   "/dev/null",  "--sids",
                "--callsign", "pa3xyz",     "--locator",
                "JO21",       "--sids-url", http_.url().toString().toStdString()};
    }
    // Cuts the frame's hex text out of each form body. The 7 is the length of "&frame=", so in
    // "a=1&frame=AB12&b=2" the cut starts at A and stops before the next ampersand. The search
    // includes the leading ampersand, so the frame must not be the first field.
    static std::vector<std::string> Frames(const std::vector<QByteArray>& bodies) {
        std::vector<std::string> frames;
        for (const QByteArray& body : bodies) {
            const qsizetype at = body.indexOf("&frame=") + 7;
            frames.push_back(body.mid(at, body.indexOf('&', at) - at).toStdString());
        }
        return frames;
    }

    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives. These are
    // therefore members declared before app_, not locals of SetUp.
    int argc_ = 1;
    char name_[16] = "sids_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
    QTemporaryDir dir_;
    test::HttpStandIn http_;
    QProcess process_;
};

TEST_F(SidsToolTest, TheBackfillSendsEachOfTheSatellitesLoggedFramesOnce) {
    // The three frames that must arrive, in the order they were logged. The N0CALL frame logged
    // beside the first one is not among them, so sending it would break the comparisons below.
    const std::vector<Bytes> ours = {test::Xw3Beacon(1), test::Ax25Frame("CAS9", "CQ", 40, 2),
                                     test::Xw3Beacon(3)};
    ASSERT_TRUE(
        test::LogFrames(dir_.path(), test::kNoon, {ours[0], test::Ax25Frame("N0CALL", "CQ", 40)}));
    // 86400000 ms is one day, which puts these two frames into a second day log.
    ASSERT_TRUE(test::LogFrames(dir_.path(), test::kNoon + 86400000, {ours[1], ours[2]}));
    std::vector<std::string> logs;
    // entryList sorts by name unless told otherwise, and the names begin with the date, so `logs`
    // runs from the older day to the newer.
    for (const QString& name : QDir(dir_.path()).entryList({"*_xw3.kss"})) {
        logs.push_back(QDir(dir_.path()).filePath(name).toStdString());
    }
    ASSERT_EQ(logs.size(), 2u);
    std::vector<std::string> expected;
    for (const Bytes& b : ours) {
        expected.push_back(UpperHex(b));
    }
    const auto run = [&](bool dryRun, std::ostringstream& out, std::ostringstream& err) {
        std::vector<std::string> args = station();
        args.insert(args.begin(), "--sids-upload");
        if (dryRun) {
            args.push_back("--dry-run");
        }
        // The logs are passed newest first while `expected` runs oldest first, so the tool has to
        // put the days in order itself.
        args.insert(args.end(), logs.rbegin(), logs.rend());
        return RunDecode(args, out, err, '.');
    };

    std::ostringstream out;
    std::ostringstream err;
    // The dry run comes first and must leave no trace: had it moved a cursor, the first real pass
    // below could not report 3 sent.
    ASSERT_EQ(run(true, out, err), kExitOk) << err.str();
    EXPECT_TRUE(http_.requests.empty());
    std::vector<QByteArray> printed;
    for (const QByteArray& line : QByteArray::fromStdString(out.str()).split('\n')) {
        // The text ends with a newline, so split gives an empty last piece, which is not a body.
        if (!line.isEmpty()) {
            printed.push_back(line);
        }
    }
    EXPECT_EQ(Frames(printed), expected);
    EXPECT_TRUE(printed[0].startsWith(
        "noradID=50466&source=PA3XYZ&timestamp=2022-01-20T12%3A32%3A10.123Z&"));

    // The first pass sends everything and leaves its cursors; the second is given the same logs,
    // starts from those cursors and finds nothing left to send.
    for (const int pass : {1, 2}) {
        std::ostringstream o;
        std::ostringstream e;
        ASSERT_EQ(run(false, o, e), kExitOk) << e.str();
        EXPECT_NE(e.str().find(pass == 1 ? "SatNOGS: 3 sent, 0 refused" : "SatNOGS: 0 sent"),
                  std::string::npos)
            << e.str();
    }
    EXPECT_EQ(Frames(http_.stored), expected);
    // Also compares the whole bodies: what was sent must be, byte for byte, what the dry run
    // printed.
    EXPECT_EQ(std::vector<QByteArray>(http_.stored.begin(), http_.stored.end()), printed);
}

TEST_F(SidsToolTest, TheBackfillSendsALogWhoseCursorIsAheadOfItFromItsStart) {
    // The log was cut or replaced while its cursor stayed.
    const std::vector<Bytes> ours = {test::Xw3Beacon(1), test::Xw3Beacon(2)};
    ASSERT_TRUE(test::LogFrames(dir_.path(), test::kNoon, ours));
    const QString log = QDir(dir_.path()).filePath(QDir(dir_.path()).entryList({"*_xw3.kss"})[0]);
    // A cursor file holds the log's file name and a byte offset. The name is right here, so the
    // offset, far beyond a log of two frames, is the only thing wrong with it.
    ASSERT_TRUE(test::WriteFile(SidsCursorPath(log),
                                QFileInfo(log).fileName().toStdString() + " 99999999\n"));
    std::vector<std::string> args = station();
    args.insert(args.begin(), "--sids-upload");
    args.push_back(log.toStdString());
    const std::string named = SidsCursorPath(log).toStdString() + ": byte 99999999 is past the end";
    // The dry run goes first again. The real run must meet the same stale cursor and give the same
    // warning, so the dry run may not repair it.
    for (const bool dryRun : {true, false}) {
        SCOPED_TRACE(dryRun ? "dry run" : "sent");
        std::vector<std::string> a = args;
        if (dryRun) {
            a.push_back("--dry-run");
        }
        std::ostringstream out;
        std::ostringstream err;
        ASSERT_EQ(RunDecode(a, out, err, '.'), kExitOk) << err.str();
        EXPECT_NE(err.str().find(named), std::string::npos) << err.str();
        EXPECT_NE(err.str().find("; the log is sent from its start"), std::string::npos);
        if (dryRun) {
            const std::string bodies = out.str();
            // The dry run prints one body a line, so two frames give two newlines.
            EXPECT_EQ(std::count(bodies.begin(), bodies.end(), '\n'), 2);
        } else {
            EXPECT_NE(err.str().find("SatNOGS: 2 sent, 0 refused, 0 set aside"), std::string::npos)
                << err.str();
        }
    }
    EXPECT_EQ(Frames(http_.stored),
              (std::vector<std::string>{UpperHex(ours[0]), UpperHex(ours[1])}));
    // The cursor of a log that was sent completely stands on its last byte, at size - 1, not at
    // the size. The listener tests below wait for the same value.
    EXPECT_EQ(ReadSidsCursor(log).offset(), QFileInfo(log).size() - 1);
}

TEST_F(SidsToolTest, AGermanOrDutchStationSendsWhatTheDbTakes) {
    test::LocaleFolder locales;
    // The locales are built for the test, so it does not depend on those installed; without the
    // means to build them it is skipped, not failed.
    if (!locales.build("de_DE", "de_DE.UTF-8") || !locales.build("nl_NL", "nl_NL.UTF-8")) {
        GTEST_SKIP() << "localedef or the locale sources (Debian's locales) are missing";
    }
    std::vector<QByteArray> plain;
    // "C" must come first, because its bodies become the reference for the other two, whose
    // locales write a decimal comma.
    for (const char* locale : {"C", "de_DE.UTF-8", "nl_NL.UTF-8"}) {
        SCOPED_TRACE(locale);
        // A folder each, as each run leaves its cursors.
        const QString folder = dir_.filePath(locale);
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(test::LogFrames(folder, test::kNoon, {test::Xw3Beacon(1), test::Xw3Beacon(2)}));
        const QString log = QDir(folder).filePath(QDir(folder).entryList({"*_xw3.kss"})[0]);
        http_.stored.clear();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // LC_ALL overrides the other locale variables, and LOCPATH tells glibc where to find the
        // locales just built. The tool runs as a child process so that it starts up under this
        // environment.
        env.insert("LC_ALL", locale);
        env.insert("LOCPATH", QString::fromStdString(locales.path()));
        process_.setProcessEnvironment(env);
        // The position is given as decimal numbers, not as the locator station() uses, because a
        // decimal comma could spoil either reading or writing them.
        process_.start(ORVANTA_DECODE_EXE,
                       {"--sids-upload", "--config", "/dev/null", "--sids", "--callsign", "pa3xyz",
                        "--latitude", "51.145834", "--longitude", "-5.375", "--sids-url",
                        http_.url().toString(), log});
        ASSERT_TRUE(WaitFor([&] { return process_.state() == QProcess::NotRunning; }));
        EXPECT_EQ(process_.exitCode(), kExitOk) << process_.readAllStandardError().toStdString();
        ASSERT_EQ(http_.stored.size(), 2u);
        // The sign becomes a letter and five decimals are kept: -5.375 gives 5.37500W and
        // 51.145834 gives 51.14583N, with points under every locale tried.
        EXPECT_TRUE(http_.stored[0].contains("&longitude=5.37500W&latitude=51.14583N&"))
            << http_.stored[0].toStdString();
        if (plain.empty()) {
            plain = http_.stored;
        }
        EXPECT_EQ(http_.stored, plain);
    }
}

TEST_F(SidsToolTest, AKilledListenerResendsAtMostTheFrameInFlight) {
    QTcpServer kiss;
    ASSERT_TRUE(kiss.listen(QHostAddress::LocalHost, 0));
    constexpr int kFrames = 10;
    constexpr int kStoredFirst = 4;
    std::vector<std::string> expected;
    Bytes stream;
    for (int i = 0; i < kFrames; ++i) {
        const Bytes beacon = test::Xw3Beacon(static_cast<std::uint8_t>(i * 3));
        expected.push_back(UpperHex(beacon));
        const Bytes frame = test::KissFrame(beacon);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    // Four stored and answered, the fifth stored with the answer never coming, the rest wait.
    bool answering = false;
    // `answering` is captured by reference, so setting it later changes this handler without
    // replacing it. Until then, requests 0 to 3 are answered and request 4 is stored but left
    // without an answer.
    http_.answer = [&](const test::HttpRequest&, int n) {
        return answering || n < kStoredFirst
                   ? HttpAnswer{}
                   : HttpAnswer{201, {}, {}, HttpAnswer::Kind::StoresSilently};
    };
    // Both runs use the same arguments, so the second finds the log and the cursor left by the
    // first.
    QStringList args = {"--listen", QString("127.0.0.1:%1").arg(kiss.serverPort()), "--log-dir",
                        dir_.path()};
    for (const std::string& a : station()) {
        args << QString::fromStdString(a);
    }
    process_.start(ORVANTA_DECODE_EXE, args);
    ASSERT_TRUE(process_.waitForStarted(10000));
    ASSERT_TRUE(WaitFor([&] { return kiss.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> peer(kiss.nextPendingConnection());
    peer->write(reinterpret_cast<const char*>(stream.data()), static_cast<qint64>(stream.size()));
    peer->flush();
    // Five requests mean that four were answered and the fifth has arrived. SIGKILL cannot be
    // caught, so the process gets no chance to save anything more.
    ASSERT_TRUE(WaitFor([&] { return http_.requests.size() == kStoredFirst + 1; }));
    ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
    ASSERT_TRUE(process_.waitForFinished(10000));
    EXPECT_EQ(process_.exitStatus(), QProcess::CrashExit);
    // Nothing is written to a connection of the second run, so the frames it sends must come from
    // the log.
    peer.reset();

    answering = true;
    process_.start(ORVANTA_DECODE_EXE, args);
    ASSERT_TRUE(process_.waitForStarted(10000));
    // Until the cursor says the whole log went out: the last answer was taken too.
    const QString log =
        QDir(dir_.path()).filePath(QDir(dir_.path()).entryList({"*_xw3.kss"}).value(0));
    ASSERT_TRUE(WaitFor([&] { return ReadSidsCursor(log).offset() == QFileInfo(log).size() - 1; }));
    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    ASSERT_TRUE(process_.waitForFinished(30000));
    const std::string err = process_.readAllStandardError().toStdString();
    // Of ten frames four were settled before the kill, so the second run counts 6: the fifth again
    // and the five that waited.
    EXPECT_NE(err.find("SatNOGS: 6 sent, 0 refused, 0 set aside, 0 waiting"), std::string::npos)
        << err;

    // Every frame in order, the one in flight at the kill twice, nothing else again.
    std::vector<std::string> withRepeat = expected;
    // Inserting expected[4] at position 5 gives frames 0 1 2 3 4 4 5 6 7 8 9, eleven bodies for
    // ten frames.
    withRepeat.insert(withRepeat.begin() + kStoredFirst + 1, expected[kStoredFirst]);
    EXPECT_EQ(Frames(http_.stored), withRepeat);
}

TEST_F(SidsToolTest, TheListenerSendsFromLogDirElseLogPathElseTheUsersDataFolder) {
    QTcpServer kiss;
    ASSERT_TRUE(kiss.listen(QHostAddress::LocalHost, 0));
    const QString home = dir_.filePath("home");
    const QString logPath = dir_.filePath("Radio Logs");
    const QString logDir = dir_.filePath("elsewhere");
    // The test makes the configuration folder and both named log folders but not the data folder,
    // which the tool has to create itself.
    ASSERT_TRUE(QDir().mkpath(home + "/.config/orvanta"));
    ASSERT_TRUE(QDir().mkpath(logPath));
    ASSERT_TRUE(QDir().mkpath(logDir));
    const QByteArray station =
        "SIDS=YES\nCALLSIGN=PA3XYZ\nLOCATOR=JO21\nSIDS_URL=" + http_.url().toEncoded() + "\n";
    struct Case {
        const char* name;
        QByteArray conf;
        QStringList args;
        QString logs;
    };
    const Case cases[] = {
        {"the data folder, made", station, {}, home + "/.local/share/orvanta/logs"},
        {"LOG_PATH", station + "LOG_PATH=" + logPath.toUtf8() + "\n", {}, logPath},
        {"--log-dir over LOG_PATH",
         station + "LOG_PATH=" + logPath.toUtf8() + "\n",
         {"--log-dir", logDir},
         logDir},
    };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    // The XDG variables would take precedence over the folders below HOME and lead the tool out of
    // the temporary folder.
    env.remove("XDG_CONFIG_HOME");
    env.remove("XDG_DATA_HOME");
    process_.setProcessEnvironment(env);
    std::size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test::WriteFile(home + "/.config/orvanta/conf.ini", c.conf.toStdString()));
        process_.start(ORVANTA_DECODE_EXE,
                       QStringList{"--listen", QString("127.0.0.1:%1").arg(kiss.serverPort())} +
                           c.args);
        ASSERT_TRUE(process_.waitForStarted(10000));
        ASSERT_TRUE(WaitFor([&] { return kiss.hasPendingConnections(); }));
        std::unique_ptr<QTcpSocket> peer(kiss.nextPendingConnection());
        const Bytes frame = test::KissFrame(test::Xw3Beacon(static_cast<std::uint8_t>(sent)));
        peer->write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
        peer->flush();
        ASSERT_TRUE(WaitFor([&] { return http_.stored.size() == sent + 1; }));
        ++sent;
        const QStringList logs = QDir(c.logs).entryList({"*_xw3.kss"});
        // The log must lie in the folder the case names. If LOG_PATH won over --log-dir, the
        // folder of the last case would hold none.
        ASSERT_EQ(logs.size(), 1) << c.logs.toStdString();
        const QString log = QDir(c.logs).filePath(logs[0]);
        // The cursor follows the answer a moment later.
        EXPECT_TRUE(
            WaitFor([&] { return ReadSidsCursor(log).offset() == QFileInfo(log).size() - 1; }));
        EXPECT_TRUE(QFileInfo::exists(QDir(c.logs).filePath(".sids.lock")));
        ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
        ASSERT_TRUE(process_.waitForFinished(30000));
        const std::string err = process_.readAllStandardError().toStdString();
        EXPECT_NE(err.find("SatNOGS: 1 sent, 0 refused, 0 set aside, 0 waiting"), std::string::npos)
            << err;
    }
}

} // namespace
} // namespace orvanta
