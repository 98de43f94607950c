// orvanta-decode --passes and --update-tle.
#include "station/decode_tool.h"
#include "station/orbit_mode.h"

#include "orbit/orbit_fixture.h"
#include "orbit/passes.h"
#include "support/celestrak_stand_in.h"
#include "support/local_only.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace orvanta {
namespace {

// The fixture's set with a field written over and the checksum mended.
std::string SetWith(std::size_t column, std::string_view text, int lineNumber = 1) {
    // The column counts from 1, as the element-set format does, so column 21 is index 20. The text
    // overwrites as many characters as it has, which keeps the line at its length and every later
    // field in place.
    std::string line = lineNumber == 1 ? test::kXw3Line1 : test::kXw3Line2;
    line.replace(column - 1, text.size(), text);
    // Column 69 holds the checksum. It is worked out after the field is written, so a test that
    // expects a refusal meets the changed field and not a checksum error.
    line[68] = static_cast<char>('0' + orbit::ElementLineChecksum(line));
    return lineNumber == 1 ? line + "\n" + test::kXw3Line2 + "\n"
                           : test::kXw3Line1 + "\n" + line + "\n";
}

const std::string kXw3Set = test::kXw3Line1 + "\n" + test::kXw3Line2 + "\n";
// Another satellite's set: the fixture's with the catalog number changed.
const std::string kOtherSet = [] {
    // The catalog number stands in columns 3 to 7 of both lines, which is index 2 and five
    // characters. Both lines are changed alike and both checksums mended, so the set is well
    // formed and differs from the fixture's only in whose it is.
    std::string l1 = test::kXw3Line1;
    std::string l2 = test::kXw3Line2;
    l1.replace(2, 5, "25544");
    l2.replace(2, 5, "25544");
    l1[68] = static_cast<char>('0' + orbit::ElementLineChecksum(l1));
    l2[68] = static_cast<char>('0' + orbit::ElementLineChecksum(l2));
    return l1 + "\n" + l2 + "\n";
}();

// Runs the tool in this process through RunDecode, with its output caught in two string streams.
// Each test has a temporary directory of its own that also serves as XDG_DATA_HOME, so the element
// history starts out missing and the user's own is not touched.
class OrbitTool : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt allows one application object in a process, so one is made only when there is none.
        // It goes with the fixture, and the next test makes its own.
        if (QCoreApplication::instance() == nullptr) {
            app_ = std::make_unique<QCoreApplication>(argc_, argv_);
        }
        test::KeepRequestsLocal();
        ASSERT_TRUE(dir_.isValid());
        // The value is copied before setenv, which may invalidate the pointer getenv gave. A null
        // pointer becomes nullopt, so that unset and empty stay apart for TearDown.
        const char* data = std::getenv("XDG_DATA_HOME");
        savedDataHome_ = data ? std::optional<std::string>(data) : std::nullopt;
        setenv("XDG_DATA_HOME", dir_.filePath("data").toStdString().c_str(), 1);
    }
    void TearDown() override {
        // The environment belongs to the whole process, so it is put back for the tests that
        // follow. A variable that was not set is removed again and not left empty.
        if (savedDataHome_) {
            setenv("XDG_DATA_HOME", savedDataHome_->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
    }

    // Binary mode keeps the line ends as the test gives them. The stream is a temporary that
    // closes at the end of its statement, so the file is complete before its path is returned.
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = dir_.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Where the tool keeps the history of NORAD 50466 once XDG_DATA_HOME points at the temporary
    // directory.
    std::string historyPath() const {
        return dir_.filePath("data/orvanta/tle/50466.tle").toStdString();
    }
    // The bytes of the history as they are, for exact comparison. A missing file reads as an empty
    // string.
    std::string history() const {
        std::ifstream in(historyPath(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Both streams are emptied first, so what a test reads afterwards is from the last run alone.
    // The separator stands for the decimal separator of the user's locale.
    int run(std::vector<std::string> args, char separator = '.') {
        out_.str("");
        err_.str("");
        return RunDecode(args, out_, err_, separator);
    }
    // Splits the output at each line feed, which leaves the carriage return of a CRLF line end on
    // the line. Its presence is checked before it is cut off, so a bare line feed fails the test
    // that asked for the lines.
    std::vector<std::string> outLines() const {
        std::vector<std::string> lines;
        std::istringstream in(out_.str());
        for (std::string line; std::getline(in, line);) {
            EXPECT_TRUE(line.ends_with('\r')) << line;
            lines.push_back(line.substr(0, line.size() - 1));
        }
        return lines;
    }

    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives. These
    // members stand before app_ so that they are destroyed after it.
    int argc_ = 1;
    char name_[16] = "orbit_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
    QTemporaryDir dir_;
    std::optional<std::string> savedDataHome_;
    std::ostringstream out_;
    std::ostringstream err_;
};

// Takes the date from characters 0 to 9 and the time from 11 to 22, leaving out the T and the Z:
// 2026-10-27T12:00:00.000Z becomes 2026-10-27 12:00:00.000. Text that does not parse fails the
// test and gives 0. The text must have at least 11 characters, or substr throws.
double ParseIsoMs(const std::string& text) {
    const std::optional<std::int64_t> ms =
        ParseUtcText(text.substr(0, 10) + " " + text.substr(11, 12));
    EXPECT_TRUE(ms) << text;
    return static_cast<double>(ms.value_or(0));
}

// Each line is one of the library's passes, written as the header says, with '.' whatever
// the separator the user's locale has.
TEST_F(OrbitTool, PassesAreWrittenAsCsvWithMillisecondsAndThreeDecimals) {
    // The file has a title line before the set, while the expected passes below are computed from
    // the set without one, so the title must make no difference.
    const std::string tle = write("xw3.tle", "XW-3\n" + kXw3Set);
    const std::string from = "2026-10-27T12:00:00.000Z";
    // A comma as separator would split every number into two columns if it reached the CSV, and
    // the row pattern below would then not match.
    ASSERT_EQ(run({"--passes", "--tle", tle, "--latitude", "78.2232", "--longitude", "15.6267",
                   "--altitude", "450", "--from", from, "--hours", "30"},
                  ','),
              kExitOk)
        << err_.str();
    EXPECT_EQ(err_.str(), "");
    const auto lines = outLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], kPassesHeader);

    // The expected passes come from the library directly, with the same set, station and span as
    // the command line gave. This checks what the tool passes on and how it writes it, not the
    // orbit computation itself.
    const orbit::ElementSetsRead read = orbit::ReadElementSets(kXw3Set);
    std::vector<std::string> problems;
    const auto history = orbit::ElementHistory::FromSets(read.sets, 50466, problems);
    const orbit::GroundStation station(78.2232, 15.6267, 450);
    const double fromMs = ParseIsoMs(from);
    const auto passes = orbit::FindPasses(history, station, fromMs, fromMs + 30 * 3600000.0);
    // One line more than there are passes, for the header. It must hold before the loop, which
    // reads lines[i + 1].
    ASSERT_EQ(lines.size(), passes.size() + 1);
    // Six columns: groups 1, 3 and 5 are times, 2 and 6 azimuths of up to three whole digits, and
    // 4 the elevation of up to two. The pieces are adjacent literals that join into one pattern,
    // and regex_match wants the whole line, so an extra column fails.
    const std::regex row(R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z),(\d{1,3}\.\d{3}),)"
                         R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z),(\d{1,2}\.\d{3}),)"
                         R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z),(\d{1,3}\.\d{3}))");
    for (std::size_t i = 0; i < passes.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i + 1], m, row)) << lines[i + 1];
        // The tolerances are half of the last digit written: 0.5 ms for times with milliseconds
        // and 0.0005 degrees for three decimals. A value cut off instead of rounded can miss them.
        EXPECT_NEAR(ParseIsoMs(m[1]), passes[i].aosUtcMs, 0.5) << lines[i + 1];
        EXPECT_NEAR(std::stod(m[2]), passes[i].aosAzimuthDeg, 0.0005) << lines[i + 1];
        EXPECT_NEAR(ParseIsoMs(m[3]), passes[i].tcaUtcMs, 0.5) << lines[i + 1];
        EXPECT_NEAR(std::stod(m[4]), passes[i].maxElevationDeg, 0.0005) << lines[i + 1];
        EXPECT_NEAR(ParseIsoMs(m[5]), passes[i].losUtcMs, 0.5) << lines[i + 1];
        EXPECT_NEAR(std::stod(m[6]), passes[i].losAzimuthDeg, 0.0005) << lines[i + 1];
    }
}

