// The same frame heard by several stations: kept once when its copies arrive close together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvanta {

inline constexpr std::int64_t kDefaultDuplicateWindowMs = 30 * 1000;

// times ascending. A row is merged into an earlier one when both hold the same content
// (same(a, b), called only for rows of equal key(row)) and it arrived at most windowMs after
// it. The earlier copy may itself be merged: a copy every 20 s is one frame however long it
// repeats. Gives the rows kept, in order.
template <typename Times, typename Key, typename Same>
std::vector<std::size_t> MergeDuplicates(const Times& times, const Key& key, const Same& same,
                                         std::int64_t windowMs) {
    std::vector<std::size_t> kept;
    const std::size_t n = times.size();
    kept.reserve(n);
    std::vector<std::uint64_t> keys(n);
    for (std::size_t i = 0; i < n; ++i) {
        keys[i] = key(i);
    }
    std::size_t windowStart = 0;
    for (std::size_t i = 0; i < n; ++i) {
        while (times[i] - times[windowStart] > windowMs) {
            ++windowStart;
        }
        bool merged = false;
        for (std::size_t j = i; j-- > windowStart;) {
            if (keys[j] == keys[i] && same(j, i)) {
                merged = true;
                break;
            }
        }
        if (!merged) {
            kept.push_back(i);
        }
    }
    return kept;
}

} // namespace orvanta
