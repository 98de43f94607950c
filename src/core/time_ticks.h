// The time axis: ticks at round steps and their labels, by the span in view.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvanta {

struct TimeTick {
    std::int64_t utcMs = 0;
    std::string label;
};

struct TimeTicks {
    std::int64_t stepMs = 0;
    std::vector<TimeTick> ticks;
};

// The smallest of 1, 2, 5, 10, 15, 30 s; 1, 2, 5, 10, 15, 30 min; 1, 2, 3, 6, 12 h; 1, 2, 5,
// 10, 15, 30, 60, 90, 180 days; then whole years of 365 days, that puts at most maxTicks steps
// into spanMs.
std::int64_t TimeTickStep(std::int64_t spanMs, int maxTicks);

// Ticks in [fromMs, toMs] at multiples of the step in the shown time (UTC plus offsetMinutes),
// so a tick of a day step falls on the shown midnight. Labels: "HH:mm:ss" below a minute's
// step, "HH:mm" below a day's, "yyyy-MM-dd" above; the first tick and each tick on a new date
// carry the date in front.
TimeTicks MakeTimeTicks(std::int64_t fromMs, std::int64_t toMs, int maxTicks, int offsetMinutes);

// "yyyy-MM-dd HH:mm:ss.mmm" of the shown time: the cross-hair's read-out.
std::string ShownTimeText(std::int64_t utcMs, int offsetMinutes);

} // namespace orvanta