// The station comes from the command line, else conf.ini; the command line's wins whole.
TEST_F(OrbitTool, TheStationFromTheOptionsOrConfIni) {
    const std::string tle = write("xw3.tle", kXw3Set);
    // The elements and the span stay the same for every call, so two outputs can differ only
    // through the station.
    const std::vector<std::string> span = {
        "--passes", "--tle", tle, "--from", "2026-10-27T12:00:00Z", "--hours", "24"};
    // Returns the whole CSV text, so the comparisons below are of every digit of every pass. The
    // arguments are copied from span each time, and nothing carries over from one call to the
    // next.
    const auto passesFor = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = span;
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_EQ(run(args), kExitOk) << err_.str();
        return out_.str();
    };
    const std::string munich = passesFor({"--latitude", "48.1486", "--longitude", "11.568"});
    const std::string high =
        passesFor({"--latitude", "48.1486", "--longitude", "11.568", "--altitude", "3000"});
    const std::string sydney = passesFor({"--latitude", "-33.8688", "--longitude", "151.2093"});
    // These two make the equalities below worth something: had the altitude or the position no
    // effect on the output, every comparison would hold.
    EXPECT_NE(munich, high) << "the altitude counts";
    EXPECT_NE(munich, sydney);
    // The locator lies near Sydney while the coordinates are Munich's, so the result also shows
    // that LATITUDE and LONGITUDE go before LOCATOR.
    const std::string conf =
        write("conf.ini", "LATITUDE=48.1486\nLONGITUDE=11.568\nALTITUDE=3000\nLOCATOR=QF56od\n");
    EXPECT_EQ(passesFor({"--config", conf}), high);
    // The altitude can be given alone over the file's position. Zero here equals the first call,
    // which named no altitude.
    EXPECT_EQ(passesFor({"--config", conf, "--altitude", "0"}), munich);
    EXPECT_EQ(passesFor({"--config", conf, "--latitude", "-33.8688", "--longitude", "151.2093",
                         "--altitude", "0"}),
              sydney);
    // JO21's centre: 51.5 N, 5 E.
    const std::string locator = write("locator.ini", "LOCATOR=JO21\n");
    // J and O give 0 E and 50 N, the digits 2 and 1 add 4 and 1 degrees, and half a square of 2 by
    // 1 degrees adds 1 and 0.5: 5 E and 51.5 N.
    EXPECT_EQ(passesFor({"--config", locator}),
              passesFor({"--latitude", "51.5", "--longitude", "5"}));
}

