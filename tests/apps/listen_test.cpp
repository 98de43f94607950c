/*
 * Runs the orvanta-decode tool as a child process against a local TCP server and checks what it
 * prints, logs and sends on. The shared fixture owns the server, the process and a temporary log
 * folder; a test starts the tool with the server's port, accepts its connection, writes KISS
 * frames into that socket and polls the tool's standard output until the expected lines are there.
 * It then ends the tool with a signal and often imports the day logs again, so that the live
 * output and the log can be compared. The groups cover wrong arguments, plain reception, orbit
 * fields, a hard kill, InfluxDB and a broken standard output. Only the argument test calls
 * RunDecode in this process without any child.
 */
#include "station/decode_tool.h"

#include "core/beacon_decoder.h"
#include "export/csv_export.h"
#include "intake/file_import.h"
#include "orbit/orbit_fixture.h"
#include "support/event_wait.h"
#include "support/fake_influx.h"
#include "support/files.h"
#include "support/frames.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <unistd.h>

namespace orvanta {
namespace {

using test::Beacon;
using test::Bytes;
using test::Concat;
using test::KissFrame;
using test::WaitFor;


TEST(ListenUsage, BadArgumentsExitWithStatus2) {
    // First come malformed host and port pairs, with 0 and 65536 just outside the usable ports 1
    // to 65535, and an IPv6 address whose last colon could belong to either part. Then come
    // arguments that do not go with --listen, a log folder left out or absent, and last a
    // --log-dir given without --listen.
    const std::vector<std::vector<std::string>> cases = {
        {"--listen"},
        {"--listen", "localhost"},
        {"--listen", ":8001"},
        {"--listen", "localhost:"},
        {"--listen", "localhost:0"},
        {"--listen", "localhost:65536"},
        {"--listen", "localhost:80x"},
        {"--listen", "::1:8001"},
        {"--listen", "localhost:8001", "2022-01-20_xw3.kss"},
        {"--listen", "localhost:8001", "--report", "1"},
        {"--listen", "localhost:8001", "-o", "out.csv"},
        {"--listen", "localhost:8001", "--kiss"},
        {"--listen", "localhost:8001", "--log-dir"},
        {"--listen", "localhost:8001", "--log-dir", "/no/such/folder"},
        {"--log-dir", ".", "2022-01-20_xw3.kss"},
    };
    for (const auto& args : cases) {
        std::ostringstream out;
        std::ostringstream err;
        // Names the failing argument list in the messages, as the loop itself gives no hint which
        // case it is at.
        std::string joined;
        for (const auto& a : args) {
            joined += a + " ";
        }
        EXPECT_EQ(RunDecode(args, out, err, '.'), kExitUsage) << joined;
        EXPECT_NE(err.str().find("orvanta-decode: "), std::string::npos) << joined;
        // A usage error must leave standard output empty, so that a program reading it never takes
        // an error text for records.
        EXPECT_EQ(out.str(), "") << joined;
    }
}

// One run of ListenMode: the signal that ends the tool, and whether the connection breaks on the
// way.
struct ListenCase {
    const char* name;
    int signal;
    // The server drops the connection in the middle of a frame and takes the next one.
    bool dropConnection;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name instead of the
// raw bytes of the struct.
void PrintTo(const ListenCase& c, std::ostream* os) {
    *os << c.name;
}

// Base of the tests that start the tool. TearDown kills a tool that is still running, so a test
// may leave early through a failed ASSERT without leaving a process behind.
class ListenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt allows one application object per process, and sockets and QProcess need it for their
        // events. It is made only if none exists, and app_ then owns it for this test alone.
        if (QCoreApplication::instance() == nullptr) {
            app_ = std::make_unique<QCoreApplication>(argc_, argv_);
        }
        ASSERT_TRUE(logDir_.isValid());
        ASSERT_TRUE(home_.isValid());
        // Port 0 lets the system pick a free port, which the tests read back through serverPort(),
        // so parallel runs do not collide.
        ASSERT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        // The user's conf.ini might share frames with the SatNOGS DB: an empty home instead.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // HOME alone is not enough: a set XDG_CONFIG_HOME or XDG_DATA_HOME takes precedence over
        // the folders below it, so both are removed as well.
        env.insert("HOME", home_.path());
        env.remove("XDG_CONFIG_HOME");
        env.remove("XDG_DATA_HOME");
        process_.setProcessEnvironment(env);
    }
    void TearDown() override {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // Waits for the tool to connect and returns the socket, or null when none came in time, so
    // callers check it first. The server is the socket's parent and deletes it at the latest with
    // itself. A second call takes the next connection, as after a reconnect.
    QTcpSocket* accept() {
        if (!WaitFor([&] { return server_.hasPendingConnections(); })) {
            return nullptr;
        }
        return server_.nextPendingConnection();
    }
    void send(QTcpSocket* peer, const Bytes& b) {
        peer->write(reinterpret_cast<const char*>(b.data()), static_cast<qint64>(b.size()));
        // Hands over to the system what it takes without blocking; a rest stays in the socket's
        // buffer until the event loop runs.
        peer->flush();
    }
    // Splits all output so far at CRLF. The whole of output_ is split anew on each call, so
    // polling loses nothing, and an unfinished last line is left out: "a\r\nb" gives one line
    // until the second CRLF arrives.
    std::vector<std::string> lines() {
        output_ += process_.readAllStandardOutput().toStdString();
        std::vector<std::string> out;
        std::size_t start = 0;
        for (std::size_t end; (end = output_.find("\r\n", start)) != std::string::npos;
             start = end + 2) {
            out.push_back(output_.substr(start, end - start));
        }
        return out;
    }

    // QCoreApplication keeps a reference to argc and the argv pointer for its whole life, so these
    // three members must stay declared before app_ in order to outlive it.
    int argc_ = 1;
    char name_[16] = "listen_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
    QTemporaryDir logDir_;
    QTemporaryDir home_;
    QTcpServer server_;
    QProcess process_;
    // Everything read from standard output so far. The splitting helpers add to it and never
    // remove from it.
    std::string output_;
};

class ListenMode : public ListenTest, public ::testing::WithParamInterface<ListenCase> {};

TEST_P(ListenMode, WritesARecordLinePerBeaconLogsThemAndEndsCleanlyOnASignal) {
    const ListenCase& c = GetParam();
    // Starts from the environment that SetUp prepared, so the empty home stays in force. The C
    // locale matches the '.' given to AppendCsvRecord for the reference lines below.
    QProcessEnvironment env = process_.processEnvironment();
    env.insert("LC_ALL", "C");
    process_.setProcessEnvironment(env);
    process_.start(ORVANTA_DECODE_EXE,
                   {"--listen", QString("127.0.0.1:%1").arg(server_.serverPort()), "--log-dir",
                    logDir_.path()});
    ASSERT_TRUE(process_.waitForStarted(10000));

    std::vector<Bytes> beacons;
    for (int i = 0; i < 6; ++i) {
        // Varied channels, and bytes that travel escaped.
        beacons.push_back(Beacon({{36, static_cast<std::uint8_t>(i + 1)},
                                  {50, static_cast<std::uint8_t>(i * 40)},
                                  {60, static_cast<std::uint8_t>(i % 2 == 0 ? 0xC0 : 0xDB)}}));
    }
    // This frame is only ever sent in two halves over two connections and is not in the expected
    // list. If the tool joined the halves, an extra record would upset the counts and the
    // comparison below.
    const Bytes cut = KissFrame(Beacon({{36, 99}}));
    std::vector<Bytes> expected = beacons;

    QTcpSocket* peer = accept();
    ASSERT_NE(peer, nullptr);
    send(peer, KissFrame(beacons[0]));
    // Two frames in one write, so that the tool cannot count on one frame for each read.
    send(peer, Concat({KissFrame(beacons[1]), KissFrame(beacons[2])}));
    if (c.dropConnection) {
        send(peer, Bytes(cut.begin(), cut.begin() + 80));
        // Header and three records make four lines. Waiting for them before the disconnect makes
        // sure that these frames are not lost together with the connection.
        ASSERT_TRUE(WaitFor([&] { return lines().size() == 4; }));
        peer->disconnectFromHost();
        peer = accept();
        ASSERT_NE(peer, nullptr) << "no reconnection";
        // The tail of the cut frame opens the new connection. The tool has to drop it and find the
        // start of the next whole frame.
        send(peer, Bytes(cut.begin() + 80, cut.end()));
    }
    const Bytes last =
        Concat({KissFrame(beacons[3]), KissFrame(beacons[4]), KissFrame(beacons[5])});
    // The last three in two pieces, split inside a frame.
    send(peer, Bytes(last.begin(), last.begin() + 200));
    // The first 200 bytes complete beacon 3 but not beacon 4, so the header and four records must
    // be out while the fifth frame is still partial. This shows that a record is written as soon
    // as its frame ends, and not with the next read.
    ASSERT_TRUE(WaitFor([&] { return lines().size() == 1 + 4; }));
    send(peer, Bytes(last.begin() + 200, last.end()));
    ASSERT_TRUE(WaitFor([&] { return lines().size() == expected.size() + 1; }))
        << lines().size() << " lines";

    // What the file mode would write for the same beacons, but for the reception times.
    RecordStore reference;
    std::string header;
    AppendCsvHeader(header);
    const auto got = lines();
    // lines() cuts off the CRLF that AppendCsvHeader writes, so it is put back for the comparison.
    EXPECT_EQ(got[0] + "\r\n", header);
    const QRegularExpression time(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}$)");
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        // The reception time of a live record cannot be known beforehand, so the reference carries
        // the one-letter text "T" in its place.
        ASSERT_TRUE(AppendBeacon(reference, expected[i], {"T", std::nullopt}));
        std::string line;
        AppendCsvRecord(line, reference.record(reference.count()), '.');
        const std::size_t semicolon = got[i + 1].find(';');
        ASSERT_NE(semicolon, std::string::npos);
        EXPECT_TRUE(time.match(QString::fromStdString(got[i + 1].substr(0, semicolon))).hasMatch())
            << got[i + 1].substr(0, semicolon);
        // Both sides are compared from the first semicolon on: substr(1) drops the "T" of the
        // reference, and the time of the live line was checked on its own above. Index i + 1 skips
        // the header.
        EXPECT_EQ(got[i + 1].substr(semicolon) + "\r\n", line.substr(1));
    }

