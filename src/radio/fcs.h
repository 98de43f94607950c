// The AX.25 frame check sequence: CRC-16-CCITT in its reflected form (polynomial 0x8408),
// preset to all ones and complemented, sent low byte first after the frame.
#pragma once

#include <cstdint>
#include <span>

namespace orvanta {

std::uint16_t Ax25Fcs(std::span<const std::uint8_t> bytes);

// A frame whose last two bytes are its FCS, low byte first.
bool FcsGood(std::span<const std::uint8_t> frameWithFcs);

} // namespace orvanta
