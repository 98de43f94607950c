// orvanta-decode --orbit: every record with a reception time gets where the satellite was.
#include "station/decode_tool.h"

#include "orbit/orbit_fixture.h"
#include "support/files.h"
#include "support/frames.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <sstream>

namespace orvanta {
namespace {

using test::Bytes;

// The keys that --orbit adds to a record. The untimed record is checked to have none of them.
const char* const kOrbitKeys[] = {"sat_latitude_deg", "sat_longitude_deg", "sat_altitude_km",
                                  "azimuth_deg",      "elevation_deg",     "range_km",
                                  "range_rate_km_s",  "doppler_hz",        "sunlit"};

// The set of the fixture with its epoch day and mean anomaly written over, checksums mended.
std::string SetAt(std::string_view day, std::string_view meanAnomaly) {
    std::string l1 = test::kXw3Line1;
    std::string l2 = test::kXw3Line2;
    l1.replace(20, day.size(), day);
    l2.replace(43, meanAnomaly.size(), meanAnomaly);
    // The last column holds the checksum, which covers the digits just replaced and so has to be
    // computed after them.
    l1[68] = static_cast<char>('0' + orbit::ElementLineChecksum(l1));
    l2[68] = static_cast<char>('0' + orbit::ElementLineChecksum(l2));
    return l1 + "\n" + l2 + "\n";
}

// "key":value pairs of a JSON line, values as written.
std::map<std::string, std::string> JsonFields(const std::string& line) {
    std::map<std::string, std::string> fields;
    // The quoted form is tried first, so a comma inside a string does not end the value. Quotes
    // stay part of it, while null, true and numbers run up to the next comma or brace.
    const std::regex pair(R"re("([a-z_0-9]+)":("[^"]*"|[^,}]*))re");
    for (auto it = std::sregex_iterator(line.begin(), line.end(), pair);
         it != std::sregex_iterator(); ++it) {
        fields[(*it)[1]] = (*it)[2];
    }
    return fields;
}

// key=value pairs of a line protocol point's fields.
std::map<std::string, std::string> PointFields(const std::string& line) {
    std::map<std::string, std::string> fields;
    // The fields stand between the first and the last space: "xw3,station=home a=1,b=2 17" gives
    // "a=1,b=2". This needs tags without an escaped space, which holds for the station name used
    // here.
    const std::size_t start = line.find(' ') + 1;
    const std::string body = line.substr(start, line.rfind(' ') - start);
    const std::regex pair(R"re(([a-z_0-9]+)=("[^"]*"|[^,]*))re");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), pair);
         it != std::sregex_iterator(); ++it) {
        fields[(*it)[1]] = (*it)[2];
    }
    return fields;
}

class OrbitFieldsTool : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    std::string write(const std::string& name, const Bytes& content) {
        const QString path = dir_.filePath(QString::fromStdString(name));
        EXPECT_TRUE(test::WriteFile(path, content));
        return path.toStdString();
    }
    std::string write(const std::string& name, const std::string& text) {
        return write(name, Bytes(text.begin(), text.end()));
    }
    // A day log: one beacon before any time, then one at each time.
    std::string log(const std::vector<std::int64_t>& times) {
        // No time stamp precedes this beacon, so it becomes a record without a reception time, and
        // a log of n times holds n + 1 beacons. Each call uses the same file name, so a test works
        // with one log at a time.
        Bytes bytes = test::KissFrame(test::Beacon({{36, 1}}));
        for (const std::int64_t ms : times) {
            const Bytes more = test::Concat({test::NumericTimestamp(static_cast<std::uint64_t>(ms)),
                                             test::KissFrame(test::Beacon({{36, 2}}))});
            bytes.insert(bytes.end(), more.begin(), more.end());
        }
        return write("2026-10-27_xw3.kss", bytes);
    }
    std::vector<std::string> run(std::vector<std::string> args) {
        // Both streams are emptied first, so err_ holds the messages of the latest run only.
        out_.str("");
        err_.str("");
        // The comma given here must not get into the numbers of JSON lines or points: the parsers
        // above would cut a value such as 12,5 to 12.
        EXPECT_EQ(RunDecode(args, out_, err_, ','), kExitOk) << err_.str();
        std::vector<std::string> lines;
        std::istringstream in(out_.str());
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    QTemporaryDir dir_;
    std::ostringstream out_;
    std::ostringstream err_;
};

double Number(const std::map<std::string, std::string>& fields, const char* key) {
    const auto it = fields.find(key);
    EXPECT_NE(it, fields.end()) << key;
    // A missing key is recorded as a failure, and NAN then fails the caller's comparison as well
    // instead of reading past the end of the map.
    return it == fields.end() ? NAN : std::stod(it->second);
}

