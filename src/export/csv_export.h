// All records as ";"-separated lines: a header of the channel captions, then per record its
// reception time and 62 values. Every field is followed by ";", every line by CR LF.
#pragma once

#include "core/record_store.h"

#include <string>

namespace orvanta {

void AppendCsvHeader(std::string& out);
void AppendCsvRecord(std::string& out, const TelemetryRecord& record, char decimalSeparator);
std::string CsvExportText(const RecordStore& store, char decimalSeparator);

} // namespace orvanta
