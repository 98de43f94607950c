/*
 * Turns the command line of orvanta-decode into a DecodeOptions, or into the text of the first
 * problem found. ParseDecodeArgs registers the rows of OptionTable with a QCommandLineParser,
 * reads and checks each value, and then tests which options may stand together, mode by mode. The
 * first half leaves notes for the second: fileOption, sidsOption, sharingOption, orbitOption and
 * passesOption each hold the name of an option given from one group, so that a later check can
 * refuse the group and name a member. The modes return early, so the order of the checks decides
 * both what is refused and which message is shown.
 */
#include "station/decode_options.h"

#include "radio/gmsk_demodulator.h"
#include "station/audio_decode.h"
#include "station/file_decode.h"
#include "uplink/network_archive.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QRegularExpression>

#include <charconv>
#include <map>
#include <optional>

namespace orvanta {

// The help text is written by hand, apart from OptionTable, so a new option has to be entered in
// both. Limits such as 1024 threads or 19200 Hz are plain text here and do not follow the
// constants that the checks use.
const std::string_view kDecodeUsage =
    "Usage: orvanta-decode [--kiss | --satnogs] [--report N] [-o FILE] [--max-records N]\n"
    "                      [--max-input-bytes N] [--jobs N] [--format F] [--station S]\n"
    "                      [--influx-url URL --influx-db NAME] FILE...\n"
    "       orvanta-decode --audio [--start-time ISO8601] [--rate N] [-o FILE] [--jobs N]\n"
    "                      [--format F] [--station S] [--influx-url URL --influx-db NAME] FILE...\n"
    "       orvanta-decode --listen HOST:PORT [--log-dir DIR] [--format F] [--station S]\n"
    "                      [--influx-url URL --influx-db NAME] [SATNOGS OPTIONS]\n"
    "       orvanta-decode --listen-audio DEVICE|- [--rate N] [--log-dir DIR] [--format F]\n"
    "                      [--station S] [--influx-url URL --influx-db NAME] [SATNOGS OPTIONS]\n"
    "       orvanta-decode --sids-upload [--dry-run] [SATNOGS OPTIONS] FILE...\n"
    "       orvanta-decode --passes [--tle FILE] [--latitude DEG --longitude DEG]\n"
    "                      [--altitude M] [--from ISO8601] [--hours N]\n"
    "       orvanta-decode --update-tle [--tle-url URL]\n"
    "       orvanta-decode --orbit [--tle FILE] [--latitude DEG --longitude DEG] [--altitude M]\n"
    "                      with the options of FILEs or of --listen\n"
    "       orvanta-decode --fetch-network --from ISO8601 --to ISO8601 [--db-url URL]\n"
    "                      [--network-dir DIR] [--format F] [-o FILE] [--config FILE]\n"
    "                      [--influx-url URL --influx-db NAME]\n"
    "\n"
    "Decodes the XW-3 (CAS-9) beacons in KISS log files (.kss) and SatNOGS frame exports and\n"
    "writes all records as the CSV export of the Orvanta window (\"Write CSV File\").\n"
    "The files are imported in sorted path order, so day files follow their dates.\n"
    "\n"
    "With --audio the FILEs are recordings of the satellite's 4800 bit/s GMSK signal after an FM\n"
    "receiver (a SatNOGS observation's audio, a sound card, rtl_fm), decoded in the order given:\n"
    "WAV, FLAC and OGG Vorbis of any rate from 19200 Hz up (stereo: the first channel); FILE -\n"
    "(standard input) and names ending .raw or .s16 are raw signed 16-bit little-endian mono\n"
    "samples at --rate. A frame is received at the end of its closing flag: the recording's\n"
    "start plus that position. The start is --start-time, else the one in a SatNOGS name\n"
    "(satnogs_<observation>_<YYYY-MM-DDTHH-MM-SS>.ogg, UTC), else the file's modification time\n"
    "less its length; standard input without --start-time takes the clock at its first sample.\n"
    "\n"
    "With --listen it receives live from a KISS server over TCP instead, as the window's\n"
    "\"TCP client\" does: every frame goes to the day's KISS log (yyyy-MM-dd_xw3.kss, UTC date)\n"
    "in DIR, and the CSV header and then one line per decoded beacon (or the lines of\n"
    "--format) go to standard output as they arrive. A lost or failed connection is tried\n"
    "again after 1 s, doubling up to 5 s. SIGINT or SIGTERM ends it with status 0.\n"
    "--listen-audio does the same with the frames it demodulates itself from a sound card\n"
    "(an ALSA name such as default, hw:1,0 or plughw:1,0) or from raw samples on standard\n"
    "input (-, which ends it at its end), each received when its closing flag ended.\n"
    "\n"
    "When conf.ini says SIDS=YES (or --sids is given) and names the station, --listen also\n"
    "sends the satellite's frames to the SatNOGS DB, each once: a cursor file beside each day\n"
    "log (yyyy-MM-dd_xw3.kss.sids) records what was sent, and only one session per log folder\n"
    "sends. --sids-upload sends the satellite's frames of existing day logs that were not sent\n"
    "yet, with their logged times; --dry-run writes the request bodies to standard output\n"
    "instead. conf.ini is read beside the program, else in $XDG_CONFIG_HOME/orvanta/.\n"
    "\n"
    "--fetch-network fetches the SatNOGS network's frames of the satellite received from\n"
    "--from to --to (both included) from the SatNOGS DB into an archive of one file per UTC\n"
    "day, asking only for what no earlier fetch finished, then writes the range's records as\n"
    "from any input, oldest first, each with the observer as its station. The account's API\n"
    "token comes from SATNOGS_DB_TOKEN in the environment, else in conf.ini.\n"
    "\n"
    "Options:\n"
    "  --kiss           read every FILE as a KISS log\n"
    "  --satnogs        read every FILE as a SatNOGS export\n"
    "                   (default: files ending .csv are SatNOGS exports, all others KISS logs)\n"
    "  --report N       write the TLM report of record N instead of the CSV export\n"
    "  -o, --output FILE  write to FILE instead of standard output (never over an input)\n"
    "  --max-records N  hold at most N records (default 10000, 0 for no limit)\n"
    "  --max-input-bytes N  refuse an input file larger than N bytes (default 2147483648,\n"
    "                   0 for no limit); only regular files are read\n"
    "  --jobs N         decode on up to N threads, at most 1024 (default: the number of\n"
    "                   cores, 1 with --influx-url); the output is the same for every N\n"
    "  --format F       csv (default), jsonl (one JSON object a line) or influx (InfluxDB\n"
    "                   line protocol; records without a reception time are skipped)\n"
    "  --station S      the station tag of influx points (default: CALLSIGN in conf.ini,\n"
    "                   beside the program or in $XDG_CONFIG_HOME/orvanta, else the host name)\n"
    "  --influx-url URL, --influx-db NAME  write the records to the InfluxDB 1.x server at\n"
    "                   URL (such as http://localhost:8086), database NAME: with files\n"
    "                   instead of any output and with no record limit unless one is given,\n"
    "                   with --listen as well as the output. A user name and password come\n"
    "                   from INFLUX_USERNAME and INFLUX_PASSWORD in the environment, else\n"
    "                   INFLUX_USER and INFLUX_PASSWORD in conf.ini\n"
    "  --audio          decode the FILEs as recordings\n"
    "  --start-time ISO8601  with --audio and one FILE, when the recording began, such as\n"
    "                   2024-05-01T10:20:30.250Z (without a zone: UTC)\n"
    "  --rate N         with --audio, the sample rate of raw samples; with --listen-audio, of\n"
    "                   the capture (default 48000, at least 19200)\n"
    "  --listen HOST:PORT  receive live from the KISS server at HOST:PORT ([IPv6]:PORT)\n"
    "  --listen-audio DEVICE|-  receive live from the sound card DEVICE, or raw samples on\n"
    "                   standard input\n"
    "  --log-dir DIR    with --listen or --listen-audio, the folder of the day's logs\n"
    "                   (default: conf.ini's LOG_PATH, else $XDG_DATA_HOME/orvanta/logs,\n"
    "                   ~/.local/share/orvanta/logs)\n"
    "  --sids-upload    send the satellite's frames of the FILEs to the SatNOGS DB\n"
    "  --fetch-network  fetch the network's frames from the SatNOGS DB\n"
    "  --from ISO8601, --to ISO8601  with --fetch-network, the range, such as\n"
    "                   2022-03-01T00:00:00Z, to the microsecond (without a zone: UTC)\n"
    "  --db-url URL     with --fetch-network, the DB's API (default: SATNOGS_DB_URL in\n"
    "                   conf.ini, else https://db.satnogs.org/api/)\n"
    "  --network-dir DIR  with --fetch-network, the archive's folder (default:\n"
    "                   $XDG_DATA_HOME/orvanta/network); what was fetched is kept in DIR.fetched\n"
    "  --dry-run        with --sids-upload, write the request bodies instead\n"
    "Orbit options:\n"
    "  --passes         write the station's passes above the geometric horizon as CSV\n"
    "                   (aos_utc,aos_azimuth_deg,tca_utc,max_elevation_deg,los_utc,\n"
    "                   los_azimuth_deg), each pass under way in the span whole\n"
    "  --tle FILE       the element sets to use instead of the element history\n"
    "                   ($XDG_DATA_HOME/orvanta/tle/50466.tle); each time takes the set of\n"
    "                   NORAD 50466 whose epoch is nearest\n"
    "  --latitude DEG, --longitude DEG  the station (default: conf.ini's LATITUDE and\n"
    "                   LONGITUDE, else LOCATOR)\n"
    "  --altitude M     the station's height above the WGS-84 ellipsoid (ALTITUDE, else 0)\n"
    "  --from ISO8601   the span's start, such as 2026-10-27T18:30:00Z (default: now)\n"
    "  --hours N        the span's length (default 24)\n"
    "  --orbit          give each record with a reception time the fields sat_latitude_deg,\n"
    "                   sat_longitude_deg, sat_altitude_km, azimuth_deg, elevation_deg,\n"
    "                   range_km, range_rate_km_s, doppler_hz (at conf.ini's DOWNLINK_HZ, else\n"
    "                   435725000; positive while the satellite approaches) and sunlit, in JSON\n"
    "                   lines and the line protocol; the CSV export keeps its columns\n"
    "  --update-tle     fetch the current element set and append it to the element history\n"
    "                   when its epoch is new\n"
    "  --tle-url URL    where to fetch it (TLE_URL, else CelesTrak's GP service)\n"
    "SatNOGS options, each setting or overriding its conf.ini key:\n"
    "  --config FILE    read FILE instead of conf.ini\n"
    "  --sids           share frames with the SatNOGS DB (SIDS=YES)\n"
    "  --callsign CALL  the station's callsign (CALLSIGN)\n"
    "  --latitude DEG   signed decimal degrees, north positive (LATITUDE)\n"
    "  --longitude DEG  signed decimal degrees, east positive (LONGITUDE)\n"
    "  --locator LOC    a 4-, 6- or 8-character Maidenhead locator (LOCATOR)\n"
    "  --sids-url URL   where to send instead of https://db.satnogs.org/api/telemetry/\n"
    "                   (SIDS_URL)\n"
    "  --version        print the version\n"
    "  -h, --help       show this help\n"
    "\n"
    "Numbers take the decimal separator of the user's locale (LC_ALL=C gives \".\").\n"
    "Standard error gets the SatNOGS counts, the numbers of records and photo packets, the\n"
    "connection's state, and any problem. Exit status: 0 success, 1 an input could not be read,\n"
    "was empty or changed while read, there is no record N for --report, or the output could\n"
    "not be written, 2 usage error.\n";

namespace {

// Takes a whole number of 0 or more that fills the entire text. Empty text, a leading space or
// plus sign, a rest as in "12x", and a number too large for Number all give nothing. The type
// therefore sets the upper limit, and callers pick it with that in mind. The user's locale plays
// no part.
template <typename Number> std::optional<Number> ParseCount(const std::string& text) {
    Number value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0) {
        return std::nullopt;
    }
    return value;
}

// The options: names, and for those that take a value what is said when it is missing.
struct OptionRow {
    // The first name identifies the row in ParseProblem. The other names are aliases, and asking
    // the parser for any one of them finds the option under all.
    QStringList names;
    // Empty for a flag.
    const char* valueName;
    // The whole message for most options that take a value. The row of -o is the exception:
    // ParseProblem builds its message from the spelling the user chose, -o or --output.
    const char* missing;
};

// Built at the first call and shared from then on. ParseDecodeArgs registers the options from it
// and ParseProblem looks up its messages in it, so both work from the same names. An empty value
// name makes the option a flag. Options that serve several modes, such as --from or --latitude,
// have one row, and ParseDecodeArgs sorts out which mode they were meant for.
const std::vector<OptionRow>& OptionTable() {
    static const std::vector<OptionRow> rows = {
        {{"h", "help"}, "", ""},
        {{"version"}, "", ""},
        {{"kiss"}, "", ""},
        {{"satnogs"}, "", ""},
        {{"listen"}, "HOST:PORT", "--listen needs HOST:PORT"},
        {{"audio"}, "", ""},
        {{"listen-audio"}, "DEVICE", "--listen-audio needs an ALSA device such as default, or -"},
        {{"start-time"}, "ISO8601", "--start-time needs a time such as 2024-05-01T10:20:30Z"},
        {{"rate"}, "N", "--rate needs a sample rate"},
        {{"log-dir"}, "DIR", "--log-dir needs a folder"},
        {{"sids-upload"}, "", ""},
        {{"dry-run"}, "", ""},
        {{"fetch-network"}, "", ""},
        {{"from"}, "ISO8601", "--from needs a time such as 2022-03-01T00:00:00Z"},
        {{"to"}, "ISO8601", "--to needs a time such as 2022-03-02T00:00:00Z"},
        {{"db-url"}, "URL", "--db-url needs the DB's API, such as https://db.satnogs.org/api/"},
        {{"network-dir"}, "DIR", "--network-dir needs a folder"},
        {{"sids"}, "", ""},
        {{"config"}, "FILE", "--config needs a value"},
        {{"callsign"}, "CALL", "--callsign needs a value"},
        {{"latitude"}, "DEG", "--latitude needs a value"},
        {{"longitude"}, "DEG", "--longitude needs a value"},
        {{"locator"}, "LOC", "--locator needs a value"},
        {{"sids-url"}, "URL", "--sids-url needs a value"},
        {{"report"}, "N", "--report needs a record number"},
        {{"o", "output"}, "FILE", "a file name"},
        {{"max-input-bytes"}, "N", "--max-input-bytes needs a number"},
        {{"jobs"}, "N", "--jobs needs a number"},
        {{"format"}, "F", "--format needs csv, jsonl or influx"},
        {{"station"}, "S", "--station needs a name"},
        {{"influx-url"},
         "URL",
         "--influx-url needs the server's URL, such as http://localhost:8086"},
        {{"influx-db"}, "NAME", "--influx-db needs a database name"},
        {{"max-records"}, "N", "--max-records needs a number"},
        {{"passes"}, "", ""},
        {{"orbit"}, "", ""},
        {{"tle"}, "FILE", "--tle needs a file name"},
        {{"altitude"}, "M", "--altitude needs metres"},
        {{"hours"}, "N", "--hours needs a number of hours"},
        {{"update-tle"}, "", ""},
        {{"tle-url"}, "URL", "--tle-url needs a URL"},
    };
    return rows;
}

// --from serves two modes; --hours only the passes.
std::string GoesWithPasses(const std::string& option) {
    // The option comes from passesOption, which is set for --from and --hours and for nothing
    // else.
    return option == "--from" ? "--from goes with --passes or --fetch-network"
                              : option + " goes with --passes";
}

// What the parser could not take, in the words the tool has always used.
std::string ParseProblem(const QCommandLineParser& parser, const QStringList& args) {
    // The parser gives an unknown option's name without its dashes or value. The arguments are
    // searched for it so that the message can quote what was typed: for --foo=3 the name is foo,
    // the part before the equals sign matches, and the message shows --foo=3. Only the first
    // unknown option is reported.
    if (!parser.unknownOptionNames().isEmpty()) {
        const QString name = parser.unknownOptionNames().front();
        for (const QString& a : args) {
            const QString bare = a.section('=', 0, 0);
            if (bare == "-" + name || bare == "--" + name) {
                return "unknown option '" + a.toStdString() + "'";
            }
        }
        // No argument was spelled that way, so the name is shown with two dashes.
        return "unknown option '--" + name.toStdString() + "'";
    }
    // "Missing value after '--listen'."
    const QString text = parser.errorText();
    // The option is cut out of the parser's sentence, between the first pair of quotes, and then
    // loses its dashes to be looked up in the table. This relies on the wording of Qt's message.
    const QString given = text.section('\'', 1, 1);
    const QString name = QString(given).remove(QRegularExpression("^-+"));
    for (const OptionRow& row : OptionTable()) {
        // The table's message is for a missing value only. Other complaints, such as a value given
        // to a flag, fall through to the parser's own text below.
        if (row.names.contains(name) && *row.valueName != '\0' && text.startsWith("Missing")) {
            return row.names.front() == "o" ? given.toStdString() + " needs a file name"
                                            : row.missing;
        }
    }
    return text.toStdString();
}

// Returns an error text, empty when the arguments are good.
} // namespace

