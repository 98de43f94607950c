// The 62 telemetry channels, one row each: where the channel's bytes sit in the beacon and how
// they read, how its value is written, the name records give it, and its place in the window.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace orvanta {

inline constexpr int kChannelCount = 62;

enum class ChannelTab { BeaconI, BeaconII };

// How the decoder reads a channel's bytes.
enum class ByteRule : std::uint8_t {
    // Unsigned, the most significant byte first.
    Unsigned,
    // Two bytes a and b read as the decimal text "a.b", with at least fractionDigits decimals.
    DecimalPair,
    // Bit 7 the sign, bits 0..6 the magnitude.
    SignMagnitude,
    // The byte less 128.
    Excess128,
    // A word with its less significant byte first, over 2^15, times scale.
    Word16LE,
    // Texts, each byte in plain decimal: "h:m:s" of three bytes, "20y/m/d h:m:s" of six. Their
    // value stays 0.
    ClockText,
    DateText,
};

// What the channel's value box shows.
enum class ChannelKind : std::uint8_t {
    Number,
    // A status byte, in hexadecimal.
    Status,
    // The text that the decoder made.
    Text,
    // The satellite's seconds as a date in the locale's format.
    ObcDate,
};

// The arithmetic that made the value, so that its text is written without a search for digits.
enum class ValueDigits : std::uint8_t {
    Whole,
    // At most three decimals.
    Decimal,
    // A multiple of 2^-15.
    Binary15,
    // A multiple of 125 * 2^-11.
    Binary11,
};

struct BytePlace {
    // Counted from 1, as FrameBytes counts.
    int position;
    int width;
    ByteRule rule;
    int fractionDigits = 0;
    double scale = 1.0;
};

struct GridPlace {
    ChannelTab tab;
    int row;
    int column;
};

struct ChannelInfo {
    // Channel numbers 0..61 are the same index in records, selectors, CSV columns and report lines.
    int number;
    // The CSV header and the window name the channel by its caption.
    std::string_view caption;
    std::string_view unit; // empty for channels without a unit
    // The caption in snake case, the name that JSON and line-protocol records give the channel:
    // lower-case letters and digits, each run of anything else one '_' ("12V Voltage" is
    // "12v_voltage", "+5.3V Voltage" "5_3v_voltage").
    std::string_view key;
    ChannelKind kind;
    BytePlace bytes;
    ValueDigits digits;
    // A longest text of the channel over every value its bytes can give, any digit standing for
    // any digit and '.' for the separator, for sizing its box; empty for the date, whose length
    // follows the locale.
    std::string_view widest;
    GridPlace grid;
    // The lowest channel of the comparison group that the channel is charted with; -1 for none.
    int group = -1;
    // Which of the record's texts (kChannelTexts) a Text channel fills; -1 for the others.
    int textSlot = -1;
};

