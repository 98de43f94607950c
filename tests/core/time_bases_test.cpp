/*
 * Checks the conversions between second or millisecond counts, calendar dates and UTC texts. Unix
 * counts start in 1970 and on-board counts in 2009, and both lead to the same date type. A fixed
 * clock makes the current time repeatable. The offset test changes the process-wide TZ variable
 * and restores it at the end.
 */
#include "core/time_bases.h"

#include "support/fake_clock.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace orvanta {
namespace {

using FixedClock = test::FakeClock;

TEST(TimeBases, UnixAndOnBoardSecondsToDates) {
    struct Case {
        bool onBoard;
        double seconds;
        const char* expected;
    };
    const Case cases[] = {
        {false, 1642712378, "2022-01-20 20:59:38"},
        {false, 0, "1970-01-01 00:00:00"},
        {false, 951782400, "2000-02-29 00:00:00"},
        {true, 0, "2009-01-01 00:00:00"},
        {true, 86400, "2009-01-02 00:00:00"},
        {true, 3600, "2009-01-01 01:00:00"},
        {true, 4294967295.0, "2145-02-07 06:28:15"},
    };
    for (const Case& c : cases) {
        const auto date = c.onBoard ? ObcSecondsToDate(c.seconds) : UnixSecondsToDate(c.seconds);
        ASSERT_TRUE(date.has_value()) << c.seconds;
        EXPECT_EQ(IsoDateTimeText(*date), c.expected) << c.seconds;
    }
}

TEST(TimeBases, DatesOutsideYears100To9999AreEmpty) {
    // 253402300799 is the last second of 9999, so one more is already empty. 1e300 and NaN fit no
    // integer type, so they have to be refused while still doubles.
    EXPECT_FALSE(UnixSecondsToDate(253402300800.0).has_value());
    EXPECT_TRUE(UnixSecondsToDate(253402300799.0).has_value());
    EXPECT_FALSE(UnixSecondsToDate(-1e12).has_value());
    EXPECT_FALSE(ObcSecondsToDate(1e300).has_value());
    EXPECT_FALSE(ObcSecondsToDate(std::numeric_limits<double>::quiet_NaN()).has_value());
}

TEST(TimeBases, UtcNowTextHasMillisecondsAndNoZone) {
    EXPECT_EQ(UtcNowText(FixedClock(1642712378125)), "2022-01-20 20:59:38.125");
    // Milliseconds are padded to three digits: 5 becomes .005.
    EXPECT_EQ(UtcNowText(FixedClock(1642712378005)), "2022-01-20 20:59:38.005");
    EXPECT_EQ(UtcNowText(FixedClock(1642723199999)), "2022-01-20 23:59:59.999");
    // The fraction is dropped, not rounded; rounding .999 up would give the next day.
    EXPECT_EQ(UtcNow(FixedClock(1642723199999)), (DateTime{2022, 1, 20, 23, 59, 59}));
}

TEST(TimeBases, UtcTextsAndMillisecondsRoundTrip) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> ms;
    };
    // Times before 1970 are negative, so the last millisecond of 1969 is -1. A fraction needs
    // exactly three digits here, and 2023-02-29 is refused because 2023 is no leap year.
    const Case cases[] = {
        {"2022-01-20 20:59:38.125", 1642712378125},
        {"2022-01-20 20:59:38", 1642712378000},
        {"2022-01-20 20:59:38.125 UTC", 1642712378125},
        {"1970-01-01 00:00:00.000", 0},
        {"1969-12-31 23:59:59.999", -1},
        {"2024-02-29 12:00:00.000", 1709208000000},
        {"0100-01-01 00:00:00.000", -59011459200000},
        {"9999-12-31 23:59:59.999", 253402300799999},
        {"2023-02-29 12:00:00.000", std::nullopt},
        {"2022-13-01 00:00:00", std::nullopt},
        {"2022-01-20 24:00:00", std::nullopt},
        {"2022-01-20 20:60:00", std::nullopt},
        {"2022-01-20 20:59:38.1", std::nullopt},
        {"2022-01-20 20:59:3x", std::nullopt},
        {"0099-12-31 23:59:59", std::nullopt},
        {"2022/01/20 20:59:38", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseUtcText(c.text), c.ms);
        // Texts of 23 characters or more carry milliseconds. Shorter ones would come back longer
        // than they went in, and a trailing UTC is cut off before comparing.
        if (c.ms && std::string_view(c.text).size() >= 23) {
            EXPECT_EQ(UtcText(*c.ms), std::string(c.text, 23));
        }
    }
}

TEST(TimeBases, OffsetComesFromTheTimeZone) {
    const char* old = std::getenv("TZ");
    // Copied before setenv, which may invalidate the pointer from getenv.
    const std::string saved = old ? old : "";
    struct Case {
        const char* tz;
        int minutes;
    };
    // POSIX zone strings need no zone database.
    for (const Case c : {Case{"UTC0", 0}, Case{"<+0530>-5:30", 330}, Case{"<-03>3", -180}}) {
        setenv("TZ", c.tz, 1);
        tzset();
        EXPECT_EQ(UtcOffsetMinutes(), c.minutes) << c.tz;
    }
    // An empty TZ is a setting of its own, so a variable that was absent is removed again.
    if (old) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

} // namespace
} // namespace orvanta
