/*
 * Checks how a decoded telemetry record becomes display text: status flags, channel values,
 * satellite dates and timestamp lines. Records are filled by hand, except in one test that decodes
 * generated beacon frames and measures the longest text each channel yields. Channel 43 holds
 * seconds counted from 2009-01-01, and its text depends on the process-wide LC_TIME locale. The
 * test that switches locale therefore has to put the old one back, since another test expects
 * plain dates without setting a locale itself.
 */
#include "core/record_text.h"

#include "core/beacon_decoder.h"
#include "support/frames.h"
#include "support/locales.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

namespace orvanta {
namespace {

// The text lists the flags from bit 7 down to bit 0. 136 is 0x88, so bits 7 and 3 are set: track
// mode and the linear transponder. 0x47 sets bits 6, 2, 1 and 0: photo download, time calibration,
// high RF power and program control.
TEST(RecordText, StatusFlagsFromTheStatusByte) {
    EXPECT_EQ(StatusFlagsText(136),
              "Allow to set to track mode ENABLED | Photo download DISABLED | Delayed telemetry "
              "switch status DISABLED | Test mode DISABLED | Linear transponder ON | OBDH time "
              "calibration DISABLED | Telemetry TX RF Power LOW | Program Control Mode DISABLED");
    EXPECT_EQ(LinearTransponderText(136), "Linear transponder ON");
    EXPECT_EQ(StatusFlagsText(0),
              "Allow to set to track mode DISABLED | Photo download DISABLED | Delayed telemetry "
              "switch status DISABLED | Test mode DISABLED | Linear transponder OFF | OBDH time "
              "calibration DISABLED | Telemetry TX RF Power LOW | Program Control Mode DISABLED");
    EXPECT_EQ(LinearTransponderText(0), "Linear transponder OFF");
    EXPECT_EQ(StatusFlagsText(0x47),
              "Allow to set to track mode DISABLED | Photo download ENABLED | Delayed telemetry "
              "switch status DISABLED | Test mode DISABLED | Linear transponder OFF | OBDH time "
              "calibration ENABLED | Telemetry TX RF Power HIGH | Program Control Mode ENABLED");
}

TEST(RecordText, ValueBoxesByChannel) {
    TelemetryRecord r;
    r.Value[10] = 136;
    r.Value[11] = 255;
    r.Value[12] = 63;
    r.Value[51] = 0;
    r.Value[13] = 12.5;
    r.Value[14] = 7;
    r.Value[27] = -5;
    r.Value[36] = 0.1;
    r.Value[43] = 3600;
    r.Ch32Text = "1:2:3";
    r.Ch33Text = "2022/1/20 20:59:38";
    r.Ch34Text = "0:10:0";
    r.ObcTime = "2022/1/20 20:59:38";
    r.RxTime = "2022-01-20 20:59:40.250 UTC";
    const RecordView view = MakeRecordView(r, ',');
    // Channels 10, 11, 12 and 51 show as &H with unpadded hex digits, so 0 gives &H0. Channels 13
    // and 36 take the comma passed to MakeRecordView, and 32 to 34 repeat the record's own texts.
    // Channel 0 is not set above and still shows 0.
    const std::pair<int, const char*> expected[] = {
        {10, "&H88"},
        {11, "&HFF"},
        {12, "&H3F"},
        {51, "&H0"},
        {13, "12,5"},
        {14, "7"},
        {27, "-5"},
        {36, "0,1"},
        {43, "2009-01-01 01:00:00"},
        {32, "1:2:3"},
        {33, "2022/1/20 20:59:38"},
        {34, "0:10:0"},
        {0, "0"},
    };
    for (const auto& [ch, text] : expected) {
        EXPECT_EQ(view.values[static_cast<std::size_t>(ch)], text) << ch;
    }
    EXPECT_EQ(view.transponder, "Linear transponder ON");
    EXPECT_EQ(view.obcLine, "OBC Timestamp: 2022/1/20 20:59:38");
    EXPECT_EQ(view.rxLine, "RX Timestamp: 2022-01-20 20:59:40.250 UTC");
}

TEST(RecordText, SatelliteTimeDateUnderThePlainLocale) {
    TelemetryRecord r;
    // Midnight shows the date alone, as for 0 and 86400; other times add the clock. 411868800 is
    // 4767 whole days, and 45296 is 12 * 3600 + 34 * 60 + 56. 4294967295 is the largest unsigned
    // 32-bit count.
    const std::pair<double, const char*> cases[] = {
        {0, "2009-01-01"},
        {3600, "2009-01-01 01:00:00"},
        {86400, "2009-01-02"},
        {411868800 + 45296, "2022-01-20 12:34:56"},
        {4294967295.0, "2145-02-07 06:28:15"},
    };
    for (const auto& [seconds, text] : cases) {
        r.Value[43] = seconds;
        EXPECT_EQ(RecordChannelText(r, 43, '.'), text) << seconds;
    }
    r.Value[43] = 1e300;
    EXPECT_EQ(RecordChannelText(r, 43, '.'), "") << "a date out of range shows nothing";
}

TEST(RecordText, NoValueTextIsLongerThanItsChannelsWidestText) {
    // Every byte pair at every position.
    std::vector<std::size_t> longest(kChannelCount, 0);
    test::ForEachAlternatingBeacon([&](const test::Bytes& frame) {
        const TelemetryRecord r = DecodeBeacon(frame, {});
        for (int ch = 0; ch < kChannelCount; ++ch) {
            longest[static_cast<std::size_t>(ch)] = std::max(longest[static_cast<std::size_t>(ch)],
                                                             RecordChannelText(r, ch, ',').size());
        }
        return true;
    });
    for (int ch = 0; ch < kChannelCount; ++ch) {
        SCOPED_TRACE(ch);
        const std::string widest = WidestChannelText(ch, ',');
        // Equality fails in both directions: when a real value is wider than the promised width,
        // and when the promise is wider than any text these frames produce.
        EXPECT_EQ(widest.size(), longest[static_cast<std::size_t>(ch)]);
        EXPECT_EQ(widest.find('.'), std::string::npos) << "the separator is the one asked for";
    }
}

TEST(RecordText, SatelliteTimeDateNamesTheRightWeekdayAndAlwaysShowsSeconds) {
    test::LocaleFolder locales;
    if (!locales.build("en_PH", "en_PH.UTF-8") || !locales.build("nb_NO", "nb_NO.UTF-8")) {
        GTEST_SKIP() << "localedef or the locale sources (Debian's locales) are missing";
    }
    // Set only after the skip above, so a skipped run leaves the environment untouched.
    setenv("LOCPATH", locales.path().c_str(), 1);
    // Copied into a string because a later setlocale call may overwrite the text this one returns.
    const std::string saved = std::setlocale(LC_TIME, nullptr);
    struct Case {
        const char* locale;
        double seconds;
        const char* startsWith;
    };
    // 2022-01-24 was a Monday, 2009-01-01 a Thursday.
    const Case cases[] = {
        {"en_PH.UTF-8", 411868800 + 4 * 86400 + 45296, "Monday, 24 January, 2022 12:34:56 PM"},
        {"en_PH.UTF-8", 0, "Thursday, 01 January, 2009"},
        {"nb_NO.UTF-8", 411868800 + 45296, "20. jan. 2022 12:34:56"},
    };
    TelemetryRecord r;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        ASSERT_NE(std::setlocale(LC_TIME, c.locale), nullptr);
        r.Value[43] = c.seconds;
        const std::string text = RecordChannelText(r, 43, '.');
        // Only the start is compared, so whatever the locale puts after the time does not matter.
        EXPECT_TRUE(text.starts_with(c.startsWith)) << text;
    }
    std::setlocale(LC_TIME, saved.c_str());
    unsetenv("LOCPATH");
}

} // namespace
} // namespace orvanta
