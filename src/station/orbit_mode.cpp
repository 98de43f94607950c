/*
 * Computes a station's passes from stored element sets and adds newly fetched sets to the stored
 * history. For passes, the options and conf.ini yield a station and a time span, the history is
 * loaded from a file, and the result is built as one CSV text before it is written. For an update,
 * a fetch runs inside a local event loop and its answer goes to StoreFetchedElements, which can
 * also be called with an answer obtained elsewhere. Text for people goes to err or into the
 * returned outcome, so out carries CSV alone.
 */
#include "station/orbit_mode.h"

#include "core/station.h"
#include "orbit/element_update.h"
#include "orbit/passes.h"
#include "station/decode_tool.h"
#include "station/listen_mode.h"
#include "uplink/element_set_fetch.h"

#include <QDateTime>
#include <QEventLoop>
#include <QUrl>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace orvanta {
namespace {

// Elements this far from a time still serve, with a warning: SGP4's error grows by some
// kilometres a day.
constexpr double kOldElementsMs = 14 * 86400000.0;

int UsageError(std::ostream& err, const std::string& problem) {
    err << "orvanta-decode: " << problem << "\n"
        << "Try 'orvanta-decode --help'.\n";
    return kExitUsage;
}

// "--latitude 91 is not decimal degrees -90..90", from what conf.ini's reader says of the
// same value under its key.
std::string OptionValueProblem(const char* option, const std::string& value,
                               const std::string& problem) {
    std::string reason = problem.substr(problem.find(" is not ") + 1);
    reason = reason.substr(0, reason.rfind(';'));
    return std::string(option) + " " + value + " " + reason;
}

// to_chars ignores the locale, so the decimal mark is a point whatever the user's settings. A
// small negative value such as -0.0004 rounds to "-0.000", which loses its sign here.
std::string Degrees3(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3);
    std::string s(text, end.ptr);
    return s == "-0.000" ? "0.000" : s;
}

// An azimuth of 359.9996 rounds up to "360.000", which is north and is written as "0.000". The
// test is on the text because the rounding happens there.
std::string AzimuthText(double degrees) {
    std::string s = Degrees3(degrees);
    return s == "360.000" ? "0.000" : s;
}

std::string TimeText(double utcMs) {
    return IsoUtcText(std::llround(utcMs));
}

// Returns false with a reason for the message. An empty file is no failure: it gives an empty text
// and true.
bool ReadWhole(const std::string& path, std::string& text, std::string& reason) {
    std::error_code ec;
    // On some platforms a directory opens as a stream and then yields nothing, so it is refused
    // before the open. The error code overloads keep the file system checks from throwing.
    if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec)) {
        reason = "not a file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reason = std::filesystem::exists(path, ec) ? "it cannot be opened" : "no such file";
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

} // namespace

std::optional<orbit::GroundStation> OrbitStation(const PassesOptions& options, const Config& config,
                                                 const char* mode, std::ostream& err) {
    // The options go through conf.ini's reader, so both take the same values.
    std::string text;
    const std::pair<const char*, const std::optional<std::string>*> keys[] = {
        {"LATITUDE", &options.latitude},
        {"LONGITUDE", &options.longitude},
        {"LOCATOR", &options.locator},
        {"ALTITUDE", &options.altitude}};
    const char* names[] = {"--latitude", "--longitude", "--locator", "--altitude"};
    // Each option is parsed alone first, so that a problem can be reported under the option's own
    // name; the accepted ones are collected in text and parsed together below.
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        if (*keys[i].second) {
            const Config one = ParseConfig(std::string(keys[i].first) + "=" + **keys[i].second, {});
            if (!one.problems.empty()) {
                UsageError(err,
                           OptionValueProblem(names[i], **keys[i].second, one.problems.front()));
                return std::nullopt;
            }
            text += std::string(keys[i].first) + "=" + **keys[i].second + "\n";
        }
    }
    const Config given = ParseConfig(text, {});
    // Checked after the values themselves, so a malformed latitude is reported before a missing
    // longitude.
    if (options.latitude.has_value() != options.longitude.has_value()) {
        UsageError(err, options.latitude ? "--latitude needs --longitude"
                                         : "--longitude needs --latitude");
        return std::nullopt;
    }
    // The first complete source wins: the options' coordinates, the option's locator, conf.ini's
    // coordinates, conf.ini's locator. A position on the command line therefore overrides any in
    // conf.ini, and coordinates win over a locator from the same source.
    std::optional<GeoPoint> position;
    if (options.latitude) {
        position = GeoPoint{*given.sids.latitude, *given.sids.longitude};
    } else if (options.locator) {
        position = MaidenheadCentre(given.sids.locator);
    } else if (config.sids.latitude && config.sids.longitude) {
        position = GeoPoint{*config.sids.latitude, *config.sids.longitude};
    } else if (!config.sids.locator.empty()) {
        position = MaidenheadCentre(config.sids.locator);
    }
    if (!position) {
        UsageError(err, std::string(mode) +
                            " needs the station: --latitude and --longitude, or LATITUDE and "
                            "LONGITUDE or LOCATOR in conf.ini");
        return std::nullopt;
    }
    // The altitude is chosen apart from the position: the option, else conf.ini's, else 0 m.
    // Coordinates from the command line are thus combined with conf.ini's altitude unless
    // --altitude is given too.
    const double altitudeM = given.altitudeM.value_or(config.altitudeM.value_or(0));
    return orbit::GroundStation(position->latitude, position->longitude, altitudeM);
}