    ::kill(static_cast<pid_t>(process_.processId()), c.signal);
    ASSERT_TRUE(process_.waitForFinished(30000));
    // NormalExit means that the tool caught the signal and returned by itself; death by the signal
    // would be reported as CrashExit.
    EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process_.exitCode(), 0) << process_.readAllStandardError().toStdString();
    EXPECT_EQ(lines().size(), expected.size() + 1) << "nothing written after the records";

    // The day's logs give the same records back, each stamped with the time of its live line.
    std::vector<std::string> logs;
    // All matching files are taken and not just one, so that a run whose records are spread over
    // several logs still finds them all.
    for (const QString& name : QDir(logDir_.path()).entryList({"*_xw3.kss"}, QDir::Files)) {
        logs.push_back(logDir_.filePath(name).toStdString());
    }
    ASSERT_FALSE(logs.empty());
    RecordStore imported;
    ImportWorkList(imported, logs, InputKind::Kiss);
    ASSERT_EQ(imported.count(), static_cast<int>(expected.size()));
    for (int n = 1; n <= imported.count(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(imported.record(n).Value, reference.record(n).Value);
        const std::string& stamp = imported.record(n).RxTime;
        // The stamp is the 23 characters from year to milliseconds plus the four of " UTC", 27 in
        // all. The live line shows the same first 23, which is why both are cut there below.
        ASSERT_EQ(stamp.size(), 27u);
        EXPECT_TRUE(stamp.ends_with(" UTC"));
        // Records count from 1 and got[0] is the header, so record n stands at got[n].
        EXPECT_EQ(got[static_cast<std::size_t>(n)].substr(0, 23), stamp.substr(0, 23));
    }
}