// The fields in JSON lines and points as the library computes them, to the last digit, and
// none for the record without a reception time; the CSV stays as it was.
TEST_F(OrbitFieldsTool, JsonLinesAndPointsCarryTheFieldsInFullPrecision) {
    const orbit::SatelliteTrack track = test::Xw3Track();
    const double epoch = track.elements().epochUtcMs;
    // Over two hours, with the satellite both in view of the station and not, lit and dark.
    std::vector<std::int64_t> times;
    // 240 steps of 30 seconds span two hours. The extra 7 ms keep the times off the full step, so
    // a tool that dropped the milliseconds would compute other positions.
    for (int i = 0; i < 240; ++i) {
        times.push_back(static_cast<std::int64_t>(epoch) + i * 30000 + 7);
    }
    const std::string file = log(times);
    const std::string tle = write("xw3.tle", test::kXw3Line1 + "\n" + test::kXw3Line2 + "\n");
    const test::StationCase& s = test::kStations[2];
    const orbit::GroundStation station(s.latitudeDeg, s.longitudeDeg, s.altitudeM);
    // std::to_string writes six decimals, while the station above is built from the unrounded
    // values. The exact comparison below therefore needs a station whose coordinates have no more
    // decimals than that.
    const std::vector<std::string> where = {"--orbit",
                                            "--tle",
                                            tle,
                                            "--latitude",
                                            std::to_string(s.latitudeDeg),
                                            "--longitude",
                                            std::to_string(s.longitudeDeg),
                                            "--altitude",
                                            std::to_string(s.altitudeM)};
    const auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), where.begin(), where.end());
        args.push_back(file);
        return run(args);
    };

    for (const char* format : {"jsonl", "influx"}) {
        SCOPED_TRACE(format);
        const auto lines = with({"--format", format, "--station", "home"});
        const bool json = std::string_view(format) == "jsonl";
        // The line protocol skips the untimed record, JSON gives it without orbit fields.
        ASSERT_EQ(lines.size(), times.size() + (json ? 1 : 0));
        if (json) {
            const auto first = JsonFields(lines[0]);
            EXPECT_EQ(first.at("time"), "null");
            for (const char* key : kOrbitKeys) {
                EXPECT_EQ(first.count(key), 0u) << key;
            }
        }
        int visible = 0;
        int dark = 0;
        for (std::size_t i = 0; i < times.size(); ++i) {
            const auto fields =
                json ? JsonFields(lines[i + (json ? 1 : 0)]) : PointFields(lines[i]);
            const orbit::OrbitFields f =
                track.fields(static_cast<double>(times[i]), station, orbit::kDefaultDownlinkHz);
            EXPECT_DOUBLE_EQ(Number(fields, "sat_latitude_deg"), f.subSatellite.latitudeDeg);
            EXPECT_DOUBLE_EQ(Number(fields, "sat_longitude_deg"), f.subSatellite.longitudeDeg);
            EXPECT_DOUBLE_EQ(Number(fields, "sat_altitude_km"), f.subSatellite.altitudeKm);
            EXPECT_DOUBLE_EQ(Number(fields, "azimuth_deg"), f.look.azimuthDeg);
            EXPECT_DOUBLE_EQ(Number(fields, "elevation_deg"), f.look.elevationDeg);
            EXPECT_DOUBLE_EQ(Number(fields, "range_km"), f.look.rangeKm);
            EXPECT_DOUBLE_EQ(Number(fields, "range_rate_km_s"), f.look.rangeRateKmS);
            EXPECT_DOUBLE_EQ(Number(fields, "doppler_hz"), f.dopplerHz);
            EXPECT_EQ(fields.at("sunlit"), f.sunlit ? "true" : "false");
            visible += f.look.elevationDeg > 0 ? 1 : 0;
            dark += f.sunlit ? 0 : 1;
        }
        // Guards the choice of times: without a pass in view and a stretch in shadow, the
        // comparisons above would not have covered both sides of each field.
        EXPECT_GT(visible, 0);
        EXPECT_GT(dark, 0);
    }
    // Runs once with the orbit options and once without them, both in the default format, and
    // expects the same lines.
    EXPECT_EQ(with({}), run({file})) << "the CSV keeps its columns";
}

