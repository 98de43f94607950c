/*
 * Checks a log that appends received KISS frames to one file per UTC day, with a timestamp record
 * ahead of each read. The tests take time from a fake clock, pass it with the frames to
 * DayLog::append, then compare the returned result, its status text and the exact bytes on disk,
 * in several cases also importing the file back. Parameterised suites pair a way of breaking the
 * log with what must survive: the old file contents, the queue of waiting frames, and their order
 * and times. The clock is moved by hand between reads, so each expected stamp is the previous one
 * plus the step.
 */
#include "intake/day_log.h"

#include "intake/file_import.h"
#include "intake/kiss_log.h"
#include "support/fake_clock.h"
#include "support/frames.h"
#include "support/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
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
    // The log is handed frames without their FENDs and puts them back itself, so expected files
    // are built from the whole wire frame and input from this. The frame needs at least its two
    // FENDs, or the range would be invalid.
    return Bytes(wireFrame.begin() + 1, wireFrame.end() - 1);
}

class DayLogTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
    // usable folder.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    DayLogResult append(DayLog& log, const std::vector<Bytes>& raws) {
        // These are views onto the buffers in raws, which are often temporaries of the calling
        // test. They hold only for this call, yet the outage tests expect a waiting frame's bytes
        // to be written by a later one.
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
    // The timestamp record takes 30 bytes: 27 characters of text, a command byte and two FENDs.
    // The beacon takes 145 bytes on the wire, FENDs included. bytesWritten counts both, while
    // frameBytes and the status text count the frame alone.
    EXPECT_EQ(r.bytesWritten, 30 + 145);
    EXPECT_EQ(r.frameBytes, 145);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(ReadFile(r.path), Concat({TextTimestamp("2022-01-20 12:32:10.123 UTC"), frame}));
    EXPECT_EQ(DayLogStatusText(r).toStdString(),
              "145 bytes has been added to " + path("2022-01-20_xw3.kss").toStdString());
}

TEST_F(DayLogTest, AppendsFramesAsReceivedAndKeepsWhatTheFileHeld) {
    const QString day = path("2022-01-20_xw3.kss");
    // The two loose bytes at the end follow the last FEND, so the file looks like one whose writer
    // stopped inside a frame.
    const Bytes earlier = Concat(
        {TextTimestamp("2022-01-20 08:00:00.000 UTC"), KissFrame(TaggedBeacon(1)), {0x01, 0x02}});
    ASSERT_TRUE(WriteFile(day, earlier));

    DayLog log(dir_.path());
    // Escapes stay as they came, and a stray FESC is not mended.
    const Bytes escaped = KissFrame(test::Beacon({{36, 2}, {40, 0xC0}, {41, 0xDB}}));
    // 0xDB is followed here by 0x42, which is no valid KISS escape. Decoding and encoding the
    // frame again could not be relied on to give these bytes back, so the test needs the log to
    // copy them unchanged.
    const Bytes stray = {0xC0, 0x00, 0x41, 0xDB, 0x42, 0x43, 0x44,
                         0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0xC0};
    const DayLogResult first = append(log, {Raw(escaped), Raw(stray)});
    clock_.ms += 1500;
    // The clock has moved 1500 ms, from 12:32:10.123 to 12:32:11.623, so this read gets its own
    // timestamp record. The closing FEND is expected only once, since the first append already
    // left the file ending in a FEND.
    const DayLogResult second = append(log, {Raw(KissFrame(TaggedBeacon(4)))});

    ASSERT_TRUE(first.ok && second.ok);
    EXPECT_EQ(first.frameBytes, static_cast<qint64>(escaped.size() + stray.size()));
    // The bytes after the last FEND are a cut frame, closed off before the new ones.
    EXPECT_EQ(ReadFile(day), Concat({earlier,
                                     {0xC0},
                                     TextTimestamp("2022-01-20 12:32:10.123 UTC"),
                                     escaped,
                                     stray,
                                     TextTimestamp("2022-01-20 12:32:11.623 UTC"),
                                     KissFrame(TaggedBeacon(4))}));
}

