// A station's passes: from rise above the geometric horizon to set, with the culmination.
#pragma once

#include "orbit/earth.h"
#include "orbit/track.h"

#include <vector>

namespace orvanta::orbit {

struct Pass {
    double aosUtcMs = 0;
    double aosAzimuthDeg = 0;
    double tcaUtcMs = 0;
    double maxElevationDeg = 0;
    double losUtcMs = 0;
    double losAzimuthDeg = 0;
};

// Every pass above 0 degrees that is under way at some time in [fromUtcMs, toUtcMs), each
// whole: a pass begun before the span keeps its own rise, one still up at its end its own set.
// Each time comes from the history's set nearest to it. Rise, set and culmination are found
// by root finding to well within 0.1 s.
std::vector<Pass> FindPasses(const ElementHistory& history, const GroundStation& station,
                             double fromUtcMs, double toUtcMs);

} // namespace orvanta::orbit
