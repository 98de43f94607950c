// The satellite's orbit as the window's station sees it: the element history of the data
// folder and conf.ini's station, with the passes, the look angles and the sunlight they give.
#pragma once

#include "core/config.h"
#include "core/data_folders.h"
#include "orbit/earth.h"
#include "orbit/passes.h"
#include "orbit/track.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace orvanta {

class StationOrbit {
public:
    // A pass is looked for this far ahead.
    static constexpr double kPassSearchMs = 48 * 3600000.0;

    StationOrbit() = default;
    // The station from LATITUDE/LONGITUDE or LOCATOR and ALTITUDE, the sets from the history.
    static StationOrbit Load(const Config& config, const Environment& env);

    bool hasStation() const { return station_.has_value(); }
    bool hasElements() const { return history_.has_value(); }
    bool usable() const { return hasStation() && hasElements(); }
    // What keeps the orbit from the window: the station, the element sets or both; empty when
    // nothing does.
    QString missingText() const;

    // Not usable() first.
    const orbit::GroundStation& station() const { return *station_; }
    const orbit::ElementHistory& history() const { return *history_; }
    double downlinkHz() const { return downlinkHz_; }

    std::vector<orbit::Pass> passes(double fromUtcMs, double toUtcMs) const;
    // The pass under way at nowUtcMs, else the next within kPassSearchMs.
    std::optional<orbit::Pass> currentOrNextPass(double nowUtcMs) const;
    // Empty at a time the propagator has no answer for, and unless usable().
    std::optional<orbit::OrbitFields> fieldsAt(double utcMs) const;
    // Needs only the element sets.
    std::optional<bool> sunlitAt(double utcMs) const;
    // The spans in the Earth's shadow that overlap [fromUtcMs, toUtcMs), each to within
    // resolutionMs, clipped to the span.
    std::vector<std::pair<double, double>> eclipses(double fromUtcMs, double toUtcMs,
                                                    double resolutionMs = 1000) const;

private:
    std::optional<orbit::ElementHistory> history_;
    std::optional<orbit::GroundStation> station_;
    double downlinkHz_ = orbit::kDefaultDownlinkHz;
    // Why the history gave no set, for the missing text.
    QString elementsProblem_;
};

// "Next pass: 14:03:27 (in 1:02:03), max. elevation 42.5°", or while the satellite is up
// "Pass now: until 14:13:40 (6:12 left), max. elevation 42.5°". The time is local, offset by
// utcOffsetMinutes; the numbers follow the locale.
QString NextPassText(const orbit::Pass& pass, double nowUtcMs, int utcOffsetMinutes);

} // namespace orvanta
