// Records cut into receptions where the reception times leave a gap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvanta {

inline constexpr std::int64_t kDefaultGapMs = 20 * 60 * 1000;

// Rows first..last, both included.
struct Reception {
    std::size_t first = 0;
    std::size_t last = 0;
    friend bool operator==(const Reception&, const Reception&) = default;
};

// times ascending, indexable by position; a new reception starts where the step from one time to the
// next is more than gapMs, so a step of exactly gapMs stays in the reception.
template <typename Times> std::vector<Reception> SplitAtGaps(const Times& times, std::int64_t gapMs) {
    std::vector<Reception> receptions;
    const std::size_t n = times.size();
    if (n == 0) {
        return receptions;
    }
    Reception reception;
    for (std::size_t i = 1; i < n; ++i) {
        if (times[i] - times[i - 1] > gapMs) {
            reception.last = i - 1;
            receptions.push_back(reception);
            reception.first = i;
        }
    }
    reception.last = n - 1;
    receptions.push_back(reception);
    return receptions;
}

} // namespace orvanta
