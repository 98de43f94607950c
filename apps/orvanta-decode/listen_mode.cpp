/*
 * Streams decoded telemetry from a network server as CSV until told to stop. The target text is
 * split into host and port, then a Qt event loop carries each batch from the session to the output
 * stream, while status and errors go to the error stream. A signal handler writes to a pipe whose
 * read end wakes that same loop, so a stop request and a failed write both leave through quit()
 * and reach the same closing count. The pipe sits at file scope because a handler is given no
 * context, so one StopSignals may live at a time.
 */
#include "listen_mode.h"

#include "decode_tool.h"
#include "export/csv_export.h"
#include "intake/live_session.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>

#include <charconv>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace orvanta {
namespace {

// -1 marks an end that is not open. A failed pipe2 leaves both values alone, and the destructor
// then has nothing to close.
int gStopPipe[2] = {-1, -1};

void OnStopSignal(int) {
    // Only async-signal-safe work here: the event loop reads the byte and ends.
    const char byte = 1;
    // The pipe is non-blocking, so a burst of signals that fills it makes this write fail instead
    // of hanging the handler. The result can be dropped: a full pipe already holds bytes that wake
    // the loop.
    [[maybe_unused]] const ssize_t n = ::write(gStopPipe[1], &byte, 1);
}

// SIGINT and SIGTERM turned into a readable pipe for the event loop, for as long as it lives.
class StopSignals {
public:
    StopSignals() {
        if (::pipe2(gStopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            return;
        }
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ok_ = sigaction(SIGINT, &action, &oldInt_) == 0 &&
              sigaction(SIGTERM, &action, &oldTerm_) == 0;
    }
    ~StopSignals() {
        // The old handlers go back before the pipe closes, or a late signal would write to a
        // closed or reused descriptor.
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
        for (int& fd : gStopPipe) {
            if (fd >= 0) {
                ::close(fd);
                fd = -1;
            }
        }
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool ok() const { return ok_; }
    int readEnd() const { return gStopPipe[0]; }

private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
    bool ok_ = false;
};

// Flushing each time hands the rows to a reader at once and lets the caller see a failed write in
// the stream's state straight after the call.
void Write(std::ostream& out, const std::string& text) {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
}

} // namespace

std::optional<ListenTarget> ParseListenTarget(const std::string& text) {
    // The last colon splits the text, so "[::1]:8001" gives "[::1]" and "8001"; the brackets come
    // off below.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    std::string host = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        // An IPv6 address needs its brackets, or its last group would be taken for the port.
        return std::nullopt;
    }
    int value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The number must use up the whole port text: "80a" stops at the "a" and is refused. A number
    // too large for int sets ec, and "[]:80" fails because its host is empty once the brackets are
    // gone.
    if (host.empty() || port.empty() || ec != std::errc() || end != port.data() + port.size() ||
        value < 1 || value > 65535) {
        return std::nullopt;
    }
    return ListenTarget{host, static_cast<std::uint16_t>(value)};
}

int RunListen(const ListenTarget& target, const std::string& logDir, std::ostream& out,
              std::ostream& err, char decimalSeparator) {
    const QString folder = QString::fromStdString(logDir);
    if (!QFileInfo(folder).isDir()) {
        err << "orvanta-decode: the log folder " << logDir << " does not exist\n";
        return kExitUsage;
    }
    // Declared before the notifier and the session, so an application made here is destroyed after
    // them. Its arguments are static because QCoreApplication keeps references to them for its
    // whole life.
    std::unique_ptr<QCoreApplication> ownApp;
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "orvanta-decode";
        static char* argv[] = {name, nullptr};
        ownApp = std::make_unique<QCoreApplication>(argc, argv);
    }
    const StopSignals stop;
    if (!stop.ok()) {
        err << "orvanta-decode: cannot catch SIGINT and SIGTERM\n";
        return kExitFailure;
    }
    // Declared after the pipe's owner, so the notifier is gone before its descriptor is closed.
    QSocketNotifier stopNotifier(stop.readEnd(), QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });

    LiveSession session(folder);
    KissClient& client = session.client();
    client.setServer(QString::fromStdString(target.host), target.port);
    client.setReconnect(true);
    const std::string server = target.host + ":" + std::to_string(target.port);

    int status = kExitOk;
    long long records = 0;
    QString lastLogProblem;
    std::string text;
    AppendCsvHeader(text);
    Write(out, text);

    // The records go out as they come; nothing holds more than one read.
    QObject::connect(&session, &LiveSession::batchReceived, [&](const LiveBatch& r) {
        text.clear();
        for (const TelemetryRecord& record : r.records) {
            AppendCsvRecord(text, record, decimalSeparator);
        }
        records += static_cast<long long>(r.records.size());
        if (!text.empty()) {
            Write(out, text);
            if (!out) {
                err << "orvanta-decode: cannot write to standard output\n";
                status = kExitFailure;
                QCoreApplication::quit();
            }
        }
        if (r.overLong > 0) {
            err << "orvanta-decode: " << r.overLong << " over-long frames dropped\n";
        }
        // A log that stays unwritable is reported once, not for every frame.
        if (r.log && !r.log->ok) {
            const QString problem = DayLogStatusText(*r.log);
            if (problem != lastLogProblem) {
                err << "orvanta-decode: " << problem.toStdString() << "\n";
                lastLogProblem = problem;
            }
        } else if (r.log) {
            // A log that works again clears the memory, so the same problem is reported anew if it
            // comes back.
            lastLogProblem.clear();
        }
    });
    QObject::connect(&client, &KissClient::stateChanged, [&](KissClient::State state) {
        if (state == KissClient::State::Connected) {
            err << "orvanta-decode: connected to " << server << "\n";
        }
    });
    QObject::connect(&client, &KissClient::reconnectScheduled, [&](int delayMs) {
        // Rounded up to whole seconds: 1500 ms is shown as 2 s, and 1 ms as 1 s rather than 0.
        err << "orvanta-decode: " << server << ": " << client.errorText().toStdString()
            << "; trying again in " << (delayMs + 999) / 1000 << " s\n";
    });

    // Started once every handler is connected, so that no state change or batch is missed.
    client.connectToServer();
    QCoreApplication::exec();
    client.close();
    err << records << (records == 1 ? " record\n" : " records\n");
    return status;
}

} // namespace orvanta
