/*
 * Checks the three rules by which an HTTP answer decides what happens next: the class of a status,
 * the growth of the back-off and the reading of Retry-After. They are called directly, without a
 * server or an event loop.
 */
#include "uplink/sids_sender.h"

#include "core/back_off.h"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

using namespace std::chrono_literals;

TEST(SidsSender, EachStatusHasItsAnswer) {
    struct Case {
        int status;
        SidsAnswer answer;
    };
    // The values sit at the borders of the ranges: 299 is still stored and 199 is not. 503 is
    // throttled like 429, apart from the other 5xx codes, and 0 stands for a try that got no
    // status.
    const Case cases[] = {
        {200, SidsAnswer::Stored},  {201, SidsAnswer::Stored},    {299, SidsAnswer::Stored},
        {400, SidsAnswer::Refused}, {429, SidsAnswer::Throttled}, {503, SidsAnswer::Throttled},
        {0, SidsAnswer::Failed},    {500, SidsAnswer::Failed},    {502, SidsAnswer::Failed},
        {504, SidsAnswer::Failed},  {599, SidsAnswer::Failed},    {199, SidsAnswer::Halted},
        {301, SidsAnswer::Halted},  {401, SidsAnswer::Halted},    {403, SidsAnswer::Halted},
        {404, SidsAnswer::Halted},  {407, SidsAnswer::Halted},    {413, SidsAnswer::Halted},
        {600, SidsAnswer::Halted},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClassifySidsAnswer(c.status), c.answer) << c.status;
    }
}

TEST(SidsSender, BackOffDoublesFromOneSecondToTenMinutes) {
    std::vector<milliseconds> delays;
    BackOff backOff{kFirstBackOff, kLongestBackOff};
    // The tenth delay is 512 s; doubling gives 1024 s, which is cut to 600 s and stays there.
    for (int i = 0; i < 12; ++i) {
        delays.push_back(backOff.next());
    }
    EXPECT_EQ(delays, (std::vector<milliseconds>{1s, 2s, 4s, 8s, 16s, 32s, 64s, 128s, 256s, 512s,
                                                 600s, 600s}));
}

TEST(SidsSender, RetryAfterIsSecondsOrAnHttpDate) {
    const QDateTime now = QDateTime::fromString("2026-01-15T08:00:00Z", Qt::ISODate);
    struct Case {
        const char* value;
        std::optional<milliseconds> delay;
    };
    // A delay is held between 0 and 600 s: 86400 is cut to 600, and a date an hour before now
    // gives 0. No value at all means that the text could not be used, which differs from a delay
    // of 0.
    const Case cases[] = {
        {"7", 7s},
        {" 120 ", 120s},
        {"0", 0s},
        {"86400", 600s},
        {"Thu, 15 Jan 2026 08:00:30 GMT", 30s},
        {"Thu, 15 Jan 2026 07:00:00 GMT", 0s},
        {"-5", std::nullopt},
        {"soon", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RetryAfterDelay(c.value, now), c.delay) << c.value;
    }
}

} // namespace
} // namespace orvanta
