#include "intake/day_log.h"

#include "intake/file_import.h"
#include "support/fake_clock.h"
#include "support/frames.h"
#include "support/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace orvanta {
namespace {

using test::Bytes;
using test::Concat;
using test::KissFrame;
using test::TaggedBeacon;
using test::TextTimestamp;

using test::FakeClock;
using test::ReadFile;
using test::WriteFile;
using test::kNoon;

// The bytes between the FENDs of a wire frame.
Bytes Raw(const Bytes& wireFrame) {
    return Bytes(wireFrame.begin() + 1, wireFrame.end() - 1);
}

class DayLogTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    DayLogResult append(DayLog& log, const std::vector<Bytes>& raws) {
        std::vector<RawFrame> frames(raws.begin(), raws.end());
        return log.append(clock_.ms, frames);
    }
    QString path(const char* name) const { return dir_.filePath(name); }

    QTemporaryDir dir_;
    // The moment of the read being logged.
    FakeClock clock_;
};

TEST_F(DayLogTest, OneFrameBehindATimestampRecordInTheFileOfTheUtcDate) {
    DayLog log(dir_.path());
    const Bytes frame = KissFrame(TaggedBeacon(3));
    const DayLogResult r = append(log, {Raw(frame)});

    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.path, path("2022-01-20_xw3.kss"));
    EXPECT_EQ(r.bytesWritten, 30 + 145);
    EXPECT_EQ(r.frameBytes, 145);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(ReadFile(r.path), Concat({TextTimestamp("2022-01-20 12:32:10.123 UTC"), frame}));
    EXPECT_EQ(DayLogStatusText(r).toStdString(),
              "145 bytes has been added to " + path("2022-01-20_xw3.kss").toStdString());
}

TEST_F(DayLogTest, AppendsFramesAsReceivedAndKeepsWhatTheFileHeld) {
    const QString day = path("2022-01-20_xw3.kss");
    const Bytes earlier = Concat(
        {TextTimestamp("2022-01-20 08:00:00.000 UTC"), KissFrame(TaggedBeacon(1)), {0x01, 0x02}});
    ASSERT_TRUE(WriteFile(day, earlier));

    DayLog log(dir_.path());
    // Escapes stay as they came, and a stray FESC is not mended.
    const Bytes escaped = KissFrame(test::Beacon({{36, 2}, {40, 0xC0}, {41, 0xDB}}));
    const Bytes stray = {0xC0, 0x00, 0x41, 0xDB, 0x42, 0x43, 0x44,
                         0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0xC0};
    const DayLogResult first = append(log, {Raw(escaped), Raw(stray)});
    clock_.ms += 1500;
    const DayLogResult second = append(log, {Raw(KissFrame(TaggedBeacon(4)))});

    ASSERT_TRUE(first.ok && second.ok);
    EXPECT_EQ(first.frameBytes, static_cast<qint64>(escaped.size() + stray.size()));
    EXPECT_EQ(ReadFile(day),
              Concat({earlier, TextTimestamp("2022-01-20 12:32:10.123 UTC"), escaped, stray,
                      TextTimestamp("2022-01-20 12:32:11.623 UTC"), KissFrame(TaggedBeacon(4))}));
}

TEST_F(DayLogTest, NothingToLogWritesNothing) {
    DayLog log(dir_.path());
    const DayLogResult r = append(log, {});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.bytesWritten, 0);
    EXPECT_FALSE(QFile::exists(path("2022-01-20_xw3.kss")));
}

TEST_F(DayLogTest, ANewUtcDayStartsANewFile) {
    DayLog log(dir_.path());
    // 2022-01-20 23:59:59.999 UTC, local time already the next day.
    clock_.ms = 1642723199999;
    const DayLogResult before = append(log, {Raw(KissFrame(TaggedBeacon(1)))});
    ASSERT_TRUE(before.ok);
    EXPECT_EQ(before.path, path("2022-01-20_xw3.kss"));
    clock_.ms += 1;
    const DayLogResult after = append(log, {Raw(KissFrame(TaggedBeacon(2)))});
    ASSERT_TRUE(after.ok);
    EXPECT_EQ(after.path, path("2022-01-21_xw3.kss"));

    EXPECT_EQ(ReadFile(path("2022-01-20_xw3.kss")),
              Concat({TextTimestamp("2022-01-20 23:59:59.999 UTC"), KissFrame(TaggedBeacon(1))}));
    EXPECT_EQ(ReadFile(path("2022-01-21_xw3.kss")),
              Concat({TextTimestamp("2022-01-21 00:00:00.000 UTC"), KissFrame(TaggedBeacon(2))}));
}

