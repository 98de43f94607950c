/*
 * Holds the rules for single conf.ini values and edits the file's text without disturbing the rest
 * of it. A constant table gives each key its caption, kind and check; the checks wrap parsers such
 * as PortNumber and Degrees, which ParseConfig calls too. For an edit, ChangedValues compares
 * wanted values with the text and yields the differences, ConfigChangeProblem judges one of them,
 * and RewriteConfig applies them to the lines. There an empty value means that the key's lines are
 * removed. Nothing here keeps state between calls.
 */
#include "core/config_keys.h"

#include "core/station.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace orvanta {
namespace {

// Like the other checks in the table, it returns an empty string for a usable value and otherwise
// a phrase that reads on after "KEY=value ", as ValueProblemText joins them.
std::string PortProblem(std::string_view value) {
    return PortNumber(value) ? std::string() : "is not a port number 1..65535";
}

std::string YesNoProblem(std::string_view value) {
    // Case does not matter, but an empty value is a problem here.
    const std::string upper = AsciiUpper(value);
    return upper == "YES" || upper == "NO" ? std::string() : "is neither YES nor NO";
}

// The DB's limit holds for the InfluxDB tag too: one callsign serves both.
std::string CallsignValueProblem(std::string_view value) {
    // The blank is looked for first, so a callsign that is both too long and holds a blank is
    // reported for the blank.
    if (value.find(' ') != std::string_view::npos) {
        return "holds a blank";
    }
    if (!CallsignFits(value)) {
        return "is longer than " + std::to_string(kMaxCallsignCharacters) +
               " characters, the SatNOGS DB's limit";
    }
    return {};
}

std::string LocatorProblem(std::string_view value) {
    return MaidenheadCentre(value) ? std::string()
                                   : "is not a 4-, 6- or 8-character Maidenhead locator";
}

std::string LatitudeProblem(std::string_view value) {
    // The limit must stay equal to the one ParseConfig passes for LATITUDE, because its message
    // takes the reason from here.
    return Degrees(value, 90) ? std::string() : "is not decimal degrees -90..90";
}

std::string LongitudeProblem(std::string_view value) {
    return Degrees(value, 180) ? std::string() : "is not decimal degrees -180..180";
}

std::string WebAddressProblem(std::string_view value) {
    return IsWebAddress(value) ? std::string() : "is not an http:// or https:// address";
}

std::string AltitudeProblem(std::string_view value) {
    return NumberWithin(value, -1000, 100000) ? std::string() : "is not metres -1000..100000";
}

std::string DownlinkProblem(std::string_view value) {
    return NumberWithin(value, 1e6, 1e12) ? std::string()
                                          : "is not a frequency in Hz 1000000..1000000000000";
}

std::string ByteCountProblem(std::string_view value) {
    return ByteCount(value) ? std::string() : "is not a whole number of bytes (0 for no limit)";
}

// One word to ALSA: a blank would end the name where the user did not mean it to.
std::string PcmNameProblem(std::string_view value) {
    // Tabs are looked for as well because TrimBlanks strips spaces only, so a tab can reach this
    // check even from the ends of the value.
    return value.find_first_of(" \t") == std::string_view::npos ? std::string() : "holds a blank";
}

using enum ConfigKeyKind;

// Names must be written in upper case, since FindConfigKey compares them with an upper-cased name.
// A row without a problem function accepts any value. YesNo rows need the missing text: it is what
// ChangedValues assumes when the file has no line for the key.
constexpr std::array kKeys = {
    ConfigKey{.name = "TCP_SERVER",
              .group = "KISS server",
              .caption = "Server",
              .hint = "host name or address, e.g. localhost for Dire Wolf"},
    ConfigKey{.name = "TCP_PORT",
              .group = "KISS server",
              .caption = "Port",
              .kind = Number,
              .problem = PortProblem,
              .hint = "1..65535; Dire Wolf's KISS port is 8001"},
    ConfigKey{.name = "TCP_RECONNECT",
              .group = "KISS server",
              .caption = "Reconnect after a lost connection",
              .kind = YesNo,
              .problem = YesNoProblem,
              .missing = "NO"},
    ConfigKey{.name = "AUDIO_DEVICE",
              .group = "Sound card",
              .caption = "Device",
              .problem = PcmNameProblem,
              .hint = "an ALSA PCM name such as hw:1,0 or plughw:1,0; empty: default"},
    ConfigKey{.name = "CALLSIGN",
              .group = "Station",
              .caption = "Callsign",
              .problem = CallsignValueProblem,
              .hint = "the source of shared frames and the InfluxDB station tag"},
    ConfigKey{.name = "LOCATOR",
              .group = "Station",
              .caption = "Maidenhead locator",
              .problem = LocatorProblem,
              .hint = "4, 6 or 8 characters; latitude and longitude win over it"},
    ConfigKey{.name = "LATITUDE",
              .group = "Station",
              .caption = "Latitude",
              .kind = Number,
              .problem = LatitudeProblem,
              .hint = "decimal degrees, north positive"},
    ConfigKey{.name = "LONGITUDE",
              .group = "Station",
              .caption = "Longitude",
              .kind = Number,
              .problem = LongitudeProblem,
              .hint = "decimal degrees, east positive"},
    ConfigKey{.name = "SIDS",
              .group = "SatNOGS sharing",
              .caption = "Share live frames with the SatNOGS DB",
              .kind = YesNo,
              .problem = YesNoProblem,
              .missing = "NO"},
    ConfigKey{.name = "SIDS_URL",
              .group = "SatNOGS sharing",
              .caption = "Receiver address",
              .kind = Url,
              .problem = WebAddressProblem,
              .hint = "empty: the SatNOGS DB"},
    ConfigKey{.name = "ALTITUDE",
              .group = "Station",
              .caption = "Altitude (m)",
              .kind = Number,
              .problem = AltitudeProblem,
              .hint = "above the WGS-84 ellipsoid; empty: 0"},
    ConfigKey{.name = "TLE_URL",
              .group = "Orbit",
              .caption = "Element sets from",
              .kind = Url,
              .problem = WebAddressProblem,
              .hint = "empty: CelesTrak's GP API for NORAD 50466"},
    ConfigKey{.name = "DOWNLINK_HZ",
              .group = "Orbit",
              .caption = "Downlink (Hz)",
              .kind = Number,
              .problem = DownlinkProblem,
              .hint = "for the Doppler shift; empty: 435725000"},
    ConfigKey{.name = "SATNOGS_DB_TOKEN",
              .group = "SatNOGS DB archive",
              .caption = "API token",
              .kind = Password,
              .hint = "your SatNOGS DB account's token; the environment's SATNOGS_DB_TOKEN "
                      "comes first"},
    ConfigKey{.name = "SATNOGS_DB_URL",
              .group = "SatNOGS DB archive",
              .caption = "API address",
              .kind = Url,
              .problem = WebAddressProblem,
              .hint = "empty: https://db.satnogs.org/api/"},
    ConfigKey{.name = "LOG_PATH",
              .group = "Files",
              .caption = "Day logs' folder",
              .kind = Path,
              .hint = "empty: ~/.local/share/orvanta/logs"},
    ConfigKey{.name = "IMAGE_PATH",
              .group = "Files",
              .caption = "Snapshot folder",
              .kind = Path,
              .hint = "empty: ~/.local/share/orvanta/snapshots/"},
    ConfigKey{.name = "SCREENSHOT",
              .group = "Files",
              .caption = "Show the snapshot button \"S\"",
              .kind = YesNo,
              .problem = YesNoProblem,
              .missing = "YES"},
    ConfigKey{.name = "MAX_INPUT_BYTES",
              .group = "Files",
              .caption = "Largest input file (bytes)",
              .kind = Number,
              .problem = ByteCountProblem,
              .hint = "0: no limit; empty: 2147483648"},
    ConfigKey{.name = "INFLUX_URL",
              .group = "InfluxDB",
              .caption = "Server",
              .kind = Url,
              .problem = WebAddressProblem,
              .hint = "e.g. http://localhost:8086; empty: none"},
    ConfigKey{.name = "INFLUX_DB", .group = "InfluxDB", .caption = "Database", .hint = "e.g. xw3"},
    ConfigKey{.name = "INFLUX_USER",
              .group = "InfluxDB",
              .caption = "User",
              .hint = "the environment's INFLUX_USERNAME comes first"},
    ConfigKey{.name = "INFLUX_PASSWORD",
              .group = "InfluxDB",
              .caption = "Password",
              .kind = Password,
              .hint = "the environment's INFLUX_PASSWORD comes first; with a password here, "
                      "conf.ini is kept readable by you alone"},
};

// The key of a line as ParseConfig reads it: not a comment, split at the first '='.
std::optional<std::string> LineKey(std::string_view line) {
    // Only a '#' in the very first place makes a comment; after a blank it becomes part of the
    // key.
    if (line.empty() || line.front() == '#') {
        return std::nullopt;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
        return std::nullopt;
    }
    // A line such as "=5" gives an empty key rather than no key.
    return AsciiUpper(TrimBlanks(line.substr(0, eq)));
}

// One line cut in two so that text followed by end gives back its exact bytes; RewriteConfig
// relies on this to leave untouched lines as they were.
struct Line {
    std::string text;
    // LF, CR LF, or nothing on a last line.
    std::string end;
};

std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        // Without an LF the count stays npos and takes the rest of the text. Adding 1 to npos
        // would wrap to 0, the line would be empty, and the loop would never shorten the text.
        const std::string_view whole = text.substr(0, lf == std::string_view::npos ? lf : lf + 1);
        text.remove_prefix(whole.size());
        // Counts the characters of the line end. For "A=1\r\n" it goes from 1 to 2, which leaves
        // "A=1" as the text and "\r\n" as the end; a last line "A=1" keeps 0.
        std::size_t end = whole.ends_with('\n') ? 1 : 0;
        // A CR before the LF is part of the line end, and ends a last line too, as NextLine has it.
        if (whole.size() > end && whole[whole.size() - end - 1] == '\r') {
            ++end;
        }
        lines.push_back({std::string(whole.substr(0, whole.size() - end)),
                         std::string(whole.substr(whole.size() - end))});
    }
    return lines;
}

} // namespace

