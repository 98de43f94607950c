/*
 * Checks the decoding of raw beacon frames into addresses, channel values and texts, and the
 * storing of the results. Sample frames name the positions they set, counted from 1, and exact
 * equality is expected throughout, even for fractions. The faster ways to decode, one channel
 * alone or a column over many frames, are held to the result of the plain decode. The last tests
 * cover the store: slots used again, the order of records and a full store.
 */
#include "core/beacon_decoder.h"

#include "support/frames.h"

#include <gtest/gtest.h>

#include <charconv>
#include <random>
#include <string>
#include <vector>

namespace orvanta {
namespace {

using test::Beacon;

// Appends one frame and returns the newest record; records are numbered from 1, so count() is its
// number. The reference points into the store and is only good until that slot is written again.
const TelemetryRecord& DecodeOne(RecordStore& store, const test::Bytes& frame,
                                 const ReceptionTime& rx = {}) {
    EXPECT_TRUE(AppendBeacon(store, frame, rx));
    return store.record(store.count());
}

// Characters are sent shifted left by one bit, as in AX.25, so 0x86 is C and 0xA2 is Q. The
// destination comes first in the frame but last in the text. The SSID is in the low four bits
// after the shift: 0x65 gives 2, while 0xE0 gives 0 and adds no suffix.
TEST(DecodeBeacon, AddressesSourceFirstWithSsids) {
    EXPECT_EQ(BeaconAddresses(Beacon({{1, 0x86}, {2, 0xA2}, {3, 0x40}, {4, 0x40}, {5, 0x40},
                                      {6, 0x40}, {7, 0xE0}, {8, 0x82}, {9, 0x84}, {10, 0x62},
                                      {11, 0x86}, {12, 0x88}, {13, 0x40}, {14, 0x65}})),
              "AB1CD-2->CQ");
}

TEST(DecodeBeacon, ChannelEncodings) {
    struct Case {
        const char* what;
        test::Bytes frame;
        int channel;
        double expected;
    };
    // Some derivations: a decimal pair writes the second byte as the digits after the point, so 12
    // and 5 give 12.5, while the two-digit form pads it to 12.05. Excess 128 subtracts 128, so
    // 0x05 is -123. Attitude words are unsigned with the low byte first: 0x4000 is 16384, and
    // divided by 32768 gives 0.5. Angular speed scales the same word by 4000 / 65536, so 16384
    // gives 1000.
    const Case cases[] = {
        {"plain byte", Beacon({{36, 200}}), 0, 200},
        {"U16 big-endian", Beacon({{51, 0x01}, {52, 0x02}}), 14, 258},
        {"decimal pair", Beacon({{49, 12}, {50, 5}}), 13, 12.5},
        {"decimal pair of 50", Beacon({{49, 12}, {50, 50}}), 13, 12.5},
        {"decimal pair of 123", Beacon({{49, 12}, {50, 123}}), 13, 12.123},
        {"decimal pair of 0", Beacon({{49, 12}, {50, 0}}), 13, 12},
        {"two-digit fraction", Beacon({{53, 12}, {54, 5}}), 15, 12.05},
        {"two-digit fraction of 50", Beacon({{53, 3}, {54, 50}}), 15, 3.5},
        {"two-digit fraction of 123", Beacon({{53, 3}, {54, 123}}), 15, 3.123},
        {"sign and magnitude", Beacon({{77, 0x85}}), 27, -5},
        {"sign and magnitude zero", Beacon({{81, 0x80}}), 31, 0},
        {"excess 128", Beacon({{130, 0x85}}), 52, 5},
        {"excess 128 low", Beacon({{130, 0x05}}), 52, -123},
        {"excess 128 top", Beacon({{134, 0xFF}}), 56, 127},
        {"attitude word", Beacon({{97, 0x00}, {98, 0x40}}), 36, 0.5},
        {"attitude word max", Beacon({{103, 0xFF}, {104, 0xFF}}), 39, 1.999969482421875},
        {"angular speed", Beacon({{105, 0x00}, {106, 0x40}}), 40, 1000},
        {"angular speed max", Beacon({{109, 0xFF}, {110, 0xFF}}), 42, 3999.93896484375},
        {"satellite seconds", Beacon({{111, 0x03}, {112, 0x2E}, {113, 0x7A}, {114, 0x40}}), 43,
         53377600},
        {"24-bit number, unsigned", Beacon({{94, 0x80}, {95, 0xFF}, {96, 0x01}}), 35,
         0x80FF01},
        {"last position", Beacon({{142, 77}}), 61, 77},
        {"transmitter voltage", Beacon({{140, 3}, {141, 30}}), 60, 3.3},
    };
    for (const Case& c : cases) {
        RecordStore store;
        EXPECT_EQ(DecodeOne(store, c.frame).Value[static_cast<std::size_t>(c.channel)], c.expected)
            << c.what;
        // The same frame goes through the single-channel path, which needs no store.
        EXPECT_EQ(DecodeBeaconValue(c.frame, c.channel), c.expected) << c.what << ", alone";
    }
}

// The analysis decodes one channel at a time; it must give what the whole decode gives, for every
// channel of frames of random bytes and of all-zero and all-0xFF ones.
TEST(DecodeBeacon, OneChannelAloneEqualsTheWholeDecode) {
    // The two constant frames cover the lowest and highest value of every byte, which random ones
    // may miss.
    std::vector<test::Bytes> frames = {test::Bytes(kBeaconLength, 0x00),
                                       test::Bytes(kBeaconLength, 0xFF)};
    std::minstd_rand rng(3);
    for (int i = 0; i < 2000; ++i) {
        test::Bytes frame(kBeaconLength);
        for (auto& b : frame) {
            b = static_cast<std::uint8_t>(rng());
        }
        frames.push_back(frame);
    }
    std::array<double, kChannelCount> all{};
    for (std::size_t f = 0; f < frames.size(); ++f) {
        DecodeBeaconValues(frames[f], all);
        for (int ch = 0; ch < kChannelCount; ++ch) {
            ASSERT_EQ(DecodeBeaconValue(frames[f], ch), all[static_cast<std::size_t>(ch)])
                << "frame " << f << " channel " << ch;
        }
    }
}

TEST(DecodeBeacon, AColumnEqualsItsFramesOneByOne) {
    std::minstd_rand rng(4);
    // Frame 1 is cut short and frame 2 is empty; the random frames that follow are whole.
    std::vector<test::Bytes> frames = {test::Bytes(kBeaconLength, 0xFF), test::Bytes(30, 0x7F),
                                       test::Bytes()};
    for (int i = 0; i < 500; ++i) {
        test::Bytes frame(kBeaconLength);
        for (auto& b : frame) {
            b = static_cast<std::uint8_t>(rng());
        }
        frames.push_back(frame);
    }
    // Values of the frame before must not leak into one too short to set them.
    frames.push_back(test::Bytes(20, 0x01)); // a short frame after whole ones
    // Every length, so that a frame ending inside a channel's bytes shows what it decodes to.
    for (std::size_t length = 1; length <= kBeaconLength + 2; ++length) {
        // Each length takes the start of one whole random frame. The last two lengths exceed a
        // beacon, and their extra bytes are filled with 0xA5.
        frames.emplace_back(frames[3].begin(), frames[3].begin() + std::min(length, kBeaconLength));
        frames.back().resize(length, 0xA5);
    }
    for (int ch = 0; ch < kChannelCount; ++ch) {
        // The marker -7 shows which cells were written: an empty frame must leave its cell
        // untouched, while a short one gets what the single decode gives.
        std::vector<double> column(frames.size(), -7.0);
        DecodeBeaconColumn(ch, column, [&](std::size_t i) { return std::span(frames[i]); });
        for (std::size_t f = 0; f < frames.size(); ++f) {
            const double expected = frames[f].empty() ? -7.0 : DecodeBeaconValue(frames[f], ch);
            ASSERT_EQ(column[f], expected) << "frame " << f << " channel " << ch;
        }
    }
}

// Every value of every byte: the key of a frame must be that of its decoded values, or a store
// record and a history frame of the same beacon would never be compared.
TEST(DecodeBeacon, CopyKeyOfAFrameEqualsThatOfItsValues) {
    std::minstd_rand rng(5);
    test::Bytes frame(kBeaconLength);
    for (auto& b : frame) {
        b = static_cast<std::uint8_t>(rng());
    }
    std::array<double, kChannelCount> values{};
    // One byte at a time runs through its 256 values while the others keep their random ones.
    // Different bytes can decode to one value, as 5 and 50 after a 12 both give 12.5, and the
    // frame's key has to agree with the key of the values there too.
    for (std::size_t position = 0; position < kBeaconLength; ++position) {
        const std::uint8_t kept = frame[position];
        for (int b = 0; b < 256; ++b) {
            frame[position] = static_cast<std::uint8_t>(b);
            DecodeBeaconValues(frame, values);
            ASSERT_EQ(BeaconCopyKey(frame), BeaconCopyKey(values))
                << "position " << position + 1 << " byte " << b;
        }
        // Restored so that the next position is again varied against the same base frame.
        frame[position] = kept;
    }
}

// Every pair of bytes must give exactly the number that reading the decimal text gives.
TEST(DecodeBeacon, DecimalPairsEqualTheirDecimalText) {
    RecordStore store(0);
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            // The same pair goes into both encodings, so one decode checks channels 13 and 15
            // together.
            const auto& r = DecodeOne(store, Beacon({{49, static_cast<std::uint8_t>(a)},
                                                     {50, static_cast<std::uint8_t>(b)},
                                                     {53, static_cast<std::uint8_t>(a)},
                                                     {54, static_cast<std::uint8_t>(b)}}));
            const std::string plain = std::to_string(a) + "." + std::to_string(b);
            // For 12 and 5 the texts are 12.5 and 12.05; from 10 upwards both are the same, as
            // 12.123 for 123.
            const std::string padded = std::to_string(a) + (b < 10 ? ".0" : ".") + std::to_string(b);
            double expectPlain = 0;
            double expectPadded = 0;
            // Parsing gives the double nearest to the text, so a decoder whose arithmetic is off
            // by the last bit fails here.
            std::from_chars(plain.data(), plain.data() + plain.size(), expectPlain);
            std::from_chars(padded.data(), padded.data() + padded.size(), expectPadded);
            ASSERT_EQ(r.Value[13], expectPlain) << plain;
            ASSERT_EQ(r.Value[15], expectPadded) << padded;
            // Resetting comes after the comparisons because r refers into the store, and it keeps
            // the store at one record through all 65,536 pairs.
            store.reset();
        }
    }
}

