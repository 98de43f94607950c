// Element sets of any bytes: what is taken holds its checksums by a second count and reads back
// the same from its own lines, every refusal points inside the text, and the propagator gives
// finite answers for what it takes.
#include "fuzz_check.h"

#include "orbit/element_sets.h"
#include "orbit/track.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// The checksum counted again, character by character.
int SlowChecksum(std::string_view line) {
    int sum = 0;
    // Stops after 68 characters, since the 69th is the checksum itself.
    for (std::size_t i = 0; i + 1 < 69 && i < line.size(); ++i) {
        const char c = line[i];
        // A minus counts as 1 and a digit as itself, while letters, blanks, points and plus signs
        // add nothing: "1 -2" sums to 4.
        if (c == '-') {
            sum += 1;
        }
        for (int d = 0; d <= 9; ++d) {
            if (c == '0' + d) {
                sum += d;
            }
        }
    }
    return sum % 10;
}

bool Finite(orvanta::orbit::Vector3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

// Reads the input once, checks the refusals, then takes each accepted set through its fields, a
// second reading of its two lines and the propagator.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvanta::orbit;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ElementSetsRead read = ReadElementSets(text);

    std::size_t lines = 1;
    for (const char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    for (const ElementSetRefusal& r : read.refusals) {
        FUZZ_REQUIRE(r.line >= 1 && static_cast<std::size_t>(r.line) <= lines);
        // One past the text is allowed, so a refusal can point at a character missing from the
        // end.
        FUZZ_REQUIRE(r.column >= 1 && static_cast<std::size_t>(r.column) <= size + 1);
        FUZZ_REQUIRE(!r.reason.empty());
    }
    for (const ElementSet& s : read.sets) {
        // The length has to be settled first, because the checksum checks below read index 68.
        FUZZ_REQUIRE(s.line1.size() == 69 && s.line2.size() == 69);
        FUZZ_REQUIRE(s.line1.starts_with("1 ") && s.line2.starts_with("2 "));
        FUZZ_REQUIRE(text.find(s.line1) != std::string_view::npos);
        FUZZ_REQUIRE(text.find(s.line2) != std::string_view::npos);
        FUZZ_REQUIRE(SlowChecksum(s.line1) == s.line1[68] - '0');
        FUZZ_REQUIRE(SlowChecksum(s.line2) == s.line2[68] - '0');
        FUZZ_REQUIRE(s.eccentricity >= 0 && s.eccentricity < 1);
        FUZZ_REQUIRE(s.inclinationDeg >= 0 && s.inclinationDeg <= 180);
        FUZZ_REQUIRE(s.meanMotionRevPerDay > 0);
        // Days count from 1 and carry a fraction, so the last day of a leap year runs up to just
        // under 367.
        FUZZ_REQUIRE(s.epochDay >= 1 && s.epochDay < 367);

        // The two lines alone, without any name line, must give one set again. The values are
        // compared exactly, as the same characters are read both times.
        const ElementSetsRead again = ReadElementSets(s.line1 + "\n" + s.line2);
        FUZZ_REQUIRE(again.sets.size() == 1 && again.refusals.empty());
        const ElementSet& t = again.sets[0];
        FUZZ_REQUIRE(t.catalogNumber == s.catalogNumber && t.epochUtcMs == s.epochUtcMs &&
                     t.bstar == s.bstar && t.eccentricity == s.eccentricity &&
                     t.meanMotionRevPerDay == s.meanMotionRevPerDay &&
                     t.meanAnomalyDeg == s.meanAnomalyDeg && t.raanDeg == s.raanDeg);

        std::string problem;
        // A set that was read may still be turned down here, but then the problem text must say
        // something.
        if (const auto track = SatelliteTrack::FromElements(s, problem)) {
            // The epoch itself, 90 minutes after it, a day before it and ten days after it.
            for (const double minutes : {0.0, 90.0, -1440.0, 14400.0}) {
                const TemeState state = track->teme(s.epochUtcMs + minutes * 60000);
                // A state other than Ok is an accepted answer, and its vectors are not looked at.
                FUZZ_REQUIRE(state.state != PropagationState::Ok ||
                             (Finite(state.positionKm) && Finite(state.velocityKmS)));
            }
        } else {
            FUZZ_REQUIRE(!problem.empty());
        }
    }
    return 0;
}
