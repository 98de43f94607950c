/*
 * Looks up captions, units, keys and tabs in kChannels, with Channel as the shared bounds check.
 */
#include "core/channel_table.h"

namespace orvanta {

const ChannelInfo& Channel(int channel) {
    // The cast turns a negative number into a huge index, so at() throws for it too.
    return kChannels.at(static_cast<std::size_t>(channel));
}
std::string_view ChannelCaption(int channel) {
    return Channel(channel).caption;
}
std::string_view ChannelUnit(int channel) {
    return Channel(channel).unit;
}
ChannelTab ChannelTabOf(int channel) {
    return Channel(channel).grid.tab;
}
std::string_view ChannelKey(int channel) {
    return Channel(channel).key;
}

std::string_view TabCaption(ChannelTab tab) {
    return tab == ChannelTab::BeaconI ? "Beacon I" : "Beacon II (ADCS)";
}

} // namespace orvanta
