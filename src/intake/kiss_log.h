// The KISS log file's own records: the timestamp record that dates the frames after it, and
// the name of the day's file.
#pragma once

#include "core/telemetry_record.h"

#include <QIODevice>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvanta {

inline constexpr std::uint8_t kTimestampCommand = 0x09;
inline constexpr std::size_t kTimestampRecordLength = 30;

// FEND, 0x09, the 27 characters "yyyy-MM-dd HH:nn:ss.mmm UTC", FEND.
std::array<std::uint8_t, kTimestampRecordLength> TimestampRecord(std::string_view stamp27);
std::array<std::uint8_t, kTimestampRecordLength> TimestampRecord(std::int64_t utcMs);

// "yyyy-MM-dd HH:nn:ss.mmm UTC" of the moment.
std::string TimestampText(std::int64_t utcMs);

// Writes the text timestamp record of the moment at the device's position. False when the
// device did not take all 30 bytes.
bool WriteKissTimestamp(QIODevice& log, std::int64_t utcMs);

// The reception time that an unescaped timestamp record (command byte first) gives the frames
// after it: eight bytes make a big-endian millisecond count since 1970, anything else is text
// whose 24 characters before "UTC" begin the time. Sets rx to it; false, with rx as it was,
// when the record names no time, so that the frames after it keep the time they had.
bool ReadKissTimestamp(std::span<const std::uint8_t> frame, ReceptionTime& rx);

// "yyyy-MM-dd_xw3.kss" of the moment's UTC date.
std::string DayLogFileName(std::int64_t utcMs);

} // namespace orvanta