inline constexpr std::array<ChannelInfo, kChannelCount> kChannels = [] {
    using enum ChannelTab;
    using enum ByteRule;
    using enum ChannelKind;
    using enum ValueDigits;
    return std::array<ChannelInfo, kChannelCount>{{
        // clang-format off
        {0, "Total Resets", "", "total_resets", Number,
         {36, 1, Unsigned}, Whole, "100", {BeaconI, 0, 0}},
        {1, "TX Frame Counter", "", "tx_frame_counter", Number,
         {37, 1, Unsigned}, Whole, "100", {BeaconI, 0, 1}},
        {2, "Rmt Frame RX Cnt", "", "rmt_frame_rx_cnt", Number,
         {38, 1, Unsigned}, Whole, "100", {BeaconI, 0, 2}},
        {3, "Rmt Cmd Exec Cnt", "", "rmt_cmd_exec_cnt", Number,
         {39, 1, Unsigned}, Whole, "100", {BeaconI, 1, 0}},
        {4, "Rmt Cmd Forw Cnt", "", "rmt_cmd_forw_cnt", Number,
         {40, 1, Unsigned}, Whole, "100", {BeaconI, 1, 1}},
        {5, "WD Switch Status", "", "wd_switch_status", Number,
         {41, 1, Unsigned}, Whole, "100", {BeaconI, 1, 2}},
        {6, "CPU IO WD Resets", "", "cpu_io_wd_resets", Number,
         {42, 1, Unsigned}, Whole, "100", {BeaconI, 2, 0}},
        {7, "ADC SW WD Resets", "", "adc_sw_wd_resets", Number,
         {43, 1, Unsigned}, Whole, "100", {BeaconI, 2, 1}},
        {8, "Temp WD Resets", "", "temp_wd_resets", Number,
         {44, 1, Unsigned}, Whole, "100", {BeaconI, 2, 2}},
        {9, "Rmt Ctrl WD Resets", "", "rmt_ctrl_wd_resets", Number,
         {45, 1, Unsigned}, Whole, "100", {BeaconI, 3, 0}},
        {10, "Working Stat 1", "", "working_stat_1", Status,
         {46, 1, Unsigned}, Whole, "&HFF", {BeaconI, 3, 1}},
        {11, "Working Stat 2", "", "working_stat_2", Status,
         {47, 1, Unsigned}, Whole, "&HFF", {BeaconI, 3, 2}},
        {12, "Working Stat 3", "", "working_stat_3", Status,
         {48, 1, Unsigned}, Whole, "&HFF", {BeaconI, 4, 0}},
        {13, "12V Voltage", "V", "12v_voltage", Number,
         {49, 2, DecimalPair, 1}, Decimal, "100.101", {BeaconI, 4, 1}},
        {14, "VU 12V Current", "mA", "vu_12v_current", Number,
         {51, 2, Unsigned}, Whole, "10000", {BeaconI, 4, 2}},
        {15, "VU 5V Voltage", "V", "vu_5v_voltage", Number,
         {53, 2, DecimalPair, 2}, Decimal, "100.101", {BeaconI, 5, 0}},
        {16, "VU 3V8 Voltage", "V", "vu_3v8_voltage", Number,
         {55, 2, DecimalPair, 2}, Decimal, "100.101", {BeaconI, 5, 1}},
        {17, "IHU 3V3 Volt 1", "V", "ihu_3v3_volt_1", Number,
         {57, 2, DecimalPair, 2}, Decimal, "100.101", {BeaconI, 5, 2}, 17},
        {18, "IHU 3V3 Volt 2", "V", "ihu_3v3_volt_2", Number,
         {59, 2, DecimalPair, 2}, Decimal, "100.101", {BeaconI, 6, 0}, 17},
        {19, "IHU 3V8 Current", "mA", "ihu_3v8_current", Number,
         {61, 2, Unsigned}, Whole, "10000", {BeaconI, 6, 1}},
        {20, "UHF TX 3V8 Cur", "mA", "uhf_tx_3v8_cur", Number,
         {63, 2, Unsigned}, Whole, "10000", {BeaconI, 6, 2}, 20},
        {21, "VHF RX 3V8 Cur", "mA", "vhf_rx_3v8_cur", Number,
         {65, 2, Unsigned}, Whole, "10000", {BeaconI, 7, 0}, 20},
        {22, "VHF AGC Voltage", "V", "vhf_agc_voltage", Number,
         {67, 2, DecimalPair, 2}, Decimal, "100.101", {BeaconI, 7, 1}},
        {23, "RF TX Power", "mW", "rf_tx_power", Number,
         {69, 2, Unsigned}, Whole, "10000", {BeaconI, 8, 0}, 23},
        {24, "RF refl Power", "mW", "rf_refl_power", Number,
         {71, 2, Unsigned}, Whole, "10000", {BeaconI, 8, 1}, 23},
        {25, "ThE Gen Volt 1", "V", "the_gen_volt_1", Number,
         {73, 2, DecimalPair, 1}, Decimal, "100.101", {BeaconI, 8, 2}, 25},
        {26, "ThE Gen Volt 2", "V", "the_gen_volt_2", Number,
         {75, 2, DecimalPair, 1}, Decimal, "100.101", {BeaconI, 9, 0}, 25},
        {27, "UHF TX PA Temp", "C", "uhf_tx_pa_temp", Number,
         {77, 1, SignMagnitude}, Whole, "-100", {BeaconI, 9, 1}, 27},
        {28, "VHF RX Temp", "C", "vhf_rx_temp", Number,
         {78, 1, SignMagnitude}, Whole, "-100", {BeaconI, 9, 2}, 27},
        {29, "IHU Temp", "C", "ihu_temp", Number,
         {79, 1, SignMagnitude}, Whole, "-100", {BeaconI, 10, 0}},
        {30, "ThE Gen Temp 1", "C", "the_gen_temp_1", Number,
         {80, 1, SignMagnitude}, Whole, "-100", {BeaconI, 10, 1}, 30},
        {31, "ThE Gen Temp 2", "C", "the_gen_temp_2", Number,
         {81, 1, SignMagnitude}, Whole, "-100", {BeaconI, 10, 2}, 30},
        {32, "Cur Del Tlm Interv", "", "cur_del_tlm_interv", Text,
         {82, 3, ClockText}, Whole, "100:100:100", {BeaconI, 11, 0}, -1, 0},
        {33, "Delay Tlm Start", "", "delay_tlm_start", Text,
         {85, 6, DateText}, Whole, "20100/100/100 100:100:100", {BeaconI, 11, 1}, -1, 1},
        {34, "Delay Tlm Interv", "", "delay_tlm_interv", Text,
         {91, 3, ClockText}, Whole, "100:100:100", {BeaconI, 11, 2}, -1, 2},
        {35, "Delay Tlm Time", "", "delay_tlm_time", Number,
         {94, 3, Unsigned}, Whole, "10027161", {BeaconI, 7, 2}},
        {36, "Attitude Q0", "", "attitude_q0", Number,
         {97, 2, Word16LE, 0, 1.0}, Binary15, "0.000030517578125", {BeaconII, 0, 0}},
        {37, "Attitude Q1", "", "attitude_q1", Number,
         {99, 2, Word16LE, 0, 1.0}, Binary15, "0.000030517578125", {BeaconII, 0, 1}},
        {38, "Attitude Q2", "", "attitude_q2", Number,
         {101, 2, Word16LE, 0, 1.0}, Binary15, "0.000030517578125", {BeaconII, 0, 2}},
        {39, "Attitude Q3", "", "attitude_q3", Number,
         {103, 2, Word16LE, 0, 1.0}, Binary15, "0.000030517578125", {BeaconII, 1, 0}},
        {40, "X-axis Ang Speed", "deg/s", "x_axis_ang_speed", Number,
         {105, 2, Word16LE, 0, 2000.0}, Binary11, "1000.06103515625", {BeaconII, 1, 1}, 40},
        {41, "Y axis Ang Speed", "deg/s", "y_axis_ang_speed", Number,
         {107, 2, Word16LE, 0, 2000.0}, Binary11, "1000.06103515625", {BeaconII, 1, 2}, 40},
        {42, "Z-axis Ang Speed", "deg/s", "z_axis_ang_speed", Number,
         {109, 2, Word16LE, 0, 2000.0}, Binary11, "1000.06103515625", {BeaconII, 2, 0}, 40},
        {43, "Sat time sec", "", "sat_time_sec", ObcDate,
         {111, 4, Unsigned}, Whole, "", {BeaconII, 2, 1}},
        {44, "Sat time ms", "", "sat_time_ms", Number,
         {115, 2, Unsigned}, Whole, "10000", {BeaconII, 2, 2}},
        {45, "Sat prim Bus Volt", "V", "sat_prim_bus_volt", Number,
         {117, 2, DecimalPair, 1}, Decimal, "100.101", {BeaconII, 3, 0}},
        {46, "Sat Load Curr", "A", "sat_load_curr", Number,
         {119, 2, DecimalPair, 1}, Decimal, "100.101", {BeaconII, 3, 1}},
        {47, "Solar array Cur", "A", "solar_array_cur", Number,
         {121, 2, DecimalPair, 1}, Decimal, "100.101", {BeaconII, 3, 2}},
        {48, "Batt Charg Cur", "A", "batt_charg_cur", Number,
         {123, 2, DecimalPair, 1}, Decimal, "100.101", {BeaconII, 4, 0}},
        {49, "Batt Discharg Cur", "A", "batt_discharg_cur", Number,
         {125, 2, DecimalPair, 1}, Decimal, "100.101", {BeaconII, 4, 1}},
        {50, "+5.3V Voltage", "V", "5_3v_voltage", Number,
         {127, 2, DecimalPair, 1}, Decimal, "100.101", {BeaconII, 4, 2}},
        {51, "Sat Att Ctrl Mode", "", "sat_att_ctrl_mode", Status,
         {129, 1, Unsigned}, Whole, "&HFF", {BeaconII, 5, 0}},
        {52, "Sat Longitude", "deg", "sat_longitude", Number,
         {130, 1, Excess128}, Whole, "-128", {BeaconII, 5, 1}, 52},
        {53, "Sat Latitude", "deg", "sat_latitude", Number,
         {131, 1, Excess128}, Whole, "-128", {BeaconII, 5, 2}, 52},
        {54, "Roll Angle est.", "deg", "roll_angle_est", Number,
         {132, 1, Excess128}, Whole, "-128", {BeaconII, 6, 0}, 54},
        {55, "Pitch Angle est.", "deg", "pitch_angle_est", Number,
         {133, 1, Excess128}, Whole, "-128", {BeaconII, 6, 1}, 54},
        {56, "Yaw Angle est.", "deg", "yaw_angle_est", Number,
         {134, 1, Excess128}, Whole, "-128", {BeaconII, 6, 2}, 54},
        {57, "Uplink RC Count", "", "uplink_rc_count", Number,
         {135, 2, Unsigned}, Whole, "10000", {BeaconII, 7, 0}},
        {58, "XTRX Status", "", "xtrx_status", Number,
         {137, 1, Unsigned}, Whole, "100", {BeaconII, 7, 1}},
        {59, "XTRX AGC Volt", "V", "xtrx_agc_volt", Number,
         {138, 2, DecimalPair, 1}, Decimal, "100.101", {BeaconII, 7, 2}},
        {60, "XTRX TX Power", "V", "xtrx_tx_power", Number,
         {140, 2, DecimalPair, 1}, Decimal, "100.101", {BeaconII, 8, 0}},
        {61, "XTRX SPI Interf Stat", "", "xtrx_spi_interf_stat", Number,
         {142, 1, Unsigned}, Whole, "100", {BeaconII, 8, 1}},
        // clang-format on
    }};
}();

// The row of channel 0..61; throws std::out_of_range for any other number.
const ChannelInfo& Channel(int channel);
std::string_view ChannelCaption(int channel);
std::string_view ChannelUnit(int channel);
ChannelTab ChannelTabOf(int channel);
std::string_view ChannelKey(int channel);
std::string_view TabCaption(ChannelTab tab);

} // namespace orvanta
