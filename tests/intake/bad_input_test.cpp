// Input files that are not what their names promise, imported through the work list as the
// window and orvanta-decode import them: nothing crashes, a file that cannot be read is
// reported, and every good frame in a damaged file is still decoded, with its own time.
#include "intake/file_import.h"

#include "support/import_fixture.h"
#include "support/frames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

namespace orvanta {
namespace {

using test::Bytes;
using test::Concat;
using test::KissFrame;
using test::NumericTimestamp;
using test::TaggedBeacon;
using test::TextTimestamp;

// Copies by the view's length, so NUL bytes inside a std::string get through; a bare literal would
// end at its first NUL.
Bytes Text(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// Copies the bytes from from up to, but not including, to, or to the end if to is left out.
// Nothing checks the offsets: both must lie within b, with from not beyond to.
Bytes Slice(const Bytes& b, std::size_t from, std::size_t to = std::string::npos) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
                 to == std::string::npos ? b.end() : b.begin() + static_cast<std::ptrdiff_t>(to));
}

// "2022-01-20 12:32:1N|" and the hex text of beacon N.
std::string SatnogsLine(int tag) {
    // Tags 0 to 49 give valid seconds, 10 to 59, and a higher tag is a later time: tag 1 is
    // 12:32:11. No line end is added, so the caller chooses it.
    return "2022-01-20 12:32:" + std::to_string(10 + tag) + "|" +
           test::Hex(TaggedBeacon(static_cast<std::uint8_t>(tag)));
}

// The same numbers for the same seed on every run; far faster than <random> in a debug build.
class ByteNoise {
public:
    explicit ByteNoise(std::uint64_t seed) : state_(seed) {}
    // Writes n bytes, eight per step. The state carries over between calls, so filling one buffer
    // again and again gives different noise each time.
    void fill(std::uint8_t* out, std::size_t n) {
        for (std::size_t i = 0; i < n; i += 8) {
            // The state moves on by a constant and only a mixed copy of it is written out, as in
            // SplitMix64.
            state_ += 0x9E3779B97F4A7C15ULL;
            std::uint64_t z = state_;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
            z ^= z >> 31;
            // The last step copies just what is left: n = 12 writes 8 bytes and then 4, and
            // nothing past the end.
            std::memcpy(out + i, &z, std::min<std::size_t>(8, n - i));
        }
    }

private:
    std::uint64_t state_;
};

// On Linux ru_maxrss is in kilobytes and holds the highest value since the process began. It does
// not fall, so the difference of two calls shows only growth beyond the earlier peak, which may
// stem from another test.
long PeakRssKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs a list of paths through ImportWorkList; the tests then read the records from the fixture's
// state and the refused files from the returned summary.
class BadInput : public test::ImportFixture {
protected:
    ImportSummary ImportList(std::vector<std::string> paths,
                             std::int64_t maxInputBytes = kDefaultMaxInputBytes) {
        SharedState fresh;
        // Each import gets a new state, so the records of one case do not show up in the next when
        // a test loops over its cases.
        state = std::move(fresh);
        state.workList = std::move(paths);
        return ImportWorkList(state.store, state.workList, std::nullopt, nullptr, maxInputBytes);
    }
};

// ---------------------------------------------------------------------------------------------
// Files that cannot be read

TEST_F(BadInput, AFileThatCannotBeReadIsReportedWithItsReasonAndTheOthersAreImported) {
    const std::string first = Write("a.kss", KissFrame(TaggedBeacon(1)));
    const std::string last = Write("z.kss", KissFrame(TaggedBeacon(2)));
    // A plain file used as a folder in a path gives another system error than a missing one.
    Write("plain", "not a folder");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.kss"));
    struct Case {
        const char* name;
        std::string path;
        const char* reason;
    };
    // Linux reports /proc/self/mem as a regular file, so it gets past a check of the file's kind
    // and fails only when read.
    const Case cases[] = {
        {"a path inside a missing folder", PathOf("missing/2022-01-20_xw3.kss"),
         "No such file or directory"},
        {"a path through a plain file", PathOf("plain/2022-01-20_xw3.kss"), "Not a directory"},
        {"a folder given as a file", PathOf("folder.kss"), "folder"},
        // Opens, then fails on the first read: the kernel maps nothing at address 0.
        {"a file whose reading fails", "/proc/self/mem", "Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list has z.kss first and the bad file in the middle, yet the tags must come out as
        // 1, 2: the import orders the files itself, and a bad one stops neither of the others.
        // Only files that were read count in summary.files.
        const ImportSummary summary = ImportList({last, c.path, first});
        EXPECT_EQ(Tags(), (std::vector<int>{1, 2}));
        EXPECT_EQ(summary.files, 2);
        ASSERT_EQ(summary.problems.size(), 1u);
        EXPECT_EQ(summary.problems[0].path, c.path);
        EXPECT_NE(summary.problems[0].reason.find(c.reason), std::string::npos)
            << summary.problems[0].reason;
    }
}

TEST_F(BadInput, OnlyRegularFilesAreReadAndOthersAreSkippedUnopened) {
    const std::string first = Write("a.kss", KissFrame(TaggedBeacon(1)));
    const std::string last = Write("z.kss", KissFrame(TaggedBeacon(2)));
    const std::string fifo = PathOf("fifo.kss");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.kss"));
    struct Case {
        const char* name;
        std::string path;
        const char* reason;
    };
    // Opened and read, the FIFO would wait for a writer forever and /dev/zero never end.
    const Case cases[] = {
        {"a FIFO without a writer", fifo, "is a FIFO, not a regular file"},
        {"an endless device", "/dev/zero", "is a character device, not a regular file"},
        {"a folder", PathOf("folder.kss"), "is a folder, not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImportSummary summary = ImportList({last, c.path, first});
        EXPECT_EQ(Tags(), (std::vector<int>{1, 2}));
        ASSERT_EQ(summary.problems.size(), 1u);
        EXPECT_EQ(summary.problems[0].path, c.path);
        // The whole reason is compared here, whereas the test above looks for a part of it.
        EXPECT_EQ(summary.problems[0].reason, c.reason);
    }
}

TEST_F(BadInput, AFileLargerThanTheLimitIsRefusedWithItsSizeAndTheLimit) {
    const std::string small = Write("a.kss", KissFrame(TaggedBeacon(1)));
    const std::string big =
        Write("b.kss", Concat({KissFrame(TaggedBeacon(2)), KissFrame(TaggedBeacon(3))}));
    // KISS lengthens a frame only for the bytes 0xC0 and 0xDB. The tags 2 and 3 are neither, so
    // both frames are equally long and twice one of them is the file's size.
    const auto bigSize = static_cast<std::int64_t>(2 * KissFrame(TaggedBeacon(2)).size());
    struct Case {
        const char* name;
        std::int64_t limit;
        std::vector<int> tags;
        std::string reason;
    };
    // A limit of 0 means none. The limit is inclusive: a file of bigSize bytes passes at bigSize
    // and is refused at bigSize - 1, while the small file in the same list is still imported.
    const Case cases[] = {
        {"no limit", 0, {1, 2, 3}, ""},
        {"a limit of the file's size", bigSize, {1, 2, 3}, ""},
        {"a limit one byte short",
         bigSize - 1,
         {1},
         "is " + std::to_string(bigSize) + " bytes, more than the limit of " +
             std::to_string(bigSize - 1) + " bytes for one input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImportSummary summary = ImportList({big, small}, c.limit);
        EXPECT_EQ(Tags(), c.tags);
        if (c.reason.empty()) {
            EXPECT_TRUE(summary.problems.empty());
        } else {
            ASSERT_EQ(summary.problems.size(), 1u);
            EXPECT_EQ(summary.problems[0].path, big);
            EXPECT_EQ(summary.problems[0].reason, c.reason);
        }
    }
}

TEST_F(BadInput, AFileWithoutReadPermissionIsReported) {
    const std::string locked = Write("locked.kss", KissFrame(TaggedBeacon(1)));
    // The owner keeps write permission only, so the file exists but cannot be opened for reading.
    ASSERT_TRUE(QFile::setPermissions(QString::fromStdString(locked), QFileDevice::WriteOwner));
    if (QFile file(QString::fromStdString(locked)); file.open(QIODevice::ReadOnly)) {
        GTEST_SKIP() << "permissions do not stop this user's reads (root)";
    }
    const ImportSummary summary = ImportList({locked});
    EXPECT_EQ(state.store.count(), 0);
    ASSERT_EQ(summary.problems.size(), 1u);
    EXPECT_NE(summary.problems[0].reason.find("Permission denied"), std::string::npos)
        << summary.problems[0].reason;
}

TEST_F(BadInput, FilesWithoutAnyFrameAreReadWithoutAProblem) {
    struct Case {
        const char* name;
        const char* file;
        Bytes content;
    };
    // 0xC0 is the KISS frame end and 0xDB its escape byte. FENDs alone enclose only empty frames,
    // and in the log of escapes no 0xDB is followed by a valid escape code, so neither yields a
    // beacon.
    const Case cases[] = {
        {"an empty log", "empty.kss", {}},
        {"an empty SatNOGS export", "empty.csv", {}},
        {"a log of FENDs only", "fends.kss", Bytes(4096, 0xC0)},
        {"a log of escapes only", "escapes.kss", Concat({{0xC0}, Bytes(4096, 0xDB), {0xC0}})},
        {"an export of line ends only", "ends.csv", Text("\r\n\n\r\n\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = Write(
            "a.kss",
            Concat({TextTimestamp("2022-01-20 12:00:00.000 UTC"), KissFrame(TaggedBeacon(1))}));
        const std::string after = Write("z.kss", KissFrame(TaggedBeacon(2)));
        const ImportSummary summary = ImportList({before, Write(c.file, c.content), after});
        EXPECT_TRUE(summary.problems.empty());
        // A file that was read counts even if it held no frame.
        EXPECT_EQ(summary.files, 3);
        EXPECT_EQ(Tags(), (std::vector<int>{1, 2}));
        // Only a.kss holds a timestamp. Beacon 2 must still get that time from z.kss, so a file
        // without frames in the same list must not clear it.
        EXPECT_EQ(RxTimes(), (std::vector<std::string>{"2022-01-20 12:00:00.000 UTC",
                                                       "2022-01-20 12:00:00.000 UTC"}));
        QFile::remove(QString::fromStdString(PathOf(c.file)));
    }
}

// ---------------------------------------------------------------------------------------------
// Damaged KISS logs

// 100 MB of noise with timestamped beacons spread through it. Noise holds a FEND every 256 bytes
// on average, so it is cut into frames of every length, beacons' among them.
TEST_F(BadInput, GoodFramesAmidAHundredMegabytesOfNoiseAreAllDecoded) {
    constexpr std::size_t kChunk = 1 << 20;
    constexpr int kChunks = 100;
    constexpr int kGood = 20;
    // Marks in channels 1..5 that no noise frame is likely to carry; channel 0 numbers them.
    auto good = [](int i) {
        // Frame byte 36 + n comes back as channel n below. The marks include 0xC0 and 0xDB, which
        // KISS escapes, so finding them also shows that the escapes were undone.
        return test::Beacon({{36, static_cast<std::uint8_t>(i)},
                             {37, 0x4F},
                             {38, 0x52},
                             {39, 0xC0},
                             {40, 0xDB},
                             {41, 0x5A}});
    };
    auto stamp = [](int i) {
        // Each good beacon has a minute of its own, so a time given to the wrong beacon shows. The
        // minute is padded to two digits and is valid for i up to 59.
        return "2022-01-20 12:" + std::string(i < 10 ? "0" : "") + std::to_string(i) +
               ":00.000 UTC";
    };

    const std::string path = PathOf("noise.kss");
    {
        // The block ends before the import starts, which closes the file and writes out what is
        // still buffered.
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ByteNoise noise(20220120);
        Bytes chunk(kChunk);
        for (int c = 0; c < kChunks; ++c) {
            noise.fill(chunk.data(), chunk.size());
            ASSERT_EQ(file.write(reinterpret_cast<const char*>(chunk.data()), kChunk),
                      static_cast<qint64>(kChunk));
            // Every fifth chunk, c = 2, 7 up to 97, is followed by a stamp and a beacon numbered c
            // / 5, so 2 gives 0 and 97 gives 19: all 20 are written, with noise on both sides.
            if (c % (kChunks / kGood) == 2) {
                const int i = c / (kChunks / kGood);
                const Bytes frames = Concat({TextTimestamp(stamp(i)), KissFrame(good(i))});
                file.write(reinterpret_cast<const char*>(frames.data()),
                           static_cast<qint64>(frames.size()));
            }
        }
    }

    // Taken once the file is written, so that only growth during the import counts.
    const long peakBefore = PeakRssKilobytes();
    const ImportSummary summary = ImportList({path});
    const long peakGrowthKb = PeakRssKilobytes() - peakBefore;

    EXPECT_TRUE(summary.problems.empty());
    ASSERT_EQ(summary.dropped, 0) << "noise beacons must not fill the store here";
    std::vector<int> found;
    std::vector<std::string> times;
    std::vector<std::string> expectedTimes;
    // Record numbers start at 1 and include count() itself.
    for (int n = 1; n <= state.store.count(); ++n) {
        const auto& r = state.store.record(n);
        if (r.Value[1] == 0x4F && r.Value[2] == 0x52 && r.Value[3] == 0xC0 && r.Value[4] == 0xDB &&
            r.Value[5] == 0x5A) {
            found.push_back(static_cast<int>(r.Value[0]));
            times.push_back(r.RxTime);
        }
    }
    std::vector<int> expected;
    for (int i = 0; i < kGood; ++i) {
        expected.push_back(i);
        expectedTimes.push_back(stamp(i));
    }
    EXPECT_EQ(found, expected);
    EXPECT_EQ(times, expectedTimes);
    EXPECT_GT(state.store.count(), kGood) << "noise of this size holds beacon-sized frames";
    // The file is held once; nothing grows with it beyond that.
    EXPECT_LT(peakGrowthKb, 2 * static_cast<long>(kChunk) * kChunks / 1024);
}

TEST_F(BadInput, ALogCutShortLosesOnlyItsLastFrameAndGluesNothingToTheNextFile) {
    const std::string a = "2022-01-20 12:00:00.000 UTC";
    const std::string b = "2022-01-20 13:00:00.000 UTC";
    const Bytes seven = KissFrame(TaggedBeacon(7));
    const Bytes stampC = TextTimestamp("2022-01-20 12:30:00.000 UTC");
    const Bytes numeric = NumericTimestamp(1642683600000); // 2022-01-20 13:00:00
    struct Case {
        const char* name;
        Bytes end;   // what the first file ends with
        Bytes start; // what the next file starts with
    };
    // Each end and start are the two parts of one cut record; for the lone FESC the 0xDB and 0xDC
    // join to an escaped 0xC0. Joining them across the files would make a frame of them. In the
    // last case the next file lacks only the opening FEND, so bytes ahead of a file's first FEND
    // must not count as a frame, however complete they are.
    const Case cases[] = {
        {"inside a beacon", Slice(seven, 0, 70), Slice(seven, 70)},
        {"inside a text timestamp record", Slice(stampC, 0, 14), Slice(stampC, 14)},
        {"inside a numeric timestamp record", Slice(numeric, 0, 5), Slice(numeric, 5)},
        {"after a lone FESC", Concat({Slice(seven, 0, 60), {0xDB}}),
         Concat({{0xDC}, Slice(seven, 60)})},
        {"right after the opening FEND", {0xC0}, Slice(seven, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string first = Write(
            "2022-01-20_xw3.kss", Concat({TextTimestamp(a), KissFrame(TaggedBeacon(1)), c.end}));
        const std::string next =
            Write("2022-01-21_xw3.kss", Concat({c.start, KissFrame(TaggedBeacon(8)),
                                                TextTimestamp(b), KissFrame(TaggedBeacon(9))}));
        const ImportSummary summary = ImportList({next, first});
        EXPECT_TRUE(summary.problems.empty());
        // Beacon 7 is split between the files, and the cut timestamp never takes effect.
        EXPECT_EQ(Tags(), (std::vector<int>{1, 8, 9}));
        // Beacon 8 comes before the timestamp of its own file, so it takes time a from the file
        // before. The last time thus carries over between files, while a half-read frame does not.
        EXPECT_EQ(RxTimes(), (std::vector<std::string>{a, a, b}));
    }
}

// ---------------------------------------------------------------------------------------------
// Damaged SatNOGS exports

TEST_F(BadInput, EveryGoodLineOfADamagedSatnogsExportIsDecodedWithItsOwnTime) {
    // Built by count, because a literal "\0" converted to a string would end at once and be empty.
    const std::string nul(1, '\0');
    // 'A' is a hexadecimal digit, so the 8388608 characters by themselves do not rule the line out
    // as frame data.
    const std::string huge(8 << 20, 'A');
    const std::string one = SatnogsLine(1);
    const std::string two = SatnogsLine(2);
    const std::string three = SatnogsLine(3);
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> times; // of the records, oldest first
    };
    // Good lines stand newest first in the text, while the expected times run from the oldest, so
    // the order has to be turned round. Where the time is damaged, substr leaves out just what was
    // replaced: "2022-01-20 12" is 13 characters, the NUL takes the place of the ':' and
    // substr(14) goes on with the minutes; the two bad bytes replace the minutes, so that row goes
    // on from 16.
    const Case cases[] = {
        {"lines of NUL bytes between good lines",
         three + "\n" + std::string(4, '\0') + "\n" + two + "\r\n" + std::string(1000, '\0') +
             "\r\n" + one + "\n",
         {"2022-01-20 12:32:11", "2022-01-20 12:32:12", "2022-01-20 12:32:13"}},
        {"NUL padding after the last line end",
         two + "\n" + one + "\n" + std::string(4096, '\0'),
         {"2022-01-20 12:32:11", "2022-01-20 12:32:12"}},
        {"a NUL in a further column",
         two + "|st" + nul + "ation\n" + one + "\n",
         {"2022-01-20 12:32:11", "2022-01-20 12:32:12"}},
        // A time that is no valid time makes the line no frame.
        {"a NUL in the time", "2022-01-20 12" + nul + two.substr(14) + "\n" + one + "\n",
         {"2022-01-20 12:32:11"}},
        {"an 8 MB line between good lines",
         two + "\n2022-01-20 00:00:00|" + huge + "\n" + one,
         {"2022-01-20 12:32:11", "2022-01-20 12:32:12"}},
        {"an 8 MB line at the end without a line end",
         two + "\n" + one + "\n" + huge,
         {"2022-01-20 12:32:11", "2022-01-20 12:32:12"}},
        {"an 8 MB further column",
         two + "|" + huge + "\n" + one + "\n",
         {"2022-01-20 12:32:11", "2022-01-20 12:32:12"}},
        {"Latin-1 and broken UTF-8 in a further column",
         two + "|ST\xC9PHANE\r\n" + one + "|\xFF\xFE\xC3(\r\n",
         {"2022-01-20 12:32:11", "2022-01-20 12:32:12"}},
        {"bytes that are no UTF-8 in the time",
         "2022-01-20 12:\xE9\xFF" + two.substr(16) + "\n" + one + "\n", {"2022-01-20 12:32:11"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImportSummary summary = ImportList({Write("export.csv", Text(c.text))});
        EXPECT_TRUE(summary.problems.empty());
        EXPECT_EQ(RxTimes(), c.times);
        std::vector<int> tags;
        for (std::size_t i = 0; i < c.times.size(); ++i) {
            // The good lines carry the tags 1, 2 and so on from the oldest, so the expected tags
            // follow from the number of times.
            tags.push_back(static_cast<int>(i) + 1);
        }
        EXPECT_EQ(Tags(), tags);
    }
}

TEST_F(BadInput, GoodLinesAmidAHundredMegabytesOfNoiseAreAllDecodedOldestFirst) {
    constexpr std::size_t kChunk = 1 << 20;
    constexpr int kChunks = 100;
    constexpr int kGood = 10;
    const std::string path = PathOf("noise.csv");
    {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ByteNoise noise(9);
        Bytes chunk(kChunk);
        for (int c = 0; c < kChunks; ++c) {
            noise.fill(chunk.data(), chunk.size());
            ASSERT_EQ(file.write(reinterpret_cast<const char*>(chunk.data()), kChunk),
                      static_cast<qint64>(kChunk));
            // c = 4, 14 up to 94 gives ten lines, with tags kGood - c / 10 from 10 down to 1. The
            // plain 10 equals kChunks / kGood, so it must change along with those constants.
            if (c % (kChunks / kGood) == 4) {
                // Newest first, as SatNOGS writes them: tag 10 comes first in the file.
                const std::string line =
                    "\n2022-01-20 13:00:00|" +
                    test::Hex(test::Beacon({{36, static_cast<std::uint8_t>(kGood - c / 10)},
                                            {37, 0x4F},
                                            {38, 0x52},
                                            {39, 0x5A}})) +
                    "\n";
                // The line feed in front ends the noise before it, and the one behind keeps the
                // next chunk's noise out of the hex text.
                file.write(line.data(), static_cast<qint64>(line.size()));
            }
        }
    }
    const ImportSummary summary = ImportList({path});
    EXPECT_TRUE(summary.problems.empty());
    // A dropped record could be a good one, so the list below means something only if there are
    // none.
    ASSERT_EQ(summary.dropped, 0);
    std::vector<int> found;
    for (int n = 1; n <= state.store.count(); ++n) {
        const auto& r = state.store.record(n);
        if (r.Value[1] == 0x4F && r.Value[2] == 0x52 && r.Value[3] == 0x5A) {
            found.push_back(static_cast<int>(r.Value[0]));
            EXPECT_EQ(r.RxTime, "2022-01-20 13:00:00");
        }
    }
    // All ten lines carry the same time, so sorting by time cannot order them: 1 to 10 comes out
    // only if lines of equal time are taken from the end of the file to its start.
    EXPECT_EQ(found, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

} // namespace
} // namespace orvanta
