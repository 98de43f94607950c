// Count, extremes, mean, spread and the end values of one series over a time range.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace orvanta {

struct SeriesStatistics {
    std::size_t count = 0;
    double min = 0;
    double max = 0;
    double mean = 0;
    // Of the population: the values in view are all there is, not a sample of more.
    double stdDev = 0;
    double first = 0;
    double last = 0;
};

// The first row whose time is not before t, in ascending times.
template <typename Times> std::size_t LowerRow(const Times& times, std::int64_t t) {
    std::size_t lo = 0;
    std::size_t hi = times.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (times[mid] < t) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// The first row whose time is after t.
template <typename Times> std::size_t UpperRow(const Times& times, std::int64_t t) {
    std::size_t lo = 0;
    std::size_t hi = times.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (times[mid] <= t) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// Over the rows first..end-1 of values.
template <typename Values>
SeriesStatistics RowStatistics(const Values& values, std::size_t first, std::size_t end) {
    SeriesStatistics s;
    if (first >= end) {
        return s;
    }
    s.count = end - first;
    s.first = values[first];
    s.last = values[end - 1];
    s.min = std::numeric_limits<double>::infinity();
    s.max = -std::numeric_limits<double>::infinity();
    // Welford's update, so a long history of large values keeps its small spread.
    double mean = 0;
    double m2 = 0;
    std::size_t k = 0;
    for (std::size_t i = first; i < end; ++i) {
        const double v = values[i];
        s.min = std::min(s.min, v);
        s.max = std::max(s.max, v);
        ++k;
        const double delta = v - mean;
        mean += delta / static_cast<double>(k);
        m2 += delta * (v - mean);
    }
    s.mean = mean;
    s.stdDev = std::sqrt(m2 / static_cast<double>(k));
    return s;
}

// Over the rows whose time lies in [fromMs, toMs].
template <typename Times, typename Values>
SeriesStatistics ViewStatistics(const Times& times, const Values& values, std::int64_t fromMs,
                                std::int64_t toMs) {
    return RowStatistics(values, LowerRow(times, fromMs), UpperRow(times, toMs));
}

} // namespace orvanta
