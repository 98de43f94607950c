// Vallado's verification sets (SGP4-VER.TLE) against the positions and velocities his reference
// code lists for them (tcppver.out), as python3-sgp4 ships both.
#include "orbit/element_sets.h"
#include "orbit/sgp4.h"

#include "orbit/oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace orvanta::orbit {
namespace {

struct ListedState {
    double minutes = 0;
    Vector3 positionKm;
    Vector3 velocityKmS;
};

// The two lines come first because ReadVerificationSets fills them by position and reads the span,
// in minutes from the set's epoch, afterwards.
struct VerificationSet {
    std::string line1;
    std::string line2;
    double startMinutes = 0;
    double stopMinutes = 0;
    double stepMinutes = 0;
};

// The folder from ORVANTA_SGP4_VERIFICATION_DIR, or where python3-sgp4 is installed.
std::string VerificationFolder(std::string& why) {
    // A variable that is set wins and the oracle is not run. Otherwise a failed run leaves the
    // result empty and its reason in why.
    if (const char* dir = std::getenv("ORVANTA_SGP4_VERIFICATION_DIR")) {
        return dir;
    }
    const auto rows = test::RunOracle({"verification-dir"}, why);
    return rows.empty() ? std::string() : rows[0][0];
}

std::vector<VerificationSet> ReadVerificationSets(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // Keeps element lines only, so that comments between the sets drop out and the lines can
        // be taken in pairs.
        if (line.starts_with("1 ") || line.starts_with("2 ")) {
            lines.push_back(line);
        }
    }
    std::vector<VerificationSet> sets;
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
        // An element line has 69 columns. The second is cut there, since what follows is the span
        // and no part of the set.
        VerificationSet set{lines[i], lines[i + 1].substr(0, 69)};
        // After the set the file gives the span its reference run covered.
        std::istringstream(lines[i + 1].substr(69)) >> set.startMinutes >> set.stopMinutes >>
            set.stepMinutes;
        sets.push_back(set);
    }
    return sets;
}

// Each run of listed states is headed "NNNNN xx".
std::map<int, std::vector<std::vector<ListedState>>> ReadListedStates(const std::string& path) {
    std::ifstream in(path);
    // Keyed by catalog number, with a list of runs for each, since a number may be headed more
    // than once.
    std::map<int, std::vector<std::vector<ListedState>>> runs;
    std::vector<ListedState>* run = nullptr;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        if (line.find("xx") != std::string::npos) {
            int number = 0;
            fields >> number;
            // Growing this vector can move earlier runs of the same number, but run is pointed at
            // the new one in the same step, so it does not go stale.
            run = &runs[number].emplace_back();
            continue;
        }
        ListedState s;
        // All seven numbers must parse. Further columns are ignored; blank lines and rows before
        // the first heading add nothing.
        if (run != nullptr && fields >> s.minutes >> s.positionKm.x >> s.positionKm.y >>
                                  s.positionKm.z >> s.velocityKmS.x >> s.velocityKmS.y >>
                                  s.velocityKmS.z) {
            run->push_back(s);
        }
    }
    return runs;
}

PropagationState StateOfCode(int code) {
    switch (code) {
    case 1:
        return PropagationState::EccentricityOutOfRange;
    case 2:
        return PropagationState::MeanMotionNotPositive;
    case 4:
        return PropagationState::SemiLatusRectumNegative;
    case 6:
        return PropagationState::Decayed;
    }
    // Code 0 and codes without a case end here. The test expects an error state, so such a code
    // fails its EXPECT_NE instead of passing unnoticed.
    return PropagationState::Ok;
}

double Distance(Vector3 a, Vector3 b) {
    return Norm(a - b);
}

