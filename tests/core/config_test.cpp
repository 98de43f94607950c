/*
 * Checks how ParseConfig turns the text of a conf.ini plus a folder path into a Config, without
 * reading a file. Most tests walk a table of texts and compare the resulting fields, while the
 * others parse one text and look at several fields. Lines are applied from top to bottom, so the
 * last usable one for a key decides. An unusable value does not stop the parse: it adds a message
 * with line number and key to problems, and the tests check that message together with the field
 * it should have left alone.
 */
#include "core/config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanta {
namespace {

// The second argument of ParseConfig is the image folder used when no line sets one, so a row
// expecting /prog/ shows that its text changed nothing there. A row fails if any known line is
// refused, as no row here may raise a problem.
TEST(Config, LineRules) {
    struct Case {
        const char* what;
        const char* text;
        const char* imagePath;
        // Host and port in brackets, the host in upper case. Either half may be empty, as in
        // [:8100] for a port alone, but with neither key set the whole text is empty.
        const char* target;
        // The button is on by default, so only the SCREENSHOT=no row expects false.
        bool screenshot;
    };
    // Blanks around the key and the value are dropped, and so is the \r of a Windows line end, but
    // a tab is part of the value. Splitting at the first = only is what lets a folder such as
    // /a=b/ come through whole.
    const Case cases[] = {
        {"nothing set", "", "/prog/", "", true},
        {"comment", "#IMAGE_PATH=/x/\n", "/prog/", "", true},
        {"keys in any case, the folder as written", "image_path = /home/me/Snaps/\n",
         "/home/me/Snaps/", "", true},
        {"a blank before # is no comment", "  # note=1\n", "/prog/", "", true},
        {"only the first = splits", "IMAGE_PATH=/a=b/\r\n", "/a=b/", "", true},
        {"port alone", "TCP_PORT=8100\n", "/prog/", "[:8100]", true},
        {"server and port", "# x\nTCP_SERVER=localhost\r\nTCP_PORT=8100\r\n", "/prog/",
         "[LOCALHOST:8100]", true},
        {"button hidden", "SCREENSHOT=no", "/prog/", "", false},
        {"button shown in any case", "screenshot = Yes", "/prog/", "", true},
        {"the later line wins", "IMAGE_PATH=/a/\nIMAGE_PATH=/b/\n", "/b/", "", true},
        {"empty key", "=/x/\n", "/prog/", "", true},
        {"no equals sign", "IMAGE_PATH\n", "/prog/", "", true},
        {"a tab stays in the value", "TCP_SERVER=\thost\n", "/prog/", "[\tHOST:]", true},
    };
    for (const Case& c : cases) {
        const Config config = ParseConfig(c.text, "/prog/");
        EXPECT_EQ(config.imagePath, c.imagePath) << c.what;
        EXPECT_EQ(config.target, c.target) << c.what;
        EXPECT_EQ(config.screenshotButton, c.screenshot) << c.what;
        // Empty keys, unknown keys and lines without an equals sign are passed over silently; a
        // message is raised only for a known key whose value cannot be used.
        EXPECT_TRUE(config.problems.empty()) << c.what;
    }
}

// 0 and 65536 lie just outside the range on either side. The others fail as whole numbers: 81 00
// has a blank inside, and the twenty digits do not fit in 64 bits, so an overflow has to count as
// unusable and must not wrap to some valid port.
TEST(Config, PortMustBeANumberFrom1To65535) {
    for (const char* bad : {"TCP_PORT=0", "TCP_PORT=65536", "TCP_PORT=abc", "TCP_PORT=81 00",
                            "TCP_PORT=", "TCP_PORT=99999999999999999999"}) {
        // The server line gives target a host to show, so a lost port is seen as [H:] with the
        // colon still there.
        const Config config = ParseConfig(std::string("TCP_SERVER=h\n") + bad, "/");
        EXPECT_FALSE(config.port.has_value()) << bad;
        EXPECT_EQ(config.target, "[H:]") << bad;
        // This has to stop the test when it fails, because the next check reads problems[0].
        ASSERT_EQ(config.problems.size(), 1u) << bad;
        EXPECT_NE(config.problems[0].find("TCP_PORT"), std::string::npos);
    }
    const Config good = ParseConfig("TCP_PORT=65535", "/");
    // An optional equals a plain number only if it holds a value, so this also proves that the
    // highest port was accepted.
    EXPECT_EQ(good.port, 65535);
}

// A # starts a comment only at the beginning of a line. Behind a value it belongs to that value,
// which a host or a folder can bear, but "8001 # KISS" is no number and "YES   # shown" is no YES,
// so those settings are lost and must be reported.
TEST(Config, ValuesKeepWhatFollowsAHashAndUnusableOnesAreReportedByLine) {
    // Comments after the values, as people write them: the values keep them.
    const Config config = ParseConfig("# Orvanta\r\n"
                                      "TCP_SERVER=localhost   # Dire Wolf\r\n"
                                      "TCP_PORT=8001 # KISS\r\n"
                                      "IMAGE_PATH=/home/me/snaps/#1/\r\n"
                                      "\r\n"
                                      "SCREENSHOT=YES   # shown\r\n"
                                      "TCP_RECONNECT=maybe\r\n"
                                      "screenshot = no\r\n",
                                      "/prog/");
    EXPECT_EQ(config.host, "LOCALHOST   # DIRE WOLF");
    EXPECT_EQ(config.imagePath, "/home/me/snaps/#1/");
    EXPECT_FALSE(config.port.has_value());
    EXPECT_FALSE(config.reconnect);
    EXPECT_FALSE(config.screenshotButton);
    EXPECT_EQ(config.problems,
              (std::vector<std::string>{
                  "conf.ini line 3: TCP_PORT=8001 # KISS is not a port number 1..65535; ignored",
                  "conf.ini line 6: SCREENSHOT=YES   # shown is neither YES nor NO; taken as NO",
                  "conf.ini line 7: TCP_RECONNECT=maybe is neither YES nor NO; taken as NO"}));
}

// Unset and zero are different answers: without the key the optional is empty, while
// MAX_INPUT_BYTES=0 gives an optional holding 0. The value needs 64 bits, as 8589934592 is 8 *
// 2^30 and lies beyond the 32-bit range.
TEST(Config, MaxInputBytesIsAWholeNumberOfBytes) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> bytes;
        bool problem;
    };
    // The last row shows that an unusable line does not undo an earlier good one: 100 stays in
    // force, and x only adds a problem.
    const Case cases[] = {
        {"", std::nullopt, false},
        {"MAX_INPUT_BYTES=4096", 4096, false},
        {"max_input_bytes = 0\r\n", 0, false},
        {"MAX_INPUT_BYTES=8589934592", std::int64_t{8} << 30, false},
        {"MAX_INPUT_BYTES=-1", std::nullopt, true},
        {"MAX_INPUT_BYTES=2GB", std::nullopt, true},
        {"MAX_INPUT_BYTES=", std::nullopt, true},
        {"MAX_INPUT_BYTES=99999999999999999999", std::nullopt, true},
        {"MAX_INPUT_BYTES=100\nMAX_INPUT_BYTES=x", 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Config config = ParseConfig(c.text, "/");
        EXPECT_EQ(config.maxInputBytes, c.bytes);
        // Exactly one message or none. It ends the test on a mismatch, since problems[0] is read
        // below.
        ASSERT_EQ(config.problems.size(), c.problem ? 1u : 0u);
        if (c.problem) {
            EXPECT_NE(config.problems[0].find("MAX_INPUT_BYTES"), std::string::npos);
        }
    }
}

