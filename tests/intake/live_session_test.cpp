/*
 * Drives a live session against a real TCP server on the local host and checks what it decodes,
 * logs and reports. The fixture owns the server, a settable clock and a temporary log directory,
 * and subscribes to the session's batches. Tests write bytes from the server side and wait until
 * the batches account for them, so that each write can be matched with one read. The log is then
 * compared byte for byte and, in several tests, imported again to show that it yields the live
 * records. Other tests cover reconnecting, log failures and retries, midnight, a full store and
 * bounded memory.
 */
#include "intake/live_session.h"

#include "core/beacon_decoder.h"

#include "intake/file_import.h"
#include "support/fake_clock.h"
#include "support/event_wait.h"
#include "support/frames.h"
#include "support/files.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <sys/socket.h>

namespace orvanta {
namespace {

using test::Beacon;
using test::Bytes;
using test::Concat;
using test::KissFrame;
using test::TaggedBeacon;
using test::TextTimestamp;

using test::FakeClock;
using test::Idle;
using test::ReadFile;
using test::WaitFor;
using test::kNoon;
// The text of kNoon, the time at which the fixture's clock stands. Live records carry it in this
// form, while log stamps and imported records add " UTC".
constexpr const char* kNoonText = "2022-01-20 12:32:10.123";

// A clock that moves on by a step at every reading, as a real one does between two readings.
Bytes Slice(const Bytes& b, std::size_t from, std::size_t to) {
    // Takes the half-open range from up to but not including to, so Slice(b, 0, n) and Slice(b, n,
    // b.size()) together give b again. Callers must keep from <= to <= b.size(), as nothing is
    // checked here.
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
                 b.begin() + static_cast<std::ptrdiff_t>(to));
}

std::vector<double> Values(const TelemetryRecord& r) {
    return std::vector<double>(r.Value.begin(), r.Value.end());
}

// Holds one server and one session at a time. Its subscriber plays the application: it puts the
// records of each batch into the store and notes the batch's figures in reads_, in order of
// arrival. All of it runs in the test's own thread, so nothing arrives unless a wait runs the
// event loop.
class KissClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Port 0 lets the system pick a free port. The server must listen before makeClient, which
        // reads the chosen port from it.
        ASSERT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        makeClient(RecordStore::kDefaultCapacity);
    }

    // A session whose subscriber keeps the records in a store of the given capacity.
    void makeClient(int capacity, const Clock* clock = nullptr) {
        // The old session goes first, and its connections with it, so its callback can no longer
        // reach the store replaced on the next line. A test may therefore call this again for
        // another capacity or clock, as long as it does so before connecting.
        session_.reset();
        store_ = std::make_unique<RecordStore>(capacity);
        session_ = std::make_unique<LiveSession>(dir_.path(), clock ? *clock : clock_);
        client_ = &session_->client();
        client_->setServer("127.0.0.1", server_.serverPort());
        QObject::connect(session_.get(), &LiveSession::batchReceived, [this](const LiveBatch& b) {
            Read r{b.bytesRead, b.utcMs, static_cast<int>(b.frames.size()),
                   static_cast<int>(b.records.size()), b.overLong, b.log, b.addresses};
            for (const LiveFrame& f : b.frames) {
                EXPECT_GT(f.body.size(), 9u);
                // Only a body of exactly 142 bytes, counted without the command byte, is decoded
                // as a beacon. Bodies of 9 bytes or fewer must not appear in a batch at all.
                EXPECT_EQ(f.record.has_value(), f.body.size() == 142);
            }
            for (const TelemetryRecord& record : b.records) {
                // A full store gives a null slot and the record is skipped here, though it still
                // counts in Read::records.
                if (TelemetryRecord* slot = store_->append()) {
                    *slot = record;
                }
            }
            reads_.push_back(r);
            bytesRead_ += r.bytesRead;
        });
        QObject::connect(client_, &KissClient::reconnectScheduled,
                         [this](int ms) { delays_.push_back(ms); });
    }

    // Connects the client and takes the server's side of the connection.
    QTcpSocket* accept() {
        if (!WaitFor([&] { return server_.hasPendingConnections(); })) {
            return nullptr;
        }
        QTcpSocket* peer = server_.nextPendingConnection();
        // The server can see the connection before the client has noticed it, so this waits for
        // the client's side too. Tests then start from the Connected state.
        WaitFor([&] { return client_->state() == KissClient::State::Connected; });
        return peer;
    }
    // The connect call does not wait for the outcome; accept runs the event loop until both sides
    // are up. After a reconnect, tests call accept alone, because the client dials by itself.
    QTcpSocket* connectClient() {
        client_->connectToServer();
        return accept();
    }

    // One write from the server, and the wait until the client has read all of it.
    void send(QTcpSocket* peer, const Bytes& bytes) {
        peer->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        // Both totals run over the whole test and over all connections, so the wait below ends
        // only when everything written so far has been read. Waiting after each write is also what
        // keeps two writes from being read as one.
        sent_ += static_cast<qint64>(bytes.size());
        ASSERT_TRUE(WaitFor([&] { return bytesRead_ == sent_; }))
            << bytesRead_ << " of " << sent_ << " bytes read";
    }

    std::vector<int> tags() const {
        std::vector<int> t;
        // Records are numbered from 1 in the store, unlike the vector being filled.
        for (int n = 1; n <= store_->count(); ++n) {
            t.push_back(static_cast<int>(store_->record(n).Value[0]));
        }
        return t;
    }
    QString dayFile(const char* date) const { return dir_.filePath(QString(date) + "_xw3.kss"); }

    // The log files imported as the window would: the same records, in the same order, each
    // with the time it had live.
    void expectImportGivesTheLiveRecords(const std::vector<std::string>& files) {
        RecordStore imported;
        const ImportSummary summary = ImportWorkList(imported, files, InputKind::Kiss);
        // Any problem the import reports fails the check, even if the records themselves would
        // match.
        ASSERT_TRUE(summary.problems.empty());
        ASSERT_EQ(imported.count(), store_->count());
        for (int n = 1; n <= imported.count(); ++n) {
            SCOPED_TRACE(n);
            const TelemetryRecord& live = store_->record(n);
            const TelemetryRecord& back = imported.record(n);
            EXPECT_EQ(Values(back), Values(live));
            EXPECT_EQ(back.ObcTime, live.ObcTime);
            ASSERT_TRUE(live.RxUtcMs.has_value());
            EXPECT_EQ(back.RxUtcMs, live.RxUtcMs);
            // The import takes the time from the log's stamp, which ends in " UTC", while the live
            // text has no zone.
            EXPECT_EQ(back.RxTime, live.RxTime + " UTC");
        }
    }

    struct Read {
        qint64 bytesRead;
        std::int64_t utcMs;
        int frames;
        int records;
        int overLong;
        // Empty if the read had no frame to log, which differs from a result with ok false, where
        // writing was tried and failed.
        std::optional<DayLogResult> log;
        std::string addresses;
    };

    QTemporaryDir dir_;
    FakeClock clock_;
    QTcpServer server_;
    std::unique_ptr<RecordStore> store_;
    std::unique_ptr<LiveSession> session_;
    // Belongs to session_ and is set anew by makeClient, so a pointer kept from before that call
    // is stale.
    KissClient* client_ = nullptr;
    std::vector<Read> reads_;
    std::vector<int> delays_;
    qint64 bytesRead_ = 0;
    qint64 sent_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Frames on the wire, and what is decoded and logged

