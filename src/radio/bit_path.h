// From channel bits to AX.25 frames: the G3RUH descrambler (1 + x^12 + x^17), NRZI and HDLC
// framing with bit unstuffing and the FCS check.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace orvanta {

// The descrambler undoes the satellite's scrambler on the received bits themselves, so it
// resynchronises after 17 bits of any error; NRZI then reads no change as a one. An inverted
// channel inverts the descrambled bits, which NRZI does not see: either polarity decodes.
class ChannelBitDecoder {
public:
    bool push(bool channelBit) {
        const bool descrambled = channelBit != (((history_ >> 11) ^ (history_ >> 16)) & 1U);
        history_ = (history_ << 1) | static_cast<std::uint32_t>(channelBit);
        const bool data = descrambled == lastDescrambled_;
        lastDescrambled_ = descrambled;
        return data;
    }

private:
    // The received bits, the last one in bit 0.
    std::uint32_t history_ = 0;
    bool lastDescrambled_ = false;
};

class HdlcReceiver {
public:
    // The shortest AX.25 frame: two addresses, the control byte and the FCS.
    static constexpr std::size_t kMinFrameBytes = 17;
    static constexpr std::size_t kMaxFrameBytes = 1024;

    enum class Event {
        None,
        // A closing flag after a frame with a good FCS: frame() holds it.
        Frame,
        // A closing flag after whole bytes enough for a frame, with a bad FCS.
        BadFcs,
    };

    explicit HdlcReceiver(bool repairSingleBit = false) : repair_(repairSingleBit) {}

    Event push(bool bit);
    // After Event::Frame, until the next push: the frame without its FCS.
    std::span<const std::uint8_t> frame() const { return frame_; }
    // After Event::Frame: one bit was changed to make the FCS good.
    bool repaired() const { return repaired_; }

private:
    enum class State { Hunting, Collecting };

    void append(bool bit);
    Event closeFrame();
    bool repairOneBit();

    bool repair_;
    State state_ = State::Hunting;
    // The ones in a row not yet taken as data: they may be the start of a flag.
    int ones_ = 0;
    // A zero not yet taken as data: it may be a flag's first bit.
    bool zeroHeld_ = false;
    std::vector<std::uint8_t> bytes_;
    unsigned byte_ = 0;
    int bits_ = 0;
    std::vector<std::uint8_t> frame_;
    bool repaired_ = false;
};

} // namespace orvanta
