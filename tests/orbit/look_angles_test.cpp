// Positions, look angles and range rates against Skyfield for three stations over three days.
#include "orbit/track.h"

#include "orbit/oracle.h"
#include "orbit/orbit_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvanta::orbit {
namespace {

double AngleDifference(double a, double b) {
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360 - d);
}

TEST(LookAngles, MatchSkyfieldForThreeStationsOverThreeDays) {
    const SatelliteTrack track = test::Xw3Track();
    // Three days from a little before the epoch, at a step that is no divisor of a minute.
    const double fromMs = track.elements().epochUtcMs - 3600000;
    const int count = 3 * 86400 / 97;
    for (const test::StationCase& s : test::kStations) {
        const GroundStation station(s.latitudeDeg, s.longitudeDeg, s.altitudeM);
        std::string why;
        const auto rows =
            test::RunOracle({"look", std::to_string(s.latitudeDeg), std::to_string(s.longitudeDeg),
                             std::to_string(s.altitudeM), test::kXw3Line1, test::kXw3Line2,
                             test::MsText(fromMs), "97", std::to_string(count)},
                            why);
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(count)) << why;
        int above = 0;
        for (const auto& row : rows) {
            const double ms = std::stod(row[0]);
            const OrbitFields f = track.fields(ms, station, kDefaultDownlinkHz);
            ASSERT_EQ(f.state, PropagationState::Ok);
            const double elevation = std::stod(row[2]);
            // The azimuth's error scales with the cosine of the elevation.
            EXPECT_LE(AngleDifference(f.look.azimuthDeg, std::stod(row[1])) *
                          std::cos(elevation * 3.14159265358979 / 180),
                      1e-5)
                << s.name << " at " << row[0];
            EXPECT_NEAR(f.look.elevationDeg, elevation, 1e-5) << s.name << " at " << row[0];
            EXPECT_NEAR(f.look.rangeKm, std::stod(row[3]), 1e-4) << s.name << " at " << row[0];
            EXPECT_NEAR(f.look.rangeRateKmS, std::stod(row[4]), 1e-6) << s.name << " at " << row[0];
            EXPECT_NEAR(f.subSatellite.latitudeDeg, std::stod(row[5]), 1e-5)
                << s.name << " at " << row[0];
            EXPECT_LE(AngleDifference(f.subSatellite.longitudeDeg, std::stod(row[6])), 1e-5)
                << s.name << " at " << row[0];
            EXPECT_NEAR(f.subSatellite.altitudeKm, std::stod(row[7]), 1e-4)
                << s.name << " at " << row[0];
            above += elevation > 0 ? 1 : 0;
        }
        // The comparison covers the satellite in view, not only below the horizon.
        EXPECT_GT(above, 0) << s.name;
    }
}

} // namespace
} // namespace orvanta::orbit