struct WireCase {
    const char* name;
    // Each is one write of the server and so one read of the client.
    std::vector<Bytes> writes;
    // Channel 0 of the records decoded, in order.
    std::vector<int> tags;
    // Per write, the frames its read logs, as FEND, raw bytes, FEND.
    std::vector<std::vector<Bytes>> logged;
    // The frames dropped as too long, summed over all writes of the case.
    int overLong = 0;
};

// GoogleTest finds this overload by the argument's type and prints the case's name instead of
// dumping its bytes.
void PrintTo(const WireCase& c, std::ostream* os) {
    *os << c.name;
}

class KissClientWire : public KissClientTest, public ::testing::WithParamInterface<WireCase> {};

TEST_P(KissClientWire, DecodesEveryCompleteFrameAndLogsItAsReceived) {
    const WireCase& c = GetParam();
    // Both lists are read with the same index below, so they must be equally long.
    ASSERT_EQ(c.logged.size(), c.writes.size());
    QTcpSocket* peer = connectClient();
    ASSERT_NE(peer, nullptr);
    for (const Bytes& w : c.writes) {
        send(peer, w);
    }

    // The checks that follow match read i with write i, which makes sense only if the writes were
    // neither merged nor split on the way.
    ASSERT_EQ(reads_.size(), c.writes.size()) << "a write was not read in one piece";
    EXPECT_EQ(tags(), c.tags);
    Bytes expectedLog;
    int overLong = 0;
    for (std::size_t i = 0; i < reads_.size(); ++i) {
        SCOPED_TRACE(i);
        const Read& r = reads_[i];
        EXPECT_EQ(r.bytesRead, static_cast<qint64>(c.writes[i].size()));
        overLong += r.overLong;
        ASSERT_EQ(r.log.has_value(), !c.logged[i].empty());
        if (!r.log) {
            EXPECT_EQ(r.frames, 0);
            continue;
        }
        EXPECT_TRUE(r.log->ok) << r.log->error.toStdString();
        EXPECT_EQ(r.frames, static_cast<int>(c.logged[i].size()));
        // A read gets one timestamp ahead of all its frames, not one per frame. Twenty frames in
        // one write thus add one stamp and twenty frames to the log.
        const Bytes block = Concat({TextTimestamp(std::string(kNoonText) + " UTC")});
        expectedLog.insert(expectedLog.end(), block.begin(), block.end());
        qint64 frameBytes = 0;
        for (const Bytes& f : c.logged[i]) {
            expectedLog.insert(expectedLog.end(), f.begin(), f.end());
            frameBytes += static_cast<qint64>(f.size());
        }
        // The reported size counts the frames with their FENDs but leaves out the timestamp ahead
        // of them.
        EXPECT_EQ(r.log->frameBytes, frameBytes);
        EXPECT_EQ(r.log->path, dayFile("2022-01-20"));
    }
    EXPECT_EQ(overLong, c.overLong);
    for (int n = 1; n <= store_->count(); ++n) {
        EXPECT_EQ(store_->record(n).RxTime, kNoonText);
        EXPECT_EQ(store_->record(n).RxUtcMs, kNoon);
    }

    if (expectedLog.empty()) {
        // Reads that log nothing must not even create the day's file.
        EXPECT_FALSE(QFile::exists(dayFile("2022-01-20")));
    } else {
        EXPECT_EQ(ReadFile(dayFile("2022-01-20")), expectedLog);
        expectImportGivesTheLiveRecords({dayFile("2022-01-20").toStdString()});
    }
    EXPECT_EQ(peer->bytesAvailable(), 0) << "the client never writes to the server";
}

