#include "core/channel_table.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace orvanta {
namespace {

TEST(ChannelTable, UnitsByChannel) {
    std::map<std::string, std::vector<int>> byUnit;
    for (int ch = 0; ch < kChannelCount; ++ch) {
        byUnit[std::string(ChannelUnit(ch))].push_back(ch);
    }
    EXPECT_EQ(byUnit["V"], (std::vector<int>{13, 15, 16, 17, 18, 22, 25, 26, 45, 50, 59, 60}));
    EXPECT_EQ(byUnit["mA"], (std::vector<int>{14, 19, 20, 21}));
    EXPECT_EQ(byUnit["A"], (std::vector<int>{46, 47, 48, 49}));
    EXPECT_EQ(byUnit["mW"], (std::vector<int>{23, 24}));
    EXPECT_EQ(byUnit["C"], (std::vector<int>{27, 28, 29, 30, 31}));
    EXPECT_EQ(byUnit["deg/s"], (std::vector<int>{40, 41, 42}));
    EXPECT_EQ(byUnit["deg"], (std::vector<int>{52, 53, 54, 55, 56}));
    EXPECT_EQ(byUnit[""].size(), 62u - 12 - 4 - 4 - 2 - 5 - 3 - 5);
}

TEST(ChannelTable, CaptionsAndTabs) {
    EXPECT_EQ(ChannelCaption(0), "Total Resets");
    EXPECT_EQ(ChannelCaption(40), "X-axis Ang Speed");
    EXPECT_EQ(ChannelCaption(41), "Y axis Ang Speed");
    EXPECT_EQ(ChannelCaption(50), "+5.3V Voltage");
    EXPECT_EQ(ChannelCaption(61), "XTRX SPI Interf Stat");
    EXPECT_EQ(ChannelTabOf(35), ChannelTab::BeaconI);
    EXPECT_EQ(ChannelTabOf(36), ChannelTab::BeaconII);
    EXPECT_EQ(TabCaption(ChannelTab::BeaconI), "Beacon I");
    EXPECT_EQ(TabCaption(ChannelTab::BeaconII), "Beacon II (ADCS)");
    EXPECT_THROW(Channel(62), std::out_of_range);
}

} // namespace
} // namespace orvanta