TEST_F(OrbitTool, UsageErrorsWriteNothing) {
    const std::string tle = write("xw3.tle", kXw3Set);
    const std::string none = write("none.ini", "CALLSIGN=PA3XYZ\n");
    struct Case {
        std::vector<std::string> args;
        const char* said;
    };
    // Several cases name no element file, and the history does not exist here. A run that got as
    // far as reading it would end with kExitFailure, so kExitUsage shows that the options are
    // judged first. The pairs also fix which option a message names first, whatever the order on
    // the command line.
    const Case cases[] = {
        {{"--passes", "--tle", tle, "--config", none},
         "--passes needs the station: --latitude and --longitude, or LATITUDE and LONGITUDE or "
         "LOCATOR in conf.ini"},
        {{"--passes", "--tle", tle, "--latitude", "48"}, "--latitude needs --longitude"},
        {{"--passes", "--latitude", "91", "--longitude", "0"},
         "--latitude 91 is not decimal degrees -90..90"},
        {{"--passes", "--latitude", "1", "--longitude", "0", "--altitude", "high"},
         "--altitude high is not metres -1000..100000"},
        {{"--passes", "--latitude", "1", "--longitude", "0", "--hours", "0"},
         "--hours needs a number of hours above 0, not '0'"},
        {{"--passes", "--latitude", "1", "--longitude", "0", "--from", "yesterday"},
         "--from needs an ISO 8601 time such as 2026-10-27T18:30:00Z, not 'yesterday'"},
        {{"--tle", tle, "a.kss"}, "--tle goes with --passes or --orbit"},
        {{"--hours", "3", "a.kss"}, "--hours goes with --passes"},
        {{"--passes", "a.kss"}, "--passes takes no input file"},
        {{"--passes", "--listen", "localhost:8100"}, "--passes and --listen exclude each other"},
        {{"--passes", "--format", "jsonl"}, "--passes and --format exclude each other"},
        {{"--passes", "--callsign", "PA3XYZ"}, "--passes and --callsign exclude each other"},
        {{"--passes", "--update-tle"}, "--passes and --update-tle exclude each other"},
        {{"--update-tle", "--tle", tle}, "--tle goes with --passes or --orbit"},
        {{"--update-tle", "--hours", "2"}, "--hours goes with --passes"},
        {{"--orbit", "--passes"}, "--passes and --orbit exclude each other"},
        {{"--orbit", "--sids-upload", "a.kss"}, "--sids-upload and --orbit exclude each other"},
        {{"--orbit", "--from", "2026-10-27T00:00:00Z", "a.kss"},
         "--from goes with --passes or --fetch-network"},
        {{"--orbit", "--callsign", "PA3XYZ", "a.kss"},
         "--callsign goes with --listen or --sids-upload"},
        {{"--orbit", "--config", none, "--format", "jsonl", "a.kss"},
         "--orbit needs the station: --latitude and --longitude, or LATITUDE and LONGITUDE or "
         "LOCATOR in conf.ini"},
        {{"--passes", "--tle-url", "http://127.0.0.1/"}, "--tle-url goes with --update-tle"},
        {{"--update-tle", "--tle-url", "celestrak.org"},
         "--tle-url needs an http:// or https:// address, not 'celestrak.org'"},
        {{"--latitude", "48", "a.kss"}, "--latitude goes with --listen or --sids-upload"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        EXPECT_EQ(run(c.args), kExitUsage);
        // The program's name in front and the line feed behind tie the match to a complete
        // message, so a longer one that only begins alike fails.
        EXPECT_NE(err_.str().find(std::string("orvanta-decode: ") + c.said + "\n"),
                  std::string::npos)
            << err_.str();
        EXPECT_EQ(out_.str(), "");
    }
}

// Element sets that give no usable set of the satellite: status 1, each refusal named, and
// not even the header written.
TEST_F(OrbitTool, BadElementSetsWriteNothing) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> said;
    };
    // Keeps columns 1 to 68 and puts 0 in column 69, where the line's digits give 9. The second
    // line has no line end, as in a file cut short after its last character.
    const std::string badChecksum = test::kXw3Line1.substr(0, 68) + "0\n" + test::kXw3Line2;
    const Case cases[] = {
        {"a bad checksum",
         "XW-3\n" + badChecksum,
         {"xw3.tle: line 2, column 69: checksum 0 does not match the line's 9",
          "xw3.tle: no element set of NORAD 50466"}},
        {"another satellite's set only", kOtherSet, {"xw3.tle: no element set of NORAD 50466"}},
        {"a deep-space set",
         SetWith(53, " 2.00562768", 2),
         {"xw3.tle: line 1: a deep-space element set", "xw3.tle: no element set of NORAD 50466"}},
        {"an eccentricity that is not digits",
         SetWith(27, "00x9123", 2),
         {"xw3.tle: line 2, column 29: the eccentricity is not seven digits"}},
        {"an empty file", "", {"xw3.tle: no element set of NORAD 50466"}},
        {"an HTML page",
         "<html><body>Not Found</body></html>\n",
         {"xw3.tle: no element set of NORAD 50466"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tle = write("xw3.tle", c.text);
        EXPECT_EQ(run({"--passes", "--tle", tle, "--latitude", "48", "--longitude", "11"}),
                  kExitFailure);
        EXPECT_EQ(out_.str(), "");
        for (const std::string& said : c.said) {
            // The slash is the end of the directory in the path, so the message must start with
            // the file's own name and may have any directory before it.
            EXPECT_NE(err_.str().find("/" + said), std::string::npos) << err_.str();
        }
    }
    // Without --tle the tool turns to the element history, which no run has written in this
    // directory.
    EXPECT_EQ(run({"--passes", "--latitude", "48", "--longitude", "11"}), kExitFailure);
    EXPECT_EQ(out_.str(), "");
    EXPECT_NE(err_.str().find("cannot read " + historyPath() + ": no such file"), std::string::npos)
        << err_.str();
}

// A set that is not the satellite's, or a refused one beside a good one, leaves the good one
// to serve; a refused set of the satellite is named.
TEST_F(OrbitTool, OtherSatellitesSetsAreSkippedAndARefusedSetBesideAGoodOneIsNamed) {
    const std::string badChecksum = test::kXw3Line1 + "\n" + test::kXw3Line2.substr(0, 68) + "3\n";
    const std::string good = write("good.tle", kXw3Set);
    const std::string other = write("other.tle", kOtherSet + kXw3Set);
    const std::string refused = write("refused.tle", badChecksum + kXw3Set);
    // The first member is a reference, so the strings declared above must live as long as the
    // table does.
    const struct {
        const std::string& mixed;
        std::string said;
    } cases[] = {
        {other, ""},
        {refused, "orvanta-decode: " + refused +
                      ": line 2, column 69: checksum 3 does not match the line's 7\n"},
    };
    const std::vector<std::string> rest = {"--latitude", "48",     "--longitude",
                                           "11",         "--from", "2026-10-27T00:00:00Z"};
    std::vector<std::string> args = {"--passes", "--tle", good};
    args.insert(args.end(), rest.begin(), rest.end());
    ASSERT_EQ(run(args), kExitOk);
    // What the good set gives alone is the measure for both mixed files.
    const std::string expected = out_.str();
    for (const auto& c : cases) {
        // Index 2 is the path that follows --tle.
        args[2] = c.mixed;
        ASSERT_EQ(run(args), kExitOk) << c.mixed;
        EXPECT_EQ(out_.str(), expected) << c.mixed;
        // The whole of standard error is compared: another satellite's set is passed over in
        // silence, and the refused one gives exactly one line.
        EXPECT_EQ(err_.str(), c.said);
    }
}

// Without --from the span starts now and lasts a day.
TEST_F(OrbitTool, TheDefaultSpanIsTheNext24Hours) {
    const std::string tle = write("xw3.tle", kXw3Set);
    // The clock is read on both sides of the run, so the tool's own idea of now lies between
    // before and after.
    const double before = static_cast<double>(DefaultClock().utcMilliseconds());
    ASSERT_EQ(run({"--passes", "--tle", tle, "--latitude", "78.2232", "--longitude", "15.6267"}),
              kExitOk);
    const double after = static_cast<double>(DefaultClock().utcMilliseconds());
    const auto lines = outLines();
    ASSERT_GT(lines.size(), 2u) << "beyond the Arctic circle every revolution is in view";
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // A time as written has 24 characters. The first is the start of the pass. The end of the
        // pass is the column before the last comma, so it is the 24 characters in front of that
        // comma.
        const double aos = ParseIsoMs(lines[i].substr(0, 24));
        const double los = ParseIsoMs(lines[i].substr(lines[i].rfind(',') - 24, 24));
        // A pass may already be under way when the span starts, so it is its end that must not lie
        // before the start, and its beginning that must lie before the span's end.
        EXPECT_GE(los, before) << lines[i];
        EXPECT_LT(aos, after + 86400000.0) << lines[i];
    }
    // The last pass ends within a revolution of the day's end.
    const double lastLos = ParseIsoMs(lines.back().substr(lines.back().rfind(',') - 24, 24));
    // Two hours is taken as ample for a revolution, so the last pass must end more than 22 hours
    // after the start. A span much shorter than a day fails here.
    EXPECT_GT(lastLos, before + 86400000.0 - 2 * 3600000.0);
}

