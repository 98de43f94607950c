/*
 * Checks the helpers that read numbers out of a frame's bytes, and two that prepare numbers for
 * display. Positions count from 1 throughout. The Frame readers take the high byte first, while
 * AssembleBytes takes the low byte first, so the same two bytes give different numbers in the two
 * groups.
 */
#include "core/frame_readers.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvanta {
namespace {

FrameBytes FrameWith(std::vector<std::uint8_t> bytes) {
    FrameBytes fb;
    fb.load(bytes);
    return fb;
}

// Bit 0 is the lowest: 0x80 has only bit 7 set, and 0x7F has every bit but that one.
TEST(FrameReaders, SignedBytesAndBits) {
    const FrameBytes fb = FrameWith({0x80, 0x7F, 0xFF, 0x00});
    EXPECT_EQ(FrameSByte(fb, 1), -128);
    EXPECT_EQ(FrameSByte(fb, 2), 127);
    EXPECT_EQ(FrameSByte(fb, 3), -1);
    EXPECT_EQ(FrameSByte(fb, 4), 0);
    EXPECT_EQ(FrameBit(fb, 1, 7), 1);
    EXPECT_EQ(FrameBit(fb, 1, 0), 0);
    EXPECT_EQ(FrameBit(fb, 2, 0), 1);
    EXPECT_EQ(FrameBit(fb, 2, 7), 0);
}

// 0x12 0x34 reads as 0x1234, which is 4660. Four bytes of 0xFF must give 4294967295 and not -1.
TEST(FrameReaders, MultiByteNumbersAreBigEndianAndUnsigned) {
    const FrameBytes fb = FrameWith({0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0x2E, 0x7A, 0x40});
    EXPECT_EQ(FrameU16(fb, 1), 4660);
    EXPECT_EQ(FrameU16(fb, 3), 65535);
    EXPECT_EQ(FrameU32(fb, 3), 4294967295.0);
    EXPECT_EQ(FrameU32(fb, 7), 53377600);
}

// A shorter load overwrites the front only: 1 2 3 4 followed by 9 9 leaves 9 9 3 4. A position
// that was never loaded reads as 0.
TEST(FrameReaders, LoadLeavesLaterPositionsAlone) {
    FrameBytes fb = FrameWith({1, 2, 3, 4});
    fb.load(std::vector<std::uint8_t>{9, 9});
    EXPECT_EQ(FrameByte(fb, 1), 9);
    EXPECT_EQ(FrameByte(fb, 3), 3);
    EXPECT_EQ(FrameByte(fb, 255), 0);
}

// 0x00 0x80 is 0x8000, so 32768 unsigned and -32768 signed. A single byte stays positive even when
// a signed value is asked for: 0xFF gives 255.
TEST(AssembleBytes, SignComesOnlyFromTheLastByte) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        int first;
        int last;
        bool isUnsigned;
        double expected;
    };
    const Case cases[] = {
        {{0x34, 0x12}, 1, 2, true, 4660},
        {{0x34, 0x12}, 1, 2, false, 4660},
        {{0x00, 0x80}, 1, 2, true, 32768},
        {{0x00, 0x80}, 1, 2, false, -32768},
        {{0xFF, 0xFF}, 1, 2, false, -1},
        {{0xFF}, 1, 1, false, 255},
        {{0x01, 0x02, 0x03}, 2, 3, true, 0x0302},
    };
    for (const Case& c : cases) {
        // The call may write to this argument, so it gets a copy and not the constant case.
        int last = c.last;
        const Assembled a = AssembleBytes(c.bytes, c.first, last, c.isUnsigned);
        EXPECT_FALSE(a.startAfterEnd);
        EXPECT_EQ(a.value, c.expected) << c.first << ".." << c.last << " unsigned " << c.isUnsigned;
    }
}

// 0x01 0x00 0x01 is 1 + 0 * 256 + 1 * 65536 = 65537.
TEST(AssembleBytes, LastOfZeroTakesTheWholeArrayAndIsWrittenBack) {
    const std::vector<std::uint8_t> bytes{0x01, 0x00, 0x01};
    int last = 0;
    EXPECT_EQ(AssembleBytes(bytes, 1, last, true).value, 65537);
    EXPECT_EQ(last, 3);
}

TEST(AssembleBytes, StartAfterEndIsReportedToTheCaller) {
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    int last = 2;
    const Assembled a = AssembleBytes(bytes, 3, last, true);
    // The flag is needed because -1 can also be a proper result, as for 0xFF 0xFF read as signed.
    EXPECT_TRUE(a.startAfterEnd);
    EXPECT_EQ(a.value, -1);
    EXPECT_EQ(kAssembleRangeMessage, "Start record can not be greater then End record...!");

    int beyond = 5;
    EXPECT_EQ(AssembleBytes(bytes, 1, beyond, true).value, 0) << "positions outside read as 0";
}

TEST(HexByte, AlwaysTwoUpperCaseDigits) {
    EXPECT_EQ(std::string(HexByte(0).data(), 2), "00");
    EXPECT_EQ(std::string(HexByte(10).data(), 2), "0A");
    EXPECT_EQ(std::string(HexByte(255).data(), 2), "FF");
    EXPECT_EQ(std::string(HexByte(0x5C).data(), 2), "5C");
}

TEST(FractionDigits, WholeThousandths) {
    EXPECT_EQ(FractionDigits(12.5), 500);
    EXPECT_EQ(FractionDigits(12.05), 50);
    EXPECT_EQ(FractionDigits(12.125), 125);
    EXPECT_EQ(FractionDigits(12), 0);
    EXPECT_EQ(FractionDigits(7.001), 1);
    EXPECT_EQ(FractionDigits(0.9999), 999) << "fractions are dropped, not rounded";
}

// Many of these sums have no exact binary form and may lie a hair below the millisecond meant;
// plain truncation would then give one less. Large second counts leave the fewest bits for the
// fraction.
TEST(FractionDigits, NeverLosesAMillisecondToTheBinaryForm) {
    for (const double seconds : {0.0, 1.0, 1642681930.0, 4102444799.0}) {
        for (int ms = 0; ms < 1000; ++ms) {
            const double x = (seconds * 1000 + ms) / 1000;
            ASSERT_EQ(FractionDigits(x), ms) << seconds << " s + " << ms << " ms";
        }
    }
}

} // namespace
} // namespace orvanta