std::vector<Bytes> ByteByByte(const Bytes& b) {
    std::vector<Bytes> out;
    for (const std::uint8_t x : b) {
        out.push_back({x});
    }
    return out;
}

std::vector<Bytes> Frames(int first, int count) {
    std::vector<Bytes> out;
    for (int t = first; t < first + count; ++t) {
        out.push_back(KissFrame(TaggedBeacon(static_cast<std::uint8_t>(t))));
    }
    return out;
}

Bytes Joined(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

std::vector<WireCase> WireCases() {
    const Bytes f1 = KissFrame(TaggedBeacon(1));
    const Bytes f2 = KissFrame(TaggedBeacon(2));
    const Bytes f3 = KissFrame(TaggedBeacon(3));
    // The entry {36, 5} gives this beacon its tag 5. The others put FEND and FESC bytes into the
    // body, so the frame on the wire is longer than that of a plain beacon.
    const Bytes escaped =
        KissFrame(Beacon({{36, 5}, {1, 0xC0}, {70, 0xDB}, {71, 0xC0}, {142, 0xDB}}));
    // These two lie on either side of the lower bound: a body of 9 bytes is ignored, one of 10 is
    // logged although it is no beacon.
    const Bytes body9 = KissFrame(Bytes(9, 0x41));
    const Bytes body10 = KissFrame(Bytes(10, 0x41));
    const Bytes longest = KissFrame(Bytes(4095, 0x55)); // 4096 with the command byte
    const Bytes tooLong = KissFrame(Bytes(4096, 0x55));
    // Doubles in size on the wire, as each C0 is sent as two bytes. It is too long by its 4097
    // unescaped bytes, just like the unescaped variant.
    const Bytes tooLongEscaped = KissFrame(Bytes(4096, 0xC0));
    // Two frames that share the FEND between them, logged each with its own pair of FENDs.
    const Bytes shared = Concat({Slice(f1, 0, f1.size() - 1), Slice(f2, 0, f2.size())});
    const std::vector<Bytes> twenty = Frames(10, 20);

    // Frames with the command byte of a timestamp record, and a time in their bodies.
    const std::string stamp = "1999-12-31 23:59:59.999 UTC";
    const Bytes stampText(stamp.begin(), stamp.end());
    Bytes stampBeacon = TaggedBeacon(7);
    // Overwrites the first 27 bytes of the beacon. The tag lies behind them, so the frame must
    // still decode as 7.
    std::copy(stamp.begin(), stamp.end(), stampBeacon.begin());

    std::vector<Bytes> splitWrites = ByteByByte(f3);
    std::vector<std::vector<Bytes>> splitLogged(splitWrites.size());
    // Only the write with the closing FEND completes the frame; the reads before it log nothing.
    splitLogged.back() = {f3};

    // Command bytes such as 10 and FF reach the log unchanged, but 09 is replaced by the data
    // command that KissFrame uses by default. A received frame left with 09 would look like a
    // timestamp record when the log is imported, and could shift the time of the records after it.
    return {
        {"OneFramePerWrite", {f1, f2, f3}, {1, 2, 3}, {{f1}, {f2}, {f3}}},
        {"FrameSplitByteByByte", splitWrites, {3}, splitLogged},
        {"ManyFramesInOneWrite",
         {Joined(twenty)},
         [] {
             std::vector<int> t;
             for (int i = 10; i < 30; ++i) {
                 t.push_back(i);
             }
             return t;
         }(),
         {twenty}},
        {"FramesSharingAFend", {shared}, {1, 2}, {{f1, f2}}},
        {"FrameSplitBetweenOthers",
         {Concat({f1, Slice(f2, 0, 70)}), Concat({Slice(f2, 70, f2.size()), f3})},
         {1, 2, 3},
         {{f1}, {f2, f3}}},
        {"EscapedFendAndFescInTheBody", {escaped}, {5}, {{escaped}}},
        {"AnyCommandByte",
         {KissFrame(TaggedBeacon(1), 0x10), KissFrame(TaggedBeacon(2), 0xFF)},
         {1, 2},
         {{KissFrame(TaggedBeacon(1), 0x10)}, {KissFrame(TaggedBeacon(2), 0xFF)}}},
        {"Command09FramesAreLoggedAsDataFrames",
         {Concat({KissFrame(stampText, 0x09), f1}), KissFrame(stampBeacon, 0x09)},
         {1, 7},
         {{KissFrame(stampText), f1}, {KissFrame(stampBeacon)}}},
        {"GarbageBeforeTheFirstFend",
         // A whole beacon with its command byte, but no FEND ahead of it.
         {Concat({{0x00}, TaggedBeacon(6)}), Concat({{0xC0}, f1})},
         {1},
         {{}, {f1}}},
        {"ShortFramesAreNeitherStampedNorLogged",
         {body9, {0xC0, 0xC0, 0xC0}, body10},
         {},
         {{}, {}, {body10}}},
        {"OnlyShortFramesLeaveNoLog", {body9, Concat({body9, KissFrame({0x01})})}, {}, {{}, {}}},
        {"OverLongFramesAreDroppedWhole",
         {tooLong, longest, Concat({f1, tooLongEscaped, f2})},
         {1, 2},
         {{}, {longest}, {f1, f2}},
         2},
    };
}

// GoogleTest allows only letters, digits and underscores in these names, so a case's name must not
// contain spaces.
INSTANTIATE_TEST_SUITE_P(Cases, KissClientWire, ::testing::ValuesIn(WireCases()),
                         [](const auto& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------------------------
// Connections

TEST_F(KissClientTest, ADisconnectInTheMiddleOfAFrameLosesOnlyThatFrame) {
    client_->setReconnect(true);
    // The first delay is 10 ms and the upper bound 40 ms, short enough for the test to see the
    // reconnection quickly.
    client_->setReconnectDelays(std::chrono::milliseconds(10), std::chrono::milliseconds(40));
    const Bytes f1 = KissFrame(TaggedBeacon(1));
    const Bytes f2 = KissFrame(TaggedBeacon(2));
    const Bytes f3 = KissFrame(TaggedBeacon(3));

    QTcpSocket* first = connectClient();
    ASSERT_NE(first, nullptr);
    send(first, Concat({f1, Slice(f2, 0, 100)}));
    first->disconnectFromHost();
    QTcpSocket* second = accept();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(delays_, std::vector<int>{10});
    // The rest of frame 2 must not join its head from the lost connection.
    send(second, Concat({Slice(f2, 100, f2.size()), f3}));

    // Had the head of frame 2 survived the reconnect, its tail would have completed it and the
    // tags would be 1, 2, 3. The tail alone counts as noise before a first FEND, and its own last
    // byte is that FEND.
    EXPECT_EQ(tags(), (std::vector<int>{1, 3}));
    const std::string stamp = std::string(kNoonText) + " UTC";
    EXPECT_EQ(ReadFile(dayFile("2022-01-20")),
              Concat({TextTimestamp(stamp), f1, TextTimestamp(stamp), f3}));
    expectImportGivesTheLiveRecords({dayFile("2022-01-20").toStdString()});
}

TEST_F(KissClientTest, WithoutReconnectALostConnectionShowsThePeerClosing) {
    QTcpSocket* peer = connectClient();
    ASSERT_NE(peer, nullptr);
    QString reason;
    QObject::connect(client_, &KissClient::connectionError,
                     [&](const QString& text) { reason = text; });
    // The client's socket is a child object of the client, which lets the test wait for the socket
    // itself to finish closing before it looks at the client's state.
    auto* socket = client_->findChild<QTcpSocket*>();
    ASSERT_NE(socket, nullptr);
    peer->disconnectFromHost();
    ASSERT_TRUE(WaitFor([&] { return socket->state() == QAbstractSocket::UnconnectedState; }));

    EXPECT_EQ(client_->state(), KissClient::State::PeerClosed);
    EXPECT_NE(reason, "");
    EXPECT_TRUE(delays_.empty());
    client_->close();
    EXPECT_EQ(client_->state(), KissClient::State::Closed);
}

TEST_F(KissClientTest, AFailedConnectionShowsErrorUntilClosed) {
    // The port must be read before the close, since a server that is not listening reports 0.
    // Nothing listens there afterwards, so the connection is refused.
    const quint16 port = server_.serverPort();
    server_.close();
    QString reason;
    QObject::connect(client_, &KissClient::connectionError,
                     [&](const QString& text) { reason = text; });
    std::vector<KissClient::State> states;
    QObject::connect(client_, &KissClient::stateChanged,
                     [&](KissClient::State s) { states.push_back(s); });

    client_->setServer("127.0.0.1", port);
    client_->connectToServer();
    ASSERT_TRUE(WaitFor([&] { return client_->state() == KissClient::State::Failed; }));
    EXPECT_NE(reason, "");
    EXPECT_EQ(client_->errorText(), reason);
    EXPECT_TRUE(delays_.empty()) << "no reconnection unless asked for";
    client_->close();
    EXPECT_EQ(client_->state(), KissClient::State::Closed);
    const auto connecting =
        std::find(states.begin(), states.end(), KissClient::State::Connecting);
    // Searches for Failed only from Connecting onwards, which checks their order but allows other
    // states between them. If Connecting is absent, the range is empty and the check fails.
    EXPECT_NE(std::find(connecting, states.end(), KissClient::State::Failed), states.end());
    EXPECT_EQ(states.back(), KissClient::State::Closed);
}

TEST_F(KissClientTest, ReconnectsWithADoublingBackOffUntilClosed) {
    const quint16 port = server_.serverPort();
    server_.close();
    client_->setReconnect(true);
    client_->setReconnectDelays(std::chrono::milliseconds(5), std::chrono::milliseconds(40));
    client_->setServer("127.0.0.1", port);
    client_->connectToServer();
    ASSERT_TRUE(WaitFor([&] { return delays_.size() >= 6; }));
    // Compares just the first six delays, as more may have come in before the wait ended. They
    // double from 5 up to the bound of 40 and then stay there.
    EXPECT_EQ(std::vector<int>(delays_.begin(), delays_.begin() + 6),
              (std::vector<int>{5, 10, 20, 40, 40, 40}));

    // A server that comes up is found by the next attempt, and a success resets the back-off.
    ASSERT_TRUE(server_.listen(QHostAddress::LocalHost, port));
    QTcpSocket* peer = accept();
    ASSERT_NE(peer, nullptr);
    // Forgets the delays of the failed attempts, so that the next entry must come from the
    // disconnect below. It has to be 5 again, not 40.
    delays_.clear();
    peer->disconnectFromHost();
    ASSERT_TRUE(WaitFor([&] { return !delays_.empty(); }));
    EXPECT_EQ(delays_.front(), 5);
    // Lets the client reconnect first, so that close is tested on a live connection and not during
    // a back-off.
    peer = accept();
    ASSERT_NE(peer, nullptr);

    client_->close();
    EXPECT_EQ(client_->state(), KissClient::State::Closed);
    delays_.clear();
    peer->disconnectFromHost();
    // Much longer than the largest delay of 40 ms, so a reconnection still scheduled would show up
    // in this time.
    Idle(200);
    EXPECT_TRUE(delays_.empty());
    EXPECT_FALSE(server_.hasPendingConnections()) << "no attempt after close";
}

TEST_F(KissClientTest, KeepAliveIsOnOnceConnected) {
    ASSERT_NE(connectClient(), nullptr);
    auto* socket = client_->findChild<QTcpSocket*>();
    ASSERT_NE(socket, nullptr);
    int on = 0;
    socklen_t size = sizeof on;
    // Asks the operating system through the socket's descriptor, so the check covers the option
    // actually in force.
    ASSERT_EQ(getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_KEEPALIVE,
                         &on, &size),
              0);
    EXPECT_EQ(on, 1);
}

// ---------------------------------------------------------------------------------------------
// The day's log

TEST_F(KissClientTest, TheFirstFrameAfterMidnightGoesToTheNewDaysFile) {
    QTcpSocket* peer = connectClient();
    ASSERT_NE(peer, nullptr);
    clock_.ms = 1642723199999; // 2022-01-20 23:59:59.999 UTC
    send(peer, KissFrame(TaggedBeacon(1)));
    // One millisecond later is 1642723200000, the first instant of 2022-01-21 UTC.
    clock_.ms += 1;
    send(peer, KissFrame(TaggedBeacon(2)));

    ASSERT_EQ(store_->count(), 2);
    EXPECT_EQ(store_->record(1).RxTime, "2022-01-20 23:59:59.999");
    EXPECT_EQ(store_->record(2).RxTime, "2022-01-21 00:00:00.000");
    EXPECT_EQ(ReadFile(dayFile("2022-01-20")),
              Concat({TextTimestamp("2022-01-20 23:59:59.999 UTC"), KissFrame(TaggedBeacon(1))}));
    EXPECT_EQ(ReadFile(dayFile("2022-01-21")),
              Concat({TextTimestamp("2022-01-21 00:00:00.000 UTC"), KissFrame(TaggedBeacon(2))}));
    // The files are given newest first on purpose: the import has to bring the records into the
    // order they had live.
    expectImportGivesTheLiveRecords(
        {dayFile("2022-01-21").toStdString(), dayFile("2022-01-20").toStdString()});
}

TEST_F(KissClientTest, ALogThatCannotBeWrittenKeepsTheRecordAndTheNextReadWritesBothFrames) {
    QTcpSocket* peer = connectClient();
    ASSERT_NE(peer, nullptr);
    const QString day = dayFile("2022-01-20");
    // A directory with the log file's name makes opening the file for writing fail, even for a
    // user whom file permissions would not stop.
    ASSERT_TRUE(QDir().mkdir(day));
    send(peer, KissFrame(TaggedBeacon(1)));
    ASSERT_EQ(reads_.size(), 1u);
    ASSERT_TRUE(reads_[0].log.has_value());
    EXPECT_FALSE(reads_[0].log->ok);
    EXPECT_EQ(reads_[0].log->path, day);
    EXPECT_NE(reads_[0].log->error, "");

    ASSERT_TRUE(QDir().rmdir(day));
    send(peer, KissFrame(TaggedBeacon(2)));
    ASSERT_EQ(reads_.size(), 2u);
    ASSERT_TRUE(reads_[1].log.has_value());
    EXPECT_TRUE(reads_[1].log->ok);
    EXPECT_EQ(tags(), (std::vector<int>{1, 2}));
    // The count covers the frame left over from the failed write, not the one that came with this
    // read.
    EXPECT_EQ(reads_[1].log->resumedFrames, 1);
    // The waiting frame keeps its own stamp ahead of it, so the two reads stay two blocks even
    // though one write brought both.
    EXPECT_EQ(ReadFile(day),
              Concat({TextTimestamp(std::string(kNoonText) + " UTC"), KissFrame(TaggedBeacon(1)),
                      TextTimestamp(std::string(kNoonText) + " UTC"), KissFrame(TaggedBeacon(2))}));
}

TEST_F(KissClientTest, FramesWaitingForTheLogAreWrittenByTheRetryWithoutANewRead) {
    std::vector<DayLogResult> retries;
    QObject::connect(session_.get(), &LiveSession::logRetried,
                     [&](const DayLogResult& r) { retries.push_back(r); });
    QTcpSocket* peer = connectClient();
    ASSERT_NE(peer, nullptr);
    const QString day = dayFile("2022-01-20");
    ASSERT_TRUE(QDir().mkdir(day));
    send(peer, KissFrame(TaggedBeacon(1)));
    EXPECT_TRUE(session_->logRetryPending());

    // Moves the clock so that a wrongly stamped frame would show: with the time of the retry it
    // would carry 12:32:15.123 instead of 12:32:10.123.
    clock_.ms += 5000;
    session_->retryLog();
    ASSERT_EQ(retries.size(), 1u);
    EXPECT_FALSE(retries[0].ok);
    // A failed retry keeps the frame waiting and stays due for another attempt.
    EXPECT_EQ(retries[0].waitingFrames, 1);
    EXPECT_TRUE(session_->logRetryPending());

    ASSERT_TRUE(QDir().rmdir(day));
    // The timer's own retry, made quick.
    session_->setLogRetryInterval(std::chrono::milliseconds(1));
    // The wait runs the event loop, so this second result comes from the session's timer and not
    // from a direct call.
    ASSERT_TRUE(WaitFor([&] { return retries.size() == 2; }));
    EXPECT_TRUE(retries[1].ok);
    EXPECT_EQ(DayLogStatusText(retries[1]), "resumed, 1 waiting frame written");
    EXPECT_FALSE(session_->logRetryPending()) << "nothing waits, so no retry is due";
    // Written with the time of its read, not of the retry.
    EXPECT_EQ(ReadFile(day),
              Concat({TextTimestamp(std::string(kNoonText) + " UTC"), KissFrame(TaggedBeacon(1))}));
}

TEST_F(KissClientTest, ABeaconThatASubscribersFullStoreCannotTakeIsStillLogged) {
    // Replaces the session from SetUp by one whose subscriber has room for a single record. The
    // batch still carries both, and the log does not depend on what the subscriber could keep.
    makeClient(1);
    QTcpSocket* peer = connectClient();
    ASSERT_NE(peer, nullptr);
    const Bytes frames = Concat({KissFrame(TaggedBeacon(1)), KissFrame(TaggedBeacon(2))});
    send(peer, frames);
    ASSERT_EQ(reads_.size(), 1u);
    EXPECT_EQ(reads_[0].records, 2);
    EXPECT_EQ(tags(), std::vector<int>{1});
    EXPECT_EQ(ReadFile(dayFile("2022-01-20")),
              Concat({TextTimestamp(std::string(kNoonText) + " UTC"), frames}));
}

TEST_F(KissClientTest, WithAStoreBeaconsGoStraightIntoItAndTheBatchCarriesOnlyTheRest) {
    makeClient(2);
    // From here the session fills the same store that the fixture's subscriber appends to. The
    // store holds two records, so beacons 1 and 2 go in directly; 3 and 4 are handed on, and the
    // subscriber finds no room for them either.
    session_->setRecordStore(store_.get());
    std::vector<int> stored;
    std::vector<int> handedOn;
    std::vector<std::size_t> places;
    QObject::connect(session_.get(), &LiveSession::batchReceived, [&](const LiveBatch& b) {
        stored.push_back(b.stored);
        for (const TelemetryRecord& record : b.records) {
            handedOn.push_back(static_cast<int>(record.Value[0]));
        }
        for (const LiveFrame& f : b.frames) {
            if (f.record) {
                places.push_back(*f.record);
            }
        }
    });
    QTcpSocket* peer = connectClient();
    ASSERT_NE(peer, nullptr);
    send(peer, Concat({KissFrame(TaggedBeacon(1)), KissFrame(Bytes(20, 0x11)),
                       KissFrame(TaggedBeacon(2)), KissFrame(TaggedBeacon(3))}));
    send(peer, KissFrame(TaggedBeacon(4)));
    session_->setRecordStore(nullptr);
    // With the session's store taken away and the records cleared, beacon 5 travels in the batch
    // and the subscriber has room for it.
    store_->reset();
    send(peer, KissFrame(TaggedBeacon(5)));

    ASSERT_EQ(reads_.size(), 3u);
    EXPECT_EQ(stored, (std::vector<int>{2, 0, 0}));
    EXPECT_EQ(handedOn, (std::vector<int>{3, 4, 5})) << "what the full store or no store left";
    // The index counts the beacons of one batch, with those stored directly first. In the first
    // read 0 and 1 are in the store, and 2 is the first entry of records, that is 2 minus the 2
    // stored. The plain frame has no index.
    EXPECT_EQ(places, (std::vector<std::size_t>{0, 1, 2, 0, 0}));
    EXPECT_EQ(tags(), std::vector<int>{5}) << "the subscriber stored the last one itself";
    EXPECT_EQ(reads_[0].addresses, reads_[2].addresses);
}

// Resident memory of this process in kB, from the kernel's own count.
long ResidentKilobytes() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            // Cuts off the label of six characters, then the padding, then the unit: "VmRSS:
            // 5120 kB" gives 5120.
            return line.mid(6).trimmed().split(' ').front().toLong();
        }
    }
    return -1;
}

