// UTC reception times, the on-board clock's epoch, and the computer's clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

// A calendar date with a time of day to the second, years 100..9999.
struct DateTime {
    int year = 2000;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;

    bool isMidnight() const { return hour == 0 && minute == 0 && second == 0; }
    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// The computer's clock, replaceable in tests.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t utcMilliseconds() const = 0;
    // Minutes to add to UTC to get local time, daylight saving included.
    virtual int utcOffsetMinutes() const = 0;
};

class SystemClock final : public Clock {
public:
    std::int64_t utcMilliseconds() const override;
    int utcOffsetMinutes() const override;
};

const Clock& DefaultClock();

int UtcOffsetMinutes(const Clock& clock = DefaultClock());
DateTime UtcNow(const Clock& clock = DefaultClock());
// "yyyy-MM-dd HH:nn:ss.mmm", 23 characters, no zone suffix.
std::string UtcNowText(const Clock& clock = DefaultClock());
// The same text of a UTC millisecond count since 1970.
std::string UtcText(std::int64_t utcMs);
// "yyyy-MM-ddTHH:mm:ss.mmmZ", ISO 8601 with the milliseconds always written.
std::string IsoUtcText(std::int64_t utcMs);

// "yyyy-MM-dd HH:nn:ss", optionally followed by ".mmm" (three digits), as UTC milliseconds
// since 1970; anything else after it is ignored. Empty when the text names no valid time of
// years 100..9999.
std::optional<std::int64_t> ParseUtcText(std::string_view text);

// Empty when the result leaves years 100..9999 or s is not a number.
std::optional<DateTime> UnixSecondsToDate(double s);
std::optional<DateTime> ObcSecondsToDate(double s);

// "yyyy-MM-dd HH:nn:ss"
std::string IsoDateTimeText(const DateTime& t);
// Appends "yyyy-MM-dd HH:nn:ss" to out.
void AppendIsoDateTime(std::string& out, const DateTime& t);

DateTime DateTimeFromUnixMilliseconds(std::int64_t ms);
// Whole seconds since 1970 of a UTC date and time.
std::int64_t UnixSecondsOf(const DateTime& t);

} // namespace orvanta
