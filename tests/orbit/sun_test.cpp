// The Sun and the Earth's shadow against Astropy's get_sun.
#include "orbit/earth.h"
#include "orbit/sun.h"

#include "orbit/oracle.h"
#include "orbit/orbit_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvanta::orbit {
namespace {

double AngleBetweenDeg(Vector3 a, Vector3 b) {
    const double c = Dot(a, b) / (Norm(a) * Norm(b));
    // Rounding can lift the cosine of parallel vectors just above 1, where acos gives NaN; the min
    // holds it at 1.
    return std::acos(std::min(1.0, c)) * 180 / 3.14159265358979323846;
}

TEST(Sun, WithinAHundredthOfADegreeOfAstropyFrom2000To2045) {
    // 2000-01-01 on, every 97.3 days at a changing hour.
    const double fromMs = 946684800000.0;
    // 169 steps of 97.3 days are 16443.7 days, so the last row falls early in January 2045. The
    // 0.3 of a day moves the hour by 7.2 each time.
    const double stepS = 97.3 * 86400;
    const int count = 170;
    std::string why;
    const auto rows = test::RunOracle(
        {"sun", test::MsText(fromMs), std::to_string(stepS), std::to_string(count)}, why);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(count)) << why;
    for (const auto& row : rows) {
        const Vector3 expected{std::stod(row[1]), std::stod(row[2]), std::stod(row[3])};
        const Vector3 sun = SunPositionKm(JulianDateOfUtcMs(std::stod(row[0])));
        EXPECT_LE(AngleBetweenDeg(sun, expected), 0.01) << "at " << row[0];
        // The angle says nothing of the distance, so the lengths are compared apart; 1e-4 of the
        // Sun's distance is about 15000 km.
        EXPECT_NEAR(Norm(sun) / Norm(expected), 1, 1e-4) << "at " << row[0];
    }
}

TEST(Shadow, SunlitAsAstropysSunAndTheCylinderSayOverTwoDays) {
    const SatelliteTrack track = test::Xw3Track();
    const double fromMs = track.elements().epochUtcMs;
    const int count = 2 * 86400 / 20;
    std::string why;
    const auto rows = test::RunOracle({"shadow", test::kXw3Line1, test::kXw3Line2,
                                       test::MsText(fromMs), "20", std::to_string(count)},
                                      why);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(count)) << why;
    // The oracle's shadow run takes no station; this one only fills the parameter of fields.
    const GroundStation station(0, 0, 0);
    const auto sunlit = [&](double ms) {
        return track.fields(ms, station, kDefaultDownlinkHz).sunlit;
    };
    int lit = 0;
    int dark = 0;
    for (const auto& row : rows) {
        const double ms = std::stod(row[0]);
        const bool expected = row[1] == "1";
        (expected ? lit : dark) += 1;
        // A disagreement passes only if the track's own answer flips within a second before or
        // after, so that the sample sits at the shadow's edge.
        if (sunlit(ms) != expected) {
            // The two Suns may differ by 0.01 degree, which moves the edge by well under 1 s.
            EXPECT_TRUE(sunlit(ms - 1000) != sunlit(ms) || sunlit(ms + 1000) != sunlit(ms))
                << "at " << row[0] << ", away from the shadow's edge";
        }
    }
    // The orbit passes through the shadow on every revolution.
    EXPECT_GT(lit, 0);
    EXPECT_GT(dark, 0);
}

} // namespace
} // namespace orvanta::orbit
