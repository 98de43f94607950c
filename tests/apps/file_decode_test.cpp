#include "station/file_decode.h"

#include "export/csv_export.h"
#include "intake/file_import.h"
#include "support/files.h"
#include "support/frames.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

namespace orvanta {
namespace {

using test::Beacon;
using test::Bytes;
using test::Concat;
using test::KissFrame;
using test::TextTimestamp;

// A beacon whose bytes differ from beacon to beacon and hold both KISS escapes.
Bytes Varied(int n) {
    const auto b = [n](int k) { return static_cast<std::uint8_t>((n * 37 + k) & 0xFF); };
    return Beacon({{36, b(0)},
                   {49, 0xC0},
                   {50, b(1)},
                   {97, b(2)},
                   {98, 0xDB},
                   {105, b(3)},
                   {106, b(4)},
                   {82, b(5)},
                   {85, 22},
                   {86, 1}});
}

class FileDecode : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Bytes before the first FEND, beacons before any time, several beacons to one stamp,
        // stamps of the same millisecond, a numeric stamp, one that names no time, a photo
        // packet, and a frame left open at the end.
        Bytes log = {0x11, 0x22};
        log = Concat({log, KissFrame(Varied(0)), KissFrame(Varied(1))});
        for (int i = 0; i < 40; ++i) {
            const std::string stamp = "2022-01-20 10:00:" + std::to_string(10 + i / 3) + ".250 UTC";
            log = Concat({log, TextTimestamp(stamp), KissFrame(Varied(2 + i))});
            if (i % 4 == 0) {
                log = Concat({log, KissFrame(Varied(100 + i)), KissFrame(Varied(200 + i))});
            }
            if (i == 20) {
                log = Concat({log, test::NumericTimestamp(1642672800123), KissFrame(Varied(7)),
                              TextTimestamp("no time in this one at all!"), KissFrame(Varied(8)),
                              KissFrame({0x02, 0x00, 0x01, 0x00, 0x01, 0x00, 0x57})});
            }
        }
        log = Concat({log, Bytes{0xC0, 0x00, 0x01, 0x02}});
        files_.push_back(write("a_2022-01-20_xw3.kss", log));

        // Newest first, with a header, a repeat, lines that are no frame and lines of one second.
        std::string csv = "timestamp|frame\r\n";
        for (int i = 30; i-- > 0;) {
            const std::string line =
                "2022-01-20 11:00:" + std::to_string(10 + i / 4) + "|" + test::Hex(Varied(300 + i));
            csv += line + "\n";
            if (i == 12) {
                csv += line + "\n\nnot a time at all!!|00\n2022-01-20 11:00:11|0G\n";
            }
        }
        files_.push_back(write("b_satnogs.csv", csv));
        // Beacons before its first stamp take the export's last time.
        files_.push_back(
            write("c_2022-01-21_xw3.kss",
                  Concat({KissFrame(Varied(400)), KissFrame(Varied(401)),
                          TextTimestamp("2022-01-21 00:00:00.000 UTC"), KissFrame(Varied(402))})));
    }

    std::string write(const QString& name, const Bytes& content) {
        EXPECT_TRUE(test::WriteFile(dir_.filePath(name), content));
        return dir_.filePath(name).toStdString();
    }
    std::string write(const QString& name, const std::string& text) {
        return write(name, Bytes(text.begin(), text.end()));
    }

    static std::string Decode(FileDecodeOptions options, FileDecodeSummary* summary = nullptr) {
        std::string out;
        FileDecodeSummary s = DecodeFiles(options, [&out](std::string_view text) {
            out += text;
            return true;
        });
        if (summary != nullptr) {
            *summary = s;
        }
        return out;
    }

    QTemporaryDir dir_;
    std::vector<std::string> files_;
};