TEST(Sgp4Verification, NearEarthSetsMatchTheReferenceListingAndDeepSpaceSetsAreRefused) {
    std::string why;
    const std::string folder = VerificationFolder(why);
    ASSERT_FALSE(folder.empty()) << why;
    const auto sets = ReadVerificationSets(folder + "/SGP4-VER.TLE");
    auto runs = ReadListedStates(folder + "/tcppver.out");
    ASSERT_FALSE(sets.empty()) << folder;
    int nearEarthRows = 0;
    for (const VerificationSet& v : sets) {
        ElementSetsRead read = ReadElementSets(v.line1 + "\n" + v.line2 + "\n");
        if (read.sets.empty() && !read.refusals.empty() && read.refusals[0].column == 69) {
            // The file's last sets, made up to reach error states, carry wrong checksums.
            std::string line1 = v.line1;
            std::string line2 = v.line2;
            // Index 68 is column 69, the check digit. Both lines get a new one, whichever was
            // refused, since the sets are read again only once.
            line1[68] = static_cast<char>('0' + ElementLineChecksum(line1));
            line2[68] = static_cast<char>('0' + ElementLineChecksum(line2));
            read = ReadElementSets(line1 + "\n" + line2 + "\n");
        }
        ASSERT_EQ(read.sets.size(), 1u)
            << v.line1 << (read.refusals.empty() ? std::string() : read.refusals[0].text());
        const ElementSet& set = read.sets[0];
        std::string problem;
        // The listing was computed with the WGS-72 constants; others would shift the positions by
        // more than the bound below.
        const std::optional<Sgp4> sgp4 = Sgp4::FromElements(set, GravityModel::Wgs72, problem);
        auto& setRuns = runs[set.catalogNumber];
        ASSERT_FALSE(setRuns.empty()) << set.catalogNumber;
        // A number listed twice has its runs in the file's order.
        const std::vector<ListedState> listed = setRuns.front();
        // Taken off before the period is looked at, so a refused deep-space set uses up its run
        // too and the next set of the same number gets its own.
        setRuns.erase(setRuns.begin());
        // 225 minutes is SGP4's border between near-Earth and deep-space orbits; from there on a
        // set must be refused with a reason.
        if (set.periodMinutes() >= 225) {
            EXPECT_FALSE(sgp4) << set.catalogNumber;
            EXPECT_NE(problem.find("deep-space"), std::string::npos) << problem;
            continue;
        }
        ASSERT_TRUE(sgp4) << set.catalogNumber << ": " << problem;
        ASSERT_FALSE(listed.empty()) << set.catalogNumber;
        for (const ListedState& s : listed) {
            const TemeState got = sgp4->propagate(s.minutes);
            EXPECT_EQ(got.state, PropagationState::Ok) << set.catalogNumber << " at " << s.minutes;
            // The bounds are on the length of the difference: 1e-6 km is a millimetre, 1e-8 km/s a
            // hundredth of a millimetre per second.
            EXPECT_LE(Distance(got.positionKm, s.positionKm), 1e-6)
                << set.catalogNumber << " at " << s.minutes;
            EXPECT_LE(Distance(got.velocityKmS, s.velocityKmS), 1e-8)
                << set.catalogNumber << " at " << s.minutes;
            ++nearEarthRows;
        }
        // A listing that ends before its span does so at an error state of the model.
        const double next = listed.back().minutes + v.stepMinutes;
        // With a step of 20 minutes and a stop at 1440, a listing that ends at 400 gives 420 and
        // is checked for an error, while one that ends at 1440 gives 1460 and is not. The 1e-9
        // absorbs rounding when next falls on the stop.
        if (next <= v.stopMinutes + 1e-9) {
            const auto codes =
                test::RunOracle({"errors", v.line1, v.line2, std::to_string(next)}, why);
            ASSERT_EQ(codes.size(), 1u) << why;
            const PropagationState expected = StateOfCode(std::stoi(codes[0][1]));
            EXPECT_NE(expected, PropagationState::Ok) << set.catalogNumber << " at " << next;
            EXPECT_EQ(sgp4->propagate(next).state, expected) << set.catalogNumber << " at " << next;
        }
    }
    // Without this the test would pass even if every set took the deep-space branch.
    EXPECT_GT(nearEarthRows, 0);
}

} // namespace
} // namespace orvanta::orbit
