/*
 * Ties a propagator to its element set so that the orbit can be asked for by UTC time. A track
 * turns the TEME state into earth-fixed position, look angles, Doppler shift and sunlight. A
 * history builds one track per accepted set, sorted by strictly rising epoch, and its
 * nearest-epoch search relies on that order.
 */
#include "orbit/track.h"

#include "orbit/sun.h"

#include <algorithm>
#include <cmath>

namespace orvanta::orbit {
namespace {

constexpr double kWgs72Mu = 398600.8;
constexpr double kEarthRotationRadS = 7.292115146706979e-5;

} // namespace

SatelliteTrack::SatelliteTrack(ElementSet elements, Sgp4 propagator)
    : elements_(std::move(elements)), propagator_(propagator) {
    // The vis-viva speed at perigee, with room for drag lowering the orbit over weeks.
    const double a = propagator_.semiMajorAxis() * propagator_.earthRadiusKm();
    const double e = propagator_.eccentricity();
    // At perigee the radius is a(1 - e), which reduces vis-viva to this form; with e = 0 it is the
    // circular speed sqrt(mu / a).
    const double perigeeSpeed = std::sqrt(kWgs72Mu * (1 + e) / (a * (1 - e)));
    // The turning frame adds at most its own speed at apogee.
    maxGroundSpeedKmS_ = 1.05 * perigeeSpeed + kEarthRotationRadS * a * (1 + e);
}

std::optional<SatelliteTrack> SatelliteTrack::FromElements(const ElementSet& set,
                                                           std::string& problem) {
    const std::optional<Sgp4> propagator = Sgp4::FromElements(set, GravityModel::Wgs72, problem);
    if (!propagator) {
        return std::nullopt;
    }
    return SatelliteTrack(set, *propagator);
}

EarthFixedState SatelliteTrack::earthFixed(double utcMs, PropagationState& state) const {
    const TemeState t = teme(utcMs);
    // The conversion below runs whatever the state is, so a caller must look at state before using
    // the result.
    state = t.state;
    return TemeToEarthFixed(t.positionKm, t.velocityKmS,
                            GreenwichMeanSiderealTime(JulianDateOfUtcMs(utcMs)));
}

OrbitFields SatelliteTrack::fields(double utcMs, const GroundStation& station,
                                   double downlinkHz) const {
    OrbitFields out;
    const TemeState t = teme(utcMs);
    out.state = t.state;
    // Any state but Ok, Decayed included, leaves the other fields at their defaults, so a zero
    // Doppler or a false sunlit means nothing until state is checked.
    if (t.state != PropagationState::Ok) {
        return out;
    }
    const double jd = JulianDateOfUtcMs(utcMs);
    const EarthFixedState fixed =
        TemeToEarthFixed(t.positionKm, t.velocityKmS, GreenwichMeanSiderealTime(jd));
    out.subSatellite = GeodeticOf(fixed.positionKm);
    out.look = station.look(fixed);
    out.dopplerHz = DopplerShiftHz(out.look.rangeRateKmS, downlinkHz);
    // The shadow test takes the TEME position, not the earth-fixed one, because the Sun's vector
    // does not turn with the Earth.
    out.sunlit = IsSunlit(t.positionKm, SunPositionKm(jd));
    return out;
}

ElementHistory ElementHistory::FromSets(const std::vector<ElementSet>& sets, int catalogNumber,
                                        std::vector<std::string>& problems) {
    ElementHistory history;
    for (const ElementSet& set : sets) {
        if (set.catalogNumber != catalogNumber) {
            continue;
        }
        std::string problem;
        if (auto track = SatelliteTrack::FromElements(set, problem)) {
            history.tracks_.push_back(std::move(*track));
        } else {
            // A refused set costs only its own track; the sets after it are still tried.
            problems.push_back("line " + std::to_string(set.firstLine) + ": " + problem);
        }
    }
    // The sort must be stable: sets of equal epoch stay in text order, which the loop below needs
    // to let the later one win.
    std::stable_sort(history.tracks_.begin(), history.tracks_.end(),
                     [](const SatelliteTrack& a, const SatelliteTrack& b) {
                         return a.elements().epochUtcMs < b.elements().epochUtcMs;
                     });
    // Of sets with one epoch the later in the text is kept.
    std::vector<SatelliteTrack> unique;
    for (SatelliteTrack& track : history.tracks_) {
        // Equal epochs are now neighbours, so comparing with the last kept is enough: epochs 1, 2,
        // 2, 3 leave three tracks, the second 2 replacing the first.
        if (!unique.empty() && unique.back().elements().epochUtcMs == track.elements().epochUtcMs) {
            unique.back() = std::move(track);
        } else {
            unique.push_back(std::move(track));
        }
    }
    history.tracks_ = std::move(unique);
    return history;
}

const SatelliteTrack& ElementHistory::nearest(double utcMs) const {
    // Finds the first track whose epoch is at or after the time; the two checks below handle times
    // outside the span of epochs.
    const auto after = std::lower_bound(
        tracks_.begin(), tracks_.end(), utcMs,
        [](const SatelliteTrack& t, double ms) { return t.elements().epochUtcMs < ms; });
    if (after == tracks_.begin()) {
        return *after;
    }
    if (after == tracks_.end()) {
        return tracks_.back();
    }
    const auto before = after - 1;
    // A tie goes to the earlier set: with epochs at 0 and 10 hours, 5 hours takes the first and 6
    // hours the second.
    return utcMs - before->elements().epochUtcMs <= after->elements().epochUtcMs - utcMs ? *before
                                                                                         : *after;
}

double ElementHistory::maxGroundSpeedKmS() const {
    // An empty history gives 0; otherwise the fastest track's bound holds for whichever one
    // nearest() picks.
    double speed = 0;
    for (const SatelliteTrack& t : tracks_) {
        speed = std::max(speed, t.maxGroundSpeedKmS());
    }
    return speed;
}

} // namespace orvanta::orbit
