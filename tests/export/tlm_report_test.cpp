/*
 * Checks the fixed-width text report. TlmReportText sets out the captions, values and units of a
 * ReportTexts: a title, a rule and a blank line, then two channels to a line, so 62 channels give
 * 3 + 31 = 34 lines. EmptyReportTexts starts one without values, and ReportTextsFor fills one from
 * a record.
 */
#include "export/tlm_report.h"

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

TEST(TlmReport, TitleRuleAndPairLines) {
    ReportTexts texts = EmptyReportTexts();
    texts.values[0] = "5";
    texts.values[1] = "1234";
    texts.values[12] = "&H3F";
    texts.values[13] = "12.1";
    texts.values[14] = "123456.789012345";
    texts.values[15] = "5.1";
    const auto lines = Lines(TlmReportText(texts));
    ASSERT_EQ(lines.size(), 34u);
    EXPECT_TRUE(lines[0].starts_with("Orvanta   "));
    EXPECT_EQ(lines[1], std::string(58, '='));
    EXPECT_EQ(lines[2], "");
    // The caption is padded to 22 characters, and the value, a blank and the unit together to 12.
    // One more blank puts the bar at index 22 + 12 + 1 = 35.
    EXPECT_EQ(lines[3], "Total Resets" + std::string(10, ' ') + "5" + std::string(11, ' ') +
                            " |  TX Frame Counter" + std::string(6, ' ') + "1234 ");
    EXPECT_EQ(lines[3].find('|'), 35u) << "the bar stands in column 36";
    EXPECT_EQ(lines[9], "Working Stat 3" + std::string(8, ' ') + "&H3F " + std::string(7, ' ') +
                            " |  12V Voltage" + std::string(11, ' ') + "12.1 V");
    EXPECT_EQ(lines[10], "VU 12V Current        123456.789012345 mA |  VU 5V Voltage         5.1 V")
        << "a long value pushes the rest of the line";
}

TEST(TlmReport, EmptyValuesKeepTheBlankAndUnit) {
    const auto lines = Lines(TlmReportText(EmptyReportTexts()));
    ASSERT_EQ(lines.size(), 34u);
    // Channel 12 has no unit and here no value, so its 12 places are all blanks.
    EXPECT_EQ(lines[9].substr(22, 12), std::string(12, ' '));
    EXPECT_TRUE(lines[9].ends_with(" |  12V Voltage            V"));
}

TEST(TlmReport, PadRightNeverCuts) {
    EXPECT_EQ(PadRight("ab", 4), "ab  ");
    EXPECT_EQ(PadRight("abcd", 4), "abcd");
    EXPECT_EQ(PadRight("abcdef", 4), "abcdef");
    // The degree sign takes two bytes in UTF-8 but counts as one character, so two blanks are
    // added.
    EXPECT_EQ(PadRight("\xC2\xB0" "C", 4), "\xC2\xB0" "C  ") << "characters, not bytes";
}

TEST(TlmReport, RecordTextsAsTheRecordViewShowsThem) {
    TelemetryRecord r;
    r.Value[10] = 136;
    r.Value[43] = 0;
    r.Ch32Text = "1:2:3";
    const ReportTexts texts = ReportTextsFor(r, '.');
    EXPECT_EQ(texts.values[10], "&H88");
    EXPECT_EQ(texts.values[32], "1:2:3");
    // Channel 43 counts seconds, and 0 gives the day the count starts from.
    EXPECT_EQ(texts.values[43], "2009-01-01");
    EXPECT_EQ(texts.captions[61], "XTRX SPI Interf Stat");
    EXPECT_EQ(texts.units[40], "deg/s");
}

} // namespace
} // namespace orvanta
