/*
 * Checks the time axis: which step a span gets, where the ticks fall and how they are labelled.
 * TimeTickStep picks a round step for a span and a tick limit, and MakeTimeTicks places ticks on
 * multiples of such a step in shown time, which is UTC plus an offset in minutes. Tick positions
 * themselves stay in UTC milliseconds.
 */
#include "core/time_ticks.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvanta {
namespace {

constexpr std::int64_t kS = 1000;
constexpr std::int64_t kMin = 60 * kS;
constexpr std::int64_t kH = 60 * kMin;
constexpr std::int64_t kD = 24 * kH;
// 2022-01-05 00:00:00 UTC
constexpr std::int64_t kJan5 = 1641340800000;

TEST(TimeTickStep, PicksTheSmallestRoundStepThatFits) {
    // With a limit of 8, 100 s rejects 10 s steps, which would need 10, and takes 15 s. Whole
    // steps count: 50 h holds eight 6 h steps. An empty span still gets a one second step.
    const struct {
        std::int64_t span;
        std::int64_t step;
    } cases[] = {
        {5 * kS, kS},         {10 * kS, 2 * kS},     {50 * kS, 10 * kS},   {100 * kS, 15 * kS},
        {3 * kMin, 30 * kS},  {8 * kMin, kMin},      {40 * kMin, 5 * kMin}, {2 * kH, 15 * kMin},
        {5 * kH, kH},         {50 * kH, 6 * kH},     {4 * kD, 12 * kH},    {8 * kD, kD},
        {30 * kD, 5 * kD},    {365 * kD, 60 * kD},   {2000 * kD, 365 * kD}, {0, kS},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TimeTickStep(c.span, 8), c.step) << "span " << c.span << " ms";
    }
}

std::vector<std::string> Labels(const TimeTicks& t) {
    std::vector<std::string> labels;
    for (const auto& tick : t.ticks) {
        labels.push_back(tick.label);
    }
    return labels;
}

TEST(MakeTimeTicks, LabelsFollowTheZoomAndDatesAppearWhereTheyChange) {
    const struct {
        const char* behaviour;
        std::int64_t from;
        std::int64_t to;
        int offsetMinutes;
        int maxTicks;
        // The limit applies to steps, so a span with both ends on a step has one tick more: two
        // hours in quarters give 8 steps and 9 labels.
        std::vector<std::string> labels;
    } cases[] = {
        {"seconds, the first with its date", kJan5 + 500, kJan5 + 3 * kS, 0, 8,
         {"2022-01-05 00:00:01", "00:00:02", "00:00:03"}},
        {"minutes, a new date at midnight", kJan5 - 4 * kMin, kJan5 + 3 * kMin, 0, 8,
         {"2022-01-04 23:56", "23:57", "23:58", "23:59", "2022-01-05 00:00", "00:01", "00:02",
          "00:03"}},
        {"days as dates", kJan5, kJan5 + 2 * kD, 0, 2, {"2022-01-05", "2022-01-06", "2022-01-07"}},
        {"local time two hours ahead", kJan5, kJan5 + 2 * kH, 120, 8,
         {"2022-01-05 02:00", "02:15", "02:30", "02:45", "03:00", "03:15", "03:30", "03:45",
          "04:00"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Labels(MakeTimeTicks(c.from, c.to, c.maxTicks, c.offsetMinutes)), c.labels)
            << c.behaviour;
    }
}

TEST(MakeTimeTicks, ADayStepFallsOnTheShownMidnight) {
    const TimeTicks utc = MakeTimeTicks(kJan5 - kH, kJan5 + 3 * kD, 4, 0);
    // The range starts at 18:00 shown time on January 4, so the first shown midnight is 05:00 UTC
    // on January 5. Steps aligned to UTC would put the tick at 19:00 instead.
    const TimeTicks local = MakeTimeTicks(kJan5 - kH, kJan5 + 3 * kD, 4, -300);
    ASSERT_FALSE(utc.ticks.empty());
    EXPECT_EQ(utc.ticks.front().utcMs, kJan5);
    EXPECT_EQ(local.ticks.front().utcMs, kJan5 + 5 * kH) << "midnight five hours behind UTC";
    EXPECT_EQ(ShownTimeText(kJan5, -300), "2022-01-04 19:00:00.000");
}

} // namespace
} // namespace orvanta
