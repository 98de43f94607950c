#include "uplink/network_archive.h"

#include "intake/satnogs_import.h"

#include "support/files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace orvanta {
namespace {

std::int64_t QtMicroseconds(const char* iso) {
    return QDateTime::fromString(iso, Qt::ISODateWithMs).toMSecsSinceEpoch() * 1000;
}

TEST(NetworkTime, TheDbsTimestampsReadToTheMicrosecond) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> utcUs;
    };
    const Case cases[] = {
        {"2022-03-01T12:00:00Z", QtMicroseconds("2022-03-01T12:00:00Z")},
        {"2022-03-01T12:00:00.123456Z", QtMicroseconds("2022-03-01T12:00:00Z") + 123456},
        {"2022-03-01T12:00:00.5Z", QtMicroseconds("2022-03-01T12:00:00.500Z")},
        {"2022-03-01 12:00:00", QtMicroseconds("2022-03-01T12:00:00Z")},
        {"2022-03-01T13:30:00+01:30", QtMicroseconds("2022-03-01T12:00:00Z")},
        {"2022-03-01T10:00:00-0200", QtMicroseconds("2022-03-01T12:00:00Z")},
        {"1969-12-31T23:59:59.999999Z", -1},
        {"2024-02-29T00:00:00Z", QtMicroseconds("2024-02-29T00:00:00Z")},
        {"2022-02-29T00:00:00Z", std::nullopt},
        {"2022-03-01T24:00:00Z", std::nullopt},
        {"2022-03-01T12:00:00.1234567Z", std::nullopt},
        {"2022-03-01T12:00:00.Z", std::nullopt},
        {"2022-03-01T12:00:00 01:00", std::nullopt},
        {"2022-03-01T12:00", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseNetworkTime(c.text), c.utcUs) << c.text;
        if (c.utcUs) {
            EXPECT_EQ(ParseNetworkTime(NetworkTimeText(*c.utcUs)), c.utcUs) << c.text;
        }
    }
    EXPECT_EQ(NetworkTimeText(QtMicroseconds("2022-03-01T12:00:00Z")), "2022-03-01T12:00:00Z");
    EXPECT_EQ(NetworkTimeText(QtMicroseconds("2022-03-01T12:00:00Z") - 1),
              "2022-03-01T11:59:59.999999Z");
}