// Without its key reconnect stays off, and a later NO takes back an earlier YES.
TEST(Config, ReconnectIsOptIn) {
    EXPECT_FALSE(ParseConfig("TCP_SERVER=h\n", "/").reconnect);
    EXPECT_TRUE(ParseConfig("tcp_reconnect = yes\n", "/").reconnect);
    EXPECT_FALSE(ParseConfig("TCP_RECONNECT=YES\nTCP_RECONNECT=NO\n", "/").reconnect);
}

// Callsign and locator are stored in upper case, jo21qa becoming JO21QA, but the address keeps its
// letters because the path of a URL may depend on case. A leading + is accepted in a coordinate.
TEST(Config, SatnogsKeysKeepTheCaseTheyNeed) {
    const Config config = ParseConfig("sids = yes\n"
                                      "callsign = pa3xyz/p\n"
                                      "latitude = -33.92485\n"
                                      "longitude = +18.4241\n"
                                      "locator = jo21qa\n"
                                      "sids_url = http://127.0.0.1:8080/Api/Telemetry/\n",
                                      "/");
    EXPECT_TRUE(config.problems.empty());
    EXPECT_TRUE(config.sids.enabled);
    EXPECT_EQ(config.sids.callsign, "PA3XYZ/P");
    // Compared without a tolerance, so the parser must arrive at the very double the compiler
    // makes of the same digits.
    EXPECT_EQ(config.sids.latitude, -33.92485);
    EXPECT_EQ(config.sids.longitude, 18.4241);
    EXPECT_EQ(config.sids.locator, "JO21QA");
    EXPECT_EQ(config.sids.url, "http://127.0.0.1:8080/Api/Telemetry/");
    // A callsign does not switch sids on by itself; that takes SIDS=YES.
    EXPECT_FALSE(ParseConfig("CALLSIGN=X\n", "/").sids.enabled);
}

