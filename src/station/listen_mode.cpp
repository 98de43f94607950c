#include "station/listen_mode.h"

#include "export/csv_export.h"
#include "export/record_formats.h"
#include "station/decode_tool.h"
#include "station/influx_upload.h"
#include "station/audio_receiver.h"
#include "station/live_station.h"
#include "station/orbit_mode.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace orvanta {
namespace {

int gStopPipe[2] = {-1, -1};

void OnStopSignal(int) {
    // Only async-signal-safe work here: the event loop reads the byte and ends.
    const char byte = 1;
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

// A reader that went away must not end reception: its write fails with EPIPE instead.
class IgnoredSigpipe {
public:
    IgnoredSigpipe() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, &old_);
    }
    ~IgnoredSigpipe() { sigaction(SIGPIPE, &old_, nullptr); }
    IgnoredSigpipe(const IgnoredSigpipe&) = delete;
    IgnoredSigpipe& operator=(const IgnoredSigpipe&) = delete;

private:
    struct sigaction old_ {};
};

// The records' way out. The day's log is the record, so nothing here may hold up reception:
// standard output is written without blocking, what it cannot take yet waits in a bounded
// buffer, and records that do not fit are dropped whole, so no line is ever cut. Any other
// stream (the tests') is written directly.
class RecordOutput {
public:
    static constexpr std::size_t kBufferLimit = 1 << 20;

    RecordOutput(std::ostream& out, std::ostream& err) : out_(out), err_(err) {
        if (&out != &std::cout) {
            return;
        }
        std::cout.flush();
        struct stat info {};
        if (::fstat(STDOUT_FILENO, &info) == 0 && S_ISREG(info.st_mode)) {
            // A file never waits for a reader; a full disk still fails the write.
            fd_ = STDOUT_FILENO;
            return;
        }
        // A description of our own, so that the shell's terminal or pipe keeps its flags.
        fd_ = ::open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            // A socket cannot be opened again: its shared description is made non-blocking.
            fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
            if (fd_ >= 0) {
                sharedFlags_ = ::fcntl(fd_, F_GETFL);
                ::fcntl(fd_, F_SETFL, sharedFlags_ | O_NONBLOCK);
            }
        }
        if (fd_ < 0) {
            broken(errno);
            return;
        }
        writable_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
        writable_->setEnabled(false);
        QObject::connect(writable_.get(), &QSocketNotifier::activated, [this] { flush(); });
    }
    ~RecordOutput() {
        writable_.reset();
        if (sharedFlags_ >= 0) {
            ::fcntl(fd_, F_SETFL, sharedFlags_);
        }
        if (fd_ > STDOUT_FILENO) {
            ::close(fd_);
        }
    }
    RecordOutput(const RecordOutput&) = delete;
    RecordOutput& operator=(const RecordOutput&) = delete;

    // text holds `records` CSV lines, or the header when records is 0.
    void write(const std::string& text, long long records) {
        if (broken_) {
            dropped_ += records;
            return;
        }
        if (fd_ < 0) {
            out_.write(text.data(), static_cast<std::streamsize>(text.size()));
            out_.flush();
            if (!out_) {
                dropped_ += records;
                broken(0);
            }
            return;
        }
        if (pending_.size() + text.size() > kBufferLimit) {
            dropped_ += records;
            if (!stallReported_) {
                err_ << "orvanta-decode: standard output is not being read; records are "
                        "dropped until it is, reception and logging go on\n";
                stallReported_ = true;
            }
            return;
        }
        pending_ += text;
        flush();
    }

    // Writes what it can of what waits, without waiting; what is left is lost.
    void finish() {
        flush();
        for (std::size_t at = 0; (at = pending_.find('\n', at)) != std::string::npos; ++at) {
            ++dropped_;
        }
        pending_.clear();
    }

    bool failed() const { return broken_ || dropped_ > 0; }
    long long dropped() const { return dropped_; }

private:
    void flush() {
        std::size_t done = 0;
        while (done < pending_.size()) {
            const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            } else {
                broken(n < 0 ? errno : ENOSPC);
                return;
            }
        }
        pending_.erase(0, done);
        if (writable_) {
            writable_->setEnabled(!pending_.empty());
        }
    }

    void broken(int reason) {
        broken_ = true;
        err_ << "orvanta-decode: cannot write to standard output"
             << (reason != 0 ? std::string(": ") + std::strerror(reason) : std::string())
             << "; reception and logging go on\n";
        for (std::size_t at = 0; (at = pending_.find('\n', at)) != std::string::npos; ++at) {
            ++dropped_;
        }
        pending_.clear();
        if (writable_) {
            writable_->setEnabled(false);
        }
    }

    std::ostream& out_;
    std::ostream& err_;
    // -1 while writing to out_ as a stream.
    int fd_ = -1;
    // The flags to give back to a description shared with others; -1 when none was changed.
    int sharedFlags_ = -1;
    std::unique_ptr<QSocketNotifier> writable_;
    std::string pending_;
    bool broken_ = false;
    bool stallReported_ = false;
    long long dropped_ = 0;
};

} // namespace

