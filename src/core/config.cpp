/*
 * Turns the text of conf.ini into a Config in one pass from top to bottom. Each key line is split
 * into key and value, the key picks a branch, and the branch stores the value, adds a text to the
 * problems, or both; a bad value does not end the pass. The branches decide with their own limits
 * whether a value is usable, while ConfigValueProblem words the reason from the key table's check,
 * so the limits in both places must agree. Later lines act on what earlier ones left.
 */
#include "core/config.h"
#include "core/config_keys.h"
#include "core/station.h"
#include "core/text_lines.h"

namespace orvanta {
namespace {

// "[host:port]", built by appending: GCC 12 at -O3 warns wrongly about "[" + host.
std::string TargetText(std::string_view host, std::string_view port) {
    std::string text;
    // The 3 counts the two brackets and the colon.
    text.reserve(host.size() + port.size() + 3);
    text += '[';
    text += host;
    text += ':';
    text += port;
    text += ']';
    return text;
}

} // namespace

Config ParseConfig(std::string_view text, std::string defaultImagePath) {
    Config config;
    config.imagePath = std::move(defaultImagePath);
    // The last accepted port as written, kept across lines because the server and port keys may
    // come in either order and each rebuilds the target. TCP_PORT=8001 alone gives "[:8001]"; a
    // following TCP_SERVER=localhost makes it "[LOCALHOST:8001]".
    std::string portText;
    int lineNumber = 0;
    // Each reason is the one the settings dialog gives for the value.
    const auto problem = [&](std::string_view key, std::string_view value, const char* outcome) {
        config.problems.push_back(
            "conf.ini line " + std::to_string(lineNumber) + ": " +
            ValueProblemText(key, value, ConfigValueProblem(key, value) + outcome));
    };
    const auto ignored = [&](std::string_view key, std::string_view value) {
        problem(key, value, "; ignored");
    };
    const auto yesNo = [&](std::string_view key, std::string_view value) {
        // A bad or empty value is reported and still sets the field to false, so SCREENSHOT=maybe
        // turns off a flag that starts as true.
        if (!ConfigValueProblem(key, value).empty()) {
            problem(key, value, "; taken as NO");
        }
        return AsciiUpper(value) == "YES";
    };
    while (!text.empty()) {
        const std::string_view line = NextLine(text);
        // Counted before the skips below, so empty lines and comments keep the reported number in
        // step with the file.
        ++lineNumber;
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::size_t eq = line.find('=');
        // A line without '=' is passed over without an entry in the problems, as is a key that
        // matches no branch below.
        if (eq == std::string_view::npos) {
            continue;
        }
        const std::string key = AsciiUpper(TrimBlanks(line.substr(0, eq)));
        // Still a view into the caller's text, so the branches copy what they keep. Only the first
        // '=' splits, so a URL keeps those in its query.
        const std::string_view value = TrimBlanks(line.substr(eq + 1));
        if (key == "IMAGE_PATH") {
            // Linux paths are case-sensitive: the folder is taken as written.
            config.imagePath = std::string(value);
        } else if (key == "LOG_PATH") {
            // An empty value also undoes the folder of an earlier LOG_PATH line.
            config.logPath = value.empty() ? std::nullopt : std::optional(std::string(value));
        } else if (key == "TCP_SERVER") {
            config.host = AsciiUpper(value);
            config.target = TargetText(*config.host, portText);
        } else if (key == "TCP_PORT") {
            // A rejected port leaves the port and the target of an earlier line as they were.
            if (const auto port = PortNumber(value)) {
                portText = std::string(value);
                config.port = port;
                config.target = TargetText(config.host.value_or(""), portText);
            } else {
                ignored(key, value);
            }
        } else if (key == "SCREENSHOT") {
            config.screenshotButton = yesNo(key, value);
        } else if (key == "TCP_RECONNECT") {
            config.reconnect = yesNo(key, value);
        } else if (key == "SIDS") {
            config.sids.enabled = yesNo(key, value);
        } else if (key == "CALLSIGN") {
            if (value.find(' ') != std::string_view::npos) {
                ignored(key, value);
            } else {
                config.sids.callsign = AsciiUpper(value);
            }
        } else if (key == "LATITUDE" || key == "LONGITUDE") {
            const bool latitude = key == "LATITUDE";
            if (const auto degrees = Degrees(value, latitude ? 90 : 180)) {
                (latitude ? config.sids.latitude : config.sids.longitude) = degrees;
            } else {
                ignored(key, value);
            }
        } else if (key == "LOCATOR") {
            if (MaidenheadCentre(value)) {
                config.sids.locator = AsciiUpper(value);
            } else {
                ignored(key, value);
            }
        } else if (key == "SIDS_URL") {
            if (IsWebAddress(value)) {
                config.sids.url = std::string(value);
            } else {
                ignored(key, value);
            }
        } else if (key == "INFLUX_URL") {
            if (IsWebAddress(value)) {
                config.influxUrl = std::string(value);
            } else {
                ignored(key, value);
            }
        } else if (key == "INFLUX_DB") {
            // Stored unchecked: an empty value gives an optional that is set but holds an empty
            // string, unlike LOG_PATH.
            config.influxDb = std::string(value);
        } else if (key == "INFLUX_USER") {
            config.influxUser = std::string(value);
        } else if (key == "INFLUX_PASSWORD") {
            config.influxPassword = std::string(value);
        } else if (key == "ALTITUDE") {
            // The range is the one AltitudeProblem tests; if the two differed, a rejected value
            // could be reported without a reason.
            if (const auto metres = NumberWithin(value, -1000, 100000)) {
                config.altitudeM = metres;
            } else {
                ignored(key, value);
            }
        } else if (key == "TLE_URL") {
            if (IsWebAddress(value)) {
                config.tleUrl = std::string(value);
            } else {
                ignored(key, value);
            }
        } else if (key == "DOWNLINK_HZ") {
            if (const auto hz = NumberWithin(value, 1e6, 1e12)) {
                config.downlinkHz = hz;
            } else {
                ignored(key, value);
            }
        } else if (key == "SATNOGS_DB_TOKEN") {
            config.satnogsDbToken = std::string(value);
        } else if (key == "SATNOGS_DB_URL") {
            if (IsWebAddress(value)) {
                config.satnogsDbUrl = std::string(value);
            } else {
                ignored(key, value);
            }
        } else if (key == "AUDIO_DEVICE") {
            // The reason itself serves as the check here. An empty value passes it but is not
            // stored, so it does not undo an earlier line.
            if (!ConfigValueProblem(key, value).empty()) {
                ignored(key, value);
            } else if (!value.empty()) {
                // ALSA's names are case-sensitive ("plughw:CARD=Device").
                config.audioDevice = std::string(value);
            }
        } else if (key == "MAX_INPUT_BYTES") {
            // 0 is stored like any other count and stays distinct from an unset optional.
            if (const auto bytes = ByteCount(value)) {
                config.maxInputBytes = bytes;
            } else {
                ignored(key, value);
            }
        }
    }
    return config;
}

} // namespace orvanta
