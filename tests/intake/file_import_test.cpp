/*
 * Checks how files become records: the kind of input is chosen from a path, the work list is put
 * in order, and KISS logs and SatNOGS exports are read into one store. The import tests write
 * small files whose beacons carry tag numbers, pass the paths through ImportList and read tags and
 * reception times back from state.store. As the tags are set by hand, their order in the store
 * shows which file and which line came first. The reception time runs on from file to file within
 * one import, while a new import begins with an empty store and no time.
 */
#include "intake/file_import.h"

#include "support/import_fixture.h"
#include "support/frames.h"
#include "support/records.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanta {
namespace {

using test::Bytes;
using test::Concat;
using test::KissFrame;
using test::TaggedBeacon;
using test::TextTimestamp;

// Only the extension of the last path component counts, in upper or lower case.
// "/data/export.csv.kss" ends in .kss and "/data.csv/log" has its .csv in a folder name, so both
// are KISS logs, as are "csv" without a dot and the empty path. A bare ".csv" still counts as an
// export.
TEST(InputKindForPath, CsvFilesAreSatnogsExportsAndAllOthersKissLogs) {
    struct Case {
        const char* path;
        InputKind kind;
    };
    const Case cases[] = {
        {"/data/export.csv", InputKind::Satnogs},
        {"/data/EXPORT.CSV", InputKind::Satnogs},
        {"data.Csv", InputKind::Satnogs},
        {".csv", InputKind::Satnogs},
        {"/data/2022-01-20_xw3.kss", InputKind::Kiss},
        {"/data/export.csv.kss", InputKind::Kiss},
        {"/data/frames.txt", InputKind::Kiss},
        {"/data.csv/log", InputKind::Kiss},
        {"csv", InputKind::Kiss},
        {"", InputKind::Kiss},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(InputKindForPath(c.path), c.kind);
    }
}

// The names begin with year, month and day in fixed width, so text order and date order agree:
// 2021-12-31 comes before 2022-01-03, and 2022-02-01 after 2022-01-22.
TEST(SortWorkList, DayFilesFollowTheirDates) {
    std::vector<std::string> paths{
        "/logs/2022-01-22_xw3.kss", "/logs/2022-01-20_xw3.kss", "/logs/2021-12-31_xw3.kss",
        "/logs/2022-02-01_xw3.kss", "/logs/2022-01-21_xw3.kss", "/logs/2022-01-03_xw3.kss",
    };
    SortWorkList(paths);
    EXPECT_EQ(paths, (std::vector<std::string>{
                         "/logs/2021-12-31_xw3.kss", "/logs/2022-01-03_xw3.kss",
                         "/logs/2022-01-20_xw3.kss", "/logs/2022-01-21_xw3.kss",
                         "/logs/2022-01-22_xw3.kss", "/logs/2022-02-01_xw3.kss",
                     }));
}

// Keeps each call as "index/count path" in the order the calls come, with the index starting at 0,
// so the first of three files reads "0/3 ...".
class RecordingObserver final : public ImportObserver {
public:
    void beforeFile(int index, int count, const std::string& path) override {
        seen.push_back(std::to_string(index) + "/" + std::to_string(count) + " " + path);
    }
    std::vector<std::string> seen;
};

class FileImport : public test::ImportFixture {
protected:
    // Hands the paths on in the order given, so a test that expects date order relies on
    // ImportWorkList for it. Without a kind, the file names decide; a kind given here holds for
    // the whole list. Every call imports into the same state.store, so a test can run several
    // imports in a row and see what one leaves to the next.
    ImportSummary ImportList(std::vector<std::string> paths,
                             std::optional<InputKind> kind = std::nullopt,
                             ImportObserver* observer = nullptr) {
        state.workList = std::move(paths);
        return ImportWorkList(state.store, state.workList, kind, observer);
    }
};

TEST_F(FileImport, ReadWholeFileGivesEveryByteUnchanged) {
    // Bytes that a text-mode read could change: CR LF may shrink to LF, and 0x1A ends a text file
    // on Windows. 0xC0 and 0xDB are FEND and FESC, which must still be raw here because unescaping
    // is a later step.
    const Bytes content{0x00, 0xC0, 0x0D, 0x0A, 0xDB, 0xFF, 0x1A, 0x0A};
    std::string reason;
    const auto bytes = ReadWholeFile(Write("raw.kss", content), reason);
    ASSERT_TRUE(bytes.has_value()) << reason;
    EXPECT_EQ(Bytes(bytes->begin(), bytes->end()), content);

    // An empty file gives a value holding no bytes, while a failure gives no value at all. Callers
    // have to test has_value() and not the size, or an empty log would be reported as unreadable.
    const auto empty = ReadWholeFile(Write("empty.kss", Bytes{}), reason);
    ASSERT_TRUE(empty.has_value()) << "an empty file is read, not a failure";
    EXPECT_TRUE(empty->isEmpty());
}

TEST_F(FileImport, ReadWholeFileGivesTheReasonAFileCannotBeRead) {
    // A folder with a log's name exists but has no content to read, so a check for existence alone
    // would let it through.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.kss"));
    for (const std::string& path : {PathOf("missing.kss"), PathOf("folder.kss")}) {
        SCOPED_TRACE(path);
        std::string reason;
        EXPECT_FALSE(ReadWholeFile(path, reason).has_value());
        EXPECT_FALSE(reason.empty());
    }
}

TEST_F(FileImport, ImportKissFileDecodesAFileAndReportsOneItCannotRead) {
    std::string reason;
    // Beacon 3 stands ahead of the timestamp record and gets no time; beacon 4 stands behind it
    // and gets 12:32:10.123, which is 1642681930123 ms.
    const std::string one = Write("one.kss", Concat({KissFrame(TaggedBeacon(3)),
                                                     TextTimestamp("2022-01-20 12:32:10.123 UTC"),
                                                     KissFrame(TaggedBeacon(4))}));
    const auto counts = ImportKissFile(state.store, one, reason);
    ASSERT_TRUE(counts.has_value());
    EXPECT_EQ(counts->beacons, 2);
    EXPECT_EQ(Tags(), (std::vector<int>{3, 4}));
    EXPECT_EQ(test::RxUtcMs(state.store),
              (std::vector<std::optional<std::int64_t>>{std::nullopt, 1642681930123}));
    // A failed read returns no counts and leaves the store as it was: the two records of the file
    // before are still there.
    EXPECT_FALSE(ImportKissFile(state.store, PathOf("missing.kss"), reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(state.store.count(), 2);
}

TEST_F(FileImport, DayFilesAreImportedInDateOrderAndTheTimeCarriesOverBetweenThem) {
    // The files are written and listed out of date order, while the tags number the beacons by
    // date. Tags 1 to 6 in sequence are therefore possible only if the import sorts the list. Each
    // file has one beacon ahead of its timestamp and one behind it.
    const std::string d22 = Write("2022-01-22_xw3.kss",
                                  Concat({KissFrame(TaggedBeacon(5)),
                                          TextTimestamp("2022-01-22 00:10:00.000 UTC"),
                                          KissFrame(TaggedBeacon(6))}));
    const std::string d20 = Write("2022-01-20_xw3.kss",
                                  Concat({KissFrame(TaggedBeacon(1)),
                                          TextTimestamp("2022-01-20 23:50:00.000 UTC"),
                                          KissFrame(TaggedBeacon(2))}));
    const std::string d21 = Write("2022-01-21_xw3.kss",
                                  Concat({KissFrame(TaggedBeacon(3)),
                                          TextTimestamp("2022-01-21 23:59:59.999 UTC"),
                                          KissFrame(TaggedBeacon(4))}));
    RecordingObserver observer;
    const ImportSummary summary = ImportList({d22, d20, d21}, std::nullopt, &observer);

    EXPECT_EQ(summary.files, 3);
    EXPECT_EQ(summary.beacons, 6);
    EXPECT_TRUE(summary.problems.empty());
    EXPECT_EQ(Tags(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    // A beacon ahead of a file's first timestamp takes the last time read before it, in the
    // first file none.
    EXPECT_EQ(RxTimes(), (std::vector<std::string>{
                             "",
                             "2022-01-20 23:50:00.000 UTC",
                             "2022-01-20 23:50:00.000 UTC",
                             "2022-01-21 23:59:59.999 UTC",
                             "2022-01-21 23:59:59.999 UTC",
                             "2022-01-22 00:10:00.000 UTC",
                         }));
    // Beacon 5 opens the file of the 22nd and takes 1642809599999, the last millisecond of the
    // 21st, from the file before. Beacon 6 follows the timestamp 00:10:00 and gets 1642810200000.
    EXPECT_EQ(test::RxUtcMs(state.store),
              (std::vector<std::optional<std::int64_t>>{
                  std::nullopt, 1642722600000, 1642722600000, 1642809599999, 1642809599999,
                  1642810200000}));
    // The last path is that of the sorted list; d22 was the first one handed in.
    EXPECT_EQ(summary.lastPath, d22);
    // Index and path both refer to the sorted list, so the observer sees the files in the order
    // they are imported.
    EXPECT_EQ(observer.seen, (std::vector<std::string>{"0/3 " + d20, "1/3 " + d21, "2/3 " + d22}));
}

TEST_F(FileImport, KissLogsAndSatnogsExportsMixInOneListAndShareTheTime) {
    // The later line stands first in the export, yet its record must come second: 11:00:00 with
    // tag 1, then 12:00:00 with tag 2. The names make the export sort ahead of the log, although
    // the log is listed first.
    const std::string csv = Write("a-export.csv", "2022-01-20 12:00:00|" +
                                                      test::Hex(TaggedBeacon(2)) + "\r\n" +
                                                      "2022-01-20 11:00:00|" +
                                                      test::Hex(TaggedBeacon(1)) + "\r\n");
    const std::string kss = Write("b-log.kss", KissFrame(TaggedBeacon(3)));

    const ImportSummary summary = ImportList({kss, csv});
    EXPECT_EQ(summary.files, 2);
    EXPECT_EQ(Tags(), (std::vector<int>{1, 2, 3}));
    // The log has no timestamp record, so beacon 3 takes the time of the export's last record,
    // 12:00:00. The text is carried over as the export writes it, without milliseconds or "UTC".
    EXPECT_EQ(RxTimes(), (std::vector<std::string>{"2022-01-20 11:00:00", "2022-01-20 12:00:00",
                                                   "2022-01-20 12:00:00"}));
    ASSERT_EQ(summary.satnogs.size(), 1u);
    EXPECT_EQ(SatnogsCountsText(summary.satnogs[0]),
              "records from SatNOGS: 2\r\nafter removing duplicates: 2\r\n");
}

TEST_F(FileImport, EveryImportStartsWithoutAReceptionTime) {
    const std::string dated = Write("a.kss", Concat({TextTimestamp("2022-01-20 12:32:10.123 UTC"),
                                                     KissFrame(TaggedBeacon(1))}));
    const std::string undated = Write("b.kss", KissFrame(TaggedBeacon(2)));
    // This import ends with a reception time set. If the next one took it over, beacon 2 would get
    // a time from a file that is not in its list.
    ImportList({dated});
    ImportList({undated});
    EXPECT_EQ(RxTimes(), (std::vector<std::string>{""}));
    EXPECT_EQ(test::RxUtcMs(state.store), (std::vector<std::optional<std::int64_t>>{std::nullopt}));
    // Within one list the time carries over.
    ImportList({dated, undated});
    // Only one import separates this from the case above: a.kss sorts first and its time
    // 1642681930123 passes on to the undated beacon of b.kss.
    EXPECT_EQ(test::RxUtcMs(state.store),
              (std::vector<std::optional<std::int64_t>>{1642681930123, 1642681930123}));
}

TEST_F(FileImport, AForcedKindOverridesTheFileName) {
    // Both names point to the wrong kind on purpose: .txt would be read as a KISS log and .csv as
    // a SatNOGS export.
    const std::string satnogsText =
        Write("frames.txt", "2022-01-20 12:00:00|" + test::Hex(TaggedBeacon(7)) + "\n");
    const std::string kissCsv = Write("log.csv", KissFrame(TaggedBeacon(8)));

    ImportList({satnogsText}, InputKind::Satnogs);
    EXPECT_EQ(Tags(), (std::vector<int>{7}));
    ImportList({kissCsv}, InputKind::Kiss);
    EXPECT_EQ(Tags(), (std::vector<int>{8}));
    ImportList({kissCsv});
    // A KISS frame holds no export line, so nothing is stored. The count of 0 also shows that
    // beacon 8 of the import before has been cleared away.
    EXPECT_EQ(state.store.count(), 0) << "read by its name as a SatNOGS export";
}

TEST_F(FileImport, FilesThatCannotBeReadAreReportedAndTheOthersImported) {
    const std::string first = Write("2022-01-20_xw3.kss", KissFrame(TaggedBeacon(1)));
    const std::string missing = PathOf("2022-01-21_xw3.kss");
    // The folder bears the name of a day file and so sorts between the missing file and the last
    // one. The import meets both failures in the middle of the list and has to go on after them.
    ASSERT_TRUE(QDir(dir.path()).mkdir("2022-01-22_xw3.kss"));
    const std::string folder = PathOf("2022-01-22_xw3.kss");
    const std::string last = Write("2022-01-23_xw3.kss", KissFrame(TaggedBeacon(4)));

    RecordingObserver observer;
    const ImportSummary summary = ImportList({last, folder, missing, first}, std::nullopt,
                                             &observer);

    EXPECT_EQ(Tags(), (std::vector<int>{1, 4}));
    // Only files that were read are counted, 2 of the 4 listed.
    EXPECT_EQ(summary.files, 2);
    EXPECT_EQ(summary.beacons, 2);
    ASSERT_EQ(summary.problems.size(), 2u);
    // Problems are listed in sorted order: the missing file of the 21st comes before the folder of
    // the 22nd, though the folder was handed in first.
    EXPECT_EQ(summary.problems[0].path, missing);
    EXPECT_FALSE(summary.problems[0].reason.empty());
    EXPECT_EQ(summary.problems[1].path, folder);
    EXPECT_FALSE(summary.problems[1].reason.empty());
    // The observer is called for unreadable files too, so its calls match the length of the list
    // and not summary.files.
    EXPECT_EQ(observer.seen.size(), 4u);
    EXPECT_EQ(summary.lastPath, last);
}

TEST_F(FileImport, BeaconsBeyondTheStoresCapacityAreDroppedAndCounted) {
    // The store holds three records. Of the five beacons, 1 and 2 come from a.kss and 3 from
    // b.kss; 4 and 5 find it full. Records already stored stay, the later ones are dropped, and
    // summary.beacons counts only the 3 that were kept.
    SharedState small(3);
    state = std::move(small);
    const std::string a = Write("a.kss", Concat({KissFrame(TaggedBeacon(1)),
                                                 KissFrame(TaggedBeacon(2))}));
    const std::string b = Write("b.kss", Concat({KissFrame(TaggedBeacon(3)),
                                                 KissFrame(TaggedBeacon(4)),
                                                 KissFrame(TaggedBeacon(5))}));

    ImportSummary summary = ImportList({a, b});
    EXPECT_EQ(Tags(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(summary.beacons, 3);
    EXPECT_EQ(summary.dropped, 2);

    // The next import starts from an empty store and a drop count of zero.
    summary = ImportList({b});
    // The three beacons of b.kss fill the store exactly, which is not yet a drop.
    EXPECT_EQ(Tags(), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(summary.dropped, 0);
    summary = ImportList({a});
    EXPECT_EQ(Tags(), (std::vector<int>{1, 2}));
    EXPECT_EQ(summary.dropped, 0);
}

TEST_F(FileImport, EveryImportStartsAFreshStoreAndCountsItsOwnPhotoPackets) {
    // The hex text of the seven-byte packet written below. Its frame is too short for a beacon, so
    // it adds to the photo counts but gives no record.
    const std::string photo = "02000100010057";
    const std::string path = Write(
        "2022-01-20_xw3.kss",
        Concat({KissFrame(TaggedBeacon(1)), KissFrame({0x02, 0x00, 0x01, 0x00, 0x01, 0x00, 0x57}),
                KissFrame(TaggedBeacon(2))}));
    const std::string csv = Write("export.csv", "2022-01-20 12:00:00|" +
                                                    test::Hex(TaggedBeacon(9)) + "\r\n");

    ImportSummary summary = ImportList({path, csv});
    EXPECT_EQ(Tags(), (std::vector<int>{1, 2, 9}));
    EXPECT_EQ(summary.photoPackets, 1);

    // Importing the same list again must give the same figures. A store or counter kept from the
    // first run would show six records or two photo packets.
    summary = ImportList({path, csv});
    EXPECT_EQ(Tags(), (std::vector<int>{1, 2, 9})) << "the same records, not twice as many";
    EXPECT_EQ(summary.photoPackets, 1) << "this import's photo packets";
    EXPECT_EQ(summary.photoLines, photo + "\r\n");
    ASSERT_EQ(summary.satnogs.size(), 1u) << "the counts of this import only";
    EXPECT_EQ(summary.satnogs[0].lines, 1);
}

} // namespace
} // namespace orvanta
