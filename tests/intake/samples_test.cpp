// The committed sample day read back through both imports. The KISS log and the SatNOGS export
// carry the same beacons, so any difference between their records is a fault of one import.
#include "core/shared_state.h"
#include "intake/file_import.h"
#include "intake/kiss.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvanta {
namespace {

const std::string kKissLog = std::string(ORVANTA_SAMPLES_DIR) + "/2022-01-20_xw3.kss";
const std::string kSatnogs = std::string(ORVANTA_SAMPLES_DIR) + "/2022-01-20_satnogs.csv";

ImportSummary ImportOne(SharedState& state, const std::string& path) {
    state.workList = {path};
    return ImportWorkList(state.store, state.workList, std::nullopt);
}

QByteArray Contents(const std::string& path) {
    std::string reason;
    const auto bytes = ReadWholeFile(path, reason);
    EXPECT_TRUE(bytes.has_value()) << path << ": " << reason;
    return bytes.value_or(QByteArray());
}

TEST(Samples, KissLogAndSatnogsExportGiveTheSameRecords) {
    SharedState kiss;
    SharedState satnogs;
    const ImportSummary k = ImportOne(kiss, kKissLog);
    const ImportSummary s = ImportOne(satnogs, kSatnogs);
    ASSERT_TRUE(k.problems.empty() && s.problems.empty());

    const int count = kiss.store.count();
    ASSERT_GT(count, 0);
    EXPECT_EQ(k.beacons, count);
    EXPECT_EQ(satnogs.store.count(), count);
    EXPECT_EQ(k.photoPackets, 1);
    EXPECT_EQ(s.photoPackets, 0);

    // The export repeats one line, which the import drops.
    const QByteArray csv = Contents(kSatnogs);
    const auto lines = static_cast<int>(std::count(csv.begin(), csv.end(), '\n'));
    ASSERT_EQ(s.satnogs.size(), 1u);
    EXPECT_EQ(SatnogsCountsText(s.satnogs[0]), "records from SatNOGS: " + std::to_string(lines) +
                                         "\r\nafter removing duplicates: " + std::to_string(count) +
                                         "\r\n");

    for (int n = 1; n <= count; ++n) {
        SCOPED_TRACE("record " + std::to_string(n));
        const TelemetryRecord& a = kiss.store.record(n);
        const TelemetryRecord& b = satnogs.store.record(n);
        EXPECT_EQ(a.Value, b.Value);
        EXPECT_EQ(a.ObcTime, b.ObcTime);
        EXPECT_EQ(a.ObcTime2, b.ObcTime2);
        EXPECT_EQ(a.Ch32Text, b.Ch32Text);
        EXPECT_EQ(a.Ch33Text, b.Ch33Text);
        EXPECT_EQ(a.Ch34Text, b.Ch34Text);
        // The log stamps to the millisecond with " UTC", the export to the second.
        ASSERT_EQ(a.RxTime.size(), 27u);
        EXPECT_EQ(std::string_view(a.RxTime).substr(23), " UTC");
        EXPECT_EQ(a.RxTime.substr(0, 19), b.RxTime);
        // The same moment as numbers, the export's cut to the second.
        ASSERT_TRUE(a.RxUtcMs && b.RxUtcMs);
        EXPECT_EQ(*a.RxUtcMs / 1000 * 1000, *b.RxUtcMs);
        if (n > 1) {
            EXPECT_LT(kiss.store.record(n - 1).RxTime, a.RxTime) << "records out of time order";
        }
        if (HasFailure()) {
            break; // one record tells the fault; the rest would only repeat it
        }
    }
}

// The first record takes the log's first timestamp record and, decoded from the end of the
// export, its last line.
TEST(Samples, FirstRecordIsTheOldestReception) {
    const QByteArray log = Contents(kKissLog);
    ASSERT_GE(log.size(), 30);
    ASSERT_EQ(static_cast<std::uint8_t>(log[0]), kFend);
    ASSERT_EQ(log[1], '\x09');
    const std::string firstStamp = log.mid(2, 27).toStdString();

    const QByteArray csv = Contents(kSatnogs);
    ASSERT_TRUE(csv.endsWith('\n'));
    const QByteArray lines = csv.chopped(1);
    const QByteArray lastLine = lines.mid(lines.lastIndexOf('\n') + 1);

    SharedState kiss;
    SharedState satnogs;
    ImportOne(kiss, kKissLog);
    ImportOne(satnogs, kSatnogs);
    ASSERT_GT(kiss.store.count(), 0);
    ASSERT_GT(satnogs.store.count(), 0);
    EXPECT_EQ(kiss.store.record(1).RxTime, firstStamp);
    EXPECT_EQ(satnogs.store.record(1).RxTime, lastLine.left(19).toStdString());
}

} // namespace
} // namespace orvanta