// Between them the two cases use both signals, and both the broken and the unbroken connection.
const ListenCase kListenCases[] = {
    {"SigtermAfterAReconnect", SIGTERM, true},
    {"Sigint", SIGINT, false},
};

// The case name becomes part of the test name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, ListenMode, ::testing::ValuesIn(kListenCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Live records get the orbit's fields as file records do, and one warning when the element
// set is old.
TEST_F(ListenTest, OrbitFieldsGoWithEachLiveRecord) {
    QTemporaryDir sets;
    ASSERT_TRUE(sets.isValid());
    const QString tle = sets.filePath("xw3.tle");
    ASSERT_TRUE(test::WriteFile(tle, test::kXw3Line1 + "\n" + test::kXw3Line2 + "\n"));
    process_.start(ORVANTA_DECODE_EXE,
                   {"--listen", QString("127.0.0.1:%1").arg(server_.serverPort()), "--log-dir",
                    logDir_.path(), "--format", "jsonl", "--orbit", "--tle", tle, "--latitude",
                    "48.1486", "--longitude", "11.568", "--altitude", "520"});
    ASSERT_TRUE(process_.waitForStarted(10000));
    QTcpSocket* peer = accept();
    ASSERT_NE(peer, nullptr);
    send(peer, KissFrame(Beacon({{36, 1}})));
    send(peer, KissFrame(Beacon({{36, 2}})));
    // Splits at LF, as JSON lines do not end in CRLF. getline also returns a last piece without
    // its LF, so the count alone does not prove the second line complete; the check after the exit
    // therefore splits the full output again.
    const auto jsonLines = [&] {
        output_ += process_.readAllStandardOutput().toStdString();
        std::vector<std::string> out;
        std::istringstream in(output_);
        for (std::string line; std::getline(in, line);) {
            out.push_back(line);
        }
        return out;
    };
    ASSERT_TRUE(WaitFor([&] { return jsonLines().size() == 2; }));
    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    ASSERT_TRUE(process_.waitForFinished(30000));
    const std::string err = process_.readAllStandardError().toStdString();
    EXPECT_EQ(process_.exitCode(), 0) << err;

    const orbit::SatelliteTrack track = test::Xw3Track();
    const orbit::GroundStation station(48.1486, 11.568, 520);
    // The optional quote stands outside the second group, so a quoted time and a bare number are
    // both captured without quotes.
    const QRegularExpression field("\"(time|range_km|elevation_deg|doppler_hz|sunlit)\":"
                                   "\"?([^,\"}]*)");
    for (const std::string& line : jsonLines()) {
        std::map<QString, QString> fields;
        for (auto it = field.globalMatch(QString::fromStdString(line)); it.hasNext();) {
            const auto m = it.next();
            fields[m.captured(1)] = m.captured(2);
        }
        // Five different keys must be present before they are looked up, since operator[] would
        // quietly add an empty value for a missing one.
        ASSERT_EQ(fields.size(), 5u) << line;
        const double ms = static_cast<double>(
            QDateTime::fromString(fields["time"], Qt::ISODateWithMs).toMSecsSinceEpoch());
        // The expected values are computed for the very millisecond the line itself shows, as the
        // moment of reception is not known to the test in any other way.
        const orbit::OrbitFields f = track.fields(ms, station, orbit::kDefaultDownlinkHz);
        EXPECT_DOUBLE_EQ(fields["range_km"].toDouble(), f.look.rangeKm) << line;
        EXPECT_DOUBLE_EQ(fields["elevation_deg"].toDouble(), f.look.elevationDeg) << line;
        EXPECT_DOUBLE_EQ(fields["doppler_hz"].toDouble(), f.dopplerHz) << line;
        EXPECT_EQ(fields["sunlit"], f.sunlit ? "true" : "false") << line;
    }
    // The fixture's epoch lies in October 2026: any run after mid-November warns, once.
    const bool old =
        static_cast<double>(QDateTime::currentMSecsSinceEpoch()) - track.elements().epochUtcMs >
        14 * 86400000.0;
    const std::size_t warning = err.find("warning: records lie up to");
    EXPECT_EQ(warning != std::string::npos, old) << err;
    if (old) {
        // The search goes on one character after the first hit, so only a second warning can be
        // found, however many records were received.
        EXPECT_EQ(err.find("warning", warning + 1), std::string::npos) << err;
    }
}

