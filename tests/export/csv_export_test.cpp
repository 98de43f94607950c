/*
 * Checks the text that CsvExportText builds from a record store: a header of captions, then a line
 * per record, with ';' after each field and CR LF after each line. Both tests cut the text with
 * Lines and Fields, which check those endings as they split. Field 0 is the reception time, so
 * channel n stands in field n + 1, and 62 channels make 63 fields.
 */
#include "export/csv_export.h"

#include "support/records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanta {
namespace {

std::vector<std::string> Lines(const std::string& text) {
    EXPECT_TRUE(text.ends_with("\r\n")) << "every line ends with CR LF";
    return test::CrLfLines(text);
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Text after the last ';' does not become a field, but start then stops short and the check
    // below fails: for "a;b" start is 2 and the size 3.
    for (std::size_t end; (end = line.find(';', start)) != std::string::npos; start = end + 1) {
        fields.push_back(line.substr(start, end - start));
    }
    EXPECT_EQ(start, line.size()) << "every field ends with ';'";
    return fields;
}

TEST(CsvExport, HeaderOfCaptions) {
    const auto lines = Lines(CsvExportText(RecordStore(5), '.'));
    ASSERT_EQ(lines.size(), 1u) << "no records, the header alone";
    EXPECT_TRUE(lines[0].starts_with("time;Total Resets;TX Frame Counter;"));
    EXPECT_TRUE(lines[0].ends_with(";XTRX AGC Volt;XTRX TX Power;XTRX SPI Interf Stat;"));
    EXPECT_EQ(Fields(lines[0]).size(), 63u);
}

TEST(CsvExport, OneLinePerRecordWithPlainNumbers) {
    RecordStore store;
    TelemetryRecord* a = store.append();
    a->RxTime = "2022-01-20 12:32:10.123 UTC";
    a->Value[0] = 5;
    a->Value[10] = 136;
    a->Value[13] = 12.5;
    // This is 2 to the power -15, whose exact decimal has 15 places, so the expected text shows
    // neither rounding nor an exponent.
    a->Value[36] = 1.0 / 32768;
    a->Value[43] = 411868800;
    a->Value[52] = -123;
    a->Ch32Text = "1:2:3";
    TelemetryRecord* b = store.append();
    b->RxTime.clear();

    const auto lines = Lines(CsvExportText(store, ','));
    ASSERT_EQ(lines.size(), 3u);
    const auto first = Fields(lines[1]);
    ASSERT_EQ(first.size(), 63u);
    EXPECT_EQ(first[0], "2022-01-20 12:32:10.123 UTC");
    EXPECT_EQ(first[1 + 0], "5");
    EXPECT_EQ(first[1 + 10], "136") << "status bytes in decimal";
    EXPECT_EQ(first[1 + 13], "12,5");
    EXPECT_EQ(first[1 + 32], "0") << "text channels export their value";
    EXPECT_EQ(first[1 + 36], "0,000030517578125");
    EXPECT_EQ(first[1 + 43], "411868800") << "satellite time as seconds";
    EXPECT_EQ(first[1 + 52], "-123");
    EXPECT_TRUE(lines[2].starts_with(";0;0;")) << "an empty reception time";
}

} // namespace
} // namespace orvanta
