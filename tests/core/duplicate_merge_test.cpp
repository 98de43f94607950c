/*
 * Checks that MergeDuplicates drops later copies of a row that follow closely in time and returns
 * the indexes of the rows it keeps. Every case runs with distinct keys and again with one key for
 * all, and both must agree.
 */
#include "core/duplicate_merge.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvanta {
namespace {

struct MergeCase {
    const char* behaviour;
    std::vector<std::int64_t> times; // seconds
    std::vector<int> contents;
    std::vector<std::size_t> kept;
};

std::vector<std::size_t> Merge(const MergeCase& c, bool collidingKeys) {
    std::vector<std::int64_t> ms;
    for (const auto t : c.times) {
        ms.push_back(t * 1000);
    }
    // With one key for all rows, only same() may tell contents apart.
    const auto key = [&](std::size_t i) {
        return collidingKeys ? 0u : static_cast<std::uint64_t>(c.contents[i]);
    };
    const auto same = [&](std::size_t a, std::size_t b) { return c.contents[a] == c.contents[b]; };
    return MergeDuplicates(ms, key, same, kDefaultDuplicateWindowMs);
}

// The window is measured from the latest copy, not from the kept one: at 0, 20, 40 and 60 s every
// step is 20 s, so the last row merges too. In the final case index 4 merges into index 2, six
// seconds earlier.
TEST(MergeDuplicates, KeepsAFrameOnceWithinTheWindow) {
    const MergeCase cases[] = {
        {"nothing to merge", {}, {}, {}},
        {"a copy 30 s later merges", {0, 30}, {1, 1}, {0}},
        {"a copy 31 s later is kept", {0, 31}, {1, 1}, {0, 1}},
        {"different frames at one time are both kept", {0, 0}, {1, 2}, {0, 1}},
        {"copies every 20 s chain into one", {0, 20, 40, 60}, {1, 1, 1, 1}, {0}},
        {"another frame between copies does not hide them", {0, 5, 10}, {1, 2, 1}, {0, 1}},
        {"stations heard two frames each", {0, 2, 3, 4, 9}, {1, 1, 2, 1, 2}, {0, 2}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Merge(c, false), c.kept) << c.behaviour;
        EXPECT_EQ(Merge(c, true), c.kept) << c.behaviour << ", keys colliding";
    }
}

} // namespace
} // namespace orvanta
