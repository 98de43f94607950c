/*
 * Appends telemetry records to a caller's string as JSON lines or InfluxDB line protocol, and
 * hands CSV lines on to the CSV export. Both formats walk the channel table in its order, choose
 * text or number by the channel's kind, and share the helpers for numbers and extra fields. A JSON
 * record is complete after one call. A line protocol point is built in steps: the station is
 * escaped first, the point is appended without a line end, and the time, once checked for range,
 * closes the line. No state is kept between calls.
 */
#include "export/record_formats.h"

#include "core/channel_value_text.h"
#include "export/csv_export.h"
#include "core/record_text.h"
#include "core/time_bases.h"
#include "core/value_text.h"

#include <charconv>
#include <cstdint>

namespace orvanta {
namespace {

// The length of the valid UTF-8 sequence at text's start, 0 when it starts with none.
std::size_t Utf8Length(std::string_view text) {
    // Byte 0 is read unconditionally, so text must not be empty. The cast keeps bytes from 0x80 up
    // from comparing as negative where char is signed.
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char c = b(0);
    std::size_t n = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (c < 0x80) {
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        // The second byte has a narrower range after some lead bytes: E0 and F0 would otherwise
        // admit overlong forms, ED the surrogates U+D800..U+DFFF, and F4 code points above
        // U+10FFFF.
        low = c == 0xE0 ? 0xA0 : 0x80;
        high = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The size test comes first, so a sequence cut off at the end of text is rejected before its
    // missing bytes are read.
    if (text.size() < n || b(1) < low || b(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < n; ++i) {
        if (b(i) < 0x80 || b(i) > 0xBF) {
            return 0;
        }
    }
    return n;
}

// File names and times from a log may hold any bytes; JSON is UTF-8, so bytes that are no
// UTF-8 become U+FFFD.
void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    while (!text.empty()) {
        const char c = text[0];
        const std::size_t n = Utf8Length(text);
        if (n == 0) {
            out += "\\ufffd";
            // Only one byte is dropped, so a valid character right after a broken sequence
            // survives: E2 82 41 gives two replacements and then "A".
            text.remove_prefix(1);
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out.append(text.substr(0, n));
        }
        text.remove_prefix(n);
    }
    out += '"';
}

void AppendNumber(std::string& out, int channel, double value) {
    char buf[kMaxValueTextLength];
    out.append(buf, WriteChannelValueText(channel, value, '.', buf));
}

// key, separator and value: "key":value for JSON, key=value for the line protocol.
void AppendExtraFields(std::string& out, ExtraFields extra, bool json) {
    for (const ExtraField& f : extra) {
        // The comma comes first, so a field must already stand before the extras; both callers
        // write the channels ahead of them.
        out += ',';
        if (json) {
            out += '"';
        }
        out += f.key;
        out += json ? "\":" : "=";
        if (f.boolean) {
            out += f.value != 0 ? "true" : "false";
        } else {
            // The shortest form of a double takes at most 24 characters, such as
            // -1.7976931348623157e+308, so 32 are enough.
            char buf[32];
            out.append(buf, std::to_chars(buf, buf + sizeof buf, f.value).ptr);
        }
    }
}

} // namespace

// The match is exact and case-sensitive: "CSV" gives nullopt.
std::optional<RecordFormat> ParseRecordFormat(std::string_view name) {
    if (name == "csv") {
        return RecordFormat::Csv;
    }
    if (name == "jsonl") {
        return RecordFormat::Jsonl;
    }
    if (name == "influx") {
        return RecordFormat::Influx;
    }
    return std::nullopt;
}

void AppendJsonRecord(std::string& out, const TelemetryRecord& record, std::string_view source,
                      std::string_view station, ExtraFields extra) {
    out += "{\"time\":";
    if (record.RxUtcMs) {
        out += '"';
        out += IsoUtcText(*record.RxUtcMs);
        out += '"';
    } else {
        out += "null";
    }
    out += ",\"time_text\":";
    AppendJsonString(out, record.RxTime);
    out += ",\"source\":";
    AppendJsonString(out, source);
    if (!station.empty()) {
        out += ",\"station\":";
        AppendJsonString(out, station);
    }
    for (const ChannelInfo& row : kChannels) {
        out += ",\"";
        // Keys go out unescaped, so they must hold no quote, backslash or control character.
        out += row.key;
        out += "\":";
        if (row.kind == ChannelKind::Text) {
            AppendJsonString(out, record.*kChannelTexts[row.textSlot]);
        } else {
            AppendNumber(out, row.number, record.Value[static_cast<std::size_t>(row.number)]);
        }
    }
    AppendExtraFields(out, extra, true);
    out += "}\n";
}

void AppendRecordLine(std::string& out, const TelemetryRecord& record, RecordFormat format,
                      char decimalSeparator, std::string_view source, std::string_view station,
                      ExtraFields extra) {
    // Influx matches neither branch and leaves out unchanged.
    if (format == RecordFormat::Csv) {
        AppendCsvRecord(out, record, decimalSeparator);
    } else if (format == RecordFormat::Jsonl) {
        AppendJsonRecord(out, record, source, station, extra);
    }
}

std::string InfluxTagValue(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == ' ' || c == ',' || c == '=') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            // A tab or line end becomes an escaped blank, since a bare one would end the tag set.
            out += "\\ ";
        } else if (c == '\\') {
            // The server keeps a backslash as it is, so one before a blank, comma or '=', or
            // at the end, would swallow the character after it.
            out += '/';
        } else {
            out += c;
        }
    }
    return out;
}

void AppendInfluxPoint(std::string& out, const TelemetryRecord& record, std::string_view station,
                       ExtraFields extra) {
    out += "xw3";
    if (!station.empty()) {
        out += ",station=";
        out += station;
    }
    for (const ChannelInfo& row : kChannels) {
        // The blank before channel 0 separates the tags from the fields, so that channel has to
        // come first in the table.
        out += row.number == 0 ? ' ' : ',';
        out += row.key;
        out += '=';
        if (row.kind == ChannelKind::Text) {
            // The decoder writes digits, '/', ':' and blanks only; quotes and backslashes are
            // escaped all the same.
            out += '"';
            for (const char c : record.*kChannelTexts[row.textSlot]) {
                if (c == '"' || c == '\\') {
                    out += '\\';
                }
                out += c;
            }
            out += '"';
        } else {
            AppendNumber(out, row.number, record.Value[static_cast<std::size_t>(row.number)]);
        }
    }
    AppendExtraFields(out, extra, false);
}

std::optional<std::int64_t> InfluxMilliseconds(const TelemetryRecord& record) {
    // Room is left for the index within the millisecond.
    constexpr std::int64_t kLimit = INT64_MAX / 1000000 - 1;
    // The limit is 9223372036853 ms; times 10^6 it leaves 1775807 below INT64_MAX for the index.
    if (!record.RxUtcMs || *record.RxUtcMs < -kLimit || *record.RxUtcMs > kLimit) {
        return std::nullopt;
    }
    return record.RxUtcMs;
}

void AppendInfluxTime(std::string& out, std::int64_t utcMs, int index) {
    char buf[32];
    buf[0] = ' ';
    // utcMs must have passed InfluxMilliseconds, or the product can overflow. With 1500 ms and
    // index 2 the text is 1500000002; an index of 1000000 would run into the next millisecond.
    char* end = std::to_chars(buf + 1, buf + sizeof buf, utcMs * 1000000 + index).ptr;
    *end++ = '\n';
    out.append(buf, end);
}

} // namespace orvanta
