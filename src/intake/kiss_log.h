// Writing the KISS log file: text timestamp records ahead of the frames they date.
#pragma once

#include "core/shared_state.h"
#include "core/time_bases.h"

#include <QIODevice>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvanta {

inline constexpr std::size_t kTimestampRecordLength = 30;

// FEND, 0x09, the 27 characters "yyyy-MM-dd HH:nn:ss.mmm UTC", FEND.
std::array<std::uint8_t, kTimestampRecordLength> TimestampRecord(std::string_view stamp27);

// Stamps state.rxTimestamp with the clock's UTC time and " UTC" and writes the record at the
// device's position. False when the device did not take all 30 bytes.
bool WriteKissTimestamp(SharedState& state, QIODevice& log, const Clock& clock = DefaultClock());

// "yyyy-MM-dd_xw3.kss" of the clock's UTC date.
std::string DayLogFileName(const Clock& clock = DefaultClock());

} // namespace orvanta
