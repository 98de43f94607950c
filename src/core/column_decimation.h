// A series thinned to what a chart of a given width can show: per pixel column the lowest and
// the highest point, so a one-record spike survives at any zoom. The first and last point of a
// column lie on that vertical segment, so they would add nothing a screen can show. The columns
// are found once per view and shared by every series drawn over it.
#pragma once

#include <algorithm>
#include <cmath>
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
    friend bool operator==(const DecimationRange&, const DecimationRange&) = default;
};

// The columns of a view that hold rows. Rows before the view fall into column -1 and rows after
// it into column `columns`, so lines run on to the frame.
struct ColumnSplit {
    DecimationRange range; // what it was made for
    // Held column k has rows starts[k]..starts[k+1]-1; one entry more than held columns.
    std::vector<std::size_t> starts;
    // Whether a new line begins at held column k; the first always does.
    std::vector<bool> lineStarts;
    std::size_t columnCount() const { return starts.empty() ? 0 : starts.size() - 1; }
};

// The rows of a held column's lowest and highest value.
struct ColumnExtremes {
    std::size_t lo = 0;
    std::size_t hi = 0;
};

template <typename Values>
ColumnExtremes ColumnExtremesOf(const Values& values, const ColumnSplit& split, std::size_t k) {
    const std::size_t a = split.starts[k];
    const std::size_t b = split.starts[k + 1];
    // Extremes kept in registers: comparing against values[lo] would load on every row.
    std::size_t lo = a;
    std::size_t hi = a;
    double low = values[a];
    double high = low;
    for (std::size_t i = a + 1; i < b; ++i) {
        const double v = values[i];
        if (v < low) {
            low = v;
            lo = i;
        }
        if (v > high) {
            high = v;
            hi = i;
        }
    }
    return {lo, hi};
}

namespace detail {

inline long long ColumnOf(const DecimationRange& r, std::int64_t t) {
    const double span = static_cast<double>(std::max<std::int64_t>(1, r.toMs - r.fromMs));
    const double c = static_cast<double>(t - r.fromMs) * r.columns / span;
    return std::clamp(static_cast<long long>(c), -1LL, static_cast<long long>(r.columns));
}

// Splits the rows from the start of the last held column to r.end; split holds no end entry.
template <typename Times>
void SplitFromLastColumn(const Times& times, const DecimationRange& r, ColumnSplit& split) {
    std::size_t row = split.starts.back();
    long long column = ColumnOf(r, times[row]);
    while (true) {
        // The column's end by galloping then bisecting: a column may hold one row or most.
        std::size_t lo = row + 1; // first row not known to be in the column
        std::size_t step = 1;
        std::size_t hi = lo;
        while (hi < r.end && ColumnOf(r, times[hi]) == column) {
            lo = hi + 1;
            hi = std::min(r.end, hi + step);
            step *= 2;
        }
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (ColumnOf(r, times[mid]) == column) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        if (lo >= r.end) {
            break;
        }
        const std::int64_t next = times[lo];
        const long long nextColumn = ColumnOf(r, next);
        split.lineStarts.push_back(nextColumn - column >= 2 && next - times[lo - 1] > r.gapMs);
        split.starts.push_back(lo);
        row = lo;
        column = nextColumn;
    }
    split.starts.push_back(r.end);
}

template <typename Times, typename Values>
void AddColumn(const Times& times, const Values& values, const ColumnSplit& split, std::size_t k,
               ColumnExtremes extremes, std::vector<PlotLine>& lines) {
    if (split.lineStarts[k] || lines.empty()) {
        lines.emplace_back();
    }
    const auto [lo, hi] = extremes;
    PlotLine& line = lines.back();
    const auto add = [&](std::size_t i) {
        line.push_back({static_cast<double>(times[i]), values[i]});
    };
    if (lo == hi) {
        add(lo);
        return;
    }
    // The order of a column's two points cannot be seen within its pixel; entered at the end
    // nearer to the point before, the join from the column before stays short, and noise paints
    // a third fewer pixels than in time order. Time order decides when neither end is nearer.
    bool highFirst = hi < lo;
    if (!line.empty()) {
        const double toHigh = std::abs(values[hi] - line.back().y);
        const double toLow = std::abs(values[lo] - line.back().y);
        if (toHigh != toLow) {
            highFirst = toHigh < toLow;
        }
    }
    add(highFirst ? hi : lo);
    add(highFirst ? lo : hi);
}

template <typename Times, typename Values>
void AddColumn(const Times& times, const Values& values, const ColumnSplit& split, std::size_t k,
               std::vector<PlotLine>& lines) {
    AddColumn(times, values, split, k, ColumnExtremesOf(values, split, k), lines);
}

} // namespace detail

