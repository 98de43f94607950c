// The decoded form of one beacon.
#pragma once

#include "core/channel_table.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace orvanta {

// When a frame was received: the text that the exports write, exactly as its source gave it,
// and the same moment as UTC milliseconds since 1970, empty when the text names no time.
struct ReceptionTime {
    std::string text;
    std::optional<std::int64_t> utcMs;
};

struct TelemetryRecord {
    // The values of the Text channels are never written and stay 0.
    std::array<double, kChannelCount> Value{};
    std::string RxTime;
    // RxTime as UTC milliseconds since 1970; empty when unknown.
    std::optional<std::int64_t> RxUtcMs;
    std::string ObcTime;
    std::string ObcTime2;
    std::string Ch32Text;
    std::string Ch33Text;
    std::string Ch34Text;
    // The station that heard it, as its input names it (a network observer such as
    // "KB9JHU-EM69uf"); empty when the input names none, as this station's own logs.
    std::string Station;
};

// The texts of the Text channels, by their row's textSlot.
inline constexpr std::string TelemetryRecord::*kChannelTexts[] = {
    &TelemetryRecord::Ch32Text, &TelemetryRecord::Ch33Text, &TelemetryRecord::Ch34Text};

} // namespace orvanta
