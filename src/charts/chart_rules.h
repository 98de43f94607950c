// The rules of the channel charts that need no window: comparison groups, category-axis
// spacing, row labels and the text that describes one charted point.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

// The channels of the comparison group of a channel, in series order (the lower number
// first, whichever member was chosen); empty for a channel of no group.
std::vector<int> ComparisonGroupOf(int channel);

// Label and tick spacing D of a category axis over the given number of rows: 0 (automatic) up
// to 100 rows, else rows / 50 rounded to the nearest integer, halves to even, so that the axis
// carries about 50 labels.
int CategorySpacing(int rows);

// The spacing to use where CategorySpacing leaves it automatic: the smallest of 1, 2, 5, 10,
// 20, 25, 50, 100 that keeps one label every that many rows within the plot width, each label
// taking labelPitchPx.
int AutomaticLabelStep(int rows, double plotWidthPx, double labelPitchPx);

// A value-axis range around lo..hi (finite, lo < hi) that starts and ends on ticks of a round
// step (1, 2 or 5 times a power of ten), with at most six intervals.
struct ValueRange {
    double lo;
    double hi;
    int ticks;
    // Digits after the separator that the step between ticks needs: 0 for 2, 1 for 0.5.
    int decimals = 0;
};
ValueRange RoundValueRange(double lo, double hi);

// Characters 12..19 (counted from 1) of a reception time, the time of day of
// "yyyy-MM-dd HH:nn:ss"; a shorter text gives what it has from character 12 on.
std::string RowLabel(std::string_view rxTime);

// Characters 1..10 of a reception time, the date of "yyyy-MM-dd HH:nn:ss"; a shorter text
// gives what it has.
std::string DateLabel(std::string_view rxTime);

// "Record n", the reception time, and caption: value with unit, one per line.
std::string PointDescription(int record, std::string_view rxTime, int channel, double value,
                             char decimalSeparator);

} // namespace orvanta
