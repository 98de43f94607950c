/*
 * Tests editing a KEY=value configuration text without disturbing what the user wrote in it.
 * ChangedValues finds which edited fields differ from the text, ConfigChangeProblem judges a
 * value, and RewriteConfig puts changes into the text. The tables below try each step alone, then
 * tie it to the reading side: rewritten text must read back as asked, and a refused value must get
 * the same reason at start-up. Key lookup, which ignores case, is checked last against the key
 * table.
 */
#include "core/config_keys.h"

#include "core/config.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace orvanta {
namespace {

TEST(ConfigKeys, ARewriteChangesOnlyTheLinesOfItsKeys) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<ConfigChange> changes;
        // Compared byte for byte, so blanks and line ends count too.
        std::string rewritten;
    };
    // Of a key that stands twice, the last line is the one in force, so that line alone is
    // changed. Emptying a key has to drop its earlier lines as well: were only /media/disk
    // removed, LOG_PATH would fall back to /a. New keys are appended in the order given and in the
    // table's spelling, so tcp_reconnect is written as TCP_RECONNECT.
    const Case cases[] = {
        {"comments, blank lines, order and unknown keys kept",
         "# The KISS server\nTCP_SERVER=localhost\n\nMY_OWN_KEY=1\nTCP_PORT=8001\n# end\n",
         {{"TCP_PORT", "8100"}},
         "# The KISS server\nTCP_SERVER=localhost\n\nMY_OWN_KEY=1\nTCP_PORT=8100\n# end\n"},
        {"the key as written and the blanks after its =",
         " tcp_port = 8001   \nSIDS=NO\n",
         {{"TCP_PORT", "8100"}, {"SIDS", "YES"}},
         " tcp_port = 8100\nSIDS=YES\n"},
        {"CR LF kept, and given to an appended line",
         "# station\r\nCALLSIGN=PA3XYZ\r\n",
         {{"CALLSIGN", "PA3XYZ/P"}, {"LOCATOR", "JO21qa"}},
         "# station\r\nCALLSIGN=PA3XYZ/P\r\nLOCATOR=JO21qa\r\n"},
        {"mixed line ends each kept",
         "A=1\r\nTCP_PORT=1\nB=2\r\n",
         {{"TCP_PORT", "2"}},
         "A=1\r\nTCP_PORT=2\nB=2\r\n"},
        {"a key read twice changes where it is read last",
         "TCP_PORT=8001\nLOG_PATH=/a\nTCP_PORT=8002\n",
         {{"TCP_PORT", "9000"}},
         "TCP_PORT=8001\nLOG_PATH=/a\nTCP_PORT=9000\n"},
        {"a new key appended",
         "# mine\nTCP_SERVER=h\n",
         {{"tcp_reconnect", "YES"}},
         "# mine\nTCP_SERVER=h\nTCP_RECONNECT=YES\n"},
        {"a new key after a last line without its end",
         "TCP_SERVER=h",
         {{"TCP_PORT", "1"}},
         "TCP_SERVER=h\nTCP_PORT=1\n"},
        {"a last line ending in a lone CR",
         "TCP_SERVER=h\r",
         {{"TCP_PORT", "1"}},
         "TCP_SERVER=h\nTCP_PORT=1\n"},
        {"a new file",
         "",
         {{"SIDS", "YES"}, {"CALLSIGN", "PA3XYZ"}},
         "SIDS=YES\nCALLSIGN=PA3XYZ\n"},
        {"a commented key stays a comment",
         "#TCP_PORT=8001\n",
         {{"TCP_PORT", "8100"}},
         "#TCP_PORT=8001\nTCP_PORT=8100\n"},
        {"an emptied key loses every line, its comment stays",
         "LOG_PATH=/a\n# the disk\nLOG_PATH=/media/disk\nSIDS=YES\n",
         {{"LOG_PATH", ""}},
         "# the disk\nSIDS=YES\n"},
        {"an emptied key that is missing changes nothing", "# x\n", {{"INFLUX_URL", ""}}, "# x\n"},
        {"a value holding = and #",
         "IMAGE_PATH=/old/\n",
         {{"IMAGE_PATH", "/a=b/#1/"}},
         "IMAGE_PATH=/a=b/#1/\n"},
        {"a line without = and a key cut short stay",
         "TCP_PORT\nTCP_POR=1\n",
         {{"TCP_PORT", "5"}},
         "TCP_PORT\nTCP_POR=1\nTCP_PORT=5\n"},
    };
    for (const Case& c : cases) {
        // Adds the row's description to a failure message, as the rows share the same checks.
        SCOPED_TRACE(c.what);
        const std::string rewritten = RewriteConfig(c.text, c.changes);
        EXPECT_EQ(rewritten, c.rewritten);
        // The program reads back what was changed, whatever else the file holds.
        for (const ConfigChange& change : c.changes) {
            // An emptied key must read as absent and not as an empty value. The lookup uses the
            // key as the change spells it, so lower case must work here as well.
            EXPECT_EQ(ConfigValue(rewritten, change.key),
                      change.value.empty() ? std::nullopt : std::optional(change.value));
        }
    }
}

