/*
 * Checks that SplitAtGaps cuts a list of times into receptions, each given by the indexes of its
 * first and last record.
 */
#include "core/gap_split.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvanta {
namespace {

struct GapCase {
    const char* behaviour;
    std::vector<std::int64_t> times;
    std::int64_t gap;
    std::vector<Reception> receptions;
};

// Only a step larger than the gap cuts: with a gap of 10, the step from 10 to 21 does and the step
// from 0 to 10 does not.
TEST(SplitAtGaps, CutsWhereTheStepIsMoreThanTheGap) {
    const GapCase cases[] = {
        {"no records, no reception", {}, 10, {}},
        {"a reception of one record", {5}, 10, {{0, 0}}},
        {"a step of exactly the gap stays in the reception", {0, 10, 20}, 10, {{0, 2}}},
        {"a step one more than the gap cuts", {0, 10, 21}, 10, {{0, 1}, {2, 2}}},
        {"equal times never cut", {7, 7, 7}, 0, {{0, 2}}},
        {"three receptions, one of a single record", {0, 1, 100, 200, 201}, 10,
         {{0, 1}, {2, 2}, {3, 4}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitAtGaps(c.times, c.gap), c.receptions) << c.behaviour;
    }
}

TEST(SplitAtGaps, DefaultGapIsTwentyMinutes) {
    // The first step equals the default gap and the second is 1 ms longer, so only the second
    // cuts.
    const std::vector<std::int64_t> times = {0, kDefaultGapMs, 2 * kDefaultGapMs + 1};
    EXPECT_EQ(SplitAtGaps(times, kDefaultGapMs), (std::vector<Reception>{{0, 1}, {2, 2}}));
    EXPECT_EQ(kDefaultGapMs, 1'200'000);
}

} // namespace
} // namespace orvanta
