/*
 * Propagates near-earth element sets with the SGP4 model. FromElements does the work that does not
 * depend on time: it converts the set to radians, minutes and Earth radii, recovers the mean
 * motion the theory needs and stores rates and drag coefficients. propagate then turns minutes
 * from the epoch into a position and velocity, reading those fields without changing them, so
 * calls may come in any order of time. Failures come back as a problem text from the first and as
 * a state from the second.
 */
#include "orbit/sgp4.h"

#include <charconv>
#include <cmath>
#include <numbers>

namespace orvanta::orbit {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kDegree = std::numbers::pi / 180;
constexpr double kMinutesPerDay = 1440;
constexpr double kTwoThirds = 2.0 / 3.0;
// Vallado's guard against dividing by 1 + cos(i) for a retrograde equatorial orbit.
constexpr double kSmall = 1.5e-12;

// mu is in km^3/s^2 and the harmonics have no unit. The five values belong together, since each
// model's harmonics go with its own radius and mu.
struct Constants {
    double mu;
    double radiusKm;
    double j2;
    double j3;
    double j4;
};

Constants ConstantsOf(GravityModel model) {
    switch (model) {
    case GravityModel::Wgs84:
        return {398600.5, 6378.137, 0.00108262998905, -0.00000253215306, -0.00000161098761};
    case GravityModel::Wgs72:
        break;
    }
    return {398600.8, 6378.135, 0.001082616, -0.00000253881, -0.00000165597};
}

} // namespace

