// The keys of conf.ini that the program reads, one row each: what the settings dialog shows and
// the check start-up makes of a value. Changing a value rewrites only its own line, so the
// user's comments, order and other keys stay as written.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

// How the dialog edits a value.
enum class ConfigKeyKind { Text, Number, YesNo, Path, Url, Password };

struct ConfigKey {
    // As conf.ini spells it.
    std::string_view name;
    // The dialog's box of related keys, and the row's caption in it.
    std::string_view group;
    std::string_view caption;
    ConfigKeyKind kind = ConfigKeyKind::Text;
    // Why start-up would not take the value, e.g. "is not a port number 1..65535"; empty when
    // it would. Null when it takes any value.
    std::string (*problem)(std::string_view value) = nullptr;
    // A yes/no key's value when conf.ini has none.
    std::string_view missing = {};
    // What an empty field stands for, or what else decides the value.
    std::string_view hint = {};
};

// Every key, in the dialog's order.
std::span<const ConfigKey> ConfigKeys();
// The row of name, in any case; null for a key the program does not read.
const ConfigKey* FindConfigKey(std::string_view name);

// Start-up's readings of a value; empty when the value is none.
std::optional<int> PortNumber(std::string_view value);
std::optional<std::int64_t> ByteCount(std::string_view value);
// Signed decimal degrees within -limit..limit, a '+' allowed.
std::optional<double> Degrees(std::string_view value, double limit);
// A decimal number within low..high, a '+' allowed.
std::optional<double> NumberWithin(std::string_view value, double low, double high);
// http:// or https:// in any case, something after it, and no blank.
bool IsWebAddress(std::string_view value);
// The blanks around a value are no part of it; a tab is.
std::string_view TrimBlanks(std::string_view value);
// a..z as A..Z, other bytes as they are.
std::string AsciiUpper(std::string_view text);

// Why start-up would not take value for key, e.g. "is not a port number 1..65535"; empty when it
// would, or when the program does not read the key.
std::string ConfigValueProblem(std::string_view key, std::string_view value);
// "KEY=value why", a long value cut so the reason stays readable.
std::string ValueProblemText(std::string_view key, std::string_view value, std::string_view why);

// A value for a key; an empty value removes the key, the way conf.ini leaves a key unset.
struct ConfigChange {
    std::string key;
    std::string value;

    bool operator==(const ConfigChange&) const = default;
};

// "KEY=value why" when start-up would not take the value, or it would break the file's lines;
// else empty. An empty value unsets the key and is always taken.
std::string ConfigChangeProblem(const ConfigChange& change);

// The value of key's last line in text, as ParseConfig reads it; empty when no line has the key.
std::optional<std::string> ConfigValue(std::string_view text, std::string_view key);

// Of the values given, blanks around them dropped, those that differ from what text holds: a
// yes/no key compares as YES or NO, its default when text has none.
std::vector<ConfigChange> ChangedValues(std::string_view text,
                                        const std::vector<ConfigChange>& values);

// text with each change made: the key's last line takes the new value in place, keeping the
// key as written; a key text lacks is appended; an empty value removes every line of the key.
// Comments, blank lines, other keys and each line's end stay; an appended line ends as text's
// first line does.
std::string RewriteConfig(std::string_view text, const std::vector<ConfigChange>& changes);

} // namespace orvanta