// The span points at a constant table with static storage, so it stays valid for the whole run.
std::span<const ConfigKey> ConfigKeys() {
    return kKeys;
}

// Finds a row by name in any case. The pointer leads into the constant table, so callers neither
// free it nor need to copy the row; it is null for a name that is not in the table.
const ConfigKey* FindConfigKey(std::string_view name) {
    const std::string upper = AsciiUpper(name);
    const auto it = std::find_if(kKeys.begin(), kKeys.end(),
                                 [&](const ConfigKey& key) { return key.name == upper; });
    return it != kKeys.end() ? &*it : nullptr;
}

std::optional<int> PortNumber(std::string_view value) {
    int port = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
    // The parse must end exactly at the end of the value, so "8001x" fails, as do an empty value,
    // a leading blank or '+', and a number too large for int.
    if (ec != std::errc() || end != value.data() + value.size() || port < 1 || port > 65535) {
        return std::nullopt;
    }
    return port;
}

std::optional<std::int64_t> ByteCount(std::string_view value) {
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    // A count beyond 64 bits sets ec and is refused rather than cut down. The sign needs its own
    // test because from_chars reads "-1" without error.
    if (value.empty() || ec != std::errc() || end != value.data() + value.size() || n < 0) {
        return std::nullopt;
    }
    return n;
}

