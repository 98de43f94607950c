// Reading KISS log files: timestamp records, photo packets and beacons.
#pragma once

#include "core/shared_state.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace orvanta {

inline constexpr std::uint8_t kTimestampCommand = 0x09;
// Found in the hexadecimal text of a frame's body, also starting at a byte's second digit.
inline constexpr std::string_view kPhotoMarker = "02000100010057";

struct KissImportCounts {
    int beacons = 0;
    int photoPackets = 0;
};

// One unescaped frame of a log file, command byte first.
void DispatchKissFrame(SharedState& state, std::span<const std::uint8_t> frame,
                       KissImportCounts& counts);

// Every frame of a log file's content, in file order.
KissImportCounts ImportKissBytes(SharedState& state, std::span<const std::uint8_t> content);

} // namespace orvanta