TEST(Config, UnusableSatnogsValuesAreReportedByKeyAndIgnored) {
    struct Case {
        const char* line;
        const char* problem;
    };
    const Case cases[] = {
        {"SIDS=on", "conf.ini line 1: SIDS=on is neither YES nor NO; taken as NO"},
        {"CALLSIGN=PA3 XYZ", "conf.ini line 1: CALLSIGN=PA3 XYZ holds a blank; ignored"},
        {"LATITUDE=90.5", "conf.ini line 1: LATITUDE=90.5 is not decimal degrees -90..90; ignored"},
        {"LATITUDE=51,1", "conf.ini line 1: LATITUDE=51,1 is not decimal degrees -90..90; ignored"},
        {"LONGITUDE=-180.01",
         "conf.ini line 1: LONGITUDE=-180.01 is not decimal degrees -180..180; ignored"},
        {"LONGITUDE=nan", "conf.ini line 1: LONGITUDE=nan is not decimal degrees -180..180; ignored"},
        {"LOCATOR=JO2", "conf.ini line 1: LOCATOR=JO2 is not a 4-, 6- or 8-character Maidenhead "
                        "locator; ignored"},
        {"LOCATOR=SS00", "conf.ini line 1: LOCATOR=SS00 is not a 4-, 6- or 8-character "
                         "Maidenhead locator; ignored"},
        {"SIDS_URL=db.satnogs.org", "conf.ini line 1: SIDS_URL=db.satnogs.org is not an http:// "
                                    "or https:// address; ignored"},
        {"SIDS_URL=https://", "conf.ini line 1: SIDS_URL=https:// is not an http:// or https:// "
                              "address; ignored"},
    };
    for (const Case& c : cases) {
        const Config config = ParseConfig(c.line, "/");
        EXPECT_EQ(config.problems, std::vector<std::string>{c.problem});
        // All five values are checked for every row, so a refused value may neither be stored nor
        // end up under another key.
        EXPECT_EQ(config.sids.latitude, std::nullopt) << c.line;
        EXPECT_EQ(config.sids.longitude, std::nullopt) << c.line;
        EXPECT_EQ(config.sids.locator, "") << c.line;
        EXPECT_EQ(config.sids.url, "") << c.line;
        EXPECT_EQ(config.sids.callsign, "") << c.line;
    }
}

// Both values are kept as written, upper case included.
TEST(Config, InfluxKeysTakeAWebAddressAndADatabase) {
    const Config config = ParseConfig("influx_url = http://127.0.0.1:8086/Base\n"
                                      "INFLUX_DB = Xw3\n",
                                      "/");
    EXPECT_TRUE(config.problems.empty());
    EXPECT_EQ(config.influxUrl, "http://127.0.0.1:8086/Base");
    EXPECT_EQ(config.influxDb, "Xw3");
    const Config bad = ParseConfig("INFLUX_URL=localhost:8086\n", "/");
    EXPECT_EQ(bad.problems, std::vector<std::string>{"conf.ini line 1: INFLUX_URL=localhost:8086 "
                                                     "is not an http:// or https:// address; "
                                                     "ignored"});
    // An ignored address leaves this field unset, whereas sids.url and satnogsDbUrl then compare
    // equal to an empty string.
    EXPECT_EQ(bad.influxUrl, std::nullopt);
}