TEST_F(OrbitTool, OldElementsServeWithAWarning) {
    const std::string tle = write("xw3.tle", kXw3Set);
    ASSERT_EQ(run({"--passes", "--tle", tle, "--latitude", "48", "--longitude", "11", "--from",
                   "2026-11-27T12:00:00Z", "--hours", "2"}),
              kExitOk);
    EXPECT_TRUE(out_.str().starts_with(kPassesHeader));
    // From the set's epoch, 2026-10-27T12:17:46, to the start are 30 days and nearly 24 hours. The
    // message says 31, so the days are not simply cut off.
    EXPECT_NE(err_.str().find("warning: the nearest element set is 31 days from "
                              "2026-11-27T12:00:00.000Z"),
              std::string::npos)
        << err_.str();
}

// --update-tle appends a set once, only when its epoch is new, and every refusal leaves the
// history as it was.
TEST_F(OrbitTool, UpdateTleAppendsOnlyANewEpoch) {
    test::CelestrakStandIn celestrak;
    ASSERT_TRUE(celestrak.listen());
    // The answer has a title padded with blanks and CRLF line ends. The history is expected
    // without the padding and with bare line feeds.
    celestrak.sets[50466] =
        "XW-3 (CAS-9)            \r\n" + test::kXw3Line1 + "\r\n" + test::kXw3Line2 + "\r\n";
    ASSERT_EQ(run({"--update-tle", "--tle-url", celestrak.url(50466)}), kExitOk) << err_.str();
    EXPECT_EQ(history(), "XW-3 (CAS-9)\n" + kXw3Set);
    EXPECT_NE(err_.str().find("the element set of epoch 2026-10-27T12:17:46.666Z added to " +
                              historyPath()),
              std::string::npos)
        << err_.str();

    // An epoch already there is no failure: the status stays kExitOk and the file keeps its bytes.
    ASSERT_EQ(run({"--update-tle", "--tle-url", celestrak.url(50466)}), kExitOk) << err_.str();
    EXPECT_EQ(history(), "XW-3 (CAS-9)\n" + kXw3Set) << "the same epoch again";
    EXPECT_NE(err_.str().find("has this epoch already"), std::string::npos) << err_.str();

    // Column 21 starts the day of the year in the epoch. The fixture's is day 300, 27 October, so
    // 301 makes a set one day later. It has no title, and it is appended without one.
    const std::string later = SetWith(21, "301.51234567");
    celestrak.sets[50466] = later;
    ASSERT_EQ(run({"--update-tle", "--tle-url", celestrak.url(50466)}), kExitOk) << err_.str();
    EXPECT_EQ(history(), "XW-3 (CAS-9)\n" + kXw3Set + later);

    // conf.ini's TLE_URL when no --tle-url is given.
    celestrak.sets[50466] = SetWith(21, "302.51234567");
    const std::string conf = write("conf.ini", "TLE_URL=" + celestrak.url(50466) + "\n");
    ASSERT_EQ(run({"--update-tle", "--config", conf}), kExitOk) << err_.str();
    EXPECT_TRUE(history().ends_with(celestrak.sets[50466]));
    // One request for each of the four runs, the one that found its epoch already there included.
    EXPECT_EQ(celestrak.requests(), 4);
}

