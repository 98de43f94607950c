#include "export/csv_export.h"

#include "core/channel_value_text.h"
#include "core/value_text.h"

namespace orvanta {

void AppendCsvHeader(std::string& out) {
    out += "time;";
    for (const ChannelInfo& row : kChannels) {
        out += row.caption;
        out += ';';
    }
    out += "\r\n";
}

void AppendCsvRecord(std::string& out, const TelemetryRecord& record, char decimalSeparator) {
    out += record.RxTime;
    out += ';';
    // The values go to one buffer and into out at once: appending each costs more than
    // writing it.
    char line[kChannelCount * (kMaxValueTextLength + 1) + 2];
    char* p = line;
    // The status bytes and the date are plain numbers here, and the Text channels their value 0.
    for (int ch = 0; ch < kChannelCount; ++ch) {
        p += WriteChannelValueText(ch, record.Value[static_cast<std::size_t>(ch)], decimalSeparator,
                                   p);
        *p++ = ';';
    }
    *p++ = '\r';
    *p++ = '\n';
    out.append(line, p);
}

std::string CsvExportText(const RecordStore& store, char decimalSeparator) {
    std::string out;
    // About 400 bytes a line; one allocation for the common case.
    out.reserve(1024 + static_cast<std::size_t>(store.count()) * 512);
    AppendCsvHeader(out);
    for (int n = 1; n <= store.count(); ++n) {
        AppendCsvRecord(out, store.record(n), decimalSeparator);
    }
    return out;
}

} // namespace orvanta