TEST_F(DayLogTest, ImportingTheLogGivesItsBeaconsWithTheirTimes) {
    DayLog log(dir_.path());
    ASSERT_TRUE(append(log, {Raw(KissFrame(TaggedBeacon(1))), Raw(KissFrame(Bytes(20, 0x11))),
                             Raw(KissFrame(TaggedBeacon(2), 0x10))})
                    .ok);
    clock_.ms += 60000;
    const DayLogResult last = append(log, {Raw(KissFrame(test::Beacon({{36, 3}, {37, 0xC0}})))});
    ASSERT_TRUE(last.ok);

    RecordStore imported;
    std::string reason;
    ASSERT_TRUE(ImportKissFile(imported, last.path.toStdString(), reason)) << reason;
    ASSERT_EQ(imported.count(), 3);
    const char* times[] = {"2022-01-20 12:32:10.123 UTC", "2022-01-20 12:32:10.123 UTC",
                           "2022-01-20 12:33:10.123 UTC"};
    const std::int64_t ms[] = {kNoon, kNoon, kNoon + 60000};
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(imported.record(n).Value[0], n);
        EXPECT_EQ(imported.record(n).RxTime, times[n - 1]);
        EXPECT_EQ(imported.record(n).RxUtcMs, ms[n - 1]);
    }
}

// ---------------------------------------------------------------------------------------------
// A log that cannot be written

struct FailureCase {
    const char* name;
    // Breaks the folder or the day's file; returns the folder to log to.
    std::function<QString(const QTemporaryDir&, const QString& dayFile)> breakIt;
    bool needsNonRoot;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class DayLogFailure : public DayLogTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DayLogFailure, ReportsTheFileAndTheReasonAndLeavesTheLogAsItWas) {
    const FailureCase& c = GetParam();
    if (c.needsNonRoot && geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind root";
    }
    const QString folder = c.breakIt(dir_, path("2022-01-20_xw3.kss"));
    const QString day = QDir(folder).filePath("2022-01-20_xw3.kss");
    const Bytes before = ReadFile(day);

    DayLog log(folder);
    const DayLogResult r = append(log, {Raw(KissFrame(TaggedBeacon(1)))});

    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.path, day);
    EXPECT_NE(r.error, "");
    EXPECT_EQ(r.bytesWritten, 0);
    EXPECT_EQ(DayLogStatusText(r), "cannot write " + day + ": " + r.error);
    EXPECT_EQ(ReadFile(day), before);
}

const FailureCase kFailures[] = {
    {"MissingFolder",
     [](const QTemporaryDir& dir, const QString&) { return dir.filePath("no/such/folder"); },
     false},
    {"FolderInPlaceOfTheFile",
     [](const QTemporaryDir& dir, const QString& dayFile) {
         QDir().mkdir(dayFile);
         return dir.path();
     },
     false},
    {"DiskFull",
     [](const QTemporaryDir& dir, const QString& dayFile) {
         QFile::link("/dev/full", dayFile);
         return dir.path();
     },
     false},
    {"ReadOnlyFolder",
     [](const QTemporaryDir& dir, const QString&) {
         const QString folder = dir.filePath("ro");
         QDir().mkdir(folder);
         QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
         return folder;
     },
     true},
    {"ReadOnlyLog",
     [](const QTemporaryDir& dir, const QString& dayFile) {
         EXPECT_TRUE(WriteFile(dayFile, KissFrame(TaggedBeacon(9))));
         QFile::setPermissions(dayFile, QFileDevice::ReadOwner);
         return dir.path();
     },
     true},
};

INSTANTIATE_TEST_SUITE_P(Cases, DayLogFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(DayLogTest, FullDiskNamesTheReason) {
    const QString day = path("2022-01-20_xw3.kss");
    ASSERT_TRUE(QFile::link("/dev/full", day));
    DayLog log(dir_.path());
    const DayLogResult r = append(log, {Raw(KissFrame(TaggedBeacon(1)))});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.indexOf("No space left on device"), -1) << r.error.toStdString();
}

// Lowers the largest file size this process may write, so that a write stops part way.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = saved_;
        lower.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
    bool ok_ = false;
};

TEST_F(DayLogTest, APartialWriteIsTakenBackAndTheNextAppendStartsClean) {
    const QString day = path("2022-01-20_xw3.kss");
    const Bytes earlier =
        Concat({TextTimestamp("2022-01-20 08:00:00.000 UTC"), KissFrame(TaggedBeacon(1))});
    ASSERT_TRUE(WriteFile(day, earlier));
    DayLog log(dir_.path());
    {
        // Room for the timestamp record and part of the beacon only.
        const FileSizeLimit limit(earlier.size() + 100);
        ASSERT_TRUE(limit.ok());
        const DayLogResult r = append(log, {Raw(KissFrame(TaggedBeacon(2)))});
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error, "");
        EXPECT_EQ(ReadFile(day), earlier);
    }
    ASSERT_TRUE(append(log, {Raw(KissFrame(TaggedBeacon(3)))}).ok);
    EXPECT_EQ(ReadFile(day), Concat({earlier, TextTimestamp("2022-01-20 12:32:10.123 UTC"),
                                    KissFrame(TaggedBeacon(3))}));
}

} // namespace
} // namespace orvanta