TEST_F(DayLogTest, NothingToLogWritesNothing) {
    DayLog log(dir_.path());
    // An empty read counts as success and must not even leave a timestamp record or an empty file
    // behind.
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
    // One millisecond takes the clock to 1642723200000, exactly midnight UTC, which already
    // belongs to the new day.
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
    // The middle frame is logged like the others but is no beacon, so the import must pass over
    // it. The third goes out with command byte 0x10, data on KISS port 1, and must still be
    // imported.
    ASSERT_TRUE(append(log, {Raw(KissFrame(TaggedBeacon(1))), Raw(KissFrame(Bytes(20, 0x11))),
                             Raw(KissFrame(TaggedBeacon(2), 0x10))})
                    .ok);
    clock_.ms += 60000;
    // The 0xC0 in the payload has to travel escaped, so this beacon also shows that an escape
    // survives the way through the log and the import.
    const DayLogResult last = append(log, {Raw(KissFrame(test::Beacon({{36, 3}, {37, 0xC0}})))});
    ASSERT_TRUE(last.ok);

    RecordStore imported;
    std::string reason;
    ASSERT_TRUE(ImportKissFile(imported, last.path.toStdString(), reason)) << reason;
    ASSERT_EQ(imported.count(), 3);
    const char* times[] = {"2022-01-20 12:32:10.123 UTC", "2022-01-20 12:32:10.123 UTC",
                           "2022-01-20 12:33:10.123 UTC"};
    // kNoon is 12:32:10.123 UTC on 2022-01-20, not twelve o'clock. The first two beacons came in
    // one read and share its time; the third came 60000 ms later.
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
    // Root passes the permission checks these cases depend on, so the write would succeed and the
    // case would prove nothing.
    bool needsNonRoot;
};

// GoogleTest finds this by argument lookup and uses it to show the parameter by name instead of
// dumping the bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class DayLogFailure : public DayLogTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DayLogFailure, ReportsTheFileAndTheReasonAndLeavesTheLogAsItWas) {
    const FailureCase& c = GetParam();
    if (c.needsNonRoot && geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind root";
    }
    // The damage is done before the log is created, and the path is rebuilt from the returned
    // folder because some cases log to a subfolder instead of the temporary one.
    const QString folder = c.breakIt(dir_, path("2022-01-20_xw3.kss"));
    const QString day = QDir(folder).filePath("2022-01-20_xw3.kss");
    const Bytes before = ReadFile(day);

    DayLog log(folder);
    const DayLogResult r = append(log, {Raw(KissFrame(TaggedBeacon(1)))});

    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.path, day);
    EXPECT_NE(r.error, "");
    EXPECT_EQ(r.bytesWritten, 0);
    EXPECT_EQ(r.waitingFrames, 1);
    // One waiting frame takes the singular; the outage test covers the plural with three.
    EXPECT_EQ(DayLogStatusText(r), "cannot write " + day + ": " + r.error + "; 1 frame waiting");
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
         // Writes to /dev/full fail with ENOSPC although the device opens normally, so this case
         // fails at the write, unlike those where the file cannot be opened.
         QFile::link("/dev/full", dayFile);
         return dir.path();
     },
     false},
    {"ReadOnlyFolder",
     [](const QTemporaryDir& dir, const QString&) {
         const QString folder = dir.filePath("ro");
         QDir().mkdir(folder);
         // Without write permission no file can be created in the folder, while read and execute
         // still let it be listed and entered.
         QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
         return folder;
     },
     true},
    {"ReadOnlyLog",
     [](const QTemporaryDir& dir, const QString& dayFile) {
         // The file gets contents first, so the comparison at the end of the test shows that a
         // refused append leaves an existing log untouched.
         EXPECT_TRUE(WriteFile(dayFile, KissFrame(TaggedBeacon(9))));
         QFile::setPermissions(dayFile, QFileDevice::ReadOwner);
         return dir.path();
     },
     true},
};

