/*
 * Checks how sound files become dated beacon records. Each test makes recordings whose beacons and
 * their positions are known, writes them to a temporary directory as sound files or bare samples,
 * and hands the paths to ImportRecordings. What arrives in the RecordStore is then compared with
 * the same beacons decoded directly, and the summary with the recordings' own counts. The receive
 * times rest on where a recording starts, which comes from its name or from its modification time
 * and length. Unusable files and an import stopped through its progress callback are covered as
 * well.
 */
#include "station/recording_import.h"

#include "core/beacon_decoder.h"
#include "core/record_store.h"
#include "support/fake_clock.h"
#include "support/recordings.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/time.h>

#include <fstream>
#include <string>
#include <vector>

namespace orvanta {
namespace {

using test::Record;
using test::Recording;

class RecordingImport : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    std::string path(const std::string& name) const {
        return dir_.filePath(QString::fromStdString(name)).toStdString();
    }
    // The file is samples alone, with no header to tell their rate. The import is given 48000, the
    // rate the raw recording is made at.
    std::string writeRaw(const std::string& name, const Recording& r) const {
        std::ofstream(path(name), std::ios::binary) << test::RawBytes(r.samples);
        return path(name);
    }
    // The beacons in the store from first on are r's, each received at start plus the end of
    // its closing flag.
    static void expectBeacons(const RecordStore& store, int first, const Recording& r,
                              std::int64_t start, const std::string& what) {
        // Records are numbered from 1, so three beacons from number 4 on need a count of at least
        // 6. The assertion guards the record calls below, but it leaves only this helper and not
        // the test that called it.
        ASSERT_GE(store.count(), first - 1 + static_cast<int>(r.beacons.size())) << what;
        for (std::size_t i = 0; i < r.beacons.size(); ++i) {
            const TelemetryRecord& got = store.record(first + static_cast<int>(i));
            const TelemetryRecord want = DecodeBeacon(r.beacons[i], {});
            EXPECT_EQ(got.Value, want.Value) << what << " #" << i;
            EXPECT_EQ(got.ObcTime, want.ObcTime) << what << " #" << i;
            ASSERT_TRUE(got.RxUtcMs) << what << " #" << i;
            // The end of a beacon is a position in samples: 24000 at 48000 Hz is 500 ms after the
            // start. One millisecond is allowed for rounding.
            EXPECT_NEAR(static_cast<double>(*got.RxUtcMs),
                        static_cast<double>(start) + r.ends[i] * 1000 / r.rate, 1.0)
                << what << " #" << i;
        }
    }