// Date and time parts are written without padding, so 3, 4 and 9 read 3:4:9. The year is the text
// 20 followed by the byte: 22 gives 2022 and 5 gives 205.
TEST(DecodeBeacon, TextsAndTextChannels) {
    const TelemetryRecord r = DecodeBeacon(Beacon({{24, 22}, {25, 1}, {26, 20}, {27, 20}, {28, 59},
                                             {29, 38}, {30, 22}, {31, 1}, {32, 5}, {33, 3},
                                             {34, 4}, {35, 9}, {82, 1}, {83, 2}, {84, 3},
                                             {85, 5}, {86, 12}, {87, 31}, {88, 0}, {89, 0},
                                             {90, 0}, {91, 255}, {92, 0}, {93, 7}}),
                                           {"2022-01-20 12:32:10.123 UTC", 1642681930123});
    EXPECT_EQ(r.RxTime, "2022-01-20 12:32:10.123 UTC");
    EXPECT_EQ(r.RxUtcMs, 1642681930123);
    EXPECT_EQ(r.ObcTime, "2022/1/20 20:59:38");
    EXPECT_EQ(r.ObcTime2, "2022/1/5 3:4:9");
    EXPECT_EQ(r.Ch32Text, "1:2:3");
    EXPECT_EQ(r.Ch33Text, "205/12/31 0:0:0") << "the year byte is written without a leading 0";
    EXPECT_EQ(r.Ch34Text, "255:0:7");
    // Channels shown as text keep 0 as their number, although their bytes are not zero here.
    for (int ch : {32, 33, 34}) {
        EXPECT_EQ(r.Value[static_cast<std::size_t>(ch)], 0) << ch;
    }
}