std::optional<orbit::ElementHistory> LoadElementHistory(const std::optional<std::string>& tle,
                                                        const Environment& env, std::ostream& err) {
    const std::string path = tle ? *tle : ElementHistoryPath(env);
    std::string elements;
    std::string reason;
    if (!ReadWhole(path, elements, reason)) {
        err << "orvanta-decode: cannot read " << path << ": " << reason
            << (tle ? "\n" : "; --update-tle fetches the element sets\n");
        return std::nullopt;
    }
    const orbit::ElementSetsRead read = orbit::ReadElementSets(elements);
    std::vector<std::string> problems;
    // Built before the refusals are printed, because whether the history is empty decides which of
    // them are shown.
    orbit::ElementHistory history =
        orbit::ElementHistory::FromSets(read.sets, orbit::kXw3CatalogNumber, problems);
    for (const orbit::ElementSetRefusal& r : read.refusals) {
        // Other satellites' troubles are not ours, unless nothing of ours is left.
        if (history.empty() || r.catalogNumber == orbit::kXw3CatalogNumber || r.catalogNumber < 0) {
            err << "orvanta-decode: " << path << ": " << r.text() << "\n";
        }
    }
    for (const std::string& p : problems) {
        err << "orvanta-decode: " << path << ": " << p << "\n";
    }
    // Comes after the refusals and problems, so the reader sees the causes before the conclusion.
    if (history.empty()) {
        err << "orvanta-decode: " << path << ": no element set of NORAD "
            << orbit::kXw3CatalogNumber << "\n";
        return std::nullopt;
    }
    return history;
}

void WarnOfOldElements(double ageMs, std::ostream& err) {
    // Exactly 14 days gives no warning. The days are rounded to whole ones, so an age of 20.6 days
    // is reported as 21.
    if (ageMs > kOldElementsMs) {
        err << "orvanta-decode: warning: records lie up to " << std::llround(ageMs / 86400000.0)
            << " days from the nearest element set's epoch; their orbit fields are less "
               "certain\n";
    }
}

int RunPasses(const PassesOptions& options, const Config& config, const Clock& clock,
              const Environment& env, std::ostream& out, std::ostream& err) {
    // The station, --from and --hours are all checked before the element file is read, so a usage
    // error is reported even when that file is missing.
    const std::optional<orbit::GroundStation> station =
        OrbitStation(options, config, "--passes", err);
    if (!station) {
        return kExitUsage;
    }
    double fromMs = static_cast<double>(clock.utcMilliseconds());
    if (options.from) {
        QDateTime from =
            QDateTime::fromString(QString::fromStdString(*options.from), Qt::ISODateWithMs);
        if (!from.isValid()) {
            return UsageError(err, "--from needs an ISO 8601 time such as 2026-10-27T18:30:00Z, "
                                   "not '" +
                                       *options.from + "'");
        }
        // setTimeSpec keeps the clock digits and changes only the zone, so 18:30 stays 18:30.
        // Without it the conversion below would apply the computer's own zone. A time with Z or an
        // offset does not come here.
        if (from.timeSpec() == Qt::LocalTime) {
            // A time without a zone is read as UTC, as every time the tool writes is.
            from.setTimeSpec(Qt::UTC);
        }
        fromMs = static_cast<double>(from.toMSecsSinceEpoch());
    }
    double hours = 24;
    if (options.hours) {
        const std::string& h = *options.hours;
        const auto [end, ec] = std::from_chars(h.data(), h.data() + h.size(), hours);
        // The end must be the end of the text, which refuses "24h". The negated comparison refuses
        // NaN as well as 0 and negative numbers, and the upper limit refuses infinity.
        if (h.empty() || ec != std::errc() || end != h.data() + h.size() || !(hours > 0) ||
            hours > 100000) {
            return UsageError(err, "--hours needs a number of hours above 0, not '" + h + "'");
        }
    }
    const std::optional<orbit::ElementHistory> history = LoadElementHistory(options.tle, env, err);
    if (!history) {
        return kExitFailure;
    }
    const double toMs = fromMs + hours * 3600000.0;
    // Both ends of the span are tested, since elements close to the start may be old by the end.
    // The break keeps it to one warning: with a set 13 days old at the start and a span of 72
    // hours, only the end, at 16 days, is reported.
    for (const double at : {fromMs, toMs}) {
        const double age = std::fabs(history->nearest(at).elements().epochUtcMs - at);
        if (age > kOldElementsMs) {
            err << "orvanta-decode: warning: the nearest element set is "
                << std::llround(age / 86400000.0) << " days from " << TimeText(at)
                << "; the positions are less certain\n";
            break;
        }
    }
    // The passes are gathered in one string with CRLF line ends and written at the finish. A span
    // without a pass still gives the header and a successful exit.
    std::string csv = std::string(kPassesHeader) + "\r\n";
    for (const orbit::Pass& p : orbit::FindPasses(*history, *station, fromMs, toMs)) {
        csv += TimeText(p.aosUtcMs) + "," + AzimuthText(p.aosAzimuthDeg) + "," +
               TimeText(p.tcaUtcMs) + "," + Degrees3(p.maxElevationDeg) + "," +
               TimeText(p.losUtcMs) + "," + AzimuthText(p.losAzimuthDeg) + "\r\n";
    }
    out << csv;
    return kExitOk;
}

