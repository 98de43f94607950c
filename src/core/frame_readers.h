// Readers that take numbers and bits out of the frame decoded last, by 1-based position.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace orvanta {

// The frame decoded last; positions 1..255, past the frame's length they keep what they held.
class FrameBytes {
public:
    static constexpr int kSize = 255;

    std::uint8_t at(int position) const {
        return position >= 1 && position <= kSize ? bytes_[static_cast<std::size_t>(position - 1)]
                                                  : 0;
    }
    // Copies the frame into positions 1..length; later positions are left as they are.
    void load(std::span<const std::uint8_t> frame);
    // Sets positions position..position+width-1 alone, to 0 where the frame is shorter.
    void loadPlace(std::span<const std::uint8_t> frame, int position, int width) {
        for (int p = std::max(1, position); p < std::min(kSize + 1, position + width); ++p) {
            const auto i = static_cast<std::size_t>(p - 1);
            bytes_[i] = i < frame.size() ? frame[i] : 0;
        }
    }

private:
    std::array<std::uint8_t, kSize> bytes_{};
};

// Inline: the decoder reads every byte of every beacon through these.
inline int FrameByte(const FrameBytes& fb, int p) { return fb.at(p); }
inline int FrameSByte(const FrameBytes& fb, int p) {
    const int b = fb.at(p);
    return b <= 127 ? b : b - 256;
}
inline int FrameBit(const FrameBytes& fb, int p, int bit) { return (fb.at(p) >> bit) & 1; }
double FrameU16(const FrameBytes& fb, int p);
double FrameU32(const FrameBytes& fb, int p);

inline constexpr std::string_view kAssembleRangeMessage =
    "Start record can not be greater then End record...!";

struct Assembled {
    double value;
    // The caller shows kAssembleRangeMessage; value is then -1.
    bool startAfterEnd;
};

// bytes[0] is position 1. A last of 0 or less takes the array to its end and is written back.
// The byte at first is always unsigned; a sign comes only through the byte at last.
Assembled AssembleBytes(std::span<const std::uint8_t> bytes, int first, int& last,
                        bool isUnsigned);

// Two upper-case hexadecimal digits. Inline: the photo-marker scan calls it for every byte.
inline std::array<char, 2> HexByte(std::uint8_t b) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[b >> 4], kDigits[b & 0x0F]};
}

// Whole thousandths of the fractional part of x (x >= 0), 0..999, robust against the
// binary form of a whole number of milliseconds divided by 1000.
int FractionDigits(double x);

} // namespace orvanta
