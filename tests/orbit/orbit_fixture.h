// An element set of XW-3's kind of orbit (sun-synchronous, about 770 km, eclipses every
// revolution) and the stations the references are computed for.
#pragma once

#include "orbit/element_sets.h"
#include "orbit/track.h"

#include <gtest/gtest.h>

#include <string>

namespace orvanta::test {

inline const std::string kXw3Line1 =
    "1 50466U 21131B   26300.51234567  .00000612  00000-0  10012-3 0  9999";
inline const std::string kXw3Line2 =
    "2 50466  98.6123 250.4567 0009123 101.2345 258.9876 14.33456789 25127";

struct StationCase {
    const char* name;
    double latitudeDeg;
    double longitudeDeg;
    double altitudeM;
};

// Mid-northern, southern and beyond the Arctic circle, where every revolution is in view.
inline constexpr StationCase kStations[] = {
    {"Munich", 48.1486, 11.5680, 520},
    {"Sydney", -33.8688, 151.2093, 40},
    {"Longyearbyen", 78.2232, 15.6267, 450},
};

inline orbit::SatelliteTrack Xw3Track() {
    const orbit::ElementSetsRead read = orbit::ReadElementSets(kXw3Line1 + "\n" + kXw3Line2);
    EXPECT_EQ(read.sets.size(), 1u);
    std::string problem;
    auto track = orbit::SatelliteTrack::FromElements(read.sets.at(0), problem);
    EXPECT_TRUE(track) << problem;
    return *track;
}

inline std::string MsText(double ms) {
    return std::to_string(static_cast<long long>(ms));
}

} // namespace orvanta::test