int RunUpdateTle(const std::optional<std::string>& url, const Config& config,
                 const Environment& env, std::ostream& err) {
    const std::string address = url ? *url : config.tleUrl.value_or(kDefaultTleUrl);
    // Strict mode refuses malformed characters that the default mode would mend. The scheme and
    // host are tested as well, because a file address or a bare name can also be a valid QUrl.
    const QUrl qurl(QString::fromStdString(address), QUrl::StrictMode);
    if (!qurl.isValid() || (qurl.scheme() != "https" && qurl.scheme() != "http") ||
        qurl.host().isEmpty()) {
        return UsageError(err,
                          "--tle-url needs an http:// or https:// address, not '" + address + "'");
    }
    // Declared ahead of the fetch and the loop, so it is destroyed after them; Qt's event loop
    // needs an application object for as long as it runs.
    const std::unique_ptr<QCoreApplication> ownApp = OwnCoreApplication();
    FetchedElements answer;
    {
        ElementSetFetch fetch;
        QEventLoop loop;
        // Connected before the start, so that the answer cannot be missed. It is copied out
        // because the fetch ends with this block, while the answer is stored after it.
        QObject::connect(&fetch, &ElementSetFetch::finished, &loop, [&](const FetchedElements& a) {
            answer = a;
            loop.quit();
        });
        fetch.start(qurl);
        loop.exec();
    }
    const ElementHistoryUpdate update = StoreFetchedElements(answer, address, env);
    for (const std::string& line : update.said) {
        err << "orvanta-decode: " << line << "\n";
    }
    return update.failed ? kExitFailure : kExitOk;
}

ElementHistoryUpdate StoreFetchedElements(const FetchedElements& answer, const std::string& address,
                                          const Environment& env) {
    ElementHistoryUpdate outcome;
    // Marks the outcome as failed, adds the sentence and returns a copy, so each refusal below is
    // a single return.
    const auto fail = [&](std::string text) {
        outcome.failed = true;
        outcome.said.push_back(std::move(text));
        return outcome;
    };
    const std::string path = ElementHistoryPath(env);
    // Status 0 is taken as no HTTP answer at all, and the network's own error is reported. Any
    // other status, error pages included, is judged by CheckFetchedElements.
    if (answer.httpStatus == 0) {
        return fail("cannot fetch " + address + ": " + answer.networkError.toStdString() +
                    "; the element history is unchanged");
    }
    std::string history;
    std::string reason;
    std::error_code ec;
    // A missing file counts as an empty history, so the first update creates it. One that exists
    // but cannot be read stops the update, since new sets could not be compared with those it
    // holds.
    if (std::filesystem::exists(path, ec) && !ReadWhole(path, history, reason)) {
        return fail("cannot read " + path + ": " + reason);
    }
    const orbit::ElementUpdate update =
        orbit::CheckFetchedElements(answer.httpStatus, answer.contentType.toStdString(),
                                    answer.body.toStdString(), history, orbit::kXw3CatalogNumber);
    if (!update.problem.empty()) {
        return fail(address + ": " + update.problem + "; the element history is unchanged");
    }
    if (update.added.empty()) {
        outcome.said.push_back("the element history " + path +
                               " has this epoch already; unchanged");
        return outcome;
    }
    // The error code is not looked at here: if the folder could not be made, the open below fails
    // and the check after the flush reports it.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream file(path, std::ios::binary | std::ios::app);
    // If the file's last line has no line end, the first appended line would run on from it, so
    // one is written first. An empty history needs none.
    const bool needsLineEnd = !history.empty() && history.back() != '\n';
    file << (needsLineEnd ? "\n" : "") << update.appendText;
    // Written data may still sit in the stream's buffer, so an error such as a full disk may show
    // only after the flush. The sets are reported as added only once this check has passed.
    file.flush();
    if (!file) {
        return fail("cannot write " + path);
    }
    for (const orbit::ElementSet& s : update.added) {
        outcome.said.push_back("the element set of epoch " + TimeText(s.epochUtcMs) + " added to " +
                               path);
    }
    outcome.added = static_cast<int>(update.added.size());
    return outcome;
}

} // namespace orvanta