TEST(NetworkSpans, WhatIsMissingOfARangeAndTheSpansMerged) {
    const std::vector<TimeSpan> complete = MergeSpans({{30, 40}, {10, 20}, {20, 25}, {35, 50}});
    EXPECT_EQ(complete, (std::vector<TimeSpan>{{10, 25}, {30, 50}}));
    struct Case {
        TimeSpan wanted;
        std::vector<TimeSpan> missing;
    };
    const Case cases[] = {
        {{0, 100}, {{0, 10}, {25, 30}, {50, 100}}},
        {{12, 48}, {{25, 30}}},
        {{10, 25}, {}},
        {{26, 29}, {{26, 29}}},
        {{0, 10}, {{0, 10}}},
        {{40, 60}, {{50, 60}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MissingSpans(complete, c.wanted), c.missing) << c.wanted.begin;
    }
}

TEST(NetworkArchiveLine, EveryFieldComesBackAsServed) {
    const char* const observers[] = {"KB9JHU-EM69uf", "DL0ÄÖ-JO62qm", "a|b\\c\nd\re", ""};
    for (const char* observer : observers) {
        NetworkFrame f;
        f.timestamp = "2022-03-01T12:00:00.123456Z";
        f.utcUs = *ParseNetworkTime(f.timestamp);
        f.observer = observer;
        f.frame = "86A2A6A840";
        f.observationId = 5402234;
        const std::string line = NetworkArchiveLine(f);
        EXPECT_EQ(line.substr(0, 20), "2022-03-01 12:00:00|");
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << observer;
        const std::optional<NetworkFrame> back =
            ParseNetworkArchiveLine(std::string_view(line).substr(0, line.size() - 1));
        ASSERT_TRUE(back) << observer;
        EXPECT_EQ(back->observer, f.observer);
        EXPECT_EQ(back->utcUs, f.utcUs);
        EXPECT_EQ(back->timestamp, f.timestamp);
        EXPECT_EQ(back->frame, f.frame);
        EXPECT_EQ(back->observationId, f.observationId);
    }
    EXPECT_FALSE(ParseNetworkArchiveLine(NetworkArchive::kHeader.substr(0, 50)));
}

TEST(NetworkArchive, AStoppedFetchsHalfLineAndUnsortedDayAreMendedWhenItIsOpenedAgain) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.filePath("network").toStdString();
    const auto frame = [](const char* timestamp, const char* observer) {
        NetworkFrame f;
        f.timestamp = timestamp;
        f.utcUs = *ParseNetworkTime(timestamp);
        f.observer = observer;
        f.frame = "C0FFEE";
        return f;
    };
    const std::vector<NetworkFrame> frames = {frame("2022-03-01T08:00:00Z", "A-JO21"),
                                              frame("2022-03-01T09:00:00Z", "A-JO21"),
                                              frame("2022-03-01T09:00:00Z", "B-JO21")};
    std::string problem;
    int added = 0;
    {
        NetworkArchive archive(folder);
        ASSERT_TRUE(archive.open(problem)) << problem;
        EXPECT_FALSE(QDir(QString::fromStdString(folder)).exists());
        ASSERT_TRUE(archive.store(frames, added, problem)) << problem;
        EXPECT_EQ(added, 3);
        // Stopped here: the day was never sorted, and a line was cut in the middle.
    }
    const QString day = QDir(QString::fromStdString(folder)).filePath("2022-03-01_xw3_network.csv");
    QFile file(day);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("2022-03-01 10:00:00|C0F");
    file.close();

    NetworkArchive archive(folder);
    ASSERT_TRUE(archive.open(problem)) << problem;
    // Upper-case digits are the same frame; only the newer one is new.
    std::vector<NetworkFrame> again = frames;
    again[0].frame = "c0ffee";
    again.push_back(frame("2022-03-01T10:00:00Z", "A-JO21"));
    ASSERT_TRUE(archive.store(again, added, problem)) << problem;
    EXPECT_EQ(added, 1);
    ASSERT_TRUE(archive.sort(problem)) << problem;
    const std::vector<NetworkFrame> read =
        archive.read({frames[0].utcUs, frames[0].utcUs + 86400000000LL}, problem);
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read.front().utcUs, frames[0].utcUs);
    EXPECT_EQ(read.back().timestamp, "2022-03-01T10:00:00Z");
    // A span of any length reads each day once: days past the year 9999 name no file again.
    const auto all = archive.read({std::numeric_limits<std::int64_t>::min() / 2,
                                   std::numeric_limits<std::int64_t>::max() / 2},
                                  problem);
    EXPECT_EQ(all.size(), 4u) << problem;

    // The SatNOGS import reads the day as an export: four frames, the header no problem.
    const test::Bytes bytes = test::ReadFile(day);
    ReceptionTime rx;
    std::vector<std::string> times;
    const SatnogsCounts counts = ReadSatnogsBeacons(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), rx,
        [&](std::span<const std::uint8_t>, const ReceptionTime& t) {
            times.push_back(t.text);
            return true;
        });
    EXPECT_EQ(counts.skipped, 0);
    EXPECT_EQ(counts.lines, 5);
    EXPECT_TRUE(times.empty());
}

// Several stations hear one beacon within the same second; a SatNOGS export repeats its lines.
TEST(NetworkArchive, OneBeaconHeardByTwoObserversInOneSecondImportsTwiceAnExportsRepeatOnce) {
    const std::string beacon(284, 'A');
    const auto line = [&](const char* observer) {
        NetworkFrame f;
        f.timestamp = "2022-03-01T12:00:00.250000Z";
        f.utcUs = *ParseNetworkTime(f.timestamp);
        f.observer = observer;
        f.frame = beacon;
        return NetworkArchiveLine(f);
    };
    struct Case {
        const char* what;
        std::string text;
        int beacons;
    };
    const Case cases[] = {
        {"archive, two observers",
         std::string(NetworkArchive::kHeader) + line("B-JO21") + line("A-JO21"), 2},
        {"export, a repeated line",
         "timestamp|frame\n2022-03-01 12:00:00|" + beacon + "\n2022-03-01 12:00:00|" + beacon +
             "\n",
         1},
    };
    for (const Case& c : cases) {
        ReceptionTime rx;
        const SatnogsCounts counts = ReadSatnogsBeacons(
            c.text, rx, [](std::span<const std::uint8_t>, const ReceptionTime&) { return true; });
        EXPECT_EQ(counts.beacons, c.beacons) << c.what;
    }
}

TEST(NetworkArchive, OneFetchAtATimeHasAnArchive) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Its parents need not be there yet.
    const std::string folder = dir.filePath("data/orvanta/network").toStdString();
    std::string problem;
    auto first = std::make_unique<NetworkArchive>(folder);
    ASSERT_TRUE(first->open(problem)) << problem;
    NetworkArchive second(folder);
    EXPECT_FALSE(second.open(problem));
    EXPECT_EQ(problem, "another fetch is using the archive " + folder);
    first.reset();
    problem.clear();
    EXPECT_TRUE(second.open(problem)) << problem;
}

} // namespace
} // namespace orvanta