const char* PropagationStateText(PropagationState state) {
    switch (state) {
    case PropagationState::Ok:
        return "ok";
    case PropagationState::EccentricityOutOfRange:
        return "the mean eccentricity has left 0..1";
    case PropagationState::MeanMotionNotPositive:
        return "the mean motion is not above 0";
    case PropagationState::SemiLatusRectumNegative:
        return "the semi-latus rectum is below 0";
    case PropagationState::Decayed:
        return "the satellite has decayed";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when an enumerator is left out.
    return "";
}

std::optional<Sgp4> Sgp4::FromElements(const ElementSet& set, GravityModel model,
                                       std::string& problem) {
    const Constants c = ConstantsOf(model);
    Sgp4 p;
    p.earthRadiusKm_ = c.radiusKm;
    // The square root of mu in Earth radii^1.5 per minute, about 0.0744. In these units Kepler's
    // third law is n = xke / a^1.5, the form used for each axis and mean motion below.
    p.xke_ = 60.0 / std::sqrt(c.radiusKm * c.radiusKm * c.radiusKm / c.mu);
    p.j2_ = c.j2;
    p.j3oj2_ = c.j3 / c.j2;
    const double j4 = c.j4;

    const double radPerMinute = kTwoPi / kMinutesPerDay;
    const double noKozai = set.meanMotionRevPerDay * radPerMinute;
    p.bstar_ = set.bstar;
    p.eccentricity_ = set.eccentricity;
    p.inclination_ = set.inclinationDeg * kDegree;
    p.raan_ = set.raanDeg * kDegree;
    p.argPerigee_ = set.argPerigeeDeg * kDegree;
    p.meanAnomaly_ = set.meanAnomalyDeg * kDegree;

    // The Brouwer mean motion and semi-major axis from the Kozai mean motion of the set.
    const double e0 = p.eccentricity_;
    const double eccsq = e0 * e0;
    const double omeosq = 1 - eccsq;
    const double rteosq = std::sqrt(omeosq);
    const double cosio = std::cos(p.inclination_);
    const double cosio2 = cosio * cosio;
    // Kepler's law gives a first axis, one J2 correction improves it to adel, and a second
    // correction taken at adel gives the mean motion. This fixed series stands in for an
    // iteration.
    const double ak = std::pow(p.xke_ / noKozai, kTwoThirds);
    const double d1 = 0.75 * p.j2_ * (3 * cosio2 - 1) / (rteosq * omeosq);
    double del = d1 / (ak * ak);
    const double adel = ak * (1 - del * del - del * (1.0 / 3.0 + 134 * del * del / 81));
    del = d1 / (adel * adel);
    p.meanMotion_ = noKozai / (1 + del);
    const double n0 = p.meanMotion_;
    const double ao = std::pow(p.xke_ / n0, kTwoThirds);
    p.semiMajorAxis_ = ao;
    const double sinio = std::sin(p.inclination_);
    const double po = ao * omeosq;
    const double con42 = 1 - 5 * cosio2;
    // Comes to 3 cos^2(i) - 1, which changes sign near an inclination of 54.7 degrees.
    p.con41_ = -con42 - cosio2 - cosio2;
    const double posq = po * po;
    const double rp = ao * (1 - e0);
    p.cosInclination_ = cosio;
    p.sinInclination_ = sinio;

    // n0 is in radians per minute, so this is the period in minutes; 225 is 6.4 revolutions a day.
    // From there on SGP4 calls for lunar, solar and resonance terms, which are not computed here.
    // to_chars writes no terminating null, hence the string built from two pointers.
    if (kTwoPi / n0 >= 225) {
        char period[32];
        const auto end =
            std::to_chars(period, period + sizeof period, kTwoPi / n0, std::chars_format::fixed, 1);
        problem = "a deep-space element set (period " + std::string(period, end.ptr) +
                  " minutes, 225 or more): only near-earth sets are propagated";
        return std::nullopt;
    }
    // Negated so that NaN is refused too. An eccentricity above 1 has already made n0 NaN through
    // rteosq, but a NaN period fails the comparison above and the set is turned away here.
    if (!(e0 >= 0 && e0 < 1)) {
        problem = "the eccentricity is not within 0..1";
        return std::nullopt;
    }

    // The atmosphere's density parameter s, lowered for low perigees.
    const double ss = 78.0 / c.radiusKm + 1;
    const double qzms2t = std::pow((120.0 - 78.0) / c.radiusKm, 4);
    // With a perigee under 220 km the higher drag terms are left out, both here and in propagate.
    p.simpleDrag_ = rp < 220.0 / c.radiusKm + 1;
    double sfour = ss;
    double qzms24 = qzms2t;
    const double perigeeKm = (rp - 1) * c.radiusKm;
    // Between 98 and 156 km, s follows 78 km beneath the perigee: a perigee of 140 km gives sfour
    // = 62, and 120 - 62 = 58 km goes into the fourth power. The ends join without a jump, as 156
    // gives the usual 78 and 98 gives the floor of 20. The last step turns a height in km into a
    // distance from the Earth's centre in radii.
    if (perigeeKm < 156) {
        sfour = perigeeKm < 98 ? 20 : perigeeKm - 78;
        qzms24 = std::pow((120 - sfour) / c.radiusKm, 4);
        sfour = sfour / c.radiusKm + 1;
    }
    const double pinvsq = 1 / posq;
    const double tsi = 1 / (ao - sfour);
    p.eta_ = ao * e0 * tsi;
    const double eta = p.eta_;
    const double etasq = eta * eta;
    const double eeta = e0 * eta;
    const double psisq = std::fabs(1 - etasq);
    const double coef = qzms24 * std::pow(tsi, 4);
    const double coef1 = coef / std::pow(psisq, 3.5);
    const double cc2 = coef1 * n0 *
                       (ao * (1 + 1.5 * etasq + eeta * (4 + etasq)) +
                        0.375 * p.j2_ * tsi / psisq * p.con41_ * (8 + 3 * etasq * (8 + etasq)));
    p.cc1_ = p.bstar_ * cc2;
    double cc3 = 0;
    // The term divides by the eccentricity, so it is dropped for nearly circular orbits. xmcof_
    // below has the same limit because eeta shrinks with the square of e0.
    if (e0 > 1.0e-4) {
        cc3 = -2 * coef * tsi * p.j3oj2_ * n0 * sinio / e0;
    }
    p.x1mth2_ = 1 - cosio2;
    p.cc4_ =
        2 * n0 * coef1 * ao * omeosq *
        (eta * (2 + 0.5 * etasq) + e0 * (0.5 + 2 * etasq) -
         p.j2_ * tsi / (ao * psisq) *
             (-3 * p.con41_ * (1 - 2 * eeta + etasq * (1.5 - 0.5 * eeta)) +
              0.75 * p.x1mth2_ * (2 * etasq - eeta * (1 + etasq)) * std::cos(2 * p.argPerigee_)));
    p.cc5_ = 2 * coef1 * ao * omeosq * (1 + 2.75 * (etasq + eeta) + eeta * etasq);
    const double cosio4 = cosio2 * cosio2;
    const double temp1 = 1.5 * p.j2_ * pinvsq * n0;
    const double temp2 = 0.5 * temp1 * p.j2_ * pinvsq;
    const double temp3 = -0.46875 * j4 * pinvsq * pinvsq * n0;
    p.mdot_ = n0 + 0.5 * temp1 * rteosq * p.con41_ +
              0.0625 * temp2 * rteosq * (13 - 78 * cosio2 + 137 * cosio4);
    p.argpdot_ = -0.5 * temp1 * con42 + 0.0625 * temp2 * (7 - 114 * cosio2 + 395 * cosio4) +
                 temp3 * (3 - 36 * cosio2 + 49 * cosio4);
    const double xhdot1 = -temp1 * cosio;
    p.nodedot_ = xhdot1 + (0.5 * temp2 * (4 - 19 * cosio2) + 2 * temp3 * (3 - 7 * cosio2)) * cosio;
    p.omgcof_ = p.bstar_ * cc3 * std::cos(p.argPerigee_);
    p.xmcof_ = e0 > 1.0e-4 ? -kTwoThirds * coef * p.bstar_ / eeta : 0;
    p.nodecf_ = 3.5 * omeosq * xhdot1 * p.cc1_;
    p.t2cof_ = 1.5 * p.cc1_;
    const double onePlusCos = std::fabs(cosio + 1) > kSmall ? 1 + cosio : kSmall;
    p.xlcof_ = -0.25 * p.j3oj2_ * sinio * (3 + 5 * cosio) / onePlusCos;
    p.aycof_ = -0.5 * p.j3oj2_ * sinio;
    // delmo_ and sinmao_ keep the values at the epoch. propagate subtracts them, so its periodic
    // drag corrections vanish at t = 0.
    p.delmo_ = std::pow(1 + eta * std::cos(p.meanAnomaly_), 3);
    p.sinmao_ = std::sin(p.meanAnomaly_);
    p.x7thm1_ = 7 * cosio2 - 1;

    // These need ao, tsi and sfour, which are not kept under those names, so they are worked out
    // now. propagate reads them under the same test of simpleDrag_.
    if (!p.simpleDrag_) {
        const double cc1sq = p.cc1_ * p.cc1_;
        p.d2_ = 4 * ao * tsi * cc1sq;
        const double temp = p.d2_ * tsi * p.cc1_ / 3;
        p.d3_ = (17 * ao + sfour) * temp;
        p.d4_ = 0.5 * temp * ao * tsi * (221 * ao + 31 * sfour) * p.cc1_;
        p.t3cof_ = p.d2_ + 2 * cc1sq;
        p.t4cof_ = 0.25 * (3 * p.d3_ + p.cc1_ * (12 * p.d2_ + 10 * cc1sq));
        p.t5cof_ = 0.2 * (3 * p.d4_ + 12 * p.cc1_ * p.d3_ + 6 * p.d2_ * p.d2_ +
                          15 * cc1sq * (2 * p.d2_ + cc1sq));
    }

    // Has to follow all the assignments above, since propagate reads them. Decayed is let through
    // because that state still comes with a position and velocity; the other states do not.
    const TemeState atEpoch = p.propagate(0);
    if (atEpoch.state != PropagationState::Ok && atEpoch.state != PropagationState::Decayed) {
        problem = std::string("at its epoch ") + PropagationStateText(atEpoch.state);
        return std::nullopt;
    }
    return p;
}

TemeState Sgp4::propagate(double t) const {
    TemeState out;
    const double e0 = eccentricity_;

    // Secular gravity and atmospheric drag.
    const double xmdf = meanAnomaly_ + mdot_ * t;
    const double argpdf = argPerigee_ + argpdot_ * t;
    const double nodedf = raan_ + nodedot_ * t;
    double argpm = argpdf;
    double mm = xmdf;
    const double t2 = t * t;
    double nodem = nodedf + nodecf_ * t2;
    // tempa scales the square root of the axis, tempe is taken off the eccentricity, and templ
    // times the mean motion is added to the mean anomaly. They are unbounded in t, which is why
    // the results are range-checked below.
    double tempa = 1 - cc1_ * t;
    double tempe = bstar_ * cc4_ * t;
    double templ = t2cof_ * t2;
    if (!simpleDrag_) {
        const double delomg = omgcof_ * t;
        const double delmtemp = 1 + eta_ * std::cos(xmdf);
        const double delm = xmcof_ * (delmtemp * delmtemp * delmtemp - delmo_);
        const double temp = delomg + delm;
        // The same amount goes onto the anomaly and off the perigee, so their sum is unchanged.
        // tempe below uses the corrected mm, so this must come first.
        mm = xmdf + temp;
        argpm = argpdf - temp;
        const double t3 = t2 * t;
        const double t4 = t3 * t;
        tempa = tempa - d2_ * t2 - d3_ * t3 - d4_ * t4;
        tempe = tempe + bstar_ * cc5_ * (std::sin(mm) - sinmao_);
        templ = templ + t3cof_ * t3 + t4 * (t4cof_ + t * t5cof_);
    }
    double nm = meanMotion_;
    if (nm <= 0) {
        out.state = PropagationState::MeanMotionNotPositive;
        return out;
    }
    const double am = semiMajorAxis_ * tempa * tempa;
    // The mean motion that fits the axis after drag. The longitude further down still uses
    // meanMotion_, the epoch value, because templ is a coefficient of that one.
    nm = xke_ / (am * std::sqrt(am));
    double em = e0 - tempe;
    // Drag can carry a small eccentricity just past 0. Down to -0.001 this is tolerated and raised
    // to the floor, so -0.0004 becomes 0.000001; anything lower is an error.
    if (em >= 1 || em < -0.001) {
        out.state = PropagationState::EccentricityOutOfRange;
        return out;
    }
    if (em < 1.0e-6) {
        em = 1.0e-6;
    }
    mm = mm + meanMotion_ * templ;
    double xlm = mm + argpm + nodem;
    nodem = std::fmod(nodem, kTwoPi);
    argpm = std::fmod(argpm, kTwoPi);
    xlm = std::fmod(xlm, kTwoPi);
    mm = std::fmod(xlm - argpm - nodem, kTwoPi);

    // Long-period periodics.
    const double axnl = em * std::cos(argpm);
    double temp = 1 / (am * (1 - em * em));
    const double aynl = em * std::sin(argpm) + temp * aycof_;
    const double xl = mm + argpm + nodem + temp * xlcof_ * axnl;

    // Kepler's equation for the eccentric longitude, each step kept below 0.95 rad.
    const double u = std::fmod(xl - nodem, kTwoPi);
    double eo1 = u;
    // Starts large only so that the loop is entered. Newton steps then run until one is below
    // 1e-12, or ten are done, in which case the last value is used without an error.
    double tem5 = 9999.9;
    double sineo1 = 0;
    double coseo1 = 0;
    for (int ktr = 1; std::fabs(tem5) >= 1.0e-12 && ktr <= 10; ++ktr) {
        sineo1 = std::sin(eo1);
        coseo1 = std::cos(eo1);
        tem5 = 1 - coseo1 * axnl - sineo1 * aynl;
        tem5 = (u - aynl * coseo1 + axnl * sineo1 - eo1) / tem5;
        if (std::fabs(tem5) >= 0.95) {
            tem5 = tem5 > 0 ? 0.95 : -0.95;
        }
        eo1 += tem5;
    }

    // Short-period periodics.
    const double ecose = axnl * coseo1 + aynl * sineo1;
    const double esine = axnl * sineo1 - aynl * coseo1;
    const double el2 = axnl * axnl + aynl * aynl;
    const double pl = am * (1 - el2);
    // The long-period terms can push el2 past 1 although em passed its check, so this must precede
    // the square roots of pl and 1 - el2.
    if (pl < 0) {
        out.state = PropagationState::SemiLatusRectumNegative;
        return out;
    }
    const double rl = am * (1 - ecose);
    const double rdotl = std::sqrt(am) * esine / rl;
    const double rvdotl = std::sqrt(pl) / rl;
    const double betal = std::sqrt(1 - el2);
    temp = esine / (1 + betal);
    const double sinu = am / rl * (sineo1 - aynl - axnl * temp);
    const double cosu = am / rl * (coseo1 - axnl + aynl * temp);
    double su = std::atan2(sinu, cosu);
    const double sin2u = (cosu + cosu) * sinu;
    const double cos2u = 1 - 2 * sinu * sinu;
    temp = 1 / pl;
    const double temp1 = 0.5 * j2_ * temp;
    const double temp2 = temp1 * temp;

    // sin2u and cos2u were taken from su before its correction, and all the short-period terms
    // share them. mrt is the radius in Earth radii.
    const double mrt = rl * (1 - 1.5 * temp2 * betal * con41_) + 0.5 * temp1 * x1mth2_ * cos2u;
    su = su - 0.25 * temp2 * x7thm1_ * sin2u;
    const double xnode = nodem + 1.5 * temp2 * cosInclination_ * sin2u;
    const double xinc = inclination_ + 1.5 * temp2 * cosInclination_ * sinInclination_ * cos2u;
    const double mvt = rdotl - nm * temp1 * x1mth2_ * sin2u / xke_;
    const double rvdot = rvdotl + nm * temp1 * (x1mth2_ * cos2u + 1.5 * con41_) / xke_;

    // Orientation vectors and the state in km and km/s.
    const double sinsu = std::sin(su);
    const double cossu = std::cos(su);
    const double snod = std::sin(xnode);
    const double cnod = std::cos(xnode);
    const double sini = std::sin(xinc);
    const double cosi = std::cos(xinc);
    const double xmx = -snod * cosi;
    const double xmy = cnod * cosi;
    // uv points from the Earth's centre to the satellite and vv is perpendicular to it in the
    // orbital plane, so mvt is the radial and rvdot the transverse part of the velocity.
    const Vector3 uv{xmx * sinsu + cnod * cossu, xmy * sinsu + snod * cossu, sini * sinsu};
    const Vector3 vv{xmx * cossu - cnod * sinsu, xmy * cossu - snod * sinsu, sini * cossu};
    // Turns the model's velocity unit into km/s, about 7.905 with the WGS-72 constants.
    const double kmPerSecond = earthRadiusKm_ * xke_ / 60;
    out.positionKm = (mrt * earthRadiusKm_) * uv;
    out.velocityKmS = kmPerSecond * (mvt * uv + rvdot * vv);
    // Less than one Earth radius from the centre: mrt = 0.99 is about 6314 km. Position and
    // velocity are already filled in, unlike in the early returns above.
    if (mrt < 1) {
        out.state = PropagationState::Decayed;
    }
    return out;
}

} // namespace orvanta::orbit