TEST(ConfigKeys, OnlyFieldsThatDifferFromTheFileAreChanges) {
    struct Case {
        const char* what;
        const char* text;
        // One edited field a row, so the expected list is empty or holds a single change.
        ConfigChange field;
        std::vector<ConfigChange> changes;
    };
    // Values are compared after trimming, and a missing key counts as its default. SCREENSHOT is
    // YES when absent, so YES is no change but NO is. Yes/no values compare by what they mean:
    // TCP_RECONNECT=maybe already reads as NO, so choosing NO leaves that line as it is.
    const Case cases[] = {
        {"the same value, blanks around it",
         "TCP_SERVER = localhost \n",
         {"TCP_SERVER", " localhost "},
         {}},
        {"a new value",
         "TCP_SERVER=localhost\n",
         {"TCP_SERVER", "radio "},
         {{"TCP_SERVER", "radio"}}},
        {"the value of the line read last", "TCP_PORT=1\nTCP_PORT=2\n", {"TCP_PORT", "2"}, {}},
        {"a value emptied", "LOG_PATH=/a\n", {"LOG_PATH", ""}, {{"LOG_PATH", ""}}},
        {"a missing key left empty", "", {"INFLUX_DB", ""}, {}},
        {"a commented key is missing",
         "#INFLUX_DB=xw3\n",
         {"INFLUX_DB", "xw3"},
         {{"INFLUX_DB", "xw3"}}},
        {"a missing yes/no key at its default", "", {"SCREENSHOT", "YES"}, {}},
        {"a missing yes/no key away from its default",
         "",
         {"SCREENSHOT", "NO"},
         {{"SCREENSHOT", "NO"}}},
        {"yes in any case", "sids = yes\n", {"SIDS", "YES"}, {}},
        {"a yes/no value that reads as NO", "TCP_RECONNECT=maybe\n", {"TCP_RECONNECT", "NO"}, {}},
        {"a yes/no value switched",
         "TCP_RECONNECT=maybe\n",
         {"TCP_RECONNECT", "YES"},
         {{"TCP_RECONNECT", "YES"}}},
        {"the key named as the table spells it", "", {"influx_db", "xw3"}, {{"INFLUX_DB", "xw3"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ChangedValues(c.text, {c.field}), c.changes);
    }
}

TEST(ConfigKeys, ValuesStartUpWouldNotTakeAreRefusedWithTheReason) {
    // The last character takes two bytes in UTF-8, so a limit that counted bytes would wrongly
    // refuse this callsign.
    const std::string callsign45 = std::string(44, 'A') + "\xC3\x9C"; // 45 characters, 46 bytes
    struct Case {
        const char* what;
        ConfigChange change;
        // Empty when the value is accepted.
        std::string problem;
    };
    const Case cases[] = {
        {"a callsign of 46 characters",
         {"CALLSIGN", std::string(46, 'A')},
         "CALLSIGN=AAAAAAAAAAAAAAAAAAAA... is longer than 45 characters, the SatNOGS DB's limit"},
        {"a callsign of 45 characters", {"CALLSIGN", callsign45}, ""},
        {"a callsign with a blank", {"CALLSIGN", "PA3 XYZ"}, "CALLSIGN=PA3 XYZ holds a blank"},
        {"port 0", {"TCP_PORT", "0"}, "TCP_PORT=0 is not a port number 1..65535"},
        {"port 70000", {"TCP_PORT", "70000"}, "TCP_PORT=70000 is not a port number 1..65535"},
        {"port abc", {"TCP_PORT", "abc"}, "TCP_PORT=abc is not a port number 1..65535"},
        {"port 65535", {"TCP_PORT", "65535"}, ""},
        {"a locator of 3 characters",
         {"LOCATOR", "JO2"},
         "LOCATOR=JO2 is not a 4-, 6- or 8-character Maidenhead locator"},
        {"a locator in lower case", {"LOCATOR", "jo21qa"}, ""},
        {"a SatNOGS address without its scheme",
         {"SIDS_URL", "db.satnogs.org/api/"},
         "SIDS_URL=db.satnogs.org/api/ is not an http:// or https:// address"},
        {"an InfluxDB address with a blank",
         {"INFLUX_URL", "http://local host:8086"},
         "INFLUX_URL=http://local host:80... is not an http:// or https:// address"},
        {"a latitude beyond the pole",
         {"LATITUDE", "90.5"},
         "LATITUDE=90.5 is not decimal degrees -90..90"},
        {"a longitude with a decimal comma",
         {"LONGITUDE", "4,97"},
         "LONGITUDE=4,97 is not decimal degrees -180..180"},
        {"a negative byte count",
         {"MAX_INPUT_BYTES", "-1"},
         "MAX_INPUT_BYTES=-1 is not a whole number of bytes (0 for no limit)"},
        {"a yes/no key with another word", {"SIDS", "on"}, "SIDS=on is neither YES nor NO"},
        {"a line end in a value",
         {"TCP_SERVER", "host\nTCP_PORT=1"},
         "TCP_SERVER=host\nTCP_PORT=1 holds a line end"},
        {"an emptied key", {"TCP_PORT", ""}, ""},
        {"a key the program does not read", {"MY_OWN_KEY", "anything"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole message is compared, so a change of wording has to be made here as well.
        EXPECT_EQ(ConfigChangeProblem(c.change), c.problem);
        // Start-up gives the same reason for the same line.
        for (const std::string& problem :
             ParseConfig(c.change.key + "=" + c.change.value, "/").problems) {
            // Searches for the reason inside the start-up message, which leaves start-up room to
            // put words of its own around it.
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        }
    }
}

TEST(ConfigKeys, EveryKeyHasOneRowThatFindsItInAnyCase) {
    std::set<std::string_view> names;
    for (const ConfigKey& key : ConfigKeys()) {
        SCOPED_TRACE(std::string(key.name));
        EXPECT_TRUE(names.insert(key.name).second) << "twice";
        // Compares addresses, so ConfigKeys and FindConfigKey must work on the same lasting table;
        // a copy with equal contents would fail.
        EXPECT_EQ(FindConfigKey(AsciiUpper(key.name)), &key);
        std::string lower(key.name);
        for (char& c : lower) {
            // Cast to unsigned char first, as std::tolower is undefined for negative values other
            // than EOF.
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        EXPECT_EQ(FindConfigKey(lower), &key);
        EXPECT_FALSE(key.caption.empty());
        // missing holds the value that an absent key stands for. Yes/no keys must have one, and
        // keys of another kind must leave it empty.
        EXPECT_EQ(key.kind == ConfigKeyKind::YesNo, !key.missing.empty());
    }
    // One character longer than a real key, so a lookup that matched only the beginning would
    // wrongly find TCP_PORT.
    EXPECT_EQ(FindConfigKey("TCP_PORT2"), nullptr);
}

} // namespace
} // namespace orvanta
