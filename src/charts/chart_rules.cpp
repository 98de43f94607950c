/*
 * Looks up which channels are charted together and turns row counts, value ranges and reception
 * times into axis spacing and label text. The functions keep no state, so each result depends on
 * the arguments and the channel table alone. The spacing functions work as a pair: a 0 from the
 * first leaves the choice to the second, which needs the plot width.
 */
#include "charts/chart_rules.h"

#include "core/channel_table.h"
#include "core/value_text.h"

#include <algorithm>
#include <cmath>

namespace orvanta {

std::vector<int> ComparisonGroupOf(int channel) {
    if (channel < 0 || channel >= kChannelCount) {
        return {};
    }
    const int group = kChannels[static_cast<std::size_t>(channel)].group;
    std::vector<int> members;
    // A negative group number marks a channel that belongs to no group.
    if (group < 0) {
        return members;
    }
    for (const ChannelInfo& row : kChannels) {
        if (row.group == group) {
            members.push_back(row.number);
        }
    }
    return members;
}

int CategorySpacing(int rows) {
    if (rows <= 100) {
        return 0;
    }
    // Exact in integers: rows / 50 = whole + rest / 50, and a half is rest == 25.
    const int whole = rows / 50;
    const int rest = rows % 50;
    // 125 rows give 2 and rest 25, and the even 2 stays; 175 rows give 3 and rest 25, which goes
    // up to 4.
    if (rest > 25 || (rest == 25 && whole % 2 != 0)) {
        return whole + 1;
    }
    return whole;
}

int AutomaticLabelStep(int rows, double plotWidthPx, double labelPitchPx) {
    static constexpr int kSteps[] = {1, 2, 5, 10, 20, 25, 50, 100};
    for (int step : kSteps) {
        // Rounded up, since a last partial step still carries a label: 30 rows at step 5 and 60 px
        // take 6 labels, 360 px.
        const int labels = (rows + step - 1) / step;
        if (labels * labelPitchPx <= plotWidthPx) {
            return step;
        }
    }
    return kSteps[std::size(kSteps) - 1];
}

ValueRange RoundValueRange(double lo, double hi) {
    // The finest step of the 1-2-5 series that spans lo..hi in at most six intervals.
    double decade = std::pow(10.0, std::floor(std::log10((hi - lo) / 6.0)));
    for (int tries = 0; tries < 40; ++tries, decade *= 10.0) {
        for (double m : {1.0, 2.0, 5.0}) {
            const double step = m * decade;
            const double first = std::floor(lo / step);
            const double last = std::ceil(hi / step);
            // Rounding both ends outward can add intervals, so the count is tested after it. For
            // 0.3 to 2.2, steps 0.1 and 0.2 need 19 and 10 intervals; 0.5 needs 5, giving 0 to 2.5
            // with 6 ticks and 1 decimal.
            if (last - first <= 6.0) {
                // The small addend keeps a logarithm that lands just under a whole number from
                // costing an extra decimal.
                const int decimals =
                    std::max(0, static_cast<int>(-std::floor(std::log10(decade) + 1e-9)));
                return {first * step, last * step, static_cast<int>(last - first) + 1, decimals};
            }
        }
    }
    return {lo, hi, 2};
}

std::string RowLabel(std::string_view rxTime) {
    if (rxTime.size() < 12) {
        return {};
    }
    return std::string(rxTime.substr(11, 8));
}

std::string DateLabel(std::string_view rxTime) {
    return std::string(rxTime.substr(0, 10));
}

std::string PointDescription(int record, std::string_view rxTime, int channel, double value,
                             char decimalSeparator) {
    std::string text = "Record " + std::to_string(record) + "\n";
    text += rxTime;
    text += "\n";
    text += ChannelCaption(channel);
    text += ": ";
    AppendValueText(text, value, decimalSeparator);
    const std::string_view unit = ChannelUnit(channel);
    if (!unit.empty()) {
        text += " ";
        text += unit;
    }
    return text;
}

} // namespace orvanta