// A beacon of run r (1 or 2) and number k, told apart by channels 0 and 1.
Bytes NumberedBeacon(int run, int k) {
    // With 200 values in the first channel and the block number in the second, each k up to kSent
    // gets its own pair: run 1 with k = 1500 gives 100 and 57. Run 1 stays within 50 to 64 in the
    // second channel, while run 2 starts at 100, so the runs cannot be mixed up.
    return Beacon({{36, static_cast<std::uint8_t>(k % 200)},
                   {37, static_cast<std::uint8_t>(run * 50 + k / 200)}});
}

TEST_F(ListenTest, AKillLosesOnlyTheFramesInFlightAndTheNextRunAppendsCleanly) {
    // Both runs get the same port and the same log folder, so the second one connects to the same
    // server and meets the log that the first one left behind.
    const auto start = [&] {
        process_.start(ORVANTA_DECODE_EXE,
                       {"--listen", QString("127.0.0.1:%1").arg(server_.serverPort()),
                        "--log-dir", logDir_.path()});
        return process_.waitForStarted(10000);
    };
    ASSERT_TRUE(start());
    QTcpSocket* peer = accept();
    ASSERT_NE(peer, nullptr);
    // A steady stream, killed while it is being logged.
    constexpr int kSent = 3000;
    // Sends 120 blocks of 25 frames without waiting for any output. The kill comes right after the
    // block that starts at 1500, so how many frames were logged by then differs from run to run.
    for (int k = 0; k < kSent; k += 25) {
        Bytes block;
        for (int i = k; i < k + 25; ++i) {
            const Bytes f = KissFrame(NumberedBeacon(1, i));
            block.insert(block.end(), f.begin(), f.end());
        }
        send(peer, block);
        if (k == 1500) {
            ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
        }
    }
    ASSERT_TRUE(process_.waitForFinished(10000));
    // SIGKILL cannot be caught, so this confirms that the tool had no chance to finish its log.
    EXPECT_EQ(process_.exitStatus(), QProcess::CrashExit);
    // Drops the old socket, with whatever it had not sent, before the second run connects.
    delete peer;

    ASSERT_TRUE(start());
    peer = accept();
    ASSERT_NE(peer, nullptr);
    constexpr int kAfter = 5;
    for (int k = 0; k < kAfter; ++k) {
        send(peer, KissFrame(NumberedBeacon(2, k)));
    }
    // The output of the first run was never read into output_, so the count is the header and the
    // five records of the second run.
    ASSERT_TRUE(WaitFor([&] { return lines().size() == kAfter + 1; }));
    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    ASSERT_TRUE(process_.waitForFinished(30000));

    std::vector<std::string> logs;
    for (const QString& name : QDir(logDir_.path()).entryList({"*_xw3.kss"}, QDir::Files)) {
        logs.push_back(logDir_.filePath(name).toStdString());
    }
    RecordStore imported(0);
    ImportWorkList(imported, logs, InputKind::Kiss);
    // The first run's frames up to the kill, in order and whole, then every one of the second.
    const int before = imported.count() - kAfter;
    // The number of frames that survived the kill is derived and not fixed: 1512 imported records
    // would mean 1507 from the first run. A negative value would mean that even frames of the
    // undisturbed second run are absent.
    ASSERT_GE(before, 0);
    EXPECT_LE(before, kSent);
    // The expected store is built from consecutive numbers. A gap, a swap or a torn frame that
    // swallowed its successor would shift the values and fail the comparison at that record.
    RecordStore expected(0);
    for (int k = 0; k < before; ++k) {
        AppendBeacon(expected, NumberedBeacon(1, k), {});
    }
    for (int k = 0; k < kAfter; ++k) {
        AppendBeacon(expected, NumberedBeacon(2, k), {});
    }
    ASSERT_EQ(expected.count(), imported.count());
    for (int n = 1; n <= imported.count(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(imported.record(n).Value, expected.record(n).Value);
        // Each frame must have kept its time stamp too, including those next to the place where
        // the kill cut the log.
        EXPECT_TRUE(imported.record(n).RxUtcMs.has_value());
    }
}

// ---------------------------------------------------------------------------------------------
// Formats for dashboards, and InfluxDB

class ListenInflux : public ListenTest {
protected:
    void SetUp() override {
        ListenTest::SetUp();
        ASSERT_TRUE(influx_.start());
    }
    // Starts the tool with the options common to these tests followed by the extra ones. User and
    // password go in through the environment, and the space in the station name makes the tool
    // escape it in points.
    bool start(QStringList extra) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LC_ALL", "C");
        env.insert("INFLUX_USERNAME", "station");
        env.insert("INFLUX_PASSWORD", "s3cret");
        process_.setProcessEnvironment(env);
        process_.start(ORVANTA_DECODE_EXE,
                       QStringList{"--listen", QString("127.0.0.1:%1").arg(server_.serverPort()),
                                   "--log-dir", logDir_.path(), "--station", "ST 1"} +
                           extra);
        return process_.waitForStarted(10000);
    }
    // The LF-ended lines written so far.
    std::vector<std::string> lfLines() {
        // Unlike lines(), this keeps the LF on each line, so the lines joined together are again
        // exactly the bytes the tool wrote.
        output_ += process_.readAllStandardOutput().toStdString();
        std::vector<std::string> out;
        for (std::size_t start = 0, end; (end = output_.find('\n', start)) != std::string::npos;
             start = end + 1) {
            out.push_back(output_.substr(start, end - start + 1));
        }
        return out;
    }
    std::vector<std::string> logs() const {
        std::vector<std::string> files;
        for (const QString& name : QDir(logDir_.path()).entryList({"*_xw3.kss"}, QDir::Files)) {
            files.push_back(logDir_.filePath(name).toStdString());
        }
        return files;
    }
    // What orvanta-decode makes of the day logs.
    std::string decodeLogs(std::vector<std::string> args) {
        for (const std::string& log : logs()) {
            args.push_back(log);
        }
        // Runs the decoder in this process on the logs, so the result can be compared directly
        // with what the child wrote live.
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(RunDecode(args, out, err, '.'), kExitOk) << err.str();
        return out.str();
    }
    // Frames numbered first to first + count - 1, joined for a single write: Frames(4, 2) holds 4
    // and 5. The number goes into channel 36, from where a test can recognise it in the output.
    static Bytes Frames(int first, int count) {
        Bytes b;
        for (int k = first; k < first + count; ++k) {
            b = Concat({b, KissFrame(Beacon({{36, static_cast<std::uint8_t>(k)},
                                             {50, static_cast<std::uint8_t>(k * 7)}}))});
        }
        return b;
    }

    test::FakeInflux influx_;
};

