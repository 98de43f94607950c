/*
 * Feeds small SatNOGS exports, built in memory from numbered beacons, through the CSV import and
 * checks the records, the reception time and the counts that come back. A line made by BeaconLine
 * carries its number twice, in the seconds of its time and in the beacon, so a list of numbers
 * shows which lines were decoded and in what order. Decoding runs from the last line to the first,
 * so expected lists read backwards against the text. The fixture's store and reception time carry
 * over from one import to the next until they are reset.
 */
#include "intake/satnogs_import.h"

#include "support/frames.h"
#include "support/records.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace orvanta {
namespace {

using test::Hex;
using test::TaggedBeacon;

TEST(HexTextToNumber, ReadsHexDigitsUpToTheFirstOtherCharacter) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    // Reading stops at the first character that is no hex digit and keeps what it has, so "1G"
    // gives 1 and "10x" gives 0x10 = 16, while a sign or a blank in front gives 0. A leading 0x or
    // &H is stepped over first. The last entry shows that the length is not held to two digits.
    const Case cases[] = {
        {"00", 0},      {"0A", 10},     {"ff", 255},    {"fF", 255},   {"7", 7},
        {"", 0},        {"G1", 0},      {"1G", 1},      {" 1", 0},     {"-1", 0},
        {"x1", 0},      {"0x", 0},      {"0X", 0},      {"&H", 0},     {"&h", 0},
        {"0x1F", 31},   {"0X1f", 31},   {"&H1F", 31},   {"&hff", 255}, {"0xG", 0},
        {"10x", 16},    {"12345", 0x12345},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HexTextToNumber(c.text), c.value);
    }
}

// "2022-01-20 12:32:1N|" and the hex text of beacon N.
std::string BeaconLine(int tag, std::string_view rest = "") {
    // The seconds are 10 + tag, so beacon 3 gets 12:32:13. Tags have to stay between 0 and 49, as
    // 50 would give second 60.
    return "2022-01-20 12:32:" + std::to_string(10 + tag) + "|" +
           Hex(TaggedBeacon(static_cast<std::uint8_t>(tag))) + std::string(rest);
}

std::string Join(const std::vector<std::string>& lines, std::string_view end) {
    std::string text;
    for (const auto& l : lines) {
        text += l;
        text += end;
    }
    return text;
}

class SatnogsImport : public ::testing::Test {
protected:
    SatnogsCounts Import(std::string_view text) {
        last = ImportSatnogsCsv(store, rx, text);
        return last;
    }
    // Needed between the cases of a table, since an import appends to whatever the store holds.
    // The counts in last need no reset, as the next Import overwrites them.
    void Fresh() {
        store.reset();
        rx = {};
    }

    std::vector<int> Tags() const { return test::Tags(store); }

    // Compares the entire text, so it also fails when a line about skipped lines follows the two
    // counts. A test that expects a skipped line has to spell the text out or look at
    // last.skipped.
    void ExpectCounts(int lines, int kept) const {
        EXPECT_EQ(SatnogsCountsText(last), "records from SatNOGS: " + std::to_string(lines) +
                                               "\r\nafter removing duplicates: " +
                                               std::to_string(kept) + "\r\n");
    }

    RecordStore store;
    ReceptionTime rx;
    SatnogsCounts last;
};

TEST_F(SatnogsImport, DecodesFromTheLastLineToTheFirstWhateverTheLineEnds) {
    const std::vector<std::string> lines{BeaconLine(1), BeaconLine(2), BeaconLine(3)};
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"CR LF", Join(lines, "\r\n")},
        {"LF", Join(lines, "\n")},
        {"mixed", lines[0] + "\n" + lines[1] + "\r\n" + lines[2] + "\n"},
        {"no line end after the last line", lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2]},
        {"LF, no line end after the last line", lines[0] + "\n" + lines[1] + "\n" + lines[2]},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        const SatnogsCounts counts = Import(c.text);
        EXPECT_EQ(Tags(), (std::vector<int>{3, 2, 1}));
        ASSERT_EQ(store.count(), 3);
        EXPECT_EQ(store.record(1).RxTime, "2022-01-20 12:32:13");
        EXPECT_EQ(store.record(3).RxTime, "2022-01-20 12:32:11");
        EXPECT_EQ(rx.text, "2022-01-20 12:32:11") << "the first line is read last";
        // 1642681933000 is 12:32:13 UTC in milliseconds since 1970, so the time text is taken as
        // UTC and not as local time.
        EXPECT_EQ(test::RxUtcMs(store), (std::vector<std::optional<std::int64_t>>{
                                            1642681933000, 1642681932000, 1642681931000}));
        EXPECT_EQ(rx.utcMs, 1642681931000);
        EXPECT_EQ(counts.lines, 3);
        EXPECT_EQ(counts.kept, 3);
        EXPECT_EQ(counts.beacons, 3);
        ExpectCounts(3, 3);
    }
}

