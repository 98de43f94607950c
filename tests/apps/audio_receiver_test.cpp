/*
 * Plays a synthetic recording through the audio receiver and checks what reaches the live session.
 * A modulator renders four beacons and one foreign frame to samples, a fake capture emits them in
 * reads of the case's size, and the session's batch signal collects bodies, times and log results.
 * The handlers have to be connected before the samples are played, because the signals are emitted
 * synchronously from play(). Afterwards the receiver's counters are compared with a demodulator
 * fed directly, and the session's log is imported again to compare the reception times.
 */
#include "station/audio_receiver.h"

#include "core/beacon_decoder.h"
#include "intake/file_import.h"
#include "support/fake_clock.h"
#include "support/frames.h"
#include "support/gmsk_modulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace orvanta {
namespace {

using test::Beacon;
using test::Bytes;

// Samples handed on in reads of a given size, each at the moment its last sample would have
// come from a card that started at start.
class FakeCapture final : public SoundCapture {
public:
    FakeCapture(int rate, std::int64_t start) : rate_(rate), start_(start) {}

    int sampleRate() const override { return rate_; }
    // The test drives the signals through play(), so a start is refused with a reason instead of
    // opening anything.
    bool start(std::string& reason) override {
        reason = "not used";
        return false;
    }

    // Without end the samples stop as when reception is stopped, the capture still open.
    void play(const std::vector<float>& samples, std::size_t read, bool endOfInput) {
        // A read size beyond the recording, such as 1 << 30, gives a single pass; otherwise the
        // last read is cut to the samples left.
        for (std::size_t at = 0; at < samples.size(); at += read) {
            const std::size_t n = std::min(read, samples.size() - at);
            const auto end = static_cast<double>(at + n);
            // The time comes from the sample count since the start, not from a sum over the reads,
            // so rounding does not build up: 4096 samples at 96000 Hz end at 42.67 ms, sent as 43,
            // and 8192 at 85.33 ms, sent as 85.
            emit samplesRead(std::span(samples).subspan(at, n),
                             start_ + std::llround(end * 1000 / rate_));
        }
        if (endOfInput) {
            emit ended({});
        }
    }

private:
    int rate_;
    std::int64_t start_;
};

struct ReceiverCase {
    const char* name;
    int rate;
    std::size_t read;
    bool inverted;
    // Else the receiver is stopped, as a signal ends reception.
    bool captureEnds;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the struct's
// raw bytes.
void PrintTo(const ReceiverCase& c, std::ostream* os) {
    *os << c.name;
}

class AudioReceiverTest : public ::testing::TestWithParam<ReceiverCase> {
protected:
    void SetUp() override {
        // Qt allows one application object per process, so one that exists already is used.
        if (QCoreApplication::instance() == nullptr) {
            app_ = std::make_unique<QCoreApplication>(argc_, argv_);
        }
        ASSERT_TRUE(logDir_.isValid());
    }

