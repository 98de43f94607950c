/*
 * Holds the history import against the main import: the same files go through ImportWorkList into
 * a RecordStore and through ImportHistoryFiles into a BeaconHistory, and both must give the same
 * records. The store keeps arrival order and beacons without a time, while the history is ordered
 * by time and only counts the untimed ones, so TimedLines filters and sorts the store before the
 * two are compared as text. A second comparison reads one log whole and then in pieces of several
 * sizes. Files that cannot be read must not stop the others.
 */
#include "intake/history_import.h"

#include "core/record_text.h"
#include "support/frames.h"
#include "support/import_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvanta {
namespace {

using test::Concat;
using test::Hex;
using test::KissFrame;
using test::TaggedBeacon;
using test::TextTimestamp;

class HistoryImport : public test::ImportFixture {};

// Every text the exports write of a record, and its station.
std::string Line(const TelemetryRecord& r) {
    // Two records count as equal when these lines match, so a field that is not written here is
    // not compared. RxUtcMs is one of them; it takes part only through the order of the lines.
    std::string line = r.Station + ";" + r.RxTime + ";" + r.ObcTime + ";" + r.ObcTime2;
    for (int ch = 0; ch < kChannelCount; ++ch) {
        line += ";" + RecordChannelText(r, ch, '.');
    }
    return line;
}

// The line of every timed record, by time; the store keeps arrival order.
std::vector<std::string> TimedLines(const RecordStore& store) {
    // The pointers lead into the store, which must not change until the lines are written. Records
    // are numbered from 1 here, while a BeaconHistory counts from 0.
    std::vector<const TelemetryRecord*> timed;
    for (int n = 1; n <= store.count(); ++n) {
        if (store.record(n).RxUtcMs) {
            timed.push_back(&store.record(n));
        }
    }
    // The sort has to be stable: beacons with equal times keep their arrival order, and the
    // history is expected to keep it too. Each pointer here has a time, as the loop above took no
    // others.
    std::stable_sort(timed.begin(), timed.end(),
                     [](auto* a, auto* b) { return *a->RxUtcMs < *b->RxUtcMs; });
    std::vector<std::string> lines;
    for (const auto* r : timed) {
        lines.push_back(Line(*r));
    }
    return lines;
}

std::vector<std::string> HistoryLines(const BeaconHistory& history) {
    std::vector<std::string> lines;
    // One record serves for every index, so history.record() has to set each field that Line
    // writes. A field left alone would show the value of the record before.
    TelemetryRecord r;
    for (std::size_t i = 0; i < history.size(); ++i) {
        history.record(i, r);
        lines.push_back(Line(r));
    }
    return lines;
}

TEST_F(HistoryImport, GivesTheRecordsOfTheMainImportByTime) {
    // The network's archive names its observers, newest line first; one beacon heard by two.
    const std::string archive = std::string(kObserverHeader) + "\n" + "2022-03-01 12:00:07|" +
                                Hex(TaggedBeacon(2)) + "|7|2022-03-01T12:00:07Z|ÖE1XYZ-JN88\n" +
                                "2022-03-01 12:00:00|" + Hex(TaggedBeacon(1)) +
                                "|7|2022-03-01T12:00:00Z|ÖE1XYZ-JN88\n" + "2022-03-01 12:00:00|" +
                                Hex(TaggedBeacon(1)) + "||2022-03-01T12:00:00Z|KB9JHU-EM69uf\n";
    // Each inner list is one import. In the last one b.kss is listed first but a.kss sorts ahead
    // of it, so beacon 9 takes 10:00:05 from a.kss, and the timestamp after it goes back to
    // 10:00:02. Arrival order is 1, 9, 2; order by time is 2, 1, 9.
    const std::vector<std::vector<std::string>> inputs = {
        {Write("2022-03-01_xw3_network.csv", archive)},
        {ORVANTA_SAMPLES_DIR "/2022-01-20_xw3.kss"},
        {ORVANTA_SAMPLES_DIR "/2022-01-20_satnogs.csv"},
        {Write("b.kss",
               Concat({KissFrame(TaggedBeacon(9)), TextTimestamp("2022-01-05 10:00:02.000 UTC"),
                       KissFrame(TaggedBeacon(2))})),
         Write("a.kss",
               Concat({TextTimestamp("2022-01-05 10:00:05.000 UTC"), KissFrame(TaggedBeacon(1))}))},
    };
    for (const auto& paths : inputs) {
        RecordStore store(0);
        ImportWorkList(store, paths, std::nullopt);
        BeaconHistory history;
        const HistoryImportSummary summary = ImportHistoryFiles(history, paths);
        // Without this check two empty results would pass as equal.
        EXPECT_GT(history.size(), 0u) << paths.front();
        EXPECT_EQ(HistoryLines(history), TimedLines(store)) << paths.front();
        // Beacons without a time are missing from the history but not lost from the count: timed
        // and untimed together give all the records of the store.
        EXPECT_EQ(summary.beacons + summary.untimed, store.count()) << paths.front();
    }
    BeaconHistory history;
    ImportHistoryFiles(history, inputs.front());
    std::vector<std::string> stations;
    for (std::size_t i = 0; i < history.size(); ++i) {
        // stationOf gives an index into stations(), not the name itself.
        stations.push_back(history.stations()[history.stationOf(i)]);
    }
    // The beacon heard twice stays as two records, one for each observer. Of these two, the one
    // lower in the file comes first.
    EXPECT_EQ(stations, (std::vector<std::string>{"KB9JHU-EM69uf", "ÖE1XYZ-JN88", "ÖE1XYZ-JN88"}));
}

// A log read in pieces on several threads gives what it gives read whole: beacons before the
// first timestamp of a piece take the time the pieces before it leave, from the file before
// too, and a timestamp that names no time keeps the one before.
TEST_F(HistoryImport, ALogReadInPiecesGivesWhatItGivesReadWhole) {
    // The tag 0xC0 and the 0xDB at byte 40 each take two bytes in the file, so the cuts between
    // pieces are also tried on frames that hold escapes.
    test::Bytes escaped = TaggedBeacon(0xC0); // FEND and FESC inside the frame
    escaped[40] = 0xDB;
    test::Bytes log = Concat({KissFrame(TaggedBeacon(90)), {0x11, 0x22}}); // then garbage
    for (int i = 0; i < 60; ++i) {
        // Round 12 gives 10:22:02. From round 50 on the minutes start again at 10, so rounds 50 to
        // 59 go back in time and can repeat the times of rounds 0 to 9.
        const std::string stamp = "2022-01-05 10:" + std::to_string(10 + i % 50) + ":0" +
                                  std::to_string(i % 10) + ".000 UTC";
        if (i % 7 == 3) {
            log = Concat({log, TextTimestamp("no time here, nothing at all")});
        } else if (i % 11 == 5) {
            // 1641377000000 is 10:03:20 UTC on the same day, so these times lie before all the
            // text stamps: round 5 gives 10:03:25 right after 10:14:04.
            log = Concat({log, test::NumericTimestamp(1641377000000ULL + 1000ULL * i)});
        } else {
            log = Concat({log, TextTimestamp(stamp)});
        }
        log = Concat({log,
                      KissFrame(i % 5 == 0 ? escaped : TaggedBeacon(static_cast<std::uint8_t>(i))),
                      KissFrame(test::Bytes(20, 0x01))});
        // Every ninth round puts a second beacon behind the same timestamp. With the 60 of the
        // rounds, these 7, beacon 90 and the one in a.kss, the two files hold 69.
        if (i % 9 == 0) {
            log = Concat({log, KissFrame(TaggedBeacon(static_cast<std::uint8_t>(i + 100)))});
        }
    }
    const std::vector<std::string> paths = {
        Write("a.kss",
              Concat({TextTimestamp("2022-01-05 09:00:00.000 UTC"), KissFrame(TaggedBeacon(1))})),
        Write("b.kss", log)};
    BeaconHistory whole;
    const HistoryImportSummary expected =
        ImportHistoryFiles(whole, paths, kDefaultMaxInputBytes, std::size_t{1} << 30);
    ASSERT_GT(expected.beacons, 60);
    // A beacon frame takes at least 145 bytes in the file. The first three sizes are smaller than
    // that, so a frame spans several pieces; 300 and 1000 leave room for whole frames in one
    // piece.
    for (const std::size_t pieceBytes : {1, 7, 64, 300, 1000}) {
        BeaconHistory pieces;
        const HistoryImportSummary got =
            ImportHistoryFiles(pieces, paths, kDefaultMaxInputBytes, pieceBytes);
        EXPECT_EQ(got.beacons, expected.beacons) << pieceBytes;
        EXPECT_EQ(got.untimed, expected.untimed) << pieceBytes;
        EXPECT_EQ(HistoryLines(pieces), HistoryLines(whole)) << pieceBytes;
        // The bound on both sizes keeps the loop inside the shorter history when the counts above
        // already differ.
        for (std::size_t i = 0; i < whole.size() && i < pieces.size(); ++i) {
            ASSERT_EQ(pieces.rxText(i), whole.rxText(i)) << pieceBytes << " record " << i;
            ASSERT_TRUE(
                std::equal(pieces.frame(i).begin(), pieces.frame(i).end(), whole.frame(i).begin()))
                << pieceBytes << " record " << i;
        }
    }
}

TEST_F(HistoryImport, ListsAFileThatCannotBeReadAndReadsTheRest) {
    BeaconHistory history;
    // The missing file sorts first, so the readable one is reached only if the import goes on
    // after a failure.
    const auto summary = ImportHistoryFiles(
        history, {PathOf("missing.kss"),
                  Write("x.kss", Concat({TextTimestamp("2022-01-05 10:00:05.000 UTC"),
                                         KissFrame(TaggedBeacon(1))}))});
    ASSERT_EQ(summary.problems.size(), 1u);
    EXPECT_EQ(summary.problems[0].path, PathOf("missing.kss"));
    EXPECT_EQ(history.size(), 1u);
}

} // namespace
} // namespace orvanta