    QTemporaryDir dir_;
    test::FakeClock clock_;
};

TEST_F(RecordingImport, EachRecordingStartsWhereItsNameOrItsFileSays) {
    // 2024-05-01 10:20:30 UTC, as a SatNOGS name gives it.
    constexpr std::int64_t kNamed = 1714558830000;
    // A modification time with milliseconds: the start keeps them.
    constexpr std::int64_t kModified = 1700000000250;
    const Recording named = Record(48000, 0.15, true, 250e-6);
    // Its rate differs from the 48000 given to the import, so its times come out right only with
    // the rate in the file's own header.
    const Recording stamped = Record(44100, 0.15, false, -250e-6);
    const Recording raw = Record(48000, 0.1, false, 0, 3);
    const std::string satnogs = path("satnogs_9000001_2024-05-01T10-20-30.ogg");
    ASSERT_TRUE(test::WriteSound(satnogs, SF_FORMAT_OGG | SF_FORMAT_VORBIS, named));
    const std::string flac = path("pass.flac");
    ASSERT_TRUE(test::WriteSound(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, stamped, 2));
    const std::string s16 = writeRaw("pass.s16", raw);
    // The times are set after the files are complete, since writing would move them again. The
    // value splits into 1700000000 seconds and 250 ms, given as 250000 microseconds. The SatNOGS
    // file keeps its real modification time, so a start taken from there would not match its name.
    for (const std::string& p : {flac, s16}) {
        const timeval times[2] = {{kModified / 1000, (kModified % 1000) * 1000},
                                  {kModified / 1000, (kModified % 1000) * 1000}};
        ASSERT_EQ(::utimes(p.c_str(), times), 0);
    }

    RecordStore store;
    const RecordingSummary s = ImportRecordings(store, {satnogs, flac, s16}, 48000, {}, clock_);
    EXPECT_TRUE(s.import.problems.empty());
    EXPECT_FALSE(s.cancelled);
    EXPECT_EQ(s.import.files, 3);
    const auto beacons = named.beacons.size() + stamped.beacons.size() + raw.beacons.size();
    EXPECT_EQ(s.import.beacons, static_cast<int>(beacons));
    ASSERT_EQ(store.count(), static_cast<int>(beacons));
    // Frames counts the foreign ones along with the beacons, while only beacons reach the store.
    EXPECT_EQ(s.audio.frames,
              static_cast<long long>(beacons) + named.foreign + stamped.foreign + raw.foreign);
    EXPECT_EQ(s.audio.foreign, named.foreign + stamped.foreign + raw.foreign);
    EXPECT_EQ(s.audio.fcsFailures, 0);
    const double seconds = static_cast<double>(named.samples.size()) / named.rate +
                           static_cast<double>(stamped.samples.size()) / stamped.rate +
                           static_cast<double>(raw.samples.size()) / raw.rate;
    EXPECT_NEAR(s.audio.seconds, seconds, 1e-3);
    expectBeacons(store, 1, named, kNamed, "SatNOGS name");
    // The length in whole milliseconds. The multiplication comes before the division, so only the
    // fraction of a millisecond is dropped.
    const auto lengthMs = [](const Recording& r) {
        return static_cast<std::int64_t>(r.samples.size()) * 1000 / r.rate;
    };
    const int second = 1 + static_cast<int>(named.beacons.size());
    // The modification time is taken as the end of the recording, so it starts one length earlier.
    // The records follow the order of the paths, which gives each file's first number.
    expectBeacons(store, second, stamped, kModified - lengthMs(stamped), "FLAC");
    expectBeacons(store, second + static_cast<int>(stamped.beacons.size()), raw,
                  kModified - lengthMs(raw), "raw");
    // The name gives its start; the others are said.
    ASSERT_EQ(s.notes.size(), 2U);
    EXPECT_NE(s.notes[0].find(flac + ": starts at "), std::string::npos) << s.notes[0];
    EXPECT_NE(s.notes[1].find("its modification time less its length"), std::string::npos);
}

TEST_F(RecordingImport, AFileThatIsNoUsableRecordingIsNamedAndTheOthersAreRead) {
    // A sound file in good order that is refused for its rate alone: 16000 Hz is below the 19200
    // Hz needed.
    const Recording low = Record(16000, 0.05);
    const std::string slow = path("slow.wav");
    ASSERT_TRUE(test::WriteSound(slow, SF_FORMAT_WAV | SF_FORMAT_PCM_16, low));
    const std::string text = path("notes.wav");
    std::ofstream(text) << "no sound here\n";
    const Recording good = Record(48000);
    const std::string wav = path("good.wav");
    ASSERT_TRUE(test::WriteSound(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, good));

    RecordStore store;
    // Both unusable files come before the good one, so its beacons are in the store only if the
    // import goes on after a problem.
    const RecordingSummary s = ImportRecordings(store, {slow, text, wav}, 48000, {}, clock_);
    ASSERT_EQ(s.import.problems.size(), 2U);
    EXPECT_EQ(s.import.problems[0].path, slow);
    EXPECT_EQ(s.import.problems[0].reason,
              "is sampled at 16000 Hz, below the demodulator's 19200 Hz");
    EXPECT_EQ(s.import.problems[1].path, text);
    // Only that there is a reason is checked here, not its wording.
    EXPECT_FALSE(s.import.problems[1].reason.empty());
    // Counts the files that were read, not the paths given.
    EXPECT_EQ(s.import.files, 1);
    EXPECT_EQ(s.import.lastPath, wav);
    EXPECT_EQ(store.count(), static_cast<int>(good.beacons.size()));
}

TEST_F(RecordingImport, ProgressRunsToTheLengthAndCanStopTheImport) {
    const Recording r = Record(48000);
    const std::string first = path("first.wav");
    const std::string second = path("second.wav");
    ASSERT_TRUE(test::WriteSound(first, SF_FORMAT_WAV | SF_FORMAT_PCM_16, r));
    ASSERT_TRUE(test::WriteSound(second, SF_FORMAT_WAV | SF_FORMAT_PCM_16, r));
    const double length = static_cast<double>(r.samples.size()) / r.rate;

    struct Call {
        std::size_t index;
        double seconds;
        double length;
    };
    // Every call is kept, so that the first and the last can be checked: from 0 seconds of the
    // first file to the full length of the second.
    std::vector<Call> calls;
    RecordStore store;
    ImportRecordings(
        store, {first, second}, 48000,
        [&](std::size_t index, double seconds, double len) {
            calls.push_back({index, seconds, len});
            // True lets the import go on; the second import below returns false to stop it.
            return true;
        },
        clock_);
    ASSERT_GE(calls.size(), 4U);
    EXPECT_EQ(calls.front().index, 0U);
    EXPECT_EQ(calls.front().seconds, 0);
    EXPECT_EQ(calls.back().index, 1U);
    EXPECT_NEAR(calls.back().seconds, length, 1e-3);
    EXPECT_NEAR(calls.back().length, length, 1e-3);

    // Stopped before the second recording: only the first's beacons are in.
    const RecordingSummary stopped = ImportRecordings(
        store, {first, second}, 48000, [](std::size_t index, double, double) { return index == 0; },
        clock_);
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(store.count(), static_cast<int>(r.beacons.size()));
    // A stopped import still reports the file it finished.
    EXPECT_EQ(stopped.import.files, 1);
}

} // namespace
} // namespace orvanta
