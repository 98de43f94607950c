// The decoded form of one beacon.
#pragma once

#include "core/channel_table.h"

#include <array>
#include <string>

namespace orvanta {

struct TelemetryRecord {
    // Channels 32..34 are texts; their values are never written and stay 0.
    std::array<double, kChannelCount> Value{};
    std::string RxTime;
    std::string ObcTime;
    std::string ObcTime2;
    std::string Ch32Text;
    std::string Ch33Text;
    std::string Ch34Text;
};

} // namespace orvanta
