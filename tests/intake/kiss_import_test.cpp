/*
 * Covers the way from the bytes of a KISS log to records, and the writing of the timestamp records
 * such a log contains. Import hands the content and the carried reception time to ImportKissBytes,
 * which cuts it at the FENDs, undoes the escapes and sorts the frames: timestamp records change
 * the time, frames of beacon length become records, and bodies with the photo marker are counted
 * and listed. The photo tests also feed single frames straight to KissLogReader. The KissLog tests
 * write records and read them back, so writer and reader are held to one format.
 */
#include "intake/kiss_import.h"

#include "intake/kiss_log.h"
#include "support/frames.h"
#include "support/records.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace orvanta {
namespace {

using test::Bytes;
using test::Concat;
using test::KissFrame;
using test::TaggedBeacon;
using test::TextTimestamp;

Bytes Text(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// A data frame of the given command and body, unescaped, as KissLogReader takes it.
Bytes Frame(std::uint8_t command, const Bytes& body) {
    Bytes f(body.size() + 1);
    f[0] = command;
    std::copy(body.begin(), body.end(), f.begin() + 1);
    return f;
}

// Holds what outlives a single import: the store and the reception time. Loops over cases call
// Fresh before each one, so that record(1) and Tags() belong to the case at hand and no time
// reaches it from the case before.
class KissImport : public ::testing::Test {
protected:
    KissImportCounts Import(const Bytes& content) { return ImportKissBytes(store, rx, content); }
    void Fresh() {
        store.reset();
        rx = {};
    }

    std::vector<int> Tags() const { return test::Tags(store); }
    std::vector<std::string> RxTimes() const { return test::RxTimes(store); }

    RecordStore store;
    // The reception time carried into the next import.
    ReceptionTime rx;
};

// ---------------------------------------------------------------------------------------------
// Cutting a log into frames

TEST_F(KissImport, OneBeaconGivesOneRecordAndLeavesTheTimeCarriedIn) {
    // The log has no timestamp record, so the beacon takes this time, as text and as milliseconds,
    // and rx comes out of the import unchanged.
    rx = {"2022-01-19 08:00:00.000 UTC", 1642579200000};
    const KissImportCounts counts = Import(KissFrame(TaggedBeacon(7)));
    EXPECT_EQ(counts.beacons, 1);
    EXPECT_EQ(counts.photoPackets, 0);
    EXPECT_EQ(Tags(), (std::vector<int>{7}));
    EXPECT_EQ(store.record(1).RxTime, "2022-01-19 08:00:00.000 UTC");
    EXPECT_EQ(store.record(1).RxUtcMs, 1642579200000);
    EXPECT_EQ(rx.text, "2022-01-19 08:00:00.000 UTC");
    EXPECT_EQ(rx.utcMs, 1642579200000);
}

TEST_F(KissImport, BeaconsBeforeAnyTimestampRecordHaveNoTime) {
    Import(Concat({KissFrame(TaggedBeacon(1)), TextTimestamp("2022-01-20 12:32:10.123 UTC"),
                   KissFrame(TaggedBeacon(2))}));
    ASSERT_EQ(store.count(), 2);
    EXPECT_EQ(store.record(1).RxTime, "");
    EXPECT_EQ(store.record(1).RxUtcMs, std::nullopt);
    EXPECT_EQ(store.record(2).RxUtcMs, 1642681930123);
}

struct FramingCase {
    const char* name;
    Bytes content;
    std::vector<int> tags;
};

TEST_F(KissImport, DecodesTheBeaconsBetweenFends) {
    // Escaped bodies without command byte or FEND; the cases below place those by hand, which
    // KissFrame would not allow.
    const Bytes one = test::KissEscape(TaggedBeacon(1));
    const Bytes two = test::KissEscape(TaggedBeacon(2));
    // A frame counts only with a FEND on both sides, since nothing else shows that it is complete.
    // In the first case beacon 1 has a FEND only behind it and is dropped, while beacon 2 stands
    // between two. One FEND may close a frame and open the next, and two in a row enclose an empty
    // frame.
    const FramingCase cases[] = {
        {"a whole beacon before the first FEND is ignored",
         Concat({{0x00}, one, {0xC0, 0x00}, two, {0xC0}}),
         {2}},
        {"a last beacon without closing FEND is ignored",
         Concat({KissFrame(TaggedBeacon(1)), {0xC0, 0x00}, two}),
         {1}},
        {"FEND runs leave empty frames, which are skipped",
         Concat({{0xC0, 0x00}, one, {0xC0, 0xC0, 0x00}, two, {0xC0}}),
         {1, 2}},
        {"shared FEND between frames",
         Concat({{0xC0, 0x00}, one, {0xC0, 0x00}, two, {0xC0}}),
         {1, 2}},
        {"leading and trailing FEND runs",
         Concat({{0xC0, 0xC0, 0xC0, 0x00}, one, {0xC0, 0xC0, 0xC0}}),
         {1}},
        {"a single FEND holds no frame", Concat({{0x00}, one, {0xC0}}), {}},
        {"no FEND at all", Concat({{0x00}, one}), {}},
        {"empty content", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Import(c.content);
        EXPECT_EQ(Tags(), c.tags);
    }
}

TEST_F(KissImport, EscapedFendAndFescInABodyAreDecodedAsTheBytesTheyStandFor) {
    // 0xDC and 0xDD have a meaning only after 0xDB, so alone they are written as they are. The
    // four bytes stand in the file as DB DC DB DD DC DD, and each pair must be undone once: a
    // second pass would find the DB DC that the result contains.
    const Bytes body = test::Beacon({{36, 0xC0}, {37, 0xDB}, {38, 0xDC}, {39, 0xDD}});
    const Bytes file = KissFrame(body);
    // FEND, command, 142 body bytes and FEND make 145; C0 and DB take one byte more each.
    ASSERT_EQ(file.size(), 147u) << "two escaped bytes make the frame longer in the file";
    EXPECT_EQ(Import(file).beacons, 1);
    ASSERT_EQ(store.count(), 1);
    const auto& v = store.record(1).Value;
    // Body byte 36 is the first channel value, so bytes 36 to 39 come back as Value[0] to
    // Value[3].
    EXPECT_EQ(v[0], 0xC0);
    EXPECT_EQ(v[1], 0xDB);
    EXPECT_EQ(v[2], 0xDC);
    EXPECT_EQ(v[3], 0xDD);
}

TEST_F(KissImport, OnlyFramesOf143BytesAfterUnescapingAreDecoded) {
    struct Case {
        const char* name;
        Bytes file;
        bool decoded;
    };
    // 141 body bytes of which the last two stand as one escaped FEND: 143 bytes in the file,
    // 142 after unescaping.
    Bytes escapedShort(140, 0x00);
    escapedShort.insert(escapedShort.end(), {0xDB, 0xDC});
    // One byte less and one byte more than a beacon must both fail. The third case fails only if
    // the length is taken after unescaping, and the last shows that a body of zeros is enough once
    // the length is right.
    const Case cases[] = {
        {"141-byte body (142-byte frame)", KissFrame(Bytes(141, 0x00)), false},
        {"143-byte body (144-byte frame)", KissFrame(Bytes(143, 0x00)), false},
        {"143 bytes in the file, 142 unescaped", Concat({{0xC0, 0x00}, escapedShort, {0xC0}}),
         false},
        {"142-byte body (143-byte frame)", KissFrame(Bytes(142, 0x00)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        EXPECT_EQ(Import(c.file).beacons, c.decoded ? 1 : 0);
        EXPECT_EQ(store.count(), c.decoded ? 1 : 0);
    }
}

TEST_F(KissImport, EveryCommandByteButTimestampIsADataFrame) {
    // Port in the upper four bits, command in the lower four: neither is looked at, and only
    // 0x09 itself marks a timestamp record.
    for (const std::uint8_t command :
         std::initializer_list<std::uint8_t>{0x00, 0x10, 0x01, 0x0F, 0x19, 0x90, 0xC9, 0xFF}) {
        SCOPED_TRACE(static_cast<int>(command));
        Fresh();
        // The tag equals the command byte, so the record read back proves which frame was decoded.
        Import(KissFrame(TaggedBeacon(command), command));
        EXPECT_EQ(Tags(), (std::vector<int>{command}));
    }
    Fresh();
    // The length alone would make this a beacon, so the command has to be looked at before the
    // length.
    Import(KissFrame(TaggedBeacon(9), 0x09));
    EXPECT_EQ(store.count(), 0) << "a 143-byte timestamp record is not decoded";
}

// ---------------------------------------------------------------------------------------------
// Photo packets

TEST_F(KissImport, FindsThePhotoMarkerInTheBodysHexText) {
    struct Case {
        const char* name;
        Bytes frame; // unescaped, command first
        bool photo;
    };
    const Bytes marker{0x02, 0x00, 0x01, 0x00, 0x01, 0x00, 0x57};
    // Only the body is searched, never the command byte: a frame starting with 02 whose body lacks
    // that first byte does not match. The command also decides first, as a timestamp record with
    // the marker is not a photo packet. The last case has nine bytes, the length of a numeric
    // timestamp record with its command and eight bytes of time.
    const Case cases[] = {
        {"marker alone", Frame(0x00, marker), true},
        {"marker inside a longer body", Frame(0x00, Concat({{0xAA, 0xBB}, marker, {0xCC}})), true},
        // 10 20 00 10 00 10 05 70: the marker starts at the second digit of 0x10.
        {"marker from a byte's second digit",
         Frame(0x00, {0x10, 0x20, 0x00, 0x10, 0x00, 0x10, 0x05, 0x70}), true},
        {"marker on another port", Frame(0x10, marker), true},
        {"marker would need the command byte", Frame(0x02, {0x00, 0x01, 0x00, 0x01, 0x00, 0x57}),
         false},
        {"marker cut short", Frame(0x00, {0x02, 0x00, 0x01, 0x00, 0x01, 0x00, 0x58}), false},
        {"marker in a timestamp record", Frame(0x09, marker), false},
        {"marker in a timestamp record of nine bytes", Frame(0x09, Concat({marker, {0x00}})),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        // The reader gets the frame directly, so neither FENDs nor escapes play a part, and its
        // counts start at zero for each case.
        KissLogReader reader(store, {});
        reader.frame(c.frame);
        EXPECT_EQ(reader.counts().photoPackets, c.photo ? 1 : 0);
        // The listed line is the hex text of the body without the command byte, ended by CR LF.
        const Bytes body(c.frame.begin() + 1, c.frame.end());
        EXPECT_EQ(reader.counts().photoLines, c.photo ? test::Hex(body) + "\r\n" : "");
    }
}

// The byte search against the text search it replaces: the marker's bytes planted at every
// offset of a short body at both digit alignments, whole and with each of its digits changed.
TEST_F(KissImport, PhotoMarkerSearchInTheBytesAgreesWithTheHexText) {
    // Takes only 0 to 9 and upper-case A to F, which is all that the digits below contain: 'A'
    // gives 10 and 'F' gives 15.
    const auto digit = [](char c) {
        return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'A' + 10);
    };
    int photos = 0;
    int planted = 0;
    // A body of 7 bytes has 14 digits and room for the marker at one place only; 12 bytes have 24
    // digits and 11 places. An odd start puts the marker across byte borders. Six bytes are too
    // few, so the inner loop does not run for them.
    for (std::size_t size = 6; size <= 12; ++size) {
        for (std::size_t start = 0; start + kPhotoMarker.size() <= 2 * size; ++start) {
            // Round -1 leaves the marker whole, the others change one digit each. The cast keeps
            // the comparison signed; against an unsigned size, -1 would become a huge number and
            // the loop would never start.
            for (int changed = -1; changed < static_cast<int>(kPhotoMarker.size()); ++changed) {
                // The marker has no F in it, so the filler cannot complete a marker that has lost
                // a digit.
                std::string digits(2 * size, 'F');
                digits.replace(start, kPhotoMarker.size(), kPhotoMarker);
                if (changed >= 0) {
                    char& c = digits[start + static_cast<std::size_t>(changed)];
                    // A 0 becomes 8 and any other digit becomes 0, so the new digit differs from
                    // the old one in every case.
                    c = c == '0' ? '8' : '0';
                }
                Bytes body(size);
                for (std::size_t i = 0; i < size; ++i) {
                    // The first digit of a pair is the upper half of the byte: '2' and '0' give
                    // 0x20.
                    body[i] = static_cast<std::uint8_t>(digit(digits[2 * i]) << 4 |
                                                        digit(digits[2 * i + 1]));
                }
                // The text search decides what is expected, not the way the digits were made. The
                // final check then compares the two, which would show a changed digit that happens
                // to form a marker elsewhere.
                const bool expected = digits.find(kPhotoMarker) != std::string::npos;
                Fresh();
                KissLogReader reader(store, {});
                reader.frame(Frame(0x00, body));
                ASSERT_EQ(reader.counts().photoPackets, expected ? 1 : 0) << digits;
                EXPECT_EQ(reader.counts().photoLines, expected ? digits + "\r\n" : "");
                photos += expected ? 1 : 0;
                planted += changed < 0 ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(photos, planted) << "a changed digit never leaves a marker";
}

TEST_F(KissImport, APhotoPacketOfBeaconLengthIsCountedListedAndDecoded) {
    Bytes body = TaggedBeacon(5);
    const Bytes marker{0x02, 0x00, 0x01, 0x00, 0x01, 0x00, 0x57};
    // Body byte 100 is hex digit 200, where the check below looks for the marker. The tag lies
    // outside the bytes overwritten, so the record still reads 5.
    std::copy(marker.begin(), marker.end(), body.begin() + 100);
    body[141] = 0xAB; // upper-case hex in the listed line

    // The second frame is neither long enough for a beacon nor marked as a photo, so it must raise
    // no count.
    const KissImportCounts counts = Import(Concat({KissFrame(body), KissFrame(Bytes(20, 0x01))}));

    EXPECT_EQ(counts.photoPackets, 1);
    // The photo check and the beacon check do not exclude each other: this one frame counts in
    // both.
    EXPECT_EQ(counts.beacons, 1);
    const std::string hex = test::Hex(body);
    ASSERT_EQ(hex.size(), 284u);
    EXPECT_EQ(hex.substr(200, 14), "02000100010057");
    EXPECT_EQ(hex.substr(282), "AB");
    EXPECT_EQ(counts.photoLines, hex + "\r\n");
    EXPECT_EQ(Tags(), (std::vector<int>{5}));
}

TEST_F(KissImport, EveryImportCountsItsOwnPhotoPackets) {
    const Bytes file = KissFrame({0x02, 0x00, 0x01, 0x00, 0x01, 0x00, 0x57});
    for (int i = 0; i < 2; ++i) {
        // The store and the time stay as they are between the two rounds, yet the second gives 1
        // and not 2, because the counts belong to the call and not to the fixture.
        const KissImportCounts counts = Import(file);
        EXPECT_EQ(counts.photoPackets, 1);
        EXPECT_EQ(counts.photoLines, "02000100010057\r\n");
    }
}

// ---------------------------------------------------------------------------------------------
// Timestamp records

TEST_F(KissImport, NumericTimestampRecordsGiveTheUtcTimeToTheMillisecond) {
    struct Case {
        std::uint64_t ms;
        const char* stamp;
    };
    // Checked by hand: 1642681930123 ms is 2022-01-20 12:32:10.123 UTC.
    const Case cases[] = {
        {0x0000017E7779118Bu, "2022-01-20 12:32:10.123 UTC"},
        {0x0000017E77791115u, "2022-01-20 12:32:10.005 UTC"},
        {0, "1970-01-01 00:00:00.000 UTC"},
        {999999999999u, "2001-09-09 01:46:39.999 UTC"},
        // The bytes C0 and DB stand escaped in the file; nine bytes once unescaped.
        {0x0000017E77C0DB00u, "2022-01-20 13:50:34.752 UTC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stamp);
        Fresh();
        // A time that no case expects, so a timestamp record that was skipped would show up.
        rx = {"before", 1};
        Import(Concat({test::NumericTimestamp(c.ms), KissFrame(TaggedBeacon(1))}));
        EXPECT_EQ(rx.text, c.stamp);
        EXPECT_EQ(RxTimes(), (std::vector<std::string>{c.stamp}));
        EXPECT_EQ(store.record(1).RxUtcMs, static_cast<std::int64_t>(c.ms));
    }
    // FEND, command, eight bytes of time and FEND make 11; C0 and DB take two bytes each, which
    // gives 13.
    ASSERT_EQ(test::NumericTimestamp(0x0000017E77C0DB00u).size(), 13u) << "escapes in the file";
}

// The 24 bytes are date, blank, time with milliseconds and the blank before "UTC": 10 + 1 + 12 +
// 1. There are two ways to fail. Without 24 bytes ahead of the first "UTC" the record is ignored
// and the carried time stays. With them the text is taken over even if it names no time, and then
// the milliseconds become empty.
TEST_F(KissImport, TextTimestampRecordTakesTheTwentyFourBytesBeforeTheFirstUtc) {
    struct Case {
        const char* name;
        std::string text;  // after the command byte 0x09
        std::string stamp; // empty: the time carried in stays
        std::optional<std::int64_t> ms;
    };
    constexpr std::int64_t kCarried = 946684800000; // 2000-01-01 00:00:00.000 UTC
    // "2022-01-20 12:32:10 UTC" has 20 characters before "UTC", 21 bytes with the command, and is
    // ignored. With 23 characters the command byte 0x09 makes up the 24, so the record counts but
    // cannot be read as a time. The date 2022-02-30 has the right form and still gives no
    // milliseconds.
    const Case cases[] = {
        {"as written", "2022-01-20 12:32:10.123 UTC", "2022-01-20 12:32:10.123 UTC", 1642681930123},
        {"text after UTC", "2022-01-20 12:32:10.123 UTC, station 7", "2022-01-20 12:32:10.123 UTC",
         1642681930123},
        {"text before the time", "log: 2022-01-20 12:32:10.123 UTC", "2022-01-20 12:32:10.123 UTC",
         1642681930123},
        {"seconds only, a blank after", "2022-01-20 12:32:10     UTC",
         "2022-01-20 12:32:10     UTC", 1642681930000},
        {"no UTC", "2022-01-20 12:32:10.123 GMT", "", kCarried},
        {"utc in lower case", "2022-01-20 12:32:10.123 utc", "", kCarried},
        {"too short before UTC", "2022-01-20 12:32:10 UTC", "", kCarried},
        {"UTC too early, a later one not looked for", "UTC 2022-01-20 12:32:10.123 UTC", "",
         kCarried},
        // Then the command byte is one of the 24 bytes, and the text names no time.
        {"23 characters before UTC", "022-01-20 12:32:10.123 UTC",
         "\x09"
         "022-01-20 12:32:10.123 UTC",
         std::nullopt},
        {"a date that does not exist", "2022-02-30 12:32:10.123 UTC", "2022-02-30 12:32:10.123 UTC",
         std::nullopt},
        {"text in place of the time", "yesterday, about noon.. UTC", "yesterday, about noon.. UTC",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        rx = {"2000-01-01 00:00:00.000 UTC", kCarried};
        // An empty stamp stands for "ignored", so the text that rx holds before the import is
        // expected back.
        const std::string expected = c.stamp.empty() ? rx.text : c.stamp;
        const KissImportCounts counts =
            Import(Concat({KissFrame(Text(c.text), 0x09), KissFrame(TaggedBeacon(1))}));
        EXPECT_EQ(rx.text, expected);
        EXPECT_EQ(RxTimes(), (std::vector<std::string>{expected}));
        EXPECT_EQ(store.record(1).RxUtcMs, c.ms);
        EXPECT_EQ(counts.photoPackets, 0);
    }
}

TEST_F(KissImport, EveryBeaconTakesTheTimeOfTheLastTimestampRecordBeforeIt) {
    // A text without milliseconds can be carried in as well; beacon 1 then gets the text and no
    // moment.
    rx = {"carried over", std::nullopt};
    // The last timestamp text has only 19 characters before "UTC", so it is ignored and beacon 5
    // keeps the time of the numeric record, 12:32:10.123.
    Import(Concat({
        KissFrame(TaggedBeacon(1)),
        TextTimestamp("2022-01-20 10:00:00.000 UTC"),
        TextTimestamp("2022-01-20 11:00:00.000 UTC"), // two in a row: the second counts
        KissFrame(TaggedBeacon(2)),
        KissFrame(TaggedBeacon(3)),
        test::NumericTimestamp(0x0000017E7779118Bu),
        KissFrame(TaggedBeacon(4)),
        KissFrame(Text("no time here, 2022 UTC"), 0x09),
        KissFrame(TaggedBeacon(5)),
    }));
    EXPECT_EQ(Tags(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(RxTimes(), (std::vector<std::string>{
                             "carried over",
                             "2022-01-20 11:00:00.000 UTC",
                             "2022-01-20 11:00:00.000 UTC",
                             "2022-01-20 12:32:10.123 UTC",
                             "2022-01-20 12:32:10.123 UTC",
                         }));
    EXPECT_EQ(test::RxUtcMs(store),
              (std::vector<std::optional<std::int64_t>>{std::nullopt, 1642676400000, 1642676400000,
                                                        1642681930123, 1642681930123}));
    // The import leaves the last time it read in rx, where the next file's import can take it up.
    EXPECT_EQ(rx.text, "2022-01-20 12:32:10.123 UTC");
}

// ---------------------------------------------------------------------------------------------
// Writing the log

TEST(KissLog, TimestampRecordIsFendCommandStampFend) {
    // The record can be made from a text or from a moment in milliseconds, and both must give the
    // same bytes. They are compared with TextTimestamp, the helper the import tests build their
    // logs with, so written logs and test logs have one form.
    const auto record = TimestampRecord("2022-01-20 12:32:10.123 UTC");
    EXPECT_EQ(Bytes(record.begin(), record.end()), TextTimestamp("2022-01-20 12:32:10.123 UTC"));
    const auto ofMoment = TimestampRecord(std::int64_t{1642681930123});
    EXPECT_EQ(ofMoment, record);
}

TEST(KissLog, TimestampRecordsReadBackToTheMomentTheyWereWrittenFor) {
    // Around the epoch, a day's last and first milliseconds, a leap day, the last year.
    for (const std::int64_t ms :
         {std::int64_t{0}, std::int64_t{1642636799999}, std::int64_t{1642636800000},
          std::int64_t{1709210096789}, std::int64_t{253402300799999}}) {
        SCOPED_TRACE(ms);
        const auto record = TimestampRecord(ms);
        // Without the FENDs, as the deframer hands it on.
        ReceptionTime rx;
        // Cuts off the first and last byte of the 30, leaving the command and 27 characters. No
        // unescaping is needed, since the characters of a stamp are never C0 or DB.
        ASSERT_TRUE(ReadKissTimestamp(std::span(record).subspan(1, record.size() - 2), rx));
        EXPECT_EQ(rx.utcMs, ms);
        EXPECT_EQ(rx.text, TimestampText(ms));
    }
}

TEST(KissLog, WriteKissTimestampWritesThirtyBytesAtThePosition) {
    // The length has to be given: the second byte is zero, and without a length the array would
    // end there after one byte.
    QByteArray log("\xC0\x00\x01\xC0", 4);
    QBuffer device(&log);
    // Append puts the write position behind the four bytes. With ReadWrite alone it would be at 0
    // and the record would overwrite them.
    ASSERT_TRUE(device.open(QIODevice::ReadWrite | QIODevice::Append));
    ASSERT_TRUE(WriteKissTimestamp(device, 1642681930123));
    device.close();
    EXPECT_EQ(Bytes(log.begin(), log.end()),
              Concat({{0xC0, 0x00, 0x01, 0xC0}, TextTimestamp("2022-01-20 12:32:10.123 UTC")}));
}

TEST(KissLog, WriteKissTimestampReportsADeviceThatTakesNothing) {
    QByteArray log;
    QBuffer device(&log);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    // The result is the only sign that the record did not reach the log; the call has to pass on
    // the refused write and not just build the bytes.
    EXPECT_FALSE(WriteKissTimestamp(device, 1642681930123));
}

TEST_F(KissImport, ALogWrittenLiveReadsBackWithTheTimesOfItsRecords) {
    QByteArray log;
    QBuffer device(&log);
    ASSERT_TRUE(device.open(QIODevice::WriteOnly));
    // Writes the bytes as they come, FENDs and escapes included.
    const auto append = [&device](const Bytes& chunk) {
        device.write(reinterpret_cast<const char*>(chunk.data()),
                     static_cast<qint64>(chunk.size()));
    };
    // The timestamp goes in ahead of the data it belongs to, because a beacon takes the last time
    // before it in the log. Written afterwards, it would date the next chunk instead.
    ASSERT_TRUE(WriteKissTimestamp(device, 1642681930123));
    // Byte 36 is the tag, so this is beacon 1. Byte 37 holds a FEND, which must come back from the
    // log as Value[1].
    append(KissFrame(test::Beacon({{36, 1}, {37, 0xC0}})));
    ASSERT_TRUE(WriteKissTimestamp(device, 1642681931005));
    // One chunk holding two frames behind one timestamp record.
    append(Concat({KissFrame(TaggedBeacon(2)), KissFrame(TaggedBeacon(3), 0x10)}));
    device.close();

    // The log begins with a timestamp record, so this text must not appear in any of its records.
    rx = {"before the import", std::nullopt};
    const Bytes content(log.begin(), log.end());
    EXPECT_EQ(Import(content).beacons, 3);
    EXPECT_EQ(Tags(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(store.record(1).Value[1], 0xC0);
    // Beacons 2 and 3 came in one chunk and share its time, 12:32:11.005; the port in the command
    // byte of beacon 3 makes no difference.
    EXPECT_EQ(RxTimes(), (std::vector<std::string>{
                             "2022-01-20 12:32:10.123 UTC",
                             "2022-01-20 12:32:11.005 UTC",
                             "2022-01-20 12:32:11.005 UTC",
                         }));
    EXPECT_EQ(test::RxUtcMs(store), (std::vector<std::optional<std::int64_t>>{
                                        1642681930123, 1642681931005, 1642681931005}));
}

TEST(KissLog, DayLogFileNameFollowsTheUtcDate) {
    struct Case {
        std::int64_t ms;
        const char* name;
    };
    // The last two moments lie one millisecond apart on either side of midnight UTC and must go to
    // different files. A name made from local time would change over at another moment in most
    // time zones.
    const Case cases[] = {
        {1642681930123, "2022-01-20_xw3.kss"},
        {1642636799999, "2022-01-19_xw3.kss"}, // 23:59:59.999 UTC
        {1642636800000, "2022-01-20_xw3.kss"}, // midnight UTC
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DayLogFileName(c.ms), c.name);
    }
}

} // namespace
} // namespace orvanta