    // QCoreApplication keeps referring to argc and argv, so these are declared before app_ and
    // outlive it.
    int argc_ = 1;
    char name_[24] = "audio_receiver_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
    QTemporaryDir logDir_;
};

TEST_P(AudioReceiverTest, EachFrameIsOneReadAtTheMomentItsClosingFlagEndedAndIsLogged) {
    const ReceiverCase& c = GetParam();
    const std::int64_t start = test::kNoon;
    test::GmskModulator m(
        {static_cast<double>(c.rate), 100e-6, 0.4, 0.01, 0.1, c.inverted, c.rate / 10, 3});
    // The two lists run in parallel: ends[i] is the sample position at which frames[i] ends. With
    // the foreign frame at index 2 they hold five entries.
    std::vector<Bytes> frames;
    std::vector<double> ends;
    m.flags(20);
    for (int i = 0; i < 4; ++i) {
        frames.push_back(Beacon({{36, static_cast<std::uint8_t>(i + 1)}, {60, 0xC0}}));
        ends.push_back(m.frame(frames.back()));
        if (i == 1) {
            // Another station's frame between the beacons: logged, but no record.
            m.flags(4);
            frames.push_back(Bytes(30, 0x5A));
            ends.push_back(m.frame(frames.back()));
        }
        if (i < 3) {
            m.flags(4);
        }
    }
    // The last flag ends with the recording: only the end of the input, or of reception, brings
    // it out.
    const std::vector<float> samples = m.render();

    test::FakeClock clock(start);
    LiveSession session(logDir_.path(), clock);
    FakeCapture capture(c.rate, start);
    AudioReceiver receiver(capture, session);
    struct Received {
        Bytes body;
        std::int64_t utcMs;
        bool record;
        bool logged;
    };
    std::vector<Received> got;
    // The ASSERT leaves just this handler, not the test; a batch it rejects is missing from got,
    // and the size check after playing fails.
    QObject::connect(&session, &LiveSession::batchReceived, [&](const LiveBatch& b) {
        ASSERT_EQ(b.frames.size(), 1u);
        got.push_back({Bytes(b.frames[0].body.begin(), b.frames[0].body.end()), b.utcMs,
                       b.frames[0].record.has_value(), b.log && b.log->ok});
    });
    bool finished = false;
    QObject::connect(&receiver, &AudioReceiver::finished, [&](const QString& reason) {
        EXPECT_TRUE(reason.isEmpty());
        EXPECT_EQ(got.size(), frames.size()) << "the last frames before the end";
        finished = true;
    });
    capture.play(samples, c.read, c.captureEnds);
    if (!c.captureEnds) {
        receiver.stop();
    }

    // Stopping the receiver still brings out the last frame, but no finished signal.
    EXPECT_EQ(finished, c.captureEnds);
    ASSERT_EQ(got.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].body, frames[i]);
        EXPECT_EQ(got[i].record, frames[i].size() == kBeaconLength);
        EXPECT_TRUE(got[i].logged);
        const double expected = static_cast<double>(start) + ends[i] * 1000 / c.rate;
        EXPECT_LE(std::abs(static_cast<double>(got[i].utcMs) - expected), 1.0)
            << got[i].utcMs - start << " ms against " << ends[i] * 1000 / c.rate;
    }
    EXPECT_EQ(receiver.frames(), static_cast<long long>(frames.size()));
    // The demodulator's own count, whatever the reads.
    GmskDemodulator reference({static_cast<double>(c.rate), false});
    std::vector<DemodulatedFrame> ignored;
    reference.feed(samples, ignored);
    reference.finish(ignored);
    EXPECT_EQ(receiver.fcsFailures(), reference.fcsFailures());
    EXPECT_NEAR(receiver.seconds(), static_cast<double>(samples.size()) / c.rate, 1e-9);

    // The day's log gives the beacons back at the same times.
    std::vector<std::string> logs;
    for (const QString& name : QDir(logDir_.path()).entryList({"*_xw3.kss"}, QDir::Files)) {
        logs.push_back(QDir(logDir_.path()).filePath(name).toStdString());
    }
    RecordStore imported;
    ImportWorkList(imported, logs, InputKind::Kiss);
    ASSERT_EQ(imported.count(), 4);
    int n = 0;
    // Records are numbered from 1 and the foreign frame has none, so n moves on for beacons alone.
    // The 23 characters compared reach to the milliseconds, as in "2022-01-20 12:00:00.000".
    for (const Received& r : got) {
        if (r.record) {
            ++n;
            EXPECT_EQ(imported.record(n).RxTime.substr(0, 23), UtcText(r.utcMs).substr(0, 23));
        }
    }
}

const ReceiverCase kReceiverCases[] = {
    {"WholeRecordingInOneRead", 48000, 1 << 30, false, true},
    {"ReadsOfAPrimeLength", 44100, 997, false, true},
    {"CardSizedReadsInverted", 96000, 4096, true, true},
    {"StoppedBeforeTheCaptureEnds", 48000, 4096, false, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, AudioReceiverTest, ::testing::ValuesIn(kReceiverCases),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
} // namespace orvanta
