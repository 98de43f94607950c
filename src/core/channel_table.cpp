#include "core/channel_table.h"

#include <array>
#include <string>

namespace orvanta {
namespace {

using enum ChannelTab;

constexpr std::array<ChannelInfo, kChannelCount> kChannels{{
    {"Total Resets", "", BeaconI},
    {"TX Frame Counter", "", BeaconI},
    {"Rmt Frame RX Cnt", "", BeaconI},
    {"Rmt Cmd Exec Cnt", "", BeaconI},
    {"Rmt Cmd Forw Cnt", "", BeaconI},
    {"WD Switch Status", "", BeaconI},
    {"CPU IO WD Resets", "", BeaconI},
    {"ADC SW WD Resets", "", BeaconI},
    {"Temp WD Resets", "", BeaconI},
    {"Rmt Ctrl WD Resets", "", BeaconI},
    {"Working Stat 1", "", BeaconI},
    {"Working Stat 2", "", BeaconI},
    {"Working Stat 3", "", BeaconI},
    {"12V Voltage", "V", BeaconI},
    {"VU 12V Current", "mA", BeaconI},
    {"VU 5V Voltage", "V", BeaconI},
    {"VU 3V8 Voltage", "V", BeaconI},
    {"IHU 3V3 Volt 1", "V", BeaconI},
    {"IHU 3V3 Volt 2", "V", BeaconI},
    {"IHU 3V8 Current", "mA", BeaconI},
    {"UHF TX 3V8 Cur", "mA", BeaconI},
    {"VHF RX 3V8 Cur", "mA", BeaconI},
    {"VHF AGC Voltage", "V", BeaconI},
    {"RF TX Power", "mW", BeaconI},
    {"RF refl Power", "mW", BeaconI},
    {"ThE Gen Volt 1", "V", BeaconI},
    {"ThE Gen Volt 2", "V", BeaconI},
    {"UHF TX PA Temp", "C", BeaconI},
    {"VHF RX Temp", "C", BeaconI},
    {"IHU Temp", "C", BeaconI},
    {"ThE Gen Temp 1", "C", BeaconI},
    {"ThE Gen Temp 2", "C", BeaconI},
    {"Cur Del Tlm Interv", "", BeaconI},
    {"Delay Tlm Start", "", BeaconI},
    {"Delay Tlm Interv", "", BeaconI},
    {"Delay Tlm Time", "", BeaconI},
    {"Attitude Q0", "", BeaconII},
    {"Attitude Q1", "", BeaconII},
    {"Attitude Q2", "", BeaconII},
    {"Attitude Q3", "", BeaconII},
    {"X-axis Ang Speed", "deg/s", BeaconII},
    {"Y axis Ang Speed", "deg/s", BeaconII},
    {"Z-axis Ang Speed", "deg/s", BeaconII},
    {"Sat time sec", "", BeaconII},
    {"Sat time ms", "", BeaconII},
    {"Sat prim Bus Volt", "V", BeaconII},
    {"Sat Load Curr", "A", BeaconII},
    {"Solar array Cur", "A", BeaconII},
    {"Batt Charg Cur", "A", BeaconII},
    {"Batt Discharg Cur", "A", BeaconII},
    {"+5.3V Voltage", "V", BeaconII},
    {"Sat Att Ctrl Mode", "", BeaconII},
    {"Sat Longitude", "deg", BeaconII},
    {"Sat Latitude", "deg", BeaconII},
    {"Roll Angle est.", "deg", BeaconII},
    {"Pitch Angle est.", "deg", BeaconII},
    {"Yaw Angle est.", "deg", BeaconII},
    {"Uplink RC Count", "", BeaconII},
    {"XTRX Status", "", BeaconII},
    {"XTRX AGC Volt", "V", BeaconII},
    {"XTRX TX Power", "V", BeaconII},
    {"XTRX SPI Interf Stat", "", BeaconII},
}};

} // namespace

const ChannelInfo& Channel(int channel) { return kChannels.at(static_cast<std::size_t>(channel)); }
std::string_view ChannelCaption(int channel) { return Channel(channel).caption; }
std::string_view ChannelUnit(int channel) { return Channel(channel).unit; }
ChannelTab ChannelTabOf(int channel) { return Channel(channel).tab; }

std::string_view ChannelKey(int channel) {
    static const std::array<std::string, kChannelCount> keys = [] {
        std::array<std::string, kChannelCount> k;
        for (int ch = 0; ch < kChannelCount; ++ch) {
            std::string& key = k[static_cast<std::size_t>(ch)];
            for (const char c : kChannels[static_cast<std::size_t>(ch)].caption) {
                if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
                    key += c;
                } else if (c >= 'A' && c <= 'Z') {
                    key += static_cast<char>(c - 'A' + 'a');
                } else if (!key.empty() && key.back() != '_') {
                    key += '_';
                }
            }
            while (!key.empty() && key.back() == '_') {
                key.pop_back();
            }
        }
        return k;
    }();
    return keys.at(static_cast<std::size_t>(channel));
}

std::string_view TabCaption(ChannelTab tab) {
    return tab == ChannelTab::BeaconI ? "Beacon I" : "Beacon II (ADCS)";
}

} // namespace orvanta
