/*
 * Tests the reduction of a long series to a few points per column of a chart, where a column is an
 * equal share of the viewed time. Small hand-made series pin down the promises: extremes survive,
 * and lines break at gaps. Two randomised tests then compare results, one with a slow reading of
 * the same rule and one with lines grown batch by batch. In the incremental route UpdateSplit must
 * run before UpdateLines, which takes its return value, and both carry their results over from one
 * append to the next.
 */
#include "core/column_decimation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <vector>

namespace orvanta {
namespace {

// Takes all rows, with the view running from the first time to the last, so times must not be
// empty. The default gap is far longer than the series that rely on it, which therefore stay in
// one line.
std::vector<PlotLine> Decimate(const std::vector<std::int64_t>& times,
                               const std::vector<double>& values, int columns,
                               std::int64_t gap = 1'000'000) {
    return DecimateColumns(times, values,
                           DecimationRange{0, times.size(), times.front(), times.back(), columns,
                                           gap});
}

TEST(DecimateColumns, ASpikeAtAnyPositionStaysVisible) {
    constexpr int kRows = 1000;
    constexpr int kColumns = 37;
    std::vector<std::int64_t> times(kRows);
    for (int i = 0; i < kRows; ++i) {
        // The start is not 0 and the step is not 1, so code that confuses a row index with a time
        // or forgets to subtract the view's start goes wrong.
        times[i] = 1000 + 3 * i;
    }
    for (int spike = 0; spike < kRows; ++spike) {
        // The other values are 0, so one height tests the maximum and the other the minimum.
        for (const double height : {100.0, -100.0}) {
            std::vector<double> values(kRows, 0.0);
            values[spike] = height;
            const auto lines = Decimate(times, values, kColumns);
            ASSERT_EQ(lines.size(), 1u);
            const auto& line = lines.front();
            // Compared exactly: the point shown must be an original row, not an average.
            const PlotPoint peak{static_cast<double>(times[spike]), height};
            ASSERT_NE(std::find(line.begin(), line.end(), peak), line.end())
                << "spike " << height << " at row " << spike;
            // The last time falls on the view's end and gets column 37, one beyond 0..36, hence
            // kColumns + 1 columns and at most 76 points.
            ASSERT_LE(line.size(), 2u * (kColumns + 1)) << "at most two points per column";
            const auto column = [&](const PlotPoint& p) {
                // Row 27 lies 81 ms after the start, and 81 * 37 / 2997 is 1, so it is the first
                // row of column 1.
                return static_cast<int>((p.x - 1000) * kColumns / (3 * (kRows - 1)));
            };
            // Sorted by column and not by time, because the two points of one column may be drawn
            // later one first.
            ASSERT_TRUE(std::is_sorted(line.begin(), line.end(), [&](auto& a, auto& b) {
                return column(a) < column(b);
            })) << "points stay in the order of their columns";
        }
    }
}

TEST(DecimateColumns, KeepsEveryColumnsMinimumAndMaximum) {
    std::vector<std::int64_t> times;
    std::vector<double> values;
    for (int i = 0; i < 500; ++i) {
        times.push_back(i);
        // 7919 leaves 41 when divided by 101, so values step by 41 modulo the prime 101. The fifty
        // or so rows of a column therefore all differ, and its extremes seldom lie at its edges.
        values.push_back((i * 7919) % 101);
    }
    constexpr int kColumns = 10;
    const auto line = Decimate(times, values, kColumns).front();
    for (int c = 0; c < kColumns; ++c) {
        const auto inColumn = [&](double x) {
            // Time 49 gives 490 / 499, still column 0; time 50 gives 500 / 499, column 1.
            return std::min<long long>(static_cast<long long>(x * kColumns / 499), kColumns) ==
                   c;
        };
        // The start values lie far outside 0..100, so a column with no point shown keeps them and
        // fails the comparison.
        double lo = 1e9, hi = -1e9, shownLo = 1e9, shownHi = -1e9;
        for (std::size_t i = 0; i < times.size(); ++i) {
            if (inColumn(static_cast<double>(times[i]))) {
                lo = std::min(lo, values[i]);
                hi = std::max(hi, values[i]);
            }
        }
        for (const auto& p : line) {
            if (inColumn(p.x)) {
                shownLo = std::min(shownLo, p.y);
                shownHi = std::max(shownHi, p.y);
            }
        }
        EXPECT_EQ(shownLo, lo) << "column " << c;
        EXPECT_EQ(shownHi, hi) << "column " << c;
    }
}

TEST(DecimateColumns, BreaksTheLineAtAGapAndKeepsFewPointsWhole) {
    const std::vector<std::int64_t> times = {0, 1, 2, 50, 51};
    const std::vector<double> values = {1, 2, 3, 4, 5};
    // With 1000 columns over 51 ms each row has a column to itself, so no point is dropped. The
    // step from 2 to 50 is 48, above the gap of 10.
    const auto lines = Decimate(times, values, 1000, 10);
    ASSERT_EQ(lines.size(), 2u) << "no line across the gap";
    EXPECT_EQ(lines[0], (PlotLine{{0, 1}, {1, 2}, {2, 3}}));
    EXPECT_EQ(lines[1], (PlotLine{{50, 4}, {51, 5}}));
    // Time 2 falls in column 0 and time 50 in column 19, so empty columns lie between and the line
    // breaks.
    EXPECT_EQ(Decimate(times, values, 20, 10).size(), 2u) << "an empty column between";
    // Now time 2 is in column 0 and time 50 in column 1. No empty column separates them, so the
    // line goes on although the step exceeds the gap.
    EXPECT_EQ(Decimate(times, values, 2, 10).size(), 1u) << "a gap inside one column";
}

// The split found by galloping against a row-by-row reading of the same rule, over times that
// crowd into some columns, leave others empty and jump past the gap.
TEST(DecimateColumns, AgreesWithARowByRowReading) {
    // A fixed seed, so a failing round number can be run again with the same data.
    std::minstd_rand rng(5);
    for (int round = 0; round < 200; ++round) {
        const int rows = 1 + static_cast<int>(rng() % 400);
        std::vector<std::int64_t> times;
        std::vector<double> values;
        std::int64_t t = 0;
        for (int i = 0; i < rows; ++i) {
            const auto kind = rng() % 10;
            // Six steps in ten are 0..2 and crowd a column, even repeating a time; three are
            // 0..39, around the gap of 20; one is 200..499, well past it.
            t += kind < 6 ? rng() % 3 : kind < 9 ? rng() % 40 : 200 + rng() % 300;
            times.push_back(t);
            // Only seven different values, so ties for lowest and highest come up often.
            values.push_back(static_cast<double>(rng() % 7));
        }
        const int columns = 1 + static_cast<int>(rng() % 80);
        const std::int64_t gap = 20;
        // The view starts and ends inside the rows, so some fall before and after it.
        const DecimationRange r{0, times.size(), times.back() / 5, times.back() - times.back() / 7,
                                columns, gap};
        // At least 1, since a single row at time 0 gives a view of no length and would divide by
        // zero.
        const double span = static_cast<double>(std::max<std::int64_t>(1, r.toMs - r.fromMs));
        // Rows before the view collect in column -1 and those at or after its end in column
        // columns. The cast rounds toward zero, so a time less than one column's width before the
        // view still counts in column 0.
        const auto columnOf = [&](std::int64_t x) {
            return std::clamp(static_cast<long long>(static_cast<double>(x - r.fromMs) * columns /
                                                     span),
                              -1LL, static_cast<long long>(columns));
        };
        // Expected: for each line, the rows of each column in order.
        std::vector<std::map<long long, std::vector<std::size_t>>> expected(1);
        for (std::size_t i = 0; i < times.size(); ++i) {
            // Both conditions are needed: a long enough pause, and at least one whole column
            // between the two rows.
            if (i > 0 && times[i] - times[i - 1] > gap &&
                columnOf(times[i]) - columnOf(times[i - 1]) >= 2) {
                expected.emplace_back();
            }
            expected.back()[columnOf(times[i])].push_back(i);
        }
        const auto lines = DecimateColumns(times, values, r);
        // From extremes found column by column in any order, as threads find them: the same.
        const ColumnSplit split = SplitColumns(times, r);
        std::vector<ColumnExtremes> extremes(split.columnCount());
        // Runs from the last column to the first; k is unsigned, so it is tested before it is
        // lowered.
        for (std::size_t k = extremes.size(); k-- > 0;) {
            extremes[k] = ColumnExtremesOf(values, split, k);
        }
        ASSERT_EQ(DecimateColumns(times, values, split, extremes), lines) << "round " << round;
        ASSERT_EQ(lines.size(), expected.size()) << "round " << round;
        for (std::size_t l = 0; l < lines.size(); ++l) {
            PlotLine want;
            for (const auto& [column, inColumn] : expected[l]) {
                // The first of equal lowest and of equal highest.
                std::size_t lo = inColumn.front();
                std::size_t hi = inColumn.front();
                for (const std::size_t i : inColumn) {
                    // The strict comparison keeps the earlier row on a tie: of the values 3, 1, 1
                    // the second row is the lowest.
                    lo = values[i] < values[lo] ? i : lo;
                    hi = values[i] > values[hi] ? i : hi;
                }
                // Both ends, the one nearer to the point before first; in time order when a line
                // begins.
                std::vector<std::size_t> picks = {std::min(lo, hi), std::max(lo, hi)};
                // After a point at 5, picks of 1 and 6 are swapped, as 6 is only 1 away and 1 is 4
                // away. Equal distances keep time order.
                if (!want.empty() && std::abs(values[picks[1]] - want.back().y) <
                                         std::abs(values[picks[0]] - want.back().y)) {
                    std::swap(picks[0], picks[1]);
                }
                // When lo and hi are the same row, as in a column of one row or of equal values, a
                // second point would only repeat the first.
                for (std::size_t k = 0; k < (lo == hi ? 1u : 2u); ++k) {
                    want.push_back({static_cast<double>(times[picks[k]]), values[picks[k]]});
                }
            }
            ASSERT_EQ(lines[l], want) << "round " << round << " line " << l;
        }
    }
}

// Live rows: a split and lines brought up to date after each append equal those made afresh,
// whether the rows land in the last column, in new ones, after a gap or past the view's end.
TEST(DecimateColumns, UpdatedAfterAppendsEqualsMadeAfresh) {
    std::minstd_rand rng(9);
    for (int round = 0; round < 100; ++round) {
        std::vector<std::int64_t> times = {0};
        std::vector<double> values = {0};
        const std::int64_t viewEnd = 2000;
        // The row range is empty here; each pass below fills in its end, while the view and
        // columns stay fixed as an update requires.
        const DecimationRange view{0, 0, 0, viewEnd, 1 + static_cast<int>(rng() % 60), 30};
        ColumnSplit split;
        std::vector<PlotLine> lines;
        std::size_t incremental = 0;
        // Goes on 300 ms past the view, so later batches add rows that change nothing visible.
        while (times.back() < viewEnd + 300) {
            const auto batch = 1 + rng() % 4;
            for (unsigned long i = 0; i < batch; ++i) {
                const auto kind = rng() % 10;
                times.push_back(times.back() + (kind < 7 ? rng() % 5 : kind < 9 ? rng() % 60
                                                                                 : 100));
                values.push_back(static_cast<double>(rng() % 9));
            }
            DecimationRange r = view;
            // As the chart does: the rows in view and one beyond.
            r.end = std::min(times.size(),
                             static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(),
                                                                       viewEnd) -
                                                      times.begin()) +
                                 1);
            // A result above 0 means part of the old split was kept, and UpdateLines needs that
            // same number to know which lines to redo.
            const std::size_t changed = UpdateSplit(times, r, split);
            UpdateLines(times, values, split, changed, lines);
            incremental += changed > 0 ? 1 : 0;
            ASSERT_EQ(lines, DecimateColumns(times, values, r))
                << "round " << round << " after " << times.size() << " rows";
        }
        // Without this, an update that rebuilt everything on every call would pass the comparison
        // above.
        EXPECT_GT(incremental, 1u) << "rows were taken without starting afresh";
    }
}

} // namespace
} // namespace orvanta
