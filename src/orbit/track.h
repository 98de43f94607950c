// Where the satellite is at a UTC time, from one element set or the nearest of several, and
// how a ground station sees it.
#pragma once

#include "orbit/earth.h"
#include "orbit/element_sets.h"
#include "orbit/sgp4.h"

#include <optional>
#include <string>
#include <vector>

namespace orvanta::orbit {

inline constexpr double kDefaultDownlinkHz = 435725000;

// Everything a record is given about the orbit at its reception time.
struct OrbitFields {
    PropagationState state = PropagationState::Ok;
    Geodetic subSatellite;
    LookAngles look;
    double dopplerHz = 0;
    bool sunlit = false;
};

class SatelliteTrack {
public:
    // Empty, with problem saying why, when the propagator refuses the set.
    static std::optional<SatelliteTrack> FromElements(const ElementSet& set, std::string& problem);

    const ElementSet& elements() const { return elements_; }

    // TEME state at a UTC time, in milliseconds since 1970.
    TemeState teme(double utcMs) const {
        return propagator_.propagate((utcMs - elements_.epochUtcMs) / 60000.0);
    }
    // Earth-fixed state; state says whether it is the model's answer.
    EarthFixedState earthFixed(double utcMs, PropagationState& state) const;

    OrbitFields fields(double utcMs, const GroundStation& station, double downlinkHz) const;

    // The satellite's greatest speed relative to the ground, km/s, bounding how fast its
    // elevation can change.
    double maxGroundSpeedKmS() const { return maxGroundSpeedKmS_; }

private:
    SatelliteTrack(ElementSet elements, Sgp4 propagator);

    ElementSet elements_;
    Sgp4 propagator_;
    double maxGroundSpeedKmS_ = 0;
};

// Element sets of one satellite; every time takes the set whose epoch is nearest.
class ElementHistory {
public:
    // The sets of catalogNumber that the propagator takes, ordered by epoch (the later of
    // two sets of one epoch wins); problems receives one text per set refused, with its line.
    static ElementHistory FromSets(const std::vector<ElementSet>& sets, int catalogNumber,
                                   std::vector<std::string>& problems);

    bool empty() const { return tracks_.empty(); }
    const std::vector<SatelliteTrack>& tracks() const { return tracks_; }
    // Not empty() first.
    const SatelliteTrack& nearest(double utcMs) const;
    double maxGroundSpeedKmS() const;

private:
    std::vector<SatelliteTrack> tracks_;
};

} // namespace orvanta::orbit
