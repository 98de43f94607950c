#include "intake/kiss_log.h"

#include "core/time_bases.h"
#include "intake/kiss.h"

#include <algorithm>

namespace orvanta {
namespace {

// Command byte and an eight-byte count.
constexpr std::size_t kNumericTimestampLength = 9;
constexpr std::size_t kTimestampTextLength = 27;

bool ReadNumericTimestamp(std::span<const std::uint8_t> frame, ReceptionTime& rx) {
    std::uint64_t ms = 0;
    for (std::size_t i = 1; i < kNumericTimestampLength; ++i) {
        ms = ms << 8 | frame[i];
    }
    if (!UnixSecondsToDate(static_cast<double>(ms / 1000))) {
        // A count beyond year 9999 names no time.
        return false;
    }
    rx.text = TimestampText(static_cast<std::int64_t>(ms));
    rx.utcMs = static_cast<std::int64_t>(ms);
    return true;
}

bool ReadTextTimestamp(std::span<const std::uint8_t> frame, ReceptionTime& rx) {
    const std::string_view text(reinterpret_cast<const char*>(frame.data()), frame.size());
    const std::size_t utc = text.find("UTC");
    // The 24 characters before "UTC" are the time, so "UTC" stands at offset 24 or later.
    if (utc == std::string_view::npos || utc < 24) {
        return false;
    }
    // Assigned in place: a log has a timestamp record before nearly every frame.
    rx.text.assign(text.substr(utc - 24, kTimestampTextLength));
    rx.utcMs = ParseUtcText(rx.text);
    return true;
}

} // namespace

std::array<std::uint8_t, kTimestampRecordLength> TimestampRecord(std::string_view stamp27) {
    std::array<std::uint8_t, kTimestampRecordLength> record{};
    record.fill(' ');
    record.front() = kFend;
    record[1] = kTimestampCommand;
    // The stamp holds digits, '-', ':', '.', blanks and "UTC" only, so it needs no escaping.
    std::copy_n(stamp27.begin(), std::min<std::size_t>(stamp27.size(), 27), record.begin() + 2);
    record.back() = kFend;
    return record;
}

std::array<std::uint8_t, kTimestampRecordLength> TimestampRecord(std::int64_t utcMs) {
    return TimestampRecord(TimestampText(utcMs));
}

std::string TimestampText(std::int64_t utcMs) { return UtcText(utcMs) + " UTC"; }

bool WriteKissTimestamp(QIODevice& log, std::int64_t utcMs) {
    const auto record = TimestampRecord(utcMs);
    return log.write(reinterpret_cast<const char*>(record.data()), record.size()) ==
           static_cast<qint64>(record.size());
}

bool ReadKissTimestamp(std::span<const std::uint8_t> frame, ReceptionTime& rx) {
    if (frame.size() == kNumericTimestampLength) {
        return ReadNumericTimestamp(frame, rx);
    }
    return ReadTextTimestamp(frame, rx);
}

std::string DayLogFileName(std::int64_t utcMs) { return UtcText(utcMs).substr(0, 10) + "_xw3.kss"; }

} // namespace orvanta
