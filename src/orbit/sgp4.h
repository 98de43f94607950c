// The SGP4 propagator for near-earth element sets (period under 225 minutes), after Spacetrack
// Report #3 with the corrections of Vallado, Crawford, Hujsak and Kelso (AIAA 2006-6753).
// Positions and velocities are in the TEME frame of the set's epoch.
#pragma once

#include "orbit/element_sets.h"
#include "orbit/vector3.h"

#include <optional>
#include <string>

namespace orvanta::orbit {

// The Earth's figure that the element sets were fitted with: WGS-72 for NORAD's sets.
enum class GravityModel { Wgs72, Wgs84 };

// An answer per time: the model's own error states, numbered as Vallado's report numbers them
// (1, 2, 4 and 6), rather than an exception.
enum class PropagationState {
    Ok,
    EccentricityOutOfRange,
    MeanMotionNotPositive,
    SemiLatusRectumNegative,
    Decayed,
};

const char* PropagationStateText(PropagationState state);

struct TemeState {
    PropagationState state = PropagationState::Ok;
    // km and km/s; for Decayed still the model's answer, below the Earth's surface.
    Vector3 positionKm;
    Vector3 velocityKmS;
};

class Sgp4 {
public:
    // Empty, with problem saying why, for a deep-space set (period of 225 minutes or more) or
    // one whose elements leave the model's range at its epoch.
    static std::optional<Sgp4> FromElements(const ElementSet& set, GravityModel model,
                                            std::string& problem);

    // Minutes since the set's epoch.
    TemeState propagate(double minutesSinceEpoch) const;

    double earthRadiusKm() const { return earthRadiusKm_; }
    // Mean motion with the Kozai correction taken out, radians per minute.
    double meanMotion() const { return meanMotion_; }
    double eccentricity() const { return eccentricity_; }
    // The semi-major axis in Earth radii.
    double semiMajorAxis() const { return semiMajorAxis_; }

private:
    Sgp4() = default;

    // The model's constants.
    double earthRadiusKm_ = 0;
    double xke_ = 0;
    double j2_ = 0;
    double j3oj2_ = 0;

    // The epoch's elements.
    double bstar_ = 0;
    double eccentricity_ = 0;
    double inclination_ = 0;
    double raan_ = 0;
    double argPerigee_ = 0;
    double meanAnomaly_ = 0;
    double meanMotion_ = 0;
    double semiMajorAxis_ = 0;

    // What the initialisation derives once.
    bool simpleDrag_ = false;
    double cosInclination_ = 0;
    double sinInclination_ = 0;
    double con41_ = 0;
    double x1mth2_ = 0;
    double x7thm1_ = 0;
    double eta_ = 0;
    double cc1_ = 0;
    double cc4_ = 0;
    double cc5_ = 0;
    double d2_ = 0;
    double d3_ = 0;
    double d4_ = 0;
    double delmo_ = 0;
    double sinmao_ = 0;
    double mdot_ = 0;
    double argpdot_ = 0;
    double nodedot_ = 0;
    double nodecf_ = 0;
    double omgcof_ = 0;
    double xmcof_ = 0;
    double t2cof_ = 0;
    double t3cof_ = 0;
    double t4cof_ = 0;
    double t5cof_ = 0;
    double xlcof_ = 0;
    double aycof_ = 0;
};

} // namespace orvanta::orbit