std::optional<double> Degrees(std::string_view value, double limit) {
    // from_chars takes a leading '-' but no '+', so "+47.5" would fail without this step. A lone
    // "+" becomes empty and is refused below.
    if (!value.empty() && value.front() == '+') {
        value.remove_prefix(1);
    }
    double degrees = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), degrees);
    // The range is tested as "not inside" because from_chars also reads "nan", for which each
    // comparison is false; testing for "outside" would let it through. Both limits themselves are
    // accepted.
    if (value.empty() || ec != std::errc() || end != value.data() + value.size() ||
        !(degrees >= -limit && degrees <= limit)) {
        return std::nullopt;
    }
    return degrees;
}

// Parses like Degrees, but with separate bounds, both included. The number must fill the whole
// value, so a unit after it, as in "120 m", makes it fail.
std::optional<double> NumberWithin(std::string_view value, double low, double high) {
    if (!value.empty() && value.front() == '+') {
        value.remove_prefix(1);
    }
    double number = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    // Negated for the same reason as in Degrees: a NaN fails both comparisons and must end up
    // refused.
    if (value.empty() || ec != std::errc() || end != value.data() + value.size() ||
        !(number >= low && number <= high)) {
        return std::nullopt;
    }
    return number;
}

bool IsWebAddress(std::string_view value) {
    // Eight characters cover the longer of the two schemes; substr gives what there is when the
    // value is shorter.
    const std::string head = AsciiUpper(value.substr(0, 8));
    const std::size_t scheme = head.starts_with("HTTPS://")  ? 8
                               : head.starts_with("HTTP://") ? 7
                                                             : 0;
    return scheme > 0 && value.size() > scheme && value.find(' ') == std::string_view::npos;
}

