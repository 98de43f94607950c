// The same frame heard by several stations: kept once when its copies arrive close together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvanta {

inline constexpr std::int64_t kDefaultDuplicateWindowMs = 30 * 1000;

// times ascending. A row is a copy of an earlier one when both hold the same content (same(a,
// b), called only for rows of equal key(row)) and it arrived at most windowMs after it. The
// earlier copy may itself be a copy: a copy every 20 s is one frame however long it repeats.
// Gives for each row the first row of its copies, its own index when it is the first.
template <typename Times, typename Key, typename Same>
std::vector<std::uint32_t> FirstCopies(const Times& times, const Key& key, const Same& same,
                                       std::int64_t windowMs) {
    const std::size_t n = times.size();
    std::vector<std::uint32_t> first(n);
    std::vector<std::uint64_t> keys(n);
    for (std::size_t i = 0; i < n; ++i) {
        keys[i] = key(i);
    }
    std::size_t windowStart = 0;
    for (std::size_t i = 0; i < n; ++i) {
        while (times[i] - times[windowStart] > windowMs) {
            ++windowStart;
        }
        first[i] = static_cast<std::uint32_t>(i);
        for (std::size_t j = i; j-- > windowStart;) {
            if (keys[j] == keys[i] && same(j, i)) {
                first[i] = first[j];
                break;
            }
        }
    }
    return first;
}

// The rows that are no copy, in order.
template <typename Times, typename Key, typename Same>
std::vector<std::size_t> MergeDuplicates(const Times& times, const Key& key, const Same& same,
                                         std::int64_t windowMs) {
    const std::vector<std::uint32_t> first = FirstCopies(times, key, same, windowMs);
    std::vector<std::size_t> kept;
    kept.reserve(first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        if (first[i] == i) {
            kept.push_back(i);
        }
    }
    return kept;
}

} // namespace orvanta
