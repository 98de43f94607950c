#include "radio/bit_path.h"

#include "radio/fcs.h"

namespace orvanta {

HdlcReceiver::Event HdlcReceiver::push(bool bit) {
    if (bit) {
        if (ones_ < 7 && ++ones_ == 7) {
            // Seven ones abort a frame; so does an idle line.
            state_ = State::Hunting;
        }
        return Event::None;
    }
    const int ones = ones_;
    ones_ = 0;
    if (ones == 6) {
        // 01111110: the held zero was the flag's first bit.
        zeroHeld_ = false;
        return closeFrame();
    }
    if (state_ == State::Hunting || ones == 7) {
        zeroHeld_ = false;
        return Event::None;
    }
    if (zeroHeld_) {
        append(false);
    }
    for (int i = 0; i < ones; ++i) {
        append(true);
    }
    // After five ones the sender stuffed this zero; any other zero is data or a flag's start.
    zeroHeld_ = ones != 5;
    return Event::None;
}

void HdlcReceiver::append(bool bit) {
    if (state_ != State::Collecting) {
        return;
    }
    // Bytes go least significant bit first.
    byte_ |= static_cast<unsigned>(bit) << bits_;
    if (++bits_ == 8) {
        if (bytes_.size() == kMaxFrameBytes) {
            state_ = State::Hunting;
            return;
        }
        bytes_.push_back(static_cast<std::uint8_t>(byte_));
        byte_ = 0;
        bits_ = 0;
    }
}

HdlcReceiver::Event HdlcReceiver::closeFrame() {
    Event event = Event::None;
    if (state_ == State::Collecting && bits_ == 0 && bytes_.size() >= kMinFrameBytes) {
        repaired_ = false;
        if (FcsGood(bytes_) || (repair_ && repairOneBit())) {
            frame_.assign(bytes_.begin(), bytes_.end() - 2);
            event = Event::Frame;
        } else {
            event = Event::BadFcs;
        }
    }
    // Every flag may open the next frame.
    state_ = State::Collecting;
    bytes_.clear();
    byte_ = 0;
    bits_ = 0;
    return event;
}

bool HdlcReceiver::repairOneBit() {
    // The FCS finds every two-bit error at these lengths, so at most one bit can make it good.
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            const auto mask = static_cast<std::uint8_t>(1U << bit);
            bytes_[i] ^= mask;
            if (FcsGood(bytes_)) {
                repaired_ = true;
                return true;
            }
            bytes_[i] ^= mask;
        }
    }
    return false;
}

} // namespace orvanta
