/*
 * Turns one command line into one run of the tool: it parses the options, reads the configuration
 * when the chosen mode needs it, and hands over to the passes, element update, live, SatNOGS
 * upload, network fetch or file decode mode. Modes that need no output of their own return early,
 * so the order of the branches decides which wins. Fetch and file decode share one write callback,
 * which sends text to an InfluxDB upload, an output file or standard output. Messages and counts
 * go to the error stream, and the exit status tells usage problems from failures of the work
 * itself.
 */
#include "station/decode_tool.h"

#include "core/config.h"
#include "core/data_folders.h"
#include "core/record_store.h"
#include "core/record_text.h"
#include "core/version.h"
#include "export/export_path.h"
#include "export/record_formats.h"
#include "export/tlm_report.h"
#include "intake/file_import.h"
#include "radio/gmsk_demodulator.h"
#include "station/audio_decode.h"
#include "station/decode_options.h"
#include "station/fetch_mode.h"
#include "station/file_decode.h"
#include "station/influx_upload.h"
#include "station/listen_mode.h"
#include "station/live_station.h"
#include "station/orbit_mode.h"
#include "station/sids_mode.h"

#include <unistd.h>

#include <QCoreApplication>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace orvanta {
namespace {

// The folder of the running program, where conf.ini sits beside it.
std::string ProgramFolder() {
    // readlink neither terminates the text nor reports that it was cut, so the string is built
    // from the returned length. A result of "/opt/tool/orvanta-decode" gives "/opt/tool"; a failed
    // call gives the current folder.
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return ".";
    }
    const std::string exe(path, static_cast<std::size_t>(n));
    const std::size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "." : exe.substr(0, slash);
}

} // namespace

// Also serves as the fallback when no configuration path is given as an option, so that the token
// lookup of a fetch names the same place.
std::string ProgramConfigPath() {
    return ConfigFilePath(ProgramFolder(), ProcessEnvironment());
}

// Tries the configured callsign, then the host name, and returns an empty string when neither can
// be had. The buffer is zeroed and gethostname is told of one byte less, so the name stays
// terminated even if it is cut.
std::string DefaultStation(const Config& config) {
    if (!config.sids.callsign.empty()) {
        return config.sids.callsign;
    }
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) {
        return host;
    }
    return {};
}

