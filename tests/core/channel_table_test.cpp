/*
 * Checks kChannels against figures written out here and against the decoder that reads frames by
 * it. Several tests walk the rows, hold each row to a rule and collect keys, byte positions or
 * grid slots in a set or map, so that a repeat or a hole shows once the walk is over. One test
 * decodes made-up frames instead and watches which bytes move which channel. The tests share no
 * state and can run in any order, but a channel added or moved has to satisfy several of them
 * together.
 */
#include "core/channel_table.h"

#include "core/beacon_decoder.h"
#include "core/record_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orvanta {
namespace {

TEST(ChannelTable, UnitsByChannel) {
    // Channels are added in rising order, so the expected lists must be sorted as well.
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
    // The channels without a unit are what the lists above leave: 62 - 35 = 27. A channel given a
    // unit spelled in some new way would land under its own map entry and make this count too
    // small.
    EXPECT_EQ(byUnit[""].size(), 62u - 12 - 4 - 4 - 2 - 5 - 3 - 5);
}

TEST(ChannelTable, CaptionsAndTabs) {
    EXPECT_EQ(ChannelCaption(0), "Total Resets");
    EXPECT_EQ(ChannelCaption(40), "X-axis Ang Speed");
    // The captions for X and Y differ in their hyphen. They are compared letter for letter here,
    // while both spellings give an underscore in the key.
    EXPECT_EQ(ChannelCaption(41), "Y axis Ang Speed");
    EXPECT_EQ(ChannelCaption(50), "+5.3V Voltage");
    EXPECT_EQ(ChannelCaption(61), "XTRX SPI Interf Stat");
    EXPECT_EQ(ChannelTabOf(35), ChannelTab::BeaconI);
    EXPECT_EQ(ChannelTabOf(36), ChannelTab::BeaconII);
    EXPECT_EQ(TabCaption(ChannelTab::BeaconI), "Beacon I");
    EXPECT_EQ(TabCaption(ChannelTab::BeaconII), "Beacon II (ADCS)");
    // 62 is the first number past the table, so an off-by-one in the range check fails here.
    EXPECT_THROW(Channel(62), std::out_of_range);
}

TEST(ChannelTable, RowsAreNumberedInOrder) {
    // An ASSERT, because the loop below indexes kChannels directly and must not run over a shorter
    // table.
    ASSERT_EQ(kChannels.size(), 62u);
    for (int ch = 0; ch < kChannelCount; ++ch) {
        EXPECT_EQ(Channel(ch).number, ch);
        // Comparing addresses shows that the lookup returns the table's own row and not a copy, so
        // references taken from it stay valid as long as the table.
        EXPECT_EQ(&Channel(ch), &kChannels[static_cast<std::size_t>(ch)]);
    }
}

// The snake-case rule written out a second way: split the caption into runs of letters and
// digits, lower-case them, join them with '_'.
std::string SnakeCase(std::string_view caption) {
    // Starting with one empty word keeps back() valid from the first character on.
    std::vector<std::string> words(1);
    for (const char c : caption) {
        // The cast matters: std::isalnum is undefined for a negative char, which a byte above 127
        // can be.
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            words.back() += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!words.back().empty()) {
            // A new word opens only after a filled one, so a run of separators makes one break and
            // a leading one makes none. "+5.3V Voltage" splits into 5, 3v and voltage, giving
            // 5_3v_voltage.
            words.emplace_back();
        }
    }
    std::string key;
    for (const std::string& word : words) {
        // A caption that ends in a separator leaves an empty last word, which would otherwise add
        // a trailing '_'.
        if (!word.empty()) {
            key += key.empty() ? "" : "_";
            key += word;
        }
    }
    return key;
}

TEST(ChannelTable, KeysAreTheCaptionsInSnakeCaseAndNameOneChannelEach) {
    std::set<std::string_view> keys;
    for (const ChannelInfo& row : kChannels) {
        EXPECT_EQ(row.key, SnakeCase(row.caption)) << "channel " << row.number;
        EXPECT_EQ(ChannelKey(row.number), row.key);
        // A JSON object or a line-protocol point with a key twice loses a value.
        EXPECT_TRUE(keys.insert(row.key).second) << "channel " << row.number;
    }
}

