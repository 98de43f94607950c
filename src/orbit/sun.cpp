/*
 * Computes the Sun's place from a Julian date as ecliptic longitude, obliquity and distance turned
 * into equatorial axes, and tests a satellite against the Earth's shadow. The two functions share
 * no state, but both vectors must be in one frame.
 */
#include "orbit/sun.h"

#include <cmath>
#include <numbers>

namespace orvanta::orbit {
namespace {

constexpr double kDegree = std::numbers::pi / 180;
constexpr double kShadowRadiusKm = 6378.137;

} // namespace

Vector3 SunPositionKm(double julianDate) {
    const double n = julianDate - 2451545.0;
    const double meanLongitude = 280.460 + 0.9856474 * n;
    const double g = (357.528 + 0.9856003 * n) * kDegree;
    // The double angle from the single one: this runs once per record.
    const double sinG = std::sin(g);
    const double cosG = std::cos(g);
    const double sin2G = 2 * sinG * cosG;
    const double cos2G = 1 - 2 * sinG * sinG;
    const double lambda = (meanLongitude + 1.915 * sinG + 0.020 * sin2G) * kDegree;
    const double obliquity = (23.439 - 0.0000004 * n) * kDegree;
    const double distanceKm = (1.00014 - 0.01671 * cosG - 0.00014 * cos2G) * kAstronomicalUnitKm;
    return {distanceKm * std::cos(lambda), distanceKm * std::cos(obliquity) * std::sin(lambda),
            distanceKm * std::sin(obliquity) * std::sin(lambda)};
}

bool IsSunlit(Vector3 satelliteKm, Vector3 sunKm) {
    const Vector3 towardSun = (1 / Norm(sunKm)) * sunKm;
    const double along = Dot(satelliteKm, towardSun);
    // The shadow lies only behind the Earth's centre, so a satellite on the Sun's side is lit
    // however near the axis.
    if (along >= 0) {
        return true;
    }
    const Vector3 across = satelliteKm - along * towardSun;
    // Squares save a root: 6400 km off the axis is lit, 6300 km is dark.
    return Dot(across, across) >= kShadowRadiusKm * kShadowRadiusKm;
}

} // namespace orvanta::orbit
