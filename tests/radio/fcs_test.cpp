/*
 * Checks the frame check sequence from two sides: Ax25Fcs against fixed values and a separate
 * bit-by-bit calculation, and FcsGood against a frame whose FCS was appended here. WithFcs builds
 * that frame from Ax25Fcs, so the last test ties the two functions together. The random test has a
 * fixed seed, so a failure comes back on the next run.
 */
#include "radio/fcs.h"

#include "support/hdlc_bits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

namespace orvanta {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Text(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

using test::BitwiseFcs;

// Appends the low byte first: for "123456789" the value 0x906E goes on as 0x6E, then 0x90.
Bytes WithFcs(Bytes bytes) {
    const std::uint16_t fcs = Ax25Fcs(bytes);
    bytes.push_back(static_cast<std::uint8_t>(fcs & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(fcs >> 8));
    return bytes;
}

TEST(Ax25Fcs, KnownValues) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::uint16_t fcs;
    };
    const Case cases[] = {
        // The check value of CRC-16/X-25 in the catalogues of CRC parameters.
        {"catalogue check string", Text("123456789"), 0x906E},
        {"nothing: the preset complemented", {}, 0x0000},
        {"one zero byte", {0x00}, BitwiseFcs({0x00})},
        {"ones", Bytes(20, 0xFF), BitwiseFcs(Bytes(20, 0xFF))},
        {"flags as data", Bytes(17, 0x7E), BitwiseFcs(Bytes(17, 0x7E))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ax25Fcs(c.bytes), c.fcs) << c.what;
    }
}

TEST(Ax25Fcs, AgreesWithTheBitwiseRuleOnRandomFrames) {
    std::mt19937 random(7);
    for (int n = 0; n < 300; ++n) {
        Bytes bytes(random() % 300);
        for (std::uint8_t& b : bytes) {
            b = static_cast<std::uint8_t>(random());
        }
        ASSERT_EQ(Ax25Fcs(bytes), BitwiseFcs(bytes)) << bytes.size() << " bytes";
    }
}

TEST(FcsGood, TakesItsOwnFcsAndRefusesEveryOneBitChange) {
    const Bytes frame = WithFcs(Text("CQ DE XW3 a frame of some length"));
    EXPECT_TRUE(FcsGood(frame));
    for (std::size_t i = 0; i < frame.size(); ++i) {
        // Flips each bit in turn, those of the two FCS bytes included, from a fresh copy so that
        // just one bit is wrong.
        for (int bit = 0; bit < 8; ++bit) {
            Bytes changed = frame;
            changed[i] ^= static_cast<std::uint8_t>(1U << bit);
            EXPECT_FALSE(FcsGood(changed)) << "byte " << i << " bit " << bit;
        }
    }
    // The FCS goes low byte first.
    Bytes swapped = frame;
    // This shows something only while the two FCS bytes differ; equal ones would leave the frame
    // unchanged.
    std::swap(swapped[swapped.size() - 1], swapped[swapped.size() - 2]);
    EXPECT_FALSE(FcsGood(swapped));
    EXPECT_FALSE(FcsGood(Bytes{0x00}));
}

} // namespace
} // namespace orvanta
