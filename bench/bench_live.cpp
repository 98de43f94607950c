// Live reception under load: 10000 beacons sent over loopback as fast as it goes, in writes of
// random sizes, must all arrive as records, and the day's log must import to the same records.
// Each record is also made into its CSV line, as orvanta-decode --listen writes it.
#include "core/beacon_decoder.h"
#include "export/csv_export.h"
#include "intake/file_import.h"
#include "intake/live_session.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using orvanta::RecordStore;

constexpr int kBeacons = 10000;

// Random bodies hold FEND and FESC often enough that many frames travel escaped.
std::vector<Bytes> MakeBeacons(std::mt19937& rng) {
    // The distribution draws int because the standard does not allow it to be instantiated for
    // 8-bit types; the range 0 to 255 makes the cast lossless.
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<Bytes> beacons(kBeacons, Bytes(orvanta::kBeaconLength));
    for (Bytes& b : beacons) {
        for (std::uint8_t& x : b) {
            x = static_cast<std::uint8_t>(byte(rng));
        }
    }
    return beacons;
}

// Frames each body as KISS does: kFend, the command byte 0x00 (data on port 0), the escaped body,
// kFend. A body byte equal to kFend becomes kFesc kTfend and one equal to kFesc becomes kFesc
// kTfesc, so a bare kFend on the wire can only be a frame boundary.
Bytes Wire(const std::vector<Bytes>& beacons) {
    Bytes out;
    for (const Bytes& body : beacons) {
        out.push_back(orvanta::kFend);
        out.push_back(0x00);
        for (const std::uint8_t b : body) {
            if (b == orvanta::kFend || b == orvanta::kFesc) {
                out.push_back(orvanta::kFesc);
                out.push_back(b == orvanta::kFend ? orvanta::kTfend : orvanta::kTfesc);
            } else {
                out.push_back(b);
            }
        }
        out.push_back(orvanta::kFend);
    }
    return out;
}