// The status is kExitUsage when the options or the configuration can't be used, and kExitFailure
// when the work was started but something in it failed. Help and version are answered before the
// configuration is read, so a broken conf.ini can't block them.
int RunDecode(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              char decimalSeparator) {
    DecodeOptions o;
    if (const std::string problem = ParseDecodeArgs(args, o); !problem.empty()) {
        err << "orvanta-decode: " << problem << "\n"
            << "Try 'orvanta-decode --help'.\n";
        return kExitUsage;
    }
    if (o.help) {
        out << kDecodeUsage;
        return kExitOk;
    }
    if (o.version) {
        out << "orvanta-decode " << kVersion << "\n";
        return kExitOk;
    }
    // conf.ini, read once: for the live station and SatNOGS, and for the station and the
    // server's credentials that points take; a file decode without points never reads it.
    const bool points = o.influxUrl || o.format == RecordFormat::Influx;
    Config config;
    const bool live = o.listen || o.listenAudio;
    // Points in the output with a station given need nothing from the configuration, so it stays
    // at its defaults then. Without a station it is read, because DefaultStation may take the
    // callsign from it.
    if (live || o.sidsUpload || o.fetchNetwork || o.influxUrl || (points && !o.station) ||
        o.passes || o.updateTle || o.orbitFields) {
        std::string problem;
        std::optional<Config> read = ReadToolConfig(o.sids.config, problem);
        if (!read) {
            err << "orvanta-decode: " << problem << "\n"
                << "Try 'orvanta-decode --help'.\n";
            return kExitUsage;
        }
        config = std::move(*read);
    }
    if (o.passes) {
        return RunPasses(o.orbit, config, DefaultClock(), ProcessEnvironment(), out, err);
    }
    if (o.updateTle) {
        return RunUpdateTle(o.tleUrl, config, ProcessEnvironment(), err);
    }
    // The orbit's fields: the station and the elements first, so that nothing is written when
    // either fails.
    std::optional<RecordOrbit> recordOrbit;
    if (o.orbitFields) {
        const std::optional<orbit::GroundStation> place =
            OrbitStation(o.orbit, config, "--orbit", err);
        if (!place) {
            return kExitUsage;
        }
        std::optional<orbit::ElementHistory> history =
            LoadElementHistory(o.orbit.tle, ProcessEnvironment(), err);
        if (!history) {
            return kExitFailure;
        }
        // The history is moved into the object, so it must not be used after this line. A downlink
        // missing from the configuration falls back to the default frequency.
        recordOrbit.emplace(std::move(*history), *place,
                            config.downlinkHz.value_or(orbit::kDefaultDownlinkHz));
    }
    // A borrowed pointer, null when the fields were not asked for. recordOrbit must stay in place
    // until the listening or decoding that uses it has ended.
    const RecordOrbit* orbitFields = recordOrbit ? &*recordOrbit : nullptr;
    // The options' server wins over conf.ini's, which only a live station feeds; both go
    // through the one reader of those keys.
    std::optional<InfluxTarget> influx;
    std::string influxProblem;
    if (o.influxUrl) {
        // A copy, so config itself keeps its own server. Both address and database are replaced
        // together, even when no database was given: conf.ini's database is never paired with the
        // server from the options.
        Config given = config;
        given.influxUrl = o.influxUrl;
        given.influxDb = o.influxDb;
        influx = ConfigInfluxTarget(given, ProcessEnvironment(), influxProblem);
    } else if (live) {
        influx = ConfigInfluxTarget(config, ProcessEnvironment(), influxProblem);
    }
    const std::string station = points || influx ? InfluxTagValue(o.station ? *o.station
                                                                            : DefaultStation(config))
                                                 : std::string();
    if (live || o.sidsUpload) {
        std::string problem;
        const SidsSetup sids = LoadSidsSetup(o.sids, config, problem);
        if (!problem.empty()) {
            err << "orvanta-decode: " << problem << "\n"
                << "Try 'orvanta-decode --help'.\n";
            return kExitUsage;
        }
        // A callsign that can't be used stops the run before any listening or upload, with every
        // problem listed.
        if (sids.unusableCallsign) {
            for (const std::string& p : sids.problems) {
                err << "orvanta-decode: " << p << "\n";
            }
            return kExitUsage;
        }
        // Returns before the log folder is settled, so an upload doesn't create one.
        if (o.sidsUpload) {
            return RunSidsUpload(sids, o.files, o.dryRun, out, err);
        }
        // The option comes first, then the configured path, then the user's default folder. Only
        // the default one is created here, and a failure to create it is not reported at this
        // point.
        if (!o.logDir) {
            o.logDir = sids.logPath;
        }
        if (!o.logDir) {
            // The user's own folder, as the window uses it: never the current or build folder.
            o.logDir = DefaultLogFolder(ProcessEnvironment());
            std::error_code ignored;
            std::filesystem::create_directories(*o.logDir, ignored);
        }
        // For a live run this is only a message: listening starts all the same.
        if (!influxProblem.empty()) {
            err << "orvanta-decode: " << influxProblem << "\n";
        }
        ListenFormat format{o.format, decimalSeparator, station, orbitFields};
        // From here on at least one of the two listening options is set, since the upload has
        // already returned. That is why listen can be dereferenced below without a test.
        if (o.listenAudio) {
            return RunListenAudio(*o.listenAudio, o.rate.value_or(FileDecodeOptions{}.rawRate),
                                  *o.logDir, out, err, format, influx, sids);
        }
        return RunListen(*o.listen, *o.logDir, out, err, format, influx, sids);
    }
    // Checked against the input files before anything is opened or decoded.
    if (!o.output.empty()) {
        if (const std::string refusal = OutputRefusal(o.output, o.files); !refusal.empty()) {
            err << "orvanta-decode: will not write the output to " << o.output << ": " << refusal
                << "\n";
            return kExitUsage;
        }
    }

    FileDecodeOptions decode;
    decode.files = o.files;
    // Recordings go in the order given; logs in their dates' order.
    if (!o.audio) {
        // Sorts the copy; o.files keeps the order of the command line.
        SortWorkList(decode.files);
    }
    decode.audio = o.audio;
    decode.rawRate = o.rate.value_or(decode.rawRate);
    decode.audioStartMs = o.startTime;
    decode.kind = o.kind;
    decode.maxRecords = o.maxRecords;
    decode.maxInputBytes = o.maxInputBytes;
    // Zero jobs means one per available core. The upload branch below replaces this with a single
    // job.
    decode.jobs = o.jobs > 0 ? o.jobs : AvailableCores();
    decode.format = o.format;
    decode.decimalSeparator = decimalSeparator;
    decode.station = station;
    decode.orbit = orbitFields;
    std::optional<TelemetryRecord> reported;
    if (o.report) {
        // Copies the one record whose number was asked for while the decode runs, so the records
        // needn't be kept. reported is captured by reference and must outlive DecodeFiles.
        decode.onRecord = [&reported, n = *o.report](int number, const TelemetryRecord& record) {
            if (number == n) {
                reported = record;
            }
        };
    }

    // The order of these three declarations matters: locals are destroyed in reverse, so the
    // upload goes before the writer it was built from, and the writer before the Qt application.
    std::unique_ptr<QCoreApplication> ownApp;
    std::unique_ptr<InfluxWriter> writer;
    std::optional<InfluxFileUpload> upload;
    if (influx) {
        ownApp = OwnCoreApplication();
        // Overrides the format option, as the server takes points only.
        decode.format = RecordFormat::Influx;
        // A history is loaded whole unless asked otherwise; the window's limit means nothing here.
        decode.maxRecords = o.maxRecordsGiven ? o.maxRecords : 0;
        // The server takes a point in tens of microseconds, one thread decodes it in two: more
        // threads would only hold more pieces.
        decode.jobs = o.jobs > 0 ? o.jobs : 1;
        writer = std::make_unique<InfluxWriter>(*influx);
        // No one waits for a load: a server away for about a minute, a missing database or
        // refused credentials end it.
        writer->setRetryPolicy({7, false});
        ReportInfluxTo(*writer, err);
        upload.emplace(*writer);
    }

    FileWrittenAnew file;
    std::string reason;
    // Opened before the decode, so a path that can't be written ends the run before the long work
    // begins.
    if (!o.output.empty() && !file.open(o.output, reason, o.files)) {
        err << "orvanta-decode: cannot write " << o.output << ": " << reason << "\n";
        return kExitFailure;
    }
    // The single way out for decoded text, fetched text and the report; false tells the caller
    // that writing failed. A failed file write leaves its cause in the shared reason, which the
    // messages further down print.
    const auto write = [&](std::string_view text) {
        if (upload) {
            return upload->add(text);
        }
        if (!o.output.empty()) {
            return file.write(text, reason);
        }
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        return static_cast<bool>(out);
    };
    if (o.fetchNetwork) {
        FetchNetworkSetup fetch;
        // Both times must hold values whenever a fetch is asked for, as they are read without a
        // test.
        fetch.fromUs = *o.fromUs;
        fetch.toUs = *o.toUs;
        fetch.dbUrl = o.dbUrl                        ? *o.dbUrl
                      : !config.satnogsDbUrl.empty() ? config.satnogsDbUrl
                                                     : std::string(kDefaultSatnogsDbUrl);
        fetch.folder = o.networkDir ? *o.networkDir : DefaultNetworkFolder(ProcessEnvironment());
        fetch.format = influx ? RecordFormat::Influx : o.format;
        fetch.decimalSeparator = decimalSeparator;
        // An upload has already made the application; a fetch into a file or standard output makes
        // it here.
        if (!ownApp) {
            ownApp = OwnCoreApplication();
        }
        const std::string configPath = o.sids.config ? *o.sids.config : ProgramConfigPath();
        int status = RunFetchNetwork(fetch, FindDbToken(ProcessEnvironment(), config, configPath),
                                     write, err);
        // The upload is finished before its summary is printed. From here each step can only turn
        // the status into a failure, never back into success.
        if (upload && !upload->finish()) {
            status = kExitFailure;
        }
        if (writer && !PrintInfluxSummary(*writer, err)) {
            status = kExitFailure;
        }
        if (status == kExitOk && o.output.empty() && !out.flush()) {
            err << "orvanta-decode: cannot write to standard output\n";
            status = kExitFailure;
        }
        // The file is committed only after a fetch without failures, unlike in a file decode,
        // where unreadable inputs don't prevent it.
        if (status == kExitOk && !o.output.empty() && !file.commit(reason)) {
            err << "orvanta-decode: cannot write " << o.output << ": " << reason << "\n";
            status = kExitFailure;
        }
        return status;
    }
    const FileDecodeSummary summary = DecodeFiles(decode, write);
    // With recordings standard error ends with what the demodulator found.
    const auto ending = [&](int status) {
        if (o.audio) {
            const AudioCounts& a = summary.audio;
            if (a.foreign > 0) {
                err << a.foreign << (a.foreign == 1 ? " frame" : " frames")
                    << " not the satellite's beacons, not output\n";
            }
            // Tenths of a second, with the locale's separator.
            const long long tenths = std::llround(a.seconds * 10);
            // Rounding to whole tenths before the split carries correctly: 59.96 s becomes 600
            // tenths and prints as 60.0, and 12.34 s becomes 123 and prints as 12.3, or 12,3 with
            // a comma as separator.
            const std::string seconds =
                std::to_string(tenths / 10) + decimalSeparator + std::to_string(tenths % 10);
            err << a.frames << (a.frames == 1 ? " frame" : " frames") << " found, " << a.fcsFailures
                << (a.fcsFailures == 1 ? " FCS failure, " : " FCS failures, ") << seconds
                << " s of recording\n";
        }
        return status;
    };
    if (upload) {
        upload->finish();
    }

    int status = kExitOk;
    for (const std::string& note : summary.notes) {
        err << "orvanta-decode: " << note << "\n";
    }
    // An unreadable input marks the run as failed but doesn't stop it: what the other files gave
    // is still counted and output.
    for (const FileProblem& p : summary.problems) {
        err << "orvanta-decode: cannot read " << p.path << ": " << p.reason << "\n";
        status = kExitFailure;
    }
    for (const FileProblem& p : summary.changed) {
        err << "orvanta-decode: " << p.path << ": " << p.reason << "\n";
        status = kExitFailure;
    }
    for (const SatnogsCounts& counts : summary.satnogs) {
        const std::string text = SatnogsCountsText(counts);
        // The text separates its lines with CR LF, while the error stream gets plain LF. "a\r\nb"
        // prints as two lines, and a CR LF at the very end adds no empty line, because nothing is
        // left after it.
        for (std::string_view rest = text; !rest.empty();) {
            const std::size_t end = rest.find("\r\n");
            err << rest.substr(0, end) << "\n";
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        }
    }
    if (summary.dropped > 0) {
        err << "record store full: " << summary.dropped << " beacons beyond " << o.maxRecords
            << " records were dropped\n";
    }
    // Asked only now, since the greatest age is known once the records have been decoded.
    if (recordOrbit) {
        WarnOfOldElements(recordOrbit->greatestAgeMs(), err);
    }
    const long long records = summary.records;
    const long long photos = summary.photoPackets;
    err << records << (records == 1 ? " record, " : " records, ") << photos
        << (photos == 1 ? " photo packet\n" : " photo packets\n");
    if (summary.untimed > 0) {
        err << summary.untimed << (summary.untimed == 1 ? " record" : " records")
            << " without a reception time skipped: a point needs its time\n";
    }

    // An upload ends here: the report, the flush and the commit below belong to text output.
    if (writer) {
        return ending(PrintInfluxSummary(*writer, err) ? status : kExitFailure);
    }
    if (o.report) {
        std::string text;
        const int n = *o.report;
        // A limit of 0 means no limit. Otherwise a number above it counts as missing even if the
        // callback saw that record: with a limit of 300, record 500 gets the empty report.
        if (reported && (o.maxRecords == 0 || n <= o.maxRecords)) {
            text = TlmReportText(ReportTextsFor(*reported, decimalSeparator));
        } else {
            // As the window prints it with the scroll bar beyond the last record: empty values.
            err << "orvanta-decode: there is no record " << n << "; the report has no values\n";
            text = TlmReportText(EmptyReportTexts());
            status = kExitFailure;
        }
        if (!write(text)) {
            status = kExitFailure;
        }
    }
    // Standard output is buffered, so a full disk or a closed pipe may show only at this flush;
    // without it the run could end as a success with text lost.
    if (!summary.writeProblem.empty() || (o.output.empty() && !out.flush())) {
        if (o.output.empty()) {
            err << "orvanta-decode: cannot write to standard output\n";
        } else {
            err << "orvanta-decode: cannot write " << o.output << ": " << reason << "\n";
        }
        return ending(kExitFailure);
    }
    // Comes after the last write, so the report is part of the file. An earlier status of failure
    // from an unreadable input doesn't hold the commit back; it is returned afterwards.
    if (!o.output.empty() && !file.commit(reason)) {
        err << "orvanta-decode: cannot write " << o.output << ": " << reason << "\n";
        return ending(kExitFailure);
    }
    return ending(status);
}

} // namespace orvanta