// A unit after the number makes it unusable, as in 512 m, and so does a decimal comma. 145.825 is
// a proper number but far below the lower limit of 1000000 Hz. The = inside the query of the TLE
// address stays, since a line is split only once.
TEST(Config, OrbitKeysTakeMetresAnAddressAndAFrequency) {
    struct Case {
        const char* text;
        std::optional<double> altitudeM;
        std::optional<std::string> tleUrl;
        std::optional<double> downlinkHz;
        // Null where the row expects no message.
        const char* problem;
    };
    const Case cases[] = {
        {"", std::nullopt, std::nullopt, std::nullopt, nullptr},
        {"altitude = 512.5\r\n", 512.5, std::nullopt, std::nullopt, nullptr},
        {"ALTITUDE=-20", -20.0, std::nullopt, std::nullopt, nullptr},
        {"ALTITUDE=512 m", std::nullopt, std::nullopt, std::nullopt,
         "conf.ini line 1: ALTITUDE=512 m is not metres -1000..100000; ignored"},
        {"ALTITUDE=1e9", std::nullopt, std::nullopt, std::nullopt,
         "conf.ini line 1: ALTITUDE=1e9 is not metres -1000..100000; ignored"},
        {"TLE_URL=http://127.0.0.1:8080/gp.php?CATNR=50466", std::nullopt,
         "http://127.0.0.1:8080/gp.php?CATNR=50466", std::nullopt, nullptr},
        {"TLE_URL=celestrak.org", std::nullopt, std::nullopt, std::nullopt,
         "conf.ini line 1: TLE_URL=celestrak.org is not an http:// or https:// address; ignored"},
        {"DOWNLINK_HZ=435725000", std::nullopt, std::nullopt, 435725000.0, nullptr},
        {"DOWNLINK_HZ=145.825", std::nullopt, std::nullopt, std::nullopt,
         "conf.ini line 1: DOWNLINK_HZ=145.825 is not a frequency in Hz 1000000..1000000000000; "
         "ignored"},
        {"DOWNLINK_HZ=435,725e6", std::nullopt, std::nullopt, std::nullopt,
         "conf.ini line 1: DOWNLINK_HZ=435,725e6 is not a frequency in Hz "
         "1000000..1000000000000; ignored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Config config = ParseConfig(c.text, "/");
        EXPECT_EQ(config.altitudeM, c.altitudeM);
        EXPECT_EQ(config.tleUrl, c.tleUrl);
        EXPECT_EQ(config.downlinkHz, c.downlinkHz);
        // A null problem turns into an empty list, so good rows also prove that nothing was
        // reported.
        EXPECT_EQ(config.problems,
                  c.problem ? std::vector<std::string>{c.problem} : std::vector<std::string>{});
    }
}

// The token is taken as it stands: its letters keep their case, and an = inside it survives
// because the line is split at the first one only. Without the key it is unset, not empty.
TEST(Config, SatnogsDbKeysTakeATokenAsWrittenAndAWebAddress) {
    const Config config = ParseConfig("satnogs_db_token = 0123abcd=+/\n"
                                      "SATNOGS_DB_URL = http://127.0.0.1:8000/Api/\n",
                                      "/");
    EXPECT_TRUE(config.problems.empty());
    EXPECT_EQ(config.satnogsDbToken, "0123abcd=+/");
    EXPECT_EQ(config.satnogsDbUrl, "http://127.0.0.1:8000/Api/");
    EXPECT_EQ(ParseConfig("", "/").satnogsDbToken, std::nullopt);
    const Config bad = ParseConfig("SATNOGS_DB_URL=db.satnogs.org/api/\n", "/");
    EXPECT_EQ(bad.problems, std::vector<std::string>{"conf.ini line 1: SATNOGS_DB_URL="
                                                     "db.satnogs.org/api/ is not an http:// or "
                                                     "https:// address; ignored"});
    EXPECT_EQ(bad.satnogsDbUrl, "");
}

// Commas, colons and further equals signs belong to the name. A blank or a tab inside it makes the
// value unusable. An empty value counts as unset and raises no problem, unlike an empty TCP_PORT
// or MAX_INPUT_BYTES.
TEST(Config, AudioDeviceKeepsTheAlsaNameAsWritten) {
    struct Case {
        const char* text;
        std::optional<std::string> device;
        const char* problem;
    };
    const Case cases[] = {
        {"", std::nullopt, nullptr},
        {"AUDIO_DEVICE=", std::nullopt, nullptr},
        {"audio_device = hw:1,0\r\n", "hw:1,0", nullptr},
        {"AUDIO_DEVICE=plughw:CARD=Device,DEV=0", "plughw:CARD=Device,DEV=0", nullptr},
        {"AUDIO_DEVICE=hw:1,0\nAUDIO_DEVICE=default", "default", nullptr},
        {"AUDIO_DEVICE=USB Audio", std::nullopt,
         "conf.ini line 1: AUDIO_DEVICE=USB Audio holds a blank; ignored"},
        {"AUDIO_DEVICE=hw:1,0\tx", std::nullopt,
         "conf.ini line 1: AUDIO_DEVICE=hw:1,0\tx holds a blank; ignored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Config config = ParseConfig(c.text, "/");
        EXPECT_EQ(config.audioDevice, c.device);
        EXPECT_EQ(config.problems,
                  c.problem ? std::vector<std::string>{c.problem} : std::vector<std::string>{});
    }
}

} // namespace
} // namespace orvanta
