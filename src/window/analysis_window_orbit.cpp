// The analysis window and the orbit: the orbit channels' values, and the eclipses and passes
// shaded behind the lines.
#include "window/analysis_window.h"

#include "charts/analysis_chart.h"
#include "window/station_orbit.h"

#include <QTimer>

#include <cmath>
#include <limits>

namespace orvanta {

// Gives the orbit channels their values and shades eclipses and passes behind the chart. A new
// orbit, or null, drops the columns worked out from the old one and zeroes the span of the bands,
// so that showOrbitBands can't take the old shades for current ones. The shades and the stations'
// lanes reach the chart together through showBands.
void AnalysisWindow::setOrbit(std::shared_ptr<const StationOrbit> orbit) {
    orbit_ = std::move(orbit);
    for (int ch = kSunlitChannel; ch < kOrbitChannelEnd; ++ch) {
        timeline_.dropColumn(ch);
    }
    bandsFrom_ = bandsTo_ = 0;
    showOrbitChannelsUsable();
    Chart1->requestRedraw();
    stats_->start();
    orbitBands_->start();
}

double AnalysisWindow::orbitChannelValue(int channel, std::int64_t utcMs) const {
    constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    // NaN stands for no value: without an orbit, or where the orbit gives no answer for that time.
    if (!orbit_) {
        return kNone;
    }
    const auto t = static_cast<double>(utcMs);
    if (channel == kSunlitChannel) {
        const std::optional<bool> sunlit = orbit_->sunlitAt(t);
        return sunlit ? (*sunlit ? 1 : 0) : kNone;
    }
    const std::optional<orbit::OrbitFields> fields = orbit_->fieldsAt(t);
    if (!fields) {
        return kNone;
    }
    switch (channel) {
    case kElevationChannel:
        return fields->look.elevationDeg;
    case kRangeChannel:
        return fields->look.rangeKm;
    // Every channel not handled above ends here, so a new orbit channel needs a case of its own.
    default:
        return fields->dopplerHz;
    }
}

void AnalysisWindow::showOrbitBands() {
    const std::int64_t from = Chart1->viewFrom();
    const std::int64_t to = Chart1->viewTo();
    const std::int64_t span = to - from;
    if (!orbit_ || span > kOrbitBandsMaxSpanMs) {
        bandsFrom_ = bandsTo_ = 0;
        // Without bands a view change costs nothing more than it did.
        if (!orbitShades_.empty()) {
            orbitShades_.clear();
            showBands();
        }
        return;
    }
    // A 2-day view is worked out over 6 days, so at that width it can move 2 days either way
    // before new bands are needed. A narrower view fails the last test.
    if (from >= bandsFrom_ && to <= bandsTo_ && bandsTo_ - bandsFrom_ <= 3 * span) {
        return;
    }
    // A view's width either side, so that panning and zooming in find them worked out.
    bandsFrom_ = from - span;
    bandsTo_ = to + span;
    const auto lo = static_cast<double>(bandsFrom_);
    const auto hi = static_cast<double>(bandsTo_);
    BandLayer::Band eclipses{QColor(0, 0, 0, 36), 1, false, orbit_->eclipses(lo, hi), 0};
    BandLayer::Band passes{QColor(0, 150, 0, 150), 0.05, true, {}, 0};
    for (const orbit::Pass& p : orbit_->passes(lo, hi)) {
        passes.spans.emplace_back(p.aosUtcMs, p.losUtcMs);
    }
    orbitShades_ = {std::move(eclipses), std::move(passes)};
    showBands();
}

// setBands is given the whole list, so a change to either group sends both.
void AnalysisWindow::showBands() {
    std::vector<BandLayer::Band> bands = orbitShades_;
    bands.insert(bands.end(), stationLanes_.begin(), stationLanes_.end());
    Chart1->setBands(std::move(bands));
}

} // namespace orvanta