// Socket reads, deframing, decoding and log writes of the client's thread.
double ThreadCpuSeconds() {
    // This clock counts the calling thread alone, so the sender's work stays out of the figures.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Index of the first record that differs from the reference, or -1.
int FirstMismatch(const RecordStore& got, const RecordStore& reference) {
    // Counts are compared before contents: 9990 records against 10000 give 9991, the first number
    // that only one store has. Records are numbered from 1, which leaves -1 free to mean equal.
    if (got.count() != reference.count()) {
        return std::min(got.count(), reference.count()) + 1;
    }
    for (int n = 1; n <= got.count(); ++n) {
        const auto& a = got.record(n);
        const auto& b = reference.record(n);
        // Reception times are not compared, since the reference is decoded with an empty one.
        if (a.Value != b.Value || a.ObcTime != b.ObcTime || a.Ch32Text != b.Ch32Text) {
            return n;
        }
    }
    return -1;
}

// One run against a fresh client and log. readBufferSize 0 lets the client take whatever has
// arrived; a limit makes it read in pieces that cut frames at ever other places.
bool Pass(QCoreApplication& app, const char* label, const std::vector<Bytes>& beacons,
          const Bytes& wire, const RecordStore& reference, qint64 readBufferSize) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port is left at zero, so the system picks a free one; getsockname then reads it back for
    // the client to connect to.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("listen");
        return false;
    }

    // The sender has a thread of its own, so that it never waits for the client's event loop.
    std::size_t writes = 0;
    std::thread sender([&] {
        const int peer = ::accept(listener, nullptr, nullptr);
        if (peer < 0) {
            return;
        }
        // TCP_NODELAY stops the system from holding back small writes to merge them.
        const int one = 1;
        ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The fixed seed draws the same write sizes in both passes.
        std::mt19937 sizes(7);
        std::uniform_int_distribution<std::size_t> size(1, 2048);
        for (std::size_t at = 0; at < wire.size();) {
            const std::size_t n = std::min(size(sizes), wire.size() - at);
            // MSG_NOSIGNAL turns a connection closed by the client into an error return instead of
            // a SIGPIPE that would end the process. A send may also take fewer than n bytes, so
            // the position advances by what was really sent.
            const ssize_t sent = ::send(peer, wire.data() + at, n, MSG_NOSIGNAL);
            if (sent <= 0) {
                break;
            }
            ++writes;
            at += static_cast<std::size_t>(sent);
        }
        // Kept open until the client has gone: a close could race the last bytes.
        char c;
        // Blocks until the client closes its end, as no data is expected in this direction.
        [[maybe_unused]] const ssize_t r = ::recv(peer, &c, 1, 0);
        ::close(peer);
    });

    QTemporaryDir logDir;
    // The window's way: the session's records into a store.
    RecordStore live;
    orvanta::LiveSession session(logDir.path());
    session.setRecordStore(&live);
    orvanta::KissClient& client = session.client();
    client.setServer("127.0.0.1", ntohs(address.sin_port));
    if (readBufferSize > 0) {
        // With a limit set, Qt's socket buffers at most that many bytes, so a large arrival is
        // handed over in several reads.
        client.findChild<QTcpSocket*>()->setReadBufferSize(readBufferSize);
    }

    QElapsedTimer clock;
    qint64 lastNs = 0;
    int reads = 0;
    qint64 bytes = 0;
    qint64 largestRead = 0;
    bool logOk = true;
    std::string lines;
    double linesCpu = 0;
    QObject::connect(
        &session, &orvanta::LiveSession::batchReceived, [&](const orvanta::LiveBatch& r) {
            // Taken before the checks and the CSV work, so that these do not count towards the
            // arrival time of the last batch.
            const qint64 now = clock.nsecsElapsed();
            ++reads;
            bytes += r.bytesRead;
            largestRead = std::max(largestRead, r.bytesRead);
            // One failed log write keeps this false for the rest of the run; a batch without a log
            // result counts as good.
            logOk = logOk && (!r.log || r.log->ok);
            for (const orvanta::TelemetryRecord& record : r.records) {
                if (orvanta::TelemetryRecord* slot = live.append()) {
                    *slot = record;
                }
            }
            const double linesStart = ThreadCpuSeconds();
            // Only the current batch's lines are kept, so the text does not grow over the run.
            lines.clear();
            // Takes the newest r.stored records: with 500 in the store and 20 of them new, records
            // 481 to 500.
            for (int n = live.count() - r.stored + 1; n <= live.count(); ++n) {
                orvanta::AppendCsvRecord(lines, live.record(n), '.');
            }
            for (const orvanta::TelemetryRecord& record : r.records) {
                orvanta::AppendCsvRecord(lines, record, '.');
            }
            linesCpu += ThreadCpuSeconds() - linesStart;
            // Either condition ends the run. The byte count matters when frames were lost: the
            // record count would never be reached, and the run would sit until the timeout instead
            // of reporting the mismatch.
            if (live.count() == kBeacons || bytes == static_cast<qint64>(wire.size())) {
                lastNs = now;
                app.quit();
            }
        });
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &app, [&] {
        // The exit code 2 comes back from app.exec() and fails the pass, though the report is
        // still printed.
        std::fprintf(stderr, "timed out\n");
        app.exit(2);
    });
    timeout.start(120000);
    // Started before connecting, so the time to the last frame includes the connection itself.
    clock.start();
    const double cpuStart = ThreadCpuSeconds();
    client.connectToServer();
    const int loop = app.exec();
    const double cpu = ThreadCpuSeconds() - cpuStart;
    // The client must close before the join: the sender waits in recv until the connection ends,
    // so the other order would hang.
    client.close();
    sender.join();
    ::close(listener);

    std::vector<std::string> logs;
    for (const QString& name : QDir(logDir.path()).entryList({"*_xw3.kss"}, QDir::Files)) {
        logs.push_back(logDir.filePath(name).toStdString());
    }
    RecordStore imported;
    QElapsedTimer importClock;
    importClock.start();
    // Reads the session's own log back through the file import, which checks that what was logged
    // holds the same records as what was received live.
    orvanta::ImportWorkList(imported, logs, orvanta::InputKind::Kiss);
    const double importMs = static_cast<double>(importClock.nsecsElapsed()) / 1e6;

    // After a timeout lastNs is still 0, which is why the frame rate below guards against dividing
    // by zero.
    const double seconds = static_cast<double>(lastNs) / 1e9;
    const int liveMismatch = FirstMismatch(live, reference);
    const int importMismatch = FirstMismatch(imported, reference);
    std::printf("%s\n", label);
    std::printf("  beacons sent          %zu in %zu bytes, %zu writes of 1..2048 bytes\n",
                beacons.size(), wire.size(), writes);
    std::printf("  reads                 %d, %.0f bytes on average, largest %lld\n", reads,
                reads > 0 ? static_cast<double>(bytes) / reads : 0.0,
                static_cast<long long>(largestRead));
    std::printf("  records live          %d (%s)\n", live.count(),
                liveMismatch < 0 ? "all equal to the beacons sent" : "MISMATCH");
    std::printf("  records from the log  %d (%s), imported in %.1f ms\n", imported.count(),
                importMismatch < 0 ? "all equal to the beacons sent" : "MISMATCH", importMs);
    std::printf("  log writes            %s\n", logOk ? "all good" : "FAILED");
    std::printf("  connect to last frame %.3f s, %.0f frames/s\n", seconds,
                seconds > 0 ? kBeacons / seconds : 0.0);
    std::printf("  client thread's CPU   %.3f s, %.1f us per read, %.2f us per frame\n", cpu,
                reads > 0 ? cpu / reads * 1e6 : 0.0, cpu / kBeacons * 1e6);
    std::printf("  of that, CSV lines    %.2f us per frame\n", linesCpu / kBeacons * 1e6);
    if (liveMismatch >= 0) {
        std::printf("  first live mismatch at record %d\n", liveMismatch);
    }
    if (importMismatch >= 0) {
        std::printf("  first imported mismatch at record %d\n", importMismatch);
    }
    // Only correct records and log writes decide the result; the times are printed without a
    // limit.
    return loop == 0 && liveMismatch < 0 && importMismatch < 0 && logOk;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A fixed seed gives the same beacons, and so the same wire bytes, in every run.
    std::mt19937 rng(20220120);
    const std::vector<Bytes> beacons = MakeBeacons(rng);
    const Bytes wire = Wire(beacons);
    RecordStore reference;
    for (const Bytes& b : beacons) {
        orvanta::AppendBeacon(reference, b, {});
    }
    // Both passes run before the results are combined, so a failed first pass does not hide the
    // report of the second.
    const bool flood =
        Pass(app, "flood: the client reads whatever has arrived", beacons, wire, reference, 0);
    const bool pieces = Pass(app, "pieces: the client reads at most 1500 bytes at a time", beacons,
                             wire, reference, 1500);
    return flood && pieces ? 0 : 1;
}
