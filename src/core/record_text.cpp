#include "core/record_text.h"

#include "core/time_bases.h"
#include "core/value_text.h"

#include <clocale>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <string_view>

namespace orvanta {
namespace {

struct Flag {
    int bit;
    std::string_view set;
    std::string_view clear;
};

// Bit 7 comes first, so the entry at index i holds bit 7 - i. LinearTransponderText relies on this
// order.
constexpr Flag kFlags[] = {
    {7, "Allow to set to track mode ENABLED", "Allow to set to track mode DISABLED"},
    {6, "Photo download ENABLED", "Photo download DISABLED"},
    {5, "Delayed telemetry switch status ENABLED", "Delayed telemetry switch status DISABLED"},
    {4, "Test mode ENABLED", "Test mode DISABLED"},
    {3, "Linear transponder ON", "Linear transponder OFF"},
    {2, "OBDH time calibration ENABLED", "OBDH time calibration DISABLED"},
    {1, "Telemetry TX RF Power HIGH", "Telemetry TX RF Power LOW"},
    {0, "Program Control Mode ENABLED", "Program Control Mode DISABLED"},
};

// Takes the name that setlocale reports; names such as "C.UTF-8" count as plain too.
bool IsPlainLocale(const char* name) {
    if (name == nullptr) {
        return true;
    }
    const std::string_view n(name);
    return n == "C" || n == "POSIX" || n.starts_with("C.");
}

// Every field, the weekday and the day of the year too, for formats that name them.
std::tm FullTm(const DateTime& t) {
    constexpr std::int64_t kSecondsPerDay = 86400;
    const auto DaysOf = [&](const DateTime& d) {
        const std::int64_t s = UnixSecondsOf(d);
        // Rounds down, since division alone rounds towards zero: second -1 gives 0 with remainder
        // -1, and so day -1, the last day of 1969.
        return s / kSecondsPerDay - (s % kSecondsPerDay < 0 ? 1 : 0);
    };
    const std::int64_t days = DaysOf(t);
    const std::int64_t newYear = DaysOf(DateTime{t.year, 1, 1, 0, 0, 0});
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    // Adding 11 keeps the sum positive for days before 1970: day 0 gives 11 % 7 = 4, Thursday, and
    // day -1 gives 10 % 7 = 3, Wednesday.
    tm.tm_wday = static_cast<int>((days % 7 + 11) % 7); // 1970-01-01 was a Thursday
    tm.tm_yday = static_cast<int>(days - newYear);
    tm.tm_isdst = -1;
    return tm;
}

// Some locales' time format has no seconds (nb_NO: "kl. %H.%M"); two seconds apart it reads
// the same.
bool TimeShowsSeconds(std::tm tm) {
    char a[128];
    char b[128];
    // tm is the function's own copy, so the caller's seconds stay as they were.
    tm.tm_sec = 1;
    const std::size_t na = std::strftime(a, sizeof a, "%X", &tm);
    tm.tm_sec = 2;
    const std::size_t nb = std::strftime(b, sizeof b, "%X", &tm);
    return std::string_view(a, na) != std::string_view(b, nb);
}

std::string_view FlagText(const Flag& flag, int statusByte) {
    // The shift binds tighter than the mask: for status 8 and bit 3 it is (8 >> 3) & 1 = 1, which
    // picks the set text.
    return (statusByte >> flag.bit & 1) != 0 ? flag.set : flag.clear;
}

} // namespace

std::string StatusFlagsText(int statusByte) {
    std::string text;
    for (const Flag& flag : kFlags) {
        if (!text.empty()) {
            text += " | ";
        }
        text += FlagText(flag, statusByte);
    }
    return text;
}

std::string LinearTransponderText(int statusByte) {
    // Index 4 is the row of bit 3.
    return std::string(FlagText(kFlags[4], statusByte));
}

std::string HexValueText(double value) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    // The sign and the fraction are dropped: -10.7 becomes 10 and reads "&HA".
    auto n = static_cast<unsigned long long>(std::fabs(value));
    char buf[20];
    char* p = buf + sizeof buf;
    // Digits are written from the end of the buffer backwards, lowest first. The body runs at
    // least once, so 0 reads "&H0"; 64 bits need 16 digits at most, which fit in the 20 places.
    do {
        *--p = kDigits[n & 0xF];
        n >>= 4;
    } while (n != 0);
    return "&H" + std::string(p, buf + sizeof buf);
}

