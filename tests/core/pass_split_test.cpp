/*
 * Checks that SplitPasses groups times into passes, each holding the indexes of its first and last
 * record, both included.
 */
#include "core/pass_split.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvanta {
namespace {

struct PassCase {
    const char* behaviour;
    std::vector<std::int64_t> times;
    std::int64_t gap;
    std::vector<Pass> passes;
};

// The limit itself still belongs to the pass. With a gap of 0 equal times stay together, because a
// step of 0 is not more than 0.
TEST(SplitPasses, CutsWhereTheStepIsMoreThanTheGap) {
    const PassCase cases[] = {
        {"no records, no pass", {}, 10, {}},
        {"a pass of one record", {5}, 10, {{0, 0}}},
        {"a step of exactly the gap stays in the pass", {0, 10, 20}, 10, {{0, 2}}},
        {"a step one more than the gap cuts", {0, 10, 21}, 10, {{0, 1}, {2, 2}}},
        {"equal times never cut", {7, 7, 7}, 0, {{0, 2}}},
        {"three passes, one of a single record", {0, 1, 100, 200, 201}, 10,
         {{0, 1}, {2, 2}, {3, 4}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitPasses(c.times, c.gap), c.passes) << c.behaviour;
    }
}

TEST(SplitPasses, DefaultGapIsTwentyMinutes) {
    // The steps are 1,200,000 and 1,200,001 ms, one on either side of the cut.
    const std::vector<std::int64_t> times = {0, kDefaultPassGapMs, 2 * kDefaultPassGapMs + 1};
    EXPECT_EQ(SplitPasses(times, kDefaultPassGapMs), (std::vector<Pass>{{0, 1}, {2, 2}}));
    EXPECT_EQ(kDefaultPassGapMs, 1'200'000);
}

} // namespace
} // namespace orvanta
