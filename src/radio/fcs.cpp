/*
 * Computes and checks the frame check sequence a byte at a time through a table built at compile
 * time. Making and checking share one register loop, so they cannot drift apart.
 */
#include "radio/fcs.h"

#include <array>

namespace orvanta {
namespace {

constexpr std::array<std::uint16_t, 256> MakeTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        for (int bit = 0; bit < 8; ++bit) {
            // Entry 1 becomes 0x8408 after the first step and 0x1189 after all eight.
            crc = (crc & 1U) != 0 ? (crc >> 1) ^ 0x8408U : crc >> 1;
        }
        table[i] = static_cast<std::uint16_t>(crc);
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kTable = MakeTable();

std::uint16_t Register(std::span<const std::uint8_t> bytes) {
    unsigned crc = 0xFFFF;
    for (const std::uint8_t b : bytes) {
        crc = (crc >> 8) ^ kTable[(crc ^ b) & 0xFFU];
    }
    return static_cast<std::uint16_t>(crc);
}

} // namespace

std::uint16_t Ax25Fcs(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint16_t>(~Register(bytes));
}

// Fewer than two bytes cannot hold an FCS and fail.
bool FcsGood(std::span<const std::uint8_t> frameWithFcs) {
    // Run over a frame and its own FCS, the register always ends at this residue.
    return frameWithFcs.size() >= 2 && Register(frameWithFcs) == 0xF0B8;
}

} // namespace orvanta