TEST(DecodeBeacon, ReusedSlotsAreFullyRewritten) {
    RecordStore store;
    // Every byte is nonzero, so anything the second decode fails to rewrite would show.
    test::Bytes busy(142, 0x33);
    DecodeOne(store, busy, {"old", 5});
    // After the reset the next append takes the slot that held the old record.
    store.reset();
    const auto& r = DecodeOne(store, Beacon(), {"new", std::nullopt});
    EXPECT_EQ(r.RxTime, "new");
    EXPECT_EQ(r.RxUtcMs, std::nullopt) << "an unknown time replaces the old slot's";
    EXPECT_EQ(r.Ch32Text, "0:0:0");
    for (int ch = 0; ch < kChannelCount; ++ch) {
        // A zero byte in an excess 128 channel decodes to 0 - 128, so channels 52 to 56 expect
        // -128.
        const double zero = ch >= 52 && ch <= 56 ? -128 : 0;
        EXPECT_EQ(r.Value[static_cast<std::size_t>(ch)], zero) << ch;
    }
}

TEST(DecodeBeacon, AppendsInOrderEachWithItsTime) {
    RecordStore store;
    DecodeOne(store, Beacon({{36, 1}}), {"first", 1});
    // Position 142 is set in the second frame only, so the last channel shows that each record was
    // decoded from its own bytes.
    DecodeOne(store, Beacon({{36, 2}, {142, 9}}), {"second", 2});
    ASSERT_EQ(store.count(), 2);
    EXPECT_EQ(store.record(1).RxTime, "first");
    EXPECT_EQ(store.record(1).RxUtcMs, 1);
    EXPECT_EQ(store.record(1).Value[0], 1);
    EXPECT_EQ(store.record(2).RxTime, "second");
    EXPECT_EQ(store.record(2).RxUtcMs, 2);
    EXPECT_EQ(store.record(2).Value[0], 2);
    EXPECT_EQ(store.record(2).Value[61], 9);
}

TEST(DecodeBeacon, AFullStoreTakesNothing) {
    // With room for one record, both later appends must report failure and leave the count and the
    // first record as they were.
    RecordStore store(1);
    DecodeOne(store, Beacon({{36, 1}, {8, 0x82}}), {"kept", 1});
    EXPECT_FALSE(AppendBeacon(store, Beacon({{36, 2}}), {"dropped", 2}));
    EXPECT_FALSE(AppendBeacon(store, Beacon({{36, 3}}), {"dropped", 3}));
    ASSERT_EQ(store.count(), 1);
    EXPECT_EQ(store.record(1).Value[0], 1);
    EXPECT_EQ(store.record(1).RxTime, "kept");
}

} // namespace
} // namespace orvanta