TEST_F(ListenInflux, EveryReadIsOneRequestOfThePointsTheOutputShowsAndTheLogGivesThemAgain) {
    ASSERT_TRUE(start({"--format", "influx", "--influx-url", influx_.url(), "--influx-db", "xw3"}));
    QTcpSocket* peer = accept();
    ASSERT_NE(peer, nullptr);
    send(peer, Frames(1, 3));
    // The second block is sent only after the first request has arrived. Otherwise the tool might
    // read all five frames at once and make one request of them.
    ASSERT_TRUE(WaitFor([&] { return influx_.requests().size() == 1; }));
    send(peer, Frames(4, 2));
    ASSERT_TRUE(WaitFor([&] { return influx_.requests().size() == 2 && lfLines().size() == 5; }));

    const std::vector<std::string> points = lfLines();
    std::string shown;
    for (const std::string& p : points) {
        shown += p;
    }
    EXPECT_EQ(influx_.accepted().toStdString(), shown);
    EXPECT_EQ(influx_.requests()[0].body.count('\n'), 3);
    EXPECT_EQ(influx_.requests()[0].headers.value("authorization"),
              "Basic " + QByteArray("station:s3cret").toBase64());
    // The three beacons of one read share its millisecond and are told apart by their index.
    const auto nanoseconds = [&](std::size_t i) {
        // The time stamp follows the last space. Searching from the end matters because the
        // escaped station name contains a space too; stoll stops at the LF.
        const std::string& p = points[i];
        return std::stoll(p.substr(p.rfind(' ') + 1));
    };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(points[i].starts_with("xw3,station=ST\\ 1 total_resets=" +
                                          std::to_string(i + 1) + ","))
            << points[i];
        // InfluxDB keeps a single point for the same series and time, so equal stamps would leave
        // one of the three. They therefore lie at t, t + 1 and t + 2 nanoseconds, with t a whole
        // millisecond.
        EXPECT_EQ(nanoseconds(i), nanoseconds(0) + static_cast<long long>(i));
    }
    EXPECT_EQ(nanoseconds(0) % 1000000, 0);

    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    ASSERT_TRUE(process_.waitForFinished(30000));
    const std::string err = process_.readAllStandardError().toStdString();
    EXPECT_EQ(process_.exitCode(), 0) << err;
    EXPECT_NE(err.find("5 points written to InfluxDB at " + influx_.url().toStdString()),
              std::string::npos)
        << err;
    // Loading the day's log again gives the very same points, which then replace the live ones.
    EXPECT_EQ(decodeLogs({"--format", "influx", "--station", "ST 1"}), shown);
}