TEST(ChannelTable, BytePlacesLieInTheBeaconAndFitTheirRule) {
    // The widths, in bytes, that a rule can read. Equal limits mean the rule has one fixed width.
    struct Rule {
        ByteRule rule;
        int minWidth;
        int maxWidth;
    };
    const Rule rules[] = {
        {ByteRule::Unsigned, 1, 4},  {ByteRule::DecimalPair, 2, 2}, {ByteRule::SignMagnitude, 1, 1},
        {ByteRule::Excess128, 1, 1}, {ByteRule::Word16LE, 2, 2},    {ByteRule::ClockText, 3, 3},
        {ByteRule::DateText, 6, 6},
    };
    for (const ChannelInfo& row : kChannels) {
        const BytePlace& b = row.bytes;
        EXPECT_GE(b.position, 1) << "channel " << row.number;
        // Positions count from 1, so the last byte read is position + width - 1: four bytes from
        // position 111 end at 114.
        EXPECT_LE(b.position + b.width - 1, static_cast<int>(kBeaconLength))
            << "channel " << row.number;
        // Stays false for a rule without an entry in rules, so a new ByteRule fails until its
        // widths are added there.
        bool known = false;
        for (const Rule& r : rules) {
            if (r.rule == b.rule) {
                known = true;
                EXPECT_GE(b.width, r.minWidth) << "channel " << row.number;
                EXPECT_LE(b.width, r.maxWidth) << "channel " << row.number;
            }
        }
        EXPECT_TRUE(known) << "channel " << row.number;
        // Checked in both directions: a DecimalPair needs a digit count, and under another rule a
        // digit count is an error.
        EXPECT_EQ(b.fractionDigits != 0, b.rule == ByteRule::DecimalPair)
            << "channel " << row.number;
        EXPECT_GE(b.fractionDigits, 0);
        EXPECT_LE(b.fractionDigits, 3);
        EXPECT_TRUE(b.scale == 1.0 || b.rule == ByteRule::Word16LE) << "channel " << row.number;
    }
}

// Positions 1..35 hold the AX.25 header and the two OBC timestamps; the channels share out the
// rest of the beacon, each byte to one channel.
TEST(ChannelTable, ChannelsTakeEveryByteAfterTheTimestampsOnce) {
    std::map<int, int> owner;
    for (const ChannelInfo& row : kChannels) {
        for (int p = row.bytes.position; p < row.bytes.position + row.bytes.width; ++p) {
            // emplace keeps the first owner when the position is taken, so the message can name
            // both channels.
            const auto [it, fresh] = owner.emplace(p, row.number);
            EXPECT_TRUE(fresh) << "position " << p << " is read by channels " << it->second
                               << " and " << row.number;
        }
    }
    // begin() and rbegin() of an empty map must not be dereferenced, hence the ASSERT.
    ASSERT_FALSE(owner.empty());
    EXPECT_EQ(owner.begin()->first, 36);
    EXPECT_EQ(owner.rbegin()->first, static_cast<int>(kBeaconLength));
    // Positions in the map are distinct and run from 36 to kBeaconLength, so this count leaves no
    // room for a hole.
    EXPECT_EQ(owner.size(), kBeaconLength - 35);
}

// Changing any one byte of a channel's place changes what it shows, and changing every byte
// outside its place changes nothing: the decoder reads the place the table gives.
TEST(ChannelTable, EveryChannelReadsTheBytesOfItsPlaceAndNoOthers) {
    // Pairs the number with its displayed text, so two readings differ as soon as either does.
    const auto reading = [](const std::vector<std::uint8_t>& frame, int ch) {
        const TelemetryRecord r = DecodeBeacon(frame, ReceptionTime{});
        return std::pair(r.Value[static_cast<std::size_t>(ch)], RecordChannelText(r, ch, '.'));
    };
    for (const ChannelInfo& row : kChannels) {
        // Position 1 is frame index 0; end is one past the channel's last byte.
        const auto first = static_cast<std::size_t>(row.bytes.position - 1);
        const auto end = first + static_cast<std::size_t>(row.bytes.width);
        const std::vector<std::uint8_t> zeros(kBeaconLength, 0);
        std::vector<std::uint8_t> others(kBeaconLength, 0);
        for (std::size_t i = 0; i < others.size(); ++i) {
            if (i < first || i >= end) {
                // The cast keeps the low eight bits: i = 0 gives 11 and i = 7 gives 270 - 256 =
                // 14. Neighbouring bytes thus differ, and a read shifted outside the place is
                // unlikely to look like zeros.
                others[i] = static_cast<std::uint8_t>(i * 37 + 11);
            }
        }
        EXPECT_EQ(reading(zeros, row.number), reading(others, row.number))
            << "channel " << row.number;
        for (std::size_t i = first; i < end; ++i) {
            std::vector<std::uint8_t> one = zeros;
            // One byte at a time, so a channel that ignores part of its place is caught even if
            // its other bytes are read properly.
            one[i] = 1;
            EXPECT_NE(reading(one, row.number), reading(zeros, row.number))
                << "channel " << row.number << " position " << i + 1;
        }
    }
}

