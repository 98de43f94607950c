// The Sun from the Astronomical Almanac's low-precision formula (good to about 0.01 degrees in
// 1950..2050), and the Earth's shadow as a cylinder.
#pragma once

#include "orbit/vector3.h"

namespace orvanta::orbit {

inline constexpr double kAstronomicalUnitKm = 149597870.7;

// Geocentric, in km, on the true equator and mean equinox of date, which at this accuracy is the
// TEME frame of the propagator.
Vector3 SunPositionKm(double julianDate);

// The shadow is the cylinder of the Earth's equatorial radius behind the Earth, along the
// Sun's direction: no penumbra. Its edge runs through the penumbra, which a low orbit crosses
// in some ten seconds.
bool IsSunlit(Vector3 satelliteKm, Vector3 sunKm);

} // namespace orvanta::orbit