// Strips spaces only; tabs stay. The result is a view into the argument's characters and must not
// outlive them. A value of nothing but spaces becomes empty.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ') {
        s.remove_prefix(1);
    }
    while (!s.empty() && s.back() == ' ') {
        s.remove_suffix(1);
    }
    return s;
}

std::string AsciiUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Only a to z change, whatever the locale, so the bytes of UTF-8 letters outside ASCII
        // pass through and the length stays the same.
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

std::string ConfigValueProblem(std::string_view key, std::string_view value) {
    const ConfigKey* row = FindConfigKey(key);
    // An empty result does not prove that the key exists: an unknown key and a row without a check
    // give it too.
    return row != nullptr && row->problem != nullptr ? row->problem(value) : std::string();
}

std::string ValueProblemText(std::string_view key, std::string_view value, std::string_view why) {
    // Its first characters are enough to find the line.
    const std::string shown =
        value.size() > 20 ? std::string(value.substr(0, 20)) + "..." : std::string(value);
    // A value of 20 characters is shown whole; one of 21 is shown as its first 20 and "...".
    return std::string(key) + "=" + shown + " " + std::string(why);
}

std::string ConfigChangeProblem(const ConfigChange& change) {
    // An empty value asks for the line's removal, so the key's check, which may refuse empty text,
    // is not asked.
    if (change.value.empty()) {
        return {};
    }
    std::string why = ConfigValueProblem(change.key, change.value);
    // RewriteConfig writes the value as it is, so a line end inside it would start a further line
    // in the file. The key's own reason goes first when both apply.
    if (why.empty() && change.value.find_first_of("\r\n") != std::string::npos) {
        why = "holds a line end";
    }
    return why.empty() ? std::string() : ValueProblemText(change.key, change.value, why);
}

// Gives the trimmed value of the key's last line, whether or not that value is usable. No value
// means that no line has the key, while "KEY=" gives an empty string.
std::optional<std::string> ConfigValue(std::string_view text, std::string_view key) {
    const std::string wanted = AsciiUpper(key);
    std::optional<std::string> value;
    for (const Line& line : SplitLines(text)) {
        if (LineKey(line.text) == wanted) {
            // The loop runs on after a match so that a later line replaces an earlier one. The '='
            // is sure to be found, since LineKey gave a key for this line.
            value = std::string(
                TrimBlanks(std::string_view(line.text).substr(line.text.find('=') + 1)));
        }
    }
    return value;
}

