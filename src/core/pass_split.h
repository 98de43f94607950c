// Records cut into passes where the reception times leave a gap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvanta {

inline constexpr std::int64_t kDefaultPassGapMs = 20 * 60 * 1000;

// Rows first..last, both included.
struct Pass {
    std::size_t first = 0;
    std::size_t last = 0;
    friend bool operator==(const Pass&, const Pass&) = default;
};

// times ascending, indexable by position; a new pass starts where the step from one time to the
// next is more than gapMs, so a step of exactly gapMs stays in the pass.
template <typename Times> std::vector<Pass> SplitPasses(const Times& times, std::int64_t gapMs) {
    std::vector<Pass> passes;
    const std::size_t n = times.size();
    if (n == 0) {
        return passes;
    }
    Pass pass;
    for (std::size_t i = 1; i < n; ++i) {
        if (times[i] - times[i - 1] > gapMs) {
            pass.last = i - 1;
            passes.push_back(pass);
            pass.first = i;
        }
    }
    pass.last = n - 1;
    passes.push_back(pass);
    return passes;
}

} // namespace orvanta
