// A series thinned to what a chart of a given width can show: per pixel column the first, the
// lowest, the highest and the last point, so a one-record spike survives at any zoom.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvanta {

struct PlotPoint {
    double x = 0; // UTC milliseconds
    double y = 0;
    friend bool operator==(const PlotPoint&, const PlotPoint&) = default;
};

// One unbroken line: the points of one pass, or of its part in view.
using PlotLine = std::vector<PlotPoint>;

struct DecimationRange {
    std::size_t first = 0; // rows first..end-1
    std::size_t end = 0;
    std::int64_t fromMs = 0; // the view, mapped onto columns
    std::int64_t toMs = 0;
    int columns = 1;
    // A line breaks where consecutive times are more than this apart and a column at least lies
    // between them: a gap narrower than that would show no break anyway, and the count of lines
    // stays below half the columns.
    std::int64_t gapMs = 0;
};

template <typename Times, typename Values>
std::vector<PlotLine> DecimateColumns(const Times& times, const Values& values,
                                      const DecimationRange& r) {
    std::vector<PlotLine> lines;
    if (r.first >= r.end) {
        return lines;
    }
    const double span = static_cast<double>(std::max<std::int64_t>(1, r.toMs - r.fromMs));
    const auto columnOf = [&](std::size_t i) {
        const double c = static_cast<double>(times[i] - r.fromMs) * r.columns / span;
        return std::clamp(static_cast<long long>(c), -1LL, static_cast<long long>(r.columns));
    };
    PlotLine line;
    // The rows of the column being gathered.
    std::size_t colFirst = r.first;
    std::size_t colMin = r.first;
    std::size_t colMax = r.first;
    long long column = columnOf(r.first);
    const auto flush = [&](std::size_t colLast) {
        std::size_t picks[4] = {colFirst, std::min(colMin, colMax), std::max(colMin, colMax),
                                colLast};
        std::size_t previous = static_cast<std::size_t>(-1);
        for (const std::size_t i : picks) {
            if (i != previous) {
                line.push_back({static_cast<double>(times[i]), values[i]});
                previous = i;
            }
        }
    };
    for (std::size_t i = r.first + 1; i < r.end; ++i) {
        const long long c = columnOf(i);
        const bool gap = times[i] - times[i - 1] > r.gapMs && c - column >= 2;
        if (gap || c != column) {
            flush(i - 1);
            if (gap) {
                lines.push_back(std::move(line));
                line.clear();
            }
            colFirst = colMin = colMax = i;
            column = c;
            continue;
        }
        if (values[i] < values[colMin]) {
            colMin = i;
        }
        if (values[i] > values[colMax]) {
            colMax = i;
        }
    }
    flush(r.end - 1);
    lines.push_back(std::move(line));
    return lines;
}

} // namespace orvanta