std::string LocaleDateTimeText(const DateTime& t) {
    // A null second argument only asks for the locale's name and changes nothing.
    if (IsPlainLocale(std::setlocale(LC_TIME, nullptr))) {
        std::string text = IsoDateTimeText(t);
        if (t.isMidnight()) {
            // Keeps the 10 characters of "yyyy-MM-dd".
            text.resize(10);
        }
        return text;
    }
    std::tm tm = FullTm(t);
    // When the locale's own time leaves out the seconds, a fixed 24-hour time takes its place, so
    // records seconds apart stay distinct.
    const char* format = t.isMidnight() ? "%x" : TimeShowsSeconds(tm) ? "%x %X" : "%x %H:%M:%S";
    char buf[256];
    const std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
    // strftime returns 0 when the text does not fit, which gives an empty string here.
    return std::string(buf, n);
}

std::string WidestChannelText(int channel, char decimalSeparator) {
    const ChannelInfo& row = Channel(channel);
    if (row.kind == ChannelKind::ObcDate) {
        // Month and weekday names differ in length: a day of every month and weekday, at a
        // time of two-digit hours before and after noon.
        std::string widest;
        for (int month = 1; month <= 12; ++month) {
            // Seven days in a row meet every weekday once, and 22..28 exist in each month.
            for (int day = 22; day <= 28; ++day) {
                for (const int hour : {11, 23}) {
                    const std::string text = LocaleDateTimeText({2022, month, day, hour, 58, 59});
                    // On equal length the first text found stays.
                    if (text.size() > widest.size()) {
                        widest = text;
                    }
                }
            }
        }
        return widest;
    }
    // Works on a copy, as the table row must keep its '.'.
    std::string text(row.widest);
    for (char& c : text) {
        if (c == '.') {
            c = decimalSeparator;
        }
    }
    return text;
}

std::string RecordChannelText(const TelemetryRecord& record, int channel, char decimalSeparator) {
    const ChannelInfo& row = Channel(channel);
    const double value = record.Value[static_cast<std::size_t>(channel)];
    switch (row.kind) {
    case ChannelKind::Status:
        return HexValueText(value);
    case ChannelKind::Text:
        // textSlot picks a pointer to member, which is then applied to this record.
        return record.*kChannelTexts[row.textSlot];
    case ChannelKind::ObcDate: {
        const auto date = ObcSecondsToDate(value);
        // A count that leads to no valid date shows as an empty box.
        return date ? LocaleDateTimeText(*date) : std::string();
    }
    case ChannelKind::Number:
        // Numbers leave the switch for the shared return below; the other kinds return inside it.
        break;
    }
    return ValueText(value, decimalSeparator);
}

RecordView MakeRecordView(const TelemetryRecord& record, char decimalSeparator) {
    RecordView view;
    for (int ch = 0; ch < kChannelCount; ++ch) {
        view.values[static_cast<std::size_t>(ch)] = RecordChannelText(record, ch, decimalSeparator);
    }
    // The record's own status byte, so the flags always belong to the record on view.
    const int status = static_cast<int>(record.Value[10]);
    view.statusFlags = StatusFlagsText(status);
    view.transponder = LinearTransponderText(status);
    view.obcLine = "OBC Timestamp: " + record.ObcTime;
    view.rxLine = "RX Timestamp: " + record.RxTime;
    return view;
}

} // namespace orvanta