TEST_F(KissClientTest, AnEndlessStreamWithoutFendKeepsMemoryBoundedAndResynchronises) {
    QTcpSocket* peer = connectClient();
    ASSERT_NE(peer, nullptr);
    // This FEND opens a frame, so the noise that follows counts as one frame without an end.
    // Without it the noise would be discarded as bytes ahead of the first FEND, and nothing would
    // be counted as over-long.
    send(peer, Bytes{0xC0});
    const long before = ResidentKilobytes();
    const Bytes noise(1 << 20, 0x55);
    for (int mb = 0; mb < 100; ++mb) {
        // Each megabyte is read before the next is written, so unsent data does not pile up on the
        // server's side and distort the memory reading.
        send(peer, noise);
    }
    const long after = ResidentKilobytes();
    // The opening FEND of this beacon ends the noise, and from there the client is in step again.
    send(peer, KissFrame(TaggedBeacon(9)));
    EXPECT_EQ(tags(), std::vector<int>{9});
    int overLong = 0;
    for (const Read& r : reads_) {
        overLong += r.overLong;
    }
    EXPECT_EQ(overLong, 1) << "the noise is one over-long frame, dropped whole";
#ifndef __SANITIZE_ADDRESS__
    // AddressSanitizer holds freed blocks back on purpose, so only a plain build can tell.
    ASSERT_GT(before, 0);
    EXPECT_LT(after - before, 32 * 1024) << "100 MB went through; memory must not follow";
#else
    (void)before;
    (void)after;
#endif
    // The stamp takes 27 characters, a command byte and two FENDs, 30 in all. The beacon takes 142
    // bytes, a command byte and two FENDs, 145 in all.
    EXPECT_EQ(ReadFile(dayFile("2022-01-20")).size(), 30u + 145u) << "only the beacon is logged";
}