TEST_F(ListenInflux, TheServerComesFromConfIniUnlessTheOptionsNameOne) {
    const QString conf = logDir_.filePath("conf.ini");
    // One source of the server settings: the content of conf.ini, the extra options, where the
    // points must go and what standard error must say.
    struct Case {
        const char* what;
        QByteArray keys;
        QStringList options;
        // The database the points went to; empty: none went.
        QByteArray database;
        const char* said;
    };
    const Case cases[] = {
        {"conf.ini's", "INFLUX_URL=" + influx_.url().toUtf8() + "\nINFLUX_DB=fromconf\n", {},
         "db=fromconf", "points written to InfluxDB"},
        {"the options'", "INFLUX_URL=http://127.0.0.1:1/\nINFLUX_DB=fromconf\n",
         {"--influx-url", influx_.url(), "--influx-db", "given"}, "db=given",
         "points written to InfluxDB"},
        {"no database", "INFLUX_URL=" + influx_.url().toUtf8() + "\n", {}, "",
         "conf.ini: INFLUX_URL needs INFLUX_DB; nothing is written to InfluxDB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Forgets the requests of the previous case, as the counts below start from zero.
        influx_.clear();
        ASSERT_TRUE(test::WriteFile(conf, c.keys.toStdString()));
        ASSERT_TRUE(start(QStringList{"--config", conf} + c.options));
        QTcpSocket* peer = accept();
        ASSERT_NE(peer, nullptr);
        send(peer, Frames(1, 2));
        if (!c.database.isEmpty()) {
            ASSERT_TRUE(WaitFor([&] { return influx_.requests().size() == 1; }));
            EXPECT_TRUE(influx_.requests()[0].target.contains(c.database))
                << influx_.requests()[0].target.toStdString();
            EXPECT_EQ(influx_.requests()[0].body.count('\n'), 2);
        } else {
            // The log file shows that the frames have arrived. Only after that does the idle time
            // mean something: a request would have had its chance to come.
            ASSERT_TRUE(WaitFor([&] { return logs().size() == 1; }));
            test::Idle(200);
            EXPECT_TRUE(influx_.requests().empty());
        }
        ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
        ASSERT_TRUE(process_.waitForFinished(30000));
        const std::string err = process_.readAllStandardError().toStdString();
        EXPECT_EQ(process_.exitCode(), 0) << err;
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
        delete peer;
        // The next case waits for exactly one log and must not find that of this one.
        for (const std::string& log : logs()) {
            QFile::remove(QString::fromStdString(log));
        }
    }
}

TEST_F(ListenInflux, ReceptionGoesOnWhileTheServerDoesNotAnswerAndTheEndSaysWhatWasLost) {
    // Has to be set before the tool starts, so that even its first request gets no answer.
    influx_.otherwise.silent = true;
    ASSERT_TRUE(start({"--format", "jsonl", "--influx-url", influx_.url(), "--influx-db", "xw3"}));
    QTcpSocket* peer = accept();
    ASSERT_NE(peer, nullptr);
    for (int read = 0; read < 4; ++read) {
        send(peer, Frames(read * 2, 2));
        const auto shown = static_cast<std::size_t>(read * 2 + 2);
        // Each pair of lines has to appear although the request is still open. Waiting for it also
        // keeps the four blocks as separate reads.
        ASSERT_TRUE(WaitFor([&] { return lfLines().size() == shown; }));
    }
    for (const std::string& line : lfLines()) {
        EXPECT_NE(line.find(",\"source\":\"live\","), std::string::npos) << line;
    }
    // The request may reach the stand-in after the lines reach us; no second one follows it.
    ASSERT_TRUE(WaitFor([&] { return !influx_.requests().empty(); }));
    test::Idle(200);
    ASSERT_EQ(influx_.requests().size(), 1u) << "one request on its way, the rest waiting";

    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    ASSERT_TRUE(process_.waitForFinished(30000));
    const std::string err = process_.readAllStandardError().toStdString();
    // The records themselves came through, but lost points still make the exit status 1.
    EXPECT_EQ(process_.exitCode(), 1) << err;
    EXPECT_NE(err.find("0 points written to InfluxDB"), std::string::npos) << err;
    // Four reads of two frames: the two in the unanswered request count as lost just like the six
    // that were waiting.
    EXPECT_NE(err.find("8 points not written"), std::string::npos) << err;
    // The log has them all: loaded again they are the points that were lost.
    const std::string fromLog = decodeLogs({"--format", "influx"});
    EXPECT_EQ(std::count(fromLog.begin(), fromLog.end(), '\n'), 8);
}

// ---------------------------------------------------------------------------------------------
// A standard output that breaks, fills or is not read

struct OutputCase {
    const char* name;
    // Opens what the tool's standard output will be; fills readEnd when it is a pipe.
    std::function<int(int& readEnd)> open;
    // Whether the pipe's reader goes away once the tool runs.
    bool closeReader;
    int beacons;
    // The line that reports the output's trouble, once.
    const char* report;
};

void PrintTo(const OutputCase& c, std::ostream* os) {
    *os << c.name;
}

// Returns the write end and hands the read end out through the parameter; on failure it returns -1
// and leaves readEnd alone. O_CLOEXEC keeps the tool from inheriting the read end: with a copy of
// its own, the pipe would still have a reader after the test closed its end, and no write would
// fail.
int OpenPipe(int& readEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return -1;
    }
    readEnd = fds[0];
    return fds[1];
}

