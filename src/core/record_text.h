// The texts that the record view shows for one record; the TLM report prints the same texts.
#pragma once

#include "core/telemetry_record.h"
#include "core/time_bases.h"

#include <array>
#include <string>

namespace orvanta {

struct RecordView {
    std::array<std::string, kChannelCount> values;
    // The eight flags of "Working Stat 1", bit 7 first, joined by " | ".
    std::string statusFlags;
    // "Linear transponder ON" or "... OFF".
    std::string transponder;
    // "OBC Timestamp: " + ObcTime
    std::string obcLine;
    // "RX Timestamp: " + RxTime
    std::string rxLine;
};

RecordView MakeRecordView(const TelemetryRecord& record, char decimalSeparator);

// One value box, by the channel's kind: hexadecimal for a status byte, the decoder's text, the
// date, the value text otherwise.
std::string RecordChannelText(const TelemetryRecord& record, int channel, char decimalSeparator);

// A text of the most characters that the channel's value box can show, for sizing the box:
// its digits stand for any digit, its separator is decimalSeparator. The date follows the
// locale's format.
std::string WidestChannelText(int channel, char decimalSeparator);

std::string StatusFlagsText(int statusByte);
std::string LinearTransponderText(int statusByte);

// "&H" and upper-case hexadecimal without leading zeros.
std::string HexValueText(double value);

// The date in the C library's current time locale: its short date and its time with seconds,
// the date alone at midnight. Under the C or POSIX locale "yyyy-MM-dd HH:mm:ss" and
// "yyyy-MM-dd".
std::string LocaleDateTimeText(const DateTime& t);

} // namespace orvanta
