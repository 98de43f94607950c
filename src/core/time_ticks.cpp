/*
 * Places labelled ticks on a time axis. A round step is chosen from the span, the first tick is
 * rounded up to a multiple of it in shifted local time, and each position is turned back into UTC.
 */
#include "core/time_ticks.h"

#include "core/time_bases.h"

#include <algorithm>
#include <array>

namespace orvanta {
namespace {

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

constexpr std::array<std::int64_t, 26> kSteps = {
    kSecond,      2 * kSecond,  5 * kSecond,  10 * kSecond, 15 * kSecond, 30 * kSecond,
    kMinute,      2 * kMinute,  5 * kMinute,  10 * kMinute, 15 * kMinute, 30 * kMinute,
    kHour,        2 * kHour,    3 * kHour,    6 * kHour,    12 * kHour,   kDay,
    2 * kDay,     5 * kDay,     10 * kDay,    15 * kDay,    30 * kDay,    60 * kDay,
    90 * kDay,    180 * kDay};

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

} // namespace

std::int64_t TimeTickStep(std::int64_t spanMs, int maxTicks) {
    // At least 1, as it is a divisor below.
    const std::int64_t ticks = std::max(1, maxTicks);
    for (const std::int64_t step : kSteps) {
        // Counts whole steps: one hour with maxTicks 6 gets 10 minutes. A range that begins on a
        // tick carries one tick more than this count.
        if (spanMs / step <= ticks) {
            return step;
        }
    }
    const std::int64_t year = 365 * kDay;
    // Rounds up to whole 365-day years: 3650 days over 4 ticks is 912.5 days each, so the step is
    // 3 years.
    return year * std::max<std::int64_t>(1, (spanMs / ticks + year - 1) / year);
}

TimeTicks MakeTimeTicks(std::int64_t fromMs, std::int64_t toMs, int maxTicks, int offsetMinutes) {
    TimeTicks result;
    if (toMs < fromMs) {
        return result;
    }
    result.stepMs = TimeTickStep(toMs - fromMs, maxTicks);
    const std::int64_t step = result.stepMs;
    const std::int64_t offset = std::int64_t{offsetMinutes} * kMinute;
    // Negating around a floor division rounds up: 61000 with step 60000 gives 120000.
    std::int64_t shown = -FloorDiv(-(fromMs + offset), step) * step;
    std::int64_t lastDay = 0;
    bool first = true;
    for (; shown - offset <= toMs; shown += step) {
        const DateTime t = DateTimeFromUnixMilliseconds(shown);
        const std::int64_t day = FloorDiv(shown, kDay);
        std::string text;
        // Below a day's step the date appears only on the first tick and where the local day
        // changes.
        const bool withDate = step >= kDay || first || day != lastDay;
        if (withDate) {
            text = IsoDateTimeText(t).substr(0, 10);
        }
        if (step < kDay) {
            // From position 11, 8 characters are "HH:mm:ss" and 5 are "HH:mm".
            const std::string hms = IsoDateTimeText(t).substr(11, step < kMinute ? 8 : 5);
            text += withDate ? " " + hms : hms;
        }
        result.ticks.push_back({shown - offset, std::move(text)});
        lastDay = day;
        first = false;
    }
    return result;
}

std::string ShownTimeText(std::int64_t utcMs, int offsetMinutes) {
    // Shifts the moment by the offset and writes it as if it were UTC, which reads as local time.
    return UtcText(utcMs + std::int64_t{offsetMinutes} * kMinute);
}

} // namespace orvanta