class ListenOutput : public ListenTest, public ::testing::WithParamInterface<OutputCase> {
protected:
    void SetUp() override {
        ListenTest::SetUp();
        // A tool that dies must fail this test, not end the test program with it.
        std::signal(SIGPIPE, SIG_IGN);
    }
    // The base class ends the tool first, so the read end is not closed under a tool that is still
    // writing.
    void TearDown() override {
        ListenTest::TearDown();
        if (readEnd_ >= 0) {
            ::close(readEnd_);
        }
    }
    // The pipe's read end while this fixture owns it, otherwise -1.
    int readEnd_ = -1;
};

TEST_P(ListenOutput, TheLogTakesEveryFrameAndTheTroubleIsReportedOnce) {
    const OutputCase& c = GetParam();
    const int writeEnd = c.open(readEnd_);
    ASSERT_GE(writeEnd, 0);
    // Runs in the child between fork and exec. The copy made by dup2 does not carry the
    // close-on-exec flag, so standard output survives the exec while the original descriptor
    // closes.
    process_.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); });
    process_.start(ORVANTA_DECODE_EXE,
                   {"--listen", QString("127.0.0.1:%1").arg(server_.serverPort()), "--log-dir",
                    logDir_.path()});
    ASSERT_TRUE(process_.waitForStarted(10000));
    ::close(writeEnd);
    if (c.closeReader) {
        ::close(readEnd_);
        // Marks the descriptor as closed, or TearDown would close the same number again, which
        // might belong to something else by then.
        readEnd_ = -1;
    }

    QTcpSocket* peer = accept();
    ASSERT_NE(peer, nullptr);
    // Sends blocks of up to 100 frames; the 50 beacons of the short cases make one smaller block.
    for (int i = 0; i < c.beacons; i += 100) {
        Bytes block;
        for (int k = i; k < std::min(i + 100, c.beacons); ++k) {
            const Bytes f = KissFrame(Beacon({{36, static_cast<std::uint8_t>(k % 200)},
                                              {37, static_cast<std::uint8_t>(k / 200 + 1)}}));
            block.insert(block.end(), f.begin(), f.end());
        }
        send(peer, block);
    }
    // Counts the records in the log, or gives -1 while the file is still too small to hold them
    // all. The size check keeps the polling from importing a growing file over and over. Before
    // the log exists, the name "none" leads to size 0 and so to -1 as well.
    const auto logged = [&] {
        const QString name =
            QDir(logDir_.path()).entryList({"*_xw3.kss"}, QDir::Files).value(0, "none");
        if (QFileInfo(logDir_.filePath(name)).size() < c.beacons * 145) {
            return -1;
        }
        RecordStore imported(0);
        std::string reason;
        ImportKissFile(imported, logDir_.filePath(name).toStdString(), reason);
        return imported.count();
    };
    // Progress is watched in the log, because standard output is exactly what does not work here.
    ASSERT_TRUE(WaitFor([&] { return logged() == c.beacons; }))
        << "logged " << logged() << " of " << c.beacons << "; "
        << process_.readAllStandardError().toStdString();

    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    ASSERT_TRUE(process_.waitForFinished(30000));
    EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process_.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(process_.readAllStandardError());
    // Many records run into the same trouble, yet its line must appear a single time.
    EXPECT_EQ(err.count(c.report), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QString("\n%1 records\n").arg(c.beacons))) << err.toStdString();
}

// The two pipe cases differ in whether the reader is closed or merely stays idle. Writing to
// /dev/full always fails for lack of space; that case has no read end, so readEnd_ stays -1.
const OutputCase kOutputs[] = {
    // As under `| head -1` once head has ended.
    {"ReaderGone", OpenPipe, true, 50, "cannot write to standard output: Broken pipe"},
    {"DiskFull", [](int&) { return ::open("/dev/full", O_WRONLY | O_CLOEXEC); }, false, 50,
     "cannot write to standard output: No space left on device"},
    // Enough records to fill the pipe and the tool's own buffer.
    {"ReaderStopsReading", OpenPipe, false, 10000, "standard output is not being read"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ListenOutput, ::testing::ValuesIn(kOutputs),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
} // namespace orvanta