std::vector<ConfigChange> ChangedValues(std::string_view text,
                                        const std::vector<ConfigChange>& values) {
    std::vector<ConfigChange> changes;
    for (const ConfigChange& given : values) {
        const ConfigKey* row = FindConfigKey(given.key);
        // The table's spelling is used when the key is known; otherwise the given one is kept.
        const std::string key = row != nullptr ? std::string(row->name) : given.key;
        const std::string value(TrimBlanks(given.value));
        const std::optional<std::string> now = ConfigValue(text, key);
        if (row != nullptr && row->kind == ConfigKeyKind::YesNo) {
            const bool yes = AsciiUpper(value) == "YES";
            // Compared by meaning, not by text: "yes" equals "YES", and other words count as NO,
            // as ParseConfig takes them. With no SCREENSHOT line, missing is "YES", so a wanted NO
            // is a change and a wanted YES is not.
            if (yes != (AsciiUpper(now.value_or(std::string(row->missing))) == "YES")) {
                changes.push_back({key, yes ? "YES" : "NO"});
            }
        } else if (value != now.value_or(std::string())) {
            // An empty value gets here only when the file holds a non-empty one, and then asks for
            // removal. Without a line, or with a bare "KEY=", empty equals empty and nothing
            // changes.
            changes.push_back({key, value});
        }
    }
    return changes;
}

// Applies the changes in order to the split lines and joins them again, so comments, unknown keys
// and untouched lines keep their bytes. Values are written unchecked; ConfigChangeProblem has to
// be asked beforehand.
std::string RewriteConfig(std::string_view text, const std::vector<ConfigChange>& changes) {
    std::vector<Line> lines = SplitLines(text);
    // New lines take the style of the first line's end; an empty text gets LF.
    const std::string newLine = !lines.empty() && lines.front().end == "\r\n" ? "\r\n" : "\n";
    for (const ConfigChange& change : changes) {
        const std::string key = AsciiUpper(change.key);
        const auto isKey = [&](const Line& line) { return LineKey(line.text) == key; };
        if (change.value.empty()) {
            // Removes each line of the key, not just the last: an earlier duplicate left behind
            // would take effect again.
            std::erase_if(lines, isKey);
            continue;
        }
        // Searched from the back because the last line is the one ConfigValue reports; earlier
        // duplicates stay as they are.
        const auto last = std::find_if(lines.rbegin(), lines.rend(), isKey);
        if (last != lines.rend()) {
            // The key as written, the '=' and the blanks after it stay.
            const std::size_t eq = last->text.find('=');
            // In "Tcp_Port = 8001" the '=' is at 9 and the value starts at 11, so the text is cut
            // to "Tcp_Port = " before the new value is added. When nothing but blanks follows the
            // '=', start is npos and the min below keeps the whole text.
            const std::size_t start = last->text.find_first_not_of(' ', eq + 1);
            last->text.resize(std::min(start, last->text.size()));
            last->text += change.value;
            continue;
        }
        // A last line without its LF would run on into the new one.
        if (!lines.empty() && !lines.back().end.ends_with('\n')) {
            // This also replaces a lone CR at the end of the text with a full line end.
            lines.back().end = newLine;
        }
        // A known key is written in the table's upper case, an unknown one as given.
        const ConfigKey* row = FindConfigKey(change.key);
        lines.push_back(
            {(row != nullptr ? std::string(row->name) : change.key) + "=" + change.value, newLine});
    }
    std::string out;
    // The extra 64 only spares a reallocation for small additions; the string grows further if
    // needed.
    out.reserve(text.size() + 64);
    for (const Line& line : lines) {
        out += line.text;
        out += line.end;
    }
    return out;
}

} // namespace orvanta