// The case names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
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
        // By default SIGXFSZ ends the process when a write starts at the limit. Ignored, it lets
        // the write fail with EFBIG, so that the log can report the error.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = saved_;
        // Only the soft limit is lowered. An unprivileged process could not raise the hard limit
        // again, and the destructor has to restore the old value.
        lower.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~FileSizeLimit() {
        // The limit goes back before the signal handler, so there is no moment with the low limit
        // in force and the default, fatal handling of SIGXFSZ.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
    bool ok_ = false;
};

TEST_F(DayLogTest, APartialWriteIsTakenBackAndTheReadIsWrittenNextTime) {
    const QString day = path("2022-01-20_xw3.kss");
    const Bytes earlier =
        Concat({TextTimestamp("2022-01-20 08:00:00.000 UTC"), KissFrame(TaggedBeacon(1))});
    // The file holds 30 + 145 = 175 bytes, so the limit below is 275. The append needs another 175
    // but only 100 fit: the timestamp record and 70 bytes of the beacon.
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
    clock_.ms += 1000;
    // The limit ended with the block above, so this append can write. The frame that failed must
    // come first under its original 12:32:10.123 stamp, followed by the new one a second later.
    ASSERT_TRUE(append(log, {Raw(KissFrame(TaggedBeacon(3)))}).ok);
    EXPECT_EQ(
        ReadFile(day),
        Concat({earlier, TextTimestamp("2022-01-20 12:32:10.123 UTC"), KissFrame(TaggedBeacon(2)),
                TextTimestamp("2022-01-20 12:32:11.123 UTC"), KissFrame(TaggedBeacon(3))}));
}