TEST_F(OrbitTool, UpdateTleRefusalsLeaveTheHistoryAsItWas) {
    test::CelestrakStandIn celestrak;
    ASSERT_TRUE(celestrak.listen());
    const std::string before = "XW-3\n" + kXw3Set;
    // The answer is what the server holds for 50466 during the case. With maintenance on, the
    // server sends an HTML page even though a good set is there.
    struct Case {
        const char* what;
        std::string url;
        std::string answer;
        bool maintenance;
        const char* said;
    };
    // The first two cases go wrong by their address, the others by what is served for the right
    // number. The messages speak of NORAD 50466 even when the address asks for another, since that
    // is the satellite the tool wants.
    const Case cases[] = {
        {"an unknown number", celestrak.url(99999), "", false,
         "the server has no element set of NORAD 50466 (\"No GP data found\")"},
        {"a 404 page", celestrak.urlOf("/NORAD/elements/gp.pfp?CATNR=50466"), "", false,
         "the server answered with HTTP status 404"},
        {"an HTML page", celestrak.url(50466), kXw3Set, true,
         "the server answered with an HTML page, not element sets"},
        {"a bad checksum", celestrak.url(50466),
         test::kXw3Line1 + "\n" + test::kXw3Line2.substr(0, 68) + "1\n", false,
         "the answer's element set is refused: line 2, column 69: checksum 1 does not match "
         "the line's 7"},
        {"another satellite's set", celestrak.url(50466), kOtherSet, false,
         "the answer holds no element set of NORAD 50466, only of NORAD 25544"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("data/.keep", "");
        // Opening an ofstream creates no directories, so the history's has to exist before the
        // file is written.
        std::filesystem::create_directories(std::filesystem::path(historyPath()).parent_path());
        // The history is written anew for each case, so a case that changed it cannot make the
        // next one fail or pass.
        std::ofstream(historyPath(), std::ios::binary) << before;
        celestrak.sets[50466] = c.answer;
        celestrak.maintenance = c.maintenance;
        EXPECT_EQ(run({"--update-tle", "--tle-url", c.url}), kExitFailure);
        EXPECT_NE(err_.str().find(c.said), std::string::npos) << err_.str();
        EXPECT_NE(err_.str().find("the element history is unchanged"), std::string::npos);
        EXPECT_EQ(history(), before);
    }
}

} // namespace
} // namespace orvanta
