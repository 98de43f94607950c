/*
 * Converts between counts of seconds or milliseconds and calendar dates, and writes and reads the
 * fixed-width text form. Everything meets in the Unix second count: the on-board clock's seconds
 * are shifted onto it, and date arithmetic runs on whole days from there. Counts before 1970 are
 * negative, so divisions are corrected to round down. Seconds given as double are range-checked
 * before conversion, while the integer paths rely on their callers for the range.
 */
#include "core/time_bases.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace orvanta {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// 2009-01-01 00:00:00, the on-board clock's epoch, in Unix seconds.
constexpr double kObcEpochUnixSeconds = 1230768000.0;
// 0100-01-01 00:00:00 and 9999-12-31 23:59:59 in Unix seconds.
constexpr double kFirstSecond = -59011459200.0;
constexpr double kLastSecond = 253402300799.0;

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's algorithm).
void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
    // Moves day 0 to 0000-03-01. With years that start in March, the leap day is the last day of
    // the year and needs no special case.
    z += 719468;
    // An era is 400 years, 146097 days. The subtraction makes the division round down for negative
    // z, so doe stays in 0..146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365. For 1970-01-01, doe is 135080: (135080 - 92
    // + 3 - 0) / 365 = 369, the year within era 4.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March = 0, and five of them in a row from there have 153 days. Day 306 of
    // the year gives mp = 10, which is January, day 1.
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February close a March-based year, so the calendar year is one higher: 369 +
    // 1600 + 1 = 1970.
    y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0));
}

