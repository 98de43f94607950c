// A clock that reads what the test sets, moved on by step before each reading.
#pragma once

#include "core/time_bases.h"

#include <cstdint>

namespace orvanta::test {

// 2022-01-20 12:32:10.123 UTC
inline constexpr std::int64_t kNoon = 1642681930123;

class FakeClock final : public Clock {
public:
    explicit FakeClock(std::int64_t utcMs = kNoon) : ms(utcMs) {}
    std::int64_t utcMilliseconds() const override { return ms += step; }
    // Far from UTC, so a mix-up with local time shows in names and stamps.
    int utcOffsetMinutes() const override { return 600; }

    mutable std::int64_t ms;
    std::int64_t step = 0;
};

} // namespace orvanta::test
