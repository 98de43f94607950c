/*
 * Prepares the SatNOGS settings from conf.ini and the command line, and uploads the frames of log
 * files with them. ReadToolConfig gives the base configuration, LoadSidsSetup lays the options
 * over it, and RunSidsUpload works through the logs folder by folder. A dry run prints the request
 * bodies that an upload would be built from; a real run drives one uploader per folder through the
 * Qt event loop.
 */
#include "station/sids_mode.h"

#include "core/config.h"
#include "station/decode_tool.h"
#include "station/listen_mode.h"
#include "uplink/sids_request.h"
#include "uplink/sids_uploader.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <map>
#include <memory>

namespace orvanta {
namespace {

// "LATITUDE=95 is not decimal degrees -90..90" from the parser's "conf.ini line 1: ...; ignored".
std::string OptionProblem(const std::string& problem) {
    // Searching for the last semicolon keeps a value whole that contains one itself.
    std::string text = problem.substr(problem.find(": ") + 2);
    return text.substr(0, text.rfind(';'));
}

} // namespace

std::optional<Config> ReadToolConfig(const std::optional<std::string>& given,
                                     std::string& usageError) {
    usageError.clear();
    const QString path = QString::fromStdString(given ? *given : ProgramConfigPath());
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        return ParseConfig(file.readAll().toStdString(), {});
    }
    // Only a file that the user named must be readable; the default path may be absent.
    if (given) {
        usageError = "cannot read " + *given + ": " + file.errorString().toStdString();
        return std::nullopt;
    }
    // No conf.ini is no problem: every key keeps its default.
    return Config{};
}

// When usageError is set, the returned setup is incomplete, so it must be checked before the setup
// is used. Problems of conf.ini itself are no usage error and travel in the setup.
SidsSetup LoadSidsSetup(const SidsOptions& options, Config config, std::string& usageError) {
    usageError.clear();
    SidsSetup setup;
    setup.problems = config.problems;
    setup.logPath = config.logPath;

    // The options go through the conf.ini reader, so both take the same values.
    std::string text;
    const auto key = [&](const char* name, const std::optional<std::string>& value) {
        if (value) {
            text += std::string(name) + "=" + *value + "\n";
        }
    };
    key("CALLSIGN", options.callsign);
    key("LATITUDE", options.latitude);
    key("LONGITUDE", options.longitude);
    key("LOCATOR", options.locator);
    key("SIDS_URL", options.url);
    const Config given = ParseConfig(text, {});
    if (!given.problems.empty()) {
        usageError = OptionProblem(given.problems.front());
        return setup;
    }
    SidsConfig& sids = config.sids;
    // The option can switch sharing on, but its absence does not switch off what conf.ini enabled.
    sids.enabled = sids.enabled || options.sids;
    if (options.callsign) {
        sids.callsign = given.sids.callsign;
    }
    // With --locator alone, the file's latitude and longitude are cleared here; otherwise the
    // station would mix a new locator with old coordinates.
    if (options.latitude || options.longitude || options.locator) {
        // A position given on the command line replaces the file's whole.
        sids.latitude = given.sids.latitude;
        sids.longitude = given.sids.longitude;
        sids.locator = given.sids.locator;
    }
    if (options.url) {
        sids.url = given.sids.url;
    }
    setup.enabled = sids.enabled;
    setup.url = sids.url.empty() ? std::string(kDefaultSidsUrl) : sids.url;
    std::string problem;
    setup.station = SidsStation(sids, problem);
    if (!problem.empty()) {
        setup.problems.push_back(problem);
    }
    setup.unusableCallsign = sids.enabled && !CallsignProblem(sids.callsign).empty();
    return setup;
}

int RunSidsUpload(const SidsSetup& setup, const std::vector<std::string>& files, bool dryRun,
                  std::ostream& out, std::ostream& err) {
    for (const std::string& p : setup.problems) {
        err << "orvanta-decode: " << p << "\n";
    }
    if (!setup.station) {
        if (!setup.enabled) {
            err << "orvanta-decode: --sids-upload needs SIDS=YES in conf.ini or --sids\n";
        }
        return kExitUsage;
    }
    // The logs of one folder share its lock and cursors.
    std::map<QString, QStringList> folders;
    // Every name is checked before the first frame is sent, so a mistyped last file does not leave
    // a half-finished upload.
    for (const std::string& f : files) {
        const QFileInfo info(QString::fromStdString(f));
        if (!info.isFile()) {
            err << "orvanta-decode: cannot read " << f << ": not a file\n";
            return kExitFailure;
        }
        folders[info.absolutePath()] << info.absoluteFilePath();
    }
    if (dryRun) {
        for (auto& [folder, logs] : folders) {
            logs.sort();
            // One selection serves all logs of the folder, read in sorted order, so what it
            // gathers from one log carries over to the next.
            SidsSelection selection;
            for (const QString& log : logs) {
                const SidsCursorRead cursor = ReadSidsCursor(log);
                // An unusable cursor is only a warning: the scan goes on with the cursor that was
                // returned.
                if (!cursor.problem.isEmpty()) {
                    err << "orvanta-decode: " << cursor.problem.toStdString()
                        << "; the log is sent from its start\n";
                }
                SidsLogScan scan(log, cursor.cursor);
                std::vector<SidsLogFrame> frames;
                QString error;
                if (!scan.readOn(selection, frames, error)) {
                    err << "orvanta-decode: " << error.toStdString() << "\n";
                    return kExitFailure;
                }
                for (const SidsLogFrame& f : frames) {
                    out << SidsRequestBody(*setup.station, f.utcMs, f.body,
                                           OrvantaVersion().toStdString())
                        << "\n";
                }
            }
        }
        return kExitOk;
    }

    const std::unique_ptr<QCoreApplication> ownApp = OwnCoreApplication();
    int status = kExitOk;
    qint64 sent = 0;
    qint64 refused = 0;
    qint64 setAside = 0;
    for (const auto& [folder, logs] : folders) {
        // Lives for one pass of the loop, so it is gone before the next folder starts, and with it
        // the connections whose handlers refer to it.
        SidsUploader uploader(folder, {*setup.station, QUrl(QString::fromStdString(setup.url))});
        QObject::connect(&uploader, &SidsUploader::problem, [&](const QString& text) {
            err << "orvanta-decode: SatNOGS: " << text.toStdString() << "\n";
            // A wrong URL or a refused station does not mend itself while the backfill waits,
            // nor does a disk that cannot take the cursors.
            if (uploader.halted() || uploader.paused()) {
                status = kExitFailure;
                QCoreApplication::exit(1);
            }
        });
        QObject::connect(&uploader, &SidsUploader::finished, [] { QCoreApplication::exit(0); });
        if (!uploader.startFiles(logs)) {
            return kExitFailure;
        }
        // The event loop is entered only when frames wait; with nothing to send, there might be no
        // signal to end it.
        if (uploader.waitingFrames() > 0 && QCoreApplication::exec() != 0) {
            status = kExitFailure;
        }
        sent += uploader.sentFrames();
        refused += uploader.refusedFrames();
        setAside += uploader.setAsideFrames();
        // A failure stops the remaining folders, but the totals so far are still printed below.
        if (status != kExitOk) {
            break;
        }
    }
    err << "SatNOGS: " << sent << " sent, " << refused << " refused, " << setAside
        << " set aside\n";
    return status;
}

} // namespace orvanta