// The value texts count on the arithmetic each rule gives; a Text channel fills one of the
// record's texts, and no other channel does.
TEST(ChannelTable, KindsAndDigitsFollowTheByteRule) {
    std::set<int> slots;
    for (const ChannelInfo& row : kChannels) {
        const ByteRule rule = row.bytes.rule;
        const bool text = rule == ByteRule::ClockText || rule == ByteRule::DateText;
        EXPECT_EQ(row.kind == ChannelKind::Text, text) << "channel " << row.number;
        EXPECT_EQ(row.textSlot >= 0, text) << "channel " << row.number;
        if (text) {
            EXPECT_TRUE(slots.insert(row.textSlot).second) << "channel " << row.number;
        }
        // Whole stands for the rules not named below, text rules included. A Word16LE with a scale
        // other than 1 or 2000 would also be expected as Whole and needs a branch of its own.
        ValueDigits expected = ValueDigits::Whole;
        if (rule == ByteRule::DecimalPair) {
            expected = ValueDigits::Decimal;
        } else if (rule == ByteRule::Word16LE && row.bytes.scale == 1.0) {
            expected = ValueDigits::Binary15;
        } else if (rule == ByteRule::Word16LE && row.bytes.scale == 2000.0) {
            // 2000 / 2^15 is 125 / 2^11.
            expected = ValueDigits::Binary11;
        }
        EXPECT_EQ(row.digits, expected) << "channel " << row.number;
        // Only the date's widest text depends on the locale.
        EXPECT_EQ(row.widest.empty(), row.kind == ChannelKind::ObcDate) << "channel " << row.number;
    }
    // With the insert check above, this means exactly three text channels, one to each slot.
    EXPECT_EQ(slots, (std::set<int>{0, 1, 2}));
}

// Each tab's value boxes fill rows of three from the top without a gap, one channel a box.
TEST(ChannelTable, GridPlacesAreUsedOnceAndFillEachTab) {
    std::map<ChannelTab, std::set<int>> slots;
    for (const ChannelInfo& row : kChannels) {
        EXPECT_GE(row.grid.column, 0) << "channel " << row.number;
        EXPECT_LT(row.grid.column, 3) << "channel " << row.number;
        EXPECT_GE(row.grid.row, 0) << "channel " << row.number;
        // Boxes are numbered along the rows: row 2, column 1 is box 7. This is unique only while
        // column stays below 3, since row 0, column 3 would share number 3 with row 1, column 0.
        EXPECT_TRUE(slots[row.grid.tab].insert(row.grid.row * 3 + row.grid.column).second)
            << "channel " << row.number;
    }
    for (const auto& [tab, used] : slots) {
        EXPECT_EQ(*used.begin(), 0) << TabCaption(tab);
        // Distinct numbers that start at 0 and end at size - 1 cannot have a gap.
        EXPECT_EQ(*used.rbegin(), static_cast<int>(used.size()) - 1) << TabCaption(tab);
    }
    // A channel on some third tab, or one that lost its box to a repeat, would make this sum fall
    // short.
    EXPECT_EQ(slots[ChannelTab::BeaconI].size() + slots[ChannelTab::BeaconII].size(), 62u);
}

// A comparison chart draws two or three series on one value axis, in three colours.
TEST(ChannelTable, ComparisonGroupsAreLedByTheirLowestMemberAndShareAUnit) {
    std::map<int, std::vector<int>> groups;
    for (const ChannelInfo& row : kChannels) {
        // A negative group means the channel belongs to no comparison; otherwise the group is the
        // channel number of its leader.
        if (row.group >= 0) {
            groups[row.group].push_back(row.number);
        }
    }
    for (const auto& [lead, members] : groups) {
        // Members arrive in table order, so the front is the lowest number. It equals the group
        // number only if the leader is itself a member.
        EXPECT_EQ(members.front(), lead);
        EXPECT_GE(members.size(), 2u) << "group of " << lead;
        EXPECT_LE(members.size(), 3u) << "group of " << lead;
        for (const int ch : members) {
            EXPECT_EQ(ChannelUnit(ch), ChannelUnit(lead)) << "channel " << ch;
            EXPECT_EQ(ChannelTabOf(ch), ChannelTabOf(lead)) << "channel " << ch;
        }
    }
}

} // namespace
} // namespace orvanta
