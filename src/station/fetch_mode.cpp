/*
 * Brings a local archive of satellite frames up to date for a time range, then turns the range's
 * frames into records. RunFetchNetwork asks the archive which spans it lacks, has a NetworkFetcher
 * fetch them while a Qt event loop runs, and reads the whole range back, so frames stored earlier
 * and just now take the same path. WriteRecords decodes them and hands the text to the caller's
 * write, while progress and problems go to err. The token must be found first, with FindDbToken,
 * and keeps its source for the message about a refusal.
 */
#include "station/fetch_mode.h"

#include "core/beacon_decoder.h"
#include "core/time_bases.h"
#include "export/csv_export.h"
#include "station/decode_tool.h"

#include <QEventLoop>


namespace orvanta {
namespace {

// Adding 50 before the division rounds to the nearest tenth: 1250 ms gives 13 tenths, "1.3 s".
std::string Seconds(milliseconds ms, char decimalSeparator) {
    const long long tenths = (ms.count() + 50) / 100;
    return std::to_string(tenths / 10) + decimalSeparator + std::to_string(tenths % 10) + " s";
}

// Takes either letter case: 'b' and 'B' both give 11. Any other character gives -1.
int HexValue(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

// The day file's first column, as the SatNOGS import stamps its records.
ReceptionTime ImportedTime(const NetworkFrame& f) {
    ReceptionTime rx;
    // utcMs is parsed from the shortened text, so both forms of the time agree and neither holds
    // what follows the 19th character.
    rx.text = NetworkArchiveLine(f).substr(0, 19);
    rx.utcMs = ParseUtcText(rx.text);
    return rx;
}

// The records of the frames, oldest first; false when write failed.
bool WriteRecords(const FetchNetworkSetup& setup, const std::string& folder,
                  const std::vector<NetworkFrame>& frames,
                  const std::function<bool(std::string_view)>& write, long long& records) {
    std::string text;
    if (setup.format == RecordFormat::Csv) {
        // The header waits in text with the first records, so a CSV range without beacons still
        // gives its header line.
        AppendCsvHeader(text);
    }
    std::array<std::uint8_t, kBeaconLength> bytes{};
    // One index serves the whole range, so points that share a millisecond go on counting even
    // when text is written out between them.
    MillisecondIndex index;
    TelemetryRecord record;
    for (const NetworkFrame& f : frames) {
        // Two hex digits per byte: a frame of any other length is no beacon and is passed over
        // uncounted, which is why the closing line can show fewer records than frames.
        if (f.frame.size() != 2 * kBeaconLength) {
            continue;
        }
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<std::uint8_t>(HexValue(f.frame[2 * i]) << 4 |
                                                 HexValue(f.frame[2 * i + 1]));
        }
        DecodeBeacon(bytes, ImportedTime(f), record);
        // Counted before the time is looked at, so a line protocol record without a time counts
        // here though it adds no point.
        ++records;
        if (setup.format == RecordFormat::Influx) {
            if (const auto ms = InfluxMilliseconds(record)) {
                AppendInfluxPoint(text, record, InfluxTagValue(f.observer));
                AppendInfluxTime(text, *ms, index.next(*ms));
            }
        } else {
            const std::string source = folder + "/" + NetworkArchive::DayFileName(f.utcUs);
            AppendRecordLine(text, record, setup.format, setup.decimalSeparator, source,
                             f.observer);
        }
        // The shift binds before the comparison: text is handed over once it reaches 65536 bytes,
        // which bounds the buffer however long the range is.
        if (text.size() >= 1 << 16) {
            if (!write(text)) {
                return false;
            }
            text.clear();
        }
    }
    return text.empty() || write(text);
}

} // namespace

std::optional<DbToken> FindDbToken(const Environment& env, const Config& config,
                                   const std::string& configPath) {
    // A variable that is set but empty counts as absent, so conf.ini still gets its turn.
    if (const std::optional<std::string> v = env("SATNOGS_DB_TOKEN"); v && !v->empty()) {
        return DbToken{*v, "SATNOGS_DB_TOKEN in the environment"};
    }
    if (config.satnogsDbToken && !config.satnogsDbToken->empty()) {
        return DbToken{*config.satnogsDbToken, "SATNOGS_DB_TOKEN in " + configPath};
    }
    return std::nullopt;
}

std::string DefaultNetworkFolder(const Environment& env) {
    return DataHome(env) + "/orvanta/network";
}

int RunFetchNetwork(const FetchNetworkSetup& setup, const std::optional<DbToken>& token,
                    const std::function<bool(std::string_view)>& write, std::ostream& err) {
    if (!token) {
        err << "orvanta-decode: --fetch-network needs the SatNOGS DB account's API token as "
               "SATNOGS_DB_TOKEN in the environment or in conf.ini\n";
        return kExitFailure;
    }
    NetworkArchive archive(setup.folder);
    std::string problem;
    if (!archive.open(problem)) {
        err << "orvanta-decode: " << problem << "\n";
        return kExitFailure;
    }
    // TimeSpan excludes its end while the setup includes it: 0 to 999 becomes 0 to 1000. The
    // progress lines below take the 1 off again.
    const TimeSpan wanted{setup.fromUs, setup.toUs + 1};
    const std::vector<TimeSpan> missing = MissingSpans(archive.complete(), wanted);
    if (missing.empty()) {
        err << "the range is in " << setup.folder << " already\n";
    }
    for (const TimeSpan& s : missing) {
        err << "fetching " << NetworkTimeText(s.begin) << " to " << NetworkTimeText(s.end - 1)
            << "\n";
    }
    NetworkFetchSettings settings;
    settings.apiUrl = QUrl(QString::fromStdString(setup.dbUrl));
    settings.token = QByteArray::fromStdString(token->value);
    settings.answerTimeout = setup.answerTimeout;
    settings.firstBackOff = setup.firstBackOff;
    NetworkFetcher fetcher(settings, archive);
    QEventLoop loop;
    NetworkFetchEnd end;
    const char sep = setup.decimalSeparator;
    QObject::connect(&fetcher, &NetworkFetcher::pageStored, [&](const NetworkFetchCounts& c) {
        err << "page " << c.pages << ": " << c.frames << (c.frames == 1 ? " frame" : " frames")
            << " stored, " << Seconds(c.waited, sep) << " waited\n";
    });
    QObject::connect(&fetcher, &NetworkFetcher::waiting,
                     [&](milliseconds delay, const QString& why) {
                         err << why.toStdString() << ": waiting " << Seconds(delay, sep) << "\n";
                     });
    QObject::connect(&fetcher, &NetworkFetcher::finished, [&](const NetworkFetchEnd& e) {
        // Copied because the checks after the loop read it when the signal's argument may be gone.
        end = e;
        loop.quit();
    });
    fetcher.start(missing);
    // Only the finished handler quits the loop, so it is not entered when there is nothing to
    // fetch.
    if (!missing.empty()) {
        loop.exec();
    }
    // Reported before the end is checked, so a fetch that was refused midway still tells what it
    // stored.
    const NetworkFetchCounts& c = fetcher.counts();
    err << c.pages << (c.pages == 1 ? " page, " : " pages, ") << c.frames
        << (c.frames == 1 ? " frame" : " frames") << " stored in " << setup.folder << ", "
        << c.repeats << " stored before, " << Seconds(c.waited, sep) << " waited\n";
    if (c.skipped > 0) {
        err << c.skipped << (c.skipped == 1 ? " item" : " items")
            << " skipped: no frame or no hexadecimal frame\n";
    }
    if (c.foreign > 0) {
        err << c.foreign << (c.foreign == 1 ? " item" : " items")
            << " of another satellite skipped\n";
    }
    if (end.kind == NetworkFetchEnd::Kind::Refused) {
        if (end.status == 401 || end.status == 403) {
            err << "orvanta-decode: the SatNOGS DB refused the token from " << token->source << ": "
                << end.detail.toStdString() << "\n";
        } else {
            err << "orvanta-decode: the SatNOGS DB refused: " << end.detail.toStdString() << "\n";
        }
        return kExitFailure;
    }
    if (end.kind == NetworkFetchEnd::Kind::ArchiveFailed) {
        err << "orvanta-decode: " << end.detail.toStdString() << "\n";
        return kExitFailure;
    }
    // An empty result with problem empty is a range without frames, not a failure.
    const std::vector<NetworkFrame> frames = archive.read(wanted, problem);
    if (!problem.empty()) {
        err << "orvanta-decode: " << problem << "\n";
        return kExitFailure;
    }
    long long records = 0;
    if (!WriteRecords(setup, setup.folder, frames, write, records)) {
        err << "orvanta-decode: the records could not all be written\n";
        return kExitFailure;
    }
    err << records << (records == 1 ? " record" : " records") << " from " << frames.size()
        << (frames.size() == 1 ? " frame" : " frames") << " of the range\n";
    return kExitOk;
}

} // namespace orvanta