TEST_F(KissClientTest, AServerThatNeverSendsStaysConnectedAndLogsNothing) {
    QTcpSocket* peer = connectClient();
    ASSERT_NE(peer, nullptr);
    Idle(300);
    EXPECT_EQ(client_->state(), KissClient::State::Connected);
    EXPECT_TRUE(reads_.empty());
    EXPECT_FALSE(QFile::exists(dayFile("2022-01-20")));
}

// ---------------------------------------------------------------------------------------------
// One clock reading per read

TEST_F(KissClientTest, EveryFrameOfAReadTakesTheReadsOneClockReadingInTheLogToo) {
    test::FakeClock ticking;
    ticking.ms = 1642723199990; // the reading after the next crosses midnight UTC
    // Two steps of 5 ms lead from the start value to 1642723200000, which is midnight. If each
    // frame took its own reading, the three frames of the first read would get different times.
    ticking.step = 5;
    makeClient(RecordStore::kDefaultCapacity, &ticking);
    QTcpSocket* peer = connectClient();
    ASSERT_NE(peer, nullptr);
    send(peer, Concat({KissFrame(TaggedBeacon(1)), KissFrame(Bytes(20, 0x11)),
                       KissFrame(TaggedBeacon(2))}));
    send(peer, KissFrame(TaggedBeacon(3)));
    send(peer, KissFrame(TaggedBeacon(4)));

    ASSERT_EQ(reads_.size(), 3u);
    ASSERT_EQ(store_->count(), 4);
    EXPECT_EQ(store_->record(1).RxUtcMs, reads_[0].utcMs);
    EXPECT_EQ(store_->record(2).RxUtcMs, reads_[0].utcMs) << "one reading for the whole read";
    EXPECT_EQ(store_->record(3).RxUtcMs, reads_[1].utcMs);
    EXPECT_EQ(store_->record(4).RxUtcMs, reads_[2].utcMs);
    EXPECT_LT(reads_[0].utcMs, reads_[1].utcMs);
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(store_->record(n).RxTime, UtcText(*store_->record(n).RxUtcMs));
    }
    // Each read's records and its log block are dated alike, also across midnight.
    for (const Read& r : reads_) {
        ASSERT_TRUE(r.log && r.log->ok);
        // The first ten characters of the time are its date, so each block must lie in the file of
        // the day on which its read took place.
        EXPECT_EQ(r.log->path, dayFile(UtcText(r.utcMs).substr(0, 10).c_str()));
    }
    std::vector<std::string> files;
    for (const QString& name : QDir(dir_.path()).entryList({"*_xw3.kss"}, QDir::Files)) {
        files.push_back(dir_.filePath(name).toStdString());
    }
    EXPECT_EQ(files.size(), 2u) << "the reads fall on both sides of midnight";
    expectImportGivesTheLiveRecords(files);
}

TEST_F(KissClientTest, ABatchCarriesTheAddressesOfItsLastBeacon) {
    QTcpSocket* peer = connectClient();
    ASSERT_NE(peer, nullptr);
    Bytes other = TaggedBeacon(2);
    other[7] = 0x84; // a different source call
    // The last beacon decides, not the last frame: the 20-byte frame behind it is no beacon and
    // must not clear or replace the addresses.
    send(peer, Concat({KissFrame(TaggedBeacon(1)), KissFrame(other), KissFrame(Bytes(20, 1))}));
    send(peer, KissFrame(Bytes(20, 1)));
    ASSERT_EQ(reads_.size(), 2u);
    EXPECT_EQ(reads_[0].addresses, BeaconAddresses(other));
    EXPECT_NE(reads_[0].addresses, BeaconAddresses(TaggedBeacon(1)));
    EXPECT_EQ(reads_[1].addresses, "") << "a read without beacons names none";
}

} // namespace
} // namespace orvanta
