// One 142-byte beacon frame into one telemetry record.
#pragma once

#include "core/shared_state.h"

#include <cstdint>
#include <span>

namespace orvanta {

inline constexpr std::size_t kBeaconLength = 142;

// Appends one record stamped with state.rxTimestamp, loads the frame into state.frameBytes and
// writes its addresses. Validates nothing. Returns false, and counts the beacon in
// state.droppedBeacons, when the store is full; nothing else changes then.
bool DecodeBeacon(SharedState& state, std::span<const std::uint8_t> frame);

} // namespace orvanta
