#include "orbit/earth.h"

#include <cmath>
#include <numbers>

namespace orvanta::orbit {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kDegree = std::numbers::pi / 180;
// The Earth's rotation rate in rad/s, that of the mean sidereal day.
constexpr double kEarthRotationRadS = 7.292115146706979e-5;
// WGS-84.
constexpr double kEquatorialRadiusKm = 6378.137;
constexpr double kFlattening = 1 / 298.257223563;
constexpr double kEccentricitySquared = kFlattening * (2 - kFlattening);

} // namespace

double GreenwichMeanSiderealTime(double julianDateUt1) {
    const double t = (julianDateUt1 - 2451545.0) / 36525.0;
    const double seconds = -6.2e-6 * t * t * t + 0.093104 * t * t +
                           (876600.0 * 3600 + 8640184.812866) * t + 67310.54841;
    // 240 seconds of time per degree.
    double gmst = std::fmod(seconds * kDegree / 240.0, kTwoPi);
    if (gmst < 0) {
        gmst += kTwoPi;
    }
    return gmst;
}

EarthFixedState TemeToEarthFixed(Vector3 r, Vector3 v, double gmst) {
    const double c = std::cos(gmst);
    const double s = std::sin(gmst);
    EarthFixedState out;
    out.positionKm = {c * r.x + s * r.y, -s * r.x + c * r.y, r.z};
    const Vector3 rotated{c * v.x + s * v.y, -s * v.x + c * v.y, v.z};
    // v - omega x r, with omega along z.
    out.velocityKmS = {rotated.x + kEarthRotationRadS * out.positionKm.y,
                       rotated.y - kEarthRotationRadS * out.positionKm.x, rotated.z};
    return out;
}

Geodetic GeodeticOf(Vector3 r) {
    // Bowring's method: the latitude from the parametric one, twice, which for any height of a
    // near-earth orbit settles to far below a micro-degree. Sines and cosines come from the
    // atan2 arguments, so that no trigonometric function is called on the way.
    constexpr double b = kEquatorialRadiusKm * (1 - kFlattening);
    constexpr double secondEccentricitySquared = kEccentricitySquared / (1 - kEccentricitySquared);
    const double p = std::sqrt(r.x * r.x + r.y * r.y);
    // tan(beta) = (1 - f) tan(phi), first with phi taken as the geocentric latitude's.
    double tanBeta = r.z / p * (1 - kFlattening);
    double north = 0;
    double along = 0;
    for (int i = 0; i < 2; ++i) {
        const double cosBeta = 1 / std::sqrt(1 + tanBeta * tanBeta);
        const double sinBeta = tanBeta * cosBeta;
        north = r.z + secondEccentricitySquared * b * sinBeta * sinBeta * sinBeta;
        along = p - kEccentricitySquared * kEquatorialRadiusKm * cosBeta * cosBeta * cosBeta;
        tanBeta = (1 - kFlattening) * north / along;
    }
    const double hyp = std::sqrt(north * north + along * along);
    const double sinLat = north / hyp;
    const double cosLat = along / hyp;
    const double n = kEquatorialRadiusKm / std::sqrt(1 - kEccentricitySquared * sinLat * sinLat);
    // Good at the poles and the equator alike.
    const double height = p * cosLat + r.z * sinLat - kEquatorialRadiusKm * kEquatorialRadiusKm / n;
    return {std::atan2(north, along) / kDegree, std::atan2(r.y, r.x) / kDegree, height};
}

Vector3 EarthFixedOf(const Geodetic& point) {
    const double lat = point.latitudeDeg * kDegree;
    const double lon = point.longitudeDeg * kDegree;
    const double sinLat = std::sin(lat);
    const double n = kEquatorialRadiusKm / std::sqrt(1 - kEccentricitySquared * sinLat * sinLat);
    const double h = point.altitudeKm;
    return {(n + h) * std::cos(lat) * std::cos(lon), (n + h) * std::cos(lat) * std::sin(lon),
            (n * (1 - kEccentricitySquared) + h) * sinLat};
}

GroundStation::GroundStation(double latitudeDeg, double longitudeDeg, double altitudeM)
    : latitudeDeg_(latitudeDeg), longitudeDeg_(longitudeDeg), altitudeM_(altitudeM),
      positionKm_(EarthFixedOf({latitudeDeg, longitudeDeg, altitudeM / 1000})) {
    const double lat = latitudeDeg * kDegree;
    const double lon = longitudeDeg * kDegree;
    east_ = {-std::sin(lon), std::cos(lon), 0};
    north_ = {-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon), std::cos(lat)};
    up_ = {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}

LookAngles GroundStation::look(const EarthFixedState& satellite) const {
    const Vector3 rho = satellite.positionKm - positionKm_;
    const double e = Dot(rho, east_);
    const double n = Dot(rho, north_);
    const double u = Dot(rho, up_);
    LookAngles out;
    out.rangeKm = Norm(rho);
    double azimuth = std::atan2(e, n) / kDegree;
    if (azimuth < 0) {
        azimuth += 360;
    }
    out.azimuthDeg = azimuth;
    out.elevationDeg = std::atan2(u, std::sqrt(e * e + n * n)) / kDegree;
    out.rangeRateKmS = Dot(rho, satellite.velocityKmS) / out.rangeKm;
    return out;
}

} // namespace orvanta::orbit
