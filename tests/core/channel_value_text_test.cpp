#include "core/channel_value_text.h"

#include "core/beacon_decoder.h"
#include "core/value_text.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace orvanta {
namespace {

std::string_view ChannelText(int channel, double value, char separator, char* buf) {
    return {buf, WriteChannelValueText(channel, value, separator, buf)};
}
std::string_view GeneralText(double value, char separator, char* buf) {
    return {buf, WriteValueText(value, separator, buf)};
}

// Every one- and two-byte field of the beacon takes every value it can hold: the bytes at odd
// positions are one byte of the pair and those at even positions the other, through all 65,536
// pairs. Each decoded value's text must be the general rule's.
TEST(ChannelValueText, EqualsTheGeneralRuleForEveryByteAndBytePairOfEveryChannel) {
    std::vector<std::uint8_t> frame(kBeaconLength, 0);
    char a[kMaxValueTextLength];
    char b[kMaxValueTextLength];
    int mismatches = 0;
    for (int pair = 0; pair < 65536; ++pair) {
        for (std::size_t i = 0; i < frame.size(); ++i) {
            // frame[i] is position i + 1.
            frame[i] = static_cast<std::uint8_t>(i % 2 == 0 ? pair >> 8 : pair & 0xFF);
        }
        const TelemetryRecord r = DecodeBeacon(frame, ReceptionTime{});
        for (int ch = 0; ch < kChannelCount; ++ch) {
            const double v = r.Value[static_cast<std::size_t>(ch)];
            for (const char separator : {'.', ','}) {
                if (ChannelText(ch, v, separator, a) != GeneralText(v, separator, b) &&
                    ++mismatches <= 10) {
                    ADD_FAILURE() << "channel " << ch << " bytes " << pair << ": "
                                  << ChannelText(ch, v, separator, a) << " vs "
                                  << GeneralText(v, separator, b);
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Channel 35 (three bytes) over its whole range; channel 43 (four bytes, too many to try) over
// every value of its upper three bytes, as the whole-number path is the same for every channel.
TEST(ChannelValueText, EqualsTheGeneralRuleForTheWiderWholeNumbers) {
    std::vector<std::uint8_t> frame(kBeaconLength, 0);
    frame[93] = 0x12, frame[94] = 0x34, frame[95] = 0x56;
    frame[110] = 0xFE, frame[111] = 0xDC, frame[112] = 0xBA, frame[113] = 0x98;
    const TelemetryRecord r = DecodeBeacon(frame, ReceptionTime{});
    ASSERT_EQ(r.Value[35], 0x123456) << "the range below is the channel's";
    ASSERT_EQ(r.Value[43], 0xFEDCBA98u);

    char a[kMaxValueTextLength];
    char b[kMaxValueTextLength];
    int mismatches = 0;
    const auto check = [&](int ch, double v) {
        if (ChannelText(ch, v, '.', a) != GeneralText(v, '.', b) && ++mismatches <= 10) {
            ADD_FAILURE() << "channel " << ch << ": " << v;
        }
    };
    for (std::uint32_t n = 0; n < (1u << 24); ++n) {
        check(35, n);
        check(43, static_cast<double>(n << 8 | (n & 0xFF)));
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(ChannelValueText, ValuesTheDecoderCannotMakeTakeTheGeneralRule) {
    struct Case {
        int channel;
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {0, 2.5, "2.5"},                    // a whole-number channel
        {13, 1.0 / 3, "0.333333333333333"}, // no decimal of three places
        {13, -12.5, "-12.5"},               // "a.b" is never negative
        {36, 0.1, "0.1"},                   // no fraction over 2^15
        {40, -1.5, "-1.5"},
        {-1, 7.25, "7.25"}, // no channel
        {kChannelCount, 7, "7"},
    };
    char buf[kMaxValueTextLength];
    for (const Case& c : cases) {
        EXPECT_EQ(ChannelText(c.channel, c.value, '.', buf), c.expected) << c.channel;
    }
}

} // namespace
} // namespace orvanta
