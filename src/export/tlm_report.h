// The fixed-width report of one record: a title, a rule, and the channels in pairs of caption,
// value and unit.
#pragma once

#include "core/channel_table.h"
#include "core/telemetry_record.h"

#include <array>
#include <string>
#include <string_view>

namespace orvanta {

inline constexpr std::string_view kReportTitle = "Orvanta   XW-3 (CAS-9) telemetry by Quenlor";

// The texts of the window as the report prints them.
struct ReportTexts {
    std::array<std::string, kChannelCount> captions;
    std::array<std::string, kChannelCount> values;
    std::array<std::string, kChannelCount> units;
};

// The channel table's captions and units, and empty values as before any record is shown.
ReportTexts EmptyReportTexts();
// The texts the record view shows for record.
ReportTexts ReportTextsFor(const TelemetryRecord& record, char decimalSeparator);

// text followed by blanks up to width characters; never cut.
std::string PadRight(std::string_view text, int width);

std::string TlmReportText(const ReportTexts& texts);

} // namespace orvanta
