#include "intake/kiss_log.h"

#include "core/time_bases.h"
#include "intake/kiss.h"

#include <algorithm>

namespace orvanta {
namespace {

// Command byte and an eight-byte count.
constexpr std::size_t kNumericTimestampLength = 9;
constexpr std::size_t kTimestampTextLength = 27;

std::optional<ReceptionTime> ReadNumericTimestamp(std::span<const std::uint8_t> frame) {
    std::uint64_t ms = 0;
    for (std::size_t i = 1; i < kNumericTimestampLength; ++i) {
        ms = ms << 8 | frame[i];
    }
    const auto date = UnixSecondsToDate(static_cast<double>(ms / 1000));
    if (!date) {
        // A count beyond year 9999 names no time.
        return std::nullopt;
    }
    ReceptionTime rx;
    rx.text = TimestampText(static_cast<std::int64_t>(ms));
    rx.utcMs = static_cast<std::int64_t>(ms);
    return rx;
}

std::optional<ReceptionTime> ReadTextTimestamp(std::span<const std::uint8_t> frame) {
    const std::string_view text(reinterpret_cast<const char*>(frame.data()), frame.size());
    const std::size_t utc = text.find("UTC");
    // The 24 characters before "UTC" are the time, so "UTC" stands at offset 24 or later.
    if (utc == std::string_view::npos || utc < 24) {
        return std::nullopt;
    }
    ReceptionTime rx;
    rx.text.assign(text.substr(utc - 24, kTimestampTextLength));
    rx.utcMs = ParseUtcText(rx.text);
    return rx;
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

std::optional<ReceptionTime> ReadKissTimestamp(std::span<const std::uint8_t> frame) {
    if (frame.size() == kNumericTimestampLength) {
        return ReadNumericTimestamp(frame);
    }
    return ReadTextTimestamp(frame);
}

std::string DayLogFileName(std::int64_t utcMs) { return UtcText(utcMs).substr(0, 10) + "_xw3.kss"; }

} // namespace orvanta
