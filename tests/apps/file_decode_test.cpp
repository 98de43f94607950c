#include "file_decode.h"

#include "export/csv_export.h"
#include "intake/file_import.h"
#include "support/files.h"
#include "support/frames.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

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
    return Beacon({{36, b(0)}, {49, 0xC0}, {50, b(1)}, {97, b(2)}, {98, 0xDB}, {105, b(3)},
                   {106, b(4)}, {82, b(5)}, {85, 22}, {86, 1}});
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
        files_.push_back(write("c_2022-01-21_xw3.kss",
                               Concat({KissFrame(Varied(400)), KissFrame(Varied(401)),
                                       TextTimestamp("2022-01-21 00:00:00.000 UTC"),
                                       KissFrame(Varied(402))})));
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
    for (const RecordFormat format : {RecordFormat::Csv, RecordFormat::Jsonl, RecordFormat::Influx}) {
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
                    SCOPED_TRACE("format " + std::to_string(static_cast<int>(format)) +
                                 ", limit " + std::to_string(maxRecords) + ", pieces of " +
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

} // namespace
} // namespace orvanta
