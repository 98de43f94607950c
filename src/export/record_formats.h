// Records as JSON lines and as InfluxDB line protocol, for dashboards. Both name the channels by
// their key, write numbers with the CSV's digits but always with '.', and give the Text channels
// as the texts the window shows.
#pragma once

#include "core/telemetry_record.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvanta {

enum class RecordFormat { Csv, Jsonl, Influx };

// A field a record is given beside its channels, such as where the satellite was at its
// reception time; written after the channels, as the shortest text that reads back the same.
struct ExtraField {
    const char* key;
    double value;
    // Written true or false, 0 being false.
    bool boolean = false;
};
using ExtraFields = std::span<const ExtraField>;

// "csv", "jsonl" or "influx".
std::optional<RecordFormat> ParseRecordFormat(std::string_view name);

// One object and LF: "time" (ISO 8601 UTC with milliseconds, null when unknown), "time_text"
// (the CSV's reception time), "source", "station" when one is given, then every channel and the
// extra fields.
void AppendJsonRecord(std::string& out, const TelemetryRecord& record, std::string_view source,
                      std::string_view station = {}, ExtraFields extra = {});

// The record's line in a format whose lines stand alone: CSV (with decimalSeparator) or JSON
// (with source and station). Line protocol needs each point's time and index:
// AppendInfluxPoint. The CSV keeps its columns: extra goes to JSON only.
void AppendRecordLine(std::string& out, const TelemetryRecord& record, RecordFormat format,
                      char decimalSeparator, std::string_view source,
                      std::string_view station = {}, ExtraFields extra = {});

// A tag value escaped as the line protocol wants it: blanks, commas and '=' after a backslash;
// control characters such as line ends become blanks and backslashes '/', since the protocol has no
// way to carry them.
std::string InfluxTagValue(std::string_view text);

// "xw3,station=STATION" and a field per channel, without the time and the line end; no tag for
// an empty station, then the extra fields. station is escaped already (InfluxTagValue).
void AppendInfluxPoint(std::string& out, const TelemetryRecord& record, std::string_view station,
                       ExtraFields extra = {});
// The reception time of a point: empty when the record has none, or one beyond the line
// protocol's nanoseconds (years 1677..2262), which the server would stamp with its own clock.
std::optional<std::int64_t> InfluxMilliseconds(const TelemetryRecord& record);
// " NANOSECONDS" and LF: the milliseconds times 10^6 plus the index among the records of that
// millisecond, so that points of one millisecond do not replace each other.
void AppendInfluxTime(std::string& out, std::int64_t utcMs, int index);

// Numbers the records of one millisecond in the order they come: 0, 1, 2, ... while the same
// millisecond repeats, 0 again at the next.
class MillisecondIndex {
public:
    int next(std::int64_t utcMs) {
        if (ms_ == utcMs) {
            return ++index_;
        }
        ms_ = utcMs;
        index_ = 0;
        return 0;
    }
    // Continues a run that other records began: count records of utcMs came before.
    void resume(std::int64_t utcMs, int count) {
        ms_ = utcMs;
        index_ = count - 1;
    }
    std::optional<std::int64_t> millisecond() const { return ms_; }
    int count() const { return index_ + 1; }

private:
    std::optional<std::int64_t> ms_;
    int index_ = -1;
};

} // namespace orvanta