template <typename Times>
ColumnSplit SplitColumns(const Times& times, const DecimationRange& r) {
    ColumnSplit split;
    split.range = r;
    if (r.first < r.end) {
        split.starts.push_back(r.first);
        split.lineStarts.push_back(true);
        detail::SplitFromLastColumn(times, r, split);
    }
    return split;
}

// Brings split to r. When it was made for the same view over fewer rows, as before live rows
// were appended, only its last held column is gone over again; the rows it covered must not have
// changed. Returns the first held column that may differ from before.
template <typename Times>
std::size_t UpdateSplit(const Times& times, const DecimationRange& r, ColumnSplit& split) {
    DecimationRange before = split.range;
    before.end = r.end;
    if (split.columnCount() == 0 || before != r || r.end < split.range.end) {
        split = SplitColumns(times, r);
        return 0;
    }
    if (r.end == split.range.end) {
        return split.columnCount();
    }
    split.range = r;
    split.starts.pop_back();
    const std::size_t changed = split.starts.size() - 1;
    detail::SplitFromLastColumn(times, r, split);
    return changed;
}

// The lines of one series over a split of its times.
template <typename Times, typename Values>
std::vector<PlotLine> DecimateColumns(const Times& times, const Values& values,
                                      const ColumnSplit& split) {
    std::vector<PlotLine> lines;
    for (std::size_t k = 0; k < split.columnCount(); ++k) {
        detail::AddColumn(times, values, split, k, lines);
    }
    return lines;
}

// The same from every held column's extremes, found beforehand: finding them is the costly
// part, which threads can share out by columns.
template <typename Times, typename Values>
std::vector<PlotLine> DecimateColumns(const Times& times, const Values& values,
                                      const ColumnSplit& split,
                                      const std::vector<ColumnExtremes>& extremes) {
    std::vector<PlotLine> lines;
    for (std::size_t k = 0; k < split.columnCount(); ++k) {
        detail::AddColumn(times, values, split, k, extremes[k], lines);
    }
    return lines;
}

template <typename Times, typename Values>
std::vector<PlotLine> DecimateColumns(const Times& times, const Values& values,
                                      const DecimationRange& r) {
    return DecimateColumns(times, values, SplitColumns(times, r));
}

// Brings lines, made over the split before UpdateSplit returned `changed`, to the split now.
template <typename Times, typename Values>
void UpdateLines(const Times& times, const Values& values, const ColumnSplit& split,
                 std::size_t changed, std::vector<PlotLine>& lines) {
    if (changed == 0 || lines.empty()) {
        lines = DecimateColumns(times, values, split);
        return;
    }
    if (changed >= split.columnCount()) {
        return;
    }
    // The changed column was the last one: its points end the last line.
    const auto cut = static_cast<double>(times[split.starts[changed]]);
    PlotLine& last = lines.back();
    while (!last.empty() && last.back().x >= cut) {
        last.pop_back();
    }
    if (last.empty()) {
        lines.pop_back();
    }
    for (std::size_t k = changed; k < split.columnCount(); ++k) {
        detail::AddColumn(times, values, split, k, lines);
    }
}

} // namespace orvanta
