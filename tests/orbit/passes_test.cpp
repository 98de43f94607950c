// Passes against Skyfield's rise, culmination and set for three stations over three days.
#include "orbit/passes.h"

#include "orbit/oracle.h"
#include "orbit/orbit_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvanta::orbit {
namespace {

// The order of the fields matters: ReferencePasses opens a pass with only the first two, rise time
// and rise azimuth, and the rest start at these defaults.
struct ReferencePass {
    double riseMs = 0;
    double riseAzimuth = 0;
    double culminationMs = 0;
    // The lowest elevation there is, so the first culmination after a rise replaces it.
    double maxElevation = -90;
    double setMs = 0;
    double setAzimuth = 0;
};

// Skyfield's events grouped into passes; a pass cut by the span's ends is left out.
std::vector<ReferencePass> ReferencePasses(const std::vector<test::OracleRow>& events) {
    std::vector<ReferencePass> passes;
    // Holds the pass between its rise and its set. Events before the first rise find it empty and
    // are skipped, and a rise with no set after it is not pushed, so passes cut by the span drop
    // out.
    std::optional<ReferencePass> open;
    for (const auto& e : events) {
        const double ms = std::stod(e[1]);
        if (e[0] == "rise") {
            open = ReferencePass{ms, std::stod(e[3])};
        } else if (e[0] == "culminate" && open && std::stod(e[2]) > open->maxElevation) {
            // Of several culminations in one pass the highest counts: after 12 and 15 degrees, a
            // third at 14 changes nothing.
            open->culminationMs = ms;
            open->maxElevation = std::stod(e[2]);
        } else if (e[0] == "set" && open) {
            open->setMs = ms;
            open->setAzimuth = std::stod(e[3]);
            passes.push_back(*open);
            // Closed here so that a culmination before the next rise is not taken for part of this
            // pass.
            open.reset();
        }
    }
    return passes;
}

ElementHistory Xw3History() {
    const ElementSetsRead read = ReadElementSets(test::kXw3Line1 + "\n" + test::kXw3Line2);
    // The problems are not passed on; the callers assert that the history is not empty instead.
    std::vector<std::string> problems;
    return ElementHistory::FromSets(read.sets, kXw3CatalogNumber, problems);
}

TEST(Passes, MatchSkyfieldForThreeStationsOverThreeDays) {
    const ElementHistory history = Xw3History();
    ASSERT_FALSE(history.empty());
    const double fromMs = history.tracks()[0].elements().epochUtcMs - 3600000;
    const double toMs = fromMs + 72 * 3600000.0;
    for (const test::StationCase& s : test::kStations) {
        const GroundStation station(s.latitudeDeg, s.longitudeDeg, s.altitudeM);
        std::string why;
        const auto events =
            test::RunOracle({"passes", std::to_string(s.latitudeDeg),
                             std::to_string(s.longitudeDeg), std::to_string(s.altitudeM),
                             test::kXw3Line1, test::kXw3Line2, test::MsText(fromMs), "72"},
                            why);
        ASSERT_FALSE(events.empty()) << why;
        const std::vector<ReferencePass> expected = ReferencePasses(events);
        std::vector<Pass> found;
        for (const Pass& p : FindPasses(history, station, fromMs, toMs)) {
            // FindPasses reports a pass under way at the start with its own rise, before fromMs.
            // The reference has no such passes, so those reaching over either end must go before
            // the two lists are paired by index.
            if (p.aosUtcMs >= fromMs && p.losUtcMs < toMs) {
                found.push_back(p);
            }
        }
        ASSERT_EQ(found.size(), expected.size()) << s.name;
        ASSERT_FALSE(found.empty()) << s.name;
        for (std::size_t i = 0; i < found.size(); ++i) {
            const Pass& p = found[i];
            const ReferencePass& r = expected[i];
            EXPECT_NEAR(p.aosUtcMs, r.riseMs, 100) << s.name << " pass " << i;
            EXPECT_NEAR(p.losUtcMs, r.setMs, 100) << s.name << " pass " << i;
            // Elevation is nearly flat around its peak, so the peak's time is fixed far more
            // loosely than a horizon crossing: 2 s here against 100 ms for rise and set.
            EXPECT_NEAR(p.tcaUtcMs, r.culminationMs, 2000) << s.name << " pass " << i;
            EXPECT_NEAR(p.maxElevationDeg, r.maxElevation, 0.02) << s.name << " pass " << i;
            EXPECT_NEAR(p.aosAzimuthDeg, r.riseAzimuth, 0.01) << s.name << " pass " << i;
            EXPECT_NEAR(p.losAzimuthDeg, r.setAzimuth, 0.01) << s.name << " pass " << i;
        }
    }
}

TEST(Passes, EndsAreOnTheHorizonWithTheDopplerChangingSign) {
    const ElementHistory history = Xw3History();
    ASSERT_FALSE(history.empty());
    const SatelliteTrack& track = history.tracks()[0];
    const double fromMs = track.elements().epochUtcMs;
    for (const test::StationCase& s : test::kStations) {
        const GroundStation station(s.latitudeDeg, s.longitudeDeg, s.altitudeM);
        const auto passes = FindPasses(history, station, fromMs, fromMs + 86400000.0);
        ASSERT_FALSE(passes.empty()) << s.name;
        for (const Pass& p : passes) {
            // The times found go back through the track itself, so no oracle is needed: FindPasses
            // and fields must agree with each other.
            const OrbitFields aos = track.fields(p.aosUtcMs, station, kDefaultDownlinkHz);
            const OrbitFields los = track.fields(p.losUtcMs, station, kDefaultDownlinkHz);
            // Within 1 ms of the crossing the elevation changes by far less than this.
            EXPECT_NEAR(aos.look.elevationDeg, 0, 1e-3) << s.name;
            EXPECT_NEAR(los.look.elevationDeg, 0, 1e-3) << s.name;
            EXPECT_GT(aos.dopplerHz, 0) << s.name << ": rising, the satellite approaches";
            EXPECT_LT(los.dopplerHz, 0) << s.name << ": setting, it recedes";
            EXPECT_LT(p.aosUtcMs, p.tcaUtcMs);
            EXPECT_LT(p.tcaUtcMs, p.losUtcMs);
        }
    }
}

// A search that starts in the middle of a pass reports the pass whole, with its own rise.
TEST(Passes, OneUnderWayAtTheStartKeepsItsRise) {
    const ElementHistory history = Xw3History();
    ASSERT_FALSE(history.empty());
    const double fromMs = history.tracks()[0].elements().epochUtcMs;
    const GroundStation station(test::kStations[2].latitudeDeg, test::kStations[2].longitudeDeg,
                                test::kStations[2].altitudeM);
    const auto whole = FindPasses(history, station, fromMs, fromMs + 86400000.0);
    ASSERT_FALSE(whole.empty());
    const Pass& first = whole.front();
    // Starts at the first pass's peak and ends a minute after its set, so only the falling half
    // lies in the span and one pass is expected.
    const auto cut = FindPasses(history, station, first.tcaUtcMs, first.losUtcMs + 60000);
    ASSERT_EQ(cut.size(), 1u);
    // Each search places the crossing to about 1 ms, so the two results may lie 2 ms apart.
    EXPECT_NEAR(cut[0].aosUtcMs, first.aosUtcMs, 2);
    EXPECT_NEAR(cut[0].losUtcMs, first.losUtcMs, 2);
    EXPECT_NEAR(cut[0].maxElevationDeg, first.maxElevationDeg, 1e-6);
}

} // namespace
} // namespace orvanta::orbit
