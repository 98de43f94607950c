// The delays between tries of something that keeps failing: the first, then each twice the last,
// up to the longest, until a success starts the schedule again.
#pragma once

#include <algorithm>
#include <chrono>

namespace orvanta {

class BackOff {
public:
    using milliseconds = std::chrono::milliseconds;

    // A first delay of 0 would never grow, and a longest under the first would shorten it.
    constexpr BackOff(milliseconds first, milliseconds longest)
        : first_(std::max(first, milliseconds(1))), longest_(std::max(longest, first_)) {}

    // The first after a reset, else twice the last, at most the longest.
    constexpr milliseconds next() {
        // Halving the longest rather than doubling the last keeps a longest near the limit of
        // the type from overflowing.
        current_ = current_ < first_ ? first_ : current_ > longest_ / 2 ? longest_ : current_ * 2;
        return current_;
    }
    // A delay the other side asked for, at least the first so that asking for 0 cannot spin;
    // the next doubles from it.
    constexpr milliseconds follow(milliseconds asked) {
        current_ = std::max(asked, first_);
        return current_;
    }
    constexpr void reset() { current_ = milliseconds(0); }
    // The delay handed out last; 0 after a reset.
    constexpr milliseconds current() const { return current_; }

private:
    milliseconds first_;
    milliseconds longest_;
    milliseconds current_{0};
};

} // namespace orvanta