TEST_F(SatnogsImport, ASingleLineWithoutLineEndIsDecoded) {
    Import(BeaconLine(4));
    EXPECT_EQ(Tags(), (std::vector<int>{4}));
    ExpectCounts(1, 1);
}

TEST_F(SatnogsImport, AHeaderLineIsCountedButNeitherMakesARecordNorIsReportedAsSkipped) {
    for (const std::string header : {"timestamp|frame", "Timestamp|Frame|Observer", "time"}) {
        SCOPED_TRACE(header);
        Fresh();
        Import(header + "\r\n" + BeaconLine(1) + "\r\n");
        EXPECT_EQ(Tags(), (std::vector<int>{1}));
        EXPECT_EQ(last.skipped, 0);
        // The header stays in both counts although one record is made: the second number is the
        // lines left after removing repeats, not the beacons.
        ExpectCounts(2, 2);
    }
    Fresh();
    // Nineteen characters stand before the bar, as in a real line, so it is the text itself that
    // rules out a time here, not its length.
    Import("not a time at all!!|00\r\n" + BeaconLine(1) + "\r\n");
    EXPECT_EQ(last.skipped, 1) << "a first line of other text is no header";
}

TEST_F(SatnogsImport, EmptyLinesArePassedOverAndNotCounted) {
    Import("\r\n\n" + BeaconLine(1) + "\r\n\r\n\r\n" + BeaconLine(2) + "\n\n\r\n");
    EXPECT_EQ(Tags(), (std::vector<int>{2, 1}));
    ExpectCounts(2, 2);
}

TEST_F(SatnogsImport, EmptyTextGivesCountsOfZero) {
    const SatnogsCounts counts = Import("");
    EXPECT_EQ(counts.lines, 0);
    EXPECT_EQ(counts.kept, 0);
    EXPECT_EQ(store.count(), 0);
    ExpectCounts(0, 0);
}

TEST_F(SatnogsImport, TheTimeIsTheFirstNineteenCharactersAndTheSeparatorIsNotRead) {
    const std::string hex = Hex(TaggedBeacon(9));
    for (const char separator : {'|', ',', ';', ' ', 'x'}) {
        SCOPED_TRACE(std::string(1, separator));
        Fresh();
        // Character 20 is stepped over whatever it is, and the hex text begins at character 21.
        // 1640995199000 is one second before 2022-01-01 00:00 UTC.
        Import(std::string("2021-12-31 23:59:59") + separator + hex);
        ASSERT_EQ(Tags(), (std::vector<int>{9}));
        EXPECT_EQ(store.record(1).RxTime, "2021-12-31 23:59:59");
        EXPECT_EQ(store.record(1).RxUtcMs, 1640995199000);
    }
}

