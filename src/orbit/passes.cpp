#include "orbit/passes.h"

#include <algorithm>
#include <cmath>

namespace orvanta::orbit {
namespace {

// Root and culmination searches stop within these, well inside 0.1 s.
constexpr double kRootToleranceMs = 1;
constexpr double kCulminationToleranceMs = 10;
// Steps never shrink below this near the horizon; a pass shorter than it is looked for as a
// peak between three samples instead.
constexpr double kMinStepMs = 2000;
constexpr double kMaxStepMs = 3600000;
// A pass never lasts this long for a near-earth orbit; the searches for its ends stop there.
constexpr double kLongestPassMs = 6 * 3600000.0;
constexpr double kDegree = 3.14159265358979323846 / 180;

struct Sample {
    double utcMs = 0;
    double elevationDeg = -90;
    double rangeKm = 0;
};

class Sky {
public:
    Sky(const ElementHistory& history, const GroundStation& station)
        : history_(history), station_(station), speedKmS_(history.maxGroundSpeedKmS()) {}

    Sample at(double utcMs) const {
        PropagationState state = PropagationState::Ok;
        const EarthFixedState fixed = history_.nearest(utcMs).earthFixed(utcMs, state);
        if (state != PropagationState::Ok) {
            return {utcMs, -90, 1e9};
        }
        const LookAngles look = station_.look(fixed);
        return {utcMs, look.elevationDeg, look.rangeKm};
    }

    double azimuthAt(double utcMs) const {
        PropagationState state = PropagationState::Ok;
        return station_.look(history_.nearest(utcMs).earthFixed(utcMs, state)).azimuthDeg;
    }

    // The longest step over which the elevation cannot reach 0 from s: the line of sight turns
    // at most at speed / range, and the range shrinks at most at that speed.
    double safeStepMs(const Sample& s) const {
        const double angle = std::fabs(s.elevationDeg) * kDegree;
        const double ms = s.rangeKm * (1 - std::exp(-angle)) / speedKmS_ * 1000;
        return std::clamp(ms, kMinStepMs, kMaxStepMs);
    }

    // The time of the horizon crossing between a and b, whose elevations lie on either side.
    double crossing(Sample a, Sample b) const {
        while (std::fabs(b.utcMs - a.utcMs) > kRootToleranceMs) {
            const Sample mid = at(0.5 * (a.utcMs + b.utcMs));
            if ((mid.elevationDeg > 0) == (a.elevationDeg > 0)) {
                a = mid;
            } else {
                b = mid;
            }
        }
        return 0.5 * (a.utcMs + b.utcMs);
    }

    // The highest elevation in [a, b] by golden-section search; the elevation has one peak
    // over a pass.
    Sample culmination(double a, double b) const {
        const double ratio = (std::sqrt(5.0) - 1) / 2;
        double x1 = b - ratio * (b - a);
        double x2 = a + ratio * (b - a);
        Sample s1 = at(x1);
        Sample s2 = at(x2);
        while (b - a > kCulminationToleranceMs) {
            if (s1.elevationDeg < s2.elevationDeg) {
                a = x1;
                x1 = x2;
                s1 = s2;
                x2 = a + ratio * (b - a);
                s2 = at(x2);
            } else {
                b = x2;
                x2 = x1;
                s2 = s1;
                x1 = b - ratio * (b - a);
                s1 = at(x1);
            }
        }
        return at(0.5 * (a + b));
    }

    Pass pass(double aos, double los) const {
        const Sample top = culmination(aos, los);
        return {aos, azimuthAt(aos), top.utcMs, top.elevationDeg, los, azimuthAt(los)};
    }

private:
    const ElementHistory& history_;
    const GroundStation& station_;
    double speedKmS_;
};

} // namespace

std::vector<Pass> FindPasses(const ElementHistory& history, const GroundStation& station,
                             double fromUtcMs, double toUtcMs) {
    std::vector<Pass> passes;
    if (history.empty() || !(toUtcMs > fromUtcMs)) {
        return passes;
    }
    const Sky sky(history, station);
    Sample current = sky.at(fromUtcMs);
    double aos = 0;
    bool up = current.elevationDeg > 0;
    if (up) {
        // Under way at the start: its rise lies behind.
        Sample later = current;
        while (later.elevationDeg > 0 && fromUtcMs - later.utcMs < kLongestPassMs) {
            const Sample earlier = sky.at(later.utcMs - sky.safeStepMs(later));
            if (earlier.elevationDeg <= 0) {
                aos = sky.crossing(earlier, later);
                break;
            }
            later = earlier;
        }
        if (later.elevationDeg > 0 && aos == 0) {
            aos = later.utcMs;
        }
    }
    Sample previous = current;
    while (up || current.utcMs < toUtcMs) {
        const Sample next = sky.at(current.utcMs + sky.safeStepMs(current));
        if (!up && next.elevationDeg > 0) {
            aos = sky.crossing(current, next);
            up = true;
        } else if (up && next.elevationDeg <= 0) {
            passes.push_back(sky.pass(aos, sky.crossing(current, next)));
            up = false;
        } else if (up && next.utcMs - aos > kLongestPassMs) {
            // Never setting: stop with what there is.
            passes.push_back(sky.pass(aos, next.utcMs));
            break;
        } else if (!up && current.utcMs - previous.utcMs <= kMinStepMs &&
                   next.utcMs - current.utcMs <= kMinStepMs &&
                   current.elevationDeg > previous.elevationDeg &&
                   current.elevationDeg > next.elevationDeg) {
            // A peak just under the horizon between short steps may hide a pass shorter than
            // one of them.
            const Sample top = sky.culmination(previous.utcMs, next.utcMs);
            if (top.elevationDeg > 0 && top.utcMs < toUtcMs && top.utcMs >= fromUtcMs) {
                passes.push_back(sky.pass(sky.crossing(previous, top), sky.crossing(top, next)));
            }
        }
        previous = current;
        current = next;
    }
    return passes;
}

} // namespace orvanta::orbit
