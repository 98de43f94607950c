// Captions, units and tabs of the 62 telemetry channels.
#pragma once

#include <string_view>

namespace orvanta {

inline constexpr int kChannelCount = 62;

enum class ChannelTab { BeaconI, BeaconII };

struct ChannelInfo {
    std::string_view caption;
    std::string_view unit; // empty for channels without a unit
    ChannelTab tab;
};

// Channel numbers 0..61 are the same index in records, selectors, CSV columns and report lines.
const ChannelInfo& Channel(int channel);
std::string_view ChannelCaption(int channel);
std::string_view ChannelUnit(int channel);
ChannelTab ChannelTabOf(int channel);
// The caption in snake case, the name that JSON and line-protocol records give the channel:
// lower-case letters and digits, each run of anything else one '_' ("12V Voltage" is
// "12v_voltage", "+5.3V Voltage" "5_3v_voltage").
std::string_view ChannelKey(int channel);
std::string_view TabCaption(ChannelTab tab);

} // namespace orvanta