std::optional<ListenTarget> ParseListenTarget(const std::string& text) {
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
    if (host.empty() || port.empty() || ec != std::errc() || end != port.data() + port.size() ||
        value < 1 || value > 65535) {
        return std::nullopt;
    }
    return ListenTarget{host, static_cast<std::uint16_t>(value)};
}

std::unique_ptr<QCoreApplication> OwnCoreApplication() {
    if (QCoreApplication::instance() != nullptr) {
        return nullptr;
    }
    static int argc = 1;
    static char name[] = "orvanta-decode";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QCoreApplication>(argc, argv);
}

namespace {

// What tells the live sources apart: how each starts on the station, and what it says at the end.
struct LiveSource {
    // False when the source cannot start, which it has said on standard error.
    std::function<bool(LiveStation&)> start;
    std::function<void(LiveStation&)> stop;
    // Status 1 at the end, such as a sound card that failed.
    std::function<bool()> failed = [] { return false; };
    std::function<void(std::ostream&)> summary = [](std::ostream&) {};
};

int RunLiveStation(const std::string& logDir, std::ostream& out, std::ostream& err,
                   const ListenFormat& format, const std::optional<InfluxTarget>& influx,
                   const SidsSetup& sids, const LiveSource& source) {
    const QString folder = QString::fromStdString(logDir);
    if (!QFileInfo(folder).isDir()) {
        err << "orvanta-decode: the log folder " << logDir << " does not exist\n";
        return kExitUsage;
    }
    const std::unique_ptr<QCoreApplication> ownApp = OwnCoreApplication();
    const StopSignals stop;
    if (!stop.ok()) {
        err << "orvanta-decode: cannot catch SIGINT and SIGTERM\n";
        return kExitFailure;
    }
    QSocketNotifier stopNotifier(stop.readEnd(), QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });

    const IgnoredSigpipe sigpipe;
    RecordOutput output(out, err);
    LiveStation station(folder);
    LiveSession& session = station.session();
    if (influx) {
        station.feedInflux(*influx);
        ReportInfluxTo(*station.influx(), err);
    }
    station.tagPoints(format.station);
    station.writeLines({format.format, format.decimalSeparator});
    station.addOrbitFields(format.orbit);
    bool oldElementsReported = false;

    long long records = 0;
    if (format.format == RecordFormat::Csv) {
        std::string header;
        AppendCsvHeader(header);
        output.write(header, 0);
    }

    // A log that stays unwritable is reported once, not for every read; so is a full queue.
    QString logProblem;
    bool dropsReported = false;
    const auto reportLog = [&](const DayLogResult& log) {
        if (!log.ok) {
            const QString problem = log.path + '\n' + log.error;
            if (problem != logProblem) {
                err << "orvanta-decode: " << DayLogStatusText(log).toStdString() << "\n";
                logProblem = problem;
            } else if (log.droppedFrames > 0 && !dropsReported) {
                err << "orvanta-decode: " << log.droppedFrames
                    << " frames dropped: the log queue was full\n";
            }
            dropsReported = dropsReported || log.droppedFrames > 0;
        } else if (!logProblem.isEmpty()) {
            err << "orvanta-decode: " << DayLogStatusText(log).toStdString() << "\n";
            logProblem.clear();
            dropsReported = false;
        }
    };
    // The records go out as they come, after their frames were logged; nothing holds more than
    // one read but what waits for a slow standard output.
    QObject::connect(&station, &LiveStation::linesReady,
                     [&](const std::string& text, long long lines) { output.write(text, lines); });
    QObject::connect(&session, &LiveSession::batchReceived, [&](const LiveBatch& r) {
        if (r.log) {
            reportLog(*r.log);
        }
        records += static_cast<long long>(r.records.size());
        if (format.orbit && !oldElementsReported) {
            std::ostringstream warning;
            WarnOfOldElements(format.orbit->greatestAgeMs(), warning);
            err << warning.str();
            oldElementsReported = !warning.str().empty();
        }
        if (r.overLong > 0) {
            err << "orvanta-decode: " << r.overLong << " over-long frames dropped\n";
        }
    });
    QObject::connect(&session, &LiveSession::logRetried, reportLog);

