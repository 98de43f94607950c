#include "core/config.h"
#include "core/station.h"
#include "core/text_lines.h"

#include <charconv>

namespace orvanta {
namespace {

std::string_view TrimSpaces(std::string_view s) {
    // Only blanks, as the file format has it; a tab is part of the value.
    while (!s.empty() && s.front() == ' ') {
        s.remove_prefix(1);
    }
    while (!s.empty() && s.back() == ' ') {
        s.remove_suffix(1);
    }
    return s;
}

std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

std::optional<int> PortNumber(std::string_view value) {
    int port = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
    if (ec != std::errc() || end != value.data() + value.size() || port < 1 || port > 65535) {
        return std::nullopt;
    }
    return port;
}

std::optional<std::int64_t> ByteCount(std::string_view value) {
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (value.empty() || ec != std::errc() || end != value.data() + value.size() || n < 0) {
        return std::nullopt;
    }
    return n;
}

std::optional<double> Degrees(std::string_view value, double limit) {
    if (!value.empty() && value.front() == '+') {
        value.remove_prefix(1);
    }
    double degrees = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), degrees);
    if (value.empty() || ec != std::errc() || end != value.data() + value.size() ||
        !(degrees >= -limit && degrees <= limit)) {
        return std::nullopt;
    }
    return degrees;
}

bool IsWebAddress(std::string_view value) {
    const std::string head = Upper(value.substr(0, 8));
    const std::size_t scheme = head.starts_with("HTTPS://")  ? 8
                               : head.starts_with("HTTP://") ? 7
                                                             : 0;
    return scheme > 0 && value.size() > scheme && value.find(' ') == std::string_view::npos;
}

// A long value is cut so the reason stays readable on the status line.
std::string Shown(std::string_view value) {
    return value.size() > 20 ? std::string(value.substr(0, 20)) + "..." : std::string(value);
}

// "[host:port]", built by appending: GCC 12 at -O3 warns wrongly about "[" + host.
std::string TargetText(std::string_view host, std::string_view port) {
    std::string text;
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
    std::string portText;
    int lineNumber = 0;
    const auto problem = [&](std::string_view key, std::string_view value, const char* why) {
        config.problems.push_back("conf.ini line " + std::to_string(lineNumber) + ": " +
                                  std::string(key) + "=" + Shown(value) + " " + why);
    };
    const auto yesNo = [&](std::string_view key, std::string_view value) {
        const std::string upper = Upper(value);
        if (upper != "YES" && upper != "NO") {
            problem(key, value, "is neither YES nor NO; taken as NO");
        }
        return upper == "YES";
    };
    while (!text.empty()) {
        const std::string_view line = NextLine(text);
        ++lineNumber;
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        const std::string key = Upper(TrimSpaces(line.substr(0, eq)));
        const std::string_view value = TrimSpaces(line.substr(eq + 1));
        if (key == "IMAGE_PATH") {
            // Linux paths are case-sensitive: the folder is taken as written.
            config.imagePath = std::string(value);
        } else if (key == "LOG_PATH") {
            config.logPath = value.empty() ? std::nullopt : std::optional(std::string(value));
        } else if (key == "TCP_SERVER") {
            config.host = Upper(value);
            config.target = TargetText(*config.host, portText);
        } else if (key == "TCP_PORT") {
            if (const auto port = PortNumber(value)) {
                portText = std::string(value);
                config.port = port;
                config.target = TargetText(config.host.value_or(""), portText);
            } else {
                problem(key, value, "is not a port number 1..65535; ignored");
            }
        } else if (key == "SCREENSHOT") {
            config.screenshotButton = yesNo(key, value);
        } else if (key == "TCP_RECONNECT") {
            config.reconnect = yesNo(key, value);
        } else if (key == "SIDS") {
            config.sids.enabled = yesNo(key, value);
        } else if (key == "CALLSIGN") {
            if (value.find(' ') != std::string_view::npos) {
                problem(key, value, "holds a blank; ignored");
            } else {
                config.sids.callsign = Upper(value);
            }
        } else if (key == "LATITUDE" || key == "LONGITUDE") {
            const bool latitude = key == "LATITUDE";
            if (const auto degrees = Degrees(value, latitude ? 90 : 180)) {
                (latitude ? config.sids.latitude : config.sids.longitude) = degrees;
            } else {
                problem(key, value,
                        latitude ? "is not decimal degrees -90..90; ignored"
                                 : "is not decimal degrees -180..180; ignored");
            }
        } else if (key == "LOCATOR") {
            if (MaidenheadCentre(value)) {
                config.sids.locator = Upper(value);
            } else {
                problem(key, value, "is not a 4-, 6- or 8-character Maidenhead locator; ignored");
            }
        } else if (key == "SIDS_URL") {
            if (IsWebAddress(value)) {
                config.sids.url = std::string(value);
            } else {
                problem(key, value, "is not an http:// or https:// address; ignored");
            }
        } else if (key == "INFLUX_URL") {
            if (IsWebAddress(value)) {
                config.influxUrl = std::string(value);
            } else {
                problem(key, value, "is not an http:// or https:// address; ignored");
            }
        } else if (key == "INFLUX_DB") {
            config.influxDb = std::string(value);
        } else if (key == "INFLUX_USER") {
            config.influxUser = std::string(value);
        } else if (key == "INFLUX_PASSWORD") {
            config.influxPassword = std::string(value);
        } else if (key == "SATNOGS_DB_TOKEN") {
            config.satnogsDbToken = std::string(value);
        } else if (key == "SATNOGS_DB_URL") {
            if (IsWebAddress(value)) {
                config.satnogsDbUrl = std::string(value);
            } else {
                problem(key, value, "is not an http:// or https:// address; ignored");
            }
        } else if (key == "MAX_INPUT_BYTES") {
            if (const auto bytes = ByteCount(value)) {
                config.maxInputBytes = bytes;
            } else {
                problem(key, value, "is not a whole number of bytes (0 for no limit); ignored");
            }
        }
    }
    return config;
}

} // namespace orvanta
