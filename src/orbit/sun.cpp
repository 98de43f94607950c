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
    const double lambda = (meanLongitude + 1.915 * std::sin(g) + 0.020 * std::sin(2 * g)) * kDegree;
    const double obliquity = (23.439 - 0.0000004 * n) * kDegree;
    const double distanceKm =
        (1.00014 - 0.01671 * std::cos(g) - 0.00014 * std::cos(2 * g)) * kAstronomicalUnitKm;
    return {distanceKm * std::cos(lambda), distanceKm * std::cos(obliquity) * std::sin(lambda),
            distanceKm * std::sin(obliquity) * std::sin(lambda)};
}

bool IsSunlit(Vector3 satelliteKm, Vector3 sunKm) {
    const Vector3 towardSun = (1 / Norm(sunKm)) * sunKm;
    const double along = Dot(satelliteKm, towardSun);
    if (along >= 0) {
        return true;
    }
    const Vector3 across = satelliteKm - along * towardSun;
    return Dot(across, across) >= kShadowRadiusKm * kShadowRadiusKm;
}

} // namespace orvanta::orbit