    for (const std::string& p : sids.problems) {
        err << "orvanta-decode: " << p << "\n";
    }
    if (sids.station) {
        SidsUploader& uploader =
            station.shareWithSatnogs({*sids.station, QUrl(QString::fromStdString(sids.url))});
        QObject::connect(&uploader, &SidsUploader::problem, [&](const QString& problem) {
            err << "orvanta-decode: SatNOGS: " << problem.toStdString() << "\n";
        });
        if (uploader.startLive()) {
            err << "orvanta-decode: SatNOGS: sending to " << sids.url << "\n";
        }
    }
    if (!source.start(station)) {
        return kExitFailure;
    }
    QCoreApplication::exec();
    source.stop(station);
    output.finish();
    bool influxOk = true;
    InfluxWriter* writer = station.influx();
    if (writer) {
        // A last chance for what waits, but the end must not hang on a server that is away.
        writer->retryNow();
        WaitForInflux(*writer, 3000);
    }
    source.summary(err);
    err << records << (records == 1 ? " record\n" : " records\n");
    const SidsUploader* uploader = station.satnogs();
    if (uploader && uploader->sending()) {
        err << "SatNOGS: " << uploader->sentFrames() << " sent, " << uploader->refusedFrames()
            << " refused, " << uploader->setAsideFrames() << " set aside, "
            << uploader->waitingFrames() << " waiting\n";
    }
    if (writer) {
        influxOk = PrintInfluxSummary(*writer, err);
    }
    const long long untimed = station.untimedRecords();
    if (untimed > 0) {
        err << untimed << (untimed == 1 ? " record" : " records")
            << " without a reception time skipped: a point needs its time\n";
    }
    if (output.dropped() > 0) {
        err << "orvanta-decode: " << output.dropped()
            << (output.dropped() == 1 ? " record" : " records")
            << " not written to standard output\n";
    }
    return output.failed() || !influxOk || source.failed() ? kExitFailure : kExitOk;
}

} // namespace

int RunListen(const ListenTarget& target, const std::string& logDir, std::ostream& out,
              std::ostream& err, const ListenFormat& format,
              const std::optional<InfluxTarget>& influx, const SidsSetup& sids) {
    const std::string server = target.host + ":" + std::to_string(target.port);
    LiveSource source;
    source.start = [&](LiveStation& station) {
        KissClient* client = &station.client();
        client->setServer(QString::fromStdString(target.host), target.port);
        client->setReconnect(true);
        QObject::connect(client, &KissClient::stateChanged, [&err, &server](KissClient::State s) {
            if (s == KissClient::State::Connected) {
                err << "orvanta-decode: connected to " << server << "\n";
            }
        });
        QObject::connect(client, &KissClient::reconnectScheduled, [&err, &server, client](int ms) {
            err << "orvanta-decode: " << server << ": " << client->errorText().toStdString()
                << "; trying again in " << (ms + 999) / 1000 << " s\n";
        });
        client->connectToServer();
        return true;
    };
    source.stop = [](LiveStation& station) { station.client().close(); };
    return RunLiveStation(logDir, out, err, format, influx, sids, source);
}

int RunListenAudio(const std::string& device, int rate, const std::string& logDir,
                   std::ostream& out, std::ostream& err, const ListenFormat& format,
                   const std::optional<InfluxTarget>& influx, const SidsSetup& sids) {
    const std::string name = device == "-" ? "standard input" : device;
    std::unique_ptr<SoundCapture> capture;
    std::unique_ptr<AudioReceiver> receiver;
    QString failure;
    long long frames = 0;
    long long fcsFailures = 0;
    double seconds = 0;
    LiveSource source;
    source.start = [&](LiveStation& station) {
        capture = OpenSoundCapture(device, rate, DefaultClock());
        receiver = std::make_unique<AudioReceiver>(*capture, station.session());
        QObject::connect(capture.get(), &SoundCapture::problem, [&](const QString& text) {
            err << "orvanta-decode: " << text.toStdString() << "\n";
        });
        // The end of standard input ends reception as a signal does.
        QObject::connect(receiver.get(), &AudioReceiver::finished, [&](const QString& reason) {
            if (!reason.isEmpty()) {
                failure = reason;
                err << "orvanta-decode: " << name << ": " << reason.toStdString() << "\n";
            }
            QCoreApplication::quit();
        });
        std::string reason;
        if (!capture->start(reason)) {
            err << "orvanta-decode: " << name << ": " << reason << "\n";
            return false;
        }
        err << "orvanta-decode: receiving from " << name << " at " << rate << " Hz\n";
        return true;
    };
    source.stop = [&](LiveStation&) {
        receiver->stop();
        frames = receiver->frames();
        fcsFailures = receiver->fcsFailures();
        seconds = receiver->seconds();
        receiver.reset();
        capture.reset();
    };
    source.failed = [&] { return !failure.isEmpty(); };
    source.summary = [&](std::ostream& e) {
        const QString length = QString::number(seconds, 'f', 1).replace('.', format.decimalSeparator);
        e << frames << (frames == 1 ? " frame" : " frames") << " found, " << fcsFailures
          << (fcsFailures == 1 ? " FCS failure, " : " FCS failures, ") << length.toStdString()
          << " s of audio\n";
    };
    return RunLiveStation(logDir, out, err, format, influx, sids, source);
}

} // namespace orvanta
