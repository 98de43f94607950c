// Where the satellite was when a record was received, as fields beside its channels: the
// sub-satellite point, the station's look angles and Doppler shift, and sunlight.
#pragma once

#include "core/telemetry_record.h"
#include "export/record_formats.h"
#include "orbit/track.h"

#include <array>
#include <atomic>

namespace orvanta {

inline constexpr std::size_t kOrbitFieldCount = 9;
using OrbitFieldArray = std::array<ExtraField, kOrbitFieldCount>;

class RecordOrbit {
public:
    RecordOrbit(orbit::ElementHistory history, const orbit::GroundStation& station,
                double downlinkHz);

    // The fields at the record's reception time, in storage; none for a record without one,
    // or at a time the propagator has no answer for. Safe on several threads at once.
    ExtraFields fields(const TelemetryRecord& record, OrbitFieldArray& storage) const;

    // The farthest any record so far lay from its element set's epoch, in ms.
    double greatestAgeMs() const { return greatestAgeMs_.load(); }

private:
    orbit::ElementHistory history_;
    orbit::GroundStation station_;
    double downlinkHz_;
    mutable std::atomic<double> greatestAgeMs_{0};
};

} // namespace orvanta
