/*
 * Checks how the configured station becomes a callsign with a position, and how an unusable
 * configuration is reported. MaidenheadCentre turns a locator into the centre of its square.
 * SidsStation takes the position from degrees or from such a locator and otherwise returns
 * nothing, with the problem text naming the key to complete. That text stays empty when sending is
 * simply switched off.
 */
#include "core/station.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvanta {
namespace {

// std::string(n, c) can repeat only a single byte, while the callsign cases need whole multi-byte
// UTF-8 characters.
std::string Repeated(int n, const std::string& text) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += text;
    }
    return out;
}

TEST(Station, MaidenheadLocatorsGiveTheirCentre) {
    struct Case {
        const char* locator;
        double latitude;
        double longitude;
    };
    // The first letter and digit give longitude, the second pair of symbols latitude. For JO21, J
    // is 9, so 9 * 20 - 180 + 2 * 2 = 4 degrees east, and O is 14, so 14 * 10 - 90 + 1 = 51 north;
    // half a 2 by 1 degree square more gives 5.0 and 51.5.
    const Case cases[] = {
        {"JO21", 51.5, 5.0},
        {"jo21qa", 51.0 + 1.0 / 48, 4.0 + 16 * (2.0 / 24) + 1.0 / 24},
        {"JO21QA55", 51.0 + 5.5 / 240, 4.0 + 16 * (2.0 / 24) + 5.5 * (2.0 / 240)},
        {"AA00", -89.5, -179.0},
        {"RR99XX99", 90 - 0.5 / 240, 180 - 0.5 * (2.0 / 240)},
        {"FF44aa", -36 + 1.0 / 48, -72 + 1.0 / 24},
    };
    for (const Case& c : cases) {
        const auto centre = MaidenheadCentre(c.locator);
        ASSERT_TRUE(centre) << c.locator;
        EXPECT_NEAR(centre->latitude, c.latitude, 1e-9) << c.locator;
        EXPECT_NEAR(centre->longitude, c.longitude, 1e-9) << c.locator;
    }
    // The first pair ends at R and the third at X, so S and Y are refused. Odd lengths, a letter
    // in a digit's place and ten characters are refused too.
    for (const char* bad : {"", "JO", "JO2", "JO21Q", "SA00", "AS00", "JOA1", "JO21YA", "JO21QAA5",
                            "JO21QA5", "JO21QA55AA"}) {
        EXPECT_FALSE(MaidenheadCentre(bad)) << bad;
    }
}

TEST(Station, AnIncompleteStationNamesTheMissingKey) {
    struct Case {
        const char* what;
        SidsConfig config;
        const char* missing;
    };
    // Half a position is an error even with a locator present: the other coordinate is asked for
    // instead of falling back to JO21.
    const Case cases[] = {
        {"off", {false, "PA3XYZ", 51.1, 4.97, "", ""}, nullptr},
        {"no callsign", {true, "", 51.1, 4.97, "", ""}, "CALLSIGN="},
        {"a blank callsign", {true, " \t ", 51.1, 4.97, "", ""}, "CALLSIGN="},
        {"no position", {true, "PA3XYZ", {}, {}, "", ""}, "LOCATOR="},
        {"latitude alone", {true, "PA3XYZ", 51.1, {}, "JO21", ""}, "LONGITUDE="},
        {"longitude alone", {true, "PA3XYZ", {}, 4.97, "", ""}, "LATITUDE="},
    };
    for (const Case& c : cases) {
        // Starts non-empty so that the switched-off case proves the old text is cleared.
        std::string problem = "left over";
        EXPECT_FALSE(SidsStation(c.config, problem)) << c.what;
        if (c.missing == nullptr) {
            EXPECT_EQ(problem, "") << c.what;
        } else {
            EXPECT_NE(problem.find(c.missing), std::string::npos) << c.what << ": " << problem;
        }
    }

    std::string problem;
    // Both degrees are given, so they win over the locator, whose centre would be 51.5 and 5.0.
    const auto byDegrees = SidsStation({true, "PA3XYZ", -33.9, -18.4, "JO21", ""}, problem);
    ASSERT_TRUE(byDegrees);
    EXPECT_EQ(byDegrees->callsign, "PA3XYZ");
    EXPECT_EQ(byDegrees->position.latitude, -33.9);
    EXPECT_EQ(byDegrees->position.longitude, -18.4);
    const auto byLocator = SidsStation({true, "PA3XYZ", {}, {}, "JO21", ""}, problem);
    ASSERT_TRUE(byLocator);
    EXPECT_EQ(byLocator->position.latitude, 51.5);
    EXPECT_EQ(byLocator->position.longitude, 5.0);
    EXPECT_EQ(problem, "");
}

// The DB refuses every frame of a source longer than 45 characters, counted as code points.
TEST(Station, ACallsignBeyondTheDbsLimitIsRefusedByItsLength) {
    struct Case {
        const char* what;
        std::string callsign;
        bool taken;
        // Its first 20 characters, which the message shows.
        std::string shown;
    };
    // The limit counts code points, not bytes: 45 two-byte characters take 90 bytes and still
    // pass. The shortened text is also cut between characters, so 20 three-byte ones keep all 60
    // bytes.
    const Case cases[] = {
        {"45 characters", std::string(45, 'A'), true, ""},
        {"46 characters", std::string(46, 'A'), false, std::string(20, 'A')},
        {"45 two-byte characters", Repeated(45, "\xC3\x84"), true, ""},
        {"45 three-byte characters and one more", Repeated(45, "\xE2\x82\xAC") + "A", false,
         Repeated(20, "\xE2\x82\xAC")},
    };
    for (const Case& c : cases) {
        std::string problem;
        const auto station = SidsStation({true, c.callsign, 51.1, 4.97, "", ""}, problem);
        EXPECT_EQ(station.has_value(), c.taken) << c.what << ": " << problem;
        EXPECT_EQ(CallsignProblem(c.callsign).empty(), c.taken) << c.what;
        if (!c.taken) {
            EXPECT_EQ(problem, "CALLSIGN=" + c.shown +
                                   "... is longer than 45 characters, the SatNOGS DB's limit; "
                                   "nothing is sent");
        }
    }
}

} // namespace
} // namespace orvanta
