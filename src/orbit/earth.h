// The Earth's frames: TEME to Earth-fixed through the mean sidereal time, WGS-84 geodetic
// coordinates, and a ground station's look angles and Doppler.
#pragma once

#include "orbit/vector3.h"

namespace orvanta::orbit {

inline constexpr double kUnixEpochJulianDate = 2440587.5;
inline constexpr double kSpeedOfLightKmS = 299792.458;

inline double JulianDateOfUtcMs(double utcMs) {
    return kUnixEpochJulianDate + utcMs / 86400000.0;
}

// Greenwich mean sidereal time of the IAU 1982 model, radians in 0..2 pi. UTC stands in for UT1:
// the difference of under a second turns the Earth by under 0.5 km at the orbit.
double GreenwichMeanSiderealTime(double julianDateUt1);

struct EarthFixedState {
    Vector3 positionKm;
    Vector3 velocityKmS;
};

// Rotates a TEME state by the sidereal time about the pole (polar motion neglected); the
// velocity becomes the one seen from the turning Earth.
EarthFixedState TemeToEarthFixed(Vector3 positionKm, Vector3 velocityKmS, double gmst);

struct Geodetic {
    double latitudeDeg = 0;
    double longitudeDeg = 0;
    // Above the WGS-84 ellipsoid.
    double altitudeKm = 0;
};

Geodetic GeodeticOf(Vector3 earthFixedKm);
Vector3 EarthFixedOf(const Geodetic& point);

struct LookAngles {
    // From north through east, 0..360.
    double azimuthDeg = 0;
    // Geometric, above the plane normal to the ellipsoid's vertical; no refraction.
    double elevationDeg = 0;
    double rangeKm = 0;
    // Positive when the distance grows.
    double rangeRateKmS = 0;
};

class GroundStation {
public:
    GroundStation(double latitudeDeg, double longitudeDeg, double altitudeM);

    LookAngles look(const EarthFixedState& satellite) const;

    double latitudeDeg() const { return latitudeDeg_; }
    double longitudeDeg() const { return longitudeDeg_; }
    double altitudeM() const { return altitudeM_; }

private:
    double latitudeDeg_;
    double longitudeDeg_;
    double altitudeM_;
    Vector3 positionKm_;
    // The local east, north and up unit vectors in the Earth-fixed frame.
    Vector3 east_;
    Vector3 north_;
    Vector3 up_;
};

// The received frequency's offset from the transmitted one: positive while the satellite
// approaches, to first order in the range rate.
inline double DopplerShiftHz(double rangeRateKmS, double downlinkHz) {
    return -rangeRateKmS / kSpeedOfLightKmS * downlinkHz;
}

} // namespace orvanta::orbit
