/*
 * Tests the two stages of the receiving bit path apart from each other: ChannelBitDecoder, which
 * turns channel bits into data bits, and HdlcReceiver, which finds frames in data bits. For the
 * receiver, seeded payloads get their FCS, bit stuffing and flags, and Receive pushes the stream
 * in one bit at a time and gathers the events. For the decoder, Encode plays the sender and the
 * decoder must give back what went in. Both keep state from bit to bit, so each stream goes
 * through a fresh object in order.
 */
#include "radio/bit_path.h"

#include "radio/fcs.h"
#include "support/hdlc_bits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace orvanta {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Bits = std::vector<bool>;
using Event = HdlcReceiver::Event;

// The same size and seed give the same bytes, so a test can build a payload again as its expected
// value instead of keeping it.
Bytes Payload(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (std::uint8_t& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

Bytes WithFcs(Bytes bytes) {
    const std::uint16_t fcs = Ax25Fcs(bytes);
    // The low byte goes first, as AX.25 sends it: an FCS of 0x1234 is appended as 0x34, 0x12.
    bytes.push_back(static_cast<std::uint8_t>(fcs & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(fcs >> 8));
    return bytes;
}

using test::AppendFlag;
using test::AppendStuffed;

struct Found {
    Event event;
    Bytes frame;
    bool repaired;
};

std::vector<Found> Receive(const Bits& bits, bool repair = false) {
    HdlcReceiver hdlc(repair);
    std::vector<Found> found;
    for (const bool b : bits) {
        const Event e = hdlc.push(b);
        if (e != Event::None) {
            // The frame is read at its event, before the next push changes the receiver's state,
            // and only for Event::Frame; a bad FCS is recorded with no bytes.
            const auto frame = hdlc.frame();
            found.push_back({e, e == Event::Frame ? Bytes(frame.begin(), frame.end()) : Bytes(),
                             hdlc.repaired()});
        }
    }
    return found;
}

TEST(HdlcReceiver, FramesBetweenFlags) {
    const Bytes a = Payload(140, 1);
    const Bytes ones(30, 0xFF);
    // Runs of five ones across byte edges, and the flag's pattern as data.
    const Bytes tricky = {0x7E, 0x7E, 0x1F, 0xF8, 0x3E, 0x7C, 0xFF, 0x00, 0xFE,
                          0x7F, 0x7E, 0x01, 0x80, 0xF0, 0x0F, 0xFF, 0x7E};
    struct Case {
        const char* what;
        Bits bits;
        std::vector<Found> expected;
    };
    std::vector<Case> cases;
    {
        Case c{"one frame after idle flags", {}, {{Event::Frame, a, false}}};
        for (int i = 0; i < 10; ++i) {
            AppendFlag(c.bits);
        }
        AppendStuffed(c.bits, WithFcs(a));
        AppendFlag(c.bits);
        cases.push_back(c);
    }
    for (const Bytes* bytes : {&ones, &tricky}) {
        Case c{"stuffed ones and flag patterns as data", {}, {{Event::Frame, *bytes, false}}};
        AppendFlag(c.bits);
        AppendStuffed(c.bits, WithFcs(*bytes));
        AppendFlag(c.bits);
        cases.push_back(c);
    }
    {
        Case c{"two frames sharing a flag",
               {},
               {{Event::Frame, a, false}, {Event::Frame, tricky, false}}};
        AppendFlag(c.bits);
        AppendStuffed(c.bits, WithFcs(a));
        AppendFlag(c.bits);
        AppendStuffed(c.bits, WithFcs(tricky));
        AppendFlag(c.bits);
        cases.push_back(c);
    }
    {
        // 0111111011111110: the zero between the flags is both flags' own.
        Case c{"flags sharing their zero", {}, {{Event::Frame, a, false}}};
        AppendFlag(c.bits);
        // Drops the first flag's last zero, so the next flag's first zero stands for both. The
        // same pair after the frame must not add an event.
        c.bits.pop_back();
        AppendFlag(c.bits);
        AppendStuffed(c.bits, WithFcs(a));
        AppendFlag(c.bits);
        c.bits.pop_back();
        AppendFlag(c.bits);
        cases.push_back(c);
    }
    {
        Case c{"seven ones abort a frame; the next is found", {}, {{Event::Frame, tricky, false}}};
        AppendFlag(c.bits);
        AppendStuffed(c.bits, Bytes(a.begin(), a.begin() + 40));
        // These ones go in unstuffed. Stuffing allows at most five in a row in data and a flag has
        // six, so seven can be neither. The rest of the frame then follows no flag and must be
        // ignored until the flag that opens the next one.
        c.bits.insert(c.bits.end(), 7, true);
        AppendStuffed(c.bits, Bytes(a.begin() + 40, a.end()));
        AppendFlag(c.bits);
        AppendStuffed(c.bits, WithFcs(tricky));
        AppendFlag(c.bits);
        cases.push_back(c);
    }
    {
        Case c{"a bad FCS", {}, {{Event::BadFcs, {}, false}}};
        Bytes bad = WithFcs(a);
        bad[3] ^= 0x10;
        AppendFlag(c.bits);
        AppendStuffed(c.bits, bad);
        AppendFlag(c.bits);
        cases.push_back(c);
    }
    {
        Case c{"shorter than two addresses and a control byte", {}, {}};
        AppendFlag(c.bits);
        // kMinFrameBytes counts the two FCS bytes: minus 3 plus 2 is one byte short and gives no
        // event, not even BadFcs, while minus 2 plus 2 below is just long enough.
        AppendStuffed(c.bits, WithFcs(Payload(HdlcReceiver::kMinFrameBytes - 3, 2)));
        AppendFlag(c.bits);
        AppendFlag(c.bits);
        AppendStuffed(c.bits, WithFcs(Payload(HdlcReceiver::kMinFrameBytes - 2, 3)));
        AppendFlag(c.bits);
        c.expected.push_back({Event::Frame, Payload(HdlcReceiver::kMinFrameBytes - 2, 3), false});
        cases.push_back(c);
    }
    {
        Case c{"not whole bytes", {}, {}};
        AppendFlag(c.bits);
        AppendStuffed(c.bits, WithFcs(a));
        c.bits.push_back(false);
        AppendFlag(c.bits);
        cases.push_back(c);
    }
    {
        Case c{"no flag before the frame", {}, {}};
        // The receiver starts outside a frame, so the flag after these bits opens one and does not
        // close one.
        AppendStuffed(c.bits, WithFcs(a));
        AppendFlag(c.bits);
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        const std::vector<Found> found = Receive(c.bits);
        ASSERT_EQ(found.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].event, c.expected[i].event) << c.what << " #" << i;
            EXPECT_EQ(found[i].frame, c.expected[i].frame) << c.what << " #" << i;
        }
    }
}

TEST(HdlcReceiver, RepairsOneWrongBitOnlyWhenAsked) {
    const Bytes a = Payload(140, 5);
    const Bytes good = WithFcs(a);
    struct Case {
        const char* what;
        std::vector<std::pair<std::size_t, int>> flips;
        bool repair;
        Event expected;
    };
    const Case cases[] = {
        {"one bit, repair off", {{70, 3}}, false, Event::BadFcs},
        {"one bit in the data", {{70, 3}}, true, Event::Frame},
        {"one bit in the FCS", {{141, 7}}, true, Event::Frame},
        {"the first bit", {{0, 0}}, true, Event::Frame},
        {"two bits", {{10, 1}, {90, 6}}, true, Event::BadFcs},
    };
    for (const Case& c : cases) {
        // Bits are flipped before stuffing, so the error changes only the frame's content and the
        // flags and stuffed zeros stay valid. With 142 bytes sent, byte 141 is the FCS's second.
        Bytes sent = good;
        for (const auto& [byte, bit] : c.flips) {
            sent[byte] ^= static_cast<std::uint8_t>(1U << bit);
        }
        Bits bits;
        AppendFlag(bits);
        AppendStuffed(bits, sent);
        AppendFlag(bits);
        const std::vector<Found> found = Receive(bits, c.repair);
        ASSERT_EQ(found.size(), 1U) << c.what;
        EXPECT_EQ(found[0].event, c.expected) << c.what;
        if (c.expected == Event::Frame) {
            EXPECT_EQ(found[0].frame, a) << c.what;
            EXPECT_TRUE(found[0].repaired) << c.what;
        }
    }
    // With repair on, a frame that arrives whole must not be marked as repaired.
    EXPECT_FALSE(Receive(
                     [&] {
                         Bits bits;
                         AppendFlag(bits);
                         AppendStuffed(bits, good);
                         AppendFlag(bits);
                         return bits;
                     }(),
                     true)[0]
                     .repaired);
}

// NRZI and the G3RUH scrambler as the satellite applies them.
Bits Encode(const Bits& data, bool inverted) {
    Bits out;
    bool nrzi = false;
    std::uint32_t s = 0;
    for (const bool d : data) {
        // In NRZI a zero changes the level and a one holds it.
        nrzi = d ? nrzi : !nrzi;
        // Bit 0 of s is the last bit sent, so the taps are the bits sent 12 and 17 earlier. From
        // the zero start, data 0, 1, 0 gives levels 1, 1, 0, sent unchanged because the taps still
        // read zero.
        const bool y = nrzi != (((s >> 11) ^ (s >> 16)) & 1U);
        s = (s << 1) | static_cast<std::uint32_t>(y);
        out.push_back(y != inverted);
    }
    return out;
}

TEST(ChannelBitDecoder, UndoesScramblerAndNrziInEitherPolarity) {
    std::mt19937 random(11);
    Bits data(2000);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = (random() & 1U) != 0;
    }
    // Descrambling combines three channel bits, so inverting all of them inverts the level, and
    // NRZI only compares neighbouring levels. Both polarities must therefore give the same data.
    for (const bool inverted : {false, true}) {
        ChannelBitDecoder decoder;
        const Bits channel = Encode(data, inverted);
        int wrong = 0;
        for (std::size_t i = 0; i < channel.size(); ++i) {
            // The descrambler knows nothing of the bits before it started.
            if (decoder.push(channel[i]) != data[i] && i >= 18) {
                ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0) << (inverted ? "inverted" : "upright");
    }
    // One wrong channel bit costs a few data bits, then the descrambler is back in step.
    ChannelBitDecoder decoder;
    Bits channel = Encode(data, false);
    // The wrong bit enters the descrambler directly and again 12 and 17 bits later, spoiling
    // levels 1000, 1012 and 1017. Each level decides two data bits, its own and the next, so the
    // last wrong one is 1018.
    channel[1000] = !channel[1000];
    int wrong = 0;
    for (std::size_t i = 0; i < channel.size(); ++i) {
        if (decoder.push(channel[i]) != data[i] && i >= 18) {
            ++wrong;
            EXPECT_LE(i, 1018U);
        }
    }
    EXPECT_GT(wrong, 0);
}

} // namespace
} // namespace orvanta
