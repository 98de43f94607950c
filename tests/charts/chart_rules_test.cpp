/*
 * Checks the rules that turn row counts, reception times, channel numbers and value ranges into
 * chart spacing, labels, groups, axis ranges and point texts. Several tests walk a table of inputs
 * and expected results and attach the entry's note to the expectation, so a failure names its
 * case. The rules are called with plain values and the tests share no state, so they can run in
 * any order.
 */
#include "charts/chart_rules.h"

#include "core/channel_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvanta {
namespace {

// Up to 100 rows the answer is 0, although 100 / 50 would give 2; the division counts from 101 on.
// Exact halves pin the rounding: halves rounded up would turn 125 / 50 = 2.5 into 3, where 2 is
// expected.
TEST(ChartRules, CategorySpacingIsRowsOver50RoundedHalfToEven) {
    struct Case {
        int rows;
        int spacing;
        const char* what;
    };
    const Case cases[] = {
        {0, 0, "no rows: automatic"},
        {1, 0, "one row: automatic"},
        {100, 0, "100 rows: still automatic"},
        {101, 2, "101 rows: 2.02 rounds to 2"},
        {124, 2, "124 rows: 2.48 rounds down"},
        {125, 2, "125 rows: 2.5, a half, goes to the even 2"},
        {126, 3, "126 rows: 2.52 rounds up"},
        {174, 3, "174 rows: 3.48 rounds down"},
        {175, 4, "175 rows: 3.5, a half, goes to the even 4"},
        {225, 4, "225 rows: 4.5, a half, goes to the even 4"},
        {226, 5, "226 rows: 4.52 rounds up"},
        {274, 5, "274 rows: 5.48 rounds down"},
        {275, 6, "275 rows: 5.5, a half, goes to the even 6"},
        {9974, 199, "9974 rows: 199.48 rounds down"},
        {9975, 200, "9975 rows: 199.5, a half, goes to the even 200"},
        {10000, 200, "a full store: 200"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CategorySpacing(c.rows), c.spacing) << c.what;
    }
}

// Character 12 is index 11, just past the date and the blank. Texts of 7 or 0 characters end
// before that index, where std::string::substr would throw, yet an empty label is expected.
TEST(ChartRules, RowLabelIsCharacters12To19OfTheReceptionTimeAndItsDate1To10) {
    struct Case {
        const char* rxTime;
        const char* label;
        const char* date;
        const char* what;
    };
    const Case cases[] = {
        {"2022-01-20 13:45:07.123", "13:45:07", "2022-01-20", "live time with milliseconds"},
        {"2022-01-20 13:45:07.123 UTC", "13:45:07", "2022-01-20", "time read back from a KISS log"},
        {"2022-01-20 13:45:07", "13:45:07", "2022-01-20", "SatNOGS time, exactly 19 characters"},
        {"2022-01-20 13:4", "13:4", "2022-01-20",
         "a shorter text gives what it has from character 12"},
        {"2022-01-20 1", "1", "2022-01-20", "12 characters give the 12th alone"},
        {"2022-01-20 ", "", "2022-01-20", "11 characters give an empty label"},
        {"2022-01", "", "2022-01", "a date cut short gives what it has"},
        {"", "", "", "no reception time"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RowLabel(c.rxTime), c.label) << c.what;
        EXPECT_EQ(DateLabel(c.rxTime), c.date) << c.what;
    }
}

TEST(ChartRules, ComparisonGroupsInSeriesOrderWhicheverMemberIsChosen) {
    const std::vector<std::vector<int>> groups = {
        {17, 18}, {20, 21}, {23, 24},     {25, 26},     {27, 28},
        {30, 31}, {52, 53}, {40, 41, 42}, {54, 55, 56},
    };
    for (int channel = 0; channel < kChannelCount; ++channel) {
        // Stays empty for a channel in none of the groups, such as 19, so an empty result is
        // expected there. No channel stands in two groups, so the order of the list does not
        // matter.
        std::vector<int> expected;
        for (const auto& group : groups) {
            for (int member : group) {
                if (member == channel) {
                    expected = group;
                }
            }
        }
        EXPECT_EQ(ComparisonGroupOf(channel), expected) << "channel " << channel;
    }
}

// A step fits when its labels times the pitch are no wider than the plot; 100 x 14 = 1400 still
// fits 1400. For 100 rows on 640 px the answer is 5, though step 3 would need only 34 x 14 = 476
// px, so not every whole number is a candidate.
TEST(ChartRules, AutomaticLabelStepKeepsLabelsApart) {
    struct Case {
        int rows;
        double width;
        double pitch;
        int step;
        const char* what;
    };
    const Case cases[] = {
        {10, 640, 14, 1, "few rows: every row labelled"},
        {45, 640, 14, 1, "45 labels of 14 px fill 630 of 640 px"},
        {46, 640, 14, 2, "46 labels would not fit"},
        {100, 640, 14, 5, "50 labels of 14 px would not fit either"},
        {100, 1400, 14, 1, "a wide plot labels every one of 100 rows"},
        {100, 10, 14, 100, "a plot too narrow for any spacing gets the widest"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AutomaticLabelStep(c.rows, c.width, c.pitch), c.step) << c.what;
    }
}

// The tick count includes both ends: -6 to 6 in steps of 2 has 12 / 2 + 1 = 7.
TEST(ChartRules, RoundValueRangeEndsOnTicksOfARoundStep) {
    struct Case {
        double lo, hi;
        ValueRange range;
        const char* what;
    };
    const Case cases[] = {
        {0, 4.3, {0, 5, 6, 0}, "steps of 1"},
        {-4.3, 4.3, {-6, 6, 7, 0}, "steps of 2 across zero"},
        {-1, 1, {-1, 1, 5, 1}, "a flat channel's range keeps zero inside, steps of 0.5"},
        {13001.07, 13010.43, {13000, 13012, 7, 0}, "far from zero, steps of 2"},
        {0, 14000, {0, 15000, 4, 0}, "steps of 5000"},
        {0.001, 0.0042, {0.001, 0.005, 5, 3}, "small values, steps of 0.001"},
        {3.81, 3.89, {3.8, 3.9, 6, 2}, "steps of 0.02"},
    };
    for (const Case& c : cases) {
        const ValueRange r = RoundValueRange(c.lo, c.hi);
        EXPECT_NEAR(r.lo, c.range.lo, 1e-12) << c.what;
        EXPECT_NEAR(r.hi, c.range.hi, 1e-12) << c.what;
        EXPECT_EQ(r.ticks, c.range.ticks) << c.what;
        EXPECT_EQ(r.decimals, c.range.decimals) << c.what;
        // No tolerance here, unlike the bounds above: an end even slightly inside the data would
        // cut off its extreme value.
        EXPECT_LE(r.lo, c.lo) << c.what;
        EXPECT_GE(r.hi, c.hi) << c.what;
    }
}

TEST(ChartRules, PointDescriptionNamesRecordTimeAndValueWithUnit) {
    EXPECT_EQ(PointDescription(12, "2022-01-20 13:45:07.123", 17, 3.31, '.'),
              "Record 12\n2022-01-20 13:45:07.123\nIHU 3V3 Volt 1: 3.31 V");
    // Only the value takes the separator; the dot before the milliseconds stays.
    EXPECT_EQ(PointDescription(12, "2022-01-20 13:45:07.123", 17, 3.31, ','),
              "Record 12\n2022-01-20 13:45:07.123\nIHU 3V3 Volt 1: 3,31 V")
        << "the separator of the value boxes";
    EXPECT_EQ(PointDescription(1, "2022-01-20 00:00:08", 0, 7, '.'),
              "Record 1\n2022-01-20 00:00:08\nTotal Resets: 7")
        << "no unit, no trailing blank";
    // A missing reception time leaves its line empty, so the value stays on the third line.
    EXPECT_EQ(PointDescription(9999, "", 41, -0.125, '.'),
              "Record 9999\n\nY axis Ang Speed: -0.125 deg/s");
}

} // namespace
} // namespace orvanta