// Whether a process waits for a lock on the file: /proc/locks lists waiters with "->".
bool SomeoneWaitsToLock(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return false;
    }
    // A line in /proc/locks gives the file as major:minor:inode followed by a space. The colon and
    // the space around the number keep inode 12 from matching 112 or 123.
    const std::string inode = ":" + std::to_string(info.st_ino) + " ";
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Taking back a partial write must return the file to its length once the lock was gained. Cutting
// it to a length read before the wait would also remove the block the other writer added
// meanwhile.
TEST_F(DayLogTest, AFailedWriteKeepsWhatAnotherWriterAppendedWhileItWaited) {
    const QString day = path("2022-01-20_xw3.kss");
    const Bytes earlier =
        Concat({TextTimestamp("2022-01-20 08:00:00.000 UTC"), KissFrame(TaggedBeacon(1))});
    const Bytes other =
        Concat({TextTimestamp("2022-01-20 12:32:10.000 UTC"), KissFrame(TaggedBeacon(5))});
    ASSERT_TRUE(WriteFile(day, earlier));
    // The other writer, another program on the same folder, holds the log's lock.
    const int fd = ::open(QFile::encodeName(day).constData(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    // flock locks belong to the open file description, so an append that opens the file for itself
    // is held up by this one even within the same process.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    // Room for the other writer's block and part of this one's.
    const FileSizeLimit limit(earlier.size() + other.size() + 100);
    // With 175 bytes in the file and 175 from the other writer, the limit is 450. The other block
    // fits whole, and the append then has room for 100 of its 175 bytes.
    ASSERT_TRUE(limit.ok());

    DayLog log(dir_.path());
    DayLogResult r;
    std::thread writer([&] { r = append(log, {Raw(KissFrame(TaggedBeacon(2)))}); });
    bool waited = false;
    // Polls about once a millisecond, up to 10000 times, until the append is seen waiting. The
    // bound lets the test release the lock and fail with a message instead of hanging.
    for (int i = 0; i < 10000 && !(waited = SomeoneWaitsToLock(day)); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A non-fatal check is needed here: returning before the join would destroy a joinable thread,
    // which ends the process. The result r is read only after the join for the same thread's sake.
    EXPECT_EQ(::write(fd, other.data(), other.size()), static_cast<ssize_t>(other.size()));
    ::flock(fd, LOCK_UN);
    ::close(fd);
    writer.join();

    EXPECT_TRUE(waited) << "the append did not wait for the other writer";
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(ReadFile(day), Concat({earlier, other}));
}

// ---------------------------------------------------------------------------------------------
// Frames that wait for the log

struct OutageCase {
    const char* name;
    // Makes the log unwritable; returns the folder to log to.
    std::function<QString(const QTemporaryDir&)> breakIt;
    // Undoes what breakIt did; it receives the folder that breakIt returned.
    std::function<void(const QString& folder)> mend;
};

void PrintTo(const OutageCase& c, std::ostream* os) {
    *os << c.name;
}

// The outage test crosses midnight, so a case may have to break and mend the files of both days.
const char* const kDays[] = {"2022-01-20_xw3.kss", "2022-01-21_xw3.kss"};

const OutageCase kOutages[] = {
    {"MissingFolder", [](const QTemporaryDir& dir) { return dir.filePath("logs"); },
     [](const QString& folder) { QDir().mkdir(folder); }},
    {"DiskFull",
     [](const QTemporaryDir& dir) {
         for (const char* day : kDays) {
             QFile::link("/dev/full", dir.filePath(day));
         }
         return dir.path();
     },
     [](const QString& folder) {
         for (const char* day : kDays) {
             QFile::remove(QDir(folder).filePath(day));
         }
     }},
    {"FolderInPlaceOfTheFile",
     [](const QTemporaryDir& dir) {
         // Only the file of the 20th is blocked. The read of the 21st must fail all the same,
         // because it may not overtake the frame still waiting for the day before.
         QDir().mkdir(dir.filePath(kDays[0]));
         return dir.path();
     },
     [](const QString& folder) { QDir().rmdir(QDir(folder).filePath(kDays[0])); }},
};

class DayLogOutage : public DayLogTest, public ::testing::WithParamInterface<OutageCase> {};

TEST_P(DayLogOutage, WaitingFramesAreWrittenInOrderWithTheirOwnTimesOnceTheLogCanBeWritten) {
    const OutageCase& c = GetParam();
    const QString folder = c.breakIt(dir_);
    const QString day20 = QDir(folder).filePath(kDays[0]);
    const QString day21 = QDir(folder).filePath(kDays[1]);
    DayLog log(folder);

    // Across midnight: each read goes to the file of its own day.
    clock_.ms = 1642723199900; // 2022-01-20 23:59:59.900 UTC
    const DayLogResult first = append(log, {Raw(KissFrame(TaggedBeacon(1)))});
    clock_.ms += 200;
    // 200 ms on, the clock stands at 00:00:00.100 on the 21st. With these two frames behind the
    // first, three are waiting, and the error still names the file of the 20th.
    const DayLogResult second =
        append(log, {Raw(KissFrame(TaggedBeacon(2))), Raw(KissFrame(TaggedBeacon(3)))});
    ASSERT_FALSE(first.ok);
    ASSERT_FALSE(second.ok);
    EXPECT_EQ(DayLogStatusText(first),
              "cannot write " + day20 + ": " + first.error + "; 1 frame waiting");
    // The day before still waits, and nothing passes it.
    EXPECT_EQ(DayLogStatusText(second),
              "cannot write " + day20 + ": " + second.error + "; 3 frames waiting");
    EXPECT_EQ(log.waitingFrames(), 3u);

    c.mend(folder);
    clock_.ms += 900;
    const DayLogResult resumed = append(log, {Raw(KissFrame(TaggedBeacon(4)))});
    ASSERT_TRUE(resumed.ok) << resumed.error.toStdString();
    // The three older frames are counted as resumed, apart from the new one. The 145 bytes in the
    // status text are this read's own frame, and the path is the file of its day.
    EXPECT_EQ(resumed.resumedFrames, 3);
    EXPECT_EQ(resumed.waitingFrames, 0);
    EXPECT_EQ(DayLogStatusText(resumed),
              "resumed, 3 waiting frames written; 145 bytes has been added to " + day21);
    clock_.ms += 1000;
    EXPECT_EQ(DayLogStatusText(append(log, {Raw(KissFrame(TaggedBeacon(5)))})),
              "145 bytes has been added to " + day21);

    EXPECT_EQ(ReadFile(day20),
              Concat({TextTimestamp("2022-01-20 23:59:59.900 UTC"), KissFrame(TaggedBeacon(1))}));
    RecordStore imported;
    // The later day is passed first on purpose of order: the records must still come out numbered
    // by time, beginning with the beacon of the 20th.
    ASSERT_TRUE(
        ImportWorkList(imported, {day21.toStdString(), day20.toStdString()}, InputKind::Kiss)
            .problems.empty());
    const std::int64_t times[] = {1642723199900, 1642723200100, 1642723200100, 1642723201000,
                                  1642723202000};
    ASSERT_EQ(imported.count(), 5);
    for (int n = 1; n <= 5; ++n) {
        EXPECT_EQ(imported.record(n).Value[0], n);
        EXPECT_EQ(imported.record(n).RxUtcMs, times[n - 1]) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DayLogOutage, ::testing::ValuesIn(kOutages),
                         [](const auto& param) { return std::string(param.param.name); });

// A 12-byte frame told apart by its number, with no byte that needs escaping.
Bytes NumberedFrame(std::size_t n) {
    // Splits the number into base-100 digits and adds 1 to each: 12345 gives 46, 24 and 2. The
    // first two stay within 1 to 100, and the third reaches only 11 for frame 100000, so neither
    // 0xC0 nor 0xDB occurs.
    return {0x00,
            static_cast<std::uint8_t>(n % 100 + 1),
            static_cast<std::uint8_t>(n / 100 % 100 + 1),
            static_cast<std::uint8_t>(n / 10000 + 1),
            0x41,
            0x42,
            0x43,
            0x44,
            0x45,
            0x46,
            0x47,
            0x48};
}

struct QueueCase {
    const char* name;
    std::size_t capacity;
    // The frames of each read while the log cannot be written.
    std::vector<std::size_t> reads;
    std::size_t kept;
    const char* dropText;
};

void PrintTo(const QueueCase& c, std::ostream* os) {
    *os << c.name;
}

class DayLogQueue : public DayLogTest, public ::testing::WithParamInterface<QueueCase> {};

// With room for 3 and reads of 2, 2 and 1, the first read is kept whole, the second loses one
// frame and the third is lost entirely. That leaves 3 waiting and 2 dropped.
TEST_P(DayLogQueue, AFullQueueKeepsTheOldestFramesAndCountsTheOthers) {
    const QueueCase& c = GetParam();
    const QString folder = dir_.filePath("logs");
    const QString day = QDir(folder).filePath(kDays[0]);
    DayLog log(folder, c.capacity);
    std::size_t total = 0;
    std::vector<std::int64_t> times;
    DayLogResult last;
    for (const std::size_t n : c.reads) {
        std::vector<Bytes> raws;
        for (std::size_t i = 0; i < n; ++i) {
            // The number runs on across the reads, so the kept frames must be exactly 0 to kept -
            // 1.
            raws.push_back(Raw(KissFrame(NumberedFrame(total++))));
        }
        last = append(log, raws);
        times.push_back(clock_.ms);
        clock_.ms += 1000;
        ASSERT_FALSE(last.ok);
    }
    EXPECT_EQ(last.waitingFrames, static_cast<qint64>(c.kept));
    EXPECT_EQ(last.droppedFrames, static_cast<qint64>(total - c.kept));
    EXPECT_EQ(DayLogStatusText(last), "cannot write " + day + ": " + last.error + "; " +
                                          QString::number(c.kept) + " frames waiting; " +
                                          c.dropText);

    ASSERT_TRUE(QDir().mkdir(folder));
    // An empty read is enough to write out the queue once the folder exists. Its status text then
    // has no part about added bytes.
    const DayLogResult resumed = append(log, {});
    ASSERT_TRUE(resumed.ok);
    EXPECT_EQ(DayLogStatusText(resumed),
              "resumed, " + QString::number(c.kept) + " waiting frames written; " + c.dropText);
    // The count of dropped frames is told once the queue is empty, and then starts again.
    EXPECT_EQ(DayLogStatusText(append(log, {Raw(KissFrame(TaggedBeacon(1)))})),
              "145 bytes has been added to " + day);

    Bytes expected;
    std::size_t frame = 0;
    // Rebuilds the file from the kept frames, each read under its own stamp. Stopping at kept also
    // leaves out the stamp of a read whose frames were all dropped, as with the third read of
    // SmallQueue.
    for (std::size_t r = 0; r < c.reads.size() && frame < c.kept; ++r) {
        const Bytes stamp = TextTimestamp(TimestampText(times[r]));
        expected.insert(expected.end(), stamp.begin(), stamp.end());
        for (std::size_t i = 0; i < c.reads[r] && frame < c.kept; ++i) {
            const Bytes f = KissFrame(NumberedFrame(frame++));
            expected.insert(expected.end(), f.begin(), f.end());
        }
    }
    const Bytes file = ReadFile(day);
    // Must be fatal, because std::equal below would otherwise read past the end of a shorter file.
    ASSERT_GE(file.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin()));
    // The extra 175 bytes are the beacon logged after the queue was emptied, with its stamp. The
    // exact size also shows that the empty read left no timestamp record.
    EXPECT_EQ(file.size(), expected.size() + 30 + 145);
}

const QueueCase kQueues[] = {
    {"SmallQueue", 3, {2, 2, 1}, 3, "2 frames dropped: the log queue was full"},
    {"DefaultQueueHoldsAHundredThousandFrames",
     DayLog::kDefaultQueueFrames,
     {100001},
     100000,
     "1 frame dropped: the log queue was full"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DayLogQueue, ::testing::ValuesIn(kQueues),
                         [](const auto& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------------------------
// What is written for what was received

struct TornCase {
    const char* name;
    // What a kill left at the end of the log.
    Bytes tail;
    // Whether a FEND has to close it off.
    bool cut;
};

void PrintTo(const TornCase& c, std::ostream* os) {
    *os << c.name;
}

class DayLogTorn : public DayLogTest, public ::testing::WithParamInterface<TornCase> {};

TEST_P(DayLogTorn, ALogCutInsideAFrameIsClosedOffBeforeTheNextRead) {
    const TornCase& c = GetParam();
    const QString day = path(kDays[0]);
    const Bytes earlier =
        Concat({TextTimestamp("2022-01-20 08:00:00.000 UTC"), KissFrame(TaggedBeacon(1)), c.tail});
    ASSERT_TRUE(WriteFile(day, earlier));
    DayLog log(dir_.path());
    const DayLogResult r =
        append(log, {Raw(KissFrame(TaggedBeacon(2))), Raw(KissFrame(TaggedBeacon(3)))});
    ASSERT_TRUE(r.ok);
    // A closing FEND counts as written but not as frame bytes: a cut log grows by 30 + 290 + 1 =
    // 321 bytes, an uncut one by 320, and frameBytes is 290 in both cases.
    EXPECT_EQ(r.bytesWritten, 30 + 2 * 145 + (c.cut ? 1 : 0));
    EXPECT_EQ(r.frameBytes, 2 * 145);

    const Bytes fend = c.cut ? Bytes{0xC0} : Bytes{};
    EXPECT_EQ(ReadFile(day), Concat({earlier, fend, TextTimestamp("2022-01-20 12:32:10.123 UTC"),
                                     KissFrame(TaggedBeacon(2)), KissFrame(TaggedBeacon(3))}));
    RecordStore imported;
    std::string reason;
    ASSERT_TRUE(ImportKissFile(imported, day.toStdString(), reason)) << reason;
    // The torn tail must yield no record of its own and must not swallow the frame after it. Only
    // the whole beacon before it and the two new ones are imported.
    ASSERT_EQ(imported.count(), 3);
    const std::int64_t times[] = {1642665600000, kNoon, kNoon};
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(imported.record(n).Value[0], n);
        EXPECT_EQ(imported.record(n).RxUtcMs, times[n - 1]) << n;
    }
}

// This and kStamp must stay above kTorn, which copies from them: objects in one source file are
// initialised in the order of their definition.
const Bytes kBeacon7 = KissFrame(TaggedBeacon(7));
const Bytes kStamp = TextTimestamp("2022-01-20 09:00:00.000 UTC");

// A tail ending in a FEND needs no closing one, even if that FEND opened a frame, since KISS
// readers skip the empty frame between adjacent FENDs. The other tails stop at 80 bytes of a
// beacon, 20 of a stamp, or just after a FESC.
const TornCase kTorn[] = {
    {"CutInsideABeacon", Bytes(kBeacon7.begin(), kBeacon7.begin() + 80), true},
    {"CutInsideATimestampRecord", Bytes(kStamp.begin(), kStamp.begin() + 20), true},
    {"CutAfterAnEscape", Concat({{0xC0, 0x00, 0x41, 0xDB}}), true},
    {"CutRightAfterAnOpeningFend", {0xC0}, false},
    {"EndsWithAWholeFrame", {}, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, DayLogTorn, ::testing::ValuesIn(kTorn),
                         [](const auto& param) { return std::string(param.param.name); });

struct CommandCase {
    const char* name;
    Bytes received;
    Bytes logged;
};

// On import, a frame with command 0x09 and text of this form would pass for the log's own
// timestamp record and give later frames a wrong time. It is therefore logged with command 0x00
// and its text intact; the near misses must stay byte for byte as received.
TEST_F(DayLogTest, OnlyAFrameThatWouldReadAsATimestampRecordChangesItsCommandByte) {
    const Bytes text = {'2', '0', '0', '1', '-', '0', '1', '-', '0', '1', ' ', '0', '0', ':',
                        '0', '0', ':', '0', '0', '.', '0', '0', '0', ' ', 'U', 'T', 'C'};
    const CommandCase cases[] = {
        {"Command09", KissFrame(text, 0x09), KissFrame(text, 0x00)},
        {"Port1Command09", KissFrame(text, 0x19), KissFrame(text, 0x19)},
        {"EscapedFend", KissFrame(Concat({{0xC0}, text})), KissFrame(Concat({{0xC0}, text}))},
        {"StrayFesc", Concat({{0xC0, 0xDB, 0x09}, text, {0xC0}}),
         Concat({{0xC0, 0xDB, 0x09}, text, {0xC0}})},
        {"Data", KissFrame(text, 0x00), KissFrame(text, 0x00)},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, since they all log at the same moment and would otherwise
        // share one file.
        QTemporaryDir dir;
        DayLog log(dir.path());
        // Drops the two FENDs by viewing the middle of c.received, which outlives the append.
        const std::vector<RawFrame> frames = {
            RawFrame(c.received).subspan(1, c.received.size() - 2)};
        const DayLogResult r = log.append(kNoon, frames);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(ReadFile(r.path),
                  Concat({TextTimestamp("2022-01-20 12:32:10.123 UTC"), c.logged}));
    }
}

} // namespace
} // namespace orvanta