TEST_F(OrbitFieldsTool, TheDopplerShiftIsAtConfIniDownlink) {
    const double epoch = test::Xw3Track().elements().epochUtcMs;
    const std::string file = log({static_cast<std::int64_t>(epoch) + 60000});
    const std::string tle = write("xw3.tle", test::kXw3Line1 + "\n" + test::kXw3Line2 + "\n");
    // The station position comes from LOCATOR here, as no latitude or longitude is given. The two
    // files differ only in the downlink line.
    const std::string conf =
        write("conf.ini", std::string("LOCATOR=JO21\nDOWNLINK_HZ=145825000\n"));
    const std::string none = write("none.ini", std::string("LOCATOR=JO21\n"));
    const auto doppler = [&](const std::string& config) {
        const auto lines =
            run({"--orbit", "--format", "jsonl", "--tle", tle, "--config", config, file});
        // The untimed beacon and the timed one; only the last line has a shift to read.
        EXPECT_EQ(lines.size(), 2u);
        return Number(JsonFields(lines.back()), "doppler_hz");
    };
    const double atDefault = doppler(none);
    // With a shift of zero the scaling below would hold whatever the frequency was.
    EXPECT_NE(atDefault, 0);
    // The shift is proportional to the frequency, so the expected value is the one at the default
    // 435725000 Hz scaled by about 0.3347: 3000 Hz would become about 1004 Hz.
    EXPECT_NEAR(doppler(conf), atDefault * 145825000.0 / 435725000.0, 1e-6);
}

// Of three sets each record takes the one whose epoch is nearest its reception time.
TEST_F(OrbitFieldsTool, EachRecordTakesTheNearestEpochOfAHistoryOfThree) {
    // Three epochs ten days apart, each with its own mean anomaly, so that a wrong choice shows up
    // as a different position. They are written out of order below, so the tool cannot count on a
    // sorted history.
    const std::string a = SetAt("290.50000000", "100.0000");
    const std::string b = SetAt("300.50000000", "200.0000");
    const std::string c = SetAt("310.50000000", "300.0000");
    const std::string history = write("history.tle", "XW-3\n" + c + "XW-3\n" + a + "XW-3\n" + b);
    const std::int64_t day = 86400000;
    const std::int64_t day300 =
        static_cast<std::int64_t>(orbit::ReadElementSets(b).sets.at(0).epochUtcMs);
    struct Case {
        std::int64_t at;
        std::string set;
    };
    // The choice changes midway between two epochs, at five days. Six days before b is four days
    // after a, so a applies; four days before b is six days after a, so b applies.
    const Case cases[] = {
        {day300 - 12 * day, a}, {day300 - 6 * day, a}, {day300 - 4 * day, b},
        {day300 + 4 * day, b},  {day300 + 6 * day, c}, {day300 + 9 * day, c},
    };
    for (const Case& k : cases) {
        const std::string file = log({k.at});
        const std::vector<std::string> rest = {"--latitude", "48",    "--longitude", "11",
                                               "--format",   "jsonl", file};
        std::vector<std::string> args = {"--orbit", "--tle", history};
        args.insert(args.end(), rest.begin(), rest.end());
        const auto fromHistory = run(args);
        // Index 2 is the path after --tle. The same run with only the expected set must give the
        // same lines as the one with the full history.
        args[2] = write("one.tle", k.set);
        EXPECT_EQ(fromHistory, run(args)) << (k.at - day300) / day << " days from day 300";
    }
}

TEST_F(OrbitFieldsTool, RecordsFarFromTheEpochGetTheirFieldsWithOneWarning) {
    const double epoch = test::Xw3Track().elements().epochUtcMs;
    const std::int64_t day = 86400000;
    // Two records on purpose: the warning has to name the larger distance of 20 days, and it must
    // not appear once for each record.
    const std::string file = log(
        {static_cast<std::int64_t>(epoch) + 15 * day, static_cast<std::int64_t>(epoch) + 20 * day});
    const std::string tle = write("xw3.tle", test::kXw3Line1 + "\n" + test::kXw3Line2 + "\n");
    const auto lines = run({"--orbit", "--format", "jsonl", "--tle", tle, "--latitude", "48",
                            "--longitude", "11", file});
    ASSERT_EQ(lines.size(), 3u);
    // Distance from the epoch only leads to a warning; the record still gets its fields.
    EXPECT_EQ(JsonFields(lines[2]).count("range_km"), 1u);
    const std::string warning = "warning: records lie up to 20 days from the nearest element "
                                "set's epoch";
    const std::string err = err_.str();
    EXPECT_NE(err.find(warning), std::string::npos) << err;
    // Starts just behind the first "warning", so any further one would be found.
    EXPECT_EQ(err.find("warning", err.find("warning") + 1), std::string::npos) << err;
}

} // namespace
} // namespace orvanta