// The streaming decoder against the record store that the window fills: the same CSV.
TEST_F(FileDecode, WritesTheCsvOfTheWindowsImport) {
    RecordStore store(0);
    const ImportSummary imported = ImportWorkList(store, files_, std::nullopt);
    // a: 2 before any time, 40 stamped, 2 more at every fourth stamp, 2 more at the 21st (the
    // photo packet is none); b: 30 lines, the repeat dropped; c: 3.
    ASSERT_EQ(store.count(), 2 + 40 + 2 * 10 + 2 + 30 + 3);
    const std::string expected = CsvExportText(store, ',');

    FileDecodeOptions o;
    o.files = files_;
    o.decimalSeparator = ',';
    FileDecodeSummary summary;
    EXPECT_EQ(Decode(o, &summary), expected);
    EXPECT_EQ(summary.records, store.count());
    EXPECT_EQ(summary.photoPackets, imported.photoPackets);
    ASSERT_EQ(summary.satnogs.size(), 1u);
    EXPECT_EQ(summary.satnogs[0].lines, imported.satnogs[0].lines);
    EXPECT_EQ(summary.satnogs[0].kept, imported.satnogs[0].kept);
    EXPECT_EQ(summary.satnogs[0].skipped, imported.satnogs[0].skipped);
}

// Every format, cut into pieces of every size from a byte up (through stamps, escapes and
// lines), on one thread and on several, and with a record limit inside a piece: the output is
// that of one thread reading whole files.
TEST_F(FileDecode, AnyPiecesAndThreadsGiveTheSameOutput) {
    for (const RecordFormat format :
         {RecordFormat::Csv, RecordFormat::Jsonl, RecordFormat::Influx}) {
        for (const int maxRecords : {0, 77}) {
            FileDecodeOptions o;
            o.files = files_;
            o.format = format;
            o.station = "ST";
            o.maxRecords = maxRecords;
            o.pieceBytes = 1 << 30;
            FileDecodeSummary whole;
            const std::string expected = Decode(o, &whole);
            ASSERT_FALSE(expected.empty());
            for (const std::size_t pieceBytes : {1, 7, 64, 300, 1000}) {
                for (const int jobs : {1, 2, 5}) {
                    SCOPED_TRACE("format " + std::to_string(static_cast<int>(format)) + ", limit " +
                                 std::to_string(maxRecords) + ", pieces of " +
                                 std::to_string(pieceBytes) + ", jobs " + std::to_string(jobs));
                    o.pieceBytes = pieceBytes;
                    o.jobs = jobs;
                    FileDecodeSummary s;
                    EXPECT_EQ(Decode(o, &s), expected);
                    EXPECT_EQ(s.records, whole.records);
                    EXPECT_EQ(s.dropped, whole.dropped);
                    EXPECT_EQ(s.untimed, whole.untimed);
                    EXPECT_EQ(s.photoPackets, whole.photoPackets);
                }
            }
        }
    }
}

// The beacons before the first stamp have no time: the line protocol leaves them out, counted,
// and numbers the points of one millisecond.
TEST_F(FileDecode, LineProtocolSkipsUntimedRecordsAndNumbersOneMillisecond) {
    FileDecodeOptions o;
    o.files = {files_[0]};
    o.format = RecordFormat::Influx;
    FileDecodeSummary s;
    const std::string out = Decode(o, &s);
    EXPECT_EQ(s.untimed, 2);
    // 10:00:10.250 carries stamps 0..2, one of them with two more beacons: five points.
    const std::int64_t ns = 1642672810250LL * 1000000;
    for (int i = 0; i < 5; ++i) {
        EXPECT_NE(out.find(" " + std::to_string(ns + i) + "\n"), std::string::npos) << i;
    }
    EXPECT_EQ(out.find(" " + std::to_string(ns + 5) + "\n"), std::string::npos);
    EXPECT_EQ(out.find(" " + std::to_string(ns) + "\n"), out.rfind(" " + std::to_string(ns) + "\n"))
        << "no two points share a time";
}

