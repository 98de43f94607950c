/*
 * Drives a BackOff schedule through tables of steps and checks the delay each step gives. A
 * schedule is built from a first and a longest delay; next doubles, follow takes a delay asked
 * from outside, and reset starts over. Every case uses a fresh schedule, and its steps depend on
 * the ones before them.
 */
#include "core/back_off.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvanta {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// One thing a user does to the schedule, and the delay it should give.
struct Step {
    // For a Reset the delay is what current() must give afterwards; asked matters to Follow alone.
    enum class Kind { Next, Follow, Reset } kind;
    milliseconds delay;
    milliseconds asked{0};
};

Step Next(milliseconds delay) {
    return {Step::Kind::Next, delay};
}
// The arguments read as asked, then waited, the reverse of the order of the fields.
Step Follow(milliseconds asked, milliseconds delay) {
    return {Step::Kind::Follow, delay, asked};
}
Step Reset() {
    return {Step::Kind::Reset, 0ms};
}

struct BackOffCase {
    const char* behaviour;
    milliseconds first;
    milliseconds longest;
    std::vector<Step> steps;
};

TEST(BackOff, FirstThenDoublingUpToTheLongest) {
    // The case at this limit needs care: a third of it doubles once, but doubling again would
    // exceed the type, so the schedule must settle on the longest without computing that product.
    constexpr milliseconds kMax = milliseconds::max();
    const BackOffCase cases[] = {
        {"1 s doubling, held at a longest of 60 s",
         1s,
         60s,
         {Next(1s), Next(2s), Next(4s), Next(8s), Next(16s), Next(32s), Next(60s), Next(60s)}},
        {"a longest that is a doubling of the first is reached exactly",
         10ms,
         40ms,
         {Next(10ms), Next(20ms), Next(40ms), Next(40ms)}},
        {"a longest between two doublings cuts the last one short",
         3ms,
         5ms,
         {Next(3ms), Next(5ms), Next(5ms)}},
        {"reset starts again at the first, wherever the schedule was",
         1s,
         600s,
         {Next(1s), Next(2s), Next(4s), Reset(), Next(1s), Next(2s)}},
        {"a reset before any delay changes nothing", 1s, 60s, {Reset(), Next(1s)}},
        {"a first of 0 is 1 ms, so the delays still grow",
         0ms,
         8ms,
         {Next(1ms), Next(2ms), Next(4ms), Next(8ms), Next(8ms)}},
        {"a negative first is 1 ms", -5ms, 4ms, {Next(1ms), Next(2ms)}},
        {"a longest under the first is the first", 5s, 1s, {Next(5s), Next(5s)}},
        {"a longest at the limit of the type does not overflow",
         kMax / 3,
         kMax,
         {Next(kMax / 3), Next(kMax / 3 * 2), Next(kMax), Next(kMax)}},
        {"an asked delay is waited, and the next doubles from it",
         1s,
         600s,
         {Next(1s), Follow(7s, 7s), Next(14s), Next(28s)}},
        {"an asked delay under the first waits the first",
         1s,
         600s,
         {Follow(0ms, 1s), Follow(0ms, 1s), Next(2s)}},
        {"an asked delay past the longest is waited, and the next is the longest",
         1s,
         60s,
         {Follow(120s, 120s), Next(60s)}},
        {"reset after an asked delay starts at the first",
         1s,
         60s,
         {Follow(30s, 30s), Reset(), Next(1s)}},
    };
    // Follow sets the point the doubling goes on from: after an asked 7 s come 14 and 28 s. Asking
    // for 0 twice waits the first of 1 s both times, and only the following next gives 2 s.
    for (const BackOffCase& c : cases) {
        BackOff backOff(c.first, c.longest);
        EXPECT_EQ(backOff.current(), 0ms) << c.behaviour << ": before any delay";
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            switch (step.kind) {
            case Step::Kind::Next:
                EXPECT_EQ(backOff.next(), step.delay) << c.behaviour << ", step " << i;
                break;
            case Step::Kind::Follow:
                EXPECT_EQ(backOff.follow(step.asked), step.delay) << c.behaviour << ", step " << i;
                break;
            case Step::Kind::Reset:
                backOff.reset();
                break;
            }
            // The current delay is checked after every step, so it must equal the last delay
            // given, or 0 after a reset.
            EXPECT_EQ(backOff.current(), step.delay) << c.behaviour << ", current after step " << i;
        }
    }
}

} // namespace
} // namespace orvanta