// The inverse: days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(int year, int month, int day) {
    // January and February count with the year before, matching the March start above.
    const std::int64_t y = year - (month <= 2 ? 1 : 0);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Turns March..February into 0..11, then into the days before that month: January is 10, and
    // (153 * 10 + 2) / 5 = 306.
    const unsigned doy = static_cast<unsigned>((153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1);
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2000 is a leap year, 1900 is not. The month must already be in 1..12, as it indexes the
    // table.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// The number in text[from, from + width), or -1 when one of them is no digit.
int Digits(std::string_view text, std::size_t from, std::size_t width) {
    // Does not check the length: the caller must make sure that from + width lies within text.
    int value = 0;
    for (std::size_t i = from; i < from + width; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

DateTime FromUnixSeconds(std::int64_t s) {
    std::int64_t days = s / kSecondsPerDay;
    std::int64_t rest = s % kSecondsPerDay;
    // The remainder takes the sign of s. For s = -1 it becomes 86399 and the day -1, which is
    // 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    DateTime t;
    CivilFromDays(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    return t;
}

std::optional<DateTime> FromSecondsChecked(double unixSeconds) {
    // Tested before the cast, because converting a double that does not fit the integer type is
    // undefined.
    if (!std::isfinite(unixSeconds) || unixSeconds < kFirstSecond || unixSeconds > kLastSecond) {
        return std::nullopt;
    }
    // Rounds down on both sides of 1970: 1.9 gives 1 and -0.5 gives -1.
    return FromUnixSeconds(static_cast<std::int64_t>(std::floor(unixSeconds)));
}

void AppendDigits(std::string& out, int value, int width) {
    // Width may be 8 at most and value must not be negative. Short values get leading zeros, 7 in
    // width 2 being "07"; longer ones keep only their last digits.
    char buf[8];
    for (int i = width - 1; i >= 0; --i) {
        buf[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(buf, static_cast<std::size_t>(width));
}

} // namespace

std::int64_t SystemClock::utcMilliseconds() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int SystemClock::utcOffsetMinutes() const {
    // Asked afresh each time, so a change of daylight saving is seen at once.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_gmtoff is in seconds east of UTC, daylight saving included: 19800 gives 330.
    return static_cast<int>(local.tm_gmtoff / 60);
}

const Clock& DefaultClock() {
    // Built on first use and kept until the program ends, so the returned reference can serve as a
    // default argument.
    static const SystemClock clock;
    return clock;
}

int UtcOffsetMinutes(const Clock& clock) { return clock.utcOffsetMinutes(); }

DateTime UtcNow(const Clock& clock) { return DateTimeFromUnixMilliseconds(clock.utcMilliseconds()); }

std::string UtcNowText(const Clock& clock) { return UtcText(clock.utcMilliseconds()); }

std::string UtcText(std::int64_t ms) {
    std::string text;
    text.reserve(23);
    AppendIsoDateTime(text, DateTimeFromUnixMilliseconds(ms));
    text += '.';
    std::int64_t fraction = ms % 1000;
    // Must agree with the date part, which rounds down: -1 ms gives 999 after second 23:59:59.
    if (fraction < 0) {
        fraction += 1000;
    }
    AppendDigits(text, static_cast<int>(fraction), 3);
    return text;
}

std::string IsoUtcText(std::int64_t utcMs) {
    std::string text = UtcText(utcMs);
    // Position 10 is the space between date and time.
    text[10] = 'T';
    text += 'Z';
    return text;
}

std::optional<std::int64_t> ParseUtcText(std::string_view text) {
    constexpr std::size_t kLength = 19;
    // The length is tested first, so the fixed positions read here and below exist.
    if (text.size() < kLength || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
        text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    DateTime t;
    t.year = Digits(text, 0, 4);
    t.month = Digits(text, 5, 2);
    t.day = Digits(text, 8, 2);
    t.hour = Digits(text, 11, 2);
    t.minute = Digits(text, 14, 2);
    t.second = Digits(text, 17, 2);
    // Digits reports a non-digit as -1, which falls below every lower bound here. The month is
    // tested before DaysInMonth uses it.
    if (t.year < 100 || t.month < 1 || t.month > 12 || t.day < 1 ||
        t.day > DaysInMonth(t.year, t.month) || t.hour < 0 || t.hour > 23 || t.minute < 0 ||
        t.minute > 59 || t.second < 0 || t.second > 59) {
        return std::nullopt;
    }
    int millis = 0;
    if (text.size() > kLength && text[kLength] == '.') {
        // After a dot three digits are required: ".5" is refused, ".1234" reads as 123 and the
        // rest is ignored.
        millis = text.size() >= kLength + 4 ? Digits(text, kLength + 1, 3) : -1;
        if (millis < 0) {
            return std::nullopt;
        }
    }
    // Milliseconds count forward from the second even before 1970: second -1 with 999 gives -1.
    return UnixSecondsOf(t) * 1000 + millis;
}

std::int64_t UnixSecondsOf(const DateTime& t) {
    // The day count is 64 bits wide, so the product does not overflow for years 100..9999.
    return DaysFromCivil(t.year, t.month, t.day) * kSecondsPerDay + t.hour * 3600 +
           t.minute * 60 + t.second;
}

std::optional<DateTime> UnixSecondsToDate(double s) { return FromSecondsChecked(s); }

std::optional<DateTime> ObcSecondsToDate(double s) {
    // Second 0 of the on-board clock gives 2009-01-01 00:00:00.
    return FromSecondsChecked(s + kObcEpochUnixSeconds);
}

void AppendIsoDateTime(std::string& out, const DateTime& t) {
    AppendDigits(out, t.year, 4);
    out += '-';
    AppendDigits(out, t.month, 2);
    out += '-';
    AppendDigits(out, t.day, 2);
    out += ' ';
    AppendDigits(out, t.hour, 2);
    out += ':';
    AppendDigits(out, t.minute, 2);
    out += ':';
    AppendDigits(out, t.second, 2);
}

std::string IsoDateTimeText(const DateTime& t) {
    std::string out;
    out.reserve(19);
    AppendIsoDateTime(out, t);
    return out;
}

DateTime DateTimeFromUnixMilliseconds(std::int64_t ms) {
    std::int64_t s = ms / 1000;
    // -1 ms divides to second 0, but belongs to second -1.
    if (ms % 1000 < 0) {
        --s;
    }
    return FromUnixSeconds(s);
}

} // namespace orvanta
