/*
 * Checks the statistics of the points whose times lie in a view: count, extremes, mean, spread,
 * and first and last value. A view without points is expected to equal a default result.
 */
#include "core/view_statistics.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvanta {
namespace {

struct StatsCase {
    const char* behaviour;
    std::int64_t from;
    std::int64_t to;
    SeriesStatistics expected;
};

TEST(ViewStatistics, CoverTheRowsInsideTheRangeBothEndsIncluded) {
    const std::vector<std::int64_t> times = {10, 20, 30, 40, 50};
    const std::vector<double> values = {4, 2, 8, -6, 1};
    // The spread divides by the count, not by one less: for 2, 8 and -6 the squared deviations sum
    // to 98.67, and the root of 98.67 / 3 is 5.7349. That also makes a single point's spread 0.
    const StatsCase cases[] = {
        {"all rows", 0, 100, {5, -6, 8, 1.8, 4.5782093, 4, 1}},
        {"a view holding one point", 25, 35, {1, 8, 8, 8, 0, 8, 8}},
        {"the ends of the range count", 20, 40, {3, -6, 8, 4.0 / 3, 5.7348835, 2, -6}},
        {"a view between points is empty", 41, 49, {}},
        {"a view before all points is empty", 0, 9, {}},
    };
    for (const auto& c : cases) {
        const SeriesStatistics s = ViewStatistics(times, values, c.from, c.to);
        EXPECT_EQ(s.count, c.expected.count) << c.behaviour;
        EXPECT_DOUBLE_EQ(s.min, c.expected.min) << c.behaviour;
        EXPECT_DOUBLE_EQ(s.max, c.expected.max) << c.behaviour;
        EXPECT_NEAR(s.mean, c.expected.mean, 1e-9) << c.behaviour;
        EXPECT_NEAR(s.stdDev, c.expected.stdDev, 1e-6) << c.behaviour;
        EXPECT_DOUBLE_EQ(s.first, c.expected.first) << c.behaviour;
        EXPECT_DOUBLE_EQ(s.last, c.expected.last) << c.behaviour;
    }
}

TEST(ViewStatistics, SpreadOfLargeValuesStaysExact) {
    // A naive sum of squares loses these digits entirely.
    const std::vector<std::int64_t> times = {1, 2, 3, 4};
    // The squares sum to about 4e18, where neighbouring doubles lie 512 apart, yet the squared
    // deviations sum to only 36 + 9 + 9 + 36 = 90. The root of 90 / 4 is 4.7434165.
    const std::vector<double> values = {1e9 + 4, 1e9 + 7, 1e9 + 13, 1e9 + 16};
    EXPECT_NEAR(ViewStatistics(times, values, 0, 5).stdDev, 4.7434165, 1e-6);
}

} // namespace
} // namespace orvanta