// A file changed between two of its pieces, from the calling thread, so every run sees the
// same change: a shrink or a replacement is named and what was read kept, the same for every
// number of threads; growth is no change and is not read.
TEST_F(FileDecode, AFileChangedWhileReadIsNamedAndItsReadRecordsKept) {
    enum class Change { Shrink, Replace, Grow };
    struct Case {
        const char* name;
        std::size_t file;
        Change change;
        // Before this read, with pieces of 200 bytes, the file is cut to cut bytes.
        int read;
        std::int64_t cut;
    };
    // A SatNOGS line takes about 270 bytes.
    const Case cases[] = {
        {"a KISS log cut", 0, Change::Shrink, 2, 300},
        {"a SatNOGS export cut", 1, Change::Shrink, 6, 1000},
        {"a KISS log replaced", 0, Change::Replace, 2, 0},
        {"a day log that grows", 0, Change::Grow, 2, 0},
        {"a SatNOGS export that grows", 1, Change::Grow, 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = files_[c.file];
        const Bytes original = test::ReadFile(QString::fromStdString(path));
        FileDecodeOptions o;
        o.files = {path};
        o.kind = c.file == 0 ? InputKind::Kiss : InputKind::Satnogs;
        o.pieceBytes = 200;
        const std::string whole = Decode(o);
        o.beforeRead = [&](const std::string& p, int read) {
            ASSERT_EQ(p, path);
            if (read != c.read) {
                return;
            }
            if (c.change == Change::Shrink) {
                ASSERT_EQ(::truncate(path.c_str(), c.cut), 0);
            } else if (c.change == Change::Replace) {
                const std::string other =
                    write("other", Bytes(original.begin(), original.end() - 1));
                ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
            } else {
                std::ofstream(path, std::ios::binary | std::ios::app) << "more bytes";
            }
        };
        std::string first;
        for (const int jobs : {1, 2, 5}) {
            SCOPED_TRACE("jobs " + std::to_string(jobs));
            ASSERT_TRUE(test::WriteFile(QString::fromStdString(path), original));
            o.jobs = jobs;
            FileDecodeSummary s;
            const std::string out = Decode(o, &s);
            EXPECT_TRUE(s.problems.empty());
            if (c.change == Change::Grow) {
                EXPECT_EQ(out, whole);
                EXPECT_TRUE(s.changed.empty());
                continue;
            }
            const std::string now = std::to_string(
                c.change == Change::Shrink ? c.cut : std::int64_t(original.size()) - 1);
            ASSERT_EQ(s.changed.size(), 1u);
            EXPECT_EQ(s.changed[0].path, path);
            EXPECT_EQ(s.changed[0].reason,
                      "changed while it was read: " + std::to_string(original.size()) +
                          " bytes at the start, " + now + " now");
            EXPECT_GT(s.records, 0);
            // A replaced file is read on as it was opened; a cut one ends early.
            EXPECT_EQ(out == whole, c.change == Change::Replace);
            if (jobs == 1) {
                first = out;
            }
            EXPECT_EQ(out, first) << "the same for every number of threads";
        }
        ASSERT_TRUE(test::WriteFile(QString::fromStdString(path), original));
    }
}

// Threads are started only for pieces that wait, and never more than four per core.
TEST_F(FileDecode, ThreadsNeverExceedThePiecesNorFourPerCore) {
    const std::string expected = [&] {
        FileDecodeOptions o;
        o.files = {files_[0], files_[2]};
        return Decode(o);
    }();
    struct Case {
        const char* name;
        std::size_t pieceBytes;
        int jobs;
    };
    const Case cases[] = {
        {"whole files, the most jobs", 1 << 30, kMaxJobs},
        {"pieces of a byte, the most jobs", 1, kMaxJobs},
        {"fewer jobs than pieces", 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileDecodeOptions o;
        o.files = {files_[0], files_[2]};
        o.pieceBytes = c.pieceBytes;
        o.jobs = c.jobs;
        // One call more per file than it has pieces: the read that finds its end.
        int pieces = -static_cast<int>(o.files.size());
        o.beforeRead = [&pieces](const std::string&, int) { ++pieces; };
        FileDecodeSummary s;
        EXPECT_EQ(Decode(o, &s), expected);
        EXPECT_GE(s.threads, 1);
        EXPECT_LE(s.threads, std::min({c.jobs, pieces, 4 * AvailableCores()}));
    }
}

} // namespace
} // namespace orvanta
