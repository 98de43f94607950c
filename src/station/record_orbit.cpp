/*
 * Works out the orbit fields for a record from the element set nearest to its reception time, and
 * keeps the greatest distance in time to such a set for a later warning.
 */
#include "station/record_orbit.h"

#include <cmath>

namespace orvanta {

RecordOrbit::RecordOrbit(orbit::ElementHistory history, const orbit::GroundStation& station,
                         double downlinkHz)
    : history_(std::move(history)), station_(station), downlinkHz_(downlinkHz) {}

ExtraFields RecordOrbit::fields(const TelemetryRecord& record, OrbitFieldArray& storage) const {
    if (!record.RxUtcMs || history_.empty()) {
        return {};
    }
    const double ms = static_cast<double>(*record.RxUtcMs);
    const orbit::SatelliteTrack& track = history_.nearest(ms);
    const double age = std::fabs(ms - track.elements().epochUtcMs);
    // A failed exchange reloads seen, so the loop ends once this age is stored or another thread
    // has stored one at least as great. The age counts even if the propagation below then gives no
    // fields.
    for (double seen = greatestAgeMs_.load(); age > seen;) {
        if (greatestAgeMs_.compare_exchange_weak(seen, age)) {
            break;
        }
    }
    const orbit::OrbitFields f = track.fields(ms, station_, downlinkHz_);
    if (f.state != orbit::PropagationState::Ok) {
        return {};
    }
    storage = {{
        {"sat_latitude_deg", f.subSatellite.latitudeDeg},
        {"sat_longitude_deg", f.subSatellite.longitudeDeg},
        {"sat_altitude_km", f.subSatellite.altitudeKm},
        {"azimuth_deg", f.look.azimuthDeg},
        {"elevation_deg", f.look.elevationDeg},
        {"range_km", f.look.rangeKm},
        {"range_rate_km_s", f.look.rangeRateKmS},
        {"doppler_hz", f.dopplerHz},
        {"sunlit", f.sunlit ? 1.0 : 0.0, true},
    }};
    return storage;
}

} // namespace orvanta
