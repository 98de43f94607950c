// AX.25's framing read the slow way, for the tests and the fuzz targets to check the bit path
// against: the FCS bit by bit as the standard states it, and frames as the bits they are sent
// as.
#pragma once

#include <cstdint>
#include <vector>

namespace orvanta::test {

// Each bit in sent order, least significant first.
inline std::uint16_t BitwiseFcs(const std::vector<std::uint8_t>& bytes) {
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t byte : bytes) {
        for (int bit = 0; bit < 8; ++bit) {
            const bool feedback = ((crc ^ (byte >> bit)) & 1U) != 0;
            crc = static_cast<std::uint16_t>(crc >> 1);
            if (feedback) {
                crc ^= 0x8408;
            }
        }
    }
    return static_cast<std::uint16_t>(~crc);
}

inline void AppendFlag(std::vector<bool>& bits) {
    for (const bool b : {false, true, true, true, true, true, true, false}) {
        bits.push_back(b);
    }
}

// The bytes least significant bit first, a zero after every five ones.
inline void AppendStuffed(std::vector<bool>& bits, const std::vector<std::uint8_t>& bytes) {
    int ones = 0;
    for (const std::uint8_t byte : bytes) {
        for (int bit = 0; bit < 8; ++bit) {
            const bool b = ((byte >> bit) & 1) != 0;
            bits.push_back(b);
            ones = b ? ones + 1 : 0;
            if (ones == 5) {
                bits.push_back(false);
                ones = 0;
            }
        }
    }
}

} // namespace orvanta::test