// Returns the text of the first problem, or an empty string when the arguments are good. Fields
// are filled as the options are read, so after an error o may be partly filled. Files are appended
// and options not given leave most fields alone, so o should come in with its defaults.
std::string ParseDecodeArgs(const std::vector<std::string>& args, DecodeOptions& o) {
    QCommandLineParser parser;
    // Makes -kiss mean the same as --kiss; otherwise Qt would read it as the short options k, i, s
    // and s.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const OptionRow& row : OptionTable()) {
        parser.addOption(*row.valueName == '\0' ? QCommandLineOption(row.names)
                                                : QCommandLineOption(row.names, "", row.valueName));
    }
    // File names are bytes, not always UTF-8: an argument that a QString would change goes
    // through the parser as a stand-in and comes back as it was given.
    QStringList list = {"orvanta-decode"};
    std::map<QString, std::string> kept;
    for (std::size_t i = 0; i < args.size(); ++i) {
        QString a = QString::fromStdString(args[i]);
        // Converting to a QString replaces bytes that are not UTF-8, so the text that comes back
        // differs from the argument exactly when something was lost.
        if (a.toStdString() != args[i]) {
            // The index keeps two such arguments apart: the third one becomes U+FFFF followed by
            // 2. The text does not begin with a dash, so the parser takes it as a file name or as
            // the value of the option before it.
            a = QString("\uFFFF%1").arg(i);
            kept[a] = args[i];
        }
        list << a;
    }
    if (!parser.parse(list)) {
        return ParseProblem(parser, list);
    }
    // Values and file names pass through here on their way out of the parser, so that kept bytes
    // return unchanged. Only a whole text is looked up, not a part of one.
    const auto original = [&](const QString& text) {
        const auto it = kept.find(text);
        return it != kept.end() ? it->second : text.toStdString();
    };
    // Each option's last value counts, as the option given last wins.
    const auto given = [&](const char* name) { return parser.isSet(name); };
    // Call this only for an option that was given: the list is empty otherwise and has no last
    // element.
    const auto value = [&](const char* name) { return original(parser.values(name).back()); };
    for (const QString& file : parser.positionalArguments()) {
        o.files.push_back(original(file));
    }
    // Only noted here. The values below are still checked, so a bad --rate is reported even beside
    // --help; the checks of combinations are skipped further down.
    o.help = given("help");
    o.version = given("version");
    if (given("kiss") && given("satnogs")) {
        return "--kiss and --satnogs exclude each other";
    }
    // At most one of the two is set by now. fileOption is overwritten by each later option of its
    // group in the order of this code, not of the command line: for --jobs 2 -o x it ends as
    // --jobs, because the jobs are read after the output.
    for (const char* name : {"kiss", "satnogs"}) {
        if (given(name)) {
            o.kind = std::string_view(name) == "kiss" ? InputKind::Kiss : InputKind::Satnogs;
            o.fileOption = std::string("--") + name;
        }
    }
    if (given("listen")) {
        const std::string v = value("listen");
        o.listen = ParseListenTarget(v);
        if (!o.listen) {
            return "--listen needs HOST:PORT with a port of 1 to 65535, not '" + v + "'";
        }
    }
    if (given("listen-audio")) {
        // The parser accepts an empty value, as in --listen-audio= with nothing after it, so the
        // table's message for a missing value has to be given here again. The other checks for
        // empty values have the same reason.
        if (value("listen-audio").empty()) {
            return "--listen-audio needs an ALSA device such as default, or -";
        }
        o.listenAudio = value("listen-audio");
    }
    o.audio = given("audio");
    if (given("start-time")) {
        const std::string v = value("start-time");
        o.startTime = ParseStartTime(v);
        if (!o.startTime) {
            return "--start-time needs a time such as 2024-05-01T10:20:30Z, not '" + v + "'";
        }
    }
    if (given("rate")) {
        const std::string v = value("rate");
        const auto n = ParseCount<int>(v);
        // The limit itself is accepted: 19200 passes and 19199 is refused. The demodulator
        // requires at least this rate, so a lower one must not get through to it.
        if (!n || *n < GmskDemodulator::kMinSampleRate) {
            return "--rate needs a sample rate of 19200 Hz or more, not '" + v + "'";
        }
        o.rate = *n;
    }
    if (given("log-dir")) {
        if (value("log-dir").empty()) {
            return "--log-dir needs a folder";
        }
        o.logDir = value("log-dir");
    }
    o.sidsUpload = given("sids-upload");
    // Has to be set before --from is read, because it decides which of the two meanings --from
    // has.
    o.fetchNetwork = given("fetch-network");
    // --from starts the network's range, or else the span of --passes.
    for (const auto& [name, field] : {std::pair{"from", &o.fromUs}, std::pair{"to", &o.toUs}}) {
        // Without --fetch-network, --from is left for the orbit options below, which keep it as
        // text. --to has no second meaning, so it is parsed in either case and refused later if
        // the mode does not fit.
        if (given(name) && (o.fetchNetwork || std::string_view(name) == "to")) {
            const std::string v = value(name);
            *field = ParseNetworkTime(v);
            if (!*field) {
                return std::string("--") + name +
                       " needs a time such as 2022-03-01T00:00:00Z, not '" + v + "'";
            }
        }
    }
    if (given("db-url")) {
        const std::string v = value("db-url");
        // Besides being valid, the address needs a lower-case http or https scheme and a host. The
        // search for a second double slash starts at index 8, behind the one of the scheme, so
        // that a path such as api//telemetry is refused but the scheme's own slashes are not.
        if (!QUrl(QString::fromStdString(v)).isValid() ||
            !(v.starts_with("http://") || v.starts_with("https://")) || v.find("//", 8) != v.npos ||
            QUrl(QString::fromStdString(v)).host().isEmpty()) {
            return "--db-url needs an http:// or https:// address, not '" + v + "'";
        }
        o.dbUrl = v;
    }
    if (given("network-dir")) {
        if (value("network-dir").empty()) {
            return "--network-dir needs a folder";
        }
        o.networkDir = value("network-dir");
    }
    o.dryRun = given("dry-run");
    if (given("sids")) {
        o.sids.sids = true;
        // Remembered so that a mode without use for SatNOGS options can name one that was given.
        // The loop below overwrites it with the last of its own options that is set, in the order
        // listed there.
        o.sidsOption = "--sids";
    }
    for (const auto& [name, field] :
         {std::pair{"config", &o.sids.config}, std::pair{"callsign", &o.sids.callsign},
          std::pair{"latitude", &o.sids.latitude}, std::pair{"longitude", &o.sids.longitude},
          std::pair{"locator", &o.sids.locator}, std::pair{"sids-url", &o.sids.url}}) {
        if (given(name)) {
            // Apart from being present, these values are not examined here; they are stored as
            // text.
            if (value(name).empty()) {
                return std::string("--") + name + " needs a value";
            }
            *field = value(name);
            o.sidsOption = std::string("--") + name;
            const std::string_view n(name);
            // The configuration file, the coordinates and the locator also serve the orbit
            // options. What is left of this list, --callsign and --sids-url, matters only for
            // sharing frames and is remembered separately, so that --orbit can accept the first
            // kind and refuse the second.
            if (n != "config" && n != "latitude" && n != "longitude" && n != "locator") {
                o.sharingOption = o.sidsOption;
            }
        }
    }
    o.passes = given("passes");
    o.orbitFields = given("orbit");
    o.updateTle = given("update-tle");
    for (const auto& [name, field] :
         {std::pair{"tle", &o.orbit.tle}, std::pair{"altitude", &o.orbit.altitude},
          std::pair{"from", &o.orbit.from}, std::pair{"hours", &o.orbit.hours}}) {
        // With --fetch-network, --from has already been read as the range's start. Reading it here
        // too would set passesOption and make it look like an option of --passes.
        if (given(name) && !(o.fetchNetwork && std::string_view(name) == "from")) {
            if (value(name).empty()) {
                return std::string("--") + name + " needs a value";
            }
            *field = value(name);
            // --from and --hours belong to --passes alone, while --tle and --altitude serve
            // --orbit as well. Two separate notes let the checks below treat them differently.
            const std::string_view n(name);
            (n == "from" || n == "hours" ? o.passesOption : o.orbitOption) =
                std::string("--") + name;
        }
    }
    if (given("tle-url")) {
        if (value("tle-url").empty()) {
            return "--tle-url needs a URL";
        }
        o.tleUrl = value("tle-url");
    }
    if (given("report")) {
        const std::string v = value("report");
        const auto n = ParseCount<int>(v);
        // Records are counted from 1, so 0 is refused along with text that is no number.
        if (!n || *n < 1) {
            return "--report needs a record number of 1 or more, not '" + v + "'";
        }
        o.report = *n;
        o.fileOption = "--report";
    }
    if (given("output")) {
        if (value("output").empty()) {
            return "-o needs a file name";
        }
        o.output = value("output");
        // Noted as -o even when --output was typed, so later messages use the short form.
        o.fileOption = "-o";
    }
    if (given("max-input-bytes")) {
        const std::string v = value("max-input-bytes");
        // Needs 64 bits: the documented default of 2147483648 is already one more than a 32-bit
        // int can hold.
        const auto n = ParseCount<std::int64_t>(v);
        if (!n) {
            return "--max-input-bytes needs a whole number of 0 or more, not '" + v + "'";
        }
        o.maxInputBytes = *n;
        o.fileOption = "--max-input-bytes";
    }
    if (given("jobs")) {
        const std::string v = value("jobs");
        // Parsed wider than the int it is stored in, so that 5000000000 gets the message about the
        // upper limit and not the one about a number of 1 or more. The limit is checked before the
        // cast, which then loses nothing.
        const auto n = ParseCount<long long>(v);
        if (!n || *n < 1) {
            return "--jobs needs a number of 1 or more, not '" + v + "'";
        }
        if (*n > kMaxJobs) {
            return "--jobs takes at most " + std::to_string(kMaxJobs) + ", not '" + v + "'";
        }
        o.jobs = static_cast<int>(*n);
        o.fileOption = "--jobs";
    }
    if (given("format")) {
        const std::string v = value("format");
        const auto format = ParseRecordFormat(v);
        if (!format) {
            return "--format needs csv, jsonl or influx, not '" + v + "'";
        }
        o.format = *format;
        // Tells an explicit --format csv from the default, which has the same value. Checks that
        // refuse the option itself need to know that it was typed.
        o.formatGiven = true;
    }
    if (given("station")) {
        if (value("station").empty()) {
            return "--station needs a name";
        }
        o.station = value("station");
    }
    if (given("influx-url")) {
        // The text is not repeated: it may hold a password.
        if (const QString problem = InfluxUrlProblem(QString::fromStdString(value("influx-url")));
            !problem.isEmpty()) {
            // The problem text continues the sentence that the option's name begins.
            return "--influx-url " + problem.toStdString();
        }
        o.influxUrl = value("influx-url");
    }
    if (given("influx-db")) {
        if (value("influx-db").empty()) {
            return "--influx-db needs a database name";
        }
        o.influxDb = value("influx-db");
    }
    if (given("max-records")) {
        const std::string v = value("max-records");
        const auto n = ParseCount<int>(v);
        // Here 0 is good and stands for no limit, unlike with --report and --jobs.
        if (!n) {
            return "--max-records needs a whole number of 0 or more, not '" + v + "'";
        }
        o.maxRecords = *n;
        // Sets a limit the user typed apart from the default. The two may be equal, yet the help
        // promises that --influx-url with files lifts only the default.
        o.maxRecordsGiven = true;
        o.fileOption = "--max-records";
    }
    // Help and version need no files and no sensible combination, so the rest is skipped.
    if (o.help || o.version) {
        return {};
    }
    // The server's address and the database name are useful only together. This is tested ahead of
    // the modes, so it holds for each of them.
    if (o.influxUrl && !o.influxDb) {
        return "--influx-url needs --influx-db NAME";
    }
    if (o.influxDb && !o.influxUrl) {
        return "--influx-db goes with --influx-url";
    }
    if (o.audio) {
        // Each pair says whether an option was given and what to call it; the first one taken, in
        // the order listed, is the one reported. The name for the input kind is worked out even
        // when no kind is set, which does no harm because it is then not used.
        for (const auto& [taken, name] :
             {std::pair{o.listen.has_value(), "--listen"}, std::pair{o.sidsUpload, "--sids-upload"},
              std::pair{o.listenAudio.has_value(), "--listen-audio"},
              std::pair{o.kind.has_value(),
                        o.kind == InputKind::Satnogs ? "--satnogs" : "--kiss"}}) {
            if (taken) {
                return std::string("--audio and ") + name + " exclude each other";
            }
        }
        // One start cannot fit several recordings, since each begins at its own time.
        if (o.startTime && o.files.size() > 1) {
            return "--start-time goes with one FILE";
        }
        // The name - stands for standard input. A second reading would find it already used up.
        if (std::count(o.files.begin(), o.files.end(), "-") > 1) {
            return "standard input can be read only once";
        }
    } else if (o.startTime) {
        return "--start-time goes with --audio";
    } else if (o.rate && !o.listenAudio) {
        // Reached without --audio, where the only other source of raw samples is --listen-audio.
        return "--rate goes with --audio or --listen-audio";
    }
    if (!o.fetchNetwork) {
        for (const auto& [taken, name] :
             {std::pair{o.fromUs.has_value(), "--from"}, std::pair{o.toUs.has_value(), "--to"},
              std::pair{o.dbUrl.has_value(), "--db-url"},
              std::pair{o.networkDir.has_value(), "--network-dir"}}) {
            // These options have no other use, so they are refused when the network is not being
            // fetched. A --from meant for --passes does not show up here, because it was stored as
            // text with the orbit options.
            if (taken) {
                return std::string(name) + " goes with --fetch-network";
            }
        }
    } else {
        // What to fetch is set by the range alone and each record takes its observer as the
        // station, so input, station and decoding options have no place here. --config is let
        // through because conf.ini can hold the API token and the DB's address.
        for (const auto& [taken, name] :
             {std::pair{o.listen.has_value(), "--listen"}, std::pair{o.sidsUpload, "--sids-upload"},
              std::pair{o.audio, "--audio"}, std::pair{o.station.has_value(), "--station"},
              std::pair{o.logDir.has_value(), "--log-dir"},
              std::pair{o.kind.has_value(), o.kind == InputKind::Satnogs ? "--satnogs" : "--kiss"},
              std::pair{o.report.has_value(), "--report"}, std::pair{o.jobs > 0, "--jobs"},
              std::pair{o.maxRecordsGiven, "--max-records"},
              std::pair{o.maxInputBytes != kDefaultMaxInputBytes, "--max-input-bytes"},
              std::pair{o.sidsOption != "" && o.sidsOption != "--config", o.sidsOption.c_str()}}) {
            if (taken) {
                return std::string("--fetch-network and ") + name + " exclude each other";
            }
        }
        if (!o.files.empty()) {
            return "--fetch-network takes no input file";
        }
        // With both ends missing, --from is asked for first.
        if (!o.fromUs || !o.toUs) {
            return o.fromUs ? "--fetch-network needs --to" : "--fetch-network needs --from";
        }
        // Equal ends are allowed: both are included, so they ask for a single microsecond.
        if (*o.fromUs > *o.toUs) {
            return "--from is after --to";
        }
        // The records go to the server in place of a file or standard output, so neither an output
        // name nor a format can apply. With both given, -o is the one named.
        if (o.influxUrl && (!o.output.empty() || o.formatGiven)) {
            return std::string("--influx-url and ") + (o.output.empty() ? "--format" : "-o") +
                   " exclude each other";
        }
        // This mode ends here, and none of the checks below apply to it.
        return {};
    }
    if (o.dryRun && !o.sidsUpload) {
        return "--dry-run goes with --sids-upload";
    }
    const bool live = o.listen || o.listenAudio;
    // Passes and element-set updates take neither frames nor files, so they share one row of
    // refusals, with mode naming the one in use. What sets the two apart is tested after that.
    if (o.passes || o.updateTle) {
        const std::string mode = o.passes ? "--passes" : "--update-tle";
        if (o.passes && o.updateTle) {
            return "--passes and --update-tle exclude each other";
        }
        if (o.orbitFields) {
            return mode + " and --orbit exclude each other";
        }
        if (live || o.sidsUpload) {
            // The names are tried in order, and the last one needs no test: if neither kind of
            // listening is set, only --sids-upload can have led here.
            return mode + " and " +
                   (o.listen        ? "--listen"
                    : o.listenAudio ? "--listen-audio"
                                    : "--sids-upload") +
                   " exclude each other";
        }
        if (!o.files.empty()) {
            return mode + " takes no input file";
        }
        // One option is named from each group, first those for files and then those for sharing. A
        // --callsign is refused here, while coordinates pass because the passes need them.
        for (const std::string& other : {o.fileOption, o.sharingOption}) {
            if (!other.empty()) {
                return mode + " and " + other + " exclude each other";
            }
        }
        if (o.logDir || o.influxUrl || o.formatGiven || o.station) {
            return mode + " and " +
                   (o.logDir        ? "--log-dir"
                    : o.influxUrl   ? "--influx-url"
                    : o.formatGiven ? "--format"
                                    : "--station") +
                   " exclude each other";
        }
        // Fetching an element set covers no span of time, so --from and --hours can only belong to
        // --passes.
        if (o.updateTle && !o.passesOption.empty()) {
            return GoesWithPasses(o.passesOption);
        }
        // Nor does it need a station or a set to calculate with. If --tle or --altitude was given,
        // that option is named, otherwise the coordinates and the locator as a group.
        if (o.updateTle &&
            (!o.orbitOption.empty() || o.sids.latitude || o.sids.longitude || o.sids.locator)) {
            return (o.orbitOption.empty() ? std::string("--latitude, --longitude and --locator")
                                          : o.orbitOption) +
                   " goes with --passes or --orbit";
        }
        // Only --passes can get here with a --tle-url, and it reads element sets without fetching
        // any.
        if (o.tleUrl && !o.updateTle) {
            return "--tle-url goes with --update-tle";
        }
        // The coordinates and the locator were read into the SatNOGS options, because the same
        // switches serve both. They are copied over for the orbit calculation, with an option not
        // given staying empty.
        o.orbit.latitude = o.sids.latitude;
        o.orbit.longitude = o.sids.longitude;
        o.orbit.locator = o.sids.locator;
        return {};
    }
    // --passes has returned by now, and --fetch-network does not set passesOption, so a --from or
    // --hours remembered here has no mode to go with.
    if (!o.passesOption.empty()) {
        return GoesWithPasses(o.passesOption);
    }
    // Of the modes that use --tle and --altitude, only --orbit is left at this point.
    if (!o.orbitOption.empty() && !o.orbitFields) {
        return o.orbitOption + " goes with --passes or --orbit";
    }
    // --update-tle has returned above, so no mode that fetches an element set remains.
    if (o.tleUrl) {
        return "--tle-url goes with --update-tle";
    }
    if (o.orbitFields) {
        // An upload sends frames and writes no records that could carry the orbit fields.
        if (o.sidsUpload) {
            return "--sids-upload and --orbit exclude each other";
        }
        // The same copy as for --passes. The SatNOGS options keep their values too, so a live
        // session with --orbit can use one position for both.
        o.orbit.latitude = o.sids.latitude;
        o.orbit.longitude = o.sids.longitude;
        o.orbit.locator = o.sids.locator;
    }
    // With plain files these options do nothing, except that --orbit may need the station's place.
    // So --latitude 48 with files is refused alone and accepted with --orbit, while --callsign
    // stays refused in both cases.
    if (!o.sidsOption.empty() && !live && !o.sidsUpload && !o.passes && !o.updateTle &&
        !(o.orbitFields && o.sharingOption.empty())) {
        // With --orbit the refused option is the one about sharing. Naming sidsOption could blame
        // a --latitude that is fine.
        return (o.orbitFields ? o.sharingOption : o.sidsOption) +
               " goes with --listen or --sids-upload";
    }
    if (o.sidsUpload) {
        if (live) {
            return std::string(o.listen ? "--listen" : "--listen-audio") +
                   " and --sids-upload exclude each other";
        }
        // An upload sends the logged frames and decodes nothing for output, so -o, --jobs and the
        // rest of that group are refused by the name noted last.
        if (!o.fileOption.empty()) {
            return "--sids-upload and " + o.fileOption + " exclude each other";
        }
        if (o.logDir) {
            return "--log-dir goes with --listen";
        }
        // These also shape decoded output. They are not part of the group in fileOption because
        // listening accepts them, so they need a test of their own.
        if (o.influxUrl || o.formatGiven || o.station) {
            return std::string("--sids-upload and ") +
                   (o.influxUrl     ? "--influx-url"
                    : o.formatGiven ? "--format"
                                    : "--station") +
                   " exclude each other";
        }
        // Asked for only after the combinations, so that a misplaced option is reported before a
        // missing file.
        if (o.files.empty()) {
            return "--sids-upload needs day log files";
        }
        return {};
    }
    if (live) {
        const std::string mode = o.listen ? "--listen" : "--listen-audio";
        // Tested before mode is used in a message, since mode names only --listen when both are
        // given.
        if (o.listen && o.listenAudio) {
            return "--listen and --listen-audio exclude each other";
        }
        // Raw samples on standard input are no exception: there the - is the value of
        // --listen-audio and not a FILE.
        if (!o.files.empty()) {
            return mode + " takes no input file";
        }
        // A live session writes to standard output and the day's logs, so for example -o is
        // refused. --format, --station and --influx-url are not in this group and remain allowed.
        if (!o.fileOption.empty()) {
            return mode + " and " + o.fileOption + " exclude each other";
        }
        return {};
    }
    // From here on only decoding of files is left, with or without --audio, and that writes no day
    // logs.
    if (o.logDir) {
        return "--log-dir goes with --listen";
    }
    // The value is compared and not formatGiven, so --report 3 --format csv is accepted although
    // it changes nothing.
    if (o.report && o.format != RecordFormat::Csv) {
        return "--report and --format exclude each other";
    }
    if (o.influxUrl) {
        // With files the server is the output.
        for (const auto& [taken, name] :
             {std::pair{!o.output.empty(), "-o"}, std::pair{o.report.has_value(), "--report"},
              std::pair{o.formatGiven, "--format"}}) {
            // The format counts as soon as it is typed, so even --format csv is refused beside the
            // server.
            if (taken) {
                return std::string("--influx-url and ") + name + " exclude each other";
            }
        }
    }
    // Comes last, so that someone who mixed up options hears about those first. Recordings need a
    // file too; for standard input that is the name -.
    if (o.files.empty()) {
        return "no input file given";
    }
    return {};
}

} // namespace orvanta