TEST_F(SatnogsImport, OnlyAValidTimeAndAnEvenRunOfHexDigitsMakeAFrame) {
    // Beacon lines become records. Frame lines are well formed but not of the beacon's 142 bytes,
    // so they pass without a record and without a report. Skipped lines fail as text, by their
    // time or their hex digits.
    enum Outcome { Beacon, Frame, Skipped };
    struct Case {
        const char* name;
        std::string line;
        Outcome outcome;
    };
    const std::string time = "2022-01-20 12:32:10|";
    const std::string hex = Hex(TaggedBeacon(1));
    std::string lower = hex;
    for (auto& ch : lower) {
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    std::string nonHex = hex;
    // Overwriting a pair in place keeps the text at 284 digits, so the line fails for the letter G
    // and not for its length. The 0x and NUL cases below keep the length in the same way.
    nonHex.replace(70, 2, "G5");
    const Case cases[] = {
        {"284 digits", time + hex, Beacon},
        {"a further column", time + hex + "|XW-3 station 1234", Beacon},
        {"two further columns", time + hex + "|1234|-12.5", Beacon},
        {"an empty further column", time + hex + "|", Beacon},
        {"lower-case digits", time + lower, Beacon},
        {"286 digits (143 bytes)", time + hex + "00", Frame},
        {"282 digits (141 bytes)", time + hex.substr(0, 282), Frame},
        {"a short frame", time + "C0FFEE", Frame},
        {"283 digits", time + hex.substr(0, 283), Skipped},
        {"text after the frame without a bar", time + hex + ",1234", Skipped},
        {"a blank after the frame", time + hex + " ", Skipped},
        {"blanks between the bytes", time + "86 A2 40 40", Skipped},
        {"a 0x prefix", time + "0x" + hex.substr(2), Skipped},
        {"a pair that is no hexadecimal", time + nonHex, Skipped},
        {"a NUL byte", time + hex.substr(0, 100) + std::string(2, '\0') + hex.substr(102), Skipped},
        {"prose", time + "The satellite was heard over Europe today, and well.", Skipped},
        {"line ends at the separator", time, Skipped},
        {"line ends inside the time", "2022-01-20 12:32", Skipped},
        {"no time at all", "not a time at all!!|" + hex, Skipped},
        {"month 13", "2021-13-01 00:00:00|" + hex, Skipped},
        {"29 February of 2021", "2021-02-29 00:00:00|" + hex, Skipped},
        {"a T between date and time", "2021-12-31T23:59:59|" + hex, Skipped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        rx = {"2020-01-01 00:00:00.000 UTC", 1577836800000};
        // The line between two beacons, so that a first-line header is never in question.
        Import(BeaconLine(3) + "\r\n" + c.line + "\r\n" + BeaconLine(2) + "\r\n");
        // Beacons 2 and 3 around the line are decoded in every case, so a bad line neither stops
        // the import nor costs its neighbours.
        EXPECT_EQ(store.count(), c.outcome == Beacon ? 3 : 2);
        EXPECT_EQ(last.skipped, c.outcome == Skipped ? 1 : 0);
        if (c.outcome == Skipped) {
            EXPECT_EQ(SatnogsCountsText(last), "records from SatNOGS: 3\r\n"
                                               "after removing duplicates: 3\r\n"
                                               "1 lines skipped: not a frame\r\n");
        } else {
            ExpectCounts(3, 3);
        }
        if (c.outcome == Beacon) {
            EXPECT_EQ(store.record(2).RxTime, "2022-01-20 12:32:10");
        }
    }
}

TEST_F(SatnogsImport, ASkippedFirstLineLeavesTheTimeOfTheFrameReadLast) {
    // The first line has a valid time and fails on its hex text. As it is read last, its 12:32:14
    // would end up in rx if the time were stored before the frame is checked; rx has to stay at
    // the 12:32:11 of record 1.
    Import("2022-01-20 12:32:14|not hex\r\n" + BeaconLine(1) + "\r\n");
    EXPECT_EQ(last.skipped, 1);
    ASSERT_EQ(store.count(), 1);
    EXPECT_EQ(rx.text, store.record(1).RxTime);
    EXPECT_EQ(rx.utcMs, store.record(1).RxUtcMs);
}

TEST_F(SatnogsImport, DropsAdjacentLinesOfEqualTimeAndFrame) {
    const std::string t1 = "2022-01-20 12:32:10|";
    const std::string t2 = "2022-01-20 12:32:20|";
    const std::string a = Hex(TaggedBeacon(1));
    const std::string b = Hex(TaggedBeacon(2));
    // Beacon 1 with 0xAB in byte 37, its digits once upper and once lower case.
    const std::string aUpperTag = Hex(test::Beacon({{36, 1}, {37, 0xAB}}));
    std::string aLowerTag = aUpperTag;
    // Byte n, counted from 1, starts at digit 2(n - 1), so byte 37 is digits 72 and 73.
    aLowerTag.replace(72, 2, "ab");
    ASSERT_EQ(aUpperTag.substr(72, 2), "AB");

    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<int> tags;
        int kept;
    };
    // A line is compared with the one directly before it, by its time and the text of its frame.
    // In the second case six lines leave a, b and a, decoded from the end as 1, 2, 1. The station
    // column is not compared, while "ab" and "AB" count as different although they are the same
    // byte.
    const Case cases[] = {
        {"a repeat", {t1 + a, t1 + a}, {1}, 1},
        {"repeats of several lines", {t1 + a, t1 + a, t1 + b, t1 + b, t1 + b, t2 + a},
         {1, 2, 1}, 3},
        {"a repeat with another line between", {t1 + a, t1 + b, t1 + a}, {1, 2, 1}, 3},
        {"the same frame at another time", {t1 + a, t2 + a}, {1, 1}, 2},
        {"another frame at the same time", {t1 + a, t1 + b}, {2, 1}, 2},
        {"a repeat from another station", {t1 + a + "|station 1", t1 + a + "|station 2"}, {1},
         1},
        {"frame text differing in letter case", {t1 + aUpperTag, t1 + aLowerTag}, {1, 1}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        const SatnogsCounts counts = Import(Join(c.lines, "\r\n"));
        EXPECT_EQ(Tags(), c.tags);
        EXPECT_EQ(counts.lines, static_cast<int>(c.lines.size()));
        EXPECT_EQ(counts.kept, c.kept);
        ExpectCounts(static_cast<int>(c.lines.size()), c.kept);
    }
}

// The index keeps the line before to find repeats; fed in two pieces through one buffer that is
// written over after each feed, as a streaming reader does, it must count as fed whole, wherever
// the cut falls.
TEST(SatnogsLineIndex, FindsTheSameRepeatsAndBlocksWhereverThePiecesAreCut) {
    const std::string a = BeaconLine(1);
    const std::string b = BeaconLine(2);
    const std::string text = Join({a, a, b, a, b, b, "", a}, "\r\n") + a;
    // The lines that are not empty are a a b a b b a a; dropping each one that equals the line
    // before leaves a b a b a, hence 8 and 5. The last has no line end, so only finish can tell
    // that it is complete.
    SatnogsLineIndex whole(600);
    whole.feed(text);
    whole.finish();
    ASSERT_EQ(whole.lines(), 8);
    ASSERT_EQ(whole.kept(), 5);
    std::string buffer;
    // The cuts fall inside times and hex digits and between CR and LF; the first and the last cut
    // make one of the pieces empty.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        SCOPED_TRACE(cut);
        SatnogsLineIndex index(600);
        for (const std::string_view piece :
             {std::string_view(text).substr(0, cut), std::string_view(text).substr(cut)}) {
            buffer.assign(piece);
            index.feed(buffer);
            // An index that kept a view of the line before, rather than its own copy, would from
            // here on compare against zeros and lose repeats.
            buffer.assign(buffer.size(), '0');
        }
        index.finish();
        EXPECT_EQ(index.lines(), whole.lines());
        EXPECT_EQ(index.kept(), whole.kept());
        EXPECT_EQ(index.blockStarts(), whole.blockStarts());
        EXPECT_EQ(index.end(), whole.end());
    }
}

TEST_F(SatnogsImport, RepeatsAreCountedButNotDecodedAndTheOrderIsNewestLineLast) {
    // An export lists the newest frame first; the records come out oldest first.
    const std::string text = "2022-01-20 12:40:00|" + Hex(TaggedBeacon(3)) + "|st\r\n" +
                             "2022-01-20 12:40:00|" + Hex(TaggedBeacon(3)) + "|st\r\n" +
                             "2022-01-20 12:35:00|" + Hex(TaggedBeacon(2)) + "|st\r\n" +
                             "2022-01-20 12:30:00|" + Hex(TaggedBeacon(1)) + "|st\r\n";
    const SatnogsCounts counts = Import(text);
    EXPECT_EQ(Tags(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(store.record(1).RxTime, "2022-01-20 12:30:00");
    EXPECT_EQ(store.record(3).RxTime, "2022-01-20 12:40:00");
    EXPECT_EQ(counts.beacons, 3);
    ExpectCounts(4, 3);
}

TEST_F(SatnogsImport, EachImportCountsItsOwnLinesAndAppendsItsRecords) {
    Import(BeaconLine(1) + "\r\n" + BeaconLine(1) + "\r\n");
    ExpectCounts(2, 1);
    // The second import reports its own three lines, header included, and not five in all. Its
    // records follow the earlier one: 1 from before, then 3 and 2 from the end of the new text.
    Import("header\n" + BeaconLine(2) + "\n" + BeaconLine(3) + "\n");
    ExpectCounts(3, 3);
    EXPECT_EQ(Tags(), (std::vector<int>{1, 3, 2}));
}

TEST(SatnogsImportStore, BeaconsThatFindTheStoreFullAreDroppedAndCounted) {
    // Room for two records. Beacons 3 and 2 fill it, so the one dropped comes from the first line
    // of the text, and beacons counts what was stored rather than what was decoded.
    RecordStore store(2);
    ReceptionTime rx;
    const SatnogsCounts counts = ImportSatnogsCsv(
        store, rx, BeaconLine(1) + "\r\n" + BeaconLine(2) + "\r\n" + BeaconLine(3) + "\r\n");
    EXPECT_EQ(counts.beacons, 2);
    EXPECT_EQ(counts.dropped, 1);
    ASSERT_EQ(store.count(), 2);
    EXPECT_EQ(store.record(1).Value[0], 3) << "the last line is decoded first";
    EXPECT_EQ(store.record(2).Value[0], 2);
}

TEST(SatnogsImportProgress, ReportsEveryHundredLines) {
    RecordStore store;
    ReceptionTime rx;
    std::string text;
    for (int i = 0; i < 250; ++i) {
        // The remainder keeps the seconds between 10 and 49 and makes neighbouring lines differ,
        // also where 39 is followed by 0, so no line is dropped as a repeat and 250 records come
        // out.
        text += BeaconLine(i % 40) + "\r\n";
    }
    std::vector<std::pair<int, int>> calls;
    ImportSatnogsCsv(store, rx, text, [&calls](int done, int total) { calls.emplace_back(done, total); });
    // No call comes at the end, so a caller cannot wait for done to reach total. The total is
    // already 250 at the first call, before the lines are decoded.
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{100, 250}, {200, 250}}));
    EXPECT_EQ(store.count(), 250);
}

} // namespace
} // namespace orvanta
